// The register table's rules on a small document register: search, the four
// filter kinds, value lists, the slider, grouping, selection, sorting, paging
// and the texts of the toolbar, body and footer.

#include "registerengine.h"
#include "registerfixture.h"
#include "registertext.h"

#include <QTest>
#include <algorithm>
#include <numeric>
#include <random>
#include <time.h>

using namespace wendox;
using namespace wendox::test;
using namespace Qt::StringLiterals;

// Registering these types with the meta-type system lets them serve as QTest data columns, which
// QTest::addColumn and QFETCH need.
Q_DECLARE_METATYPE(wendox::RegisterColumn)
Q_DECLARE_METATYPE(wendox::RegisterFilter)
Q_DECLARE_METATYPE(wendox::RegisterSort)
Q_DECLARE_METATYPE(wendox::RegisterState)

namespace {

// Local time is Sydney's, so that the end-of-day rule is tested away from UTC.
const bool sydney = [] {
    // This runs during static initialisation, before the test main starts. tzset makes the C
    // library reread TZ, so every later local-time conversion uses Sydney's zone.
    qputenv("TZ", "Australia/Sydney");
    tzset();
    return true;
}();

// With no zone given, the QDateTime is midnight local time. After the TZ change above, that is
// Sydney midnight, not UTC midnight.
QDateTime sydneyDay(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(0, 0));
}

// Turns each counted value into "text (count)", so whole lists can be compared as plain strings in
// one QCOMPARE.
QStringList valueLines(const QList<RegisterValueCount> &values)
{
    QStringList out;
    for (const RegisterValueCount &v : values)
        out.append(u"%1 (%2)"_s.arg(v.text).arg(v.count));
    return out;
}

// The groups as an indented outline: "Open (3)", "  Ana Diaz (1)".
void outline(const RegisterData &data, const RegisterView &view, int group, QStringList &out)
{
    // The group index must be a valid index into view.groups. Children refer to their parent's
    // entries by index into the same flat vector.
    const RegisterGroup &g = view.groups[size_t(group)];
    // Two spaces per nesting level, so level 0 has no indent and level 1 has two. A group with
    // empty text still prints " (n)", which is why some expected outlines contain "   (1)".
    out.append(QString(g.level * 2, u' ') + u"%1 (%2)"_s.arg(groupText(data, g)).arg(g.count()));
    // A group's children are the contiguous index range childBegin to childEnd. Recursing depth
    // first puts each subtree right under its parent line.
    for (int child = g.childBegin; child < g.childEnd; ++child)
        outline(data, view, child, out);
}

// Only the first topGroups entries of view.groups are treated as roots. Every deeper group is
// reached through its parent's child range.
QStringList outline(const RegisterData &data, const RegisterView &view)
{
    QStringList out;
    for (int g = 0; g < view.topGroups; ++g)
        outline(data, view, g, out);
    return out;
}

// The lines of the current page: "Open (3)" for a group, the row id otherwise.
QStringList pageLines(const RegisterData &data, const RegisterView &view)
{
    // Group lines carry no indentation here, unlike outline, so nested group headers and rows
    // appear flat in page order.
    QStringList out;
    // Walks only the current page's window, from firstLine for lineCount lines, not the whole
    // view.
    for (int i = view.firstLine; i < view.firstLine + view.lineCount; ++i) {
        // view.line maps a flat page position to either a group or a row. line.index is a group
        // index when line.group is set, and a data row index otherwise.
        const RegisterLine line = view.line(i);
        if (line.group)
            out.append(u"%1 (%2)"_s.arg(groupText(data, view.groups[size_t(line.index)]))
                           .arg(view.groups[size_t(line.index)].count()));
        else
            out.append(data.rowId(line.index));
    }
    return out;
}

// The id doubles as the column id and the JSON field name. Rows carry no "id" field, and each
// array value becomes one row's cell, numbers and texts alike.
RegisterDataPtr numbersData(const QJsonArray &values, const QString &id = u"quantity"_s)
{
    QJsonArray rows;
    for (const QJsonValue &v : values)
        rows.append(QJsonObject{{id, v}});
    return RegisterData::build(rows, {RegisterColumn::make(id, u"Quantity"_s)});
}

// A register of n rows: id "r{i}", status cycling through four values.
RegisterDataPtr manyRows(int n)
{
    // Row i gets id "r{i}", status statuses[i % 4] and amount i. With 130 rows, Open falls on i =
    // 0, 4, ..., 128, which is 33 rows.
    QJsonArray rows;
    const QStringList statuses{u"Open"_s, u"Closed"_s, u"Draft"_s, u"Void"_s};
    for (int i = 0; i < n; ++i)
        rows.append(
            QJsonObject{{u"id"_s, u"r%1"_s.arg(i)}, {u"status"_s, statuses[i % 4]}, {u"amount"_s, i}});
    // Only status and amount are columns; the id is read from the rows' "id" field.
    return RegisterData::build(rows, {RegisterColumn::make(u"status"_s, u"Status"_s),
                                      RegisterColumn::make(u"amount"_s, u"Amount"_s)});
}

} // namespace

// In QtTest, each slot ending in _data fills a table whose rows run the slot of the same name once
// each, fetched with QFETCH. initTestCase runs once before all of them.
class TestRegisterEngine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void search_data();
    void search();
    void filters_data();
    void filters();
    void computedCells();
    void distinctValues_data();
    void distinctValues();
    void slider_data();
    void slider();
    void sliderEnds_data();
    void sliderEnds();
    void grouping_data();
    void grouping();
    void groupLines_data();
    void groupLines();
    void groupSelection();
    void aggregates();
    void sorting_data();
    void sorting();
    void sortingMatchesReferenceOnLargeInput();
    void paging_data();
    void paging();
    void labels_data();
    void labels();
    void filterKindsAndTextBoxes_data();
    void filterKindsAndTextBoxes();
    void datePresets_data();
    void datePresets();
    void chips_data();
    void chips();
    void emptyBody_data();
    void emptyBody();
    void footers();
    void virtualWindow_data();
    void virtualWindow();
};

// Runs before any test slot, so the zone and locale apply to every case below.
void TestRegisterEngine::initTestCase()
{
    // Reading the flag checks that the static initialiser above has run and set TZ.
    QVERIFY(sydney);
    // The expected texts across the file assume this locale: "5,000" grouping, "$" money and "Mar
    // 1, 2024" medium dates.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::Australia));
    // The rows' moments are written for UTC+11.
    QCOMPARE(sydneyDay(2024, 3, 10).offsetFromUtc(), 11 * 3600);
}

