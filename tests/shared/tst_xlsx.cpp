// The xlsx writer and reader: round trips, the parts of workbooks that other
// programs write, and archives that must be refused.

#include "xlsx.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <zip.h>

using namespace wendox;
using namespace Qt::StringLiterals;

using Parts = QMap<QString, QByteArray>;
using Rows = QList<QStringList>;

namespace {

// Builds a real archive with libzip in a temporary directory, one entry per part named by its
// UTF-8 key, in the map's key order, and returns its bytes; any failure gives an empty array,
// which the reader then refuses as not a workbook.
QByteArray zipOf(const Parts &parts)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(u"t.zip"_s));
    int error = 0;
    zip_t *zip = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return QByteArray();
    // zip_source_buffer neither copies nor frees the bytes and libzip only reads them at
    // zip_close, so each part is held here until after the close.
    QList<QByteArray> keep; // libzip reads the buffers when it closes
    for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
        keep.append(it.value());
        zip_source_t *source =
            zip_source_buffer(zip, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        zip_file_add(zip, it.key().toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    }
    // On a failed close the handle is still open; discarding it frees it without writing.
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        return QByteArray();
    }
    // The temporary directory still exists here and is removed on return, after the bytes have
    // been read.
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opens an archive held in memory, read-only, and returns the whole of one named part; a damaged
// archive or a missing name gives an empty array.
QByteArray partOf(const QByteArray &archive, const char *name)
{
    zip_error_t error;
    zip_error_init(&error);
    // With freep 0 the buffer stays owned by the caller's QByteArray.
    zip_source_t *source =
        zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &error);
    zip_t *zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    // Only a failed open leaves the source to be freed here; once open, the archive owns it.
    if (!zip) {
        zip_source_free(source);
        return QByteArray();
    }
    QByteArray out;
    if (zip_file_t *file = zip_fopen(zip, name, 0)) {
        char buffer[4096];
        zip_int64_t n = 0;
        // zip_fread returns 0 at the end and -1 on error; both stop the loop.
        while ((n = zip_fread(file, buffer, sizeof buffer)) > 0)
            out.append(buffer, n);
        zip_fclose(file);
    }
    zip_discard(zip);
    return out;
}

// The parts of a small workbook as Excel lays it out; a case replaces some.
Parts workbookParts(const QByteArray &sheetData, const QByteArray &sharedItems = QByteArray(),
                    const QByteArray &workbookPr = QByteArray())
{
    const QByteArray ns = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    Parts p;
    p[u"[Content_Types].xml"_s] = R"(<?xml version="1.0"?><Types/>)";
    p[u"_rels/.rels"_s] = R"(<?xml version="1.0"?><Relationships><Relationship Id="rId1" Type=")" + rel +
                          R"(/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
    p[u"xl/workbook.xml"_s] = "<?xml version=\"1.0\"?><workbook " + ns + " xmlns:r=\"" + rel + "\">" +
                              workbookPr +
                              R"(<sheets><sheet name="One" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    // The relationships map rId1 to the sheet, rId2 to shared strings and rId3 to styles, all
    // relative to xl/.
    p[u"xl/_rels/workbook.xml.rels"_s] =
        R"(<?xml version="1.0"?><Relationships><Relationship Id="rId1" Type=")" + rel +
        R"(/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type=")" + rel +
        R"(/sharedStrings" Target="sharedStrings.xml"/><Relationship Id="rId3" Type=")" + rel +
        R"(/styles" Target="styles.xml"/></Relationships>)";
    // sharedItems become the <si> entries, so a cell with t="s" and value 0 refers to the first
    // one.
    p[u"xl/sharedStrings.xml"_s] = "<?xml version=\"1.0\"?><sst " + ns + ">" + sharedItems + "</sst>";
    // Cell formats: 0 General, 1 built-in date, 2 dd/mm/yyyy, 3 a long US date,
    // 4 0.00, 5 red money, 6 built-in h:mm, 7 h:mm AM/PM, 8 a quoted "day".
    p[u"xl/styles.xml"_s] = "<?xml version=\"1.0\"?><styleSheet " + ns + R"(><numFmts count="6">
        <numFmt numFmtId="164" formatCode="dd/mm/yyyy"/>
        <numFmt numFmtId="165" formatCode="[$-409]mmmm d, yyyy;@"/>
        <numFmt numFmtId="166" formatCode="0.00"/>
        <numFmt numFmtId="167" formatCode="[Red]#,##0.00"/>
        <numFmt numFmtId="168" formatCode="h:mm AM/PM"/>
        <numFmt numFmtId="169" formatCode="&quot;day&quot; 0"/></numFmts>
        <cellStyleXfs count="1"><xf numFmtId="14"/></cellStyleXfs>
        <cellXfs count="9"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/>
        <xf numFmtId="166"/><xf numFmtId="167"/><xf numFmtId="20"/><xf numFmtId="168"/><xf numFmtId="169"/>
        </cellXfs></styleSheet>)";
    p[u"xl/worksheets/sheet1.xml"_s] =
        "<?xml version=\"1.0\"?><worksheet " + ns + "><sheetData>" + sheetData + "</sheetData></worksheet>";
    return p;
}

