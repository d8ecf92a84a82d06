#include "clientharness.h"
#include "localservice.h"
#include "localstore.h"
#include "networkstatus.h"
#include "quickitems.h"
#include "router.h"
#include "sessioncontroller.h"
#include "tabstrip.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Wendox_CorePlugin)

using namespace wendox;
using namespace Qt::StringLiterals;
using wendox::test::findItem;

// The frame's screens in the real window against the local service, signed in
// as the demo's owner: what each main state draws and how its controls act.
class TestFramePages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void startScreenAndItsViewModes();
    void projectScreenWithSidebarAndArchivedBanner();
    void addressWithoutAScreenSaysSo();
    void organisationTheServiceRefusesShowsTheErrorPage();
    void searchFromTheKeyboard();
    void contactFormSendsAndThanks();
    void themeFromTheUserMenu();
    void narrowWindowGetsABottomBar();
    void tabsInTheTitleBar();
    void linksOpenBackgroundTabsAndTabsMoveByDragging();
    // Stops the service: keep it last.
    void offlineScreensShowTheirCopiesOrSaySo();

private:
    QQuickItem *item(const QString &name) const { return m_client.item(name); }
    QString text(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : u"<missing %1>"_s.arg(name);
    }
    void click(const QString &name);
    // For controls scrolled out of view: what a click or Enter on them does.
    void activate(const QString &name);
    void type(const QString &text);
    void screenshot(const QString &file);
    QString projectAddress(bool archived) const;
    // A new engine with the application's window, as a start of the application makes it.
    void loadWindow();

    test::ClientHarness m_client;
    test::LocalService &m_service = m_client.service();
    QQuickWindow *m_window = nullptr;
    SessionController *m_session = nullptr;
};

void TestFramePages::initTestCase()
{
    QVERIFY2(m_client.start(), qPrintable(m_client.errorString()));
    loadWindow();
    QVERIFY(m_window);
    QVERIFY(QTest::qWaitForWindowExposed(static_cast<QWindow *>(m_window)));
    QTRY_VERIFY_WITH_TIMEOUT(m_session->status() == SessionController::Status::SignedOut, 10000);
    QVERIFY2(m_client.signIn(), qPrintable(m_client.errorString()));
}

void TestFramePages::cleanupTestCase()
{
    m_client.stop();
    QVERIFY2(m_client.qmlWarnings().isEmpty(), qPrintable(m_client.qmlWarnings().join(u'\n')));
}

void TestFramePages::cleanup()
{
    // Whatever the test showed, no text read its text as markup.
    const QStringList markup = test::markupTextsInWindows();
    QVERIFY2(markup.isEmpty(), qPrintable(markup.join(u'\n')));
}

void TestFramePages::loadWindow()
{
    // Not waited for: a restart is checked before its first frame.
    QVERIFY(m_client.loadWindow(false));
    m_window = m_client.window();
    m_session = m_client.session();
}

void TestFramePages::click(const QString &name)
{
    QQuickItem *target = item(name);
    QVERIFY2(target && target->isVisible(), qPrintable(name));
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
}

void TestFramePages::activate(const QString &name)
{
    QQuickItem *target = item(name);
    QVERIFY2(target, qPrintable(name));
    QVERIFY(QMetaObject::invokeMethod(target, "clicked"));
}

void TestFramePages::type(const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(m_window, c.toLatin1());
}

void TestFramePages::screenshot(const QString &file)
{
    QTest::qWait(100);
    QVERIFY(m_window->grabWindow().save(QStringLiteral(WENDOX_SCREENSHOT_DIR "/") + file));
}

QString TestFramePages::projectAddress(bool archived) const
{
    for (const QVariant &p : m_session->layout().value(u"header"_s).toMap().value(u"projects"_s).toList()) {
        const QVariantMap project = p.toMap();
        if (project.value(u"isArchived"_s).toBool() == archived)
            return u"/%1/%2/dashboard"_s.arg(project.value(u"organisationId"_s).toString(),
                                             project.value(u"projectId"_s).toString());
    }
    return {};
}

