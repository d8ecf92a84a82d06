/*
 * Exercises DesktopTabs, which keeps a window's tab strip, publishes it through a TabStripModel,
 * keeps the active tab and a Router in step, and saves a strip in LocalStore under a per-account
 * key. init installs a fresh LocalStore before each test, so stored strips never carry over from
 * one test to the next. The tests drive the tabs through public calls and watch the results in
 * several places: model signals, the router's address, the navigateRequested and
 * hideWindowRequested signals, and the stored JSON read back with TabStrip::parse. A window
 * labelled main with an account set restores and writes its strip, while a further window leaves
 * the stored value alone.
 */
#include "desktoptabs.h"
#include "localstore.h"
#include "router.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace wendox;
using namespace Qt::StringLiterals;

namespace {

// The account used by the persistence tests; storedValue reads this account's key unless told
// otherwise.
const QString account = u"user-1"_s;

QString storedValue(const QString &of = account)
{
    // Returns an empty string when nothing is stored, so callers compare plain strings instead of
    // optionals.
    return LocalStore::instance().value(tabs::storageKeyFor(of)).value_or(QString());
}

// Collects one role from every row of column 0 as strings, so boolean roles come back as "true" or
// "false".
QStringList column(const QAbstractItemModel &model, int role)
{
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values << model.index(row, 0).data(role).toString();
    return values;
}

} // namespace

class TestDesktopTabs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void modelReportsEachChangeInPlace();
    void activeTabAndRouterFollowEachOther();
    void redirectOfATabsAddressAddsNoHistory();
    void addressWrittenInPlaceAddsNoHistory();
    void mainWindowRestoresItsStrip();
    void otherWindowsKeepNothing();
    void eachAccountKeepsItsOwnStrip();
    void corruptStoredStripStartsAfresh();
    void closingTheLastTabHidesAndKeepsIt();
};

void TestDesktopTabs::init()
{
    // A new store is installed before every test, so each test starts with nothing stored.
    LocalStore::install(std::make_shared<LocalStore>());
}

void TestDesktopTabs::modelReportsEachChangeInPlace()
{
    DesktopTabs tabs;
    TabStripModel *model = tabs.model();
    // The tester fails the test on any model signal sequence that breaks QAbstractItemModel rules,
    // such as row counts that disagree around inserts, removals and moves.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    // init creates the first tab, which counts as one of the three inserts checked below. Its
    // title, Tasks, is derived from its address.
    tabs.init(u"/o/p/tasks"_s);
    const QString first = tabs.activeTabId();
    const QString second = tabs.createTab(u"/o/p/mail"_s, u"Inbox"_s);
    tabs.openInBackground(u"/o/p/budget"_s, u"Budget lines"_s);
    QCOMPARE(inserted.count(), 3);
    QCOMPARE(column(*model, TabStripModel::TitleRole),
             (QStringList{u"Tasks"_s, u"Inbox"_s, u"Budget lines"_s}));
    // createTab brought the new tab to the front, but openInBackground did not, so only the second
    // row is active.
    QCOMPARE(column(*model, TabStripModel::ActiveRole), (QStringList{u"false"_s, u"true"_s, u"false"_s}));

    changed.clear();
    // Moving row 2 to row 0 must emit one rowsMoved and no dataChanged. The active flag travels
    // with the tab, so the active mail tab now sits at row 2.
    tabs.reorder(2, 0);
    QCOMPARE(moved.count(), 1);
    QCOMPARE(column(*model, TabStripModel::UrlRole),
             (QStringList{u"/o/p/budget"_s, u"/o/p/tasks"_s, u"/o/p/mail"_s}));
    QCOMPARE(changed.count(), 0);

    // Updating the active tab emits one dataChanged for its row, 2, and the tab's former address
    // /o/p/mail becomes its single back step.
    tabs.updateActiveTab(u"/o/p/mail/42"_s, u"Re: pour"_s);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 2);
    QCOMPARE(model->index(2, 0).data(TabStripModel::CanGoBackRole).toBool(), true);
    QCOMPARE(model->index(2, 0).data(TabStripModel::CanGoForwardRole).toBool(), false);
    QVERIFY(tabs.canGoBack());

    changed.clear();
    // Switching back to the first tab flips the active flag on the old row and on the new row.
    tabs.switchTo(first);
    // Only the two rows whose active flag flipped.
    QCOMPARE(changed.count(), 2);

    // The closed mail tab is no longer active, so closing it removes exactly one row and adds an
    // entry to the reopen list.
    tabs.closeTab(second);
    QCOMPARE(removed.count(), 1);
    QVERIFY(tabs.canReopen());
    // Reopening brings back the tab's last address and title, appends it as row 2 again, and makes
    // it active.
    tabs.reopenLastClosed();
    QCOMPARE(inserted.count(), 4);
    QCOMPARE(model->index(2, 0).data(TabStripModel::TitleRole).toString(), u"Re: pour"_s);
    QCOMPARE(model->index(2, 0).data(TabStripModel::TabIdRole).toString(), tabs.activeTabId());
    // These calls only need to leave the model consistent. The tester and the reset count below
    // check that.
    tabs.cycle(1);
    tabs.switchByDigit(9);
    tabs.goBack();
    // Every change so far was reported row by row, and none of them reset the model.
    QCOMPARE(resets.count(), 0);
    // QML reaches the tab id under the role name tabId.
    QVERIFY(model->roleNames().values().contains("tabId"));
}

