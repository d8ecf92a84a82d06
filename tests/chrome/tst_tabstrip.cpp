/*
 * Unit-tests the tab strip logic with no window or router involved. Under test are tabs::titleFor,
 * indexForDigit and dropIndex; TabStrip's start, parsing, persistence, creation, closing,
 * reopening, cycling, reordering and per-tab history; and the zoom steps, WindowZoom signals and
 * the desktop shortcut list. TabStrip calls return an Effect whose changed, navigateTo and
 * hideWindow fields tell the caller what to do, and the tests check both the strip's new state and
 * that Effect. stripOf builds strips of /t0 to /tN with a chosen active tab, and storedStrip
 * builds the JSON form that init reads.
 */
#include "shortcuts.h"
#include "tabstrip.h"
#include "zoom.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace wendox;
using namespace Qt::StringLiterals;

namespace {

// A long record id that titleFor passes over when naming a screen.
const QString recordId = u"3f2b8c1e-9a4d-4e7b-8c21-5d6f7a8b9c0d"_s;

// A strip of `count` tabs "/t0".."/tN" with the tab at `active` selected.
TabStrip stripOf(int count, int active = 0)
{
    TabStrip strip;
    // With nothing stored, init starts the strip with the single tab /t0.
    strip.init(u"/t0"_s, std::nullopt);
    for (int i = 1; i < count; ++i)
        strip.createTab(u"/t%1"_s.arg(i), {}, false);
    strip.switchToIndex(active);
    return strip;
}

QStringList urlsOf(const TabStrip &strip)
{
    QStringList urls;
    for (const DesktopTab &tab : strip.tabs())
        urls << tab.url;
    return urls;
}

QString storedStrip(const QString &activeTabId)
{
    // Two stored tabs, a with one back step and b without history lists, saved under the given
    // active id.
    const QJsonArray tabs{
        QJsonObject{{u"id"_s, u"a"_s},
                    {u"url"_s, u"/o/p/tasks"_s},
                    {u"title"_s, u"Tasks"_s},
                    {u"back"_s, QJsonArray{u"/o/p/dashboard"_s}},
                    {u"forward"_s, QJsonArray{}}},
        // Written by an older build: no history lists.
        QJsonObject{{u"id"_s, u"b"_s}, {u"url"_s, u"/o/p/mail"_s}, {u"title"_s, u"Inbox"_s}},
    };
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{u"tabs"_s, tabs}, {u"activeTabId"_s, activeTabId}}).toJson());
}

} // namespace

class TestTabStrip : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void titles_data();
    void titles();
    void digitSelection_data();
    void digitSelection();
    void start_data();
    void start();
    void storedEntriesAreCheckedOneByOne();
    void persistenceRoundTrip();
    void newTabs_data();
    void newTabs();
    void closing_data();
    void closing();
    void closingTheOnlyTabHidesTheWindow();
    void reopenNewestFirstKeepsTen();
    void cycleWraps_data();
    void cycleWraps();
    void reorderKeepsTheActiveTab();
    void dropPositions_data();
    void dropPositions();
    void historySteps();
    void historyKeepsTheLastFifty();
    void zoomSteps_data();
    void zoomSteps();
    void zoomRoundsToTenths();
    void windowZoomSignalsOnlyChanges();
    void shortcutsParse();
};

void TestTabStrip::titles_data()
{
    QTest::addColumn<QString>("pageTitle");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("title");

    // A page title wins unless it is blank or the app's own bare name. Otherwise the title comes
    // from the address.
    QTest::newRow("page title wins") << u"Budget Overview"_s << u"/o/p/budget"_s << u"Budget Overview"_s;
    QTest::newRow("bare product name ignored") << u"Wendox"_s << u"/o/p/budget"_s << u"Budget"_s;
    QTest::newRow("blank page title ignored") << u"  "_s << u"/dashboard"_s << u"Dashboard"_s;
    // The record-id segment is passed over, and the segment before it names the screen.
    QTest::newRow("record id skipped for its screen")
        << QString() << u"/o/p/contracts/"_s + recordId << u"Contracts"_s;
    // Scanning from the end, the last segment with a known title, quality, names the tab with that
    // title rather than with its own words.
    QTest::newRow("nearest known segment from the end")
        << QString() << u"/o/p/quality/inspections"_s << u"Quality & Safety"_s;
    QTest::newRow("sign-in") << QString() << u"/auth?redirectTo=/o/p/tasks"_s << u"Sign In"_s;
    QTest::newRow("query is not part of the path") << QString() << u"/settings?tab=mail"_s << u"Settings"_s;
    // The long opaque segments are skipped, and the unknown short segment is turned into
    // capitalised words: site-diary gives Site Diary.
    QTest::newRow("unknown short segment in words")
        << QString() << u"/organisation0000001/project00000000001/site-diary"_s << u"Site Diary"_s;
    QTest::newRow("long trailing id skipped for the last short segment")
        << QString() << u"/organisation0000001/punch-list/"_s + recordId << u"Punch List"_s;
    QTest::newRow("encoded segment decoded") << QString() << u"/o/my%20files"_s << u"My Files"_s;
    // No short segment is left to name the tab, so it gets the default title.
    QTest::newRow("only long segments") << QString() << u"/organisation0000001/"_s + recordId << u"New Tab"_s;
    QTest::newRow("root") << QString() << u"/"_s << u"New Tab"_s;
}