// Makes the archive claim that a part unpacks to fewer bytes than it does.
QByteArray understate(QByteArray archive, const QByteArray &name, quint32 size)
{
    // Writes size as four little-endian bytes at the given offset; 1000 becomes E8 03 00 00.
    auto put = [&](qsizetype at) {
        for (int i = 0; i < 4; ++i)
            archive[at + i] = char((size >> (8 * i)) & 0xff);
    };
    // In each local file header ("PK\x03\x04") the name starts at offset 30 and the uncompressed
    // size sits at 22; searching resumes four bytes on so the same signature isn't found again.
    // The compressed data and its checksum are left alone.
    for (qsizetype at = archive.indexOf("PK\x03\x04"); at >= 0; at = archive.indexOf("PK\x03\x04", at + 4))
        if (archive.mid(at + 30, name.size()) == name)
            put(at + 22);
    // Central directory headers ("PK\x01\x02") carry the same size at offset 24 with the name at
    // 46; both copies are changed so they agree with each other.
    for (qsizetype at = archive.indexOf("PK\x01\x02"); at >= 0; at = archive.indexOf("PK\x01\x02", at + 4))
        if (archive.mid(at + 46, name.size()) == name)
            put(at + 24);
    return archive;
}

} // namespace

class TestXlsx : public QObject {
    Q_OBJECT

private slots:
    void roundTrip();
    void numbersRoundTrip_data();
    void numbersRoundTrip();
    void writerLayout();
    void writerRefusesOverlongText();
    void reads_data();
    void reads();
    void refuses_data();
    void refuses();
    void xmlForms_data();
    void xmlForms();
    void declarations_data();
    void declarations();
    void damagedArchives_data();
    void damagedArchives();
};

// Writes a sheet and reads it back: numbers come back as their shortest decimal whatever the
// number format, dates as yyyy-MM-dd, empty cells as null strings, and text exactly as given,
// including leading spaces, a leading "=", control characters and CR.
void TestXlsx::roundTrip()
{
    XlsxSheet sheet;
    sheet.name = u"Budget"_s;
    sheet.rows = {
        {XlsxCell::text(u"Code"_s), XlsxCell::text(u"Description"_s), XlsxCell::text(u"Amount"_s),
         XlsxCell::text(u"Due"_s)},
        {XlsxCell::text(u"01-100"_s), XlsxCell::text(u"Site set-up, fencing & hoarding"_s),
         XlsxCell::number(Money::fromString(u"12500.50"), u"#,##0.00"_s), XlsxCell::date(QDate(2024, 2, 29))},
        {XlsxCell::text(u"01-200"_s), XlsxCell::text(u"Two lines\nwith ünïcödé and 東京"_s),
         XlsxCell::number(Money::fromString(u"-9.95")), XlsxCell::date(QDate(1900, 1, 15))},
        {XlsxCell::text(u"  spaces kept  "_s), XlsxCell(), XlsxCell::number(Quantity::fromString(u"0.0001")),
         XlsxCell::date(QDate(9999, 12, 31))},
        {XlsxCell::text(u"=1+1"_s), XlsxCell::text(u"<tag> & \"quotes\""_s), XlsxCell(),
         XlsxCell::date(QDate(1900, 3, 1))},
        // Characters XML cannot hold, a carriage return and a text that
        // looks like their escape; a date before spreadsheets count days.
        {XlsxCell::text(u"CR\r\nLF"_s), XlsxCell::text(u"bell\x07 tab\t"_s),
         XlsxCell::text(u"_x000D_ kept"_s), XlsxCell::date(QDate(1899, 12, 31))},
    };
    const XlsxWriteResult written = writeXlsx(sheet);
    QVERIFY2(written.ok(), qPrintable(written.error));
    const XlsxTable read = readXlsx(written.data);
    QVERIFY2(read.ok(), qPrintable(read.error));
    // 12500.50 returns as "12500.5"; the dates either side of 1900-02-29 and the one before 1900
    // must survive unchanged, and "_x000D_ kept" must not turn into a carriage return.
    const Rows expected = {
        {u"Code"_s, u"Description"_s, u"Amount"_s, u"Due"_s},
        {u"01-100"_s, u"Site set-up, fencing & hoarding"_s, u"12500.5"_s, u"2024-02-29"_s},
        {u"01-200"_s, u"Two lines\nwith ünïcödé and 東京"_s, u"-9.95"_s, u"1900-01-15"_s},
        {u"  spaces kept  "_s, QString(), u"0.0001"_s, u"9999-12-31"_s},
        {u"=1+1"_s, u"<tag> & \"quotes\""_s, QString(), u"1900-03-01"_s},
        {u"CR\r\nLF"_s, u"bell\x07 tab\t"_s, u"_x000D_ kept"_s, u"1899-12-31"_s},
    };
    QCOMPARE(read.rows, expected);
}

