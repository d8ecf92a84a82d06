// Register exports: the CSV bytes exactly, and the PDF as poppler reads it.

#include "csv.h"
#include "pdftools.h"
#include "registerexport.h"
#include "registerfixture.h"

#include <QTest>

using namespace wendox;
using namespace wendox::test;
using namespace Qt::StringLiterals;

// QTest can only store RegisterState in a data table and fetch it with QFETCH once the type is
// declared to the meta-type system, as csvRowsAndColumns_data needs.
Q_DECLARE_METATYPE(wendox::RegisterState)

namespace {

// The UTF-8 byte order mark that every expected CSV starts with; csvRowsAndColumns drops exactly
// this many bytes before it splits the lines.
const QByteArray bom("\xEF\xBB\xBF");

// Builds a one-column register (id "value", header "Value") with one row per value, so the CSV is
// the header line and then one field per line.
RegisterDataPtr oneColumn(const QJsonArray &values)
{
    // Each row is an object with only the "value" key, so a null in the list becomes a row whose
    // cell is missing.
    QJsonArray rows;
    for (const QJsonValue &v : values)
        rows.append(QJsonObject{{u"value"_s, v}});
    RegisterColumn column;
    column.id = u"value"_s;
    column.headerText = u"Value"_s;
    return RegisterData::build(rows, {column});
}

// Exports with default options; the same state both computes the view and goes to registerCsv, so
// its filters, sorting and visibility reach the file.
QByteArray csvOf(const RegisterData &data, const RegisterState &state = {})
{
    return registerCsv(data, computeView(data, RegisterOptions(), state), state);
}

// A code and a description per row.
RegisterDataPtr descriptions(const QStringList &texts)
{
    QJsonArray rows;
    // Codes are numbered from one (C-1, C-2, …), so only description cells begin with digits,
    // which pdfLayout relies on to find the long cell.
    for (qsizetype i = 0; i < texts.size(); ++i)
        rows.append(QJsonObject{{u"code"_s, u"C-%1"_s.arg(i + 1)}, {u"description"_s, texts[i]}});
    RegisterColumn code;
    code.id = u"code"_s;
    code.headerText = u"Code"_s;
    RegisterColumn description;
    description.id = u"description"_s;
    // The description column sets displayName rather than headerText; pdfLayout finds the header
    // word "Description" in the PDF.
    description.displayName = u"Description"_s;
    return RegisterData::build(rows, {code, description});
}

} // namespace

// Each private slot is a test function; a slot ending in _data fills the table of rows for the
// slot of the same name.
class TestRegisterExport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void csvCells_data();
    void csvCells();
    void csvNumbersAndTextsThatLookAlike();
    void csvFile();
    void csvRowsAndColumns_data();
    void csvRowsAndColumns();
    void csvReadsBack();
    void pdfCellText_data();
    void pdfCellText();
    void pdfLayout_data();
    void pdfLayout();
    void fileNames();
};

void TestRegisterExport::initTestCase()
{
    // A fixed default locale keeps locale-dependent output the same on every machine, such as the
    // day/month/year date 5/3/2024 that pdfLayout expects.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::Australia));
}

