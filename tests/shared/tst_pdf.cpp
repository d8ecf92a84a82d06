// The PDF layer, the report header, tables and the QR sheet, checked on the
// PDFs themselves: text positions from pdftotext, pages from pdfinfo, images
// from pdfimages and pixels from pdftoppm.

#include "pdfdocument.h"
#include "pdfreportheader.h"
#include "pdftable.h"
#include "pdftools.h"
#include "qrcode.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QPainter>
#include <QTest>
#include <ZXing/ReadBarcode.h>

using namespace wendox;
using namespace wendox::test;
using namespace Qt::StringLiterals;

// Registering these types lets QtTest use them as data-table columns.
Q_DECLARE_METATYPE(wendox::PdfAddress)
Q_DECLARE_METATYPE(wendox::PdfColumn)

namespace {

// Tolerance, in millimetres, for positions read back from the rendered PDFs.
constexpr double near = 0.1; // mm

// Encodes a solid-colour image of the given pixel size as PNG bytes, to serve as logo input.
QByteArray pngOf(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds a PdfAddress from street1, street2, city, state, postal code and country, in that order;
// empty strings stand for absent parts.
PdfAddress address(const char *street1, const char *street2, const char *city, const char *state,
                   const char *postalCode, const char *country)
{
    return {QString::fromUtf8(street1), QString::fromUtf8(street2),    QString::fromUtf8(city),
            QString::fromUtf8(state),   QString::fromUtf8(postalCode), QString::fromUtf8(country)};
}

// Warns rather than fails when the text is not found exactly once. With no match it returns a
// default line, so the caller's position checks fail instead.
PdfTextLine onlyLine(const PdfTextPage &page, const QString &text)
{
    const QList<PdfTextLine> lines = page.linesWithText(text);
    if (lines.size() != 1)
        qWarning("expected one line \"%s\", found %d", qPrintable(text), int(lines.size()));
    return lines.value(0);
}

// Converts to 8-bit grey so the bits can be passed to ZXing as luminance, with Qt's row stride,
// since image rows may be padded. Returns empty text when no QR code is read.
QString decodeQr(const QImage &image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    const ZXing::Result result =
        ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    return result.isValid() ? QString::fromStdString(result.text()) : QString();
}

} // namespace

class TestPdf : public QObject {
    Q_OBJECT

private slots:
    void splitText_data();
    void splitText();
    void columnWidths_data();
    void columnWidths();
    void reportHeader_data();
    void reportHeader();
    void parseReportHeader_data();
    void parseReportHeader();
    void longTableRepeatsHeaderAndCountsPages();
    void rowTallerThanPageIsSplit();
    void textLinkIsClickable();
    void repeatedTextsInEveryScriptReadBack();
    void qrSheet_data();
    void qrSheet();
};

void TestPdf::splitText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("width");
    // When the expected list is empty, only the rules are checked: every line fits, none has edge
    // spaces, no text is lost, and each break is greedy.
    QTest::addColumn<QStringList>("expected"); // empty: check the wrapping rules only

    QTest::newRow("fits") << u"Hello world"_s << 100.0 << QStringList{u"Hello world"_s};
    QTest::newRow("line breaks kept")
        << u"one\ntwo\r\nthree"_s << 100.0 << QStringList{u"one"_s, u"two"_s, u"three"_s};
    // A blank line survives as an empty entry.
    QTest::newRow("blank line kept") << u"one\n\ntwo"_s << 100.0
                                     << QStringList{u"one"_s, QString(), u"two"_s};
    QTest::newRow("sentence") << u"The quick brown fox jumps over the lazy dog and keeps running far away"_s
                              << 40.0 << QStringList();
    // A word wider than the line is broken inside the word; the no-space branch checks that its
    // pieces join back with nothing between them.
    QTest::newRow("word wider than the line") << QString(120, u'W') << 30.0 << QStringList();
    QTest::newRow("numbers and stops")
        << u"Zone 12, level 3. Pour 4 of 9 for the east core slab"_s << 25.0 << QStringList();
    QTest::newRow("other scripts") << u"Σκυρόδεμα και χάλυβας για την ανατολική πλάκα του πυρήνα"_s << 30.0
                                   << QStringList();
    QTest::newRow("codes, times, amounts")
        << u"DOC-000123 rev 4 - M-0456 at 10:15 am for $1,234.50 or 45% of Level 3 - Zone A"_s << 22.0
        << QStringList();
    QTest::newRow("hyphens") << u"Self-levelling screed over the east-west slab, level-3 only"_s << 30.0
                             << QStringList();
}

