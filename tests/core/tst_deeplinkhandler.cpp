/*
 * Checks that deep links arriving before anything is attached to the handler are queued, and that
 * attaching replays them in arrival order: the link the program was started with first, then each
 * received event. Sign-in callback links reach the first callback whole, other links reach the
 * second as an address, and once attached, new links are handled at once.
 */
#include "bridge.h"
#include "deeplinkhandler.h"
#include "plugins.h"

#include <QTest>

using namespace wendox;

class TestDeepLinkHandler : public QObject {
    Q_OBJECT

private slots:
    void linksWaitForTheFrameThenRunInOrder()
    {
        Bridge bridge(UrlScope::forService(QUrl(QStringLiteral("https://service.example")),
                                           QStringLiteral("service.example")),
                      FileScope(QDir::tempPath()));
        for (const char *plugin :
             {"http", "dialog", "fs", "shell", "window-state", "notification", "single-instance"})
            bridge.registerPlugin(QLatin1String(plugin));
        // The program was started by a sign-in link.
        bridge.registerPlugin(
            QStringLiteral("deep-link"),
            deepLinkPlugin({QStringLiteral("wendox://oauth-callback?token=t1&returnTo=%2F")}));

        DeepLinkHandler handler(&bridge);
        bridge.emitEvent(QStringLiteral("deep-link-received"), QStringLiteral("wendox:///projects?tab=1"));
        bridge.emitEvent(
            QStringLiteral("deep-link://new-url"),
            QStringList{QStringLiteral("wendox:///"), QStringLiteral("wendox:////org/dashboard")});
        QTRY_COMPARE(handler.pending().size(), 4);

        QStringList seen;
        handler.attach({[&](const QString &link) { seen << QStringLiteral("sign-in ") + link; },
                        [&](const QString &address) {
                            seen << QStringLiteral("go ") + address;
                        }});
        QCOMPARE(seen,
                 (QStringList{QStringLiteral("sign-in wendox://oauth-callback?token=t1&returnTo=%2F"),
                              QStringLiteral("go /projects?tab=1"), QStringLiteral("go /org/dashboard")}));
        QVERIFY(handler.pending().isEmpty());

        // Attached: links are handled as they come.
        bridge.emitEvent(QStringLiteral("deep-link-received"), QStringLiteral("wendox:///settings"));
        // A plain QCOMPARE is enough here, because an attached handler runs the callback before
        // emitEvent returns.
        QCOMPARE(seen.last(), QStringLiteral("go /settings"));
    }
};

QTEST_GUILESS_MAIN(TestDeepLinkHandler)
#include "tst_deeplinkhandler.moc"
