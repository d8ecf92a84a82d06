/*
 * Tests how DesktopTabs asks the shell for a further window through the application bridge, and
 * which windows handle scheme links. init installs a fresh store and a Bridge whose webview plugin
 * records each create_webview_window call and reports success; it then makes that Bridge the
 * application bridge. cleanup unsets the application bridge before destroying the bridge it points
 * to. Window labels are checked against the window-N-milliseconds form. A SessionController built
 * on an engine that carries a further window's label is expected to have no DeepLinkHandler child.
 */
#include "bridge.h"
#include "deeplinkhandler.h"
#include "desktoptabs.h"
#include "localstore.h"
#include "router.h"
#include "sessioncontroller.h"
#include "windows.h"

#include <QDateTime>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTest>

using namespace wendox;
using namespace Qt::StringLiterals;

namespace {

// Captures the window counter and the millisecond clock value from a further window's label.
const QRegularExpression labelPattern(u"^window-(\\d+)-(\\d+)$"_s);

} // namespace

class TestNewWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void labelsCountWindowsAndCarryTheTime();
    void asksTheShellForTheActiveAddress_data();
    void asksTheShellForTheActiveAddress();
    void aRefusalChangesNothing();
    void onlyTheMainWindowTakesSchemeLinks_data();
    void onlyTheMainWindowTakesSchemeLinks();

private:
    std::unique_ptr<Bridge> m_bridge;
    QList<CommandCall> m_calls;
};

void TestNewWindow::init()
{
    LocalStore::install(std::make_shared<LocalStore>());
    m_calls.clear();
    m_bridge = std::make_unique<Bridge>(UrlScope(), FileScope(QDir::tempPath()));
    // The shell's side, recorded.
    m_bridge->registerPlugin(
        u"webview"_s, {{u"create_webview_window"_s, [this](CommandCall call) -> QCoro::Task<CommandResult> {
                            // Stands in for the shell: each call is recorded and succeeds, so
                            // tests read the requested label, command and arguments from m_calls.
                            m_calls.append(call);
                            co_return CommandResult::success();
                        }}});
    setApplicationBridge(m_bridge.get());
}

void TestNewWindow::cleanup()
{
    // The application bridge is unset before the bridge it points to is destroyed.
    setApplicationBridge(nullptr);
    m_bridge.reset();
}

void TestNewWindow::labelsCountWindowsAndCarryTheTime()
{
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QString first = DesktopTabs::nextWindowLabel();
    const QString second = DesktopTabs::nextWindowLabel();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    const QRegularExpressionMatch a = labelPattern.match(first);
    const QRegularExpressionMatch b = labelPattern.match(second);
    QVERIFY2(a.hasMatch(), qPrintable(first));
    QVERIFY2(b.hasMatch(), qPrintable(second));
    // Consecutive labels differ by exactly one in the counter.
    QCOMPARE(b.captured(1).toInt(), a.captured(1).toInt() + 1);
    for (const QRegularExpressionMatch &match : {a, b}) {
        const qint64 milliseconds = match.captured(2).toLongLong();
        // The time part comes from the clock during the call, so it lies between the two
        // surrounding readings.
        QVERIFY(milliseconds >= before && milliseconds <= after);
    }
    // Labels the shell accepts for a further window.
    QVERIFY(WindowManager::isSecondaryLabel(first));
}

void TestNewWindow::asksTheShellForTheActiveAddress_data()
{
    QTest::addColumn<QString>("windowLabel");
    QTest::addColumn<QString>("address");

    QTest::newRow("main window, path and query")
        << u"main"_s << u"/org-1/proj-2/tasks?status=open&sort=due"_s;
    QTest::newRow("a further window, plain path") << u"window-4-1765800000000"_s << u"/dashboard"_s;
}

void TestNewWindow::asksTheShellForTheActiveAddress()
{
    QFETCH(QString, windowLabel);
    QFETCH(QString, address);

    Router router(nullptr);
    router.replace(address);
    DesktopTabs tabs;
    tabs.setWindowLabel(windowLabel);
    tabs.setRouter(&router);
    tabs.init(router.address());

    tabs.newWindow();
    // QTRY_COMPARE waits, because the recorded call may arrive after newWindow returns.
    QTRY_COMPARE(m_calls.size(), 1);
    const CommandCall &call = m_calls.constFirst();
    QCOMPARE(call.windowLabel, windowLabel);
    QCOMPARE(call.command, u"plugin:webview|create_webview_window"_s);
    // The new window's label is generated fresh, so it is checked only by its form and is left out
    // of the exact comparison below.
    QVERIFY2(labelPattern.match(call.args.value(u"label"_s).toString()).hasMatch(),
             qPrintable(call.args.value(u"label"_s).toString()));
    // The new window opens on the asking window's full address, query included, with fixed size
    // and window options.
    const QVariantMap expected{
        {u"url"_s, address}, {u"title"_s, u"Wendox"_s}, {u"width"_s, 1200},
        {u"height"_s, 800},  {u"minWidth"_s, 800},      {u"minHeight"_s, 600},
        {u"center"_s, true}, {u"decorations"_s, false}, {u"shadow"_s, true},
    };
    QVariantMap args = call.args;
    args.remove(u"label"_s);
    QCOMPARE(args, expected);

    // Each window gets a label of its own.
    tabs.newWindow();
    QTRY_COMPARE(m_calls.size(), 2);
    QVERIFY(m_calls.at(1).args.value(u"label"_s) != call.args.value(u"label"_s));
    // The window asking keeps its address and its tabs.
    QCOMPARE(router.address(), address);
    QCOMPARE(tabs.count(), 1);
}

void TestNewWindow::aRefusalChangesNothing()
{
    // A window label the capability refuses: the bridge answers with an error.
    DesktopTabs tabs;
    // The label other is neither main nor a further-window label. The bridge refuses it, and
    // newWindow only logs a warning.
    tabs.setWindowLabel(u"other"_s);
    tabs.init(u"/dashboard"_s);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"new window not opened:.*not allowed by ACL"_s));
    tabs.newWindow();
    // The refused call never reaches the recorded handler, and the strip is unchanged.
    QVERIFY(m_calls.isEmpty());
    QCOMPARE(tabs.count(), 1);
}

void TestNewWindow::onlyTheMainWindowTakesSchemeLinks_data()
{
    QTest::addColumn<QVariant>("engineLabel");
    QTest::addColumn<bool>("handlesLinks");

    // An engine with no label property is treated like the main window.
    QTest::newRow("unmarked engine") << QVariant() << true;
    QTest::newRow("main") << QVariant(u"main"_s) << true;
    QTest::newRow("a further window") << QVariant(u"window-1-1765800000000"_s) << false;
}

void TestNewWindow::onlyTheMainWindowTakesSchemeLinks()
{
    QFETCH(QVariant, engineLabel);
    QFETCH(bool, handlesLinks);

    QQmlEngine engine;
    if (engineLabel.isValid())
        engine.setProperty(engineWindowLabelProperty, engineLabel);
    std::unique_ptr<SessionController> session(SessionController::create(&engine, &engine));
    QCOMPARE(session->findChild<DeepLinkHandler *>() != nullptr, handlesLinks);
}

QTEST_MAIN(TestNewWindow)
#include "tst_newwindow.moc"