void TestPdf::splitText()
{
    QFETCH(QString, text);
    QFETCH(double, width);
    QFETCH(QStringList, expected);
    PdfDocument doc;
    // Widths depend on the current font, so the font is set before splitting.
    doc.setFont(PdfFontStyle::Normal, 10);
    const QStringList lines = doc.splitText(text, width);
    if (!expected.isEmpty()) {
        QCOMPARE(lines, expected);
        return;
    }
    QVERIFY(lines.size() > 1);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The 1e-6 allows for floating-point error in the width sums.
        QVERIFY2(doc.textWidth(lines[i]) <= width + 1e-6, qPrintable(lines[i]));
        QCOMPARE(lines[i].trimmed(), lines[i]);
    }
    if (text.contains(u' ')) {
        // Joining with single spaces gives back the input, so breaks fall only at spaces, never at
        // hyphens, and no spaces are added or dropped.
        QCOMPARE(lines.join(u' '), text);
        // Greedy: the next word would not have fitted on the line before.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QString next = lines[i + 1].section(u' ', 0, 0);
            QVERIFY(doc.textWidth(lines[i] + u' ' + next) > width);
        }
    } else {
        QCOMPARE(lines.join(QString()), text);
    }
}

// Widths for a 182 mm table. Fixed columns keep their millimetres and shares split what is left.
// With 1:3 shares, 182/4 gives 45.5 and 136.5. With 22 fixed, 160 remains for 2:1 shares, giving
// 106.667 and 53.333.
void TestPdf::columnWidths_data()
{
    QTest::addColumn<QList<PdfColumn>>("columns");
    QTest::addColumn<QList<double>>("expected");

    QTest::newRow("shares") << QList<PdfColumn>{PdfColumn::share(1), PdfColumn::share(3)}
                            << QList<double>{45.5, 136.5};
    QTest::newRow("fixed and shares")
        << QList<PdfColumn>{PdfColumn::mm(22), PdfColumn::share(2), PdfColumn::share(1)}
        << QList<double>{22, 106.667, 53.333};
    // Fixed columns of 200 mm already overflow 182. They are not shrunk, and the share column gets
    // 0.
    QTest::newRow("fixed wider than the table")
        << QList<PdfColumn>{PdfColumn::mm(150), PdfColumn::mm(50), PdfColumn::share(1)}
        << QList<double>{150, 50, 0};
}

void TestPdf::columnWidths()
{
    QFETCH(QList<PdfColumn>, columns);
    QFETCH(QList<double>, expected);
    const QList<double> widths = pdfColumnWidths(columns, 182);
    QCOMPARE(widths.size(), expected.size());
    for (qsizetype i = 0; i < widths.size(); ++i)
        QVERIFY2(qAbs(widths[i] - expected[i]) < 0.001, qPrintable(QString::number(widths[i])));
}

