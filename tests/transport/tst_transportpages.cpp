/*
 * Loads the start-up overlay and the root error page into an 800 x 600 window and checks their
 * children by objectName: texts, visibility, colours, sizes, signals and the overlay's fade and
 * timeout. Each test function gets a fresh engine and window from init(). show() compiles a small
 * QML wrapper around the component, parents it into the window and returns the component's item.
 * child() then looks items up under that root, and cleanup() checks the shown texts for markup
 * before tearing everything down in reverse order.
 */
#include "quickitems.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Brings in the statically linked QML plugin, so that the generated component source can resolve
// "import Wendox.Core".
Q_IMPORT_QML_PLUGIN(Wendox_CorePlugin)

using namespace Qt::StringLiterals;

// The start-up overlay and the root error page, loaded offscreen and checked
// by objectName. With WENDOX_PAGE_SHOTS set to a folder, each page is also
// written there as a PNG to look at.
class TestTransportPages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void errorPageTexts_data();
    void errorPageTexts();
    void errorPageActions();
    void overlayTheme_data();
    void overlayTheme();
    void overlayFadesWhenDismissed();
    void overlayGoesByItselfAfterTheTimeout();

private:
    // Shows `component` (a QML text inside an 800 x 600 item) and returns the first child.
    QQuickItem *show(const QString &component);
    // Searches the whole tree below m_root, not only direct children, and returns null when no
    // object has that name. It needs a successful show() first, because m_root is dereferenced as
    // it is.
    template <typename T = QQuickItem>
    T *child(const char *name) const
    {
        return m_root->findChild<T *>(QString::fromLatin1(name));
    }
    // Saves a screenshot as "<name>.png" only when the page-shots environment variable names a
    // folder; otherwise it does nothing.
    void shoot(const QString &name);

    // Owned per test function: init() creates the engine and window, and cleanup() releases the
    // root, then the window, then the engine.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // The generated wrapper Item. Its children are the component under test.
    std::unique_ptr<QQuickItem> m_root;
};

void TestTransportPages::init()
{
    m_engine = std::make_unique<QQmlEngine>();
    // The qrc root is an import path, so QML modules packed into resources can be found by the
    // wrapper's imports.
    m_engine->addImportPath(u"qrc:/"_s);
    m_window = std::make_unique<QQuickWindow>();
    // Matches the wrapper's 800 x 600 size, so items that fill their parent also fill the window
    // and the screenshots.
    m_window->resize(800, 600);
}

void TestTransportPages::cleanup()
{
    // Whatever the test showed, no text read its text as markup.
    const QStringList markup = wendox::test::markupTextsInWindows();
    // The markup scan runs first, while the window and its items still exist.
    m_root.reset();
    m_window.reset();
    m_engine.reset();
    // Checked only after the resets, because a failing QVERIFY2 returns at once and would
    // otherwise skip the teardown.
    QVERIFY2(markup.isEmpty(), qPrintable(markup.join(u'\n')));
}

QQuickItem *TestTransportPages::show(const QString &component)
{
    QQmlComponent qml(m_engine.get());
    // The component text is pasted inside an Item of the window's size. For example,
    // "StartupOverlay {}" becomes the overlay as the root's only child.
    qml.setData(u"import QtQuick\nimport Wendox.Core\nItem { width: 800; height: 600\n%1\n}"_s.arg(component)
                    .toUtf8(),
                QUrl(u"qrc:/test/Page.qml"_s));
    // Replacing m_root deletes any root from an earlier show() in the same test, together with its
    // children, so item pointers returned before are no longer valid.
    m_root.reset(qobject_cast<QQuickItem *>(qml.create()));
    // A QML error leaves create() returning null; the errors are printed and the caller gets null.
    if (!m_root) {
        qWarning() << qml.errors();
        return nullptr;
    }
    m_root->setParentItem(m_window->contentItem());
    m_window->show();
    // Waits until the window is exposed, so sizes are laid out and grabbing or clicking hits a
    // rendered scene.
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        return nullptr;
    // value(0) yields null instead of failing when the wrapper has no child item.
    return m_root->childItems().value(0);
}

