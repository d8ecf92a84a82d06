// The report header's data: the pdf-header answer and the host organisation's
// logo read through a scripted transport, and a whole report drawn with what
// was read (or without it) and checked on the PDF.

#include "faketransport.h"
#include "pdfdocument.h"
#include "pdfreportheaderloader.h"
#include "pdftable.h"
#include "pdftools.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTest>
#include <map>

using namespace wendox;
using namespace wendox::test;
using namespace Qt::StringLiterals;

namespace {

const QString base = u"https://service.test"_s;
// The project id "proj/2" is expected to appear percent-encoded as proj%2F2, so its slash stays
// inside one path segment instead of adding a level to the address.
const QString headerUrl = base + u"/api/project/org-1/proj%2F2/pdf-header"_s;

// An answer by address; an address without one cannot be reached.
using Answers = std::map<QString, std::pair<int, QByteArray>>;

// Stands in for the service: each request is logged as "METHOD url" in call order, and it is
// answered from the map by exact URL. A URL with no entry fails with "Connection refused", which
// is how tests model an unreachable service or logo.
class ScriptedTransport : public FakeTransport {
public:
    Answers answers;
    QStringList requested;

    QString serviceBaseUrl() const override { return base; }
    QCoro::Task<Result<ServiceResponse>> send(ServiceRequest request) override
    {
        // A request with an empty method is logged as GET, so expected lists always spell out "GET
        // " before the URL.
        requested.append(request.method.isEmpty() ? u"GET "_s + request.url
                                                  : request.method + u' ' + request.url);
        // The lookup is an exact string match, so a URL encoded differently from the scripted key
        // (for example "/" where "%2F" is expected) finds nothing and fails as unreachable.
        const auto found = answers.find(request.url);
        if (found == answers.end())
            co_return Result<ServiceResponse>::failure(u"Connection refused"_s);
        ServiceResponse response;
        response.status = found->second.first;
        response.url = request.url;
        // The whole scripted body is handed back as a single chunk, with the scripted status
        // copied unchanged.
        response.body = std::make_shared<OneChunkBody>(found->second.second);
        co_return response;
    }
};

// Builds a real PNG with a transparent background and two coloured quarters, so it carries alpha
// and is not one flat colour. For 1200x600, the quarters are 600x300 at the top left and at
// (600,300).
QByteArray pngOf(QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(QRect(QPoint(0, 0), size / 2), QColor(20, 60, 140));
    painter.fillRect(QRect(QPoint(size.width() / 2, size.height() / 2), size / 2), QColor(200, 40, 40));
    painter.end();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// Substitutes the given logo URL into a fixed successful header answer. The project address has no
// state and no country, so the tests can check how missing parts are left out.
QByteArray headerAnswer(const QString &logoUrl)
{
    return uR"({"success":true,
        "hostOrg":{"name":"Acme Construction Pty Ltd","logoUrl":"%1",
                   "address":{"street1":"12 Harbour Street","city":"Sydney","state":"NSW",
                              "postalCode":"2000","country":"Australia"}},
        "project":{"name":"Riverside Towers",
                   "address":{"street1":"1 River Road","city":"Parramatta","postalCode":"2150"}}})"_s
        .arg(logoUrl)
        .toUtf8();
}

struct ImageInfo {
    QByteArray format;
    QSize size;
};

// Reads only the image header through QImageReader: the format as a lowercase name such as "jpeg"
// and the pixel size. Bytes it cannot read give an empty format and an invalid size.
ImageInfo imageInfo(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return {reader.format(), reader.size()};
}

} // namespace

// Registers the map type with Qt's metatype system, which QTest::addColumn<Answers> and QFETCH
// need for a data column of this type.
Q_DECLARE_METATYPE(Answers)

class TestPdfReportHeaderLoader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void logoPath_data();
    void logoPath();
    void fetch_data();
    void fetch();
    void reportWithHeaderAndTable_data();
    void reportWithHeaderAndTable();
};