// hostX is the left edge of the host text and ruleY the value drawPdfReportHeader must return. The
// rule lies 2 mm below the lower of the text blocks' end and the logo's bottom, for example 35 + 2
// = 37.
void TestPdf::reportHeader_data()
{
    QTest::addColumn<QByteArray>("logo");
    QTest::addColumn<PdfAddress>("hostAddress");
    QTest::addColumn<PdfAddress>("projectAddress");
    QTest::addColumn<double>("hostX");
    QTest::addColumn<QStringList>("hostLines");
    QTest::addColumn<QStringList>("projectLines");
    QTest::addColumn<double>("ruleY");
    QTest::addColumn<QStringList>("images");

    // Wide logo: 30 × 11.25 mm; blocks of 1 + 3 lines end at 18 + 5 + 3 × 4.
    QTest::newRow("wide logo, addresses with gaps")
        << pngOf({800, 300}, Qt::darkBlue)
        << address("12 Harbour Street", "", "Sydney", "NSW", "2000", "Australia")
        << address("1 River Road", "Level 3", "Parramatta", "", "2150", "") << 48.0
        << QStringList{u"12 Harbour Street"_s, u"Sydney NSW 2000"_s, u"Australia"_s}
        << QStringList{u"1 River Road"_s, u"Level 3"_s, u"Parramatta 2150"_s} << 37.0
        << QStringList{u"400x150 jpeg"_s};
    // Tall logo: 6 × 18 mm, lower than the blocks of names alone; never enlarged.
    QTest::newRow("tall logo, names only")
        << pngOf({100, 300}, Qt::darkRed) << PdfAddress() << PdfAddress() << 24.0 << QStringList()
        << QStringList() << 34.0 << QStringList{u"100x300 jpeg"_s};
    // With no logo, host text starts at the 14 mm margin. Four address lines end at 23 + 3 × 4 + 4
    // = 39, so the rule is at 41.
    QTest::newRow("no logo, full address")
        << QByteArray() << address("Unit 4", "88 Long Street", "Perth", "WA", "6000", "Australia")
        << address("", "", "", "", "", "New Zealand") << 14.0
        << QStringList{u"Unit 4"_s, u"88 Long Street"_s, u"Perth WA 6000"_s, u"Australia"_s}
        << QStringList{u"New Zealand"_s} << 41.0 << QStringList();
    // Bytes that do not decode as an image are treated like no logo: no image is embedded and host
    // text starts at 14.
    QTest::newRow("unreadable logo is left out")
        << QByteArray("not an image") << PdfAddress() << address("", "", "Hobart", "TAS", "", "") << 14.0
        << QStringList() << QStringList{u"Hobart TAS"_s} << 29.0 << QStringList();
}

void TestPdf::reportHeader()
{
    QFETCH(QByteArray, logo);
    QFETCH(PdfAddress, hostAddress);
    QFETCH(PdfAddress, projectAddress);
    QFETCH(double, hostX);
    QFETCH(QStringList, hostLines);
    QFETCH(QStringList, projectLines);
    QFETCH(double, ruleY);
    QFETCH(QStringList, images);

    PdfReportHeader header;
    header.hostName = u"Acme Construction Pty Ltd"_s;
    header.hostAddress = hostAddress;
    header.logo = logo;
    header.projectName = u"Riverside Towers"_s;
    header.projectAddress = projectAddress;
    PdfDocument doc;
    QCOMPARE(drawPdfReportHeader(doc, header), ruleY);
    const QByteArray pdf = doc.finish();

    const QList<PdfTextPage> pages = pdfText(pdf);
    QCOMPARE(pages.size(), 1);
    const PdfTextPage &page = pages[0];
    // Only the two names and their address lines are on the page.
    QCOMPARE(page.lines.size(), 2 + hostLines.size() + projectLines.size());

    const PdfTextLine hostName = onlyLine(page, header.hostName);
    QVERIFY(qAbs(hostName.box.left() - hostX) < near);
    // Names sit on baseline 18 at size 11. Address lines use size 9 on baselines 23, 27, 31 and so
    // on.
    QVERIFY(qAbs(baselineOf(hostName.box, 11) - 18) < near);
    for (qsizetype i = 0; i < hostLines.size(); ++i) {
        const PdfTextLine line = onlyLine(page, hostLines[i]);
        QVERIFY(qAbs(line.box.left() - hostX) < near);
        QVERIFY2(qAbs(baselineOf(line.box, 9) - (23 + 4 * i)) < near, qPrintable(hostLines[i]));
    }
    const PdfTextLine projectName = onlyLine(page, header.projectName);
    // The project block is right-aligned to 196, the page edge less the 14 mm margin.
    QVERIFY(qAbs(projectName.box.right() - 196) < near);
    QVERIFY(qAbs(baselineOf(projectName.box, 11) - 18) < near);
    for (qsizetype i = 0; i < projectLines.size(); ++i) {
        const PdfTextLine line = onlyLine(page, projectLines[i]);
        QVERIFY(qAbs(line.box.right() - 196) < near);
        QVERIFY2(qAbs(baselineOf(line.box, 9) - (23 + 4 * i)) < near, qPrintable(projectLines[i]));
    }

    QCOMPARE(pdfImages(pdf), images);

    // The rule: grey 200 from 14 to 196 at its y, nothing beyond its ends.
    const int ppm = 10;
    const QImage render = pdfRender(pdf, 1, ppm);
    QVERIFY(!render.isNull());
    const int row = qRound(ruleY * ppm);
    QCOMPARE(qGray(render.pixel(105 * ppm, row)), 200);
    QCOMPARE(qGray(render.pixel(15 * ppm, row)), 200);
    // Just outside 14 and 196 the page is white, as it is 0.3 mm above the rule, so the rule is
    // thin and exactly as long as the text area.
    QCOMPARE(qGray(render.pixel(13 * ppm, row)), 255);
    QCOMPARE(qGray(render.pixel(197 * ppm, row)), 255);
    QCOMPARE(qGray(render.pixel(105 * ppm, row - 3)), 255);
    if (!images.isEmpty()) {
        // The logo starts at (14, 14).
        QVERIFY(qGray(render.pixel(14 * ppm + 3, 14 * ppm + 3)) < 128);
        QCOMPARE(qGray(render.pixel(14 * ppm - 3, 14 * ppm + 3)), 255);
        QCOMPARE(qGray(render.pixel(14 * ppm + 3, 14 * ppm - 3)), 255);
    }
}

