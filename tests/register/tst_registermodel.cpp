// The register's item model, checked by QAbstractItemModelTester through a
// run of toolbar changes, with views computed on the calling thread and on
// a worker.

#include "registerfixture.h"
#include "registertablemodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace wendox;
using namespace wendox::test;
using namespace Qt::StringLiterals;

namespace {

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
    return QTest::qWaitFor([&] { return !model.busy(); }, 10000);
}

// Row ids and group values of the model's rows.
QStringList modelLines(const RegisterTableModel &model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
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
};

void TestRegisterModel::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::Australia));
}

void TestRegisterModel::throughToolbarChanges_data()
{
    QTest::addColumn<int>("asyncThreshold");
    QTest::newRow("on the calling thread") << 1000000;
    QTest::newRow("on a worker") << 0;
}

void TestRegisterModel::throughToolbarChanges()
{
    QFETCH(int, asyncThreshold);

    RegisterTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setAsyncThreshold(asyncThreshold);
    model.setColumns(documentColumns());
    model.setOptions(documentOptions());
    model.setRows(documentRows());
    QVERIFY(settle(model));
    QCOMPARE(model.filteredCount(), 6);
    QCOMPARE(model.rowCount(), 6);

    model.setSearch(u"ana"_s);
    QVERIFY(settle(model));
    QCOMPARE(modelLines(model), (QStringList{u"d1"_s, u"d5"_s}));
    model.setSearch(u" "_s);
    QVERIFY(settle(model));
    QCOMPARE(model.filteredCount(), 6);

    model.toggleGrouping(u"status"_s);
    QVERIFY(settle(model));
    QCOMPARE(modelLines(model),
             (QStringList{u"Open (3)"_s, u"Closed (1)"_s, u"In review (1)"_s, u"Closed, pending (1)"_s}));
    model.toggleExpanded(0);
    QVERIFY(settle(model));
    QCOMPARE(modelLines(model).mid(0, 4), (QStringList{u"Open (3)"_s, u"d1"_s, u"d4"_s, u"d6"_s}));
    QVERIFY(model.index(0, 0).data(RegisterTableModel::ExpandedRole).toBool());
    QVERIFY(!model.allGroupsExpanded());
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
    model.toggleSort(u"amount"_s);
    model.toggleGrouping(u"status"_s);
    QVERIFY(settle(model));
    QCOMPARE(modelLines(model), (QStringList{u"d1"_s, u"d5"_s}));

    model.setColumnVisible(u"name"_s, false);
    QVERIFY(settle(model));
    for (int c = 0; c < model.columnCount(); ++c)
        QVERIFY(model.headerData(c, Qt::Horizontal, RegisterTableModel::ColumnIdRole) != u"name"_s);

    model.toggleSelected(0);
    QCOMPARE(model.selectedCount(), 1);
    QCOMPARE(model.index(0, 1).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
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
    QCOMPARE(model.filteredCount(), 200);
    QCOMPARE(model.page(), 2);
    QCOMPARE(model.pageCount(), 2);
    QCOMPARE(model.rowCount(), 100);
    QCOMPARE(model.pageText(), u"Page 2 of 2"_s);
    QVERIFY(model.resetVisible());
    QCOMPARE(model.chips().size(), 1);

    QUrlQuery written(u"tab=all"_s);
    model.writeAddress(written);
    QCOMPARE(written.toString(QUrl::FullyDecoded), u"tab=all&filter_status=Open,Closed&page=2&size=100"_s);

    // Removing the last chosen value removes the chip and the parameter.
    model.toggleFilterValue(u"status"_s, u"Open"_s);
    model.toggleFilterValue(u"status"_s, u"Closed"_s);
    QVERIFY(model.chips().isEmpty());
    written = QUrlQuery(u"tab=all"_s);
    model.writeAddress(written);
    QCOMPARE(written.toString(QUrl::FullyDecoded), u"tab=all&size=100"_s);
}

void TestRegisterModel::laterChangesOvertakeWorkers()
{
    RegisterTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setAsyncThreshold(0);
    model.setColumns(manyColumns());
    model.setOptions({});
    QSignalSpy busy(&model, &RegisterTableModel::busyChanged);
    model.setRows(manyRows(30000));
    QVERIFY(model.busy());
    // Typed before the rows were read in: the change still applies to them.
    for (const QString &text : {u"I"_s, u"It"_s, u"Item"_s})
        model.setSearch(text);
    QVERIFY(settle(model));
    QVERIFY(busy.size() >= 2);
    QCOMPARE(model.search(), u"Item"_s);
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
    const RegisterView expected =
        computeView(*RegisterData::build(manyRows(30000), manyColumns()), RegisterOptions(), state);
    QCOMPARE(model.filteredCount(), expected.filteredCount());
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

    QJsonObject config{{u"columnFilters"_s,
                        QJsonArray{QJsonObject{{u"id"_s, u"status"_s}, {u"value"_s, QJsonArray{u"Open"_s}}}}},
                       {u"sorting"_s, QJsonArray{QJsonObject{{u"id"_s, u"name"_s}, {u"desc"_s, false}}}}};
    model.applyView(u"v1"_s, config);
    QCOMPARE(model.activeViewId(), u"v1"_s);
    QCOMPARE(model.filteredCount(), 3);
    model.removeFilter(u"status"_s);
    QCOMPARE(model.activeViewId(), u"v1"_s); // still sorted
    model.toggleSort(u"name"_s);
    model.toggleSort(u"name"_s);
    QCOMPARE(model.activeViewId(), QString());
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
    QCOMPARE(labels, (QStringList{u"Select"_s, u"Name"_s, u"Number"_s, u"Status"_s, u"Author"_s, u"Amount"_s,
                                  u"Modified"_s, u"Tags"_s, u"Actions"_s}));
    QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::SizeHintRole).toInt(), 44);
    QCOMPARE(model.headerData(8, Qt::Horizontal, Qt::SizeHintRole).toInt(), 56);
    // Grouped columns leave the rows.
    model.toggleGrouping(u"status"_s);
    QCOMPARE(model.columnCount(), 8);
    // The group row of Open sums its amounts under the amount column.
    QCOMPARE(model.headerData(4, Qt::Horizontal, RegisterTableModel::ColumnIdRole).toString(), u"amount"_s);
    QCOMPARE(model.index(0, 4).data().toString(), u"5,330"_s);
    QCOMPARE(model.index(0, 1).data().toString(), QString());
}

QTEST_MAIN(TestRegisterModel)
#include "tst_registermodel.moc"
