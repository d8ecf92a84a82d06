// Reading a register straight from the service's answer text: awkward values
// come out as the value lists show them, rows stay readable as records, dates
// read from their bytes agree with the shared date parser in a time zone with
// daylight saving, and a malformed answer fails as a whole.

#include "dateformat.h"
#include "registerdata.h"
#include "registertablemodel.h"
#include "registertext.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <ctime>

using namespace wendox;
using namespace Qt::StringLiterals;

namespace {

// Builds one column per id, passing the id as both arguments of RegisterColumn::make; the tests
// below show such a column reading the row field of that same name.
QList<RegisterColumn> columnsOf(const QStringList &ids)
{
    QList<RegisterColumn> columns;
    for (const QString &id : ids)
        columns.append(RegisterColumn::make(id, id));
    return columns;
}

// Wraps RegisterData::build so that each row's id comes from its "id" field. The rows field
// defaults to "data", which matches answerOf. An empty rows field makes the whole text the list of
// rows. A null error pointer is allowed when the caller does not want the message.
RegisterDataPtr read(const QByteArray &text, const QList<RegisterColumn> &columns, QString *error = nullptr,
                     const QString &rowsField = u"data"_s)
{
    return RegisterData::build(RegisterSource{text, rowsField}, columns, u"id"_s, error);
}

// The rows are spliced in as raw bytes, not parsed, so a test can pass a cut-short list and get a
// malformed answer.
QByteArray answerOf(const QByteArray &rows)
{
    return R"({"success":true,"data":)" + rows + "}";
}

} // namespace

// Each private slot is a QtTest case; a slot ending in _data supplies the rows for the case of the
// same name.
class TestRegisterAnswer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cellTexts_data();
    void cellTexts();
    void rowsAsRecords();
    void whereTheRowsAre();
    void recordsAndPaths();
    void dates_data();
    void dates();
    void localDays_data();
    void localDays();
    void malformed_data();
    void malformed();
    void modelKeepsWhatItShowedOnABadAnswer();
    void hundredThousandRowsShowTheirFirstPage();
};

void TestRegisterAnswer::initTestCase()
{
    // Fixing the default locale keeps formatted dates and numbers the same on every machine
    // running the tests.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::Australia));
    // Daylight saving ends on 7 April 2024 at 03:00 local time (16:00 UTC the
    // day before), which the local-day cases cross.
    qputenv("TZ", "Australia/Sydney");
    // tzset makes the C library reread TZ after qputenv; without it, local-time conversions would
    // keep the zone read at process start, and the daylight-saving cases would pass or fail with
    // the host's zone.
    tzset();
}

