// The register's state: how toolbar changes move it, the address form that
// links and reloads a register, "Reset", and saved views.

#include "registerengine.h"
#include "registerfixture.h"
#include "registerstate.h"

#include <QJsonDocument>
#include <QTest>
#include <QUrl>

using namespace wendox;
using namespace wendox::test;
using namespace Qt::StringLiterals;

// The metatype declarations let QTest data columns and QFETCH carry these register types and
// optional doubles by value. Without them, addColumn and QFETCH for these types would not compile.
Q_DECLARE_METATYPE(wendox::RegisterFilter)
Q_DECLARE_METATYPE(wendox::RegisterSort)
Q_DECLARE_METATYPE(wendox::RegisterState)
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// Parses ISO-8601 text with milliseconds into a QDateTime, so test rows and expected results are
// built from the same moments. Text that does not parse gives an invalid QDateTime, which would
// make a date-range row compare against a different filter.
QDateTime utc(const char *text)
{
    return QDateTime::fromString(QLatin1String(text), Qt::ISODateWithMs);
}

// Adds three columns to the document columns. The first, "location", has a groupExpansion naming
// "building" and "level", and those two columns are appended after it, so columnNamed can find
// every column that grouping by location touches.
QList<RegisterColumn> columnsWithLocation()
{
    QList<RegisterColumn> columns = documentColumns();
    RegisterColumn location = RegisterColumn::make(u"location"_s, u"Location"_s);
    location.groupExpansion = {u"building"_s, u"level"_s};
    columns.append(location);
    columns.append(RegisterColumn::make(u"building"_s, u"Building"_s));
    columns.append(RegisterColumn::make(u"level"_s, u"Level"_s));
    return columns;
}

// Searches the list by id and returns a reference into the caller's list, so that list must
// outlive every use of the result. A missing id stops the whole test run through qFatal instead of
// returning, which is why nothing follows the loop.
const RegisterColumn &columnNamed(const QList<RegisterColumn> &columns, const QString &id)
{
    for (const RegisterColumn &c : columns) {
        if (c.id == id)
            return c;
    }
    qFatal("no column %s", qPrintable(id));
}

// Adds a default sorting (dateModified, descending) and a default grouping (status) to the
// document options. This lets tests tell "fell back to the register's defaults" apart from "left
// empty".
RegisterOptions optionsWithDefaults()
{
    RegisterOptions options = documentOptions();
    options.defaultSorting = {{u"dateModified"_s, true}};
    options.defaultGrouping = {u"status"_s};
    return options;
}

// Writes the object as compact JSON so whole view configs can be compared byte for byte.
// QJsonObject keeps its keys sorted, which is why the expected text has "desc" before "id" and the
// top-level keys in alphabetical order.
QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// Each private slot runs as one test. A slot ending in _data fills the rows that its namesake then
// runs once per row, reading each row back with QFETCH.
class TestRegisterState : public QObject {
    Q_OBJECT

private slots:
    void addressFilter_data();
    void addressFilter();
    void addressNumberRange_data();
    void addressNumberRange();
    void addressThroughUrl_data();
    void addressThroughUrl();
    void openFromAddress_data();
    void openFromAddress();
    void openWithStatusFilterPageAndSize();
    void chosenValues();
    void allValuesEntry_data();
    void allValuesEntry();
    void sortClicks_data();
    void sortClicks();
    void groupingToggles();
    void pageGoesBackToFirst_data();
    void pageGoesBackToFirst();
    void resetVisible_data();
    void resetVisible();
    void viewConfig();
    void applyView_data();
    void applyView();
    void clearView();
    void forgetActiveView_data();
    void forgetActiveView();
};