void TestTabStrip::titles()
{
    QFETCH(QString, pageTitle);
    QFETCH(QString, url);
    QFETCH(QString, title);
    QCOMPARE(tabs::titleFor(pageTitle, url), title);
}

void TestTabStrip::digitSelection_data()
{
    QTest::addColumn<int>("digit");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");

    // Digits 1 to 8 pick tabs by position, and 9 picks the last tab when there is one. Digits
    // outside 1 to 9, or an empty strip, give -1.
    QTest::newRow("1 is the first") << 1 << 3 << 0;
    QTest::newRow("3 of 3") << 3 << 3 << 2;
    QTest::newRow("4 of 3 is none") << 4 << 3 << -1;
    QTest::newRow("9 with three tabs is the third") << 9 << 3 << 2;
    QTest::newRow("8 of 12 by position") << 8 << 12 << 7;
    QTest::newRow("9 of 12 is the last") << 9 << 12 << 11;
    QTest::newRow("9 of one") << 9 << 1 << 0;
    QTest::newRow("0 is not a tab key") << 0 << 3 << -1;
    QTest::newRow("no tabs") << 9 << 0 << -1;
}

void TestTabStrip::digitSelection()
{
    QFETCH(int, digit);
    QFETCH(int, count);
    QFETCH(int, index);
    QCOMPARE(tabs::indexForDigit(digit, count), index);
}

void TestTabStrip::dropPositions_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("after");
    QTest::addColumn<QStringList>("order");

    // Four tabs a b c d; the result is the strip after the drop.
    QTest::newRow("a before c") << 0 << 2 << false << QStringList{u"b"_s, u"a"_s, u"c"_s, u"d"_s};
    QTest::newRow("a after c") << 0 << 2 << true << QStringList{u"b"_s, u"c"_s, u"a"_s, u"d"_s};
    QTest::newRow("a after the last") << 0 << 3 << true << QStringList{u"b"_s, u"c"_s, u"d"_s, u"a"_s};
    QTest::newRow("d before the first") << 3 << 0 << false << QStringList{u"d"_s, u"a"_s, u"b"_s, u"c"_s};
    QTest::newRow("d after b") << 3 << 1 << true << QStringList{u"a"_s, u"b"_s, u"d"_s, u"c"_s};
    // b already sits right before c, so the drop index equals its own index.
    QTest::newRow("b before c stays") << 1 << 2 << false << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    QTest::newRow("c after b stays") << 2 << 1 << true << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    QTest::newRow("onto itself") << 1 << 1 << true << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    // For a target outside the strip, dropIndex must give back from, so the move leaves the order
    // unchanged.
    QTest::newRow("outside the strip") << 1 << 7 << false << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
}