void TestRegisterAnswer::cellTexts_data()
{
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<QString>("text");  // null for a missing value
    QTest::addColumn<double>("number"); // NaN when the cell holds none
    QTest::addColumn<bool>("firstIsNumber");

    // NaN marks "no number"; the test checks it with std::isnan, because NaN never compares equal
    // to itself.
    const double none = std::nan("");
    QTest::newRow("plain text") << QByteArray(R"("Slab pour")") << u"Slab pour"_s << none << false;
    QTest::newRow("escaped quote and backslash")
        << QByteArray(R"("say \"hi\" \\ there")") << u"say \"hi\" \\ there"_s << none << false;
    QTest::newRow("escaped control characters")
        << QByteArray(R"("a\nb\tc")") << u"a\nb\tc"_s << none << false;
    QTest::newRow("unicode escape") << QByteArray(R"("caf\u00e9")") << u"café"_s << none << false;
    QTest::newRow("surrogate pair escape")
        << QByteArray(R"("\ud83d\ude00 done")") << u"😀 done"_s << none << false;
    QTest::newRow("raw UTF-8") << QByteArray("\"Zürich 東京\"") << u"Zürich 東京"_s << none << false;
    QTest::newRow("empty text is a value") << QByteArray(R"("")") << u""_s << none << false;
    QTest::newRow("null is missing") << QByteArray("null") << QString() << none << false;
    QTest::newRow("number") << QByteArray("1250.5") << u"1250.5"_s << 1250.5 << true;
    // The text is "1500", not the bytes as sent, so number texts are written from the parsed
    // double rather than copied.
    QTest::newRow("number as JavaScript writes it") << QByteArray("1.50e3") << u"1500"_s << 1500.0 << true;
    QTest::newRow("negative zero") << QByteArray("-0") << u"0"_s << -0.0 << true;
    QTest::newRow("tiny number") << QByteArray("1e-7") << u"1e-7"_s << 1e-7 << true;
    // simdjson 3.0 read these as 0.00043 and -4.3e-05.
    QTest::newRow("number of 22 digits")
        << QByteArray("0.1111111111111111111111") << u"0.1111111111111111"_s << 0.1111111111111111 << true;
    // The expected text is the shortest form that reads back to the same double, which is why it
    // ends in 2 rather than in 1s.
    QTest::newRow("negative number of 22 digits")
        << QByteArray("-0.0111111111111111111111") << u"-0.011111111111111112"_s << -0.011111111111111112
        << true;
    // A quoted number is text: isNumber is false and firstRowNumber stays false.
    QTest::newRow("number as text stays text") << QByteArray(R"("42")") << u"42"_s << none << false;
    QTest::newRow("boolean") << QByteArray("true") << u"true"_s << none << false;
    QTest::newRow("record by its name")
        << QByteArray(R"({"id":"u1","name":"Ana"})") << u"Ana"_s << none << false;
    QTest::newRow("record by first and last name")
        << QByteArray(R"({"firstName":"Ana","lastName":"Silva"})") << u"Ana Silva"_s << none << false;
    // With neither a name nor first and last names, the record shows as compact JSON with its keys
    // sorted ("a" before "b") and the spaces dropped.
    QTest::newRow("record without a name")
        << QByteArray(R"({ "b" : 2, "a" : 1 })") << u"{\"a\":1,\"b\":2}"_s << none << false;
    QTest::newRow("list") << QByteArray(R"([1, "two"])") << u"[1,\"two\"]"_s << none << false;
}

void TestRegisterAnswer::cellTexts()
{
    QFETCH(QByteArray, cell);
    QFETCH(QString, text);
    QFETCH(double, number);
    QFETCH(bool, firstIsNumber);

    // The value in the first row, and missing from the second.
    const QByteArray rows = R"([{"id":"a","value":)" + cell + R"(},{"id":"b"}])";
    QString error;
    const RegisterDataPtr data = read(answerOf(rows), columnsOf({u"value"_s}), &error);
    QVERIFY2(data, qPrintable(error));
    QCOMPARE(data->rowCount(), 2);
    QCOMPARE(data->text(0, 0), text);
    // QString's equality treats a null string and an empty one as equal, so nullness is compared
    // on its own to tell the "null is missing" row from the "empty text" row.
    QCOMPARE(data->text(0, 0).isNull(), text.isNull());
    // The second row has no "value" field, so its cell must read as missing whatever the first row
    // held.
    QVERIFY(data->text(1, 0).isNull());
    QCOMPARE(data->isNumber(0, 0), !std::isnan(number));
    if (!std::isnan(number))
        QCOMPARE(data->column(0).numbers[0], number);
    QCOMPARE(data->column(0).firstRowNumber, firstIsNumber);
    // With only one distinct value in the column, the shown text gets value id 0.
    if (!text.isNull())
        QCOMPARE(data->valueId(0, text), 0);
    // The export writes records and lists as compact JSON, as they were given.
    const QJsonValue value = QJsonDocument::fromJson("[" + cell + "]").array().first();
    if (value.isObject() || value.isArray())
        QCOMPARE(data->exportText(0, 0), compactJsonText(value));
}