void TestRegisterEngine::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minLength");
    QTest::addColumn<QStringList>("ids");

    // The six ids of the fixture register, expected whenever the search text does not apply at
    // all.
    const QStringList all{u"d1"_s, u"d2"_s, u"d3"_s, u"d4"_s, u"d5"_s, u"d6"_s};
    // A single space trims to nothing, so no rows are filtered out.
    QTest::newRow("a search of one space does not filter") << u" "_s << 1 << all;
    QTest::newRow("contained, ignoring case") << u"PUMP"_s << 1 << QStringList{u"d1"_s};
    QTest::newRow("an author's record name") << u"ana"_s << 1 << QStringList{u"d1"_s, u"d5"_s};
    QTest::newRow("first and last name") << u"ben ng"_s << 1 << QStringList{u"d2"_s};
    QTest::newRow("number field") << u"a-0"_s << 1 << QStringList{u"d4"_s};
    // "pu" has two characters, below the minimum of 3, so the search is ignored and every row
    // stays.
    QTest::newRow("shorter than the minimum") << u"pu"_s << 3 << all;
    // The padded text trims to "pum", exactly three characters, so it filters, and only d1's name
    // contains it.
    QTest::newRow("trimmed text reaches the minimum") << u" pum "_s << 3 << QStringList{u"d1"_s};
    // " pu " trims to two characters, so the surrounding spaces cannot lift it to the minimum.
    QTest::newRow("padding does not count towards the minimum") << u" pu "_s << 3 << all;
    // d1 is both Open and by Ana Diaz, yet nothing matches. The whole search text must be found
    // within a single field.
    QTest::newRow("fields are matched one by one") << u"open ana"_s << 1 << QStringList{};
    QTest::newRow("no match") << u"zzz"_s << 1 << QStringList{};
}

void TestRegisterEngine::search()
{
    QFETCH(QString, text);
    QFETCH(int, minLength);
    QFETCH(QStringList, ids);

    const RegisterDataPtr data = documentData();
    RegisterOptions options = documentOptions();
    // The minimum search length comes from the options, so each row sets its own on top of the
    // fixture defaults.
    options.minSearchLength = minLength;
    RegisterState state;
    setSearch(state, text);
    // rowIds turns the filtered row indices into ids, so the order compared is the order
    // filterRows returns.
    QCOMPARE(rowIds(*data, filterRows(*data, options, state)), ids);
}

void TestRegisterEngine::filters_data()
{
    QTest::addColumn<QList<RegisterFilter>>("filters");
    QTest::addColumn<QStringList>("ids");

    using F = RegisterFilter;
    // Converts Latin-1 literals into a QStringList of expected ids.
    auto ids = [](std::initializer_list<const char *> list) {
        QStringList out;
        for (const char *id : list)
            out.append(QLatin1String(id));
        return out;
    };
    QTest::newRow("chosen statuses") << QList{F::chosen(u"status"_s, {u"Open"_s, u"Closed"_s})}
                                     << ids({"d1", "d2", "d4", "d6"});
    // The comma belongs to the value "Closed, pending", which matches d5 alone. A chosen value is
    // not split on commas.
    QTest::newRow("a chosen value with a comma")
        << QList{F::chosen(u"status"_s, {u"Closed, pending"_s})} << ids({"d5"});
    QTest::newRow("a record by its name")
        << QList{F::chosen(u"author"_s, {u"Ana Diaz"_s})} << ids({"d1", "d5"});
    QTest::newRow("a record by first and last name")
        << QList{F::chosen(u"author"_s, {u"Ben Ng"_s})} << ids({"d2"});
    // An author record with no name fields is matched by its compact JSON text, the same text
    // distinctValues lists for it.
    QTest::newRow("a record without a name by its JSON text")
        << QList{F::chosen(u"author"_s, {u"{\"id\":\"x9\"}"_s})} << ids({"d3"});
    // A multi-value cell matches when any one of its values is chosen. Here d1 holds "mech,
    // urgent" and d5 holds "urgent".
    QTest::newRow("each value of a multi-value cell")
        << QList{F::chosen(u"tags"_s, {u"urgent"_s})} << ids({"d1", "d5"});
    QTest::newRow("any chosen value of a multi-value cell")
        << QList{F::chosen(u"tags"_s, {u"fire"_s, u"lift"_s})} << ids({"d2", "d6"});
    // An empty choice list filters nothing, so all six rows stay.
    QTest::newRow("an empty list matches every row")
        << QList{F::chosen(u"status"_s, {})} << ids({"d1", "d2", "d3", "d4", "d5", "d6"});
    QTest::newRow("a value no row holds") << QList{F::chosen(u"status"_s, {u"Void"_s})} << QStringList{};
    QTest::newRow("text contained, ignoring case")
        << QList{F::contains(u"name"_s, u"ITEM"_s)} << ids({"d3", "d4"});
    // The fixture amounts are d2 0, d4 80, d6 250, d3 1250.5 and d1 5000, and d5 has none. Both
    // ends are inclusive, so d4, d6 and d3 stay, while d5 is dropped for lacking a number.
    QTest::newRow("number range, ends included, missing excluded")
        << QList{F::numberRange(u"amount"_s, 80, 1250.5)} << ids({"d3", "d4", "d6"});
    // A missing maximum leaves the range open above, so only the rows with 5000 and 1250.5 pass.
    QTest::newRow("number range with a minimum only")
        << QList{F::numberRange(u"amount"_s, 1000, std::nullopt)} << ids({"d1", "d3"});
    // Two chosen values on a number column are read as a minimum and maximum, so the result is the
    // same as the range two rows above.
    QTest::newRow("two numbers from the address are a range")
        << QList{F::chosen(u"amount"_s, {u"80"_s, u"1250.5"_s})} << ids({"d3", "d4", "d6"});
    // The end is midnight on Mar 10, yet d1, modified at 23:59 that day, is kept. The end is
    // widened to the end of its local day, while d2, modified later, is left out.
    QTest::newRow("date range to the end of the end's local day")
        << QList{F::dateRange(u"dateModified"_s, sydneyDay(2024, 3, 1), sydneyDay(2024, 3, 10))}
        << ids({"d1", "d3", "d5", "d6"});
    // A noon end still reaches 23:59 on Mar 10, so d1 passes. Starting at Mar 10 midnight excludes
    // every earlier row.
    QTest::newRow("date range end at noon still takes the whole day")
        << QList{F::dateRange(u"dateModified"_s, sydneyDay(2024, 3, 10),
                              QDateTime(QDate(2024, 3, 10), QTime(12, 0)))}
        << ids({"d1"});
    // Filters are combined with AND: Open {d1, d4, d6} intersected with urgent {d1, d5} leaves d1.
    QTest::newRow("filters combine") << QList{F::chosen(u"status"_s, {u"Open"_s}),
                                              F::chosen(u"tags"_s, {u"urgent"_s})}
                                     << ids({"d1"});
    // A filter naming a column that does not exist is dropped rather than hiding every row.
    QTest::newRow("a filter on an unknown column is ignored")
        << QList{F::chosen(u"nothing"_s, {u"x"_s})} << ids({"d1", "d2", "d3", "d4", "d5", "d6"});
}

void TestRegisterEngine::filters()
{
    QFETCH(QList<RegisterFilter>, filters);
    QFETCH(QStringList, ids);

    const RegisterDataPtr data = documentData();
    RegisterState state;
    // Only the filters are set. Search, grouping and sorting keep their defaults, so the ids come
    // out in data order.
    state.filters = filters;
    QCOMPARE(rowIds(*data, filterRows(*data, documentOptions(), state)), ids);
}

