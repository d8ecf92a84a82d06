/*
 * Reads the service's header answer into plain fields and draws it at the top of a page. Parsing
 * goes through textField, which tries alternative key names in order and keeps only string values,
 * so absent or mistyped fields come out empty. Drawing places the logo first, because its right
 * edge decides where the host block starts. Then come the two name-and-address blocks, and a rule
 * goes below whichever of the three reaches lowest. The style is saved before drawing and restored
 * after it, so the caller's font and colours survive.
 */
#include "pdfreportheader.h"

#include "pdfdocument.h"
#include "pdfimage.h"

#include <QBuffer>
#include <QImageReader>
#include <QJsonValue>
#include <algorithm>

namespace wendox {

namespace {

// Millimetres, like the page coordinates; only logoMaxSide is in pixels.
constexpr double margin = 14;
constexpr double logoWidth = 30;
constexpr double logoHeight = 18;
// Between the logo and the host organisation's block.
constexpr double logoGap = 4;
constexpr double blockTop = 18;
constexpr double firstLineStep = 5;
constexpr double lineStep = 4;
constexpr int logoMaxSide = 400;

// Returns the first listed key whose value is a string, trimmed; a key holding a number or an
// object is passed over. For example, {"street1": 5, "addressLine1": " Main St "} gives "Main St".
QString textField(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue v = object.value(QLatin1String(key));
        if (v.isString())
            return v.toString().trimmed();
    }
    return QString();
}

PdfAddress parseAddress(const QJsonValue &value)
{
    PdfAddress a;
    // A plain-text address fills only street1, so lines() prints it as a single line.
    if (value.isString()) {
        a.street1 = value.toString().trimmed();
        return a;
    }
    const QJsonObject o = value.toObject();
    a.street1 = textField(o, {"street1", "streetAddress1", "addressLine1"});
    a.street2 = textField(o, {"street2", "streetAddress2", "addressLine2"});
    a.city = textField(o, {"city"});
    a.state = textField(o, {"state"});
    a.postalCode = textField(o, {"postalCode", "postcode"});
    a.country = textField(o, {"country"});
    return a;
}

// Draws one block of name and address lines from blockTop and returns the y
// below its last line.
double drawBlock(PdfDocument &doc, double x, const QString &name, const PdfAddress &address, PdfAlign align)
{
    double y = blockTop;
    if (!name.isEmpty()) {
        doc.setFont(PdfFontStyle::Bold, 11);
        doc.setTextGrey(0);
        doc.text(x, y, name, align);
        // Without a name the address starts at blockTop itself, leaving no blank line above it.
        y += firstLineStep;
    }
    doc.setFont(PdfFontStyle::Normal, 9);
    doc.setTextGrey(80);
    return doc.textLines(x, y, address.lines(), lineStep, align);
}

// A logo the loader already redrew (a JPEG within the size) is drawn as it
// is: redrawing it again would only lose quality.
QByteArray logoForPage(const QByteArray &logo)
{
    QBuffer buffer;
    buffer.setData(logo);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // Only a JPEG already within 400 px on its longer side is passed through; a PNG or a larger
    // JPEG is decoded and re-encoded.
    if (reader.format() == "jpeg" && size.isValid() && std::max(size.width(), size.height()) <= logoMaxSide)
        return logo;
    return redrawAsJpeg(logo, logoMaxSide, 0.85);
}

} // namespace

QStringList PdfAddress::lines() const
{
    QStringList cityLine;
    // Blank parts are dropped before joining, so a missing state gives city and postal code with
    // one space between them, not two.
    for (const QString &part : {city, state, postalCode})
        if (!part.trimmed().isEmpty())
            cityLine.append(part.trimmed());
    QStringList out;
    for (const QString &part : {street1, street2, cityLine.join(QLatin1Char(' ')), country})
        if (!part.trimmed().isEmpty())
            out.append(part.trimmed());
    return out;
}

PdfReportHeader parsePdfReportHeader(const QJsonObject &answer)
{
    PdfReportHeader h;
    const QJsonObject host = answer.value(QLatin1String("hostOrg")).toObject();
    h.hostName = textField(host, {"name"});
    h.logoUrl = textField(host, {"logoUrl"});
    h.hostAddress = parseAddress(host.value(QLatin1String("address")));
    const QJsonObject project = answer.value(QLatin1String("project")).toObject();
    h.projectName = textField(project, {"name"});
    h.projectAddress = parseAddress(project.value(QLatin1String("address")));
    return h;
}

double drawPdfReportHeader(PdfDocument &doc, const PdfReportHeader &header)
{
    const PdfDocument::Style saved = doc.style();
    double lowest = 0;
    double hostX = margin;
    if (!header.logo.isEmpty()) {
        const QByteArray jpeg = logoForPage(header.logo);
        const QRectF placed = doc.image(jpeg, QRectF(margin, margin, logoWidth, logoHeight));
        // An unreadable logo returns an empty box; the host block then stays at the margin and the
        // logo adds nothing to the rule's height.
        if (!placed.isEmpty()) {
            hostX = placed.right() + logoGap;
            lowest = placed.bottom();
        }
    }
    lowest = std::max(lowest, drawBlock(doc, hostX, header.hostName, header.hostAddress, PdfAlign::Left));
    lowest = std::max(lowest, drawBlock(doc, doc.pageWidth() - margin, header.projectName,
                                        header.projectAddress, PdfAlign::Right));

    // lowest starts at 0 and each block returns the y after stepping past its last line, so the
    // rule sits 2 mm below that step.
    const double ruleY = lowest + 2;
    doc.setDrawGrey(200);
    doc.setLineWidth(0.3);
    doc.line(margin, ruleY, doc.pageWidth() - margin, ruleY);
    doc.setStyle(saved);
    return ruleY;
}

} // namespace wendox