void TestRegisterAnswer::rowsAsRecords()
{
    // Rows that are not records read as empty ones and still select one by one;
    // a row's record is read back from the text as it was sent.
    const QByteArray rows = R"([ {"id":"r1","name":"One \"quoted\"","n":{"x":[1,2]}} , 7, "text", null, [1],)"
                            R"({"id":"r1","name":"Same id"}, {"name":"No id"} ])";
    QString error;
    const RegisterDataPtr data = read(answerOf(rows), columnsOf({u"name"_s}), &error);
    QVERIFY2(data, qPrintable(error));
    QCOMPARE(data->rowCount(), 7);
    QCOMPARE(data->rowId(0), u"r1"_s);
    // A row with no usable id gets "#" followed by its index, so row 1 becomes "#1".
    QCOMPARE(data->rowId(1), u"#1"_s);
    QCOMPARE(data->rowId(5), u"#5"_s); // an id met before
    QCOMPARE(data->rowId(6), u"#6"_s);
    // rowIndex resolves both a sent id and a generated one; "r1" gives row 0, the first row to
    // carry it, because row 5 was renamed.
    QCOMPARE(data->rowIndex(u"r1"_s), 0);
    QCOMPARE(data->rowIndex(u"#5"_s), 5);
    // Row 0 is read back from the sent bytes with its escaped quotes and nested list intact, and
    // it equals the same text parsed by QJsonDocument.
    QCOMPARE(data->row(0),
             QJsonDocument::fromJson(R"({"id":"r1","name":"One \"quoted\"","n":{"x":[1,2]}})").object());
    for (const int r : {1, 2, 3, 4})
        QCOMPARE(data->row(r), QJsonObject());
    QCOMPARE(data->row(6), (QJsonObject{{u"name"_s, u"No id"_s}}));
    QVERIFY(data->text(1, 0).isNull());
    // The row whose id was taken over still shows its own cells.
    QCOMPARE(data->text(5, 0), u"Same id"_s);
}

void TestRegisterAnswer::whereTheRowsAre()
{
    const QList<RegisterColumn> columns = columnsOf({u"name"_s});
    QString error;
    // The rows field anywhere among others, other fields checked and left alone.
    RegisterDataPtr data =
        read(R"({"hasSettings":true,"documents":[{"id":"1","name":"A"}],"more":{"x":[null]}})", columns,
             &error, u"documents"_s);
    QVERIFY2(data, qPrintable(error));
    QCOMPARE(data->rowCount(), 1);
    // The source keeps the rows field it was built with.
    QCOMPARE(data->source().rowsField, u"documents"_s);
    // The text as the list itself.
    data = read(R"([{"id":"1","name":"A"},{"id":"2","name":"B"}])", columns, &error, QString());
    QVERIFY2(data, qPrintable(error));
    QCOMPARE(data->rowCount(), 2);
    // No list (or null) where the rows should be is an empty register.
    for (const QByteArray &text : {QByteArray(R"({"success":true})"), QByteArray(R"({"data":null})")}) {
        data = read(text, columns, &error);
        QVERIFY2(data, qPrintable(error));
        QCOMPARE(data->rowCount(), 0);
    }
    // Keys with escapes name the same fields.
    data = read(R"([{"id":"1","q\"x":2,"na\u006de":"Escaped key"}])", columns, &error, QString());
    QVERIFY2(data, qPrintable(error));
    QCOMPARE(data->text(0, 0), u"Escaped key"_s);
    // The rows read from a list at hand are the same.
    const QJsonArray list{QJsonObject{{u"id"_s, u"x"_s}, {u"name"_s, u"Ä \"q\""_s}}};
    // This overload builds from a QJsonArray already parsed, with no rows field and no error
    // out-parameter; its cells and records must match the text path.
    data = RegisterData::build(list, columns);
    QCOMPARE(data->text(0, 0), u"Ä \"q\""_s);
    QCOMPARE(data->row(0), list.first().toObject());
}