// The parser also accepts other key names (streetAddress1, addressLine2, postcode) and an address
// given as one string. Names are trimmed, a whitespace-only city is dropped, and fields of the
// wrong JSON type come back empty.
void TestPdf::parseReportHeader_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<QString>("logoUrl");
    QTest::addColumn<QStringList>("hostLines");
    QTest::addColumn<QString>("projectName");
    QTest::addColumn<QStringList>("projectLines");

    QTest::newRow("full answer") << QByteArray(R"({"success": true,
              "hostOrg": {"name": "Acme", "logoUrl": "org/abc-logo.png",
                          "address": {"street1": "1 A St", "street2": "", "city": "Sydney", "state": "NSW",
                                      "postalCode": "2000", "country": "Australia"}},
              "project": {"name": "Tower", "address": {"street1": "2 B Rd", "city": "Perth", "postalCode": "6000"}}})")
                                 << u"Acme"_s << u"org/abc-logo.png"_s
                                 << QStringList{u"1 A St"_s, u"Sydney NSW 2000"_s, u"Australia"_s}
                                 << u"Tower"_s << QStringList{u"2 B Rd"_s, u"Perth 6000"_s};
    QTest::newRow("other address keys and a plain address")
        << QByteArray(R"({"hostOrg": {"name": " Acme ", "address": {"streetAddress1": "9 C Ave",
                                     "addressLine2": "Suite 2", "postcode": "3000", "city": "  "}},
              "project": {"name": "Tower", "address": "Lot 7, Rural Road"}})")
        << u"Acme"_s << QString() << QStringList{u"9 C Ave"_s, u"Suite 2"_s, u"3000"_s} << u"Tower"_s
        << QStringList{u"Lot 7, Rural Road"_s};
    QTest::newRow("missing and mistyped fields")
        << QByteArray(R"({"hostOrg": {"name": 12, "logoUrl": null, "address": null}, "project": []})")
        << QString() << QString() << QStringList() << QString() << QStringList();
    QTest::newRow("empty answer") << QByteArray("{}") << QString() << QString() << QStringList() << QString()
                                  << QStringList();
}

void TestPdf::parseReportHeader()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, hostName);
    QFETCH(QString, logoUrl);
    QFETCH(QStringList, hostLines);
    QFETCH(QString, projectName);
    QFETCH(QStringList, projectLines);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const PdfReportHeader header = parsePdfReportHeader(doc.object());
    QCOMPARE(header.hostName, hostName);
    QCOMPARE(header.logoUrl, logoUrl);
    QCOMPARE(header.hostAddress.lines(), hostLines);
    QCOMPARE(header.projectName, projectName);
    QCOMPARE(header.projectAddress.lines(), projectLines);
}