// Each row pairs a filter with its exact address text. The test checks both directions: encoding
// gives that text, and decoding the text gives the filter back.
void TestRegisterState::addressFilter_data()
{
    QTest::addColumn<RegisterFilter>("filter");
    QTest::addColumn<QString>("text");

    using F = RegisterFilter;
    // Plain values are joined by commas with no quoting. The rows below show quoting only where a
    // bare value would read back differently; quotation marks inside a quoted value are doubled.
    QTest::newRow("plain values joined by commas")
        << F::chosen(u"status"_s, {u"Open"_s, u"Closed"_s}) << u"Open,Closed"_s;
    QTest::newRow("a value with a comma comes back intact")
        << F::chosen(u"author"_s, {u"Smith, J"_s, u"Ana Diaz"_s}) << u"\"Smith, J\",Ana Diaz"_s;
    QTest::newRow("a value with a comma and quotation marks")
        << F::chosen(u"name"_s, {u"5\" pipe, \"long\""_s}) << u"\"5\"\" pipe, \"\"long\"\"\""_s;
    // A quotation mark that is not at the start and has no comma next to it is written as it
    // stands.
    QTest::newRow("a quotation mark inside a plain value stays plain")
        << F::chosen(u"name"_s, {u"5\" pipe"_s}) << u"5\" pipe"_s;
    QTest::newRow("a value opening with a quotation mark")
        << F::chosen(u"name"_s, {u"\"Quoted\""_s}) << u"\"\"\"Quoted\"\"\""_s;
    // A leading tilde is quoted because a bare tilde prefix marks a text filter, as the "pump,
    // main" row shows.
    QTest::newRow("a value opening with a tilde") << F::chosen(u"name"_s, {u"~draft"_s}) << u"\"~draft\""_s;
    // A sole empty value is written as two quotation marks. A bare empty parameter would yield no
    // filter at all, as the "an empty parameter" row in openFromAddress expects.
    QTest::newRow("one empty value") << F::chosen(u"name"_s, {QString()}) << u"\"\""_s;
    // Bare, the CSV reader would take it for a byte order mark and drop it.
    QTest::newRow("a value opening with a byte order mark")
        << F::chosen(u"name"_s, {u"\uFEFFn"_s, u"b"_s}) << u"\"\uFEFFn\",b"_s;
    // Among other values, an empty one needs no quotes: ",Open" splits into two fields, and the
    // first is empty.
    QTest::newRow("an empty value among others")
        << F::chosen(u"name"_s, {QString(), u"Open"_s}) << u",Open"_s;
    QTest::newRow("a line break") << F::chosen(u"name"_s, {u"a\nb"_s}) << u"\"a\nb\""_s;
    // Spaces around a value are neither trimmed nor quoted.
    QTest::newRow("spaces kept") << F::chosen(u"name"_s, {u" a "_s, u"b"_s}) << u" a ,b"_s;
    // A contains filter is written as a tilde followed by the raw text, and its comma is not
    // quoted or split.
    QTest::newRow("a text filter stays a text")
        << F::contains(u"name"_s, u"pump, main"_s) << u"~pump, main"_s;
    // Both ends of a date range are written as UTC moments with milliseconds, joined by a comma.
    QTest::newRow("a date range as two moments")
        << F::dateRange(u"dateModified"_s, utc("2024-03-01T00:00:00.000Z"), utc("2024-03-10T13:00:00.000Z"))
        << u"2024-03-01T00:00:00.000Z,2024-03-10T13:00:00.000Z"_s;
    // An invalid QDateTime as the start leaves the first field empty, giving a range that is open
    // at the start.
    QTest::newRow("a date range open at the start")
        << F::dateRange(u"dateModified"_s, QDateTime(), utc("2024-03-10T13:00:00.000Z"))
        << u",2024-03-10T13:00:00.000Z"_s;
}

void TestRegisterState::addressFilter()
{
    QFETCH(RegisterFilter, filter);
    QFETCH(QString, text);

    // Encoding is checked first. Decoding then receives the column looked up by id, so a text on a
    // date column can come back as a date range.
    QCOMPARE(encodeAddressFilter(filter), text);
    const QList<RegisterColumn> columns = documentColumns();
    RegisterFilter decoded =
        decodeAddressFilter(filter.columnId, text, &columnNamed(columns, filter.columnId));
    // An empty value reads back as an empty text, not a null one.
    for (QString &v : decoded.values) {
        // Only empty values are replaced with null strings, so the comparison matches rows that
        // were built with QString().
        if (v.isEmpty())
            v = QString();
    }
    QCOMPARE(decoded, filter);
}

// Rows give the optional bounds of a number range and the text they should encode to.
void TestRegisterState::addressNumberRange_data()
{
    QTest::addColumn<std::optional<double>>("min");
    QTest::addColumn<std::optional<double>>("max");
    QTest::addColumn<QString>("text");

    // Whole numbers are written without a decimal part, so 80.0 becomes "80".
    QTest::newRow("both ends") << std::optional(80.0) << std::optional(5000.0) << u"80,5000"_s;
    QTest::newRow("decimals") << std::optional(0.5) << std::optional(1250.25) << u"0.5,1250.25"_s;
    QTest::newRow("negative") << std::optional(-250.0) << std::optional(0.0) << u"-250,0"_s;
    // An absent upper bound leaves the field after the comma empty, giving "10,".
    QTest::newRow("open end") << std::optional(10.0) << std::optional<double>() << u"10,"_s;
}

void TestRegisterState::addressNumberRange()
{
    QFETCH(std::optional<double>, min);
    QFETCH(std::optional<double>, max);
    QFETCH(QString, text);

    const RegisterFilter range = RegisterFilter::numberRange(u"amount"_s, min, max);
    QCOMPARE(encodeAddressFilter(range), text);
    // The address holds two values; on a column of numbers they read as the range.
    const RegisterFilter decoded = decodeAddressFilter(u"amount"_s, text, nullptr);
    QCOMPARE(decoded.kind, RegisterFilter::Kind::Values);
    QCOMPARE(resolveFilter(*documentData(), decoded), range);
    // On a column of texts they stay two values.
    const RegisterFilter onText = decodeAddressFilter(u"name"_s, text, nullptr);
    // The decoded values are rewrapped as a chosen filter on "name", and resolveFilter is expected
    // to keep it a values filter.
    QCOMPARE(resolveFilter(*documentData(), RegisterFilter::chosen(u"name"_s, onText.values)).kind,
             RegisterFilter::Kind::Values);
}