void TestRegisterAnswer::recordsAndPaths()
{
    // A record column, a path into it, a search over several fields with a
    // record among them, tags, and a column computed from the whole row.
    RegisterColumn author = RegisterColumn::make(u"author"_s, u"Author"_s);
    RegisterColumn authorName = RegisterColumn::make(u"authorName"_s, u"Author name"_s);
    // field replaces the column id as the path to read; the dot steps into the author record.
    authorName.field = u"author.name"_s;
    RegisterColumn tags = RegisterColumn::make(u"tags"_s, u"Tags"_s);
    // A multi-value column splits a list into separate values, and a single text becomes one
    // value.
    tags.multiValue = true;
    // The search column has no title. It gathers values from every path in fields, including a
    // whole record and paths into that record.
    RegisterColumn search;
    search.id = u"search"_s;
    search.multiValue = true;
    search.fields = {u"name"_s, u"author"_s, u"author.name"_s, u"author.id"_s, u"count"_s};
    RegisterColumn total = RegisterColumn::make(u"total"_s, u"Total"_s);
    total.value = [](const QJsonObject &row) {
        return QJsonValue(row.value(u"count"_s).toDouble() * 2);
    };
    const QByteArray rows = R"([
        {"id":"1","name":"Slab","author":{"name":"Ana","id":"u1"},"tags":["a","b","a"],"count":3},
        {"id":"2","name":"Wall","author":{"id":"u1", "name":"Ana"},"tags":[],"count":4},
        {"id":"3","name":"Ana","author":null,"tags":"c","count":"5"}
    ])";
    QString error;
    const RegisterDataPtr data = read(answerOf(rows), {author, authorName, tags, search, total}, &error);
    QVERIFY2(data, qPrintable(error));

    // Equal records written differently are one record.
    QCOMPARE(data->text(0, 0), u"Ana"_s);
    // Rows 0 and 1 write the author's keys in opposite orders, yet they share one record cell.
    QCOMPARE(data->column(0).jsonCells[0], data->column(0).jsonCells[1]);
    // The export of row 1 is compact with "id" before "name", the reverse of row 0's order, so
    // keys come out sorted.
    QCOMPARE(data->exportText(1, 0), u"{\"id\":\"u1\",\"name\":\"Ana\"}"_s);
    // A null author is missing, and so is any path into it (column 1, row 2).
    QVERIFY(data->text(2, 0).isNull());
    QCOMPARE(data->text(0, 1), u"Ana"_s);
    QVERIFY(data->text(2, 1).isNull());

    // Tags: each value once per row; an empty list has none; a text is one.
    QCOMPARE(data->text(0, 2), u"a, b"_s);
    QVERIFY(data->text(1, 2).isNull());
    QCOMPARE(data->text(2, 2), u"c"_s);
    const RegisterData::Column &t = data->column(2);
    // valueStart has one entry more than there are rows. Row r's values run from valueStart[r] up
    // to valueStart[r+1]: row 0 takes 0..2 (a, b), row 1 takes 2..2 (none) and row 2 takes 2..3
    // (c).
    QCOMPARE(t.valueStart, (std::vector<qint32>{0, 2, 2, 3}));
    QCOMPARE(t.values, (QStringList{u"a"_s, u"b"_s, u"c"_s}));

    // The search: names, the author shown and found by its path, the number as text.
    QCOMPARE(data->text(0, 3), u"Slab, Ana, u1, 3"_s);
    // For row 2, the author and its paths are null. "Ana" from the name field appears once, and
    // the text "5" is taken as it is.
    QCOMPARE(data->text(2, 3), u"Ana, 5"_s);
    QVERIFY(data->valueId(3, u"Ana"_s) >= 0);
    // valueId answers -1 for a text no row holds in that column.
    QCOMPARE(data->valueId(3, u"nobody"_s), -1);

    // Row 0's count is 3, so the computed total is 6.
    QCOMPARE(data->text(0, 4), u"6"_s);
    QCOMPARE(data->column(4).numbers, (std::vector<double>{6, 8, 0})); // "5" is no number
}

void TestRegisterAnswer::dates_data()
{
    QTest::addColumn<QString>("text");
    const char *const texts[] = {
        "2024-03-05",
        "2024-02-29",
        "2023-02-29",
        "2024-13-01",
        "0000-01-01",
        "2024-03-05T10:00:00Z",
        "2024-03-05T10:00:00.123Z",
        "2024-03-05T10:00:00.1234567Z",
        "2024-03-05T10:00:00.5",
        "2024-03-05T10:00",
        "2024-03-05T10:00Z",
        "2024-03-05 10:00:00",
        "2024-03-05T23:59:59",
        "2024-03-05T24:00:00Z",
        "2024-03-05T10:60:00Z",
        "2024-03-05T10:00:61Z",
        "2024-03-05T10:00:00.Z",
        "2024-03-05T10:00:00+10:00",
        "2024-03-05T10:00:00-0330",
        "2024-03-05T10:00+10:00",
        "2024-03-05T10:00:00 ",
        "2024-03-05X10:00:00Z",
        "1969-12-31T23:59:59.999Z",
        "1600-02-29T00:00:00Z",
        "9999-12-31T23:59:59Z",
        "not a date",
        "",
    };
    for (const char *text : texts)
        QTest::newRow(*text ? text : "empty") << QString::fromLatin1(text);
}