void TestPdf::longTableRepeatsHeaderAndCountsPages()
{
    // Landscape A4 is 297 mm wide and 210 mm tall. Every fortieth row wraps over several lines, to
    // move the page breaks.
    PdfDocument doc(PdfPageSize::A4Landscape);
    PdfTable table;
    table.columns = {PdfColumn::mm(14, PdfAlign::Right), PdfColumn::share(3),
                     PdfColumn::share(1, PdfAlign::Center)};
    table.headerRows = {{u"No."_s, u"Description"_s, u"Status"_s}};
    for (int i = 1; i <= 500; ++i) {
        const QString text =
            i % 40 == 0 ? u"A long description that has to wrap onto a second and maybe a third line "
                          u"of the cell because the column is not wide enough to hold it at once"_s
                        : u"Item %1"_s.arg(i);
        table.rows.append({QString::number(i), text, u"Open"_s});
    }
    // The first page's table starts at y 40; later pages start at table.margins.top.
    const double start = 40;
    drawPdfTable(doc, table, start);
    const int total = doc.pageCount();
    QVERIFY(total > 5);
    // Footers are drawn after the table, when the page total is known, by returning to each page
    // with setPage.
    for (int p = 1; p <= total; ++p) {
        doc.setPage(p);
        doc.setFont(PdfFontStyle::Normal, 8);
        doc.text(doc.pageWidth() - 14, doc.pageHeight() - 6, u"Page %1 of %2"_s.arg(p).arg(total),
                 PdfAlign::Right);
    }
    const QByteArray pdf = doc.finish();

    QCOMPARE(pdfPageCount(pdf), total);
    const QList<PdfTextPage> pages = pdfText(pdf);
    QCOMPARE(pages.size(), total);
    QList<int> numbers;
    for (int p = 0; p < total; ++p) {
        const PdfTextPage &page = pages[p];
        QVERIFY(qAbs(page.size.width() - 297) < 0.5);
        const QList<PdfWord> words = page.words();
        QList<PdfWord> headings;
        double headingBottom = 0;
        for (const PdfWord &w : words)
            if (w.text == u"Description") {
                headings.append(w);
                headingBottom = w.box.bottom();
            }
        QCOMPARE(headings.size(), 1);
        // The single heading row on each page sits within 4 mm below where the table starts on
        // that page.
        QVERIFY(headings[0].box.top() > (p == 0 ? start : table.margins.top));
        QVERIFY(headings[0].box.top() < (p == 0 ? start : table.margins.top) + 4);
        for (const PdfWord &w : words) {
            // Words below 200 mm count as footer; the footer baseline is at pageHeight − 6 = 204.
            const bool footer = w.box.top() > 210 - 10;
            // Nothing above the header row, nothing in the bottom margin but the footer.
            QVERIFY2(w.box.bottom() <= headingBottom + near || w.box.top() > headingBottom,
                     qPrintable(w.text));
            QVERIFY2(footer || w.box.bottom() < 210 - table.margins.bottom, qPrintable(w.text));
            bool isNumber = false;
            const int n = w.text.toInt(&isNumber);
            // First-column numbers end before x 28 (the 14 mm column from the 14 mm margin).
            // Collected over all pages, they must be exactly 1 to 500 in order, so no row is lost,
            // repeated or reordered at a break.
            if (isNumber && w.box.right() < 14 + 14 && !footer)
                numbers.append(n);
        }
        QCOMPARE(page.linesWithText(u"Page %1 of %2"_s.arg(p + 1).arg(total)).size(), 1);
    }
    QList<int> expected;
    for (int i = 1; i <= 500; ++i)
        expected.append(i);
    QCOMPARE(numbers, expected);
}