void TestTabStrip::dropPositions()
{
    QFETCH(int, from);
    QFETCH(int, target);
    QFETCH(bool, after);
    QFETCH(QStringList, order);

    QStringList strip{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    // dropIndex returns the final position for QList::move, which counts positions after the moved
    // item is removed.
    const int to = tabs::dropIndex(from, target, after, int(strip.size()));
    strip.move(from, to);
    QCOMPARE(strip, order);
}

void TestTabStrip::start_data()
{
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<QString>("startUrl");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<int>("activeIndex");
    QTest::addColumn<QString>("navigateTo");
    QTest::addColumn<QStringList>("activeBack");
    QTest::addColumn<QString>("activeTitle");

    const QStringList fresh{u"/o/p/tasks"_s};
    const std::optional<QString> nothing;
    QTest::newRow("nothing stored") << nothing << u"/o/p/tasks"_s << fresh << 0 << QString() << QStringList()
                                    << u"Tasks"_s;
    // Each of these stored values is unusable, whether unreadable, of the wrong shape, an empty
    // tab list, or a tab on an outside address. The strip ignores it and starts fresh on the start
    // URL.
    for (const QString &bad : {u"{\"tabs\": [ {"_s, u"[1, 2]"_s, u"{\"tabs\": \"a\"}"_s, u"{\"tabs\": []}"_s,
                               u"{\"tabs\": [{\"url\": \"https://elsewhere.example/\"}]}"_s}) {
        QTest::addRow("unreadable %s", qPrintable(bad))
            << std::optional<QString>(bad) << u"/o/p/tasks"_s << fresh << 0 << QString() << QStringList()
            << u"Tasks"_s;
    }

    const QStringList stored{u"/o/p/tasks"_s, u"/o/p/mail"_s};
    // Opened on /, the stored active tab b is kept, and init asks to navigate to its address.
    QTest::newRow("opened on / shows the stored active tab")
        << std::optional<QString>(storedStrip(u"b"_s)) << u"/"_s << stored << 1 << u"/o/p/mail"_s
        << QStringList() << u"Inbox"_s;
    // An active id that is not in the stored strip falls back to the first tab, a, with its back
    // step kept.
    QTest::newRow("unknown active id falls back to the first")
        << std::optional<QString>(storedStrip(u"gone"_s)) << u"/"_s << stored << 0 << u"/o/p/tasks"_s
        << QStringList{u"/o/p/dashboard"_s} << u"Tasks"_s;
    // Opened on another address, the active tab a moves there as a navigation. Its old address
    // joins its back list after /o/p/dashboard, and its title follows the new address.
    QTest::newRow("opened elsewhere gives the active tab that address")
        << std::optional<QString>(storedStrip(u"a"_s)) << u"/o/p/budget"_s
        << QStringList{u"/o/p/budget"_s, u"/o/p/mail"_s} << 0 << QString()
        << QStringList{u"/o/p/dashboard"_s, u"/o/p/tasks"_s} << u"Budget"_s;
    // The strip is already on b's address, so no navigation is requested.
    QTest::newRow("opened on the active tab's own address")
        << std::optional<QString>(storedStrip(u"b"_s)) << u"/o/p/mail"_s << stored << 1 << QString()
        << QStringList() << u"Inbox"_s;
}

void TestTabStrip::start()
{
    QFETCH(std::optional<QString>, stored);
    QFETCH(QString, startUrl);
    QFETCH(QStringList, urls);
    QFETCH(int, activeIndex);
    QFETCH(QString, navigateTo);
    QFETCH(QStringList, activeBack);
    QFETCH(QString, activeTitle);

    TabStrip strip;
    const TabStrip::Effect effect = strip.init(startUrl, stored);
    QCOMPARE(urlsOf(strip), urls);
    QCOMPARE(strip.activeIndex(), activeIndex);
    QCOMPARE(effect.navigateTo.value_or(QString()), navigateTo);
    QCOMPARE(strip.activeTab()->back, activeBack);
    QVERIFY(strip.activeTab()->forward.isEmpty());
    QCOMPARE(strip.activeTab()->title, activeTitle);
    if (urls == QStringList{u"/o/p/tasks"_s})
        QCOMPARE(strip.activeTab()->id.size(), 21);
}

void TestTabStrip::storedEntriesAreCheckedOneByOne()
{
    QStringList longBack;
    // Seventy back steps, more than historyLimit, followed by one entry that is not a relative
    // address.
    for (int i = 0; i < 70; ++i)
        longBack << u"/o/p/tasks/%1"_s.arg(i);
    const QJsonArray tabs{
        QJsonObject{{u"id"_s, u"x"_s}, {u"url"_s, u"https://elsewhere.example/"_s}},
        QJsonObject{{u"id"_s, u"y"_s}, {u"url"_s, 42}},
        u"not a tab"_s,
        QJsonObject{{u"id"_s, u"a"_s},
                    {u"url"_s, u"/o/p/tasks"_s},
                    {u"back"_s, QJsonArray::fromStringList(longBack + QStringList{u"javascript:x"_s})},
                    {u"forward"_s, QJsonArray{u"//elsewhere.example"_s, 7, u"/o/p/mail"_s}}},
        // Same id again: kept as another tab under a new id.
        QJsonObject{{u"id"_s, u"a"_s}, {u"url"_s, u"/o/p/budget"_s}, {u"title"_s, u"Wendox"_s}},
    };
    const auto parsed =
        TabStrip::parse(QString::fromUtf8(QJsonDocument(QJsonObject{{u"tabs"_s, tabs}}).toJson()));
    QVERIFY(parsed);
    const QList<DesktopTab> &restored = parsed->first;
    // Only tab a and the budget tab survive. The outside URL, the numeric URL and the non-object
    // entry are all dropped.
    QCOMPARE(restored.size(), 2);
    QCOMPARE(restored.at(0).id, u"a"_s);
    QCOMPARE(restored.at(0).title, u"Tasks"_s);
    // The bad final back entry is dropped and the list is cut from the front to historyLimit, so
    // /o/p/tasks/69 is still last.
    QCOMPARE(restored.at(0).back.size(), tabs::historyLimit);
    QCOMPARE(restored.at(0).back.constLast(), u"/o/p/tasks/69"_s);
    // Of the forward entries, only the relative string /o/p/mail is kept. The protocol-relative
    // entry and the number are dropped.
    QCOMPARE(restored.at(0).forward, QStringList{u"/o/p/mail"_s});
    QCOMPARE(restored.at(1).url, u"/o/p/budget"_s);
    // The repeated id a is replaced so ids stay unique, and the app-name title is replaced by one
    // derived from the address.
    QVERIFY(restored.at(1).id != u"a"_s);
    QCOMPARE(restored.at(1).title, u"Budget"_s);
}

void TestTabStrip::persistenceRoundTrip()
{
    // /t1 is active, takes two steps, goes back one, and then /t2 is moved to the front, leaving
    // /t1 active at index 2.
    TabStrip strip = stripOf(3, 1);
    strip.updateActiveTab(u"/o/p/contracts"_s, u"Contracts register"_s);
    strip.updateActiveTab(u"/o/p/contracts/"_s + recordId, {});
    strip.goBack();
    strip.reorder(2, 0);

    TabStrip restored;
    // Restoring on / gives the same tabs and active id, and navigates to the active tab's current
    // address, which after the back step is /o/p/contracts.
    const TabStrip::Effect effect = restored.init(u"/"_s, strip.toJson());
    QCOMPARE(restored.tabs(), strip.tabs());
    QCOMPARE(restored.activeTabId(), strip.activeTabId());
    QCOMPARE(effect.navigateTo, std::optional<QString>(u"/o/p/contracts"_s));
    // The forward step to the record survived the round trip.
    QCOMPARE(restored.activeTab()->forward, QStringList{u"/o/p/contracts/"_s + recordId});
}

void TestTabStrip::newTabs_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("foreground");
    QTest::addColumn<QString>("expectedUrl");
    QTest::addColumn<QString>("expectedTitle");

    // A null URL is replaced by tabs::defaultUrl(), and the result is /dashboard with its derived
    // title.
    QTest::newRow("defaults") << QString() << QString() << true << u"/dashboard"_s << u"Dashboard"_s;
    // Whitespace in a link's text, line breaks included, collapses to single spaces and is
    // trimmed.
    QTest::newRow("titled by a link's text")
        << u"/o/p/tasks/12"_s << u"  Pour\nslab  "_s << false << u"/o/p/tasks/12"_s << u"Pour slab"_s;
    QTest::newRow("title from the address")
        << u"/o/p/meetings"_s << QString() << true << u"/o/p/meetings"_s << u"Meetings"_s;
    // An outside address is not accepted, so the new tab falls back to /dashboard.
    QTest::newRow("outside address") << u"//elsewhere.example/x"_s << QString() << true << u"/dashboard"_s
                                     << u"Dashboard"_s;
}

