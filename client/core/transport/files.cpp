/*
 * Chooses save-dialog filters by extension and writes bytes or a streamed download to a path the
 * user picks through the Transport. saveFile asks for the path and then writes all the bytes in
 * one call. downloadFile fetches first and checks the status, then asks for the path, opens a
 * writer that replaces the file only on commit, copies body chunks into it while reporting
 * progress, and commits. After the fetch, every failure cancels the body and discards the writer.
 * A failed or cancelled dialog result is returned unchanged.
 */
#include "files.h"

namespace wendox {

std::optional<Transport::FileFilter> fileFilterFor(const QString &fileName)
{
    // The last dot counts: "Invoice.final.PDF" gives "pdf". A name with no dot gets no filter, and
    // a trailing dot gives an empty extension that matches no key.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0)
        return std::nullopt;
    const QString extension = fileName.mid(dot + 1).toLower();
    using F = Transport::FileFilter;
    // Keys are matched exactly; a second extension in a filter only widens what the dialog accepts
    // and is not a key of its own.
    static const QList<std::pair<QString, F>> table{
        {QStringLiteral("csv"), F{QStringLiteral("CSV Files"), {QStringLiteral("csv")}}},
        {QStringLiteral("pdf"), F{QStringLiteral("PDF Documents"), {QStringLiteral("pdf")}}},
        {QStringLiteral("xlsx"), F{QStringLiteral("Excel Workbooks"), {QStringLiteral("xlsx")}}},
        {QStringLiteral("xls"), F{QStringLiteral("Excel Workbooks"), {QStringLiteral("xls")}}},
        {QStringLiteral("zip"), F{QStringLiteral("ZIP Archives"), {QStringLiteral("zip")}}},
        {QStringLiteral("png"), F{QStringLiteral("PNG Images"), {QStringLiteral("png")}}},
        {QStringLiteral("jpg"),
         F{QStringLiteral("JPEG Images"), {QStringLiteral("jpg"), QStringLiteral("jpeg")}}},
        {QStringLiteral("json"), F{QStringLiteral("JSON Files"), {QStringLiteral("json")}}},
        {QStringLiteral("xml"), F{QStringLiteral("XML Files"), {QStringLiteral("xml")}}},
    };
    for (const auto &[key, filter] : table) {
        if (key == extension)
            return filter;
    }
    return std::nullopt;
}

namespace {

QList<Transport::FileFilter> filtersFor(const QString &fileName)
{
    const std::optional<Transport::FileFilter> filter = fileFilterFor(fileName);
    // An unknown extension passes an empty filter list.
    return filter ? QList<Transport::FileFilter>{*filter} : QList<Transport::FileFilter>{};
}

qint64 expectedLength(const ServiceResponse &response)
{
    bool ok = false;
    // A missing header becomes empty text, which fails to parse, and a negative length is also
    // turned into -1.
    const qint64 length = response.headers.value(u"Content-Length").value_or(QString()).toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
}

} // namespace

QCoro::Task<Result<QString>> saveFile(Transport &transport, QByteArray bytes, QString fileName)
{
    auto asking = transport.chooseSavePath(fileName, filtersFor(fileName));
    const Result<QString> path = co_await std::move(asking);
    // The caller tells cancel from failure by ok(): a cancel is ok with an empty path.
    if (!path || path->isEmpty())
        co_return path;
    auto writing = transport.writeFile(*path, bytes);
    const Result<void> written = co_await std::move(writing);
    // The write error is passed on with the same text.
    if (!written)
        co_return Result<QString>::failure(written.error());
    co_return path;
}

QCoro::Task<Result<QString>> savePdfDocument(Transport &transport, QByteArray pdf, QString fileName)
{
    auto saving = saveFile(transport, std::move(pdf), std::move(fileName));
    auto saved = co_await std::move(saving);
    co_return saved;
}

QCoro::Task<Result<QString>> downloadFile(Transport &transport, QString url, QString fileName,
                                          DownloadProgress progress, QPointer<AbortSignal> signal)
{
    FetchInit init;
    init.signal = signal;
    auto fetching = serviceFetch(transport, url, init);
    const Result<ServiceResponse> response = co_await std::move(fetching);
    if (!response)
        co_return Result<QString>::failure(response.error());
    // A 404 gives "Download failed: 404"; the unread body is cancelled first.
    if (!response->ok()) {
        if (response->body)
            response->body->cancel();
        co_return Result<QString>::failure(QStringLiteral("Download failed: %1").arg(response->status));
    }
    const std::shared_ptr<ResponseBody> body = response->body;

    auto asking = transport.chooseSavePath(fileName, filtersFor(fileName));
    const Result<QString> path = co_await std::move(asking);
    // The dialog comes only after the status check, so a failed download never asks for a path;
    // cancelling the dialog also cancels the body.
    if (!path || path->isEmpty()) {
        if (body)
            body->cancel();
        co_return path;
    }

    auto opening = transport.replaceFile(*path);
    const Result<std::shared_ptr<FileWriter>> writer = co_await std::move(opening);
    if (!writer) {
        if (body)
            body->cancel();
        co_return Result<QString>::failure(writer.error());
    }

    const qint64 total = expectedLength(*response);
    qint64 received = 0;
    Result<void> written;
    // The loop ends on a read error, on end of stream (an empty optional), or on a write error;
    // with no body at all it is skipped and an empty file is committed.
    while (written && body) {
        auto reading = body->read();
        const Result<std::optional<QByteArray>> chunk = co_await std::move(reading);
        if (!chunk) {
            written = Result<void>::failure(chunk.error());
            break;
        }
        if (!chunk.value())
            break;
        auto appending = writer.value()->write(*chunk.value());
        written = co_await std::move(appending);
        // Chunks of 4096 and 1000 bytes with Content-Length 5096 report (4096, 5096) and then
        // (5096, 5096); after a failed write, no progress is reported.
        received += chunk.value()->size();
        if (written && progress)
            progress(received, total);
    }
    if (written) {
        // Even an empty body replaces the file.
        auto committing = writer.value()->commit();
        written = co_await std::move(committing);
    }
    // Discarding the writer leaves any file already at the path as it was.
    if (!written) {
        if (body)
            body->cancel();
        writer.value()->discard();
        co_return Result<QString>::failure(written.error());
    }
    co_return path;
}

} // namespace wendox