void TestPdf::rowTallerThanPageIsSplit()
{
    PdfDocument doc;
    PdfTable table;
    table.columns = {PdfColumn::share(1)};
    table.headerRows = {{u"Notes"_s}};
    QStringList lines;
    for (int i = 1; i <= 150; ++i)
        lines.append(u"Line %1"_s.arg(i));
    // The middle row alone holds 150 lines, more than a portrait page fits, so it must be split
    // across pages.
    table.rows = {{u"Before"_s}, {lines.join(u'\n')}, {u"After"_s}};
    int pagesSeen = 0;
    // The callback runs once for each added page. The y it returns, 30, is where the table resumes
    // on that page.
    table.onNewPage = [&](PdfDocument &) {
        ++pagesSeen;
        return 30.0;
    };
    const double end = drawPdfTable(doc, table, 200);
    QCOMPARE(pagesSeen, doc.pageCount() - 1);
    // The returned y, where the table ends, stays above the bottom margin.
    QVERIFY(end < doc.pageHeight() - 14);
    const QByteArray pdf = doc.finish();

    QStringList seen;
    const QList<PdfTextPage> pages = pdfText(pdf);
    QCOMPARE(pages.size(), doc.pageCount());
    QVERIFY(pages.size() >= 3);
    for (int p = 0; p < pages.size(); ++p) {
        QCOMPARE(pages[p].linesWithText(u"Notes"_s).size(), 1);
        for (const PdfTextLine &l : pages[p].lines) {
            // 297 − 14 is the bottom margin of portrait A4.
            QVERIFY2(l.box.bottom() < 297 - 14, qPrintable(l.text));
            if (p > 0)
                QVERIFY2(l.box.top() > 30, qPrintable(l.text));
            if (l.text != u"Notes")
                seen.append(l.text);
        }
    }
    // Apart from the header repeated on every page, lines read back in order with none missing,
    // including those of the split row.
    QCOMPARE(seen, QStringList{u"Before"_s} + lines + QStringList{u"After"_s});
}

void TestPdf::textLinkIsClickable()
{
    PdfDocument doc;
    doc.setFont(PdfFontStyle::Normal, 10);
    doc.textLink(100, 50, u"Open the register"_s, QUrl(u"https://example.com/o-p/1/permits?view=all"_s),
                 PdfAlign::Center);
    const QByteArray pdf = doc.finish();
    // The link target is written as a plain URI action in the PDF bytes.
    QVERIFY(pdf.contains("/URI (https://example.com/o-p/1/permits?view=all)"));
    const PdfTextLine line = onlyLine(pdfText(pdf).value(0), u"Open the register"_s);
    // Center alignment places the middle of the text at the given x of 100.
    QVERIFY(qAbs(line.box.center().x() - 100) < near);
}

// Texts are shaped once and drawn again wherever they repeat: each copy,
// in each font and colour, and texts in other scripts (drawn from fallback
// fonts) must still read back where they were put.
void TestPdf::repeatedTextsInEveryScriptReadBack()
{
    const QStringList texts = {u"Zoë Ångström, naïve café"_s, u"Σκυρόδεμα και χάλυβας"_s,
                               u"Бетон и арматура"_s, u"Open"_s};
    PdfDocument doc;
    double y = 20;
    for (int copy = 0; copy < 2; ++copy) {
        for (const QString &text : texts) {
            // The second pass draws every text again in bold red, so each repeat changes both font
            // and colour.
            doc.setFont(copy ? PdfFontStyle::Bold : PdfFontStyle::Normal, 10);
            doc.setTextColor(copy ? QColor(200, 0, 0) : QColor(0, 0, 0));
            doc.text(190, y, text, PdfAlign::Right);
            y += 10;
        }
    }
    const QList<PdfTextLine> lines = pdfText(doc.finish()).value(0).lines;
    QCOMPARE(lines.size(), 2 * texts.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Lines read back in drawing order: index i sits on baseline 20 + 10·i, right-aligned to
        // 190.
        QCOMPARE(lines[i].text, texts[i % texts.size()]);
        QVERIFY2(qAbs(lines[i].box.right() - 190) < near, qPrintable(lines[i].text));
        const double baseline = 20 + 10 * double(i);
        QVERIFY(lines[i].box.top() < baseline && lines[i].box.bottom() > baseline);
    }
}