void TestTabStrip::newTabs()
{
    QFETCH(QString, url);
    QFETCH(QString, title);
    QFETCH(bool, foreground);
    QFETCH(QString, expectedUrl);
    QFETCH(QString, expectedTitle);

    TabStrip strip = stripOf(2);
    const QString activeBefore = strip.activeTabId();
    const TabStrip::Effect effect =
        strip.createTab(url.isNull() ? tabs::defaultUrl() : url, title, foreground);
    QCOMPARE(strip.count(), 3);
    const DesktopTab &tab = strip.tabs().constLast();
    QCOMPARE(tab.url, expectedUrl);
    QCOMPARE(tab.title, expectedTitle);
    // Only a foreground tab becomes active and asks for a navigation; a background tab leaves the
    // active id and navigateTo alone.
    QCOMPARE(strip.activeTabId(), foreground ? tab.id : activeBefore);
    QCOMPARE(effect.navigateTo, foreground ? std::optional<QString>(expectedUrl) : std::nullopt);
}

void TestTabStrip::closing_data()
{
    QTest::addColumn<int>("active");
    QTest::addColumn<int>("closed");
    QTest::addColumn<QString>("activeUrl");
    QTest::addColumn<bool>("navigates");

    // Closing the active tab selects its right neighbour, or the new last tab when the closed one
    // was last.
    QTest::newRow("active in the middle: its right neighbour") << 1 << 1 << u"/t2"_s << true;
    QTest::newRow("active at the end: the new last") << 3 << 3 << u"/t2"_s << true;
    QTest::newRow("active first") << 0 << 0 << u"/t1"_s << true;
    // Closing a tab that is not active keeps the active one and asks for no navigation.
    QTest::newRow("another tab: active stays") << 2 << 0 << u"/t2"_s << false;
}