void TestRegisterAnswer::dates()
{
    // Moments read from the bytes are the shared parser's, to the millisecond.
    QFETCH(QString, text);
    RegisterColumn when = RegisterColumn::make(u"when"_s, u"When"_s);
    when.filterKind = RegisterFilterKind::DateRange;
    // The text is JSON-encoded as the only element of a compact list, and mid(1).chopped(1) strips
    // the brackets. What remains is the quoted, escaped string, so control characters or quotes in
    // a case cannot break the row.
    const QByteArray rows = "[{\"id\":\"1\",\"when\":" +
                            QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact).mid(1).chopped(1) +
                            "}]";
    QString error;
    const RegisterDataPtr data = read(rows, {when}, &error, QString());
    QVERIFY2(data, qPrintable(error));

    // When both the plain-date parser and the moment parser reject the text, the column must hold
    // noMoment.
    qint64 expected = RegisterData::noMoment;
    // A plain date counts as midnight UTC, whatever the local zone. Other texts are normalised
    // first and then read as moments.
    if (const QDate day = parsePlainDate(text); day.isValid())
        expected = QDateTime(day, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    else if (const QDateTime moment = parseMoment(normaliseDateText(text)); moment.isValid())
        expected = moment.toMSecsSinceEpoch();
    QCOMPARE(data->column(0).moments[0], expected);
    // A date column without a date format keeps showing the text exactly as sent.
    QCOMPARE(data->text(0, 0), text); // a date text stays text unless shown as a date
}

void TestRegisterAnswer::localDays_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("day");
    QTest::newRow("plain date, in every zone") << u"2024-04-07"_s << QDate(2024, 4, 7);
    // Sydney is UTC+11 in January, so 13:30Z on the 10th is 00:30 on the 11th.
    QTest::newRow("summer time") << u"2024-01-10T13:30:00Z"_s << QDate(2024, 1, 11);
    // One millisecond before that midnight: 12:59:59.999Z is 23:59:59.999 local on the 10th.
    QTest::newRow("before midnight, summer time") << u"2024-01-10T12:59:59.999Z"_s << QDate(2024, 1, 10);
    QTest::newRow("the day summer time ends, before") << u"2024-04-06T12:59:59Z"_s << QDate(2024, 4, 6);
    QTest::newRow("the day summer time ends, after midnight")
        << u"2024-04-06T13:00:00Z"_s << QDate(2024, 4, 7);
    QTest::newRow("the day summer time ends, after the change")
        << u"2024-04-06T16:30:00Z"_s << QDate(2024, 4, 7);
    QTest::newRow("standard time, before midnight") << u"2024-06-01T13:59:59Z"_s << QDate(2024, 6, 1);
    // In June the offset is +10, so 14:00Z is local midnight of the 2nd.
    QTest::newRow("standard time, midnight") << u"2024-06-01T14:00:00Z"_s << QDate(2024, 6, 2);
    // 23:30 at +10:00 is 13:30Z, which is 23:30 in Sydney, so the day stays the 1st.
    QTest::newRow("an offset") << u"2024-06-01T23:30:00+10:00"_s << QDate(2024, 6, 1);
}