void TestRegisterExport::csvCells_data()
{
    // Each value becomes the only cell of a one-column register; field is the exact bytes expected
    // after the header line.
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QByteArray>("field");

    QTest::newRow("text") << QJsonValue(u"Open"_s) << QByteArray("Open");
    // A comma or quotation mark makes the field quoted, with each inner quotation mark doubled:
    // Smith, "J" becomes "Smith, ""J""".
    QTest::newRow("comma and quotation mark")
        << QJsonValue(u"Smith, \"J\""_s) << QByteArray("\"Smith, \"\"J\"\"\"");
    QTest::newRow("line feed") << QJsonValue(u"a\nb"_s) << QByteArray("\"a\nb\"");
    QTest::newRow("carriage return inside") << QJsonValue(u"a\rb"_s) << QByteArray("\"a\rb\"");
    // Text that starts with =, +, -, @ or a tab gets an apostrophe in front, so a spreadsheet
    // shows it as text instead of computing it.
    QTest::newRow("formula") << QJsonValue(u"=SUM(A1:A9)"_s) << QByteArray("'=SUM(A1:A9)");
    QTest::newRow("plus") << QJsonValue(u"+61 2 9999 0000"_s) << QByteArray("'+61 2 9999 0000");
    QTest::newRow("minus") << QJsonValue(u"-draft"_s) << QByteArray("'-draft");
    QTest::newRow("at sign") << QJsonValue(u"@cmd"_s) << QByteArray("'@cmd");
    QTest::newRow("tab") << QJsonValue(u"\tx"_s) << QByteArray("'\tx");
    // Guarding and quoting together: the apostrophe goes inside the quotation marks, which the
    // carriage return or the comma still requires.
    QTest::newRow("carriage return first") << QJsonValue(u"\r=x"_s) << QByteArray("\"'\r=x\"");
    QTest::newRow("formula with a comma") << QJsonValue(u"=A1,B1"_s) << QByteArray("\"'=A1,B1\"");
    // Only the first character decides the guard; an equals sign later in the text is written as
    // is.
    QTest::newRow("equals sign later") << QJsonValue(u"a=b"_s) << QByteArray("a=b");
    // A JSON number is never guarded, even when negative; the negative money text gets quotation
    // marks for its comma but no apostrophe.
    QTest::newRow("negative number") << QJsonValue(-250.5) << QByteArray("-250.5");
    QTest::newRow("negative money as text") << QJsonValue(u"-$1,234.50"_s) << QByteArray("\"-$1,234.50\"");
    QTest::newRow("number") << QJsonValue(5000) << QByteArray("5000");
    QTest::newRow("boolean") << QJsonValue(true) << QByteArray("true");
    // A null value and empty text both give an empty field.
    QTest::newRow("missing") << QJsonValue(QJsonValue::Null) << QByteArray("");
    QTest::newRow("empty text") << QJsonValue(u""_s) << QByteArray("");
    // Objects and arrays are written as compact JSON text, which then needs quoting for its
    // quotation marks or commas.
    QTest::newRow("record as JSON text")
        << QJsonValue(QJsonObject{{u"name"_s, u"Ana"_s}}) << QByteArray("\"{\"\"name\"\":\"\"Ana\"\"}\"");
    QTest::newRow("list as JSON text") << QJsonValue(QJsonArray{1, 2}) << QByteArray("\"[1,2]\"");
    // Characters of two, three and four UTF-8 bytes pass through unchanged and on their own cause
    // no quoting.
    QTest::newRow("UTF-8 of one to four bytes")
        << QJsonValue(u"Größe € 😀"_s) << QString(u"Größe € 😀"_s).toUtf8();
    QTest::newRow("UTF-8 and quoting")
        << QJsonValue(u"\"€\", 😀"_s) << QString(u"\"\"\"€\"\", 😀\""_s).toUtf8();
}

void TestRegisterExport::csvCells()
{
    QFETCH(QJsonValue, value);
    QFETCH(QByteArray, field);
    // The whole file: byte order mark, header "Value", one line feed, the field, and no line feed
    // after it.
    QCOMPARE(csvOf(*oneColumn({value})), bom + "Value\n" + field);
}

void TestRegisterExport::csvNumbersAndTextsThatLookAlike()
{
    // A number, a text that is a plain number, and one a spreadsheet would
    // compute: only the last is guarded.
    QCOMPARE(csvOf(*oneColumn({-5, u"-5"_s, u"-5+A1"_s})), bom + "Value\n-5\n-5\n'-5+A1");
}