void TestRegisterEngine::computedCells()
{
    // A value function, a multi-value column from a function, a field inside a record.
    RegisterColumn total;
    total.id = u"total"_s;
    // A value function computes the cell from the whole row. Row a gives 2 * 2.5 = 5 and row b
    // gives 4 * 10 = 40, the texts checked below.
    total.value = [](const QJsonObject &row) {
        return QJsonValue(row.value(u"qty"_s).toDouble() * row.value(u"rate"_s).toDouble());
    };
    RegisterColumn people;
    people.id = u"people"_s;
    people.multiValue = true;
    // The cell's values come from two fields. Row b yields Ben twice, which tests that a row is
    // counted once per value.
    people.values = [](const QJsonObject &row) {
        return QStringList{row.value(u"owner"_s).toString(), row.value(u"reviewer"_s).toString()};
    };
    RegisterColumn authorName;
    authorName.id = u"authorName"_s;
    // A dotted field path reaches into a nested object. Row b's empty author object leaves the
    // cell without text.
    authorName.field = u"author.name"_s;
    const QJsonArray rows{
        QJsonObject{{u"id"_s, u"a"_s},
                    {u"qty"_s, 2},
                    {u"rate"_s, 2.5},
                    {u"owner"_s, u"Ana"_s},
                    {u"reviewer"_s, u"Ben"_s},
                    {u"author"_s, QJsonObject{{u"name"_s, u"Cy"_s}}}},
        QJsonObject{{u"id"_s, u"b"_s},
                    {u"qty"_s, 4},
                    {u"rate"_s, 10},
                    {u"owner"_s, u"Ben"_s},
                    {u"reviewer"_s, u"Ben"_s},
                    {u"author"_s, QJsonObject()}},
    };
    const RegisterDataPtr data = RegisterData::build(rows, {total, people, authorName});
    // The column index follows the order passed to build: total is 0, people is 1 and authorName
    // is 2.
    QCOMPARE(data->text(0, 0), u"5"_s);
    QCOMPARE(data->text(1, 0), u"40"_s);
    // Computed numbers feed the slider too: 5 to 40, with step 1, as for any maximum up to 100.
    QCOMPARE(numberSlider(*data, u"total"_s), (RegisterSlider{5, 40, 1}));
    // Ben appears three times over two rows but counts 2, because a row counts once per value.
    QCOMPARE(valueLines(wendox::distinctValues(*data, u"people"_s)),
             (QStringList{u"Ana (1)"_s, u"Ben (2)"_s}));
    QCOMPARE(data->text(0, 2), u"Cy"_s);
    QVERIFY(data->text(1, 2).isNull());
    RegisterState state;
    state.filters = {RegisterFilter::chosen(u"people"_s, {u"Ana"_s})};
    // Only row a has Ana in either field, so the chosen filter reads the function's values, not a
    // stored field.
    QCOMPARE(rowIds(*data, filterRows(*data, RegisterOptions(), state)), QStringList{u"a"_s});
}

void TestRegisterEngine::distinctValues_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("values");

    // Values are listed in natural, case-insensitive order, and "Closed" sorts before "Closed,
    // pending" as its prefix.
    QTest::newRow("texts with counts")
        << u"status"_s
        << QStringList{u"Closed (1)"_s, u"Closed, pending (1)"_s, u"In review (1)"_s, u"Open (3)"_s};
    // Records show their name, or else first and last name, or else their JSON text. d4 has no
    // author and is left out rather than listed as empty.
    QTest::newRow("records by name, first and last name, else JSON; missing left out")
        << u"author"_s
        << QStringList{u"Ana Diaz (2)"_s, u"Ben Ng (1)"_s, u"Cy Oduya (1)"_s, u"{\"id\":\"x9\"} (1)"_s};
    // mech (2) counts d1's "mech, urgent" and d3's "mech". Each cell is split into its values for
    // this list, unlike grouping.
    QTest::newRow("each value of multi-value cells, a row counted once")
        << u"tags"_s << QStringList{u"fire (1)"_s, u"lift (1)"_s, u"mech (2)"_s, u"urgent (2)"_s};
    // Digits compare as numbers and case is ignored, so "item 2" comes before "Item 10".
    QTest::newRow("natural order ignoring case")
        << u"name"_s << QStringList{u"Crane lift (1)"_s, u"Fire plan (1)"_s,     u"item 2 (1)"_s,
                                    u"Item 10 (1)"_s,    u"Pump schedule (1)"_s, u"Smith, J report (1)"_s};
    // Numbers sort by value, so 80 and 250 come before 1250.5, not in text order.
    QTest::newRow("numbers in numeric order")
        << u"amount"_s << QStringList{u"0 (1)"_s, u"80 (1)"_s, u"250 (1)"_s, u"1250.5 (1)"_s, u"5000 (1)"_s};
}

void TestRegisterEngine::distinctValues()
{
    QFETCH(QString, column);
    QFETCH(QStringList, values);

    const RegisterDataPtr data = documentData();
    // Inside this slot, the bare name distinctValues would find the member slot first, so the free
    // function is qualified with wendox::. emptyBody and virtualWindow below do the same.
    QCOMPARE(valueLines(wendox::distinctValues(*data, column)), values);
    // The list is over the rows before filtering: a filter does not shrink it.
    QCOMPARE(valueLines(narrowValues(wendox::distinctValues(*data, column), QString())), values);
}

void TestRegisterEngine::slider_data()
{
    QTest::addColumn<QJsonArray>("numbers");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("step");

    // A maximum of 5000 gives step 100. The ends are the smallest and largest numbers, whatever
    // their order.
    QTest::newRow("0 to 5,000: step 100") << QJsonArray{0, 1200, 5000} << 0.0 << 5000.0 << 100.0;
    QTest::newRow("0 to 80: step 1") << QJsonArray{80, 0} << 0.0 << 80.0 << 1.0;
    // A maximum of 150 gives step 10, a coarser step than the 1 used for 80.
    QTest::newRow("0 to 150: step 10") << QJsonArray{0, 150} << 0.0 << 150.0 << 10.0;
    // The maximum is exactly 100 and the step stays 1, though the spread from -20 is 120. A
    // negative minimum is kept as the slider's start.
    QTest::newRow("up to exactly 100: step 1") << QJsonArray{-20, 100} << -20.0 << 100.0 << 1.0;
    // A zero spread still gets step 1, so the slider never has a step of 0.
    QTest::newRow("all values equal above 100: step 1, not 0")
        << QJsonArray{250, 250, 250} << 250.0 << 250.0 << 1.0;
    // A spread of 0.4 above 100 drops to a step of 0.01.
    QTest::newRow("a narrow spread above 100") << QJsonArray{100.5, 100.9} << 100.5 << 100.9 << 0.01;
    // With no number in the column, the slider falls back to 0 to 100, step 1.
    QTest::newRow("no numbers: 0 to 100") << QJsonArray{u"n/a"_s} << 0.0 << 100.0 << 1.0;
    // The text "n/a" is skipped, so the ends come only from 10 and 2000.
    QTest::newRow("texts among numbers are left out")
        << QJsonArray{10, u"n/a"_s, 2000} << 10.0 << 2000.0 << 100.0;
}

