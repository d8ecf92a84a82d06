/*
 * Drives a Bridge through its invoke entry point and checks which commands reach a handler, which
 * are refused, and with what error text. Before each test function, init builds a Bridge scoped to
 * one HTTPS service and to a data directory inside a temporary directory. It then registers
 * recorder plugins, whose handlers append each CommandCall to m_calls and answer with the command
 * name, so a test can see both whether a handler ran and what it received. Tests that need other
 * handlers build a local Bridge instead, using the shell, process and deep-link plugin factories
 * with lambdas in place of system effects.
 */
#include "bridge.h"
#include "plugins.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace wendox;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Blocks until the task returned by invoke finishes, so tests read a plain CommandResult.
// QCoro::waitFor runs an event loop while waiting, which lets handlers that await a timer still
// complete.
CommandResult call(Bridge &bridge, const QString &window, const QString &command,
                   const QVariantMap &args = {})
{
    return QCoro::waitFor(bridge.invoke(window, command, args));
}

} // namespace

class TestBridge : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void invoke_data();
    void invoke();
    void checkedArgumentsReachTheHandlerNormalised();
    void handlerMaySuspend();
    void pluginChainOrder_data();
    void pluginChainOrder();

    void shellOpen_data();
    void shellOpen();
    void processHooks();
    void deepLinkCurrent();
    void schemeLinksOfASecondLaunch();

private:
    // A plugin whose every command records its call and answers with its name.
    CommandHandlers recorder(const QStringList &commands);

    // One temporary tree for the whole run, shared by every test function and removed when the
    // test object is destroyed.
    QTemporaryDir m_dir;
    // Built from the canonical form of the temporary path, so it can be compared string for string
    // with the paths that handlers receive.
    QString m_appData;
    // Rebuilt by init and dropped by cleanup, so every test function starts from a fresh
    // registration table.
    std::unique_ptr<Bridge> m_bridge;
    // Filled by recorder handlers in call order and cleared by init. Its size tells whether a
    // refused command still reached a handler.
    QList<CommandCall> m_calls;
};

// Every listed name maps to a lambda that captures this, so the handlers write into this object's
// m_calls. The value they answer is the command field of the call, which the invoke rows show to
// be the full string such as plugin:http|fetch.
CommandHandlers TestBridge::recorder(const QStringList &commands)
{
    CommandHandlers handlers;
    for (const QString &command : commands) {
        handlers.insert(command, [this](CommandCall call) -> QCoro::Task<CommandResult> {
            m_calls.append(call);
            co_return CommandResult::success(call.command);
        });
    }
    return handlers;
}

void TestBridge::init()
{
    QVERIFY(m_dir.isValid());
    // The data subdirectory is never created. The fs handlers here are recorders, so only the path
    // checks run against it.
    m_appData = QFileInfo(m_dir.path()).canonicalFilePath() + u"/data"_s;
    m_calls.clear();
    // The invoke rows show what these scopes do: another host, plain http, and any path outside
    // m_appData are refused before a handler runs.
    m_bridge = std::make_unique<Bridge>(
        UrlScope::forService(QUrl(u"https://app.wendox.example"_s), u"wendox.example"_s),
        FileScope(m_appData));
    // Registration follows the fixed sequence checked in pluginChainOrder: http has to come before
    // fs, or the fs registration would be refused.
    QVERIFY(m_bridge->registerPlugin(
        u"http"_s, recorder({u"fetch"_s, u"fetch_send"_s, u"fetch_cancel"_s, u"clear_cookies"_s})));
    QVERIFY(
        m_bridge->registerPlugin(u"fs"_s, recorder({u"write_file"_s, u"rename"_s, u"watch"_s, u"read"_s})));
    // Registered although the capability withholds set_title: the capability decides, not the table.
    QVERIFY(m_bridge->registerPlugin(u"window"_s, recorder({u"minimize"_s, u"set_title"_s})));
}

// Drops the bridge after each test function, so no handler from one test survives into the next.
void TestBridge::cleanup()
{
    m_bridge.reset();
}

