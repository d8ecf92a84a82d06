// The register's item model, checked by QAbstractItemModelTester through a
// run of toolbar changes, with views computed on the calling thread and on
// a worker.

#include "registerfixture.h"
#include "registertablemodel.h"

#include <QAbstractItemModelTester>
#include <QFuture>
#include <QSignalSpy>
#include <QTest>
#include <ctime>

using namespace wendox;
using namespace wendox::test;
using namespace Qt::StringLiterals;

namespace {

// n rows with ids r0, r1, …; status cycles Open, Closed, Draft with i % 3 and amount is i % 97.
// For 300 rows that is 100 of each status.
QJsonArray manyRows(int n)
{
    QJsonArray rows;
    const QStringList statuses{u"Open"_s, u"Closed"_s, u"Draft"_s};
    for (int i = 0; i < n; ++i)
        rows.append(QJsonObject{{u"id"_s, u"r%1"_s.arg(i)},
                                {u"name"_s, u"Item %1"_s.arg(i)},
                                {u"status"_s, statuses[i % 3]},
                                {u"amount"_s, i % 97}});
    return rows;
}

QList<RegisterColumn> manyColumns()
{
    return {RegisterColumn::make(u"name"_s, u"Name"_s), RegisterColumn::make(u"status"_s, u"Status"_s),
            RegisterColumn::make(u"amount"_s, u"Amount"_s)};
}

// Waits for a worker's view, when one is computing.
bool settle(const RegisterTableModel &model)
{
    // Polls until busy() is false, for up to 10 seconds, returning at once if it already is; false
    // on timeout makes the caller's QVERIFY fail.
    return QTest::qWaitFor([&] { return !model.busy(); }, 10000);
}

// Row ids and group values of the model's rows.
QStringList modelLines(const RegisterTableModel &model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
        // Group rows are written as "value (count)" and data rows as their id, so one list
        // compares both kinds.
        const QModelIndex index = model.index(r, 0);
        if (index.data(RegisterTableModel::IsGroupRole).toBool())
            out.append(u"%1 (%2)"_s.arg(index.data(RegisterTableModel::GroupValueRole).toString())
                           .arg(index.data(RegisterTableModel::GroupCountRole).toInt()));
        else
            out.append(index.data(RegisterTableModel::RowIdRole).toString());
    }
    return out;
}

} // namespace

// cleanup runs after each test function, in addition to the slots it follows.
class TestRegisterModel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void throughToolbarChanges_data();
    void throughToolbarChanges();
    void groupCheckBoxes();
    void openFromAddress();
    void laterChangesOvertakeWorkers();
    void newRowsKeepTheState();
    void activeViewIsForgotten();
    void headers();
    void cellsReadAsPeopleDo_data();
    void cellsReadAsPeopleDo();
    void amountsSortAndFilterByValue();
    void cleanup();
};

void TestRegisterModel::cleanup()
{
    // Undoes the TZ that cellsReadAsPeopleDo sets; tzset makes the C library reread the variable.
    qunsetenv("TZ");
    tzset();
}

void TestRegisterModel::initTestCase()
{
    // The same Australian default locale the export tests use; texts such as 5,330 and $1,235
    // depend on it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::Australia));
}

void TestRegisterModel::throughToolbarChanges_data()
{
    QTest::addColumn<int>("asyncThreshold");
    // The same run of changes goes once with a threshold of 1000000 and once with 0, which
    // computes every view on a worker.
    QTest::newRow("on the calling thread") << 1000000;
    QTest::newRow("on a worker") << 0;
}

