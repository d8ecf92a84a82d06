/*
 * Tests a register table page offscreen: a Window holding a RegisterTable that is fed a fresh
 * RegisterTableModel of 300 fixture rows for each test. open() sets the address on the shared
 * Router singleton first, then builds the model and the window, so the table reads the address as
 * it is created. Each test then finds items by objectName and checks their text and visibility,
 * the model's counts and the router's query. initTestCase must run first to fetch the Router.
 * cleanup destroys the window before the model it points at.
 */
#include "quickitems.h"
#include "registertablemodel.h"
#include "router.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

Q_IMPORT_QML_PLUGIN(Wendox_CorePlugin)

using namespace wendox;
using namespace Qt::StringLiterals;
using wendox::test::findItem;

namespace {

// The window's tableModel is set at creation through createWithInitialProperties. The bulk bar is
// a plain fixture item, so a test can tell whether the table shows it from its objectName alone.
const char *page = R"(
import QtQuick
import Wendox.Core

Window {
    id: window

    property QtObject tableModel: null

    width: 1100
    height: 700
    visible: true

    RegisterTable {
        objectName: "table"
        anchors.fill: parent
        tableModel: window.tableModel
        bulkBar: Component {
            Item {
                objectName: "fixtureBulkBar"
                implicitWidth: 40
                implicitHeight: 20
            }
        }
    }
}
)";

// Every test opens this path, with an optional query appended to it.
const QString registerPath = u"/o1/p1/rfi/register"_s;

// 300 requests cycling through three statuses: 100 of each.
QJsonArray requestRows()
{
    // Each status is picked by i % 3, so rows 0, 1 and 2 are Open, Closed and Draft, and 300 rows
    // give 100 of each.
    static const char16_t *const statuses[] = {u"Open", u"Closed", u"Draft"};
    QJsonArray rows;
    for (int i = 0; i < 300; ++i) {
        // Numbers are zero-padded to three digits, from RFI-001 to RFI-300. A title starts with
        // "Pump schedule" only when i % 7 == 0, which holds for i = 0, 7, ..., 294: 43 rows, the
        // count the search test expects for "pump".
        rows.append(
            QJsonObject{{u"id"_s, u"r%1"_s.arg(i)},
                        {u"number"_s, u"RFI-%1"_s.arg(i + 1, 3, 10, QLatin1Char('0'))},
                        {u"title"_s, i % 7 == 0 ? u"Pump schedule %1"_s.arg(i) : u"Crane lift %1"_s.arg(i)},
                        {u"status"_s, QString::fromUtf16(statuses[i % 3])},
                        {u"size"_s, 1000.0 * i}});
    }
    return rows;
}

// The select column cannot be filtered, grouped or sorted. The hidden multi-value search column
// matches on number and title, and open() names it as the model's search column.
QList<RegisterColumn> requestColumns()
{
    RegisterColumn select;
    select.id = registerSelectColumn;
    select.filterable = select.groupable = select.sortable = false;
    RegisterColumn search;
    search.id = u"search"_s;
    search.filterable = search.groupable = search.sortable = false;
    search.hiddenByDefault = true;
    search.multiValue = true;
    search.fields = {u"number"_s, u"title"_s};
    return {select,
            RegisterColumn::make(u"number"_s, u"Number"_s),
            RegisterColumn::make(u"title"_s, u"Title"_s),
            RegisterColumn::make(u"status"_s, u"Status"_s),
            RegisterColumn::make(u"size"_s, u"Size"_s),
            search};
}

} // namespace

// The register table page against a fixture register, offscreen: what the
// QML wiring does with the address, the search, the filter editor and the
// group check boxes.
class TestRegisterTablePage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void addressOpensTheTable_data();
    void addressOpensTheTable();
    void searchWritesTheAddressOncePaused();
    void removingTheLastValueRemovesChipAndParameter();
    void groupCheckBoxSelectsTheGroup();
    void unreadableAnswerSaysSo();

private:
    // Opens the table at `address` on a fresh model of the fixture.
    void open(const QString &address);
    // Searches the whole content item tree by objectName.
    QQuickItem *item(const QString &name) const { return findItem(m_window->contentItem(), name); }
    QString text(const QString &name) const
    {
        QQuickItem *found = item(name);
        // A missing item yields a placeholder naming it, so a failed comparison says what was
        // missing instead of dereferencing null.
        return found ? found->property("text").toString() : u"<missing %1>"_s.arg(name);
    }
    bool shown(const QString &name) const
    {
        QQuickItem *found = item(name);
        // False both when the item is absent and when it exists but is hidden.
        return found && found->isVisible();
    }
    QString addressValue(const QString &key) const
    {
        // Returns an empty string when the key is not in the router's query.
        return QUrlQuery(m_router->query()).queryItemValue(key, QUrl::FullyDecoded);
    }

    QQmlEngine m_engine;
    Router *m_router = nullptr;
    std::unique_ptr<RegisterTableModel> m_model;
    std::unique_ptr<QQuickWindow> m_window;
};