void TestDesktopTabs::activeTabAndRouterFollowEachOther()
{
    Router router(nullptr);
    DesktopTabs tabs;
    tabs.setRouter(&router);
    QSignalSpy activeUrl(&tabs, &DesktopTabs::activeUrlChanged);
    tabs.init(u"/o1/p1/tasks"_s);
    // The router is placed on the same address without adding history, so the router and the tab
    // start in step.
    router.replace(u"/o1/p1/tasks"_s);

    // The router's own navigations are steps in the active tab.
    router.push(u"/o1/p1/mail"_s);
    QCOMPARE(tabs.activeUrl(), u"/o1/p1/mail"_s);
    // The router's push is recorded in the active tab: the previous address becomes its one back
    // entry.
    QCOMPARE(tabs.strip().activeTab()->back, QStringList{u"/o1/p1/tasks"_s});

    // Tab changes move the router and add no history to either tab.
    const QString budget = tabs.createTab(u"/o1/p1/budget"_s);
    // A new foreground tab moves the router to its address, and that router change is not recorded
    // as a step in the new tab.
    QCOMPARE(router.address(), u"/o1/p1/budget"_s);
    QVERIFY(tabs.strip().activeTab()->back.isEmpty());
    // Digit 1 selects the first tab, the mail tab. Its history is untouched by the switch.
    tabs.switchByDigit(1);
    QCOMPARE(router.address(), u"/o1/p1/mail"_s);
    QCOMPARE(tabs.strip().activeTab()->back, QStringList{u"/o1/p1/tasks"_s});

    // Back and forward in the tab drive the router; the router's report of
    // the step is not recorded again.
    tabs.goBack();
    QCOMPARE(router.address(), u"/o1/p1/tasks"_s);
    QVERIFY(tabs.canGoForward());
    QVERIFY(!tabs.canGoBack());
    tabs.goForward();
    QCOMPARE(router.address(), u"/o1/p1/mail"_s);
    QCOMPARE(tabs.strip().activeTab()->back, QStringList{u"/o1/p1/tasks"_s});

    // Background tabs leave the router alone.
    tabs.openInBackground(u"/o1/p1/reports"_s, u"Weekly"_s);
    QCOMPARE(router.address(), u"/o1/p1/mail"_s);
    // Closing the active mail tab at index 0 selects its right neighbour, the budget tab, and the
    // router follows.
    tabs.closeTab(tabs.activeTabId());
    QCOMPARE(tabs.activeTabId(), budget);
    QCOMPARE(router.address(), u"/o1/p1/budget"_s);
    // Six active-address moves happened above: push, new tab, switch, back, forward and close. The
    // check is a lower bound because other calls may also emit the signal.
    QVERIFY(activeUrl.count() >= 6);

    // Without a router the window is told through the signal.
    tabs.setRouter(nullptr);
    QSignalSpy navigate(&tabs, &DesktopTabs::navigateRequested);
    // Cycling left from the first tab wraps to the last one. With no router set, the only outcome
    // is a single navigateRequested, and the old router stays where it was.
    tabs.cycle(-1);
    QCOMPARE(navigate.count(), 1);
    QCOMPARE(router.address(), u"/o1/p1/budget"_s);
}