void TestTabStrip::closing()
{
    QFETCH(int, active);
    QFETCH(int, closed);
    QFETCH(QString, activeUrl);
    QFETCH(bool, navigates);

    TabStrip strip = stripOf(4, active);
    const DesktopTab gone = strip.tabs().at(closed);
    const TabStrip::Effect effect = strip.closeTab(gone.id);
    QCOMPARE(strip.count(), 3);
    QCOMPARE(strip.activeTab()->url, activeUrl);
    QCOMPARE(effect.navigateTo, navigates ? std::optional<QString>(activeUrl) : std::nullopt);
    QVERIFY(!effect.hideWindow);
    // The closed tab's address and title are the only entry in the reopen list.
    QCOMPARE(strip.recentlyClosed(), QList<ClosedTab>{(ClosedTab{gone.url, gone.title})});
}

void TestTabStrip::closingTheOnlyTabHidesTheWindow()
{
    TabStrip strip = stripOf(1);
    const QList<DesktopTab> before = strip.tabs();
    // With one tab, closing asks for the window to be hidden and leaves the strip and the reopen
    // list unchanged.
    const TabStrip::Effect effect = strip.closeTab(strip.activeTabId());
    QVERIFY(effect.hideWindow);
    QVERIFY(!effect.changed);
    QCOMPARE(strip.tabs(), before);
    QVERIFY(strip.recentlyClosed().isEmpty());
    // An unknown id changes nothing.
    QVERIFY(!strip.closeTab(u"unknown"_s).changed);
}

void TestTabStrip::reopenNewestFirstKeepsTen()
{
    TabStrip strip = stripOf(12);
    // Close /t1../t11 in order; the 11th pushes /t1 out.
    for (int i = 1; i <= 11; ++i)
        strip.closeTab(strip.tabs().at(1).id);
    // The list keeps closedLimit entries, newest first, so /t1, closed first, has dropped out and
    // /t2 is the oldest left.
    QCOMPARE(strip.recentlyClosed().size(), tabs::closedLimit);
    QCOMPARE(strip.recentlyClosed().constFirst().url, u"/t11"_s);
    QCOMPARE(strip.recentlyClosed().constLast().url, u"/t2"_s);

    QStringList reopened;
    // Reopen until the list is empty. Each reopened tab becomes active and comes with a navigation
    // to its address.
    while (true) {
        const TabStrip::Effect effect = strip.reopenLastClosed();
        if (!effect.changed)
            break;
        QCOMPARE(strip.activeTab()->url, *effect.navigateTo);
        reopened << strip.activeTab()->url;
    }
    QCOMPARE(reopened, (QStringList{u"/t11"_s, u"/t10"_s, u"/t9"_s, u"/t8"_s, u"/t7"_s, u"/t6"_s, u"/t5"_s,
                                    u"/t4"_s, u"/t3"_s, u"/t2"_s}));
    // /t0 remains, and the ten reopened tabs are appended at the end, so /t2, reopened last, is
    // last.
    QCOMPARE(strip.count(), 11);
    QCOMPARE(strip.tabs().constLast().url, u"/t2"_s);
}