void TestRegisterEngine::slider()
{
    QFETCH(QJsonArray, numbers);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, step);

    const RegisterSlider s = numberSlider(*numbersData(numbers), u"quantity"_s);
    QCOMPARE(s.min, min);
    QCOMPARE(s.max, max);
    // A step such as 0.01 has no exact binary value, so it is compared fuzzily. On failure, the
    // message prints the step actually computed.
    QVERIFY2(qFuzzyCompare(s.step, step), qPrintable(QString::number(s.step)));
}

void TestRegisterEngine::sliderEnds_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("format");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    // Text is the plain format. The first four rows show that a column whose id is "size" still
    // gets byte units without any file-size format.
    const int plain = int(RegisterCellFormat::Text);
    QTest::newRow("bytes") << u"size"_s << plain << 512.0 << u"512 B"_s;
    // 1536 / 1024 = 1.5, shown with one decimal.
    QTest::newRow("kilobytes, one decimal") << u"size"_s << plain << 1536.0 << u"1.5 KB"_s;
    // One decimal is kept even for a whole number of megabytes.
    QTest::newRow("megabytes") << u"size"_s << plain << 3.0 * 1024 * 1024 << u"3.0 MB"_s;
    QTest::newRow("gigabytes") << u"size"_s << plain << 5.3 * 1024 * 1024 * 1024 << u"5.3 GB"_s;
    // Here the unit comes from the FileSize format, not the id: 11.3 MiB shows as "11.3 MB".
    QTest::newRow("file size column")
        << u"bytes"_s << int(RegisterCellFormat::FileSize) << 11.3 * 1024 * 1024 << u"11.3 MB"_s;
    // Money is shown in whole units with the locale's sign and currency: -1250.5 becomes
    // "-$1,251".
    QTest::newRow("money") << u"total"_s << int(RegisterCellFormat::Money) << -1250.5 << u"-$1,251"_s;
    // Percentages keep one decimal: 42.26 becomes "42.3%".
    QTest::newRow("percentage") << u"progress"_s << int(RegisterCellFormat::Percentage) << 42.26
                                << u"42.3%"_s;
    QTest::newRow("other columns in the local format") << u"amount"_s << plain << 5000.0 << u"5,000"_s;
    QTest::newRow("decimals kept") << u"amount"_s << plain << 1250.5 << u"1,250.5"_s;
}

void TestRegisterEngine::sliderEnds()
{
    QFETCH(QString, column);
    QFETCH(int, format);
    QFETCH(double, value);
    QFETCH(QString, text);
    // The id also serves as the label; only the format set below varies.
    RegisterColumn definition = RegisterColumn::make(column, column);
    definition.format = RegisterCellFormat(format);
    QCOMPARE(sliderEndText(definition, value), text);
}

void TestRegisterEngine::grouping_data()
{
    QTest::addColumn<QStringList>("grouping");
    QTest::addColumn<QList<RegisterSort>>("sorting");
    QTest::addColumn<QStringList>("groups");

    // With no sorting, groups come in the order their value first appears in the data: d1 Open, d2
    // Closed, d3 In review, d5 Closed, pending.
    QTest::newRow("first appearance, with counts")
        << QStringList{u"status"_s} << QList<RegisterSort>{}
        << QStringList{u"Open (3)"_s, u"Closed (1)"_s, u"In review (1)"_s, u"Closed, pending (1)"_s};
    // Under Open, the second level holds d1 by Ana, d4 with no author (the empty-text "   (1)"
    // line) and d6 by Cy, in first-appearance order.
    QTest::newRow("two levels") << QStringList{u"status"_s, u"author"_s} << QList<RegisterSort>{}
                                << QStringList{u"Open (3)"_s,
                                               u"  Ana Diaz (1)"_s,
                                               u"   (1)"_s,
                                               u"  Cy Oduya (1)"_s,
                                               u"Closed (1)"_s,
                                               u"  Ben Ng (1)"_s,
                                               u"In review (1)"_s,
                                               u"  {\"id\":\"x9\"} (1)"_s,
                                               u"Closed, pending (1)"_s,
                                               u"  Ana Diaz (1)"_s};
    // Sorting descending by the grouped column orders the groups by their value: Open, In review,
    // Closed pending, Closed.
    QTest::newRow("sorted by the grouped column")
        << QStringList{u"status"_s} << QList<RegisterSort>{{u"status"_s, true}}
        << QStringList{u"Open (3)"_s, u"In review (1)"_s, u"Closed, pending (1)"_s, u"Closed (1)"_s};
    // By amount ascending the rows run d2 0, d4 80, d6 250, d3 1250.5, d1 5000, then d5. d2 puts
    // Closed first, d4 Open next, then In review and Closed, pending.
    QTest::newRow("sorted by another column: groups follow their first sorted row")
        << QStringList{u"status"_s} << QList<RegisterSort>{{u"amount"_s, false}}
        << QStringList{u"Closed (1)"_s, u"Open (3)"_s, u"In review (1)"_s, u"Closed, pending (1)"_s};
    // The whole cell text, values joined by ", ", is the group key, so "mech, urgent" and "mech"
    // are separate groups. d4's empty cell forms a group with empty text.
    QTest::newRow("multi-value cells group by the whole cell")
        << QStringList{u"tags"_s} << QList<RegisterSort>{}
        << QStringList{u"mech, urgent (1)"_s, u"fire (1)"_s, u"mech (1)"_s, u" (1)"_s,
                       u"urgent (1)"_s,       u"lift (1)"_s};
}

void TestRegisterEngine::grouping()
{
    QFETCH(QStringList, grouping);
    QFETCH(QList<RegisterSort>, sorting);
    QFETCH(QStringList, groups);

    const RegisterDataPtr data = documentData();
    RegisterState state;
    state.grouping = grouping;
    state.sorting = sorting;
    const RegisterView view = computeView(*data, documentOptions(), state);
    QCOMPARE(outline(*data, view), groups);
    // Grouping hides no rows: all six fixture rows are still counted.
    QCOMPARE(view.filteredCount(), 6);
    // Each group's rows are a run of the view's rows holding its value.
    for (const RegisterGroup &g : view.groups) {
        // rowBegin and rowEnd index view.rows, and g.text indexes the column's texts table. Every
        // row in the run must show exactly the group's text.
        for (int i = g.rowBegin; i < g.rowEnd; ++i)
            QCOMPARE(data->text(view.rows[size_t(i)], g.column), data->column(g.column).texts.value(g.text));
    }
}

