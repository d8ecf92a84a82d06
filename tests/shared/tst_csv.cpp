/*
 * Data-driven Qt tests that pin writeCsv and readCsv to exact bytes and exact rows, then check
 * that reading what was written gives the same rows back. Each *_data slot fills a table whose
 * column names and types must match the QFETCH calls in its partner slot. write checks every row
 * twice, without and with a byte order mark. readErrors checks the message, the line and that no
 * rows survive a failure. randomRoundTrip repeats the round trip on 2000 generated tables from a
 * fixed seed, so a failing case comes back on every run.
 */
#include "csv.h"

#include <QTest>
#include <random>

using namespace wendox;
using namespace Qt::StringLiterals;

using Rows = QList<QStringList>;

class TestCsv : public QObject {
    Q_OBJECT

private slots:
    void write_data();
    void write();
    void read_data();
    void read();
    void readErrors_data();
    void readErrors();
    void roundTrip_data();
    void roundTrip();
    void randomRoundTrip();
};

void TestCsv::write_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QByteArray>("csv");

    QTest::newRow("plain") << Rows{{u"a"_s, u"b"_s}, {u"1"_s, u"2"_s}} << QByteArray("a,b\r\n1,2\r\n");
    QTest::newRow("comma") << Rows{{u"a,b"_s, u"c"_s}} << QByteArray("\"a,b\",c\r\n");
    // A quote inside a field is doubled, and the whole field is quoted.
    QTest::newRow("quote") << Rows{{u"say \"hi\""_s}} << QByteArray("\"say \"\"hi\"\"\"\r\n");
    // Each kind of line break forces quoting and is kept byte for byte inside the quotes, so a
    // reader must not normalise them.
    QTest::newRow("line breaks") << Rows{{u"a\nb"_s, u"c\r\nd"_s, u"e\rf"_s}}
                                 << QByteArray("\"a\nb\",\"c\r\nd\",\"e\rf\"\r\n");
    // Leading and trailing spaces alone do not cause quoting.
    QTest::newRow("spaces are kept bare") << Rows{{u" a "_s}} << QByteArray(" a \r\n");
    // Two empty fields become nothing but their separator and the row end.
    QTest::newRow("empty fields") << Rows{{QString(), QString()}} << QByteArray(",\r\n");
    QTest::newRow("UTF-8") << Rows{{u"Größe €"_s}} << QByteArray("Gr\xC3\xB6\xC3\x9F\x65 \xE2\x82\xAC\r\n");
    // With no rows the output is empty, and with CsvBom::With it is only the three mark bytes.
    QTest::newRow("no rows") << Rows{} << QByteArray();
    // A field that begins with U+FEFF is quoted, so a reader does not strip it as a file mark; a
    // field that only ends with one stays bare.
    QTest::newRow("byte order mark leading a field")
        << Rows{{u"\uFEFFa"_s, u"b\uFEFF"_s}} << QByteArray("\"\xEF\xBB\xBF\x61\",b\xEF\xBB\xBF\r\n");
    // What a spreadsheet would run is written as text; numbers stay numbers.
    QTest::newRow("formulas")
        << Rows{{u"=HYPERLINK(\"x\")"_s, u"@SUM(A1)"_s, u"+cmd|' /C calc'!A0"_s, u"-draft"_s}}
        << QByteArray("\"'=HYPERLINK(\"\"x\"\")\",'@SUM(A1),'+cmd|' /C calc'!A0,'-draft\r\n");
    // A tab at the start only gets the apostrophe, while a leading carriage return gets the
    // apostrophe and also quoting, because the field holds a line break.
    QTest::newRow("tab and carriage return first")
        << Rows{{u"\tx"_s, u"\r=x"_s}} << QByteArray("'\tx,\"'\r=x\"\r\n");
    // Plain signed numbers, percentages and currency amounts stay unprefixed, and "-$1,234.50" is
    // quoted only for its comma. "-1.2.3" and a lone "-" are not numbers, so they get the
    // apostrophe.
    QTest::newRow("signed numbers") << Rows{{u"-5"_s, u"+12.5%"_s, u"-$1,234.50"_s, u"-1.2.3"_s, u"-"_s}}
                                    << QByteArray("-5,+12.5%,\"-$1,234.50\",'-1.2.3,'-\r\n");
}