void TestTabStrip::cycleWraps_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("active");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("expected");

    // Stepping past either end wraps around, and with a single tab the active tab stays put.
    QTest::newRow("next") << 3 << 0 << 1 << 1;
    QTest::newRow("next from the last wraps to the first") << 3 << 2 << 1 << 0;
    QTest::newRow("previous from the first wraps to the last") << 3 << 0 << -1 << 2;
    QTest::newRow("one tab stays") << 1 << 0 << 1 << 0;
}

void TestTabStrip::cycleWraps()
{
    QFETCH(int, count);
    QFETCH(int, active);
    QFETCH(int, step);
    QFETCH(int, expected);

    TabStrip strip = stripOf(count, active);
    const TabStrip::Effect effect = strip.cycle(step);
    QCOMPARE(strip.activeIndex(), expected);
    // A navigation is requested only when the active tab actually changes.
    QCOMPARE(effect.navigateTo.has_value(), expected != active);
    // A switch is not a navigation: no tab gains history.
    for (const DesktopTab &tab : strip.tabs())
        QVERIFY(tab.back.isEmpty());
}

void TestTabStrip::reorderKeepsTheActiveTab()
{
    TabStrip strip = stripOf(4, 1);
    const QString active = strip.activeTabId();
    // Moving /t0 to the end shifts the active /t1 to index 0, and /t1 stays active.
    QVERIFY(strip.reorder(0, 3).changed);
    QCOMPARE(urlsOf(strip), (QStringList{u"/t1"_s, u"/t2"_s, u"/t3"_s, u"/t0"_s}));
    QCOMPARE(strip.activeTabId(), active);
    QCOMPARE(strip.activeIndex(), 0);
    QVERIFY(strip.reorder(3, 1).changed);
    QCOMPARE(urlsOf(strip), (QStringList{u"/t1"_s, u"/t0"_s, u"/t2"_s, u"/t3"_s}));
    // An index past the end, a negative index and a move onto itself all report no change.
    for (const auto &[from, to] : {std::pair{0, 4}, std::pair{-1, 0}, std::pair{2, 2}})
        QVERIFY(!strip.reorder(from, to).changed);
}

void TestTabStrip::historySteps()
{
    TabStrip strip = stripOf(2);
    // Each update with a new address pushes the previous address onto back.
    strip.updateActiveTab(u"/a"_s, {});
    strip.updateActiveTab(u"/b"_s, {});
    QCOMPARE(strip.activeTab()->back, (QStringList{u"/t0"_s, u"/a"_s}));

    TabStrip::Effect effect = strip.goBack();
    QCOMPARE(effect.navigateTo, std::optional<QString>(u"/a"_s));
    // The settle call after a back step adds nothing.
    strip.updateActiveTab(u"/a"_s, u"Page A"_s);
    QCOMPARE(strip.activeTab()->title, u"Page A"_s);
    QCOMPARE(strip.activeTab()->back, QStringList{u"/t0"_s});
    QCOMPARE(strip.activeTab()->forward, QStringList{u"/b"_s});

    effect = strip.goForward();
    QCOMPARE(effect.navigateTo, std::optional<QString>(u"/b"_s));
    QVERIFY(strip.activeTab()->forward.isEmpty());
    QVERIFY(!strip.goForward().changed);

    strip.goBack();
    strip.goBack();
    // After two back steps the tab is on /t0 with nothing behind it, so a third back step changes
    // nothing. Forward lists the farthest step first.
    QVERIFY(!strip.goBack().changed);
    QCOMPARE(strip.activeTab()->forward, (QStringList{u"/b"_s, u"/a"_s}));
    // A new navigation drops the forward steps.
    strip.updateActiveTab(u"/c"_s, {});
    QVERIFY(strip.activeTab()->forward.isEmpty());
    QCOMPARE(strip.activeTab()->back, QStringList{u"/t0"_s});
    // The other tab's history is its own.
    QVERIFY(strip.tabs().at(1).back.isEmpty());
    // Outside addresses are never recorded.
    QVERIFY(!strip.updateActiveTab(u"https://elsewhere.example/"_s, {}).changed);
}