void TestBridge::invoke_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QVariantMap>("args");
    QTest::addColumn<QString>("error"); // empty: the handler runs and answers

    // Wraps the url in the clientConfig map that the fetch check reads. The row without a url
    // passes an empty map, and its refusal ends with an empty url after the colon.
    const auto fetch = [](const QString &url) {
        return QVariantMap{{u"clientConfig"_s, QVariantMap{{u"method"_s, u"GET"_s}, {u"url"_s, url}}}};
    };
    // The data function runs before init has set m_appData, so rows carry this placeholder and
    // invoke expands it.
    const QString data = u"$DATA"_s;

    QTest::newRow("fetch of the service")
        << "main"
        << "plugin:http|fetch" << fetch(u"https://app.wendox.example/api/layout"_s) << "";
    // A label made of window- followed by digits gets the same permissions as main.
    QTest::newRow("fetch from an extra window")
        << "window-1718000000000"
        << "plugin:http|fetch" << fetch(u"https://app.wendox.example/api/layout"_s) << "";
    QTest::newRow("fetch of another host")
        << "main"
        << "plugin:http|fetch" << fetch(u"https://evil.example/api"_s)
        << "url not allowed on the configured scope: https://evil.example/api";
    QTest::newRow("fetch over plain http")
        << "main"
        << "plugin:http|fetch" << fetch(u"http://app.wendox.example/api/layout"_s)
        << "url not allowed on the configured scope: http://app.wendox.example/api/layout";
    QTest::newRow("fetch without a url")
        << "main"
        << "plugin:http|fetch" << QVariantMap{} << "url not allowed on the configured scope: ";
    // The url is in scope here, but the settings label is refused by the ACL.
    QTest::newRow("fetch from another window")
        << "settings"
        << "plugin:http|fetch" << fetch(u"https://app.wendox.example/api/layout"_s)
        << "Command plugin:http|fetch not allowed by ACL";
    QTest::newRow("clearing the service's cookies")
        << "main"
        << "plugin:http|clear_cookies" << QVariantMap{{u"url"_s, u"https://app.wendox.example/"_s}} << "";
    QTest::newRow("clearing another host's cookies")
        << "main"
        << "plugin:http|clear_cookies" << QVariantMap{{u"url"_s, u"https://evil.example/"_s}}
        << "url not allowed on the configured scope: https://evil.example/";
    // Calls that carry only a handle id have no url or path to check, so the ACL alone decides
    // them.
    QTest::newRow("send by handle") << "main"
                                    << "plugin:http|fetch_send" << QVariantMap{{u"rid"_s, 7}} << "";
    // A command with no registered handler answers not found, as does the menu namespace, which
    // was never registered.
    QTest::newRow("permitted, not registered") << "main"
                                               << "plugin:http|fetch_read_body" << QVariantMap{{u"rid"_s, 7}}
                                               << "Command plugin:http|fetch_read_body not found";
    QTest::newRow("permitted namespace absent")
        << "main"
        << "plugin:menu|append" << QVariantMap{} << "Command plugin:menu|append not found";
    // The window plugin registered set_title, yet the ACL refuses it and the handler never runs.
    QTest::newRow("withheld set_title") << "main"
                                        << "plugin:window|set_title" << QVariantMap{{u"value"_s, u"x"_s}}
                                        << "Command plugin:window|set_title not allowed by ACL";
    QTest::newRow("minimize") << "main"
                              << "plugin:window|minimize" << QVariantMap{} << "";
    QTest::newRow("unknown") << "main"
                             << "plugin:window|set_opacity" << QVariantMap{}
                             << "Command plugin:window|set_opacity not found";
    QTest::newRow("write in data") << "main"
                                   << "plugin:fs|write_file"
                                   << QVariantMap{{u"path"_s, data + u"/notes.txt"_s}} << "";
    // The data directory itself counts as inside the scope, not only the entries below it.
    QTest::newRow("write the data directory")
        << "main"
        << "plugin:fs|write_file" << QVariantMap{{u"path"_s, data}} << "";
    QTest::newRow("write outside") << "main"
                                   << "plugin:fs|write_file" << QVariantMap{{u"path"_s, u"/etc/x"_s}}
                                   << "path not allowed on the configured scope: /etc/x";
    // The dot-dot form is refused, and the message quotes the path as given. The expected text
    // keeps $DATA so that invoke expands it in the same way as the argument.
    QTest::newRow("write through dot-dot")
        << "main"
        << "plugin:fs|write_file" << QVariantMap{{u"path"_s, data + u"/../x"_s}}
        << "path not allowed on the configured scope: $DATA/../x";
    QTest::newRow("write a relative path")
        << "main"
        << "plugin:fs|write_file" << QVariantMap{{u"path"_s, u"notes.txt"_s}}
        << "path not allowed on the configured scope: notes.txt";
    // Every path argument is checked: oldPath lies in data but newPath does not, and the error
    // names the refused one.
    QTest::newRow("rename out of data")
        << "main"
        << "plugin:fs|rename" << QVariantMap{{u"oldPath"_s, data + u"/a"_s}, {u"newPath"_s, u"/tmp/a"_s}}
        << "path not allowed on the configured scope: /tmp/a";
    // Each entry of a path list is checked, so one entry outside the scope refuses the whole call.
    QTest::newRow("watch with one path outside")
        << "main"
        << "plugin:fs|watch" << QVariantMap{{u"paths"_s, QStringList{data + u"/a"_s, u"/home"_s}}}
        << "path not allowed on the configured scope: /home";
    QTest::newRow("read by handle") << "main"
                                    << "plugin:fs|read" << QVariantMap{{u"rid"_s, 3}} << "";
}