void TestCsv::write()
{
    QFETCH(Rows, rows);
    QFETCH(QByteArray, csv);
    QCOMPARE(writeCsv(rows), csv);
    // The mark variant must be the plain output with the three mark bytes prepended and nothing
    // else changed.
    QCOMPARE(writeCsv(rows, CsvBom::With), QByteArray("\xEF\xBB\xBF") + csv);
}

void TestCsv::read_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<Rows>("rows");

    QTest::newRow("LF") << QByteArray("a,b\n1,2\n") << Rows{{u"a"_s, u"b"_s}, {u"1"_s, u"2"_s}};
    QTest::newRow("CRLF") << QByteArray("a,b\r\n1,2\r\n") << Rows{{u"a"_s, u"b"_s}, {u"1"_s, u"2"_s}};
    // A bare CR also ends a row, and input without a final break still yields its last row.
    QTest::newRow("CR") << QByteArray("a\r1") << Rows{{u"a"_s}, {u"1"_s}};
    QTest::newRow("no final line break")
        << QByteArray("a,b\n1,2") << Rows{{u"a"_s, u"b"_s}, {u"1"_s, u"2"_s}};
    // A leading mark is dropped before the first field is read.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBFname\nx") << Rows{{u"name"_s}, {u"x"_s}};
    QTest::newRow("quoted comma") << QByteArray("\"a,b\",c") << Rows{{u"a,b"_s, u"c"_s}};
    QTest::newRow("doubled quotes") << QByteArray("\"say \"\"hi\"\"\"") << Rows{{u"say \"hi\""_s}};
    QTest::newRow("line breaks inside quotes")
        << QByteArray("\"a\r\nb\",\"c\nd\"\r\ne") << Rows{{u"a\r\nb"_s, u"c\nd"_s}, {u"e"_s}};
    QTest::newRow("empty quoted field") << QByteArray("\"\",x") << Rows{{QString(), u"x"_s}};
    QTest::newRow("trailing comma") << QByteArray("a,\nb,") << Rows{{u"a"_s, QString()}, {u"b"_s, QString()}};
    // A blank line is kept as a row holding one empty field, not skipped.
    QTest::newRow("blank line") << QByteArray("a\n\nb\n") << Rows{{u"a"_s}, {QString()}, {u"b"_s}};
    // A quote in the middle of an unquoted field is ordinary text.
    QTest::newRow("quote inside bare field") << QByteArray("5\" pipe,x") << Rows{{u"5\" pipe"_s, u"x"_s}};
    QTest::newRow("spaces kept") << QByteArray(" a , b ") << Rows{{u" a "_s, u" b "_s}};
    QTest::newRow("UTF-8") << QByteArray("Gr\xC3\xB6\xC3\x9F\x65") << Rows{{u"Größe"_s}};
    QTest::newRow("empty input") << QByteArray() << Rows{};
    // A file holding only the mark reads as zero rows, the same as empty input.
    QTest::newRow("only a byte order mark") << QByteArray("\xEF\xBB\xBF") << Rows{};
}

void TestCsv::read()
{
    QFETCH(QByteArray, csv);
    QFETCH(Rows, rows);
    const CsvTable table = readCsv(csv);
    // On failure the reader's own message is printed.
    QVERIFY2(table.ok(), qPrintable(table.error));
    QCOMPARE(table.rows, rows);
}

void TestCsv::readErrors_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("line");

    // Lines count from 1, and the error names the line where the unclosed quote opened, not the
    // end of the input.
    QTest::newRow("unterminated quote")
        << QByteArray("a,b\n1,\"2\n3,4\n") << u"Unterminated quoted field starting on line 2"_s << 2;
    QTest::newRow("lone quote at end")
        << QByteArray("a,\"") << u"Unterminated quoted field starting on line 1"_s << 1;
    QTest::newRow("text after closing quote")
        << QByteArray("\"a\nb\"c,d") << u"Unexpected text after a closing quote on line 2"_s << 2;
    QTest::newRow("not UTF-8") << QByteArray("caf\xE9") << u"The file is not UTF-8 text"_s << 0;
}

