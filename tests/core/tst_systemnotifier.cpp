/*
 * Drives SystemNotifier through the notification plugin with a recorded NotificationService, whose
 * first callable reports whether the service is available and whose second records each shown
 * title and body. The plugin's request_permission handler is wrapped to count questions, so each
 * row checks both which notifications appeared and how many permission requests preceded them.
 */
#include "bridge.h"
#include "notificationplugin.h"
#include "systemnotifier.h"

#include <QTest>

using namespace wendox;

// The client's notification rules over the shell's notification plugin, with
// the desktop's notification service recorded (no session bus runs here).
class TestSystemNotifier : public QObject {
    Q_OBJECT

private slots:
    void rules_data()
    {
        QTest::addColumn<bool>("serviceAvailable");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("permissionAsks");

        QTest::newRow("window focused: nothing, not even a question") << true << true << QStringList() << 0;
        // Two notifications cost only one permission question, so the answer is kept for the
        // second call.
        QTest::newRow("unfocused: asked once, then shown")
            << true << false << QStringList{QStringLiteral("A: one"), QStringLiteral("B: two")} << 1;
        // With no service, permission is refused once and neither notification is recorded, so the
        // refusal is remembered as well.
        QTest::newRow("no notification service: denied, asked once") << false << false << QStringList() << 1;
    }
    void rules()
    {
        QFETCH(bool, serviceAvailable);
        QFETCH(bool, focused);
        QFETCH(QStringList, shown);
        QFETCH(int, permissionAsks);

        QStringList seen;
        int asks = 0;
        NotificationService service{[&] { return serviceAvailable; },
                                    [&](const QString &title, const QString &body) {
                                        seen << title + QStringLiteral(": ") + body;
                                        return true;
                                    }};
        Bridge bridge(UrlScope(), FileScope(QDir::tempPath()));
        for (const char *plugin : {"http", "dialog", "fs", "shell", "window-state"})
            bridge.registerPlugin(QLatin1String(plugin));
        CommandHandlers handlers = notificationPlugin(service);
        const CommandHandler ask = handlers.value(QStringLiteral("request_permission"));
        // The wrapper counts the call and then forwards it to the plugin's own handler, captured
        // by value in ask, so the plugin behaves as before.
        handlers.insert(QStringLiteral("request_permission"), [&asks, ask](CommandCall call) {
            ++asks;
            return ask(std::move(call));
        });
        bridge.registerPlugin(QStringLiteral("notification"), handlers);

        // The second argument reports window focus; here it reads the row's focused flag.
        SystemNotifier notifier(&bridge, [&] { return focused; });
        notifier.notify(QStringLiteral("A"), QStringLiteral("one"));
        notifier.notify(QStringLiteral("B"), QStringLiteral("two"));
        QTRY_COMPARE(seen, shown);
        QCOMPARE(asks, permissionAsks);
    }

    void emptyNotificationIsRefused()
    {
        const CommandHandlers handlers = notificationPlugin({[] { return true; },
                                                             [](const QString &, const QString &) {
                                                                 return true;
                                                             }});
        // An empty CommandCall carries no title or body; waitFor runs the coroutine to completion,
        // and its result must be a failure.
        const CommandResult result = QCoro::waitFor(handlers.value(QStringLiteral("notify"))({}));
        QVERIFY(!result.ok);
    }
};

QTEST_GUILESS_MAIN(TestSystemNotifier)
#include "tst_systemnotifier.moc"