// Pairs a logoUrl from the header answer with the storage path expected from it. A bare key is
// percent-encoded into one segment, with "/" as %2F, space as %20, "?" as %3F and "#" as %23.
// Storage paths, and the service's own absolute storage address, are kept as paths. Other hosts,
// other paths and blank input give no path.
void TestPdfReportHeaderLoader::logoPath_data()
{
    QTest::addColumn<QString>("logoUrl");
    QTest::addColumn<QString>("path"); // empty: no logo is read

    QTest::newRow("storage key, one encoded segment")
        << u"organisations/org-1/V1StGXR8_Z5jdHi6B-my-logo.png"_s
        << u"/api/files/storage/organisations%2Forg-1%2FV1StGXR8_Z5jdHi6B-my-logo.png"_s;
    QTest::newRow("key with characters that are not path-safe")
        << u"logos/a b?c#d"_s << u"/api/files/storage/logos%2Fa%20b%3Fc%23d"_s;
    QTest::newRow("a dot-dot key stays one segment")
        << u"../../etc"_s << u"/api/files/storage/..%2F..%2Fetc"_s;
    QTest::newRow("storage path as it is")
        << u"/api/files/storage/logos/x.png"_s << u"/api/files/storage/logos/x.png"_s;
    QTest::newRow("the service's own storage address")
        << base + u"/api/files/storage/logos%2Fx.png"_s << u"/api/files/storage/logos%2Fx.png"_s;
    QTest::newRow("another host") << u"https://cdn.example.com/api/files/storage/x.png"_s << QString();
    QTest::newRow("another path of the service") << u"/api/organisations/image/x.png"_s << QString();
    QTest::newRow("empty") << u"  "_s << QString();
}

void TestPdfReportHeaderLoader::logoPath()
{
    QFETCH(QString, logoUrl);
    QFETCH(QString, path);
    // value_or folds "no path" into an empty string, so one column covers both outcomes.
    QCOMPARE(pdfReportLogoPath(logoUrl, base).value_or(QString()), path);
}

// The expected request lists show that the logo is fetched only after a usable header answer. Logo
// failures still leave a header, but header failures leave nothing.
void TestPdfReportHeaderLoader::fetch_data()
{
    QTest::addColumn<Answers>("answers");
    QTest::addColumn<bool>("hasHeader");
    QTest::addColumn<QSize>("logoSize"); // invalid: no logo
    QTest::addColumn<QStringList>("requested");

    const QString logoUrl = base + u"/api/files/storage/logos%2Fmark.png"_s;
    const QStringList both{u"GET "_s + headerUrl, u"GET "_s + logoUrl};

    // The 1200x600 PNG is scaled to 400x200, keeping the 2:1 ratio with the longer side at 400,
    // and re-encoded as JPEG.
    QTest::newRow("header and large logo: JPEG, longer side 400")
        << Answers{{headerUrl, {200, headerAnswer(u"logos/mark.png"_s)}},
                   {logoUrl, {200, pngOf({1200, 600})}}}
        << true << QSize(400, 200) << both;
    // The longer side is 300, under 400, so the size stays 120x300. The fetch test still requires
    // JPEG output.
    QTest::newRow("small logo is never enlarged")
        << Answers{{headerUrl, {200, headerAnswer(u"logos/mark.png"_s)}}, {logoUrl, {200, pngOf({120, 300})}}}
        << true << QSize(120, 300) << both;
    // A 404, a non-image body or an unreachable logo all keep the header with an empty logo, and
    // both requests are still made.
    QTest::newRow("logo missing: header without it")
        << Answers{{headerUrl, {200, headerAnswer(u"logos/mark.png"_s)}}, {logoUrl, {404, "{}"}}} << true
        << QSize() << both;
    QTest::newRow("logo not an image")
        << Answers{{headerUrl, {200, headerAnswer(u"logos/mark.png"_s)}}, {logoUrl, {200, "<html>"}}} << true
        << QSize() << both;
    QTest::newRow("logo unreachable")
        << Answers{{headerUrl, {200, headerAnswer(u"logos/mark.png"_s)}}} << true << QSize() << both;
    // An empty logoUrl in the answer means only the header request happens.
    QTest::newRow("no logo: nothing more is read") << Answers{{headerUrl, {200, headerAnswer(QString())}}}
                                                   << true << QSize() << QStringList{u"GET "_s + headerUrl};
    QTest::newRow("header refused") << Answers{{headerUrl, {403, R"({"success":false,"error":"Forbidden"})"}}}
                                    << false << QSize() << QStringList{u"GET "_s + headerUrl};
    QTest::newRow("header answer not a success")
        << Answers{{headerUrl, {200, R"({"success":false,"message":"Project not found"})"}}} << false
        << QSize() << QStringList{u"GET "_s + headerUrl};
    QTest::newRow("header answer not JSON")
        << Answers{{headerUrl, {200, "<html>"}}} << false << QSize() << QStringList{u"GET "_s + headerUrl};
    // With no scripted answers at all, the header request fails and no header is returned.
    QTest::newRow("service unreachable")
        << Answers{} << false << QSize() << QStringList{u"GET "_s + headerUrl};
}