void TestRegisterEngine::groupLines_data()
{
    QTest::addColumn<RegisterState>("state");
    QTest::addColumn<QStringList>("lines");

    // With no expand state, groups start collapsed, so only the group lines appear.
    RegisterState collapsed;
    collapsed.grouping = {u"status"_s};
    QTest::newRow("collapsed") << collapsed
                               << QStringList{u"Open (3)"_s, u"Closed (1)"_s, u"In review (1)"_s,
                                              u"Closed, pending (1)"_s};
    RegisterState one = collapsed;
    // A group key is the column id, the unit separator character 0x1f, then the value text.
    toggleGroupExpanded(one, u"status\x1fOpen"_s);
    QTest::newRow("one group expanded")
        << one
        << QStringList{
               u"Open (3)"_s,           u"d1"_s, u"d4"_s, u"d6"_s, u"Closed (1)"_s, u"In review (1)"_s,
               u"Closed, pending (1)"_s};
    RegisterState all = collapsed;
    // The false passed here is taken as the current state, so the toggle expands every group. The
    // next line then collapses Closed alone.
    toggleAllGroupsExpanded(all, false);
    toggleGroupExpanded(all, u"status\x1f"_s + u"Closed"_s);
    QTest::newRow("all expanded but one") << all << QStringList{u"Open (3)"_s,   u"d1"_s,
                                                                u"d4"_s,         u"d6"_s,
                                                                u"Closed (1)"_s, u"In review (1)"_s,
                                                                u"d3"_s,         u"Closed, pending (1)"_s,
                                                                u"d5"_s};
    RegisterState nested;
    nested.grouping = {u"status"_s, u"author"_s};
    toggleAllGroupsExpanded(nested, false);
    // The filter keeps d1, d4 and d6, so only the Open group and its author subgroups appear, each
    // expanded, with rows under their subgroup.
    nested.filters = {RegisterFilter::chosen(u"status"_s, {u"Open"_s})};
    QTest::newRow("two levels expanded, filtered")
        << nested << QStringList{u"Open (3)"_s, u"Ana Diaz (1)"_s, u"d1"_s, u" (1)"_s,
                                 u"d4"_s,       u"Cy Oduya (1)"_s, u"d6"_s};
}

void TestRegisterEngine::groupLines()
{
    QFETCH(RegisterState, state);
    QFETCH(QStringList, lines);

    const RegisterDataPtr data = documentData();
    const RegisterView view = computeView(*data, documentOptions(), state);
    QCOMPARE(pageLines(*data, view), lines);
    // Checks each group's key one by one, so allGroupsExpanded must agree with the per-key state,
    // including after toggling one key.
    const bool everyGroupOpen =
        std::all_of(view.groups.begin(), view.groups.end(),
                    [&](const RegisterGroup &g) { return state.isGroupExpanded(g.key); });
    QCOMPARE(allGroupsExpanded(view, state), everyGroupOpen);
}

void TestRegisterEngine::groupSelection()
{
    const RegisterDataPtr data = documentData();
    RegisterState state;
    state.grouping = {u"status"_s};
    const RegisterView view = computeView(*data, documentOptions(), state);
    // Index 0 is Open and index 1 is Closed, because top groups follow first appearance in the
    // data.
    const RegisterGroup &open = view.groups[0];
    const RegisterGroup &closed = view.groups[1];
    QCOMPARE(groupText(*data, open), u"Open"_s);

    // One row of the group: half-ticked; the group's box then selects all of it.
    state.selected = {u"d4"_s};
    // The mask is computed from the selected ids. A group with only d4 of its three rows selected
    // shows the partial state.
    QCOMPARE(groupCheckState(view, open, selectionMask(*data, state)), Qt::PartiallyChecked);
    // A partial group is completed: all three of its rows become selected.
    toggleGroupSelected(*data, view, open, state);
    QCOMPARE(state.selected, (QSet<QString>{u"d1"_s, u"d4"_s, u"d6"_s}));
    QCOMPARE(groupCheckState(view, open, selectionMask(*data, state)), Qt::Checked);
    QCOMPARE(groupCheckState(view, closed, selectionMask(*data, state)), Qt::Unchecked);
    // Counts selected rows among the view's filtered rows: d1, d4 and d6 are all visible, so 3.
    QCOMPARE(selectedFilteredCount(view, selectionMask(*data, state)), 3);
    QCOMPARE(selectionFooter(3, view.filteredCount()), u"3 of 6 rows selected."_s);

    // Ticked: the box clears the group and leaves other selections.
    state.selected.insert(u"d2"_s);
    // A fully ticked group is cleared, which removes d1, d4 and d6 but keeps d2, outside the
    // group.
    toggleGroupSelected(*data, view, open, state);
    QCOMPARE(state.selected, QSet<QString>{u"d2"_s});

    // Selected rows that a filter hides are not counted.
    state.filters = {RegisterFilter::chosen(u"status"_s, {u"Open"_s})};
    const RegisterView filtered = computeView(*data, documentOptions(), state);
    // The Open filter hides d2, the only selected row, so the visible count drops to 0 while
    // state.selected keeps d2.
    QCOMPARE(selectedFilteredCount(filtered, selectionMask(*data, state)), 0);
}

void TestRegisterEngine::aggregates()
{
    const RegisterDataPtr data = documentData();
    RegisterState state;
    state.grouping = {u"status"_s};
    const RegisterView view = computeView(*data, documentOptions(), state);
    const int amount = data->columnIndex(u"amount"_s);
    QStringList cells;
    // Aggregates are taken for the top-level groups only, one cell each for the amount column.
    for (int g = 0; g < view.topGroups; ++g)
        cells.append(aggregateCell(*data, view, view.groups[size_t(g)], amount));
    // Open 5000 + 80 + 250; Closed 0; In review 1250.5; Closed, pending has no number.
    QCOMPARE(cells, (QStringList{u"5,330"_s, u"0"_s, u"1,250.50"_s, QString()}));
    // A text column yields no aggregate, even for a group with rows.
    QCOMPARE(aggregateCell(*data, view, view.groups[0], data->columnIndex(u"name"_s)), QString());
}