void TestDesktopTabs::redirectOfATabsAddressAddsNoHistory()
{
    Router router(nullptr);
    DesktopTabs tabs;
    tabs.setRouter(&router);
    tabs.init(u"/o1/p1/tasks"_s);
    // The router redirects /o1 to /o1/dashboard. The new tab takes the final address as its own
    // rather than recording /o1 as a back step.
    tabs.createTab(u"/o1"_s);
    QCOMPARE(router.address(), u"/o1/dashboard"_s);
    QCOMPARE(tabs.activeUrl(), u"/o1/dashboard"_s);
    QVERIFY(tabs.strip().activeTab()->back.isEmpty());
}

// A register writes its filters into the address in place: Back leaves the register.
void TestDesktopTabs::addressWrittenInPlaceAddsNoHistory()
{
    Router router(nullptr);
    DesktopTabs tabs;
    tabs.setRouter(&router);
    tabs.init(u"/o1/p1/tasks"_s);
    router.push(u"/o1/p1/documents"_s);
    // replace rewrites the current entry, so both query updates change the tab's address without
    // adding back steps.
    router.replace(u"/o1/p1/documents?search=pour"_s);
    router.replace(u"/o1/p1/documents?search=pour&sort=name"_s);
    QCOMPARE(tabs.activeUrl(), u"/o1/p1/documents?search=pour&sort=name"_s);
    tabs.goBack();
    // One back step from the documents page, whatever its query, returns to tasks. Forward
    // restores the last query.
    QCOMPARE(router.address(), u"/o1/p1/tasks"_s);
    tabs.goForward();
    QCOMPARE(router.address(), u"/o1/p1/documents?search=pour&sort=name"_s);
}

void TestDesktopTabs::mainWindowRestoresItsStrip()
{
    QString activeId;
    {
        DesktopTabs tabs;
        tabs.setWindowLabel(u"main"_s);
        tabs.setAccount(account);
        tabs.init(u"/o/p/tasks"_s);
        tabs.createTab(u"/o/p/mail"_s);
        tabs.updateActiveTab(u"/o/p/mail/7"_s, u"Site access"_s);
        // The budget tab is created in the background, so the mail tab at /o/p/mail/7 stays active
        // and its id is the one stored.
        tabs.createTab(u"/o/p/budget"_s, {}, false);
        activeId = tabs.activeTabId();
    }
    const auto stored = TabStrip::parse(storedValue());
    QVERIFY(stored);
    QCOMPARE(stored->first.size(), 3);
    QCOMPARE(stored->second, activeId);

    DesktopTabs restored;
    restored.setWindowLabel(u"main"_s);
    restored.setAccount(account);
    QSignalSpy navigate(&restored, &DesktopTabs::navigateRequested);
    // Opened on /, the restored strip keeps the stored active tab and asks once to navigate to the
    // address that tab had reached.
    restored.init(u"/"_s);
    QCOMPARE(restored.count(), 3);
    QCOMPARE(restored.activeTabId(), activeId);
    QCOMPARE(navigate.count(), 1);
    QCOMPARE(navigate.first().at(0).toString(), u"/o/p/mail/7"_s);
    QCOMPARE(restored.model()->index(1, 0).data(TabStripModel::TitleRole).toString(), u"Site access"_s);
    // The mail tab's back step to /o/p/mail survived the round trip through storage.
    QVERIFY(restored.canGoBack());
}