void TestPdfReportHeaderLoader::fetch()
{
    QFETCH(Answers, answers);
    QFETCH(bool, hasHeader);
    QFETCH(QSize, logoSize);
    QFETCH(QStringList, requested);

    ScriptedTransport transport;
    transport.answers = answers;
    // waitFor runs the coroutine to completion before returning, so the logged request list is
    // complete by the next line.
    const std::optional<PdfReportHeader> header =
        QCoro::waitFor(fetchPdfReportHeader(transport, u"org-1"_s, u"proj/2"_s));
    QCOMPARE(transport.requested, requested);
    QCOMPARE(header.has_value(), hasHeader);
    if (!header)
        return;
    QCOMPARE(header->hostName, u"Acme Construction Pty Ltd"_s);
    // City, state and postcode share one line, and absent fields are dropped without leaving gaps,
    // as in "Parramatta 2150".
    QCOMPARE(header->hostAddress.lines(),
             (QStringList{u"12 Harbour Street"_s, u"Sydney NSW 2000"_s, u"Australia"_s}));
    QCOMPARE(header->projectName, u"Riverside Towers"_s);
    QCOMPARE(header->projectAddress.lines(), (QStringList{u"1 River Road"_s, u"Parramatta 2150"_s}));
    if (!logoSize.isValid()) {
        QVERIFY(header->logo.isEmpty());
        return;
    }
    // The logo bytes are decoded back to confirm both the re-encoding and the scaled size.
    const ImageInfo logo = imageInfo(header->logo);
    QCOMPARE(logo.format, QByteArray("jpeg"));
    QCOMPARE(logo.size, logoSize);
}

void TestPdfReportHeaderLoader::reportWithHeaderAndTable_data()
{
    QTest::addColumn<bool>("headerAnswered");
    QTest::addColumn<QString>("sample"); // where the PDF is kept for looking at

    QTest::newRow("with the header") << true << u"report-header-sample.pdf"_s;
    QTest::newRow("header request failed: the report is still made")
        << false << u"report-no-header-sample.pdf"_s;
}