void TestRegisterAnswer::localDays()
{
    // Date columns show the local day of a moment as registers write dates.
    QFETCH(QString, text);
    QFETCH(QDate, day);
    RegisterColumn when = RegisterColumn::make(u"when"_s, u"When"_s);
    when.format = RegisterCellFormat::Date;
    // Two rows carry the same text, so the first row and a later one are both checked against the
    // same local day.
    const QByteArray rows = "[{\"id\":\"1\",\"when\":\"" + text.toUtf8() + "\"},{\"id\":\"2\",\"when\":\"" +
                            text.toUtf8() + "\"}]";
    QString error;
    const RegisterDataPtr data = read(rows, {when}, &error, QString());
    QVERIFY2(data, qPrintable(error));
    QCOMPARE(data->text(0, 0), formatRegisterDate(day));
    QCOMPARE(data->text(1, 0), formatRegisterDate(day));
    // A date-formatted first row holding a date text sets firstRowDate.
    QVERIFY(data->column(0).firstRowDate);
}

void TestRegisterAnswer::malformed_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("rowsField");
    const QString data = u"data"_s;
    QTest::newRow("empty") << QByteArray() << data;
    QTest::newRow("cut short") << QByteArray(R"({"data":[{"id":"1","name":"A"},{"id":"2","na)") << data;
    QTest::newRow("cut short after a row") << QByteArray(R"({"data":[{"id":"1"},)") << data;
    QTest::newRow("missing comma") << QByteArray(R"({"data":[{"id":"1" "name":"A"}]})") << data;
    QTest::newRow("unclosed list") << QByteArray(R"({"data":[{"id":"1"}})") << data;
    QTest::newRow("bad literal in a field read") << QByteArray(R"({"data":[{"id":"1","name":tru}]})") << data;
    // The whole answer is checked, so a bad literal in a field no column reads still fails.
    QTest::newRow("bad literal in a field not read")
        << QByteArray(R"({"data":[{"id":"1","other":nul}]})") << data;
    QTest::newRow("bad number in a field not read")
        << QByteArray(R"({"data":[{"id":"1","other":[1,-]}]})") << data;
    QTest::newRow("bad inside a record") << QByteArray(R"({"data":[{"id":"1","name":{"a":01}}]})") << data;
    QTest::newRow("bad after the rows") << QByteArray(R"({"data":[],"x":[1,,2]})") << data;
    QTest::newRow("bad escape") << QByteArray(R"({"data":[{"id":"1","name":"a\qb"}]})") << data;
    QTest::newRow("invalid UTF-8") << QByteArray("{\"data\":[{\"id\":\"1\",\"name\":\"a\xff\"}]}") << data;
    QTest::newRow("control character in a text")
        << QByteArray("{\"data\":[{\"id\":\"1\",\"name\":\"a\nb\"}]}") << data;
    // Anything after the answer's closing brace fails the read, even another well-formed object.
    QTest::newRow("text after the answer") << QByteArray(R"({"data":[]} {})") << data;
    // simdjson's loop over an object ends quietly where a comma is missing.
    QTest::newRow("colon for a comma in the last row") << QByteArray(R"({"data":[{"id":"1":"x"}]})") << data;
    QTest::newRow("colon for a comma in a field not read")
        << QByteArray(R"({"data":[{"id":"1","other":{"a":1:2}}]})") << data;
    QTest::newRow("colon for a comma after the rows") << QByteArray(R"({"data":[],"x":"y":"z"}})") << data;
    // A rows field that holds an object rather than a list is an error, unlike a missing field or
    // null, which give an empty register.
    QTest::newRow("rows that are no list") << QByteArray(R"({"data":{"id":"1"}})") << data;
    QTest::newRow("an answer that is no object") << QByteArray(R"([{"id":"1"}])") << data;
    // With an empty rows field the text must itself be a list; an object fails.
    QTest::newRow("a list that is no list") << QByteArray(R"({"id":"1"})") << QString();
}

void TestRegisterAnswer::malformed()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, rowsField);
    QString error;
    const RegisterDataPtr data = read(text, columnsOf({u"name"_s}), &error, rowsField);
    QVERIFY(!data);
    // A failed read must both return null and leave a message, since callers show the text.
    QVERIFY(!error.isEmpty());
}