void TestRegisterModel::throughToolbarChanges()
{
    QFETCH(int, asyncThreshold);

    RegisterTableModel model;
    // The tester checks the model's structure and signals after each change and reports problems
    // as QtTest failures.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setAsyncThreshold(asyncThreshold);
    model.setColumns(documentColumns());
    model.setOptions(documentOptions());
    model.setRows(documentRows());
    // Every change is followed by settle, so both modes are checked only after the view is
    // finished.
    QVERIFY(settle(model));
    QCOMPARE(model.filteredCount(), 6);
    QCOMPARE(model.rowCount(), 6);

    model.setSearch(u"ana"_s);
    QVERIFY(settle(model));
    QCOMPARE(modelLines(model), (QStringList{u"d1"_s, u"d5"_s}));
    // A search of only a space filters nothing: all 6 rows come back.
    model.setSearch(u" "_s);
    QVERIFY(settle(model));
    QCOMPARE(model.filteredCount(), 6);

    // Grouping by status gives four collapsed group rows whose counts add up to 6.
    model.toggleGrouping(u"status"_s);
    QVERIFY(settle(model));
    QCOMPARE(modelLines(model),
             (QStringList{u"Open (3)"_s, u"Closed (1)"_s, u"In review (1)"_s, u"Closed, pending (1)"_s}));
    // Expanding group 0 puts its three rows under it; while other groups stay collapsed,
    // allGroupsExpanded is false.
    model.toggleExpanded(0);
    QVERIFY(settle(model));
    QCOMPARE(modelLines(model).mid(0, 4), (QStringList{u"Open (3)"_s, u"d1"_s, u"d4"_s, u"d6"_s}));
    QVERIFY(model.index(0, 0).data(RegisterTableModel::ExpandedRole).toBool());
    QVERIFY(!model.allGroupsExpanded());
    // Expanding all gives 4 group rows plus 6 data rows = 10; toggling again collapses back to the
    // 4 group rows.
    model.toggleAllExpanded();
    QVERIFY(settle(model));
    QVERIFY(model.allGroupsExpanded());
    QCOMPARE(model.rowCount(), 10);
    model.toggleAllExpanded();
    QVERIFY(settle(model));
    QCOMPARE(model.rowCount(), 4);

    model.toggleFilterValue(u"tags"_s, u"urgent"_s);
    QVERIFY(settle(model));
    QCOMPARE(modelLines(model), (QStringList{u"Open (1)"_s, u"Closed, pending (1)"_s}));
    // Sorting and ungrouping are queued together before one settle; the result is flat rows in
    // amount order.
    model.toggleSort(u"amount"_s);
    model.toggleGrouping(u"status"_s);
    QVERIFY(settle(model));
    QCOMPARE(modelLines(model), (QStringList{u"d1"_s, u"d5"_s}));

    // A hidden column is gone from the headers, checked through ColumnIdRole on each one.
    model.setColumnVisible(u"name"_s, false);
    QVERIFY(settle(model));
    for (int c = 0; c < model.columnCount(); ++c)
        QVERIFY(model.headerData(c, Qt::Horizontal, RegisterTableModel::ColumnIdRole) != u"name"_s);

    model.toggleSelected(0);
    QCOMPARE(model.selectedCount(), 1);
    QCOMPARE(model.index(0, 1).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // Once any state differs, resetVisible is true; reset brings back all 6 rows and clears the
    // selection.
    QVERIFY(model.resetVisible());
    model.reset();
    QVERIFY(settle(model));
    QVERIFY(!model.resetVisible());
    QCOMPARE(model.filteredCount(), 6);
    QCOMPARE(model.selectedCount(), 0);
}

void TestRegisterModel::groupCheckBoxes()
{
    RegisterTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setColumns(documentColumns());
    model.setOptions(documentOptions());
    model.setRows(documentRows());
    model.toggleGrouping(u"status"_s);
    // The spy starts after grouping, so it records only the dataChanged signals from selecting.
    QSignalSpy checks(&model, &QAbstractItemModel::dataChanged);

    // The Open group's box selects each Open row and the footer counts them.
    model.toggleSelected(0);
    QCOMPARE(model.index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(model.index(1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(model.selectionText(), u"3 of 6 rows selected."_s);
    QCOMPARE(model.selectedIds().size(), 3);
    QVERIFY(!checks.isEmpty());

    // One of them cleared: half-ticked.
    model.toggleExpanded(0);
    model.toggleSelected(2);
    QCOMPARE(model.index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
    QCOMPARE(model.selectedCount(), 2);
}

void TestRegisterModel::openFromAddress()
{
    RegisterTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setColumns(manyColumns());
    model.setOptions({});
    // The address is read before the rows arrive.
    model.restoreAddress(QUrlQuery(u"filter_status=Open,Closed&page=2&size=100"_s));
    model.setRows(manyRows(300));
    // Of 300 rows, 200 are Open or Closed; at 100 per page that is 2 pages, and page 2 holds 100
    // rows.
    QCOMPARE(model.filteredCount(), 200);
    QCOMPARE(model.page(), 2);
    QCOMPARE(model.pageCount(), 2);
    QCOMPARE(model.rowCount(), 100);
    QCOMPARE(model.pageText(), u"Page 2 of 2"_s);
    QVERIFY(model.resetVisible());
    QCOMPARE(model.chips().size(), 1);

    // writeAddress keeps the existing tab=all and appends filter, page and size in that order.
    QUrlQuery written(u"tab=all"_s);
    model.writeAddress(written);
    QCOMPARE(written.toString(QUrl::FullyDecoded), u"tab=all&filter_status=Open,Closed&page=2&size=100"_s);

    // Removing the last chosen value removes the chip and the parameter.
    model.toggleFilterValue(u"status"_s, u"Open"_s);
    model.toggleFilterValue(u"status"_s, u"Closed"_s);
    QVERIFY(model.chips().isEmpty());
    written = QUrlQuery(u"tab=all"_s);
    model.writeAddress(written);
    // With the filter gone, the page parameter is absent as well, while size=100 stays.
    QCOMPARE(written.toString(QUrl::FullyDecoded), u"tab=all&size=100"_s);
}

void TestRegisterModel::laterChangesOvertakeWorkers()
{
    RegisterTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setAsyncThreshold(0);
    model.setColumns(manyColumns());
    model.setOptions({});
    // Counts transitions of busy, expected at least once on and once off.
    QSignalSpy busy(&model, &RegisterTableModel::busyChanged);
    model.setRows(manyRows(30000));
    // With 30000 rows and a threshold of 0, setRows returns while the worker is still computing.
    QVERIFY(model.busy());
    // Typed before the rows were read in: the change still applies to them.
    for (const QString &text : {u"I"_s, u"It"_s, u"Item"_s})
        model.setSearch(text);
    QVERIFY(settle(model));
    QVERIFY(busy.size() >= 2);
    QCOMPARE(model.search(), u"Item"_s);
    // Every name begins "Item", so the search keeps all 30000 rows.
    QCOMPARE(model.filteredCount(), 30000);
    // Quick changes: only the last one's view is shown.
    model.toggleSort(u"amount"_s);
    model.setSearch(u"Item 1"_s);
    model.setSearch(u"Item 12"_s);
    QVERIFY(model.busy());
    QVERIFY(settle(model));

    RegisterState state;
    state.search = u"Item 12"_s;
    state.sorting = {{u"amount"_s, true}};
    // The reference view is computed directly from the same rows; true sorts amount descending, as
    // in the export tests.
    const RegisterView expected =
        computeView(*RegisterData::build(manyRows(30000), manyColumns()), RegisterOptions(), state);
    QCOMPARE(model.filteredCount(), expected.filteredCount());
    // "Item 12" matches 1 + 10 + 100 + 1000 = 1111 rows, of which the first page shows 50.
    QCOMPARE(model.rowCount(), 50);
    for (int r = 0; r < model.rowCount(); ++r)
        QCOMPARE(model.index(r, 0).data(RegisterTableModel::RowIdRole).toString(),
                 u"r%1"_s.arg(expected.line(r).index));
}

void TestRegisterModel::newRowsKeepTheState()
{
    RegisterTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setColumns(manyColumns());
    RegisterOptions options;
    options.selectable = true;
    model.setOptions(options);
    model.setRows(manyRows(300));
    model.setPage(5);
    // The Open filter leaves 100 of the 300 rows.
    model.toggleFilterValue(u"status"_s, u"Open"_s);
    model.setPage(2);
    model.toggleSelected(0);
    const QString selected = model.selectedIds().value(0);
    // A fresh copy of the data arrives after the cached one.
    model.setRows(manyRows(300));
    QCOMPARE(model.page(), 2);
    QCOMPARE(model.filteredCount(), 100);
    QCOMPARE(model.selectedIds(), QStringList{selected});
    // Fewer rows: the page stays within the page count.
    model.setRows(manyRows(90));
    QCOMPARE(model.page(), 1);
    QCOMPARE(model.pageCount(), 1);
}

void TestRegisterModel::activeViewIsForgotten()
{
    RegisterTableModel model;
    model.setColumns(documentColumns());
    model.setOptions(documentOptions());
    model.setRows(documentRows());
    QSignalSpy changes(&model, &RegisterTableModel::activeViewChanged);

    // A saved view in JSON: column filters as id/value pairs and sorting as id/desc pairs.
    QJsonObject config{{u"columnFilters"_s,
                        QJsonArray{QJsonObject{{u"id"_s, u"status"_s}, {u"value"_s, QJsonArray{u"Open"_s}}}}},
                       {u"sorting"_s, QJsonArray{QJsonObject{{u"id"_s, u"name"_s}, {u"desc"_s, false}}}}};
    // Applying makes v1 active and filters to the 3 Open rows.
    model.applyView(u"v1"_s, config);
    QCOMPARE(model.activeViewId(), u"v1"_s);
    QCOMPARE(model.filteredCount(), 3);
    // Removing the filter alone keeps v1 active, since its sorting is still in place.
    model.removeFilter(u"status"_s);
    QCOMPARE(model.activeViewId(), u"v1"_s); // still sorted
    // Toggling twice takes the sort off name's ascending order, and the view is no longer active.
    model.toggleSort(u"name"_s);
    model.toggleSort(u"name"_s);
    QCOMPARE(model.activeViewId(), QString());
    // Two signals: one from applying v1, one from clearing it.
    QCOMPARE(changes.size(), 2);
}

void TestRegisterModel::headers()
{
    RegisterTableModel model;
    model.setColumns(documentColumns());
    RegisterOptions options = documentOptions();
    options.groupAggregates = true;
    model.setOptions(options);
    model.setRows(documentRows());
    QStringList labels;
    for (int c = 0; c < model.columnCount(); ++c)
        labels.append(model.headerData(c, Qt::Horizontal).toString());
    // The select and actions columns sit on either side of the seven data columns, nine in all.
    QCOMPARE(labels, (QStringList{u"Select"_s, u"Name"_s, u"Number"_s, u"Status"_s, u"Author"_s, u"Amount"_s,
                                  u"Modified"_s, u"Tags"_s, u"Actions"_s}));
    // Width hints of the select and actions columns.
    QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::SizeHintRole).toInt(), 44);
    QCOMPARE(model.headerData(8, Qt::Horizontal, Qt::SizeHintRole).toInt(), 56);
    // Grouped columns leave the rows.
    model.toggleGrouping(u"status"_s);
    QCOMPARE(model.columnCount(), 8);
    // The group row of Open sums its amounts under the amount column.
    QCOMPARE(model.headerData(4, Qt::Horizontal, RegisterTableModel::ColumnIdRole).toString(), u"amount"_s);
    // With groupAggregates on, the Open group row shows the sum of its amounts, formatted with
    // separators; name has no total, so it is empty.
    QCOMPARE(model.index(0, 4).data().toString(), u"5,330"_s);
    QCOMPARE(model.index(0, 1).data().toString(), QString());
}

void TestRegisterModel::cellsReadAsPeopleDo_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("currency");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QByteArray>("zone");
    // The same text must appear in the cell, in the value list and in the CSV.
    QTest::addColumn<QString>("shown"); // in the table, the value list and the CSV

    // Formats go through the table as int and are cast back in the test.
    const auto money = int(RegisterCellFormat::Money);
    const auto date = int(RegisterCellFormat::Date);
    const QByteArray sydney = "Australia/Sydney";
    const QByteArray losAngeles = "America/Los_Angeles";
    // AUD shows as $ rounded to whole dollars: 1234.5 becomes $1,235.
    QTest::newRow("money") << money << u"AUD"_s << QJsonValue(1234.5) << sydney << u"$1,235"_s;
    QTest::newRow("money in another currency")
        << money << u"USD"_s << QJsonValue(1234.5) << sydney << u"USD\u00a01,235"_s;
    QTest::newRow("money, unsupported currency")
        << money << u"XYZ"_s << QJsonValue(99.4) << sydney << u"$99"_s;
    QTest::newRow("credit") << money << u"AUD"_s << QJsonValue(-250.4) << sydney << u"-$250"_s;
    // An amount sent as text is read as a number and formatted the same way.
    QTest::newRow("amount sent as text")
        << money << u"AUD"_s << QJsonValue(u"1234.50"_s) << sydney << u"$1,235"_s;
    // No amount shows nothing, and the test returns before the value list and CSV checks.
    QTest::newRow("no amount") << money << u"AUD"_s << QJsonValue(QJsonValue::Null) << sydney << QString();
    // 11848909 / 1024² ≈ 11.30, so sizes use 1024-based units: 11.3 MB.
    QTest::newRow("file size") << int(RegisterCellFormat::FileSize) << QString() << QJsonValue(11848909.0)
                               << sydney << u"11.3 MB"_s;
    QTest::newRow("small file") << int(RegisterCellFormat::FileSize) << QString() << QJsonValue(512.0)
                                << sydney << u"512 B"_s;
    // Percentages keep one decimal: 42.26 becomes 42.3%.
    QTest::newRow("percentage") << int(RegisterCellFormat::Percentage) << QString() << QJsonValue(42.26)
                                << sydney << u"42.3%"_s;
    // A plain date is that day everywhere; a moment is the day where the computer is.
    QTest::newRow("plain date, Sydney")
        << date << QString() << QJsonValue(u"2024-03-05"_s) << sydney << u"05 Mar 2024"_s;
    QTest::newRow("plain date, Los Angeles")
        << date << QString() << QJsonValue(u"2024-03-05"_s) << losAngeles << u"05 Mar 2024"_s;
    // 20:00 UTC on 4 March is 07:00 on 5 March in Sydney but still 4 March in Los Angeles.
    QTest::newRow("moment, Sydney") << date << QString() << QJsonValue(u"2024-03-04T20:00:00Z"_s) << sydney
                                    << u"05 Mar 2024"_s;
    QTest::newRow("moment, Los Angeles")
        << date << QString() << QJsonValue(u"2024-03-04T20:00:00Z"_s) << losAngeles << u"04 Mar 2024"_s;
    // Text with no zone is read as UTC here: 20:30 on 4 March shows as 7:30 am on 5 March in
    // Sydney.
    QTest::newRow("date and time") << int(RegisterCellFormat::DateTime) << QString()
                                   << QJsonValue(u"2024-03-04 20:30:00"_s) << sydney
                                   << u"05 Mar 2024, 7:30 am"_s;
}

// One formatter for a column's cells, its value list and its CSV; sorting and
// range filters keep working on the values themselves.
void TestRegisterModel::cellsReadAsPeopleDo()
{
    QFETCH(int, format);
    QFETCH(QString, currency);
    QFETCH(QJsonValue, value);
    QFETCH(QByteArray, zone);
    QFETCH(QString, shown);
    // TZ set before the model is built, so local times follow this row's zone; cleanup removes it.
    qputenv("TZ", zone);
    tzset();

    RegisterColumn column = RegisterColumn::make(u"v"_s, u"Value"_s);
    column.format = RegisterCellFormat(format);
    RegisterTableModel model;
    model.setColumns({column});
    model.setOptions({});
    model.setCurrency(currency);
    model.setRows({QJsonObject{{u"id"_s, u"r1"_s}, {u"v"_s, value}}});
    QVERIFY(settle(model));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0, 0).data().toString(), shown);
    if (shown.isEmpty())
        return;
    // distinctValues returns one map per value, whose "text" holds the shown form.
    const QVariantList values = model.distinctValues(u"v"_s);
    QCOMPARE(values.size(), 1);
    QCOMPARE(values.first().toMap().value(u"text"_s).toString(), shown);
    // The export runs as a QFuture; waitForFinished blocks until its bytes are ready.
    QFuture<QByteArray> csv = model.exportCsv();
    csv.waitForFinished();
    const QList<QByteArray> lines = csv.result().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QByteArray cell = lines.at(1).trimmed();
    // A field the CSV quoted, such as $1,235 for its comma, has the quotation marks stripped
    // before the comparison.
    QCOMPARE(cell.startsWith('"') ? cell.mid(1, cell.size() - 2) : cell, shown.toUtf8());
}