// Rows hold filter values and search texts that contain URL delimiters, percent signs, quotation
// marks and non-ASCII characters. Each must survive being written into a URL, fully encoded and
// parsed again.
void TestRegisterState::addressThroughUrl_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("search");

    QTest::newRow("plain") << QStringList{u"Open"_s, u"Closed"_s} << u"pump"_s;
    QTest::newRow("URL delimiters in values")
        << QStringList{u"A&B=C"_s, u"#1"_s, u"50%"_s, u"a+b"_s} << u"x&search=y"_s;
    QTest::newRow("commas, quotes and non-ASCII")
        << QStringList{u"Smith, J"_s, u"\"Größe\" €"_s} << u"Größe"_s;
    // These are literal texts, not escapes. They must come back as "%2C", "a%20b" and "%41", not
    // decoded one more time.
    QTest::newRow("percent-encoded look-alikes") << QStringList{u"%2C"_s, u"a%20b"_s} << u"%41"_s;
}

void TestRegisterState::addressThroughUrl()
{
    QFETCH(QStringList, values);
    QFETCH(QString, search);

    const QList<RegisterColumn> columns = documentColumns();
    const RegisterOptions options = documentOptions();
    RegisterState state;
    setFilter(state, RegisterFilter::chosen(u"status"_s, values));
    setSearch(state, search);
    // The page and page size are set directly on the state, bypassing setPage and setPageSize.
    state.page = 3;
    state.pageSize = 100;

    QUrl url(u"wendox://app/org1/p1/documents/register"_s);
    // The query already holds an unrelated "tab" parameter plus stale filter_status and page
    // parameters. writeRegisterAddress has to replace the register's parameters while leaving
    // "tab" alone.
    QUrlQuery query(u"tab=files&filter_status=Stale&page=9"_s);
    writeRegisterAddress(query, state, options);
    url.setQuery(query);
    // Rebuilding the URL from its fully encoded string imitates a link that is copied and opened
    // again.
    const QUrl reread(url.toString(QUrl::FullyEncoded));
    const QUrlQuery readQuery(reread);

    // Other parameters stay; stale register parameters go.
    QCOMPARE(readQuery.queryItemValue(u"tab"_s, QUrl::FullyDecoded), u"files"_s);
    // Exactly one filter_status remains, so the stale "Stale" value was replaced rather than kept
    // alongside the new one.
    QCOMPARE(readQuery.allQueryItemValues(u"filter_status"_s, QUrl::FullyDecoded).size(), 1);
    const RegisterState back = registerStateFromAddress(readQuery, columns, options);
    QCOMPARE(back.filters, state.filters);
    QCOMPARE(back.search, search);
    QCOMPARE(back.page, 3);
    QCOMPARE(back.pageSize, 100);
}

// Rows give a raw query and the filters, search, page and page size expected from it. Every row
// with input that is missing or out of range falls back to page 1 and size 50.
void TestRegisterState::openFromAddress_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<RegisterFilter>>("filters");
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("size");

    using F = RegisterFilter;
    const QList<F> none;
    QTest::newRow("nothing") << QString() << none << QString() << 1 << 50;
    QTest::newRow("search") << u"search=pump%20room"_s << none << u"pump room"_s << 1 << 50;
    // The order of parameters does not matter: a page given before the filters is still read.
    QTest::newRow("page before the filters still counts")
        << u"page=2&filter_status=Open"_s << QList{F::chosen(u"status"_s, {u"Open"_s})} << QString() << 2
        << 50;
    // 30 is not an offered size, so the size stays 50. 100 is accepted in other tests in this
    // file.
    QTest::newRow("a size that is not offered") << u"size=30"_s << none << QString() << 1 << 50;
    // Pages below 1, and pages that are not numbers, fall back to 1 (this row and the next two).
    QTest::newRow("page 0") << u"page=0"_s << none << QString() << 1 << 50;
    QTest::newRow("negative page") << u"page=-3"_s << none << QString() << 1 << 50;
    QTest::newRow("page not a number") << u"page=two"_s << none << QString() << 1 << 50;
    // An unknown column, a column that cannot be filtered, and an empty value each yield no filter
    // (this row and the next two).
    QTest::newRow("an unknown column") << u"filter_nothing=x"_s << none << QString() << 1 << 50;
    QTest::newRow("a column that cannot be filtered") << u"filter_select=x"_s << none << QString() << 1 << 50;
    QTest::newRow("an empty parameter") << u"filter_status="_s << none << QString() << 1 << 50;
    QTest::newRow("a date range")
        << u"filter_dateModified=2024-03-01T00:00:00.000Z,2024-03-10T13:00:00.000Z"_s
        << QList{F::dateRange(u"dateModified"_s, utc("2024-03-01T00:00:00.000Z"),
                              utc("2024-03-10T13:00:00.000Z"))}
        << QString() << 1 << 50;
    // On a date column, two values that do not parse as moments stay a values filter instead of
    // becoming a range.
    QTest::newRow("two values that are not moments on a date column")
        << u"filter_dateModified=a,b"_s << QList{F::chosen(u"dateModified"_s, {u"a"_s, u"b"_s})} << QString()
        << 1 << 50;
    // %22 decodes to a quotation mark. A quote that is never closed becomes part of the first
    // value, and the comma still splits the values.
    QTest::newRow("a quote left open by hand")
        << u"filter_status=%22Open,Closed"_s << QList{F::chosen(u"status"_s, {u"\"Open"_s, u"Closed"_s})}
        << QString() << 1 << 50;
}