void TestRegisterExport::csvFile()
{
    const RegisterDataPtr data = documentData();
    RegisterState state;
    // The chosen value "Closed, pending" contains a comma yet matches as one whole value, as the
    // second expected row shows.
    state.filters = {RegisterFilter::chosen(u"status"_s, {u"Closed"_s, u"Closed, pending"_s})};
    const QByteArray csv = registerCsv(*data, computeView(*data, documentOptions(), state), state);
    // Visible columns only (not notes, search, selection or actions), lines
    // joined by a line feed with none after the last.
    QCOMPARE(csv,
             bom + "name,number,status,author,amount,dateModified,tags\n"
                   "Fire plan,F-010,Closed,\"{\"\"firstName\"\":\"\"Ben\"\",\"\"lastName\"\":\"\"Ng\"\"}\","
                   "0,2024-03-10T13:00:30Z,\"[\"\"fire\"\"]\"\n"
                   "\"Smith, J report\",S-001,\"Closed, pending\","
                   "\"{\"\"id\"\":\"\"u-Ana Diaz\"\",\"\"name\"\":\"\"Ana Diaz\"\"}\",,"
                   "2024-03-05 09:00:00,\"[\"\"urgent\"\"]\"");
}

void TestRegisterExport::csvRowsAndColumns_data()
{
    QTest::addColumn<RegisterState>("state");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QByteArray>("firstRow");

    // Paging does not limit the export: page 3 of 20-row pages still gives all 130 rows, starting
    // with row 0 (Open, amount 0).
    RegisterState paged;
    paged.pageSize = 20;
    paged.page = 3;
    QTest::newRow("every row, not the page")
        << paged << QByteArray("status,amount") << 130 << QByteArray("Open,0");
    RegisterState filtered;
    // Statuses cycle with i % 4, so Void rows are i = 3, 7, …, 127: 32 rows, the first with amount
    // 3.
    filtered.filters = {RegisterFilter::chosen(u"status"_s, {u"Void"_s})};
    QTest::newRow("filtered rows") << filtered << QByteArray("status,amount") << 32 << QByteArray("Void,3");
    RegisterState sorted;
    // Sorting amount with true puts 129 first, so true means descending; row 129 has status 129 %
    // 4 = 1, Closed.
    sorted.sorting = {{u"amount"_s, true}};
    QTest::newRow("in the order shown")
        << sorted << QByteArray("status,amount") << 130 << QByteArray("Closed,129");
    RegisterState grouped;
    // Grouping by status keeps the status column in the file and leaves the sorted row order as it
    // was.
    grouped.grouping = {u"status"_s};
    grouped.sorting = {{u"amount"_s, true}};
    QTest::newRow("grouped: the grouped column stays in the file")
        << grouped << QByteArray("status,amount") << 130 << QByteArray("Closed,129");
    RegisterState hidden;
    // A column made invisible in the state is dropped from the header and from every row.
    hidden.visibility.insert(u"status"_s, false);
    QTest::newRow("hidden columns are left out") << hidden << QByteArray("amount") << 130 << QByteArray("0");
}

void TestRegisterExport::csvRowsAndColumns()
{
    QFETCH(RegisterState, state);
    QFETCH(QByteArray, header);
    QFETCH(int, lines);
    QFETCH(QByteArray, firstRow);

    QJsonArray rows;
    const QStringList statuses{u"Open"_s, u"Closed"_s, u"Draft"_s, u"Void"_s};
    // 130 rows whose amount equals their index and whose status cycles through the four values.
    for (int i = 0; i < 130; ++i)
        rows.append(
            QJsonObject{{u"id"_s, u"r%1"_s.arg(i)}, {u"status"_s, statuses[i % 4]}, {u"amount"_s, i}});
    // Neither column sets a header text, so the CSV header shows the ids: status,amount.
    RegisterColumn status;
    status.id = u"status"_s;
    RegisterColumn amount;
    amount.id = u"amount"_s;
    const RegisterDataPtr data = RegisterData::build(rows, {status, amount});

    // As the file has no trailing line feed, the line count minus the header equals the number of
    // exported rows.
    const QList<QByteArray> csvLines = csvOf(*data, state).mid(bom.size()).split('\n');
    QCOMPARE(csvLines.first(), header);
    QCOMPARE(csvLines.size() - 1, lines);
    // value(1) gives an empty array when there is no data row, so the comparison fails instead of
    // reading out of range.
    QCOMPARE(csvLines.value(1), firstRow);
}

