#pragma once

#include "pdfreportheader.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <optional>

namespace wendox {

class AbortSignal;
class PdfDocument;
class Transport;

// "/api/project/{organisationId}/{projectId}/pdf-header", each id encoded as one segment.
QString pdfReportHeaderPath(const QString &organisationId, const QString &projectId);

// Where the logo named by the header's logoUrl is read: a storage key becomes
// "/api/files/storage/{key}" (the key encoded as one segment); a storage
// address of the service, relative or absolute, is taken as it is. Nothing
// for an empty reference or an address elsewhere, which the service's
// storage does not serve.
std::optional<QString> pdfReportLogoPath(const QString &logoUrl, const QString &serviceBaseUrl);

// Reads the header of a project's reports: GET pdf-header, then the host
// organisation's logo from storage, redrawn as JPEG of quality 0.85 with its
// longer side at most 400 px. Nothing when the header cannot be read (the
// report is drawn without it); a header without a logo when only the logo
// fails.
QCoro::Task<std::optional<PdfReportHeader>> fetchPdfReportHeader(Transport &transport, QString organisationId,
                                                                 QString projectId,
                                                                 QPointer<AbortSignal> signal = {});

// Draws the header when there is one. Returns the y below it: the rule's y,
// or the top margin (14) without a header.
double drawPdfReportHeader(PdfDocument &doc, const std::optional<PdfReportHeader> &header);

} // namespace wendox