void TestBridge::invoke()
{
    QFETCH(QString, window);
    QFETCH(QString, command);
    QFETCH(QVariantMap, args);
    QFETCH(QString, error);

    // Rows write "$DATA" for the application data directory of this run.
    const auto expand = [this](QVariant value) {
        if (value.typeId() == QMetaType::QString)
            return QVariant(value.toString().replace(u"$DATA"_s, m_appData));
        if (value.typeId() == QMetaType::QStringList)
            return QVariant(value.toStringList().replaceInStrings(u"$DATA"_s, m_appData));
        return value;
    };
    for (auto it = args.begin(); it != args.end(); ++it)
        *it = expand(*it);

    const CommandResult result = call(*m_bridge, window, command, args);
    // The expected error is expanded too, so refusal texts that quote a data path compare against
    // the real directory.
    QCOMPARE(result.error, QString(error).replace(u"$DATA"_s, m_appData));
    QCOMPARE(result.ok, error.isEmpty());
    // A refused call must reach no handler, and an accepted one must reach exactly one.
    QCOMPARE(m_calls.size(), error.isEmpty() ? 1 : 0);
    if (result.ok) {
        // The recorder answers with call.command, so the value equals the command string passed
        // in. windowLabel shows that the caller's label is passed through to the handler.
        QCOMPARE(result.value.toString(), command);
        QCOMPARE(m_calls.constFirst().windowLabel, window);
    }
}

void TestBridge::checkedArgumentsReachTheHandlerNormalised()
{
    const QVariantMap fetch{
        {u"clientConfig"_s, QVariantMap{{u"url"_s, u"https://APP.wendox.example/api/search?q=a b"_s},
                                        {u"method"_s, u"POST"_s}}}};
    QVERIFY(call(*m_bridge, u"main"_s, u"plugin:http|fetch"_s, fetch).ok);
    QVERIFY(call(*m_bridge, u"main"_s, u"plugin:fs|watch"_s,
                 {{u"paths"_s, QStringList{m_appData + u"/./a"_s, m_appData + u"/b/../c"_s}}})
                .ok);
    QCOMPARE(m_calls.size(), 2);

    const QVariantMap config = m_calls[0].args.value(u"clientConfig"_s).toMap();
    QCOMPARE(config.value(u"url"_s).toString(), u"https://app.wendox.example/api/search?q=a%20b"_s);
    QCOMPARE(config.value(u"method"_s).toString(), u"POST"_s);
    QCOMPARE(m_calls[1].args.value(u"paths"_s).toStringList(),
             (QStringList{m_appData + u"/a"_s, m_appData + u"/c"_s}));
}