void TestRegisterModel::amountsSortAndFilterByValue()
{
    RegisterColumn amount = RegisterColumn::make(u"amount"_s, u"Amount"_s);
    amount.format = RegisterCellFormat::Money;
    RegisterTableModel model;
    model.setColumns({amount});
    model.setOptions({});
    QJsonArray rows;
    // The amounts are text; sorted as text they would run c, a, d, b, whereas by value they run c,
    // b, a, d.
    for (const auto &[id, value] :
         {std::pair{"a", "1000.00"}, {"b", "999.00"}, {"c", "-5.00"}, {"d", "12000"}})
        rows.append(
            QJsonObject{{u"id"_s, QString::fromLatin1(id)}, {u"amount"_s, QString::fromLatin1(value)}});
    model.setRows(rows);
    QVERIFY(settle(model));
    model.toggleSort(u"amount"_s);
    QVERIFY(settle(model));
    const QStringList lines = modelLines(model);
    // Either direction passes, as long as the order follows the values and not the text.
    QVERIFY2(lines == (QStringList{u"c"_s, u"b"_s, u"a"_s, u"d"_s}) ||
                 lines == (QStringList{u"d"_s, u"a"_s, u"b"_s, u"c"_s}),
             qPrintable(lines.join(u' ')));
    // A money column gets the numberRange filter kind.
    QCOMPARE(model.filterKindName(u"amount"_s), u"numberRange"_s);
    // 0 to 5000 keeps a (1000) and b (999): 2 rows.
    model.setNumberRange(u"amount"_s, 0, 5000);
    QVERIFY(settle(model));
    QCOMPARE(model.filteredCount(), 2);
    // The slider's top text is the largest amount, 12000, formatted as money: $12,000.
    QCOMPARE(model.slider(u"amount"_s).value(u"maxText"_s).toString(), u"$12,000"_s);
}

// QTEST_MAIN creates the application and runs each test slot in declaration order.
QTEST_MAIN(TestRegisterModel)
#include "tst_registermodel.moc"