void TestFramePages::startScreenAndItsViewModes()
{
    m_session->router()->push(u"/dashboard"_s);
    QTRY_VERIFY_WITH_TIMEOUT(item(u"organisationCard:Harbour Build Co"_s), 10000);
    QVERIFY(item(u"projectRow:Riverside Apartments"_s));
    QCOMPARE(text(u"switcherTitle"_s), u"Select Org or Project"_s);
    QVERIFY(item(u"sidebarItem:My Dashboard"_s));
    QCOMPARE(text(u"setupPillCount:profile"_s), u"2/4"_s);
    screenshot(u"dashboard-list.png"_s);

    // The set-up panel's card shows the next step to do, and goes there.
    click(u"setupPill:profile"_s);
    QTRY_VERIFY(item(u"setupGoToSettings"_s) && item(u"setupGoToSettings"_s)->isVisible());
    QCOMPARE(text(u"setupDetailTitle"_s), u"Phone number"_s);
    QCOMPARE(text(u"setupGoToSettings"_s), u"Go to settings"_s);
    QVERIFY(item(u"setupLearnMore"_s)->isVisible());
    screenshot(u"setup-panel.png"_s);
    activate(u"setupGoToSettings"_s);
    QTRY_COMPARE(m_session->router()->path(), u"/settings/account/profile"_s);
    m_session->router()->push(u"/dashboard"_s);
    QTRY_VERIFY_WITH_TIMEOUT(item(u"organisationCard:Harbour Build Co"_s), 10000);

    // A mode is saved first and kept across a reload.
    click(u"viewMode:tile"_s);
    QTRY_VERIFY_WITH_TIMEOUT(item(u"projectTile:Riverside Apartments"_s), 10000);
    screenshot(u"dashboard-tile.png"_s);
    m_session->router()->push(u"/settings/account/profile"_s);
    m_session->router()->push(u"/dashboard"_s);
    QTRY_VERIFY_WITH_TIMEOUT(item(u"projectTile:Riverside Apartments"_s), 10000);
    click(u"viewMode:list"_s);
    QTRY_VERIFY_WITH_TIMEOUT(item(u"projectRow:Riverside Apartments"_s), 10000);
}