// Each row is a decimal written as a number cell and the text the reader must give back.
void TestXlsx::numbersRoundTrip_data()
{
    QTest::addColumn<QString>("decimal");
    QTest::addColumn<QString>("expected");

    // 9.95 and 8.2 are among the values a 16-digit writer prints as
    // 9.949999999999999 and 8.199999999999999.
    QTest::newRow("9.95") << u"9.95"_s << u"9.95"_s;
    QTest::newRow("8.20") << u"8.20"_s << u"8.2"_s;
    // Trailing zeros are dropped, down to "0" for zero.
    QTest::newRow("zero") << u"0.00"_s << u"0"_s;
    QTest::newRow("whole") << u"100.00"_s << u"100"_s;
    QTest::newRow("negative cent") << u"-0.01"_s << u"-0.01"_s;
    QTest::newRow("largest exact money") << u"9999999999999.99"_s << u"9999999999999.99"_s;
    QTest::newRow("15 digits, leading 9") << u"98765432109.8765"_s << u"98765432109.8765"_s;
    QTest::newRow("quantity") << u"1234.5678"_s << u"1234.5678"_s;
    QTest::newRow("rate below one") << u"0.0003"_s << u"0.0003"_s;
}

// Passes one value through a sheet of a single cell; both the text read back and the value parsed
// from that text must match.
void TestXlsx::numbersRoundTrip()
{
    QFETCH(QString, decimal);
    QFETCH(QString, expected);
    const Quantity value = Quantity::fromString(decimal);
    QVERIFY(value.isValid());
    XlsxSheet sheet;
    sheet.headerRows = 0;
    sheet.rows = {{XlsxCell::number(value)}};
    const XlsxTable read = readXlsx(writeXlsx(sheet).data);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.rows.value(0).value(0), expected);
    QCOMPARE(Quantity::fromString(read.rows[0][0]), value);
}

void TestXlsx::writerLayout()
{
    XlsxSheet sheet;
    // Characters not allowed in a sheet name become spaces and the result is cut: the stored name
    // is the 30 characters checked below.
    sheet.name = u"Budget: 2024/25 [draft] with a name longer than Excel allows"_s;
    sheet.columnWidths = {12, 0, 40.5};
    sheet.rows = {{XlsxCell::text(u"Code"_s), XlsxCell::text(u"Name"_s), XlsxCell::text(u"Notes"_s)},
                  {XlsxCell::text(u"A"_s), XlsxCell::text(u"B"_s), XlsxCell::text(u"C"_s)}};
    const XlsxWriteResult written = writeXlsx(sheet);
    QVERIFY2(written.ok(), qPrintable(written.error));

    const QByteArray workbook = partOf(written.data, "xl/workbook.xml");
    QVERIFY2(workbook.contains(R"(name="Budget  2024 25  draft  with a")"), workbook.constData());
    const QByteArray xml = partOf(written.data, "xl/worksheets/sheet1.xml");
    // The pane is frozen below the single header row.
    QVERIFY(xml.contains(R"(ySplit="1")"));
    QVERIFY(xml.contains(R"(state="frozen")"));
    // Widths are written larger than requested, 12 as 12.7109375 and 40.5 as 41.28515625, and a
    // width of 0 writes no <col> for that column.
    QVERIFY(xml.contains(R"(<col min="1" max="1" width="12.7109375")"));
    QVERIFY(xml.contains(R"(<col min="3" max="3" width="41.28515625")"));
    QVERIFY(!xml.contains(R"(<col min="2")"));
    // Header cells carry the bold style, body cells none.
    QVERIFY(xml.contains(R"(<c r="A1" s="1" t="s">)"));
    QVERIFY(xml.contains(R"(<c r="A2" t="s">)"));
    const QByteArray styles = partOf(written.data, "xl/styles.xml");
    // The bold font that header cells use through style 1 is in styles.xml.
    QVERIFY(styles.contains("<b/>"));
}

void TestXlsx::writerRefusesOverlongText()
{
    XlsxSheet sheet;
    // A text of 32768 characters in the second row, second column is refused: the error names the
    // cell as B2 and no bytes are produced.
    sheet.rows = {{XlsxCell::text(u"Notes"_s)}, {XlsxCell(), XlsxCell::text(QString(32768, u'x'))}};
    const XlsxWriteResult written = writeXlsx(sheet);
    QVERIFY(!written.ok());
    QVERIFY2(written.error.contains(u"cell B2"_s), qPrintable(written.error));
    QVERIFY(written.data.isEmpty());
}