void TestRegisterEngine::sorting_data()
{
    QTest::addColumn<QList<RegisterSort>>("sorting");
    QTest::addColumn<QStringList>("ids");

    // Splits the space-separated literal into the expected id list.
    auto ids = [](const char *list) {
        return QString::fromLatin1(list).split(u' ');
    };
    // The names run Crane lift (d6), Fire plan (d2), item 2 (d4), Item 10 (d3), Pump schedule
    // (d1), Smith, J report (d5). Natural order puts 2 before 10 across case.
    QTest::newRow("natural text order, ignoring case")
        << QList<RegisterSort>{{u"name"_s, false}} << ids("d6 d2 d4 d3 d1 d5");
    QTest::newRow("text descending") << QList<RegisterSort>{{u"name"_s, true}} << ids("d5 d1 d3 d4 d2 d6");
    // d5 has no amount and stays last even in descending order, after d1 5000 down to d2 0.
    QTest::newRow("numbers descending, missing last")
        << QList<RegisterSort>{{u"amount"_s, true}} << ids("d1 d3 d6 d4 d2 d5");
    QTest::newRow("numbers ascending, missing still last")
        << QList<RegisterSort>{{u"amount"_s, false}} << ids("d2 d4 d6 d3 d1 d5");
    // Both rows by Ana Diaz, d1 and d5, keep data order. The JSON-text record d3 comes after the
    // names, and the missing author d4 comes last.
    QTest::newRow("records by what they show, ties in data order")
        << QList<RegisterSort>{{u"author"_s, false}} << ids("d1 d5 d2 d6 d3 d4");
    // Cells are compared as instants, so moments written in different zones still order by real
    // time.
    QTest::newRow("moments by time, whatever their zone")
        << QList<RegisterSort>{{u"dateModified"_s, false}} << ids("d4 d3 d6 d5 d1 d2");
    // Status ascending first; within Open, amount descending gives d1 5000, d6 250, d4 80.
    QTest::newRow("two keys") << QList<RegisterSort>{{u"status"_s, false}, {u"amount"_s, true}}
                              << ids("d2 d5 d3 d1 d6 d4");
    // Descending reverses the keys but not ties: the Open rows stay d1, d4, d6 in data order.
    QTest::newRow("descending keeps ties in data order")
        << QList<RegisterSort>{{u"status"_s, true}} << ids("d1 d4 d6 d3 d5 d2");
    // Sorting by a missing column is ignored rather than failing, and rows keep data order.
    QTest::newRow("unknown column leaves the order")
        << QList<RegisterSort>{{u"nothing"_s, false}} << ids("d1 d2 d3 d4 d5 d6");
}

void TestRegisterEngine::sorting()
{
    QFETCH(QList<RegisterSort>, sorting);
    QFETCH(QStringList, ids);

    const RegisterDataPtr data = documentData();
    RegisterState state;
    state.sorting = sorting;
    QCOMPARE(rowIds(*data, computeView(*data, documentOptions(), state).rows), ids);
}

void TestRegisterEngine::sortingMatchesReferenceOnLargeInput()
{
    // Enough rows for the radix sort, with negatives, zeros of both signs,
    // duplicates, huge values, texts with digits and missing cells.
    std::mt19937 random(7);
    QJsonArray rows;
    const int n = 5000;
    for (int i = 0; i < n; ++i) {
        QJsonObject row{{u"id"_s, u"r%1"_s.arg(i)}};
        // Kind 0 leaves amount missing, 1 gives -0.0, 2 gives plus or minus 1e300, and 3 to 9 give
        // eighths between -125 and 125. Kind 5 also drops the code below.
        const int kind = int(random() % 10);
        if (kind > 0) {
            const double number = kind == 1   ? -0.0
                                  : kind == 2 ? 1e300 * ((random() % 2) ? 1 : -1)
                                              : double(int(random() % 2001) - 1000) / 8;
            row.insert(u"amount"_s, number);
        }
        if (kind != 5)
            row.insert(u"code"_s, u"Item %1-%2"_s.arg(random() % 50).arg(random() % 3 ? u"a"_s : u"B"_s));
        rows.append(row);
    }
    const RegisterDataPtr data = RegisterData::build(
        rows, {RegisterColumn::make(u"amount"_s, u"Amount"_s), RegisterColumn::make(u"code"_s, u"Code"_s)});
    const int amount = data->columnIndex(u"amount"_s);
    const int code = data->columnIndex(u"code"_s);

    // The code key is tried in both directions. Amount stays ascending, so missing values must
    // sort last either way.
    for (const bool descending : {false, true}) {
        std::vector<qint32> reference(static_cast<size_t>(n));
        std::iota(reference.begin(), reference.end(), 0);
        // code descending-or-not, then amount ascending; missing values last.
        std::stable_sort(reference.begin(), reference.end(), [&](qint32 a, qint32 b) {
            const QString ca = data->text(a, code);
            const QString cb = data->text(b, code);
            // When exactly one code is missing, the row with the code comes first, so missing
            // codes go last regardless of direction.
            if (ca.isNull() != cb.isNull())
                return cb.isNull();
            if (!ca.isNull()) {
                const int c = naturalCompare(ca, cb);
                if (c != 0)
                    return descending ? c > 0 : c < 0;
            }
            // A missing amount is read as NaN in the column's numbers, so isnan detects it.
            const double na = data->column(amount).numbers[size_t(a)];
            const double nb = data->column(amount).numbers[size_t(b)];
            if (std::isnan(na) != std::isnan(nb))
                return std::isnan(nb);
            // Reached when both codes are missing or equal. Neither NaN and na < nb orders by
            // value; two NaNs return false and keep index order.
            return !std::isnan(na) && na < nb;
        });
        std::vector<qint32> rowsSorted(static_cast<size_t>(n));
        std::iota(rowsSorted.begin(), rowsSorted.end(), 0);
        // sortRows reorders the row index vector in place, using the same keys as the reference.
        sortRows(*data, rowsSorted, {{u"code"_s, descending}, {u"amount"_s, false}});
        // QVERIFY compares the whole std::vector with ==, so a failure reports only that the
        // orders differ.
        QVERIFY(rowsSorted == reference);
    }
}

void TestRegisterEngine::paging_data()
{
    QTest::addColumn<RegisterState>("state");
    QTest::addColumn<bool>("fixedViewport");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<int>("firstLine");
    QTest::addColumn<int>("lineCount");

    RegisterState first;
    // The 130 rows of manyRows at 50 per page make 3 pages: 50, 50 and 30.
    QTest::newRow("first page of 50") << first << false << 1 << 3 << 0 << 50;
    RegisterState last;
    last.page = 3;
    QTest::newRow("last page holds the rest") << last << false << 3 << 3 << 100 << 30;
    RegisterState beyond;
    beyond.page = 9;
    // A page past the end is clamped to the last page, not shown empty.
    QTest::newRow("a page beyond the last shows the last") << beyond << false << 3 << 3 << 100 << 30;
    RegisterState larger;
    // A page size of 200 fits all 130 rows on one page.
    setPageSize(larger, 200);
    QTest::newRow("one page of 200") << larger << false << 1 << 1 << 0 << 130;
    RegisterState filtered;
    filtered.filters = {RegisterFilter::chosen(u"status"_s, {u"Open"_s})};
    // The Open filter leaves the 33 rows with i % 4 == 0, all on one page.
    QTest::newRow("filtered rows page") << filtered << false << 1 << 1 << 0 << 33;
    RegisterState none;
    none.filters = {RegisterFilter::chosen(u"status"_s, {u"Nothing"_s})};
    // With no rows there is still one page, so the footer reads "Page 1 of 1".
    QTest::newRow("no rows: page 1 of 1") << none << false << 1 << 1 << 0 << 0;
    RegisterState grouped;
    grouped.grouping = {u"status"_s};
    grouped.expandAll = true;
    grouped.page = 3;
    // Four group lines plus 130 rows make 134 lines, so page 3 starts at 100 and holds 34.
    QTest::newRow("group rows take their place on pages") << grouped << false << 3 << 3 << 100 << 34;
    // The state asks for page 3, but the fixed viewport shows all 130 rows as one page.
    QTest::newRow("fixed viewport: every row, no paging") << last << true << 1 << 1 << 0 << 130;
}