void TestFramePages::projectScreenWithSidebarAndArchivedBanner()
{
    m_session->router()->push(projectAddress(false));
    QTRY_COMPARE_WITH_TIMEOUT(text(u"projectDashboardTitle"_s), u"Riverside Apartments"_s, 10000);
    QCOMPARE(text(u"switcherTitle"_s), u"Riverside Apartments"_s);
    QCOMPARE(text(u"switcherSubtitle"_s), u"Harbour Build Co"_s);
    for (const QString &group :
         {u"Dashboard"_s, u"Project Management"_s, u"Quality & Safety"_s, u"Project Settings"_s})
        QVERIFY2(item(u"sidebarGroup:"_s + group), qPrintable(group));
    QVERIFY(!item(u"archivedBanner"_s)->isVisible());
    QTRY_COMPARE(m_window->title(), u"Riverside Apartments | Wendox"_s);
    screenshot(u"project-dashboard.png"_s);

    // The switcher opens its searchable list (made the first time it opens).
    click(u"orgProjectSwitcher"_s);
    QTRY_VERIFY(item(u"switcherSearch"_s) && item(u"switcherSearch"_s)->hasActiveFocus());
    QTRY_VERIFY(item(u"switcherRow:Riverside Apartments"_s));
    screenshot(u"switcher.png"_s);
    QTest::keyClick(m_window, Qt::Key_Escape);
    QTRY_VERIFY(!item(u"switcherSearch"_s) || !item(u"switcherSearch"_s)->isVisible());

    // The inspections entry opens its sub-items; the exact one is active.
    activate(u"sidebarItem:Inspections"_s);
    QTRY_VERIFY(item(u"sidebarItem:sub:My Inspections"_s));
    QVERIFY(m_session->router()->path().endsWith(u"/inspections/register"_s));
    QQuickItem *all = item(u"sidebarItem:sub:All Inspections"_s);
    QVERIFY(all && all->property("active").toBool());
    QVERIFY(!item(u"sidebarItem:sub:My Inspections"_s)->property("active").toBool());
    // A sibling takes the highlight; the entries drawn stay the same objects.
    activate(u"sidebarItem:sub:My Inspections"_s);
    QTRY_VERIFY(item(u"sidebarItem:sub:My Inspections"_s)->property("active").toBool());
    QCOMPARE(item(u"sidebarItem:sub:All Inspections"_s), all);
    QVERIFY(!all->property("active").toBool());

    m_session->router()->push(projectAddress(true));
    QTRY_VERIFY_WITH_TIMEOUT(item(u"archivedBanner"_s)->isVisible(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(text(u"projectStatus"_s), u"Archived"_s, 10000);
    screenshot(u"project-archived.png"_s);
}

void TestFramePages::addressWithoutAScreenSaysSo()
{
    const QString mail = projectAddress(false).replace(u"/dashboard"_s, u"/mail"_s);
    m_session->router()->push(mail);
    QTRY_VERIFY(item(u"notAvailablePage"_s));
    QCOMPARE(text(u"notAvailableTitle"_s), u"Not available in this version"_s);
    QVERIFY(item(u"appFrame"_s)); // inside the frame, with the sidebar to go elsewhere
    // "/" and a bare project address are redirected to their dashboards.
    m_session->router()->push(u"/"_s);
    QCOMPARE(m_session->router()->path(), u"/dashboard"_s);
    m_session->router()->push(mail.chopped(5));
    QVERIFY(m_session->router()->path().endsWith(u"/dashboard"_s));
}

void TestFramePages::organisationTheServiceRefusesShowsTheErrorPage()
{
    m_session->router()->push(u"/dashboard"_s);
    QTRY_VERIFY_WITH_TIMEOUT(item(u"appFrame"_s), 10000);
    // Not an organisation of this user: the service answers 403.
    m_session->router()->push(u"/someoneelses-org/dashboard"_s);
    QTRY_VERIFY_WITH_TIMEOUT(item(u"rootErrorPage"_s), 10000);
    QCOMPARE(text(u"errorStatus"_s), u"403"_s);
    QCOMPARE(text(u"errorTitle"_s), u"Access Denied"_s);
    QVERIFY(!item(u"appFrame"_s)); // drawn bare, not over the last organisation's sidebar
    screenshot(u"access-denied.png"_s);
    click(u"errorGoBack"_s);
    QTRY_COMPARE(m_session->router()->path(), u"/dashboard"_s);
    QTRY_VERIFY_WITH_TIMEOUT(item(u"appFrame"_s), 10000);
    QVERIFY(!item(u"rootErrorPage"_s));
}

void TestFramePages::searchFromTheKeyboard()
{
    m_session->router()->push(projectAddress(false));
    QTRY_VERIFY_WITH_TIMEOUT(item(u"projectDashboardPage"_s), 10000);
    // The button names the shortcut as this system writes it.
    QCOMPARE(text(u"sidebarSearchLabel"_s), u"Search (Ctrl+K)"_s);
    QTest::keyClick(m_window, Qt::Key_K, Qt::ControlModifier);
    QTRY_VERIFY(item(u"searchField"_s) && item(u"searchField"_s)->hasActiveFocus());
    type(u"priya"_s);
    QTRY_VERIFY_WITH_TIMEOUT(item(u"searchRow:Priya Shah"_s), 10000);
    QVERIFY(item(u"searchRow:Directory"_s)); // the category heading
    screenshot(u"search.png"_s);
    QTest::keyClick(m_window, Qt::Key_Down);
    QTest::keyClick(m_window, Qt::Key_Return);
    QTRY_VERIFY(m_session->router()->address().contains(u"/directory?user="_s));
    QTRY_VERIFY(!item(u"searchField"_s) || !item(u"searchField"_s)->isVisible());

    // From the start screen every organisation of the user's is searched, projects too.
    m_session->router()->push(u"/dashboard"_s);
    QTRY_VERIFY_WITH_TIMEOUT(item(u"organisationCard:Harbour Build Co"_s), 10000);
    QTest::keyClick(m_window, Qt::Key_K, Qt::ControlModifier);
    QTRY_VERIFY(item(u"searchField"_s) && item(u"searchField"_s)->hasActiveFocus());
    type(u"river"_s);
    QTRY_VERIFY_WITH_TIMEOUT(item(u"searchRow:Riverside Apartments"_s), 10000);
    QVERIFY(item(u"searchRow:Projects"_s));
    screenshot(u"search-dashboard.png"_s);
    QTest::keyClick(m_window, Qt::Key_Down);
    QTest::keyClick(m_window, Qt::Key_Return);
    QTRY_COMPARE(m_session->router()->address(), projectAddress(false));
}

void TestFramePages::contactFormSendsAndThanks()
{
    m_session->router()->push(u"/dashboard"_s);
    click(u"userMenuButton"_s);
    QTRY_VERIFY(item(u"menuFeedback"_s) && item(u"menuFeedback"_s)->isVisible());
    // The menu takes clicks once its opening transition has ended.
    QObject *menu = item(u"menuFeedback"_s)->property("menu").value<QObject *>();
    QVERIFY(menu);
    QTRY_VERIFY(menu->property("opened").toBool());
    click(u"menuFeedback"_s);
    QTRY_VERIFY(item(u"contactSubject"_s) && item(u"contactSubject"_s)->isVisible());
    QCOMPARE(text(u"contactDialogTitle"_s), u"Feedback"_s);
    QCOMPARE(text(u"contactSubmit"_s), u"Submit Feedback"_s);
    QVERIFY(!item(u"contactSubmit"_s)->isEnabled()); // subject and message are empty
    item(u"contactSubject"_s)->setProperty("text", u"Sidebar"_s);
    item(u"contactMessage"_s)->setProperty("text", u"The new sidebar is quick."_s);
    QTRY_VERIFY(item(u"contactSubmit"_s)->isEnabled());
    click(u"contactSubmit"_s);
    QTRY_VERIFY_WITH_TIMEOUT(item(u"contactThanks"_s)->isVisible(), 10000);
    QCOMPARE(text(u"contactThanks"_s), u"Thank you for your feedback!"_s);
    QCOMPARE(m_service.queryValue(u"SELECT count(*) FROM outbox WHERE subject LIKE '%Sidebar%'"_s).toInt(),
             1);
    // It closes itself two seconds later.
    QTRY_VERIFY_WITH_TIMEOUT(!item(u"contactThanks"_s) || !item(u"contactThanks"_s)->isVisible(), 5000);
}

void TestFramePages::themeFromTheUserMenu()
{
    click(u"userMenuButton"_s);
    QTRY_VERIFY(item(u"menuLogOut"_s) && item(u"menuLogOut"_s)->isVisible());
    screenshot(u"user-menu.png"_s);
    QMetaObject::invokeMethod(m_window, [this] {
        QObject *dark = m_window->findChild<QObject *>(u"theme:dark"_s);
        if (dark)
            QMetaObject::invokeMethod(dark, "triggered");
    });
    QTRY_COMPARE(LocalStore::instance().value(u"theme"_s), std::optional<QString>(u"dark"_s));
    // The window draws the dark palette.
    QTRY_VERIFY(m_window->color().lightness() < 40);
    QTest::keyClick(m_window, Qt::Key_Escape);
    m_session->router()->push(projectAddress(false));
    QTRY_VERIFY_WITH_TIMEOUT(item(u"projectDashboardPage"_s), 10000);
    screenshot(u"project-dark.png"_s);
    LocalStore::instance().setValue(u"theme"_s, u"light"_s);
}

void TestFramePages::narrowWindowGetsABottomBar()
{
    // Closing the sidebar leaves the rail, and is remembered.
    click(u"closeSidebar"_s);
    QTRY_VERIFY(item(u"sidebarRail"_s)->isVisible());
    QVERIFY(!item(u"sidebar"_s)->isVisible());
    QCOMPARE(LocalStore::instance().value(u"sidebar:state"_s), std::optional<QString>(u"false"_s));
    click(u"openSidebar"_s);
    QTRY_VERIFY(item(u"sidebar"_s)->isVisible());

    m_session->router()->push(projectAddress(false));
    m_window->resize(700, 700);
    QTRY_VERIFY(item(u"bottomBar"_s)->isVisible());
    QVERIFY(!item(u"sidebar"_s)->isVisible());
    for (const QString &entry : {u"Dashboard"_s, u"Mail"_s, u"Search"_s, u"AI Chat"_s, u"More"_s})
        QVERIFY2(item(u"bottomBar:"_s + entry), qPrintable(entry));
    screenshot(u"narrow.png"_s);
    m_window->resize(1200, 800);
    QTRY_VERIFY(!item(u"bottomBar"_s)->isVisible());
}

void TestFramePages::tabsInTheTitleBar()
{
    m_session->router()->push(projectAddress(false));
    QTRY_VERIFY_WITH_TIMEOUT(item(u"tab:Riverside Apartments"_s), 10000); // the page title names the tab
    QVERIFY(item(u"tabStrip"_s)->isVisible());

    QTest::keyClick(m_window, Qt::Key_T, Qt::ControlModifier);
    QTRY_VERIFY(item(u"tab:Dashboard"_s));
    QCOMPARE(m_session->router()->path(), u"/dashboard"_s);
    screenshot(u"tabs.png"_s);
    // The strip of the main window is kept, under the signed-in account.
    QTRY_VERIFY(LocalStore::instance()
                    .value(tabs::storageKeyFor(m_session->user().value(u"id"_s).toString()))
                    .value_or(QString())
                    .contains(u"/dashboard"_s));

    // A screen drawn bare (full screen) keeps the tabs and their shortcuts.
    m_session->router()->push(u"/dashboard?fullscreen=1"_s);
    QTRY_COMPARE(m_session->router()->frame(), u"bare"_s);
    QVERIFY(item(u"tabStrip"_s)->isVisible());

    // Closing the active tab goes back to the other one.
    QTest::keyClick(m_window, Qt::Key_W, Qt::ControlModifier);
    QTRY_VERIFY(!item(u"tab:Dashboard"_s));
    QTRY_VERIFY(m_session->router()->path().endsWith(u"/dashboard"_s) &&
                m_session->router()->projectId() != QString());

    // Edit > Select All acts on the focused field.
    QTest::keyClick(m_window, Qt::Key_K, Qt::ControlModifier);
    QTRY_VERIFY(item(u"searchField"_s) && item(u"searchField"_s)->hasActiveFocus());
    type(u"crane"_s);
    // The menu's items, as the Edit button makes them, without moving the focus.
    QObject *editMenu = m_window->findChild<QObject *>(u"editMenu"_s);
    QVERIFY(editMenu);
    QVERIFY(QMetaObject::invokeMethod(editMenu, "make"));
    QObject *selectAll = m_window->findChild<QObject *>(u"menuSelectAll"_s);
    QVERIFY(selectAll);
    QVERIFY(QMetaObject::invokeMethod(selectAll, "triggered"));
    QCOMPARE(item(u"searchField"_s)->property("selectedText").toString(), u"crane"_s);
    QTest::keyClick(m_window, Qt::Key_Escape);
    QTRY_VERIFY(!item(u"searchField"_s) || !item(u"searchField"_s)->isVisible());

    // Help > About names the version; the menu also reports a bug.
    click(u"menuHelp"_s);
    QTRY_VERIFY(item(u"menuAbout"_s) && item(u"menuAbout"_s)->isVisible());
    QVERIFY(item(u"menuReportBug"_s));
    QObject *menu = item(u"menuAbout"_s)->property("menu").value<QObject *>();
    QVERIFY(menu);
    QTRY_VERIFY(menu->property("opened").toBool());
    click(u"menuAbout"_s);
    const QString about = u"Wendox v"_s + AppConfig::fromBuildSettings().version;
    QTRY_VERIFY2(QTest::qWaitFor([&] {
                     QQuickItem *host = item(u"toastHost"_s);
                     return host && test::findItem(host, u"toastText"_s) &&
                            test::findItem(host, u"toastText"_s)->property("text").toString() == about;
                 }),
                 qPrintable(about));
}

void TestFramePages::linksOpenBackgroundTabsAndTabsMoveByDragging()
{
    const auto storedUrls = [this] {
        const QJsonArray stored =
            QJsonDocument::fromJson(
                LocalStore::instance()
                    .value(tabs::storageKeyFor(m_session->user().value(u"id"_s).toString()))
                    .value_or(QString())
                    .toUtf8())
                .object()
                .value(u"tabs"_s)
                .toArray();
        QStringList urls;
        for (const QJsonValue &tab : stored)
            urls << tab.toObject().value(u"url"_s).toString();
        return urls;
    };
    const auto centreOf = [this](const QString &name) {
        QQuickItem *target = item(name);
        return target ? target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint()
                      : QPoint();
    };

    const QString project = projectAddress(false);
    m_session->router()->push(project);
    QTRY_VERIFY_WITH_TIMEOUT(item(u"projectDashboardPage"_s), 10000);
    QTRY_VERIFY(item(u"sidebarItem:Documents"_s));
    QTest::qWait(300); // the sidebar's layout settles before its entries are clicked by position

    // The middle button and Ctrl+click open background tabs named by the link; the window stays.
    QTest::mouseClick(m_window, Qt::MiddleButton, {}, centreOf(u"sidebarItem:Documents"_s));
    QTRY_VERIFY(item(u"tab:Documents"_s));
    QCOMPARE(m_session->router()->address(), project);
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::ControlModifier, centreOf(u"sidebarItem:Mail"_s));
    QTRY_VERIFY(item(u"tab:Mail"_s));
    QCOMPARE(m_session->router()->address(), project);
    QTRY_COMPARE(storedUrls().size(), 3);
    QVERIFY(storedUrls().at(1).contains(u"/documents"_s));

    // Dragging the last tab onto the left half of the first puts it first.
    const QPoint from = centreOf(u"tab:Mail"_s);
    QQuickItem *firstTab = nullptr;
    QVERIFY(QMetaObject::invokeMethod(item(u"tabStrip"_s), "itemAtIndex",
                                      Q_RETURN_ARG(QQuickItem *, firstTab), Q_ARG(int, 0)));
    QVERIFY(firstTab);
    const QPoint to = firstTab->mapToScene(QPointF(8, firstTab->height() / 2)).toPoint();
    QTest::mousePress(m_window, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(m_window, from + (to - from) * step / 10, 20);
    QTRY_VERIFY(item(u"tabDropMarker"_s) && item(u"tabDropMarker"_s)->isVisible());
    QTest::mouseRelease(m_window, Qt::LeftButton, {}, to);
    QTRY_COMPARE(storedUrls().size(), 3);
    QTRY_VERIFY(storedUrls().constFirst().endsWith(u"/mail"_s));
    QCOMPARE(m_session->router()->address(), project); // moving a tab does not switch to it

    // Close the two extra tabs again for the tests after this one.
    for (const QString &name : {u"tab:Mail"_s, u"tab:Documents"_s}) {
        QTest::mouseClick(m_window, Qt::MiddleButton, {}, centreOf(name));
        QTRY_VERIFY(!item(name));
    }
}

void TestFramePages::offlineScreensShowTheirCopiesOrSaySo()
{
    const QString project = projectAddress(false);
    m_session->router()->push(project);
    QTRY_VERIFY_WITH_TIMEOUT(item(u"projectDashboardPage"_s), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(text(u"projectDashboardTitle"_s), u"Riverside Apartments"_s, 10000);
    m_session->router()->push(u"/dashboard"_s);
    QTRY_VERIFY_WITH_TIMEOUT(item(u"projectRow:Riverside Apartments"_s), 10000);

    m_service.stop();

    // A screen visited before shows its copy, saying so.
    m_session->router()->push(project);
    QTRY_VERIFY_WITH_TIMEOUT(item(u"cachedBannerText"_s) && item(u"cachedBannerText"_s)->isVisible(), 15000);
    QVERIFY(text(u"cachedBannerText"_s).startsWith(u"Offline copy \u00b7 saved "_s));
    QCOMPARE(text(u"projectDashboardTitle"_s), u"Riverside Apartments"_s);
    QVERIFY(item(u"moduleTile:Inspections"_s));
    screenshot(u"offline-copy.png"_s);

    // One never opened here says it is not available offline.
    const QString unvisited =
        project.section(u'/', 0, 1) + u"/0b7e2c1a-6f1d-4c3e-9a55-1d2f3e4a5b6c/dashboard"_s;
    m_session->router()->push(unvisited);
    QTRY_VERIFY_WITH_TIMEOUT(item(u"offlinePanel"_s) && item(u"offlinePanel"_s)->isVisible(), 15000);
    QVERIFY(!item(u"moduleTile:Inspections"_s));
    screenshot(u"offline-unvisited.png"_s);

    // A restart with the service still stopped: the frame is there before the first
    // frame is drawn, from the kept layout, and the visited project shows its copy.
    m_window = nullptr;
    loadWindow();
    QVERIFY(m_window);
    QCOMPARE(m_session->status(), SessionController::Status::SignedIn);
    QVERIFY(item(u"appFrame"_s));
    QVERIFY(!item(u"startupOverlay"_s)->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(static_cast<QWindow *>(m_window)));
    m_session->router()->push(project);
    QTRY_VERIFY_WITH_TIMEOUT(item(u"cachedBannerText"_s) && item(u"cachedBannerText"_s)->isVisible(), 15000);
    QCOMPARE(text(u"projectDashboardTitle"_s), u"Riverside Apartments"_s);
    QCOMPARE(m_session->status(), SessionController::Status::SignedIn);
    screenshot(u"offline-restart.png"_s);

    // The network drops: a toast with its title and description, and the banner stays.
    auto *network = m_client.engine()->singletonInstance<NetworkStatus *>(
        qmlTypeId("Wendox.Core", 1, 0, "NetworkStatus"));
    QVERIFY(network);
    network->setOnline(false);
    QTRY_VERIFY(item(u"toastDescription"_s) && item(u"toastDescription"_s)->isVisible());
    QCOMPARE(text(u"toastText"_s), u"You're offline"_s);
    QCOMPARE(text(u"toastDescription"_s), u"Some features may be unavailable"_s);
    QTRY_VERIFY(item(u"offlineBanner"_s)->isVisible());
    screenshot(u"offline-toast.png"_s);
}

QTEST_MAIN(TestFramePages)
#include "tst_framepages.moc"
