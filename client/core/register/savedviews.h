#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>
#include <memory>

namespace wendox {

class RegisterTableModel;
class Transport;

// The named views of one register table, kept on the service: the views menu
// lists them in the groups "Organisation", "Project" and "My Views", applies
// one through the table's model, and saves, renames, updates and deletes them.
// Every change updates the list in place from the service's answer.
class SavedViews : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString tableKey READ tableKey WRITE setTableKey NOTIFY contextChanged)
    Q_PROPERTY(QString organisationId READ organisationId WRITE setOrganisationId NOTIFY contextChanged)
    Q_PROPERTY(QString projectId READ projectId WRITE setProjectId NOTIFY contextChanged)
    Q_PROPERTY(QObject *tableModel READ tableModel WRITE setTableModel NOTIFY tableModelChanged)
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY viewsChanged)
    Q_PROPERTY(QVariantList groups READ groups NOTIFY viewsChanged)
    Q_PROPERTY(int count READ count NOTIFY viewsChanged)
    Q_PROPERTY(QVariantList visibilityOptions READ visibilityOptions NOTIFY contextChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit SavedViews(QObject *parent = nullptr);
    ~SavedViews() override;

    // Tests give their own; otherwise the session's transport is used.
    void setTransport(std::shared_ptr<Transport> transport) { m_transport = std::move(transport); }

    QString tableKey() const { return m_tableKey; }
    void setTableKey(const QString &key);
    QString organisationId() const { return m_organisationId; }
    void setOrganisationId(const QString &id);
    QString projectId() const { return m_projectId; }
    void setProjectId(const QString &id);
    QObject *tableModel() const;
    void setTableModel(QObject *model);
    QString filter() const { return m_filter; }
    void setFilter(const QString &filter);

    // The non-empty groups of the views the filter leaves, each {title, views:
    // [{id, name, scope, active}]}.
    QVariantList groups() const;
    // Every view loaded, whatever the filter.
    int count() const { return int(m_views.size()); }
    QList<QJsonObject> views() const { return m_views; }
    // The "Visibility" choices of "Save View" for this place: {text, scope}.
    QVariantList visibilityOptions() const;
    bool busy() const { return m_busy > 0; }

    Q_INVOKABLE void load() { fetch(); }
    // Tell how they ended with saveFinished and renameFinished, so a dialog
    // closes only once the service took its text.
    Q_INVOKABLE void save(const QString &name, const QString &scope) { saveAndTell(name, scope); }
    Q_INVOKABLE void rename(const QString &id, const QString &name) { renameAndTell(id, name); }
    Q_INVOKABLE void updateToCurrent(const QString &id) { updateView(id); }
    Q_INVOKABLE void remove(const QString &id) { deleteView(id); }
    Q_INVOKABLE void apply(const QString &id);
    Q_INVOKABLE void clearView();

    QCoro::Task<> fetch();
    // Each gives whether the service took the change; nothing is sent for a blank name.
    QCoro::Task<bool> saveView(QString name, QString scope);
    QCoro::Task<bool> renameView(QString id, QString name);
    QCoro::Task<bool> updateView(QString id);
    QCoro::Task<bool> deleteView(QString id);

Q_SIGNALS:
    void contextChanged();
    void tableModelChanged();
    void viewsChanged();
    void busyChanged();
    // kind "success" or "error"; the page's toast host shows it.
    void toastRequested(const QString &kind, const QString &message);
    void saveFinished(bool saved);
    void renameFinished(bool renamed);

private:
    std::shared_ptr<Transport> transport() const;
    RegisterTableModel *model() const;
    QCoro::Task<> saveAndTell(QString name, QString scope);
    QCoro::Task<> renameAndTell(QString id, QString name);
    void setBusy(bool busy);
    void setViews(QList<QJsonObject> views);
    // A PATCH of one view (its name or its config) and its toasts.
    QCoro::Task<bool> patchView(QString id, QJsonObject change, QString done, QString failed);
    // A change of table key, organisation or project.
    void setPlace(QString &field, const QString &value);
    void replaceView(const QJsonObject &view);
    int indexOf(const QString &id) const;

    std::shared_ptr<Transport> m_transport;
    QPointer<RegisterTableModel> m_model;
    QString m_tableKey;
    QString m_organisationId;
    QString m_projectId;
    QString m_filter;
    QList<QJsonObject> m_views;
    quint64 m_context = 0; // raised on every change of place, so a late list is dropped
    int m_busy = 0;
};

} // namespace wendox
