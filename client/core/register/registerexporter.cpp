/*
 * Runs one register export at a time. The model builds the CSV or PDF bytes as a future, then the
 * transport offers them to be saved, and the exporting property is true for the whole run. A
 * QPointer guard ends the coroutine quietly when the exporter is destroyed while it waits.
 */
#include "registerexporter.h"

#include "files.h"
#include "registertablemodel.h"
#include "sessioncontroller.h"

#include <QCoro/QCoroFuture>

namespace wendox {

RegisterExporter::RegisterExporter(QObject *parent)
    : QObject(parent)
{}

std::shared_ptr<Transport> RegisterExporter::transport() const
{
    // A transport given through setTransport takes precedence; otherwise the session found for
    // this object supplies one, and with neither run refuses to export.
    if (m_transport)
        return m_transport;
    SessionController *session = SessionController::of(this);
    return session ? session->transport() : nullptr;
}

void RegisterExporter::setExporting(bool exporting)
{
    if (m_exporting == exporting)
        return;
    m_exporting = exporting;
    Q_EMIT exportingChanged();
}

void RegisterExporter::exportCsv(QObject *model)
{
    run(qobject_cast<RegisterTableModel *>(model), false);
}

void RegisterExporter::exportPdf(QObject *model)
{
    run(qobject_cast<RegisterTableModel *>(model), true);
}

QCoro::Task<> RegisterExporter::run(QPointer<RegisterTableModel> model, bool pdf)
{
    const std::shared_ptr<Transport> through = transport();
    // One export at a time: a second press while one runs does nothing.
    if (!model || !through || m_exporting)
        co_return;
    // The guard is checked after each co_await, because the exporter can be deleted while the
    // future or the save is pending, and its members must not be touched after that.
    QPointer<RegisterExporter> guard(this);
    setExporting(true);
    const QString fileName = pdf ? model->pdfFileName() : model->csvFileName();
    QFuture<QByteArray> making = pdf ? model->exportPdf() : model->exportCsv();
    const QByteArray bytes = co_await making;
    if (!guard)
        co_return;
    if (bytes.isEmpty()) {
        // Nothing to save is a failure, never a silent end.
        setExporting(false);
        Q_EMIT failed(pdf ? QStringLiteral("Failed to export PDF") : QStringLiteral("Failed to export CSV"));
        co_return;
    }
    auto saving = pdf ? savePdfDocument(*through, bytes, fileName) : saveFile(*through, bytes, fileName);
    const Result<QString> outcome = co_await std::move(saving);
    if (!guard)
        co_return;
    setExporting(false);
    // An empty path with no error is treated as the end of the run: exporting is cleared and
    // neither saved nor failed is emitted.
    if (!outcome)
        Q_EMIT failed(outcome.error());
    else if (!outcome.value().isEmpty())
        Q_EMIT saved(outcome.value());
}

} // namespace wendox