void TestXlsx::reads_data()
{
    QTest::addColumn<Parts>("parts");
    QTest::addColumn<Rows>("expected");

    // Rich-text runs are joined, phonetic readings under rPh are left out, and the _x000D_ escape
    // becomes a carriage return when read.
    QTest::newRow("shared strings: runs, phonetic readings, escapes")
        << workbookParts(
               R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>
                            <c r="C1" t="s"><v>2</v></c><c r="D1" t="s"><v>3</v></c></row>)",
               R"(<si><t>Plain</t></si><si><r><rPr><b/></rPr><t>Bold</t></r><r><t xml:space="preserve"> part</t></r></si>
                            <si><t>漢字</t><rPh sb="0" eb="2"><t>かんじ</t></rPh></si><si><t>Line_x000D_break</t></si>)")
        << Rows{{u"Plain"_s, u"Bold part"_s, u"漢字"_s, u"Line\rbreak"_s}};
    // A formula cell gives its cached value; booleans read as TRUE and FALSE, error codes as
    // written, and t="d" values as just the date. G1 has a formula but no value, so the row ends
    // at F.
    QTest::newRow("inline strings, formula results, booleans, errors, ISO dates")
        << workbookParts(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Inline</t></is></c>
                            <c r="B1" t="str"><f>A1&amp;"x"</f><v>Inlinex</v></c><c r="C1" t="b"><v>1</v></c>
                            <c r="D1" t="b"><v>0</v></c><c r="E1" t="e"><v>#DIV/0!</v></c>
                            <c r="F1" t="d"><v>2024-03-05T00:00:00</v></c><c r="G1"><f>1/0</f></c></row>)")
        << Rows{{u"Inline"_s, u"Inlinex"_s, u"TRUE"_s, u"FALSE"_s, u"#DIV/0!"_s, u"2024-03-05"_s}};
    // Gaps are filled with null strings and a missing row becomes an empty list. A row or cell
    // without its reference follows the one before, so the unnumbered row is row 4. AA6 is column
    // 27, giving 26 empty cells before the 7. Trailing cells without a value and trailing rows
    // without cells add nothing.
    QTest::newRow("sparse cells and rows, references left out")
        << workbookParts(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>a</t></is></c>
                            <c r="C1" t="inlineStr"><is><t>c</t></is></c></row>
                            <row r="3"><c r="B3" t="inlineStr"><is><t>b</t></is></c><c r="D3" s="1"/></row>
                            <row><c t="inlineStr"><is><t>x</t></is></c><c t="inlineStr"><is><t>y</t></is></c></row>
                            <row r="6"><c r="AA6"><v>7</v></c></row><row r="9" ht="20"/>)")
        << Rows{{u"a"_s, QString(), u"c"_s},
                {},
                {QString(), u"b"_s},
                {u"x"_s, u"y"_s},
                {},
                QStringList(26, QString()) + QStringList{u"7"_s}};
    // Numbers are rounded to 15 significant digits and written without an exponent:
    // 9.949999999999999 gives 9.95, 1.5E-7 gives 0.00000015 and 1.2345678901234568E+20 gives
    // 123456789012346 followed by six zeros. 1E+21 comes back as written. The formats of styles 4
    // and 5 don't change the text.
    QTest::newRow("numbers: 15 significant digits, no exponent")
        << workbookParts(R"(<row r="1"><c r="A1"><v>0.30000000000000004</v></c><c r="B1"><v>1234.5</v></c>
                            <c r="C1"><v>-0.01</v></c><c r="D1"><v>9.949999999999999</v></c>
                            <c r="E1"><v>1.5E-7</v></c><c r="F1"><v>1.2345678901234568E+20</v></c>
                            <c r="G1"><v>1E+21</v></c><c r="H1" s="4"><v>12.5</v></c><c r="I1" s="5"><v>-3</v></c></row>)")
        << Rows{{u"0.3"_s, u"1234.5"_s, u"-0.01"_s, u"9.95"_s, u"0.00000015"_s, u"123456789012346000000"_s,
                 u"1E+21"_s, u"12.5"_s, u"-3"_s}};
    // Only the date formats of styles 1 to 3 turn serials into dates, dropping the time of day, so
    // 45356.75 is still 2024-03-05; money, time-only and quoted "day" formats leave the number.
    // Serial 60 is the day 1900-02-29 that the 1900 system counts, 2958465 is 9999-12-31, and a
    // style index past cellXfs leaves the number.
    QTest::newRow("dates by number format")
        << workbookParts(R"(<row r="1"><c r="A1" s="1"><v>45356</v></c><c r="B1" s="2"><v>45356.75</v></c>
                            <c r="C1" s="3"><v>45356</v></c><c r="D1" s="5"><v>45356</v></c>
                            <c r="E1" s="6"><v>0.5</v></c><c r="F1" s="7"><v>0.25</v></c><c r="G1" s="8"><v>3</v></c></row>
                            <row r="2"><c r="A2" s="1"><v>1</v></c><c r="B2" s="1"><v>59</v></c>
                            <c r="C2" s="1"><v>60</v></c><c r="D2" s="1"><v>61</v></c>
                            <c r="E2" s="1"><v>2958465</v></c><c r="F2" s="99"><v>45356</v></c></row>)")
        << Rows{{u"2024-03-05"_s, u"2024-03-05"_s, u"2024-03-05"_s, u"45356"_s, u"0.5"_s, u"0.25"_s, u"3"_s},
                {u"1900-01-01"_s, u"1900-02-28"_s, u"1900-02-29"_s, u"1900-03-01"_s, u"9999-12-31"_s,
                 u"45356"_s}};
    // With date1904 the serials count from 1904-01-01, so 45356 lands 1462 days later than in the
    // 1900 system: 2028-03-06 instead of 2024-03-05.
    QTest::newRow("1904 dates")
        << workbookParts(R"(<row r="1"><c r="A1" s="1"><v>0</v></c><c r="B1" s="1"><v>45356</v></c></row>)",
                         {}, R"(<workbookPr date1904="1"/>)")
        << Rows{{u"1904-01-01"_s, u"2028-03-06"_s}};

    // The first sheet in the workbook's order, wherever its part lives.
    Parts second = workbookParts(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>wrong</t></is></c></row>)");
    // Puts a sheet "Front" with relationship rId9 ahead of "One" in the workbook's list, so it is
    // the one to read.
    second[u"xl/workbook.xml"_s].replace(
        R"(<sheet name="One" sheetId="1" r:id="rId1"/>)",
        R"(<sheet name="Front" sheetId="2" r:id="rId9"/><sheet name="One" sheetId="1" r:id="rId1"/>)");
    // Its target is an absolute path from the archive root, not one relative to xl/.
    second[u"xl/_rels/workbook.xml.rels"_s].replace(
        "</Relationships>",
        R"(<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/)"
        R"(2006/relationships/worksheet" Target="/xl/worksheets/front.xml"/></Relationships>)");
    // The front sheet's root has no namespace and still reads.
    second[u"xl/worksheets/front.xml"_s] =
        R"(<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>front</t></is></c></row></sheetData></worksheet>)";
    QTest::newRow("first sheet by workbook order") << second << Rows{{u"front"_s}};

    // The sheet is replaced by one in the strict namespace whose elements all carry the x: prefix;
    // cell B1 leaves the first column empty.
    Parts strict = workbookParts({});
    strict[u"xl/worksheets/sheet1.xml"_s] =
        R"(<x:worksheet xmlns:x="http://purl.oclc.org/ooxml/spreadsheetml/main"><x:sheetData><x:row r="1">)"
        R"(<x:c r="B1" t="inlineStr"><x:is><x:t>strict</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>)";
    QTest::newRow("prefixed elements") << strict << Rows{{QString(), u"strict"_s}};
}

