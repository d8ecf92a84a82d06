/*
 * Exercises the window manager through the command bridge, the way the title bar opens a new
 * window. initTestCase writes a small root QML file once, with the two properties the manager
 * fills in. init then builds a fresh WindowManager and Bridge for each test and registers the
 * manager's handlers as the "webview" plugin, and create() sends the create-window command and
 * waits for its result. The tests check four things: an accepted command gives a visible, sized,
 * frameless, centred window; every refused label or address leaves the open window untouched; a
 * root that fails to load is refused with nothing left behind; and closing or hiding a window
 * frees its label and destroys it.
 */
#include "bridge.h"
#include "windows.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace wendox;
using namespace Qt::StringLiterals;

namespace {

// The two properties a window's root takes, and nothing else of the client.
const QByteArray rootSource = R"(
import QtQuick
Window {
    property string windowLabel: "main"
    property string startAddress: ""
    width: 300
    height: 200
    visible: true
    title: "Root"
}
)";

// The part before the bar names the plugin that init registers as "webview"; the part after names
// the handler.
const QString command = u"plugin:webview|create_webview_window"_s;

} // namespace

class TestWindows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void opensTheProductWindow_data();
    void opensTheProductWindow();
    void refuses_data();
    void refuses();
    void refusesARootThatFailsToLoad();
    void closedOrHiddenWindowIsDestroyed_data();
    void closedOrHiddenWindowIsDestroyed();

private:
    // Blocks on the bridge's coroutine, so each test reads the outcome directly as ok or error.
    CommandResult create(const QString &caller, const QString &label, const QString &address);

    // Holds Root.qml for the whole run; m_root is its file URL, while the manager and bridge are
    // rebuilt for every test.
    QTemporaryDir m_dir;
    QUrl m_root;
    std::unique_ptr<WindowManager> m_windows;
    std::unique_ptr<Bridge> m_bridge;
};

void TestWindows::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QFile file(m_dir.filePath(u"Root.qml"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(rootSource);
    file.close();
    m_root = QUrl::fromLocalFile(file.fileName());
}

void TestWindows::init()
{
    // A new manager per test, so labels opened by one data row never collide with the next row's.
    m_windows = std::make_unique<WindowManager>(WindowManager::Settings{m_root, {}, nullptr, {}});
    m_bridge = std::make_unique<Bridge>(UrlScope(), FileScope(m_dir.path()));
    // Registration returns false when refused, which would make every later command fail; checking
    // it here fails the test at its cause.
    QVERIFY(m_bridge->registerPlugin(u"webview"_s, m_windows->handlers()));
}

void TestWindows::cleanup()
{
    // Torn down in the reverse of creation, so the bridge holding the manager's handlers goes
    // before the manager.
    m_bridge.reset();
    m_windows.reset();
}

CommandResult TestWindows::create(const QString &caller, const QString &label, const QString &address)
{
    // What the title bar sends for "New Window".
    const QVariantMap args{{u"label"_s, label},   {u"url"_s, address}, {u"title"_s, u"Wendox"_s},
                           {u"width"_s, 1200},    {u"height"_s, 800},  {u"minWidth"_s, 800},
                           {u"minHeight"_s, 600}, {u"center"_s, true}, {u"decorations"_s, false},
                           {u"shadow"_s, true}};
    // waitFor runs the event loop until the invoke task completes.
    return QCoro::waitFor(m_bridge->invoke(caller, command, args));
}

void TestWindows::opensTheProductWindow_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("address");

    // The callers differ, showing that the command works from the main window and from a window it
    // opened itself.
    QTest::newRow("from the main window, path and query")
        << u"main"_s << u"window-1-1765800000000"_s << u"/org/proj/tasks?status=open&page=2"_s;
    QTest::newRow("from a second window, the root path")
        << u"window-1-1765800000000"_s << u"window-2-1765800000123"_s << u"/"_s;
}

void TestWindows::opensTheProductWindow()
{
    QFETCH(QString, caller);
    QFETCH(QString, label);
    QFETCH(QString, address);

    const CommandResult result = create(caller, label, address);
    QVERIFY2(result.ok, qPrintable(result.error));
    // Only the new label is listed: "main" is a caller here, not a window this fresh manager
    // opened.
    QCOMPARE(m_windows->labels(), QStringList{label});

    QQmlApplicationEngine *engine = m_windows->engine(label);
    QVERIFY(engine);
    QCOMPARE(engine->property(engineWindowLabelProperty).toString(), label);
    QQuickWindow *window = m_windows->window(label);
    QVERIFY(window);
    QCOMPARE(window->property("windowLabel").toString(), label);
    QCOMPARE(window->property("startAddress").toString(), address);
    QVERIFY(window->isVisible());
    QCOMPARE(window->title(), u"Wendox"_s);
    QCOMPARE(window->size(), QSize(1200, 800));
    QCOMPARE(window->minimumSize(), QSize(800, 600));
    // "decorations" false in the arguments shows up as a frameless window.
    QVERIFY(window->flags().testFlag(Qt::FramelessWindowHint));
    // A tolerance of 2 in Manhattan length allows one pixel per axis, which absorbs rounding when
    // the free space around 1200×800 is an odd number of pixels and cannot be split evenly.
    const QPoint screenCentre = window->screen()->availableGeometry().center();
    QVERIFY2(
        (window->geometry().center() - screenCentre).manhattanLength() <= 2,
        qPrintable(
            u"centre %1,%2"_s.arg(window->geometry().center().x()).arg(window->geometry().center().y())));
}