void TestTransportPages::shoot(const QString &name)
{
    const QString folder = qEnvironmentVariable("WENDOX_PAGE_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    // A failed save fails the current test.
    QVERIFY(m_window->grabWindow().save(QDir(folder).filePath(name + u".png"_s)));
}

void TestTransportPages::errorPageTexts_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("desktop");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");

    // Each row gives the status, whether the page runs in the desktop shell, and the title and
    // description the page must show.
    QTest::newRow("404") << 404 << true << "Page Not Found"
                         << "The page you're looking for doesn't exist.";
    QTest::newRow("403") << 403 << true << "Access Denied"
                         << "You don't have permission to access this resource.";
    QTest::newRow("410") << 410 << true << "Link Expired"
                         << "This link has expired and is no longer accessible.";
    QTest::newRow("500") << 500 << true << "Server Error"
                         << "Something went wrong. Please try again later.";
    QTest::newRow("503") << 503 << true << "Connection Error"
                         << "Unable to connect to the server. Please check your internet connection.";
    // A status with no text of its own falls back to the generic title and description.
    QTest::newRow("another status") << 418 << true << "Something went wrong"
                                    << "Please try again or contact support if the problem persists.";
    // Same status as the first row, but with desktop false, so the update hint and update panel
    // must be hidden.
    QTest::newRow("outside the shell") << 404 << false << "Page Not Found"
                                       << "The page you're looking for doesn't exist.";
}

void TestTransportPages::errorPageTexts()
{
    QFETCH(int, status);
    QFETCH(bool, desktop);
    QFETCH(QString, title);
    QFETCH(QString, description);

    // The second arg() replaces %2 after %1 is filled in. For example, 404 and true give "status:
    // 404; desktop: true".
    QVERIFY(show(u"RootErrorPage { anchors.fill: parent; status: %1; desktop: %2 }"_s.arg(status).arg(
        desktop ? u"true"_s : u"false"_s)));
    QCOMPARE(child("errorStatus")->property("text").toString(), QString::number(status));
    QCOMPARE(child("errorTitle")->property("text").toString(), title);
    QCOMPARE(child("errorDescription")->property("text").toString(), description);
    // The hint text is checked in every row, including the non-desktop one, where it exists but is
    // hidden.
    QCOMPARE(child("errorUpdateHint")->property("text").toString(),
             u"This may be resolved by updating to the latest version."_s);
    QCOMPARE(child("errorUpdateHint")->isVisible(), desktop);
    QCOMPARE(child("errorUpdatePanel")->isVisible(), desktop);
    QCOMPARE(child("errorGoBack")->property("text").toString(), u"Go back"_s);
    // The home action is a text holding a link, so only the anchor part of its rich text is
    // matched.
    QVERIFY(child("errorGoHome")->property("text").toString().contains(u">Go back home</a>"_s));
    // Screenshots come only from desktop rows, so "error-page-404" shows the desktop page rather
    // than the later non-desktop row with the same status.
    if (desktop)
        shoot(u"error-page-%1"_s.arg(status));
}

void TestTransportPages::errorPageActions()
{
    QQuickItem *page = show(u"RootErrorPage { anchors.fill: parent; status: 404 }"_s);
    QVERIFY(page);
    // String-based SIGNAL() lookup works with signals that the QML page declares itself.
    QSignalSpy home(page, SIGNAL(goHome()));
    QSignalSpy back(page, SIGNAL(goBack()));

    QQuickItem *button = child("errorGoBack");
    // The click goes to the button's centre, mapped into scene coordinates, which are the window
    // coordinates that mouseClick expects.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
                      button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    QCOMPARE(back.size(), 1);
    // Emits the link text's linkActivated signal with "/" directly instead of clicking the link.
    // The page must turn it into exactly one goHome.
    QVERIFY(QMetaObject::invokeMethod(child("errorGoHome"), "linkActivated", Q_ARG(QString, u"/"_s)));
    QCOMPARE(home.size(), 1);
}