void TestRegisterState::openFromAddress()
{
    QFETCH(QString, query);
    QFETCH(QList<RegisterFilter>, filters);
    QFETCH(QString, search);
    QFETCH(int, page);
    QFETCH(int, size);

    // Options with defaults are used so the final two checks show that sorting and grouping come
    // from the defaults whenever the address does not set them.
    const RegisterOptions options = optionsWithDefaults();
    const RegisterState state = registerStateFromAddress(QUrlQuery(query), documentColumns(), options);
    QCOMPARE(state.filters, filters);
    QCOMPARE(state.search, search);
    QCOMPARE(state.page, page);
    QCOMPARE(state.pageSize, size);
    // The register's defaults for what the address does not set.
    QCOMPARE(state.sorting, options.defaultSorting);
    QCOMPARE(state.grouping, options.defaultGrouping);
}

// Runs the whole path from address to state to computed view on a register with a single status
// column.
void TestRegisterState::openWithStatusFilterPageAndSize()
{
    // 300 rows, a third of them Open and a third Closed.
    QJsonArray rows;
    const QStringList statuses{u"Open"_s, u"Closed"_s, u"Draft"_s};
    // i % 3 cycles through Open, Closed and Draft, giving 100 rows each, so filtering on Open and
    // Closed keeps 200 rows.
    for (int i = 0; i < 300; ++i)
        rows.append(QJsonObject{{u"id"_s, u"r%1"_s.arg(i)}, {u"status"_s, statuses[i % 3]}});
    const QList<RegisterColumn> columns{RegisterColumn::make(u"status"_s, u"Status"_s)};
    const RegisterDataPtr data = RegisterData::build(rows, columns);
    // These are default-constructed options, so size=100 is accepted here, as the lineCount check
    // confirms.
    const RegisterOptions options;

    const RegisterState state =
        registerStateFromAddress(QUrlQuery(u"filter_status=Open,Closed&page=2&size=100"_s), columns, options);
    const RegisterView view = computeView(*data, options, state);
    QCOMPARE(view.filteredCount(), 200);
    QCOMPARE(view.page, 2);
    // 200 matching rows at 100 per page give 2 pages, and page 2 is full with 100 lines.
    QCOMPARE(view.pageCount, 2);
    QCOMPARE(view.lineCount, 100);
    // Column 0 is the only column, status, so each line on the page is checked to have a status
    // other than Draft.
    for (int i = view.firstLine; i < view.firstLine + view.lineCount; ++i)
        QVERIFY(data->text(view.line(i).index, 0) != u"Draft"_s);
    QVERIFY(wendox::resetVisible(state, columns, false));
    // The chip joins the chosen values with a comma and a space.
    QCOMPARE(filterChips(*data, state).value(0).text, u"Open, Closed"_s);
}