// A report as the modules draw one: the header on the first page, then a
// 500-row table that runs over many pages.
void TestPdfReportHeaderLoader::reportWithHeaderAndTable()
{
    QFETCH(bool, headerAnswered);
    QFETCH(QString, sample);

    ScriptedTransport transport;
    const QString logoUrl = base + u"/api/files/storage/logos%2Fmark.png"_s;
    if (headerAnswered) {
        transport.answers = {{headerUrl, {200, headerAnswer(u"logos/mark.png"_s)}},
                             {logoUrl, {200, pngOf({900, 450})}}};
    } else {
        transport.answers = {{headerUrl, {500, "Internal Server Error"}}};
    }
    const std::optional<PdfReportHeader> header =
        QCoro::waitFor(fetchPdfReportHeader(transport, u"org-1"_s, u"proj/2"_s));

    PdfDocument doc;
    const double below = drawPdfReportHeader(doc, header);
    // The returned value is the first free y below the header: 37 when a header was loaded, 14
    // without one.
    QCOMPARE(below, headerAnswered ? 37.0 : 14.0);
    // Leaves a 6-unit gap, puts the title baseline 4 further down, then reserves 10 for the title
    // before the table starts.
    double y = below + 6;
    doc.setFont(PdfFontStyle::Bold, 14);
    doc.text(14, y + 4, u"Equipment Register"_s);
    y += 10;

    PdfTable table;
    // The mm columns have fixed widths. The share columns split the remaining width 3:2 between
    // Item and Location.
    table.columns = {PdfColumn::mm(12, PdfAlign::Right), PdfColumn::share(3), PdfColumn::share(2),
                     PdfColumn::mm(24, PdfAlign::Center), PdfColumn::mm(26, PdfAlign::Right)};
    table.headerRows = {{u"No."_s, u"Item"_s, u"Location"_s, u"Status"_s, u"Value"_s}};
    // Row data cycles so pages differ. Zone letters run A to D, every 7th row is "Overdue", and
    // the value is i*37, so row 3 shows "$111.00".
    for (int i = 1; i <= 500; ++i)
        table.rows.append({QString::number(i), u"Scaffold tower section %1"_s.arg(i),
                           u"Level %1, Zone %2"_s.arg(i % 12).arg(QChar(u'A' + i % 4)),
                           i % 7 == 0 ? u"Overdue"_s : u"Active"_s, u"$%1.00"_s.arg(i * 37)});
    drawPdfTable(doc, table, y);
    const QByteArray pdf = doc.finish();

    // WENDOX_SAMPLE_DIR is a compile-time definition. The PDF is kept for viewing, and failing to
    // open the file fails the test.
    QFile out(QStringLiteral(WENDOX_SAMPLE_DIR "/") + sample);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(pdf);
    out.close();

    const QList<PdfTextPage> pages = pdfText(pdf);
    // More than 10 pages shows that the table was split across page breaks. The page count must
    // also agree with the number of pages the text was extracted from.
    QVERIFY(pages.size() > 10);
    QCOMPARE(pdfPageCount(pdf), pages.size());
    // The header is on the first page only, above everything else.
    for (qsizetype p = 0; p < pages.size(); ++p) {
        // The host and project names must appear exactly once on page one when a header was
        // loaded, and nowhere else.
        const bool first = p == 0 && headerAnswered;
        QCOMPARE(pages[p].linesWithText(u"Acme Construction Pty Ltd"_s).size(), first ? 1 : 0);
        QCOMPARE(pages[p].linesWithText(u"Riverside Towers"_s).size(), first ? 1 : 0);
    }
    const QList<PdfTextLine> title = pages[0].linesWithText(u"Equipment Register"_s);
    QCOMPARE(title.size(), 1);
    // The title's box top must lie below the header's lower edge, so the title cannot overlap the
    // header.
    QVERIFY(title[0].box.top() > below);
    // The only embedded image must be the 900x450 logo, scaled to 400x200 JPEG. Without a header,
    // the PDF has no images.
    QCOMPARE(pdfImages(pdf), headerAnswered ? QStringList{u"400x200 jpeg"_s} : QStringList());
    // Every row made it, in order: the numbers of the first column.
    QList<int> numbers;
    for (const PdfTextPage &page : pages)
        for (const PdfWord &w : page.words()) {
            bool isNumber = false;
            const int n = w.text.toInt(&isNumber);
            // The first column spans x 14 to 26, and the 0.5 allows for rounding. Numbers further
            // right, such as level numbers in Location, are ignored, and the "No." heading does
            // not parse as a number.
            if (isNumber && w.box.right() < 14 + 12 + 0.5)
                numbers.append(n);
        }
    QList<int> expected;
    for (int i = 1; i <= 500; ++i)
        expected.append(i);
    // An exact 1..500 sequence proves no row was dropped, repeated or reordered at a page break.
    QCOMPARE(numbers, expected);
}

QTEST_MAIN(TestPdfReportHeaderLoader)
#include "tst_pdfreportheaderloader.moc"