void TestTransportPages::overlayTheme_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<bool>("systemDark");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("logo");

    // The overlay's two colours swap roles: the logo always takes the colour the background does
    // not.
    const QColor light(u"#ffffff"_s);
    const QColor dark(u"#1a1a1f"_s);
    // An explicit theme wins over the system preference: "light" with a dark system is still
    // light.
    QTest::newRow("light") << "light" << true << light << dark;
    QTest::newRow("dark") << "dark" << false << dark << light;
    QTest::newRow("system, light") << "system" << false << light << dark;
    QTest::newRow("system, dark") << "system" << true << dark << light;
    // An empty theme behaves like "system", following systemPrefersDark.
    QTest::newRow("unset, dark") << "" << true << dark << light;
}

void TestTransportPages::overlayTheme()
{
    QFETCH(QString, theme);
    QFETCH(bool, systemDark);
    QFETCH(QColor, background);
    QFETCH(QColor, logo);

    // arg(theme, flag) fills %1 and %2 in one pass. For example, "system" and true give theme:
    // "system"; systemPrefersDark: true.
    QQuickItem *overlay = show(u"StartupOverlay { theme: \"%1\"; systemPrefersDark: %2 }"_s.arg(
        theme, systemDark ? u"true"_s : u"false"_s));
    QVERIFY(overlay);
    QVERIFY(overlay->isVisible());
    // The overlay must lie above everything else and fill its parent, even though the wrapper sets
    // neither z nor anchors on it.
    QCOMPARE(overlay->z(), 99999.0);
    QCOMPARE(overlay->size(), QSizeF(800, 600));
    QCOMPARE(overlay->property("color").value<QColor>(), background);
    QCOMPARE(child("overlayLogo")->property("color").value<QColor>(), logo);
    QCOMPARE(child("overlayLogo")->size(), QSizeF(48, 48));
    QCOMPARE(child("overlaySpinner")->size(), QSizeF(20, 20));
    // What is drawn is the theme's background, edge to edge.
    QTest::qWait(50);
    // After the short wait the frame is grabbed. Pixel (5, 5) lies next to the corner, so it shows
    // whether the background reaches the edge.
    const QImage image = m_window->grabWindow();
    QCOMPARE(image.pixelColor(5, 5), background);
    // The data tag becomes the file name, for example "system, dark" gives
    // "startup-overlay-system-dark".
    shoot(u"startup-overlay-%1"_s.arg(QString::fromLatin1(QTest::currentDataTag()).replace(u", "_s, u"-"_s)));
}

void TestTransportPages::overlayFadesWhenDismissed()
{
    QQuickItem *overlay = show(u"StartupOverlay {}"_s);
    QVERIFY(overlay);
    // removed must be emitted once the fade ends and the overlay is hidden.
    QSignalSpy removed(overlay, SIGNAL(removed()));
    QVERIFY(QMetaObject::invokeMethod(overlay, "dismiss"));
    // Fading: still there, going transparent, gone after 200 ms.
    QVERIFY(overlay->isVisible());
    // Allows up to 1 s for a fade expected to take about 200 ms.
    QVERIFY(removed.wait(1000));
    QCOMPARE(overlay->opacity(), 0.0);
    QVERIFY(!overlay->isVisible());
    // A second dismissal changes nothing.
    QVERIFY(QMetaObject::invokeMethod(overlay, "dismiss"));
    // Waits longer than a full fade before checking that the repeated dismiss emitted nothing
    // more.
    QTest::qWait(300);
    QCOMPARE(removed.size(), 1);
}

void TestTransportPages::overlayGoesByItselfAfterTheTimeout()
{
    // forceAfter is in milliseconds. 300 lets the overlay remove itself without dismiss(), well
    // inside the 2 s wait below.
    QQuickItem *overlay = show(u"StartupOverlay { forceAfter: 300 }"_s);
    QVERIFY(overlay);
    QSignalSpy removed(overlay, SIGNAL(removed()));
    QVERIFY(overlay->isVisible());
    QVERIFY(removed.wait(2000));
    QVERIFY(!overlay->isVisible());
    // The default is 20 s after the page started.
    QQuickItem *defaults = show(u"StartupOverlay {}"_s);
    // This show() deletes the first overlay together with the previous root.
    QCOMPARE(defaults->property("forceAfter").toInt(), 20000);
    // Outside the shell it never shows.
    QVERIFY(!show(u"StartupOverlay { desktop: false }"_s)->isVisible());
}

QTEST_MAIN(TestTransportPages)
#include "tst_transportpages.moc"