void TestRegisterState::chosenValues()
{
    RegisterState state;
    // Toggling values one by one builds a single chosen filter, with values in the order they were
    // picked.
    toggleFilterValue(state, u"status"_s, u"Open"_s);
    toggleFilterValue(state, u"status"_s, u"Closed"_s);
    QCOMPARE(state.filters, QList{RegisterFilter::chosen(u"status"_s, {u"Open"_s, u"Closed"_s})});

    // Removing the last chosen value removes the filter and its parameter.
    toggleFilterValue(state, u"status"_s, u"Open"_s);
    toggleFilterValue(state, u"status"_s, u"Closed"_s);
    QVERIFY(state.filters.isEmpty());
    QVERIFY(registerAddressParameters(state, documentOptions()).isEmpty());

    // A value chosen where a text filtered replaces the text.
    setColumnText(state, u"name"_s, u"pump"_s, documentOptions());
    // Toggling a value on "name" while a contains filter is active on that column switches the
    // column to a chosen filter.
    toggleFilterValue(state, u"name"_s, u"Pump schedule"_s);
    QCOMPARE(state.filters, QList{RegisterFilter::chosen(u"name"_s, {u"Pump schedule"_s})});

    // The box under a header: trimmed, and only from the minimum length.
    RegisterOptions options = documentOptions();
    options.minSearchLength = 3;
    RegisterState boxes;
    // " ab " trims to 2 characters, which is below the minimum of 3, so no filter is made.
    setColumnText(boxes, u"notes"_s, u" ab "_s, options);
    QVERIFY(boxes.filters.isEmpty());
    // " abc " trims to exactly 3 characters, which meets the minimum.
    setColumnText(boxes, u"notes"_s, u" abc "_s, options);
    QCOMPARE(boxes.filters, QList{RegisterFilter::contains(u"notes"_s, u"abc"_s)});
    // A text that is too short removes the filter set before it, instead of leaving the old one
    // active.
    setColumnText(boxes, u"notes"_s, u"a"_s, options);
    QVERIFY(boxes.filters.isEmpty());
}

// Rows give the chosen values, the expected check state of the "all values" entry, and the values
// left after toggling that entry.
void TestRegisterState::allValuesEntry_data()
{
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<int>("checkState");
    QTest::addColumn<QStringList>("after");

    const QStringList all{u"Open"_s, u"Closed"_s, u"Void"_s};
    QTest::newRow("none chosen: chooses all") << QStringList{} << int(Qt::Unchecked) << all;
    // One of three values chosen gives a half-ticked entry. Toggling it chooses all three, in the
    // order of the list passed in.
    QTest::newRow("some chosen: half-ticked, chooses all")
        << QStringList{u"Void"_s} << int(Qt::PartiallyChecked) << all;
    // All three chosen, even in a different order, counts as all. Toggling then removes the filter
    // entirely.
    QTest::newRow("all chosen: ticked, clears the filter")
        << QStringList{u"Void"_s, u"Open"_s, u"Closed"_s} << int(Qt::Checked) << QStringList{};
}

void TestRegisterState::allValuesEntry()
{
    QFETCH(QStringList, chosen);
    QFETCH(int, checkState);
    QFETCH(QStringList, after);

    const QStringList all{u"Open"_s, u"Closed"_s, u"Void"_s};
    RegisterState state;
    setFilter(state, RegisterFilter::chosen(u"status"_s, chosen));
    QCOMPARE(int(allValuesCheckState(state, u"status"_s, all)), checkState);
    toggleAllFilterValues(state, u"status"_s, all);
    // filter() returns null when the column has no filter, so the ternary treats that case as an
    // empty list.
    const RegisterFilter *f = state.filter(u"status"_s);
    QCOMPARE(f ? f->values : QStringList(), after);
}

// descendingFirst decides the direction of the first click. Three clicks cycle through first
// direction, other direction, then no sorting.
void TestRegisterState::sortClicks_data()
{
    QTest::addColumn<bool>("descendingFirst");
    QTest::addColumn<QList<RegisterSort>>("first");
    QTest::addColumn<QList<RegisterSort>>("second");

    QTest::newRow("text: ascending, descending, off")
        << false << QList<RegisterSort>{{u"name"_s, false}} << QList<RegisterSort>{{u"name"_s, true}};
    QTest::newRow("numbers: descending, ascending, off")
        << true << QList<RegisterSort>{{u"name"_s, true}} << QList<RegisterSort>{{u"name"_s, false}};
}

void TestRegisterState::sortClicks()
{
    QFETCH(bool, descendingFirst);
    QFETCH(QList<RegisterSort>, first);
    QFETCH(QList<RegisterSort>, second);

    RegisterState state;
    // The state starts sorted on status, so the first click on name shows that it replaces that
    // sorting instead of adding to it.
    state.sorting = {{u"status"_s, false}};
    toggleSort(state, u"name"_s, descendingFirst); // another column's sorting gives way
    QCOMPARE(state.sorting, first);
    toggleSort(state, u"name"_s, descendingFirst);
    QCOMPARE(state.sorting, second);
    toggleSort(state, u"name"_s, descendingFirst);
    QVERIFY(state.sorting.isEmpty());
}