void TestRegisterAnswer::modelKeepsWhatItShowedOnABadAnswer()
{
    RegisterTableModel model;
    model.setColumns(columnsOf({u"name"_s}));
    // The columns and options are set before any answer arrives.
    model.setOptions(RegisterOptions());
    // The spy counts errorChanged emissions, so the test can check that the error is signalled
    // once.
    QSignalSpy errors(&model, &RegisterTableModel::errorChanged);
    model.setAnswer(answerOf(R"([{"id":"1","name":"A"},{"id":"2","name":"B"}])"));
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.error(), QString());

    // This answer is cut short mid-row. The model reports the generic error and keeps the two rows
    // it already showed.
    model.setAnswer(answerOf(R"([{"id":"1","name":"A"},{"id":"2","name":)"));
    QCOMPARE(model.error(), u"Invalid response from server."_s);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.index(1, 0).data().toString(), u"B"_s);

    // A good answer after a bad one clears the error and replaces the rows.
    model.setAnswer(answerOf(R"([{"id":"3","name":"C"}])"));
    QCOMPARE(model.error(), QString());
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0, 0).data().toString(), u"C"_s);
}

void TestRegisterAnswer::hundredThousandRowsShowTheirFirstPage()
{
    // A large answer, written as the service writes it, is read on a worker
    // and shows its first page once read; grouped, its first page of groups.
    constexpr int rowCount = 100000;
    const char *const statuses[] = {"Open", "Closed", "In review"};
    QByteArray rows;
    // About 120 bytes per row are reserved so the buffer does not keep growing over 100000
    // appends.
    rows.reserve(rowCount * 120);
    for (int r = 0; r < rowCount; ++r) {
        rows += r ? "," : "[";
        // Each name holds escaped quotes, so unescaping is exercised across the whole large
        // answer.
        rows += R"({"id":"r)" + QByteArray::number(r) + R"(","name":"Item \")" + QByteArray::number(r) +
                R"(\"","status":")" + statuses[r % 3] + R"(","amount":)" + QByteArray::number(r % 997) +
                R"(,"dateModified":"2024-03-)" + QByteArray::number(10 + r % 20) + R"(T10:00:00Z"})";
    }
    rows += "]";

    RegisterTableModel model;
    // The tester checks the model's consistency on every change it signals while the answer is
    // read and grouped.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setColumns(columnsOf({u"name"_s, u"status"_s, u"amount"_s, u"dateModified"_s}));
    RegisterOptions options;
    // The sort is on amount, and the expectations below show the highest amount first.
    options.defaultSorting = {{u"amount"_s, true}};
    model.setOptions(options);
    QSignalSpy views(&model, &RegisterTableModel::viewChanged);
    model.setAnswer(answerOf(rows));
    // Busy is already true right after setAnswer returns, because the reading continues off the
    // calling thread.
    QVERIFY(model.busy());
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), 120000);
    QCOMPARE(model.error(), QString());
    QCOMPARE(model.filteredCount(), rowCount);
    // A page holds 50 rows, so 100000 rows give 2000 pages.
    QCOMPARE(model.rowCount(), 50);
    QCOMPARE(model.pageCount(), rowCount / 50);
    // The highest amounts first: 996 on rows 996, 1993, ...
    QCOMPARE(model.index(0, 0).data(RegisterTableModel::RowIdRole).toString(), u"r996"_s);
    QCOMPARE(model.index(0, 0).data().toString(), u"Item \"996\""_s);
    QCOMPARE(model.index(0, 2).data().toString(), u"996"_s);
    // rowOf reaches a row far outside the shown page and returns its record.
    QCOMPARE(model.rowOf(u"r99999"_s).value(u"name"_s).toString(), u"Item \"99999\""_s);

    // Grouping reruns the work off the calling thread, so the test waits for busy to clear again.
    model.toggleGrouping(u"status"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), 120000);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(0, 0).data(RegisterTableModel::GroupValueRole).toString(), u"Open"_s);
    // Status "Open" goes to rows where r % 3 == 0, that is r = 0, 3, ..., 99999, which is 33334
    // rows.
    QCOMPARE(model.index(0, 0).data(RegisterTableModel::GroupCountRole).toInt(), 33334);
}

QTEST_GUILESS_MAIN(TestRegisterAnswer)
#include "tst_registeranswer.moc"