void TestBridge::handlerMaySuspend()
{
    // The handler outlives the plugin table entry it came from: the bridge keeps a copy.
    Bridge bridge{UrlScope(), FileScope(m_appData)};
    // Captured by value, so the lambda still holds the string after the timer fires, when the
    // braced handler table has long been destroyed.
    const QString answer = u"done"_s;
    QVERIFY(
        bridge.registerPlugin(u"process"_s, {{u"exit"_s, [answer](CommandCall) -> QCoro::Task<CommandResult> {
                                                  // The timer lives in the coroutine frame. co_await
                                                  // suspends until it fires, while waitFor in call
                                                  // keeps the event loop turning.
                                                  QTimer timer;
                                                  timer.start(10ms);
                                                  co_await timer;
                                                  co_return CommandResult::success(answer);
                                              }}}));
    const CommandResult first = call(bridge, u"main"_s, u"plugin:process|exit"_s);
    QVERIFY(first.ok);
    QCOMPARE(first.value.toString(), answer);
}

// Each row registers namespaces in order and lists which registrations succeed and what
// registeredPlugins then returns. The rows show a fixed sequence: a namespace is refused after any
// namespace that comes later in it (dialog after fs, process after updater) or when it is already
// present. app and window are accepted but never appear in the chain.
void TestBridge::pluginChainOrder_data()
{
    QTest::addColumn<QStringList>("registrations");
    QTest::addColumn<QList<bool>>("accepted");
    QTest::addColumn<QStringList>("chain");

    QTest::newRow("the whole chain, core namespaces between")
        << QStringList{u"http"_s,      u"app"_s,          u"dialog"_s,
                       u"fs"_s,        u"shell"_s,        u"window-state"_s,
                       u"window"_s,    u"notification"_s, u"single-instance"_s,
                       u"deep-link"_s, u"process"_s,      u"updater"_s}
        << QList<bool>(12, true)
        << QStringList{
               u"http"_s,         u"dialog"_s,          u"fs"_s,        u"shell"_s,   u"window-state"_s,
               u"notification"_s, u"single-instance"_s, u"deep-link"_s, u"process"_s, u"updater"_s};
    QTest::newRow("gaps are allowed")
        << QStringList{u"http"_s, u"shell"_s, u"process"_s} << QList<bool>{true, true, true}
        << QStringList{u"http"_s, u"shell"_s, u"process"_s};
    QTest::newRow("out of order") << QStringList{u"fs"_s, u"dialog"_s, u"shell"_s}
                                  << QList<bool>{true, false, true} << QStringList{u"fs"_s, u"shell"_s};
    QTest::newRow("updater before process")
        << QStringList{u"updater"_s, u"process"_s} << QList<bool>{true, false} << QStringList{u"updater"_s};
    // A second registration of the same name is refused, for window as well as for http.
    QTest::newRow("twice") << QStringList{u"http"_s, u"http"_s, u"window"_s, u"window"_s}
                           << QList<bool>{true, false, true, false} << QStringList{u"http"_s};
}

void TestBridge::pluginChainOrder()
{
    QFETCH(QStringList, registrations);
    QFETCH(QList<bool>, accepted);
    QFETCH(QStringList, chain);

    Bridge bridge{UrlScope(), FileScope(m_appData)};
    QList<bool> results;
    for (const QString &nameSpace : registrations)
        results.append(bridge.registerPlugin(nameSpace));
    QCOMPARE(results, accepted);
    QCOMPARE(bridge.registeredPlugins(), chain);
}

void TestBridge::shellOpen_data()
{
    QTest::addColumn<QString>("target");
    // Sets what the fake system opener returns, so the rows can tell a rule refusal from a failure
    // reported by the opener.
    QTest::addColumn<bool>("openerSucceeds");
    QTest::addColumn<QString>("error");

    QTest::newRow("web page") << "https://wendox.example/help" << true << "";
    QTest::newRow("mail") << "mailto:site@wendox.example" << true << "";
    QTest::newRow("system refuses") << "https://wendox.example/help" << false
                                    << "Failed to open https://wendox.example/help";
    // https and mailto pass the shell-open rule, while file and javascript targets are refused
    // before the opener is called.
    QTest::newRow("local file") << "file:///etc/passwd" << true
                                << "target not allowed by the shell-open rule: file:///etc/passwd";
    QTest::newRow("script") << "javascript:alert(1)" << true
                            << "target not allowed by the shell-open rule: javascript:alert(1)";
}