void TestRegisterTablePage::initTestCase()
{
    // Lets the engine resolve the Wendox.Core import from the resource root.
    m_engine.addImportPath(u"qrc:/"_s);
    // The module's types (the Router among them) are known once it is imported.
    QQmlComponent importer(&m_engine);
    importer.setData("import Wendox.Core\nimport QtQml\nQtObject {}", QUrl(u"qrc:/importer.qml"_s));
    // The object is destroyed straight away; only the import's side effect of registering the
    // module's types is needed.
    std::unique_ptr<QObject>(importer.create());
    // The Router is a singleton, so its address carries over between tests until the next open()
    // replaces it.
    m_router = m_engine.singletonInstance<Router *>(qmlTypeId("Wendox.Core", 1, 0, "Router"));
    QVERIFY(m_router);
}

void TestRegisterTablePage::cleanup()
{
    // Whatever the test showed, no text read its text as markup.
    const QStringList markup = wendox::test::markupTextsInWindows();
    // The markup list is taken while the window still exists. The window goes before the model
    // because its tableModel property points at the model.
    m_window.reset();
    m_model.reset();
    QVERIFY2(markup.isEmpty(), qPrintable(markup.join(u'\n')));
}

void TestRegisterTablePage::open(const QString &address)
{
    // Setting the address before the window exists is what lets the table start from the query,
    // not from its defaults.
    m_router->replace(address);
    m_model = std::make_unique<RegisterTableModel>();
    m_model->setColumns(requestColumns());
    RegisterOptions options;
    options.searchColumn = u"search"_s;
    options.selectable = true;
    m_model->setOptions(options);
    m_model->setRows(requestRows());

    QQmlComponent component(&m_engine);
    component.setData(page, QUrl(u"qrc:/registertablepage-test.qml"_s));
    // Fails the test with the QML compile errors when the inline page does not load.
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    m_window.reset(qobject_cast<QQuickWindow *>(component.createWithInitialProperties(
        {{u"tableModel"_s, QVariant::fromValue<QObject *>(m_model.get())}})));
    QVERIFY2(m_window, qPrintable(component.errorString()));
    m_window->requestActivate();
    // Key clicks are sent to the window, so it must be active before a test types.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TestRegisterTablePage::addressOpensTheTable_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("pageText");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("chip");
    QTest::addColumn<bool>("reset");

    // 200 Open or Closed rows at 100 a page make 2 pages. With nothing set, 300 rows at the
    // default page size give 300 / 50 = 6 pages. Page 9 is clamped to the last page, 6. The reset
    // control shows whenever the query set something.
    QTest::newRow("two statuses, page 2 of 100") << u"?filter_status=Open,Closed&page=2&size=100"_s
                                                 << u"Page 2 of 2"_s << 100 << u"Open, Closed"_s << true;
    QTest::newRow("nothing set") << QString() << u"Page 1 of 6"_s << 50 << QString() << false;
    QTest::newRow("a page past the end") << u"?page=9"_s << u"Page 6 of 6"_s << 50 << QString() << true;
}

void TestRegisterTablePage::addressOpensTheTable()
{
    QFETCH(QString, query);
    QFETCH(QString, pageText);
    QFETCH(int, lines);
    QFETCH(QString, chip);
    QFETCH(bool, reset);

    open(registerPath + query);
    // Retried because the page text settles only after the QML bindings have run.
    QTRY_COMPARE(text(u"registerPageText"_s), pageText);
    // rowCount counts the rows of the current page only: 100 or 50 here.
    QCOMPARE(m_model->rowCount(), lines);
    QCOMPARE(shown(u"registerReset"_s), reset);
    QCOMPARE(shown(u"registerChip_status"_s), !chip.isEmpty());
    if (!chip.isEmpty())
        QCOMPARE(text(u"registerChipText_status"_s), chip);
    // Opening alone does not rewrite what the address says.
    QCOMPARE(m_router->address(), m_router->normalise(registerPath + query));
}

void TestRegisterTablePage::searchWritesTheAddressOncePaused()
{
    open(registerPath);
    QSignalSpy changes(m_router, &Router::addressChanged);
    QQuickItem *searchButton = item(u"registerSearchButton"_s);
    QVERIFY(searchButton);
    // Emits the button's clicked signal directly rather than clicking with the mouse.
    QMetaObject::invokeMethod(searchButton, "clicked");
    QTRY_VERIFY(item(u"registerSearch"_s)->hasActiveFocus());
    // Keys go to the window and reach whichever item has active focus, here the search field.
    for (const char key : {'p', 'u', 'm', 'p'})
        QTest::keyClick(static_cast<QWindow *>(m_window.get()), key);

    // The rows follow at once; the address is written once, after the pause
    // (how soon is the timer's business: a busy machine may take longer to type).
    QCOMPARE(m_model->filteredCount(), 43);
    QTRY_COMPARE(changes.count(), 1);
    QCOMPARE(addressValue(u"search"_s), u"pump"_s);
    // A second write after the pause would raise the count, so staying at one shows that the
    // address is written once per pause.
    QTest::qWait(400);
    QCOMPARE(changes.count(), 1);

    // Escape clears and closes the field; the address follows once more.
    QTest::keyClick(static_cast<QWindow *>(m_window.get()), Qt::Key_Escape);
    // The field hides and the rows return at once; only the address write waits.
    QVERIFY(!shown(u"registerSearch"_s));
    QCOMPARE(m_model->filteredCount(), 300);
    QTRY_COMPARE(changes.count(), 2);
    QVERIFY(!m_router->query().contains(u"search"_s));
}

