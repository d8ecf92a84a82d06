#pragma once

#include "transport.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <memory>

namespace wendox {

class RegisterTableModel;
class SessionController;

// The register table's "CSV" and "PDF" exports: made from the model on a
// worker thread, then offered through the save dialog. A failure, and an
// export that made nothing, is announced with its message; a cancelled dialog
// ends quietly.
class RegisterExporter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool exporting READ exporting NOTIFY exportingChanged)

public:
    explicit RegisterExporter(QObject *parent = nullptr);

    // Outside QML the transport is given; in QML it is the engine's session's.
    void setTransport(std::shared_ptr<Transport> transport) { m_transport = std::move(transport); }

    bool exporting() const { return m_exporting; }

    // `model` is the table's RegisterTableModel.
    Q_INVOKABLE void exportCsv(QObject *model);
    Q_INVOKABLE void exportPdf(QObject *model);

    // For callers that wait for the end (tests, tools).
    QCoro::Task<> run(QPointer<RegisterTableModel> model, bool pdf);

Q_SIGNALS:
    void exportingChanged();
    void saved(const QString &path);
    void failed(const QString &message);

private:
    std::shared_ptr<Transport> transport() const;
    void setExporting(bool exporting);

    std::shared_ptr<Transport> m_transport;
    bool m_exporting = false;
};

} // namespace wendox