void TestRegisterEngine::paging()
{
    QFETCH(RegisterState, state);
    QFETCH(bool, fixedViewport);
    QFETCH(int, page);
    QFETCH(int, pageCount);
    QFETCH(int, firstLine);
    QFETCH(int, lineCount);

    const RegisterDataPtr data = manyRows(130);
    RegisterOptions options;
    options.fixedViewport = fixedViewport;
    const RegisterView view = computeView(*data, options, state);
    QCOMPARE(view.page, page);
    QCOMPARE(view.pageCount, pageCount);
    QCOMPARE(view.firstLine, firstLine);
    QCOMPARE(view.lineCount, lineCount);
    // The footer text is built from the same page and page count the view reports.
    QCOMPARE(pageFooter(view), u"Page %1 of %2"_s.arg(page).arg(pageCount));
}

void TestRegisterEngine::labels_data()
{
    QTest::addColumn<RegisterColumn>("column");
    QTest::addColumn<QString>("filterLabel");
    QTest::addColumn<QString>("groupingLabel");
    QTest::addColumn<QString>("header");

    RegisterColumn bare;
    // With only an id, the filter and group labels turn the camel-case id into words. The export
    // header stays the raw id.
    bare.id = u"revisionDate"_s;
    QTest::newRow("id in words") << bare << u"Revision Date"_s << u"Revision Date"_s << u"revisionDate"_s;
    // make sets "Host" as the label used for filters and grouping, while the export header is
    // still the id.
    RegisterColumn sortable = RegisterColumn::make(u"hostOrgId"_s, u"Host"_s);
    QTest::newRow("sortable header") << sortable << u"Host"_s << u"Host"_s << u"hostOrgId"_s;
    RegisterColumn labelled = sortable;
    labelled.label = u"Host organisation"_s;
    // label changes the grouping label and export header but not the filter label, which stays
    // "Host".
    QTest::newRow("own label first when grouping")
        << labelled << u"Host"_s << u"Host organisation"_s << u"Host organisation"_s;
    RegisterColumn named = labelled;
    named.displayName = u"Host org"_s;
    // displayName outranks label in the export header only.
    QTest::newRow("display name before label in exports")
        << named << u"Host"_s << u"Host organisation"_s << u"Host org"_s;
    RegisterColumn text = named;
    text.headerText = u"Host (text)"_s;
    // headerText outranks both displayName and label in the export header.
    QTest::newRow("header text first in exports")
        << text << u"Host"_s << u"Host organisation"_s << u"Host (text)"_s;
}

void TestRegisterEngine::labels()
{
    QFETCH(RegisterColumn, column);
    QFETCH(QString, filterLabel);
    QFETCH(QString, groupingLabel);
    QFETCH(QString, header);
    QCOMPARE(columnLabel(column), filterLabel);
    QCOMPARE(groupLabel(column), groupingLabel);
    QCOMPARE(exportHeader(column), header);
}

void TestRegisterEngine::filterKindsAndTextBoxes_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("textBox");
    QTest::addColumn<bool>("descendingFirst");

    const int values = int(RegisterFilterKind::Values);
    // A text column filters by chosen values, offers a text box and sorts ascending first.
    QTest::newRow("text") << u"name"_s << values << true << false;
    // The first row's amount is a number, which makes a range filter with no text box, sorted
    // descending first.
    QTest::newRow("first row a number")
        << u"amount"_s << int(RegisterFilterKind::NumberRange) << false << true;
    // dateModified gets a date range from its id alone.
    QTest::newRow("dateModified by its id")
        << u"dateModified"_s << int(RegisterFilterKind::DateRange) << false << false;
    // The id "size" holds texts like "2 KB" and gets a value list without a text box.
    QTest::newRow("size by its id, though it holds texts") << u"size"_s << values << false << false;
    // A Date format whose first row holds a date string still filters by values, not by date
    // range.
    QTest::newRow("first row a date value") << u"issued"_s << values << false << false;
    QTest::newRow("records") << u"author"_s << values << true << true;
    // The selection column is expected to sort descending first, with no text box.
    QTest::newRow("the selection column") << u"select"_s << values << false << true;
}

void TestRegisterEngine::filterKindsAndTextBoxes()
{
    QFETCH(QString, column);
    QFETCH(int, kind);
    QFETCH(bool, textBox);
    QFETCH(bool, descendingFirst);

    QList<RegisterColumn> columns = documentColumns();
    columns.append(RegisterColumn::make(u"size"_s, u"Size"_s));
    RegisterColumn issued = RegisterColumn::make(u"issued"_s, u"Issued"_s);
    issued.format = RegisterCellFormat::Date;
    columns.append(issued);
    // Only row 0 gets the size and issued cells. Rows hold values, so the object is copied out,
    // changed and written back into the array.
    QJsonArray rows = documentRows();
    QJsonObject first = rows[0].toObject();
    first.insert(u"size"_s, u"2 KB"_s);
    first.insert(u"issued"_s, u"2024-03-04"_s);
    rows[0] = first;
    const RegisterDataPtr data = RegisterData::build(rows, columns);
    // Each column is judged on this data, so kind, text box and sort direction are all checked
    // against the same register.
    QCOMPARE(int(filterKind(*data, column)), kind);
    QCOMPARE(hasTextBox(*data, column), textBox);
    QCOMPARE(sortsDescendingFirst(*data, column), descendingFirst);
}

void TestRegisterEngine::datePresets_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<QDate>("start");

    // 2024-03-10 minus 7 days is Mar 3.
    QTest::newRow("Last 7 days") << 7 << QDate(2024, 3, 3);
    // Minus 14 days gives Feb 25.
    QTest::newRow("Last 14 days") << 14 << QDate(2024, 2, 25);
    // 2024 is a leap year, so minus 30 days crosses Feb 29 and gives Feb 9.
    QTest::newRow("Last 30 days") << 30 << QDate(2024, 2, 9);
    QTest::newRow("Last 90 days") << 90 << QDate(2023, 12, 11);
    // Minus 365 days gives Mar 11, not Mar 10, because the year back includes Feb 29, 2024.
    QTest::newRow("Last 365 days") << 365 << QDate(2023, 3, 11);
}

void TestRegisterEngine::datePresets()
{
    QFETCH(int, days);
    QFETCH(QDate, start);

    // Late afternoon in Sydney; from the start of that day back to the whole of today.
    const RegisterDateRange range = lastDaysRange(days, QDateTime(QDate(2024, 3, 10), QTime(17, 30)));
    // The start is midnight local time on the day reached by counting back from today.
    QCOMPARE(range.start, QDateTime(start, QTime(0, 0)));
    // Only the date is pinned here: the end must fall on Mar 10, which the filter below extends to
    // the whole day.
    QCOMPARE(range.end.date(), QDate(2024, 3, 10));
    const RegisterDataPtr data = documentData();
    RegisterState state;
    state.filters = {RegisterFilter::dateRange(u"dateModified"_s, range.start, range.end)};
    // d1 was modified at 23:59 today, local time.
    QVERIFY(rowIds(*data, filterRows(*data, documentOptions(), state)).contains(u"d1"_s));
}

