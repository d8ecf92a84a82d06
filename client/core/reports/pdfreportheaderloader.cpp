/*
 * Builds the service paths for a project's report header and its logo, fetches both, and gives
 * drawing a fallback top margin when there is no header. fetchPdfReportHeader reads the header
 * JSON first. It then resolves the header's logoUrl through pdfReportLogoPath against the
 * transport's base URL, and only after that fetches the logo and redraws it as JPEG. Any failure
 * after the header was read still returns that header. Both requests share one FetchInit, so a
 * single abort signal covers them.
 */
#include "pdfreportheaderloader.h"

#include "pdfdocument.h"
#include "pdfimage.h"
#include "transport.h"

#include <QLoggingCategory>
#include <QUrl>

namespace wendox {

namespace {

Q_LOGGING_CATEGORY(lcReportHeader, "wendox.pdf")

constexpr int logoMaxSide = 400;
constexpr double logoQuality = 0.85;
constexpr double topMargin = 14;
// A logo is a small picture; anything larger is not one.
constexpr qint64 logoMaxBytes = 20 * 1024 * 1024;

const QString storagePrefix = QStringLiteral("/api/files/storage/");

// Percent-encodes the whole text, '/' included, so an id or key stays a single path segment: "a/b"
// becomes "a%2Fb".
QString segment(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

QString pdfReportHeaderPath(const QString &organisationId, const QString &projectId)
{
    return QStringLiteral("/api/project/%1/%2/pdf-header").arg(segment(organisationId), segment(projectId));
}

std::optional<QString> pdfReportLogoPath(const QString &logoUrl, const QString &serviceBaseUrl)
{
    const QString reference = logoUrl.trimmed();
    if (reference.isEmpty())
        return std::nullopt;
    // A relative storage path is passed through unchanged and is not encoded again.
    if (reference.startsWith(storagePrefix))
        return reference;
    if (reference.startsWith(QLatin1String("http://")) || reference.startsWith(QLatin1String("https://"))) {
        if (!serviceBaseUrl.isEmpty() && reference.startsWith(serviceBaseUrl + storagePrefix))
            return reference.mid(serviceBaseUrl.size());
        return std::nullopt;
    }
    // Any other absolute path is outside storage.
    if (reference.startsWith(u'/'))
        return std::nullopt;
    // Anything left is taken as a bare storage key.
    return storagePrefix + segment(reference);
}

QCoro::Task<std::optional<PdfReportHeader>> fetchPdfReportHeader(Transport &transport, QString organisationId,
                                                                 QString projectId,
                                                                 QPointer<AbortSignal> signal)
{
    FetchInit init;
    init.signal = signal;
    auto asking = fetchJson(transport, pdfReportHeaderPath(organisationId, projectId), init);
    // The body is rejected only when "success" is exactly false; a missing or non-boolean field
    // reads as true through toBool's default.
    const JsonAnswer answer = co_await std::move(asking);
    // A body that is not a JSON object reads as an empty one.
    if (!answer.ok() || answer.body.isEmpty() || !answer.body.value(QLatin1String("success")).toBool(true)) {
        qCWarning(lcReportHeader) << "[pdfHeader] header not available, status" << answer.status;
        co_return std::nullopt;
    }
    PdfReportHeader header = parsePdfReportHeader(answer.body);

    const std::optional<QString> logoPath = pdfReportLogoPath(header.logoUrl, transport.serviceBaseUrl());
    if (!logoPath)
        co_return header;
    // Passing init again puts the logo request under the same abort signal as the header request.
    auto fetching = serviceFetch(transport, *logoPath, init);
    const Result<ServiceResponse> response = co_await std::move(fetching);
    if (!response || !response->ok()) {
        // A response with an error status may still hold an open body; it is cancelled here
        // because it is never read.
        if (response && response->body)
            response->body->cancel();
        qCWarning(lcReportHeader) << "[pdfHeader] logo not available, status"
                                  << (response ? response->status : 0);
        co_return header;
    }
    auto reading = readAll(*response, logoMaxBytes);
    const Result<QByteArray> bytes = co_await std::move(reading);
    if (bytes)
        header.logo = redrawAsJpeg(*bytes, logoMaxSide, logoQuality);
    if (header.logo.isEmpty())
        qCWarning(lcReportHeader) << "[pdfHeader] logo is not a readable image";
    co_return header;
}

// Without a header nothing is drawn, and content starts at topMargin.
double drawPdfReportHeader(PdfDocument &doc, const std::optional<PdfReportHeader> &header)
{
    if (!header)
        return topMargin;
    return drawPdfReportHeader(doc, *header);
}

} // namespace wendox