void TestRegisterState::groupingToggles()
{
    const QList<RegisterColumn> columns = columnsWithLocation();
    RegisterOptions options = documentOptions();

    RegisterState state;
    // Status is grouped first, so the columns from location's expansion are appended after it.
    toggleGrouping(state, columnNamed(columns, u"status"_s), options);
    // A column with a group expansion groups by it, after what is grouped.
    toggleGrouping(state, columnNamed(columns, u"location"_s), options);
    QCOMPARE(state.grouping, (QStringList{u"status"_s, u"building"_s, u"level"_s}));
    // All of it grouped: removed.
    toggleGrouping(state, columnNamed(columns, u"location"_s), options);
    QCOMPARE(state.grouping, QStringList{u"status"_s});
    // Part of it grouped: the rest is added.
    toggleGrouping(state, columnNamed(columns, u"level"_s), options);
    toggleGrouping(state, columnNamed(columns, u"location"_s), options);
    QCOMPARE(state.grouping, (QStringList{u"status"_s, u"level"_s, u"building"_s}));

    // Groups that start expanded open whenever grouping is active.
    options.groupsStartExpanded = true;
    // groupsStartExpanded alone does not set expandAll while nothing is grouped.
    RegisterState open = defaultRegisterState(options);
    QVERIFY(!open.expandAll);
    toggleGrouping(open, columnNamed(columns, u"status"_s), options);
    QVERIFY(open.expandAll);
    // With expandAll on, toggling one group key collapses that group alone.
    toggleGroupExpanded(open, u"status\x1fOpen"_s);
    QVERIFY(!open.isGroupExpanded(u"status\x1fOpen"_s));
    // After grouping by another column, the collapsed group reads as expanded again.
    toggleGrouping(open, columnNamed(columns, u"author"_s), options);
    QVERIFY(open.isGroupExpanded(u"status\x1fOpen"_s));
    options.defaultGrouping = {u"status"_s};
    // With a default grouping, the default state starts with expandAll set.
    QVERIFY(defaultRegisterState(options).expandAll);
}

// Each row names a change by a number that selects a case in the switch below, together with the
// page expected afterwards. The state always starts on page 4.
void TestRegisterState::pageGoesBackToFirst_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("page");

    QTest::newRow("search") << 0 << 1;
    QTest::newRow("filter") << 1 << 1;
    QTest::newRow("sorting") << 2 << 1;
    QTest::newRow("grouping") << 3 << 1;
    QTest::newRow("page size") << 4 << 1;
    QTest::newRow("a size that is not offered changes nothing") << 5 << 4;
    QTest::newRow("column visibility keeps the page") << 6 << 4;
    QTest::newRow("expanding a group keeps the page") << 7 << 4;
}

void TestRegisterState::pageGoesBackToFirst()
{
    QFETCH(int, change);
    QFETCH(int, page);

    const QList<RegisterColumn> columns = documentColumns();
    const RegisterOptions options = documentOptions();
    RegisterState state;
    // Starting on page 4 means a change that goes back to the first page shows up as page 1.
    setPage(state, 4);
    switch (change) {
    case 0:
        setSearch(state, u"pump"_s);
        break;
    case 1:
        toggleFilterValue(state, u"status"_s, u"Open"_s);
        break;
    case 2:
        toggleSort(state, u"name"_s, false);
        break;
    case 3:
        toggleGrouping(state, columnNamed(columns, u"status"_s), options);
        break;
    case 4:
        setPageSize(state, 100);
        QCOMPARE(state.pageSize, 100);
        break;
    case 5:
        // 30 is not an offered size, so the size stays 50 and the page stays 4.
        setPageSize(state, 30);
        QCOMPARE(state.pageSize, 50);
        break;
    case 6:
        setColumnVisible(state, columnNamed(columns, u"name"_s), false);
        break;
    case 7:
        toggleGroupExpanded(state, u"status\x1fOpen"_s);
        break;
    }
    QCOMPARE(state.page, page);
}

// Rows give a state, whether the address holds other register parameters, and whether Reset should
// be shown.
void TestRegisterState::resetVisible_data()
{
    QTest::addColumn<RegisterState>("state");
    QTest::addColumn<bool>("addressParameters");
    QTest::addColumn<bool>("visible");

    const QList<RegisterColumn> columns = documentColumns();
    QTest::newRow("nothing") << RegisterState() << false << false;
    // An empty state still shows Reset when the address is reported to hold register parameters.
    QTest::newRow("another address parameter") << RegisterState() << true << true;
    RegisterState s;
    s.filters = {RegisterFilter::chosen(u"status"_s, {u"Open"_s})};
    QTest::newRow("a filter") << s << false << true;
    s = {};
    s.search = u"pump"_s;
    QTest::newRow("a search") << s << false << true;
    // A search that is only a space does not count as a change.
    s.search = u" "_s;
    QTest::newRow("a search of one space") << s << false << false;
    s = {};
    s.sorting = {{u"name"_s, false}};
    QTest::newRow("sorting") << s << false << true;
    s = {};
    s.grouping = {u"status"_s};
    QTest::newRow("grouping") << s << false << true;
    s = {};
    s.selected = {u"d1"_s};
    QTest::newRow("a selected row") << s << false << true;
    s = {};
    s.page = 2;
    QTest::newRow("a page other than the first") << s << false << true;
    s = {};
    s.pageSize = 100;
    // 50 is the default page size, so 100 counts as a change.
    QTest::newRow("a page size other than 50") << s << false << true;
    s = {};
    setColumnVisible(s, columnNamed(columns, u"name"_s), false);
    QTest::newRow("a column hidden that is shown by default") << s << false << true;
    s = {};
    // Showing "notes", which is hidden by default, does not make Reset visible. Hiding "name" in
    // the previous row does.
    setColumnVisible(s, columnNamed(columns, u"notes"_s), true);
    QTest::newRow("a column shown that is hidden by default") << s << false << false;
}