void TestRegisterTablePage::removingTheLastValueRemovesChipAndParameter()
{
    open(registerPath + u"?filter_status=Open&page=2"_s);
    QTRY_VERIFY(shown(u"registerChip_status"_s));
    QMetaObject::invokeMethod(item(u"registerChip_status"_s), "clicked");
    QTRY_VERIFY(shown(u"registerFilterValues"_s));
    QQuickItem *values = item(u"registerFilterValues"_s);
    // Closed, Draft, Open: the third is ticked.
    const QVariantList shownValues = values->property("shown").toList();
    QCOMPARE(shownValues.size(), 3);
    QCOMPARE(shownValues.at(2).toMap().value(u"checked"_s).toBool(), true);

    // Unpicking the only ticked value must remove both the chip and the filter_status parameter,
    // not leave an empty filter behind.
    QMetaObject::invokeMethod(values, "picked", Q_ARG(QVariant, u"Open"_s));
    QTRY_VERIFY(!shown(u"registerChip_status"_s));
    QVERIFY(!m_router->query().contains(u"filter_status"_s));
    QCOMPARE(m_model->filteredCount(), 300);
    // The value list stays open and shows Open unticked.
    QCOMPARE(values->property("shown").toList().at(2).toMap().value(u"checked"_s).toBool(), false);
}

void TestRegisterTablePage::groupCheckBoxSelectsTheGroup()
{
    open(registerPath);
    // Grouping by status leaves three groups of 100, with Open first.
    m_model->toggleGrouping(u"status"_s);
    QTRY_VERIFY(shown(u"registerGroupChip_status"_s));
    QCOMPARE(text(u"registerGroupValue0"_s), u"Open"_s);
    QCOMPARE(text(u"registerGroupCount0"_s), u"(100)"_s);

    QQuickItem *box = item(u"registerSelect0"_s);
    QVERIFY(box && box->isVisible());
    // Maps the box centre to scene coordinates so that a real mouse click goes through the table's
    // hit testing.
    const QPointF centre = box->mapToScene(QPointF(box->width() / 2, box->height() / 2));
    QTest::mouseClick(static_cast<QWindow *>(m_window.get()), Qt::LeftButton, {}, centre.toPoint());
    QTRY_COMPARE(text(u"registerSelection"_s), u"100 of 300 rows selected."_s);
    QCOMPARE(box->property("checkState").toInt(), int(Qt::Checked));
    QCOMPARE(m_model->selectedIds().size(), 100);
    // The group stays closed: the click on its box only selects.
    QCOMPARE(m_model->rowCount(), 3);
    // The selection offers the register's bulk actions, except where the table is read-only
    // (an archived project).
    QTRY_VERIFY(shown(u"fixtureBulkBar"_s));
    item(u"table"_s)->setProperty("readOnly", true);
    // In read-only mode the bulk bar is destroyed rather than hidden, while the selection itself
    // stays.
    QTRY_VERIFY(!item(u"fixtureBulkBar"_s));
    QCOMPARE(m_model->selectedIds().size(), 100);
}

// A broken answer keeps the rows shown; with none to keep, the body says
// why it is empty instead of staying blank.
void TestRegisterTablePage::unreadableAnswerSaysSo()
{
    open(registerPath);
    QTRY_COMPARE(m_model->filteredCount(), 300);
    // The JSON is cut off, so the answer cannot be parsed.
    m_model->setAnswer(R"({"success":true,"data":[{"id":"r1","status":"Open"},)");
    QTRY_COMPARE(m_model->error(), u"Invalid response from server."_s);
    QCOMPARE(m_model->filteredCount(), 300);
    // The error panel stays hidden while rows are still there to show.
    QVERIFY(!shown(u"registerError"_s));

    // The second model has columns but no rows, so nothing is left to keep when its answer fails.
    auto unread = std::make_unique<RegisterTableModel>();
    unread->setColumns(requestColumns());
    // The window is pointed at the new model before the move assignment destroys the old one, so
    // the table never holds a freed model.
    m_window->setProperty("tableModel", QVariant::fromValue<QObject *>(unread.get()));
    m_model = std::move(unread);
    m_model->setAnswer(R"({"success":true,"data":[{"id":"r1","status":)");
    QTRY_VERIFY(shown(u"registerError"_s));
    QCOMPARE(text(u"registerError"_s), u"Invalid response from server."_s);
    // The error text takes the place of the empty-state message; the two never show together.
    QVERIFY(!shown(u"registerEmpty"_s));
}

// QTEST_MAIN is needed because the tests create real windows.
QTEST_MAIN(TestRegisterTablePage)
#include "tst_registertablepage.moc"