void TestBridge::shellOpen()
{
    QFETCH(QString, target);
    QFETCH(bool, openerSucceeds);
    QFETCH(QString, error);

    QList<QUrl> opened;
    Bridge bridge{UrlScope(), FileScope(m_appData)};
    QVERIFY(bridge.registerPlugin(u"shell"_s, shellOpenPlugin([&](const QUrl &url) {
                                      opened.append(url);
                                      return openerSucceeds;
                                  })));
    const CommandResult result = call(bridge, u"main"_s, u"plugin:shell|open"_s, {{u"url"_s, target}});
    QCOMPARE(result.error, error);
    // The opener is reached when the call succeeds or when the opener itself failed. A rule
    // refusal must leave opened empty.
    const bool reachedSystem = error.isEmpty() || openerSucceeds == false;
    QCOMPARE(opened, reachedSystem ? QList<QUrl>{QUrl(target)} : QList<QUrl>{});
}

// processPlugin takes an exit hook that receives the code and a restart hook whose bool decides
// success. An exit without a code passes 0, and a window other than main is refused before the
// hook, so exits ends as 3 then 0. restarts reaches 2 because the failing attempt also ran the
// hook.
void TestBridge::processHooks()
{
    QList<int> exits;
    bool restartWorks = false;
    int restarts = 0;
    Bridge bridge{UrlScope(), FileScope(m_appData)};
    QVERIFY(bridge.registerPlugin(u"process"_s, processPlugin({[&](int code) { exits.append(code); },
                                                               [&] {
                                                                   ++restarts;
                                                                   return restartWorks;
                                                               }})));

    QVERIFY(call(bridge, u"main"_s, u"plugin:process|exit"_s, {{u"code"_s, 3}}).ok);
    QVERIFY(call(bridge, u"main"_s, u"plugin:process|exit"_s).ok);
    QVERIFY(!call(bridge, u"other"_s, u"plugin:process|exit"_s).ok);
    QCOMPARE(exits, (QList<int>{3, 0}));

    QCOMPARE(call(bridge, u"main"_s, u"plugin:process|restart"_s).error,
             u"Failed to restart the application"_s);
    restartWorks = true;
    QVERIFY(call(bridge, u"main"_s, u"plugin:process|restart"_s).ok);
    QCOMPARE(restarts, 2);
}

// get_current answers with the list given to deepLinkPlugin. With an empty list the call still
// succeeds, but the value is an invalid QVariant rather than an empty list.
void TestBridge::deepLinkCurrent()
{
    Bridge bridge{UrlScope(), FileScope(m_appData)};
    QVERIFY(bridge.registerPlugin(u"deep-link"_s, deepLinkPlugin({u"wendox:///projects"_s})));
    QCOMPARE(call(bridge, u"main"_s, u"plugin:deep-link|get_current"_s).value,
             QVariant(QStringList{u"wendox:///projects"_s}));

    Bridge none{UrlScope(), FileScope(m_appData)};
    QVERIFY(none.registerPlugin(u"deep-link"_s, deepLinkPlugin({})));
    const CommandResult empty = call(none, u"main"_s, u"plugin:deep-link|get_current"_s);
    QVERIFY(empty.ok);
    QVERIFY(!empty.value.isValid());
}

void TestBridge::schemeLinksOfASecondLaunch()
{
    QSignalSpy events(m_bridge.get(), &Bridge::eventEmitted);
    emitSchemeLinks(*m_bridge, {u"/usr/bin/wendox"_s, u"wendox://oauth-callback?token=t"_s, u"wendox:"_s,
                                u"--flag"_s, u"wendox:///projects?tab=1"_s, u"WENDOX://x/y"_s});
    QCOMPARE(events.size(), 2);
    QCOMPARE(events[0], (QVariantList{u"deep-link-received"_s, u"wendox://oauth-callback?token=t"_s}));
    QCOMPARE(events[1], (QVariantList{u"deep-link-received"_s, u"wendox:///projects?tab=1"_s}));
}

QTEST_GUILESS_MAIN(TestBridge)
#include "tst_bridge.moc"