void TestRegisterExport::csvReadsBack()
{
    // What a spreadsheet program reads: the byte order mark says UTF-8, and
    // every field comes back whole.
    const QJsonArray values{
        u"Größe, \"groß\""_s, u"multi\nline"_s, u"=1+1"_s, QJsonValue(), -12.5, u"plain"_s};
    const RegisterDataPtr data = oneColumn(values);
    // readCsv parses the exported bytes back, byte order mark included; ok() is false with a
    // message in error when it cannot.
    const CsvTable table = readCsv(csvOf(*data));
    QVERIFY2(table.ok(), qPrintable(table.error));
    // The formula comes back with its apostrophe, the null as an empty string and the number as
    // the text -12.5.
    QCOMPARE(table.rows, (QList<QStringList>{{u"Value"_s},
                                             {u"Größe, \"groß\""_s},
                                             {u"multi\nline"_s},
                                             {u"'=1+1"_s},
                                             {QString()},
                                             {u"-12.5"_s},
                                             {u"plain"_s}}));
}

void TestRegisterExport::pdfCellText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cell");

    // Fifty characters, the longest cell text the PDF keeps whole.
    const QString fifty = u"0123456789"_s.repeated(5);
    QTest::newRow("50 characters stay") << fifty << fifty;
    // Anything past 50 characters is cut to the first 50 plus "...", whether one character or ten
    // are over.
    QTest::newRow("60 characters: the first 50 and ...") << fifty + u"abcdefghij"_s << fifty + u"..."_s;
    QTest::newRow("51 characters") << fifty + u"x"_s << fifty + u"..."_s;
    // The emoji takes two UTF-16 units at positions 49 and 50; keeping 50 units would split it, so
    // only the 49 before it are kept, then "...".
    const QString emoji = u"😀"_s;
    QTest::newRow("a character is not cut in half")
        << u"0123456789"_s.repeated(4) + u"012345678"_s + emoji + u"tail"_s
        << u"0123456789"_s.repeated(4) + u"012345678"_s + u"..."_s;
}

void TestRegisterExport::pdfCellText()
{
    QFETCH(QString, text);
    QFETCH(QString, cell);
    QCOMPARE(wendox::pdfCellText(text), cell);
}

void TestRegisterExport::pdfLayout_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QString>("countText");
    QTest::addColumn<double>("generatedBaseline");

    // The page is 297 by 210, A4 landscape in millimetres. With a title, the Generated line's
    // baseline moves from 14 to 22 below the top. The count text is singular for one row.
    QTest::newRow("with a title") << u"Document Register"_s << 1 << u"1 row"_s << 22.0;
    QTest::newRow("without a title") << QString() << 3 << u"3 rows"_s << 14.0;
}