void TestDesktopTabs::otherWindowsKeepNothing()
{
    LocalStore::instance().setValue(tabs::storageKeyFor(account),
                                    u"{\"tabs\":[{\"id\":\"a\",\"url\":\"/o/p/mail\"}]}"_s);
    const QString before = storedValue();
    DesktopTabs tabs;
    // This window is labelled something other than main and has no account set. It starts from its
    // start address alone and leaves the stored value untouched.
    tabs.setWindowLabel(u"window-1-1700000000000"_s);
    tabs.init(u"/o/p/tasks"_s);
    tabs.createTab();
    QCOMPARE(tabs.count(), 2);
    QCOMPARE(tabs.model()->index(0, 0).data(TabStripModel::UrlRole).toString(), u"/o/p/tasks"_s);
    QCOMPARE(storedValue(), before);
}

// A shared site-office computer: the next account to sign in starts from its
// own strip, never the last person's; a strip kept for no account is dropped.
void TestDesktopTabs::eachAccountKeepsItsOwnStrip()
{
    // A strip stored under the key that has no account. The signed-in main window removes it.
    LocalStore::instance().setValue(tabs::storageKey.toString(),
                                    u"{\"tabs\":[{\"id\":\"a\",\"url\":\"/o/p/payroll\"}]}"_s);
    DesktopTabs tabs;
    tabs.setWindowLabel(u"main"_s);
    tabs.setAccount(account);
    tabs.init(u"/o/p/tasks"_s);
    tabs.createTab(u"/o/p/mail"_s);
    QVERIFY(!LocalStore::instance().value(tabs::storageKey.toString()));

    DesktopTabs next;
    next.setWindowLabel(u"main"_s);
    next.setAccount(u"user-2"_s);
    // A different account has nothing stored of its own, so it starts with a single tab on the
    // start address.
    next.init(u"/"_s);
    QCOMPARE(next.count(), 1);
    QCOMPARE(next.activeUrl(), u"/"_s);
    QVERIFY(!storedValue(u"user-2"_s).contains(u"/o/p/mail"_s));
    // The first account's stored strip still holds its two tabs.
    QCOMPARE(TabStrip::parse(storedValue())->first.size(), 2);
}

void TestDesktopTabs::corruptStoredStripStartsAfresh()
{
    // Truncated JSON that TabStrip::parse cannot read.
    LocalStore::instance().setValue(tabs::storageKeyFor(account), u"{\"tabs\": [ {\"url\": "_s);
    DesktopTabs tabs;
    tabs.setWindowLabel(u"main"_s);
    tabs.setAccount(account);
    tabs.init(u"/o/p/tasks"_s);
    QCOMPARE(tabs.count(), 1);
    QCOMPARE(tabs.activeUrl(), u"/o/p/tasks"_s);
    // The unreadable value is replaced by the fresh strip.
    const auto stored = TabStrip::parse(storedValue());
    QVERIFY(stored);
    QCOMPARE(stored->first.constFirst().url, u"/o/p/tasks"_s);
}

void TestDesktopTabs::closingTheLastTabHidesAndKeepsIt()
{
    DesktopTabs tabs;
    tabs.setWindowLabel(u"main"_s);
    tabs.setAccount(account);
    QSignalSpy hide(&tabs, &DesktopTabs::hideWindowRequested);
    tabs.init(u"/o/p/tasks"_s);
    // Closing the only tab asks for the window to be hidden and keeps the tab, so nothing is added
    // to the reopen list.
    tabs.closeActiveTab();
    QCOMPARE(hide.count(), 1);
    QCOMPARE(tabs.count(), 1);
    QVERIFY(!tabs.canReopen());

    DesktopTabs next;
    next.setWindowLabel(u"main"_s);
    next.setAccount(account);
    // The kept tab is what the next main window for the same account restores.
    next.init(u"/"_s);
    QCOMPARE(next.activeUrl(), u"/o/p/tasks"_s);
}

QTEST_MAIN(TestDesktopTabs)
#include "tst_desktoptabs.moc"