void TestPdf::qrSheet_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("sublabel");
    QTest::addColumn<QStringList>("headingLines");
    QTest::addColumn<QStringList>("sublabelLines");

    // The heading is the label when one is given, wrapped to width; with no label, the title is
    // the heading.
    QTest::newRow("label and sublabel")
        << u"Permits"_s << u"Riverside Towers - a project with a long name that wraps"_s
        << u"Scan to view the permits to work of this project"_s
        << QStringList{u"Riverside Towers - a project with a long name"_s, u"that wraps"_s}
        << QStringList{u"Scan to view the permits to work of this project"_s};
    QTest::newRow("title only") << u"Site sign-in"_s << QString() << QString()
                                << QStringList{u"Site sign-in"_s} << QStringList();
}

void TestPdf::qrSheet()
{
    QFETCH(QString, title);
    QFETCH(QString, label);
    QFETCH(QString, sublabel);
    QFETCH(QStringList, headingLines);
    QFETCH(QStringList, sublabelLines);
    const QString address = u"https://app.example.com/org123-p/proj456/permits"_s;
    const QByteArray pdf = qrSheetPdf({title, label, sublabel, address});
    QVERIFY(!pdf.isEmpty());

    const QList<PdfTextPage> pages = pdfText(pdf);
    QCOMPARE(pages.size(), 1);
    // Heading lines use size 22, starting on baseline 30 and stepping 9 mm. Sublabel lines use
    // size 12 and step 6 mm, with 6 mm more before the code when a sublabel exists. First row: 30
    // + 2×9 = 48, + 6 = 54, + 6 = 60. Second row: codeTop 39.
    double y = 30;
    for (const QString &text : headingLines) {
        const PdfTextLine line = onlyLine(pages[0], text);
        QVERIFY2(qAbs(line.box.center().x() - 105) < near, qPrintable(text));
        QVERIFY2(qAbs(baselineOf(line.box, 22) - y) < near, qPrintable(text));
        y += 9;
    }
    for (const QString &text : sublabelLines) {
        const PdfTextLine line = onlyLine(pages[0], text);
        QVERIFY(qAbs(line.box.center().x() - 105) < near);
        QVERIFY(qAbs(baselineOf(line.box, 12) - y) < near);
        y += 6;
    }
    if (!sublabelLines.isEmpty())
        y += 6;
    const double codeTop = y;
    const PdfTextLine scan = onlyLine(pages[0], u"Scan to access"_s);
    QVERIFY(qAbs(scan.box.center().x() - 105) < near);
    // "Scan to access" sits 158 mm below the code top, 8 mm under the 150 mm code, and the address
    // 8 mm further.
    QVERIFY(qAbs(baselineOf(scan.box, 11) - (codeTop + 158)) < near);
    const PdfTextLine link = onlyLine(pages[0], address);
    QVERIFY(qAbs(link.box.center().x() - 105) < near);
    QVERIFY(qAbs(baselineOf(link.box, 9) - (codeTop + 166)) < near);

    QCOMPARE(pdfImages(pdf).size(), 1);
    // The code is embedded as one 300×300-pixel image.
    QVERIFY(pdfImages(pdf)[0].startsWith(u"300x300"_s));
    // The printed code is 150 mm square at the centre and scans back to the address.
    const int ppm = 4;
    const QImage page = pdfRender(pdf, 1, ppm);
    // At 4 pixels per millimetre, the crop covers x 30 to 180, the 150 mm square centred on 105.
    const QImage code = page.copy(QRect(30 * ppm, qRound(codeTop * ppm), 150 * ppm, 150 * ppm));
    QCOMPARE(decodeQr(code), address);
    int left = code.width();
    int right = -1;
    for (int yy = 0; yy < code.height(); ++yy)
        for (int xx = 0; xx < code.width(); ++xx)
            if (qGray(code.pixel(xx, yy)) < 128) {
                left = std::min(left, xx);
                right = std::max(right, xx);
            }
    // The dark modules' extent is centred within 4 pixels (left + right + 1 ≈ width), and left > 0
    // leaves a light border at the edge.
    QVERIFY(qAbs((left + right + 1) - code.width()) <= 4);
    QVERIFY(left > 0);
}

// QTEST_MAIN creates a GUI application object, which Qt's font and painting classes need.
QTEST_MAIN(TestPdf)
#include "tst_pdf.moc"