void TestXlsx::reads()
{
    QFETCH(Parts, parts);
    QFETCH(Rows, expected);
    // Reads with the default limits.
    const XlsxTable read = readXlsx(zipOf(parts));
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.rows, expected);
}

void TestXlsx::refuses_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("limitMb");
    QTest::addColumn<int>("maxEntries");
    QTest::addColumn<QString>("error");

    // The 2 MB of spaces follow the sheet's closing tag, where XML allows white space, so the part
    // stays valid and only its size grows.
    const QByteArray padding(2 * 1024 * 1024, ' ');
    Parts big = workbookParts(R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
    big[u"xl/worksheets/sheet1.xml"_s] += padding;

    QTest::newRow("not a zip") << QByteArray("Code,Name\n1,2\n") << 256 << 10000
                               << u"The file is not an Excel workbook (.xlsx)."_s;
    QTest::newRow("empty") << QByteArray() << 256 << 10000 << u"The file is not an Excel workbook (.xlsx)."_s;
    QTest::newRow("zip without a workbook") << zipOf({{u"readme.txt"_s, "hello"}}) << 256 << 10000
                                            << u"The file is not an Excel workbook (.xlsx)."_s;
    // With a 1 MB limit the sheet's declared size alone is too much.
    QTest::newRow("declares more than the limit")
        << zipOf(big) << 1 << 10000 << u"The spreadsheet was not opened: it unpacks to more than 1 MB."_s;
    // The sheet claims 1000 bytes but inflates to over 2 MB, while the 256 MB limit is far away:
    // only the mismatch can refuse it.
    QTest::newRow("inflates to more than it declares")
        << understate(zipOf(big), "xl/worksheets/sheet1.xml", 1000) << 256 << 10000
        << u"The spreadsheet was not opened: a part of it unpacks to more than it declares."_s;
    // workbookParts always makes seven parts, more than the five allowed.
    QTest::newRow("too many parts") << zipOf(workbookParts({})) << 256 << 5
                                    << u"The spreadsheet was not opened: it holds more than 5 parts."_s;
    Parts truncated = workbookParts({});
    truncated[u"xl/worksheets/sheet1.xml"_s] = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v>";
    // The sheet stops inside a cell; the error names the part and then gives the XML parser's
    // message.
    QTest::newRow("truncated sheet")
        << zipOf(truncated) << 256 << 10000
        << u"The spreadsheet is damaged: xl/worksheets/sheet1.xml: Premature end of document."_s;
    // X, F and E are letters 24, 6 and 5, so XFE is 24×676 + 6×26 + 5 = 16385, one past the last
    // column XFD.
    QTest::newRow("cell beyond the last column")
        << zipOf(workbookParts(R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)")) << 256 << 10000
        << u"The spreadsheet is damaged: cell XFE1 is out of range."_s;
    // Row 1048577 is one past the last row.
    QTest::newRow("row beyond the last row")
        << zipOf(workbookParts(R"(<row r="1048577"><c><v>1</v></c></row>)")) << 256 << 10000
        << u"The spreadsheet is damaged: row 1048577 is out of range."_s;
}

void TestXlsx::refuses()
{
    QFETCH(QByteArray, data);
    QFETCH(int, limitMb);
    QFETCH(int, maxEntries);
    QFETCH(QString, error);
    XlsxLimits limits;
    // limitMb is converted to bytes: 1 gives 1048576.
    limits.maxUnpackedBytes = qint64(limitMb) * 1024 * 1024;
    limits.maxEntries = maxEntries;
    const XlsxTable read = readXlsx(data, limits);
    QCOMPARE(read.error, error);
    // A refused read carries no rows at all.
    QVERIFY(read.rows.isEmpty());
}

// Sheets and shared strings as XML allows them to be written, and as it does
// not: read to the same rows, or refused with the part's XML error.
void TestXlsx::xmlForms_data()
{
    QTest::addColumn<QByteArray>("sheetData");
    QTest::addColumn<QByteArray>("sharedItems");
    QTest::addColumn<Rows>("expected");
    QTest::addColumn<QString>("error"); // the start of the error; empty when read

    const QString damagedSheet = u"The spreadsheet is damaged: xl/worksheets/sheet1.xml: "_s;
    const QString damagedStrings = u"The spreadsheet is damaged: xl/sharedStrings.xml: "_s;
    // White space around a number is ignored, so " 2.50 " gives 2.5; A1 is absent and reads as
    // null.
    QTest::newRow("attributes in any order, single quotes, spaces around =")
        << QByteArray(
               R"(<row r='1'><c t='s' s = "0" r='B1'><v>1</v></c><c s="4" r="C1" ><v> 2.50 </v></c></row>)")
        << QByteArray("<si><t>zero</t></si><si><t>one</t></si>") << Rows{{QString(), u"one"_s, u"2.5"_s}}
        << QString();
    // Character references are resolved (&#x41; is A, &#66; is B), and CR LF and a lone CR both
    // read as LF, as XML's line-end handling gives.
    QTest::newRow("references and line ends in text")
        << QByteArray(
               R"(<row r="1"><c r="A1" t="inlineStr"><is><t>a &amp; b &lt;&#x41;&#66;&gt; &quot;q&apos;)"
               "</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>x\r\ny\rz</t></is></c>"
               R"(<c r="C1" t="s"><v>0</v></c></row>)")
        << QByteArray("<si><t>caf&#233; &#x1F600;\r\n</t></si>")
        << Rows{{u"a & b <AB> \"q'"_s, u"x\ny\nz"_s, u"caf\u00e9 \U0001F600\n"_s}} << QString();
    // QString::fromUtf8 drops a byte order mark that starts its input.
    QTest::newRow("byte order mark inside a text")
        << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a&amp;\xEF\xBB\xBF\x62</t></is></c>"
                      "<c r=\"B1\" t=\"s\"><v>0</v></c></row>")
        << QByteArray("<si><t>\xEF\xBB\xBF\xEF\xBB\xBF\x63</t></si>")
        << Rows{{u"a&\uFEFFb"_s, u"\uFEFF\uFEFFc"_s}} << QString();
    // Comments and processing instructions are skipped and CDATA is taken literally, both for a
    // number and for text.
    QTest::newRow("comments, CDATA and processing instructions")
        << QByteArray("<!-- made by hand --><row r=\"1\"><c r=\"A1\"><v><![CDATA[12]]></v></c><?pi x?>"
                      "<c r=\"B1\" t=\"inlineStr\"><is><t><![CDATA[<b> & ]]></t></is></c></row>")
        << QByteArray() << Rows{{u"12"_s, u"<b> & "_s}} << QString();
    // A self-closing cell, an empty <v/> and an empty shared-string index all give null strings.
    QTest::newRow("self-closing cells and empty values")
        << QByteArray(
               R"(<row r="1"><c r="A1"/><c r="B1"><v/></c><c r="C1" t="s"><v></v></c><c r="D1"><v>4</v></c></row>)")
        << QByteArray() << Rows{{QString(), QString(), QString(), u"4"_s}} << QString();
    // +5, .5 and 5. read as numbers, but 1e999, beyond a double, and 0x10 come back as the text
    // written.
    QTest::newRow("numbers the plain reader leaves to the general one")
        << QByteArray(R"(<row r="1"><c r="A1"><v>+5</v></c><c r="B1"><v>.5</v></c><c r="C1"><v>1e999</v></c>)"
                      R"(<c r="D1"><v>0x10</v></c><c r="E1"><v>5.</v></c></row>)")
        << QByteArray() << Rows{{u"5"_s, u"0.5"_s, u"1e999"_s, u"0x10"_s, u"5"_s}} << QString();
    // &nbsp; is not one of XML's predefined entities and no DTD declares it.
    QTest::newRow("unknown entity") << QByteArray(R"(<row r="1"><c r="A1"><v>&nbsp;</v></c></row>)")
                                    << QByteArray() << Rows() << damagedSheet;
    QTest::newRow("mismatched end tag")
        << QByteArray(R"(<row r="1"><c r="A1"><v>1</c></row>)") << QByteArray() << Rows() << damagedSheet;
    // The y prefix is never bound to a namespace.
    QTest::newRow("undeclared prefix") << QByteArray(R"(<row r="1"><y:c r="A1"><v>1</v></y:c></row>)")
                                       << QByteArray() << Rows() << damagedSheet;
    // A local name may not begin with a digit, even after a bound prefix.
    QTest::newRow("local name starting with a digit")
        << QByteArray(R"(<row r="1" xmlns:y="urn:y"><y:2c r="A1"><v>1</v></y:2c></row>)") << QByteArray()
        << Rows() << damagedSheet;
    // The general reader finds attributes by their qualified name: neither is the cell's type.
    QTest::newRow("prefixed attribute and namespace declaration named t")
        << QByteArray(R"(<row r="1" xmlns:y="urn:y"><c r="A1" y:t="s"><v>0</v></c>)"
                      R"(<c r="B1" xmlns:t="s"><v>0</v></c></row>)")
        << QByteArray("<si><t>zero</t></si>") << Rows{{u"0"_s, u"0"_s}} << QString();
    // An attribute may appear only once in a start tag.
    QTest::newRow("duplicate attribute") << QByteArray(R"(<row r="1"><c r="A1" r="B1"><v>1</v></c></row>)")
                                         << QByteArray() << Rows() << damagedSheet;
    QTest::newRow("unquoted attribute")
        << QByteArray(R"(<row r=1><c><v>1</v></c></row>)") << QByteArray() << Rows() << damagedSheet;
    // '<' may not appear unescaped in an attribute value.
    QTest::newRow("less-than in an attribute")
        << QByteArray(R"(<row r="1<"><c><v>1</v></c></row>)") << QByteArray() << Rows() << damagedSheet;
    // U+0001 is not a character XML 1.0 allows.
    QTest::newRow("control character") << QByteArray("<row r=\"1\"><c r=\"A1\"><v>1\x01</v></c></row>")
                                       << QByteArray() << Rows() << damagedSheet;
    // 0xC3 starts a two-byte UTF-8 sequence but '(' is not a continuation byte.
    QTest::newRow("invalid UTF-8")
        << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>\xC3(</t></is></c></row>")
        << QByteArray() << Rows() << damagedSheet;
    // "]]>" may not appear in character data outside CDATA.
    QTest::newRow("]]> in text") << QByteArray(R"(<row r="1"><c r="A1"><v>1]]></v></c></row>)")
                                 << QByteArray() << Rows() << damagedSheet;
    // The <si> is left open, so the error names the shared-strings part even though the sheet is
    // well formed.
    QTest::newRow("shared strings not closed")
        << QByteArray(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)") << QByteArray("<si><t>a</t>")
        << Rows() << damagedStrings;
}

// Every row builds the same workbook around its own sheetData and shared items.
void TestXlsx::xmlForms()
{
    QFETCH(QByteArray, sheetData);
    QFETCH(QByteArray, sharedItems);
    QFETCH(Rows, expected);
    QFETCH(QString, error);
    const XlsxTable read = readXlsx(zipOf(workbookParts(sheetData, sharedItems)));
    if (error.isEmpty()) {
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(read.rows, expected);
    } else {
        // Only the prefix is compared, since the rest of the message comes from the XML parser.
        QVERIFY2(read.error.startsWith(error), qPrintable(read.error));
        QVERIFY(read.rows.isEmpty());
    }
}

// The sheet's XML declaration: the forms spreadsheet programs write read;
// any the general XML reader refuses is refused, however plain the rest.
void TestXlsx::declarations_data()
{
    QTest::addColumn<QByteArray>("declaration");
    QTest::addColumn<bool>("read");

    QTest::newRow("version only") << QByteArray(R"(<?xml version="1.0"?>)") << true;
    QTest::newRow("encoding and standalone")
        << QByteArray(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") << true;
    // A CR LF inside the declaration counts as white space.
    QTest::newRow("single quotes, spaces around =")
        << QByteArray("<?xml version = '1.0'\r\n encoding='utf-8' ?>") << true;
    // Only version, encoding and standalone are allowed, in that order; version is required and
    // each must be separated by white space.
    QTest::newRow("unknown pseudo-attribute")
        << QByteArray(R"(<?xml version="1.0" stan_x000D_dalone="yes"?>)") << false;
    QTest::newRow("out of order") << QByteArray(R"(<?xml version="1.0" standalone="yes" encoding="UTF-8"?>)")
                                  << false;
    QTest::newRow("no version") << QByteArray(R"(<?xml encoding="UTF-8"?>)") << false;
    QTest::newRow("no space between") << QByteArray(R"(<?xml version="1.0"encoding="UTF-8"?>)") << false;
    // standalone takes only yes or no.
    QTest::newRow("standalone maybe") << QByteArray(R"(<?xml version="1.0" standalone="maybe"?>)") << false;
}

void TestXlsx::declarations()
{
    QFETCH(QByteArray, declaration);
    QFETCH(bool, read);
    Parts parts = workbookParts(R"(<row r="1"><c r="A1"><v>7</v></c></row>)");
    QByteArray &sheet = parts[u"xl/worksheets/sheet1.xml"_s];
    // Only the sheet's declaration is swapped; the other parts keep the builder's plain one.
    sheet.replace(R"(<?xml version="1.0"?>)", declaration);
    const XlsxTable table = readXlsx(zipOf(parts));
    if (read) {
        QVERIFY2(table.ok(), qPrintable(table.error));
        QCOMPARE(table.rows, Rows{{u"7"_s}});
    } else {
        QVERIFY2(table.error.startsWith(u"The spreadsheet is damaged: xl/worksheets/sheet1.xml: "_s),
                 qPrintable(table.error));
        QVERIFY(table.rows.isEmpty());
    }
}

// Archives cut short or with bytes changed, and sheets cut anywhere: a clear
// error (or, where the change hit nothing that matters, the rows), never a crash.
void TestXlsx::damagedArchives_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("mustFail");

    // Forty rows, each with a shared-string index r % 3 (always one of the three items), a
    // date-styled serial and an inline text with an escaped ampersand.
    QByteArray rows;
    for (int r = 1; r <= 40; ++r)
        rows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) +
                "\" t=\"s\"><v>" + QByteArray::number(r % 3) + "</v></c><c r=\"B" + QByteArray::number(r) +
                "\" s=\"1\"><v>" + QByteArray::number(45000 + r) + "</v></c><c r=\"C" +
                QByteArray::number(r) + "\" t=\"inlineStr\"><is><t>Item &amp; " + QByteArray::number(r) +
                "</t></is></c></row>";
    const Parts parts = workbookParts(rows, "<si><t>Open</t></si><si><t>Closed</t></si><si><t>Held</t></si>");
    const QByteArray archive = zipOf(parts);

    // Every cut must fail; 0% gives an empty input.
    for (int percent : {0, 10, 30, 50, 70, 90, 99})
        QTest::addRow("archive cut at %d%%", percent) << archive.left(archive.size() * percent / 100) << true;
    // A fixed linear congruential sequence, wrapping in 32 bits, so the same bytes change on every
    // run.
    quint32 seed = 12345;
    for (int i = 0; i < 40; ++i) {
        seed = seed * 1103515245u + 12345u;
        const qsizetype at = qsizetype(seed % quint32(archive.size()));
        QByteArray changed = archive;
        // Flips one bit of the byte; seed >> 28 & 7 groups as (seed >> 28) & 7, picking bit 0 to 7
        // from the seed's top bits. A flip may land where nothing is checked, so success is
        // allowed.
        changed[at] = char(changed[at] ^ (1 << (seed >> 28 & 7)));
        QTest::addRow("archive byte %lld changed", qlonglong(at)) << changed << false;
    }
    const QByteArray sheet = parts.value(u"xl/worksheets/sheet1.xml"_s);
    // Cuts start one byte into the root tag, keeping the declaration whole.
    const qsizetype rootStart = sheet.indexOf("<worksheet");
    // Steps of 97 bytes, stopping at least two bytes short of the end, so the closing tag is
    // always cut and each case must fail.
    for (qsizetype cut = rootStart + 1; cut < sheet.size() - 1; cut += 97) {
        Parts cutShort = parts;
        cutShort[u"xl/worksheets/sheet1.xml"_s] = sheet.left(cut);
        QTest::addRow("sheet cut at %lld", qlonglong(cut)) << zipOf(cutShort) << true;
    }
    // "\0" has a strlen of 0, so the length is raised to 1 and a NUL byte is inserted; each
    // snippet goes 40 bytes into the root, at the middle and 30 bytes before the end. Some
    // inserts, such as '>' in text, leave well-formed XML, so these may succeed.
    for (const char *insert : {"<", ">", "&", "\"", "'", "=", "/", "\x80", "\0", "<c>", "</c>", "<!", "<?"}) {
        for (qsizetype at : {rootStart + 40, sheet.size() / 2, sheet.size() - 30}) {
            Parts mutated = parts;
            mutated[u"xl/worksheets/sheet1.xml"_s] =
                QByteArray(sheet).insert(at, QByteArray(insert, qMax<qsizetype>(1, qstrlen(insert))));
            QTest::addRow("'%s' inserted at %lld", insert, qlonglong(at)) << zipOf(mutated) << false;
        }
    }
}

// Whether or not a case must fail, a failure has to come with no rows and a message starting "The
// ", like every message above; a success can't hold more than the 40 rows written.
void TestXlsx::damagedArchives()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, mustFail);
    const XlsxTable read = readXlsx(data);
    if (mustFail)
        QVERIFY(!read.ok());
    if (!read.ok()) {
        QVERIFY(read.rows.isEmpty());
        QVERIFY2(read.error.startsWith(u"The "_s), qPrintable(read.error));
    } else {
        QVERIFY(read.rows.size() <= 40);
    }
}

QTEST_MAIN(TestXlsx)
#include "tst_xlsx.moc"