void TestWindows::refuses_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("error");

    // Every row uses the same valid address, so each row is refused only because of its label or
    // its own address.
    const QString fine = u"/dashboard"_s;
    QTest::newRow("the main window's label") << u"main"_s << fine << u"Window label not allowed: main"_s;
    QTest::newRow("no label") << QString() << fine << u"Window label not allowed: "_s;
    QTest::newRow("the bare prefix") << u"window-"_s << fine << u"Window label not allowed: window-"_s;
    QTest::newRow("another prefix") << u"windows-1"_s << fine << u"Window label not allowed: windows-1"_s;
    // Collides with the window refuses() opens before each row.
    QTest::newRow("already open") << u"window-open"_s << fine
                                  << u"A window labelled window-open is already open"_s;
    // The accepted rows use paths starting with one slash; a full URL, a "//" network path, a
    // relative path and an empty address are all refused with the address quoted.
    QTest::newRow("a web address") << u"window-2"_s << u"https://elsewhere.example/x"_s
                                   << u"Not an address of this application: https://elsewhere.example/x"_s;
    QTest::newRow("a network path") << u"window-2"_s << u"//elsewhere.example/x"_s
                                    << u"Not an address of this application: //elsewhere.example/x"_s;
    QTest::newRow("a relative path") << u"window-2"_s << u"dashboard"_s
                                     << u"Not an address of this application: dashboard"_s;
    QTest::newRow("no address") << u"window-2"_s << QString() << u"Not an address of this application: "_s;
}

void TestWindows::refuses()
{
    QFETCH(QString, label);
    QFETCH(QString, address);
    QFETCH(QString, error);

    // Opens one window first, so the "already open" row has a label to collide with, and every row
    // can check that a refusal leaves it alone.
    QVERIFY(create(u"main"_s, u"window-open"_s, u"/tasks"_s).ok);
    QPointer<QQuickWindow> open = m_windows->window(u"window-open"_s);

    const CommandResult result = create(u"main"_s, label, address);
    QVERIFY(!result.ok);
    QCOMPARE(result.error, error);
    QCOMPARE(m_windows->labels(), QStringList{u"window-open"_s});
    // The same object and the same start address show the window was neither replaced nor reloaded
    // by the refused call.
    QCOMPARE(m_windows->window(u"window-open"_s), open.data());
    QCOMPARE(open->property("startAddress").toString(), u"/tasks"_s);
}

void TestWindows::refusesARootThatFailsToLoad()
{
    // A separate manager whose root file does not exist; the fixture's manager is left unused.
    WindowManager windows({QUrl::fromLocalFile(m_dir.filePath(u"Missing.qml"_s)), {}, nullptr, {}});
    // Swallows the two load warnings the missing file produces, so they are not printed as
    // unexpected output.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Missing.qml"_s));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"failed to load"_s));
    // open() returns the refusal text, or nothing on success; value_or makes a success compare as
    // an empty string and fail.
    const std::optional<QString> refusal = windows.open({u"window-1"_s, u"/"_s});
    QCOMPARE(refusal.value_or(QString()), u"The window window-1 could not be created"_s);
    QVERIFY(windows.labels().isEmpty());
    // No engine remains as a child of the manager, so the failed engine was not kept.
    QVERIFY(windows.findChildren<QQmlApplicationEngine *>().isEmpty());
}

void TestWindows::closedOrHiddenWindowIsDestroyed_data()
{
    QTest::addColumn<bool>("close");

    QTest::newRow("closed") << true;
    QTest::newRow("hidden") << false;
}

void TestWindows::closedOrHiddenWindowIsDestroyed()
{
    QFETCH(bool, close);

    // Two windows, so the test can show that closing one leaves the other open and listed.
    QVERIFY(create(u"main"_s, u"window-a"_s, u"/mail"_s).ok);
    QVERIFY(create(u"main"_s, u"window-b"_s, u"/tasks"_s).ok);
    // QPointers clear themselves when their objects are destroyed, which lets the test see the
    // teardown.
    QPointer<QQmlApplicationEngine> engine = m_windows->engine(u"window-a"_s);
    QPointer<QQuickWindow> window = m_windows->window(u"window-a"_s);
    // Created after both opens, so only the close or hide is counted.
    QSignalSpy closed(m_windows.get(), &WindowManager::windowClosed);

    if (close)
        window->close();
    else
        window->hide();

    // Closing and hiding each report the window exactly once, with its label as the first
    // argument.
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.first().first().toString(), u"window-a"_s);
    QCOMPARE(m_windows->labels(), QStringList{u"window-b"_s});
    // The label is free at once, even before the old engine is gone.
    QVERIFY(create(u"main"_s, u"window-a"_s, u"/contracts"_s).ok);
    // The engine may only go once the event loop runs, so QTRY_VERIFY keeps spinning the loop
    // until the pointer clears, up to its default timeout.
    QTRY_VERIFY(engine.isNull());
    QVERIFY(window.isNull());
    QStringList labels = m_windows->labels();
    // Sorted so the comparison does not depend on the order labels() returns.
    labels.sort();
    QCOMPARE(labels, (QStringList{u"window-a"_s, u"window-b"_s}));
    // The new "/contracts" address proves window-a is a fresh window, not the old one shown again.
    QCOMPARE(m_windows->window(u"window-a"_s)->property("startAddress").toString(), u"/contracts"_s);
    QVERIFY(m_windows->window(u"window-a"_s)->isVisible());
    QVERIFY(m_windows->window(u"window-b"_s)->isVisible());
}

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