void TestRegisterState::resetVisible()
{
    QFETCH(RegisterState, state);
    QFETCH(bool, addressParameters);
    QFETCH(bool, visible);

    const QList<RegisterColumn> columns = documentColumns();
    QCOMPARE(wendox::resetVisible(state, columns, addressParameters), visible);
    // After resetRegister the state equals a default one, Reset is hidden, and no address
    // parameters remain, whatever the row set.
    resetRegister(state);
    QCOMPARE(state, RegisterState());
    QVERIFY(!wendox::resetVisible(state, columns, false));
    QVERIFY(registerAddressParameters(state, documentOptions()).isEmpty());
}

void TestRegisterState::viewConfig()
{
    const QList<RegisterColumn> columns = documentColumns();
    const RegisterOptions options = documentOptions();
    // An empty state writes nothing at all, not even empty keys.
    QCOMPARE(json(registerViewConfig(RegisterState(), options)), QByteArray("{}"));

    RegisterState state;
    state.sorting = {{u"amount"_s, true}};
    setFilter(state, RegisterFilter::chosen(u"status"_s, {u"Open"_s, u"Closed, pending"_s}));
    // An open bound is written as null. A contains filter is written as a plain string, and the
    // search is written as one more entry with the id "search".
    setFilter(state, RegisterFilter::numberRange(u"amount"_s, 80, std::nullopt));
    setFilter(state,
              RegisterFilter::dateRange(u"dateModified"_s, utc("2024-03-01T00:00:00.000Z"), QDateTime()));
    setFilter(state, RegisterFilter::contains(u"notes"_s, u"crane"_s));
    setSearch(state, u"pump"_s);
    state.grouping = {u"author"_s};
    // Only "notes", shown against its default, appears under columnVisibility.
    setColumnVisible(state, columnNamed(columns, u"notes"_s), true);
    const QJsonObject config = registerViewConfig(state, options);
    QCOMPARE(json(config),
             QByteArray(R"({"columnFilters":[{"id":"status","value":["Open","Closed, pending"]},)"
                        R"({"id":"amount","value":[80,null]},)"
                        R"({"id":"dateModified","value":["2024-03-01T00:00:00.000Z",null]},)"
                        R"({"id":"notes","value":"crane"},{"id":"search","value":"pump"}],)"
                        R"("columnVisibility":{"notes":true},"grouping":["author"],)"
                        R"("sorting":[{"desc":true,"id":"amount"}]})"));

    // Applied to a fresh table it gives the same state back.
    RegisterState applied = defaultRegisterState(options);
    // Applying the config to a default state reproduces each part that was saved.
    applyRegisterView(applied, config, columns, options);
    QCOMPARE(applied.sorting, state.sorting);
    QCOMPARE(applied.filters, state.filters);
    QCOMPARE(applied.search, state.search);
    QCOMPARE(applied.grouping, state.grouping);
    QCOMPARE(applied.visibility, state.visibility);

    // A search below the minimum length is no filter and is not saved.
    RegisterOptions three = options;
    three.minSearchLength = 3;
    RegisterState shortSearch;
    setSearch(shortSearch, u"pu"_s);
    // With a minimum length of 3, the two-letter search is dropped and the config stays "{}".
    QCOMPARE(json(registerViewConfig(shortSearch, three)), QByteArray("{}"));
}

// Rows give a view config, plus the sorting, grouping and filter count expected once it is applied
// to a state that already has its own settings.
void TestRegisterState::applyView_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QList<RegisterSort>>("sorting");
    QTest::addColumn<QStringList>("grouping");
    QTest::addColumn<int>("filterCount");

    const QList<RegisterSort> defaultSorting{{u"dateModified"_s, true}};
    QTest::newRow("an empty view: the register's defaults")
        << QByteArray("{}") << defaultSorting << QStringList{u"status"_s} << 0;
    QTest::newRow("sorting only") << QByteArray(R"({"sorting":[{"id":"name","desc":false}]})")
                                  << QList<RegisterSort>{{u"name"_s, false}} << QStringList{u"status"_s} << 0;
    // Entries for an unknown column are dropped. When that leaves sorting or grouping empty, the
    // register's defaults are used, while the status filter is kept.
    QTest::newRow("unknown columns are left out")
        << QByteArray(R"({"sorting":[{"id":"gone"}],"grouping":["gone"],)"
                      R"("columnFilters":[{"id":"gone","value":["x"]},{"id":"status","value":["Open"]}]})")
        << defaultSorting << QStringList{u"status"_s} << 1;
    // A list of numbers on "amount" is applied as one filter of values, not as a range.
    QTest::newRow("numbers in a value list are values")
        << QByteArray(R"({"columnFilters":[{"id":"amount","value":[80,250,5000]}]})") << defaultSorting
        << QStringList{u"status"_s} << 1;
}