void TestCsv::readErrors()
{
    QFETCH(QByteArray, csv);
    QFETCH(QString, error);
    QFETCH(int, line);
    const CsvTable table = readCsv(csv);
    QVERIFY(!table.ok());
    QCOMPARE(table.error, error);
    QCOMPARE(table.errorLine, line);
    // A failed read must leave no partial rows behind.
    QVERIFY(table.rows.isEmpty());
}

void TestCsv::roundTrip_data()
{
    QTest::addColumn<Rows>("rows");

    QTest::newRow("register export") << Rows{
        {u"Number"_s, u"Title"_s, u"Amount"_s},
        {u"V-001"_s, u"Extra \"Type A\" footings, north side"_s, u"-1,234.50"_s},
        {u"V-002"_s, u"Line one\nLine two\r\nLine three"_s, QString()}};
    // A row of one empty field must come back as one row, not as an empty table.
    QTest::newRow("one empty field") << Rows{{QString()}};
    QTest::newRow("quotes only") << Rows{{u"\""_s, u"\"\""_s, u","_s}};
    QTest::newRow("ragged rows") << Rows{{u"a"_s}, {u"b"_s, u"c"_s, u"d"_s}, {u"e"_s, QString()}};
    // Unquoted at the start of a file without its own mark, it would be taken for one.
    QTest::newRow("first field starts with a byte order mark")
        << Rows{{u"\uFEFF"_s, u"\uFEFFx"_s}, {u"\uFEFFy"_s}};
}

void TestCsv::roundTrip()
{
    QFETCH(Rows, rows);
    // Both mark settings are tried, so the U+FEFF case below is checked with and without a real
    // mark in front of it.
    for (const CsvBom bom : {CsvBom::Without, CsvBom::With}) {
        const CsvTable table = readCsv(writeCsv(rows, bom));
        QVERIFY2(table.ok(), qPrintable(table.error));
        QCOMPARE(table.rows, rows);
    }
}

void TestCsv::randomRoundTrip()
{
    // Fields built from the characters that matter to the format.
    const QString alphabet = u"ab ,\"\r\n€"_s;
    // The fixed seed makes the 2000 tables the same on every run.
    std::mt19937 rng(4180);
    for (int i = 0; i < 2000; ++i) {
        Rows rows;
        // 1 to 5 rows, 1 to 4 fields and 0 to 6 characters per field, so empty fields, one-field
        // rows and fields that are only separators all occur.
        const int rowCount = std::uniform_int_distribution<int>(1, 5)(rng);
        for (int r = 0; r < rowCount; ++r) {
            QStringList row;
            const int fieldCount = std::uniform_int_distribution<int>(1, 4)(rng);
            for (int f = 0; f < fieldCount; ++f) {
                QString field;
                const int length = std::uniform_int_distribution<int>(0, 6)(rng);
                for (int k = 0; k < length; ++k)
                    field += alphabet[std::uniform_int_distribution<int>(0, int(alphabet.size()) - 1)(rng)];
                row.append(field);
            }
            rows.append(row);
        }
        // Only the mark-less form is checked here; roundTrip covers the mark.
        const CsvTable table = readCsv(writeCsv(rows));
        QVERIFY2(table.ok(), qPrintable(table.error));
        // Fields a spreadsheet would run come back after their apostrophe.
        Rows expected = rows;
        // The expected rows use csvLooksLikeFormula, so this check holds only while that predicate
        // picks the same fields that writeCsv prefixes.
        for (QStringList &row : expected)
            for (QString &field : row)
                if (csvLooksLikeFormula(field))
                    field.prepend(u'\'');
        QCOMPARE(table.rows, expected);
    }
}

QTEST_GUILESS_MAIN(TestCsv)
#include "tst_csv.moc"