void TestRegisterExport::pdfLayout()
{
    QFETCH(QString, title);
    QFETCH(int, rowCount);
    QFETCH(QString, countText);
    QFETCH(double, generatedBaseline);

    const QString fifty = u"0123456789"_s.repeated(5);
    // The first description is 60 characters, to check truncation in the PDF; "Short" rows fill up
    // to rowCount.
    QStringList texts{fifty + u"abcdefghij"_s};
    while (texts.size() < rowCount)
        texts.append(u"Short"_s);
    const RegisterDataPtr data = descriptions(texts);
    RegisterOptions options;
    options.exportTitle = title;
    const RegisterState state;
    // A fixed generation day, 5 March 2024, which the Australian locale writes as 5/3/2024.
    const QByteArray pdf = registerPdf(*data, computeView(*data, options, state), state, options,
                                       QDateTime(QDate(2024, 3, 5), {}));
    const QList<PdfTextPage> pages = pdfText(pdf);
    QCOMPARE(pages.size(), 1);
    const PdfTextPage &page = pages[0];
    // Landscape A4.
    QVERIFY(std::abs(page.size.width() - 297) < 0.5 && std::abs(page.size.height() - 210) < 0.5);

    if (!title.isEmpty()) {
        const QList<PdfTextLine> titles = page.linesWithText(title);
        QCOMPARE(titles.size(), 1);
        // The title's baseline lies 14 below the top and its left edge at the 14 margin.
        QVERIFY(std::abs(baselineOf(titles[0].box, 16) - 14) < 0.6);
        QVERIFY(std::abs(titles[0].box.left() - 14) < 0.5);
    }
    const QList<PdfWord> words = page.words();
    PdfWord generated;
    QString generatedDate;
    PdfWord count;
    PdfWord cut;
    PdfWord header;
    // One pass over the words: "Generated" and the word after it, the date; the count as its two
    // words, e.g. "3" then "rows"; the cut cell by its leading digits; and the header.
    for (qsizetype i = 0; i < words.size(); ++i) {
        const PdfWord &w = words[i];
        if (w.text == u"Generated"_s) {
            generated = w;
            generatedDate = words.value(i + 1).text;
        }
        // words.value(i - 1) at i = 0 yields a default word instead of reading out of range, so
        // the first word is simply not matched.
        if (w.text == countText.section(u' ', 1) && words.value(i - 1).text == countText.section(u' ', 0, 0))
            count = w;
        if (w.text.startsWith(u"0123"_s))
            cut = w;
        if (w.text == u"Description"_s)
            header = w;
    }
    QCOMPARE(generatedDate, u"5/3/2024"_s);
    QVERIFY(std::abs(baselineOf(generated.box, 9) - generatedBaseline) < 0.6);
    QVERIFY(std::abs(generated.box.left() - 14) < 0.5);
    // The row count ends at the right margin.
    QVERIFY2(std::abs(count.box.right() - (297 - 14)) < 0.5, qPrintable(QString::number(count.box.right())));
    // The 60-character cell: its first 50 characters and "...".
    QCOMPARE(cut.text, fifty + u"..."_s);

    // The header: white bold text on dark grey (51).
    const QImage image = pdfRender(pdf, 1, 4);
    QVERIFY(!image.isNull());
    // One unit left of the header word lies in the header cell's padding, which must be the dark
    // grey.
    const QPoint inPadding(int((header.box.left() - 1) * 4), int(header.box.center().y() * 4));
    QCOMPARE(QColor(image.pixel(inPadding)), QColor(51, 51, 51));
    // 20 units above the page's bottom edge is below the few rows, so the page is white there.
    const QPoint belowTable(int((header.box.left() - 1) * 4), int((page.size.height() - 20) * 4));
    QCOMPARE(QColor(image.pixel(belowTable)), QColor(Qt::white));
}

void TestRegisterExport::fileNames()
{
    RegisterOptions options;
    // Without exportFileName the name falls back to table-export.csv.
    QCOMPARE(registerCsvFileName(options), u"table-export.csv"_s);
    options.exportFileName = u"documents"_s;
    // exportFileName gets the matching extension for each format.
    QCOMPARE(registerCsvFileName(options), u"documents.csv"_s);
    QCOMPARE(registerPdfFileName(options), u"documents.pdf"_s);
    QCOMPARE(registerCsvMimeType, u"text/csv;charset=utf-8;"_s);
}

// QTEST_MAIN creates the application and runs every test slot; the .moc include is needed because
// the Q_OBJECT class lives in this .cpp.
QTEST_MAIN(TestRegisterExport)
#include "tst_registerexport.moc"
