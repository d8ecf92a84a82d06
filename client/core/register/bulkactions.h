#pragma once

#include "catalogue/modulecatalogue.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>
#include <functional>
#include <memory>

namespace wendox {

class RegisterTableModel;
class Transport;

// One request of a bulk action.
struct BulkRequest {
    QString method;
    QString path;
    QJsonObject body; // sent when not empty
    bool operator==(const BulkRequest &other) const = default;
};

// What running an action on the selected rows comes to, decided before
// anything is sent: the requests, or an error that stops it at once.
struct BulkPlan {
    QList<BulkRequest> requests;
    QString stopError;   // an error toast instead of any request
    QString successText; // empty: the answer's `message`
    QString failureText;
    QString logError; // logged when the plan stops (a bad row)
    bool closeOnStop = true;
};

// The confirmation dialog of an action for a number of rows.
struct BulkConfirmation {
    QString title;
    QString text;
    QString confirmText;
    QString runningText;
};

// The place the rows were selected in: the route's ids.
struct BulkContext {
    QString organisationId;
    QString projectId;
};

// A register's bulk action. A hook action is one whose module supplies the
// flow (the mail and submittal status dialogs, the document actions) through
// the module catalogue: it is offered once that module added its hook.
struct BulkActionInfo {
    QString id;
    QString label;
    QString icon;
    bool confirm = false;
    bool hook = false;
};

// The actions a register declares, by its register id ("sitediary",
// "permits", ...); an unknown id has none.
QList<BulkActionInfo> bulkActionsOf(const QString &registerId);
// The dialog texts of an action for `count` selected rows.
BulkConfirmation bulkConfirmation(const QString &registerId, const QString &actionId, int count,
                                  const BulkContext &context);
// The requests of an action for the selected rows.
BulkPlan planBulkAction(const QString &registerId, const QString &actionId, const QList<QJsonObject> &rows,
                        const BulkContext &context);

// The bulk bar's actions for the table's selected rows. Requests are sent
// together, at most maxInFlight at a time, and awaited together; the first
// refusal starts nothing more and ends the action with its failure toast.
class BulkActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString registerId READ registerId WRITE setRegisterId NOTIFY actionsChanged)
    Q_PROPERTY(QString organisationId MEMBER m_organisationId NOTIFY actionsChanged)
    Q_PROPERTY(QString projectId MEMBER m_projectId NOTIFY actionsChanged)
    Q_PROPERTY(QObject *tableModel READ tableModel WRITE setTableModel NOTIFY tableModelChanged)
    Q_PROPERTY(QVariantList actions READ actions NOTIFY actionsChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    static constexpr int maxInFlight = 6;
    explicit BulkActions(QObject *parent = nullptr);
    ~BulkActions() override;

    void setTransport(std::shared_ptr<Transport> transport) { m_transport = std::move(transport); }
    QString registerId() const { return m_registerId; }
    void setRegisterId(const QString &id);
    QObject *tableModel() const;
    void setTableModel(QObject *model);
    // {id, label, icon, confirm} of the offered actions.
    QVariantList actions() const;
    bool running() const { return m_running; }

    // {title, text, confirmText, runningText} for the current selection.
    Q_INVOKABLE QVariantMap confirmation(const QString &actionId) const;
    Q_INVOKABLE void run(const QString &actionId) { runAction(actionId); }
    // Whether the action ended well (the dialog then closes).
    QCoro::Task<bool> runAction(QString actionId);

    QList<QJsonObject> selectedRows() const;

Q_SIGNALS:
    void actionsChanged();
    void tableModelChanged();
    void runningChanged();
    void toastRequested(const QString &kind, const QString &message);
    // The screen loads its data again (all of its loads).
    void reload();
    // The action is over; the dialog closes when `close` is true.
    void finished(bool close);

private:
    std::shared_ptr<Transport> transport() const;
    // The flow a module added to the catalogue for this register's action.
    RegisterHooks::Hook hookOf(const QString &actionId) const;
    BulkContext context() const { return {m_organisationId, m_projectId}; }
    void setRunning(bool running);

    std::shared_ptr<Transport> m_transport;
    QPointer<RegisterTableModel> m_model;
    QString m_registerId;
    QString m_organisationId;
    QString m_projectId;
    bool m_running = false;
};

} // namespace wendox