void TestRegisterState::applyView()
{
    QFETCH(QByteArray, config);
    QFETCH(QList<RegisterSort>, sorting);
    QFETCH(QStringList, grouping);
    QFETCH(int, filterCount);

    const QList<RegisterColumn> columns = documentColumns();
    const RegisterOptions options = optionsWithDefaults();
    // The state starts with a filter, a search, a hidden column, page 3 and a selection. Applying
    // a view replaces all of these except the selection, and sets the page back to 1.
    RegisterState state;
    setFilter(state, RegisterFilter::chosen(u"author"_s, {u"Ana Diaz"_s}));
    setSearch(state, u"old"_s);
    setColumnVisible(state, columnNamed(columns, u"name"_s), false);
    state.page = 3;
    state.selected = {u"d1"_s};

    applyRegisterView(state, QJsonDocument::fromJson(config).object(), columns, options);
    QCOMPARE(state.sorting, sorting);
    QCOMPARE(state.grouping, grouping);
    QCOMPARE(state.filters.size(), filterCount);
    QVERIFY(state.search.isEmpty());
    QVERIFY(state.visibility.isEmpty());
    QCOMPARE(state.page, 1);
    QCOMPARE(state.selected, QSet<QString>{u"d1"_s});
}

void TestRegisterState::clearView()
{
    const QList<RegisterColumn> columns = documentColumns();
    const RegisterOptions options = optionsWithDefaults();
    RegisterState state;
    setFilter(state, RegisterFilter::chosen(u"status"_s, {u"Open"_s}));
    setSearch(state, u"pump"_s);
    state.sorting = {{u"name"_s, false}};
    state.grouping = {u"author"_s};
    setColumnVisible(state, columnNamed(columns, u"notes"_s), true);
    state.page = 2;
    state.pageSize = 200;
    state.selected = {u"d2"_s};

    // Clearing falls back to the default sorting and grouping and empties filters, search and
    // visibility. The address parameters are checked as empty even though page 2 and size 200 were
    // set, while the selection is kept.
    clearRegisterView(state, options);
    QVERIFY(state.filters.isEmpty());
    QVERIFY(state.search.isEmpty());
    QCOMPARE(state.sorting, options.defaultSorting);
    QCOMPARE(state.grouping, options.defaultGrouping);
    QVERIFY(state.visibility.isEmpty());
    // Every address parameter goes.
    QVERIFY(registerAddressParameters(state, options).isEmpty());
    QCOMPARE(state.selected, QSet<QString>{u"d2"_s});
}

// Rows give a state and whether it forgets the active saved view. This happens when everything a
// view saves matches the column and register defaults.
void TestRegisterState::forgetActiveView_data()
{
    QTest::addColumn<RegisterState>("state");
    QTest::addColumn<bool>("forget");

    const QList<RegisterColumn> columns = documentColumns();
    QTest::newRow("back to nothing") << RegisterState() << true;
    RegisterState s;
    s.page = 3;
    s.selected = {u"d1"_s};
    // Page and selection are not part of a saved view, so changing them still forgets the view.
    QTest::newRow("page and selection do not count") << s << true;
    s = {};
    s.filters = {RegisterFilter::chosen(u"status"_s, {u"Open"_s})};
    QTest::newRow("a filter") << s << false;
    s = {};
    s.search = u"pump"_s;
    QTest::newRow("a search") << s << false;
    s = {};
    s.sorting = {{u"name"_s, false}};
    QTest::newRow("sorting") << s << false;
    s = {};
    s.grouping = {u"status"_s};
    QTest::newRow("grouping") << s << false;
    s = {};
    setColumnVisible(s, columnNamed(columns, u"notes"_s), true);
    QTest::newRow("a column shown that is hidden by default") << s << false;
    s = {};
    s.visibility.insert(u"notes"_s, false);
    // A visibility entry that equals the column's default counts as default.
    QTest::newRow("visibility written out but equal to the default") << s << true;
}

void TestRegisterState::forgetActiveView()
{
    QFETCH(RegisterState, state);
    QFETCH(bool, forget);
    QCOMPARE(forgetsActiveView(state, documentColumns()), forget);
}

// Runs the tests without a GUI application. The moc include supplies the meta-object for the
// Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(TestRegisterState)
#include "tst_registerstate.moc"