void TestTabStrip::historyKeepsTheLastFifty()
{
    TabStrip strip = stripOf(1);
    // Sixty updates leave sixty back entries, /t0 and /p1 to /p59, before trimming. Keeping the
    // last fifty leaves /p10 to /p59, with /p60 current.
    for (int i = 1; i <= 60; ++i)
        strip.updateActiveTab(u"/p%1"_s.arg(i), {});
    QCOMPARE(strip.activeTab()->back.size(), tabs::historyLimit);
    QCOMPARE(strip.activeTab()->back.constFirst(), u"/p10"_s);
    QCOMPARE(strip.activeTab()->back.constLast(), u"/p59"_s);

    int steps = 0;
    // Fifty back steps reach /p10. Forward then holds /p60 down to /p11, farthest first, which is
    // also historyLimit entries.
    while (strip.goBack().changed)
        ++steps;
    QCOMPARE(steps, 50);
    QCOMPARE(strip.activeTab()->url, u"/p10"_s);
    QCOMPARE(strip.activeTab()->forward.size(), tabs::historyLimit);
    QCOMPARE(strip.activeTab()->forward.constFirst(), u"/p60"_s);
}

void TestTabStrip::zoomSteps_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<bool>("in");
    QTest::addColumn<double>("to");

    // Zoom moves in steps of a tenth between 0.5 and 2 and is clamped at both ends.
    QTest::newRow("in from 1") << 1.0 << true << 1.1;
    QTest::newRow("out from 1") << 1.0 << false << 0.9;
    QTest::newRow("in at 2 stays") << 2.0 << true << 2.0;
    QTest::newRow("out at 0.5 stays") << 0.5 << false << 0.5;
    QTest::newRow("in near the top stops at 2") << 1.95 << true << 2.0;
    QTest::newRow("out to the bottom") << 0.6 << false << 0.5;
    // Results are rounded to a tenth, so 1.2999999 plus one step gives 1.4 rather than 1.3999999.
    QTest::newRow("drifted factor snaps to a tenth") << 1.2999999 << true << 1.4;
}

void TestTabStrip::zoomSteps()
{
    QFETCH(double, from);
    QFETCH(bool, in);
    QFETCH(double, to);
    QCOMPARE(in ? zoom::zoomIn(from) : zoom::zoomOut(from), to);
}

void TestTabStrip::zoomRoundsToTenths()
{
    double factor = zoom::initial;
    for (int i = 0; i < 3; ++i)
        factor = zoom::zoomIn(factor);
    // Exactly the literal, not merely close to it.
    QVERIFY(factor == 1.3);
    // Twenty steps down reach the zoom::minimum floor and stay there.
    for (int i = 0; i < 20; ++i)
        factor = zoom::zoomOut(factor);
    QVERIFY(factor == zoom::minimum);
}

void TestTabStrip::windowZoomSignalsOnlyChanges()
{
    WindowZoom zoom;
    QSignalSpy changed(&zoom, &WindowZoom::factorChanged);
    // A reset while already at the initial factor emits nothing.
    zoom.reset();
    QCOMPARE(changed.count(), 0);
    for (int i = 0; i < 12; ++i)
        zoom.zoomIn();
    QCOMPARE(zoom.factor(), 2.0);
    // Ten steps of 0.1 take the factor from 1.0 to 2.0. The last two calls are clamped and emit
    // nothing.
    QCOMPARE(changed.count(), 10);
    zoom.reset();
    QCOMPARE(zoom.factor(), 1.0);
    QCOMPARE(changed.count(), 11);
}

void TestTabStrip::shortcutsParse()
{
    QSet<QString> seen;
    for (const shortcuts::Shortcut &shortcut : shortcuts::desktopShortcuts()) {
        // Each shortcut must be a single key combination with a known key, written exactly as Qt
        // prints it in portable text, and must appear only once in the list.
        const QKeySequence sequence = QKeySequence::fromString(shortcut.sequence, QKeySequence::PortableText);
        QVERIFY2(sequence.count() == 1, qPrintable(shortcut.sequence));
        QVERIFY2(sequence[0].key() != Qt::Key_unknown, qPrintable(shortcut.sequence));
        QCOMPARE(sequence.toString(QKeySequence::PortableText), shortcut.sequence);
        QVERIFY2(!seen.contains(shortcut.sequence), qPrintable(shortcut.sequence));
        seen.insert(shortcut.sequence);
    }
}

QTEST_MAIN(TestTabStrip)
#include "tst_tabstrip.moc"
