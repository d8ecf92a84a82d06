#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace wendox {

class PdfDocument;

struct PdfAddress {
    QString street1;
    QString street2;
    QString city;
    QString state;
    QString postalCode;
    QString country;

    // The lines a report prints: street 1, street 2, "{city} {state} {postal
    // code}", country; empty parts left out.
    QStringList lines() const;
};

// What the first page of every report shows at its top.
struct PdfReportHeader {
    QString hostName;
    PdfAddress hostAddress;
    QString logoUrl; // where the service keeps the host organisation's logo
    QByteArray logo; // the logo's image bytes once fetched; may be empty
    QString projectName;
    PdfAddress projectAddress;
};

// Reads the pdf-header answer ({hostOrg: {name, logoUrl, address}, project:
// {name, address}}). Missing or mistyped fields are left empty. An address may
// be an object (street1 or streetAddress1 or addressLine1, street2 or
// streetAddress2 or addressLine2, city, state, postalCode or postcode,
// country) or a plain text, which is taken as its first street line.
PdfReportHeader parsePdfReportHeader(const QJsonObject &answer);

// Draws the header on the current page: the logo (redrawn as JPEG of quality
// 0.85, at most 400 px on its longer side) fitted into 30 × 18 mm at (14, 14),
// the host organisation's block to its right and the project's block
// right-aligned at the page width − 14, and a grey rule across the page 2 mm
// below the lowest of them. Returns the y of the rule.
double drawPdfReportHeader(PdfDocument &doc, const PdfReportHeader &header);

} // namespace wendox