void TestRegisterEngine::chips_data()
{
    QTest::addColumn<RegisterFilter>("filter");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");

    using F = RegisterFilter;
    // Up to two chosen values are listed in full, joined by ", ".
    QTest::newRow("two values") << F::chosen(u"status"_s, {u"Open"_s, u"Closed"_s}) << u"Status"_s
                                << u"Open, Closed"_s;
    // Past two, the first two are shown and the rest counted: four values give "+ 2 more".
    QTest::newRow("more values") << F::chosen(u"status"_s, {u"Open"_s, u"Closed"_s, u"Void"_s, u"Draft"_s})
                                 << u"Status"_s << u"Open, Closed + 2 more"_s;
    // Both ends use the locale's number format, joined by " - ".
    QTest::newRow("number range") << F::numberRange(u"amount"_s, 80, 5000) << u"Amount"_s << u"80 - 5,000"_s;
    // Two chosen numbers become the same range chip as an explicit range.
    QTest::newRow("number range read from the address")
        << F::chosen(u"amount"_s, {u"80"_s, u"5000"_s}) << u"Amount"_s << u"80 - 5,000"_s;
    // The chip label is the column's label "Modified", and the ends use medium dates.
    QTest::newRow("date range in medium dates")
        << F::dateRange(u"dateModified"_s, sydneyDay(2024, 3, 1), sydneyDay(2024, 3, 10)) << u"Modified"_s
        << u"Mar 1, 2024 - Mar 10, 2024"_s;
    // A text filter's chip shows the text as typed.
    QTest::newRow("text") << F::contains(u"notes"_s, u"crane"_s) << u"Notes"_s << u"crane"_s;
}

void TestRegisterEngine::chips()
{
    QFETCH(RegisterFilter, filter);
    QFETCH(QString, label);
    QFETCH(QString, text);

    const RegisterDataPtr data = documentData();
    RegisterState state;
    state.filters = {filter};
    // One chip per filter is expected, so exactly one here.
    const QList<RegisterChip> chips = filterChips(*data, state);
    QCOMPARE(chips.size(), 1);
    QCOMPARE(chips[0].label, label);
    QCOMPARE(chips[0].text, text);
}

void TestRegisterEngine::emptyBody_data()
{
    QTest::addColumn<bool>("searchFirst");
    QTest::addColumn<bool>("unavailableOffline");
    QTest::addColumn<bool>("offline");
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");

    using K = RegisterEmptyBody::Kind;
    // With no search and no rows, the body shows the plain no-results text.
    QTest::newRow("no rows") << false << false << false << QString() << int(K::NoResults) << u"No results."_s;
    QTest::newRow("a search finds nothing") << false << false << false << u"zz"_s << int(K::NoMatches)
                                            << u"No results match your search criteria."_s;
    // A search of only spaces counts as no search, so the message is the plain one.
    QTest::newRow("a space is no search")
        << false << false << false << u" "_s << int(K::NoResults) << u"No results."_s;
    // In search-first mode the prompt is shown until a search is made, with its minimum length in
    // the text.
    QTest::newRow("search first, before searching")
        << true << false << false << QString() << int(K::SearchPrompt)
        << u"Search by name or email (minimum 3 characters) to find users."_s;
    QTest::newRow("search first, after searching") << true << false << false << u"zz"_s << int(K::NoMatches)
                                                   << u"No results match your search criteria."_s;
    // The offline kind carries a null text.
    QTest::newRow("unavailable offline, offline")
        << false << true << true << QString() << int(K::Offline) << QString();
    // When online, an offline-only register falls back to the plain empty text.
    QTest::newRow("unavailable offline, online")
        << false << true << false << QString() << int(K::NoResults) << u"No results."_s;
}

void TestRegisterEngine::emptyBody()
{
    QFETCH(bool, searchFirst);
    QFETCH(bool, unavailableOffline);
    QFETCH(bool, offline);
    QFETCH(QString, search);
    QFETCH(int, kind);
    QFETCH(QString, text);

    RegisterOptions options;
    options.searchFirst = searchFirst;
    options.unavailableOffline = unavailableOffline;
    RegisterState state;
    state.search = search;
    // The third argument is the row count. Zero rows is the only case that chooses a message.
    const RegisterEmptyBody body = wendox::emptyBody(options, state, 0, offline);
    QCOMPARE(int(body.kind), kind);
    QCOMPARE(body.text, text);
    // With one row, every combination gives the None kind, so no empty message shows.
    QCOMPARE(int(wendox::emptyBody(options, state, 1, offline).kind), int(RegisterEmptyBody::Kind::None));
}

void TestRegisterEngine::footers()
{
    QCOMPARE(selectionFooter(0, 5), u"0 of 5 rows selected."_s);
    // A total of 1 uses the singular "row".
    QCOMPARE(selectionFooter(1, 1), u"1 of 1 row selected."_s);
    // A total of 0 keeps the plural.
    QCOMPARE(selectionFooter(0, 0), u"0 of 0 rows selected."_s);
}

void TestRegisterEngine::virtualWindow_data()
{
    QTest::addColumn<double>("scrollTop");
    QTest::addColumn<double>("height");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");

    // last is an exclusive end, as the 5-row case gives last 5. At the top, 0 to 22 covers the
    // visible rows and 12 below.
    QTest::newRow("top: the visible rows and 12 below") << 0.0 << 480.0 << 1000 << 0 << 22;
    // 88 to 122 spans 34 rows: the visible ones plus 12 beyond each edge.
    QTest::newRow("middle: 12 beyond each edge") << 4800.0 << 480.0 << 1000 << 88 << 122;
    // Scrolling 20 past a row boundary brings a partly visible row in at the bottom, so last grows
    // to 123 while first stays 88.
    QTest::newRow("part of a row shows it") << 4820.0 << 480.0 << 1000 << 88 << 123;
    // The window is cut at the row count, and first stays 12 above the top visible row.
    QTest::newRow("bottom stops at the last row") << 47000.0 << 480.0 << 1000 << 967 << 1000;
    QTest::newRow("fewer rows than the viewport") << 0.0 << 480.0 << 5 << 0 << 5;
    // An empty list gives the empty window 0 to 0.
    QTest::newRow("no rows") << 0.0 << 480.0 << 0 << 0 << 0;
}

void TestRegisterEngine::virtualWindow()
{
    QFETCH(double, scrollTop);
    QFETCH(double, height);
    QFETCH(int, count);
    QFETCH(int, first);
    QFETCH(int, last);
    const RegisterWindow window = wendox::virtualWindow(scrollTop, height, count);
    QCOMPARE(window.first, first);
    QCOMPARE(window.last, last);
}

// Generates a main that runs the test object under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestRegisterEngine)
#include "tst_registerengine.moc"
