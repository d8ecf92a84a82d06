/*
 * Tests UpdateController's status machine against a scripted updater plugin registered on a
 * Bridge. ScriptedUpdater answers the check command with a preset result and plays download events
 * before returning a preset download result, counting both kinds of call; its gate keeps a
 * download in progress while the test acts on the controller. The tests cover how automatic and
 * manual checks turn results into a status, how progress events become a percentage, that only one
 * download runs at a time, and that the QML update dialog follows the controller's status.
 */
#include "bridge.h"
#include "updatecontroller.h"

#include <QCoro/QCoroTimer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

// Needed by the QML test, which loads UpdateDialog and the UpdateController singleton from
// Wendox.Core.
Q_IMPORT_QML_PLUGIN(Wendox_CorePlugin)

using namespace wendox;

namespace {

// Stands in for the shell's updater (tested against the local service on its own):
// answers checks with `answer` and plays a scripted download.
struct ScriptedUpdater {
    // Result of every check call; a success without a value means no update was found.
    CommandResult answer = CommandResult::success();
    // Played in order by each download, each entry getting the call's rid before it is emitted.
    QList<QVariantMap> events; // {event, data}
    CommandResult downloadResult = CommandResult::success();
    // When set, a download holds after its events until the gate opens.
    bool gated = false;
    // Consulted only while gated; the download's polling loop ends once this is set.
    bool gateOpen = false;
    // Count of check calls that reached the updater, used to prove that later checks were skipped.
    int checks = 0;
    // Incremented after the events are emitted, so it counts downloads that started, even ones
    // still held at the gate.
    int downloads = 0;

    void install(Bridge &bridge)
    {
        for (const char *plugin : {"http", "dialog", "fs", "shell", "window-state", "notification",
                                   "single-instance", "deep-link", "process"})
            bridge.registerPlugin(QLatin1String(plugin));
        bridge.registerPlugin(QStringLiteral("updater"),
                              {{QStringLiteral("check"),
                                [this](CommandCall) -> QCoro::Task<CommandResult> {
                                    ++checks;
                                    // A named copy: GCC 12 moves from a member named in co_return.
                                    CommandResult copy = answer;
                                    co_return copy;
                                }},
                               {QStringLiteral("download_and_install"),
                                [this, &bridge](CommandCall call) -> QCoro::Task<CommandResult> {
                                    // Each event is copied by value, so adding rid leaves the
                                    // stored script unchanged and a later download replays it as
                                    // written.
                                    for (QVariantMap e : std::as_const(events)) {
                                        e.insert(QStringLiteral("rid"),
                                                 call.args.value(QStringLiteral("rid")));
                                        bridge.emitEvent(QStringLiteral("updater://download"), e);
                                    }
                                    ++downloads;
                                    // Polls every 5 ms, returning to the event loop at each
                                    // awaited timer, so the controller and the test keep running
                                    // while the download is held.
                                    while (gated && !gateOpen) {
                                        QTimer wait;
                                        wait.start(5);
                                        co_await wait;
                                    }
                                    CommandResult copy = downloadResult;
                                    co_return copy;
                                }}});
    }
};

// Builds a check answer offering version with notes as body; currentVersion matches the
// application version set in initTestCase.
QVariantMap update(const char *version, const char *notes)
{
    return {{QStringLiteral("rid"), 7},
            {QStringLiteral("version"), QLatin1String(version)},
            {QStringLiteral("currentVersion"), QStringLiteral("26.12.0")},
            {QStringLiteral("body"), QLatin1String(notes)}};
}

// Builds one updater event in the {event, data} shape the download command emits.
QVariantMap downloadEvent(const char *name, QVariantMap data = {})
{
    return {{QStringLiteral("event"), QLatin1String(name)}, {QStringLiteral("data"), data}};
}

} // namespace

class TestUpdateController : public QObject {
    Q_OBJECT

private slots:
    // The version a manual check with nothing new reports as currentVersion.
    void initTestCase() { QCoreApplication::setApplicationVersion(QStringLiteral("26.12.0")); }

    // Each row sets whether the check is manual and whether it fails; automatic checks stay idle
    // both when nothing is new and on failure, while manual ones report up_to_date or the error
    // message.
    void checks_data()
    {
        QTest::addColumn<bool>("manual");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("detail"); // version, currentVersion or message

        QTest::newRow("automatic, nothing new") << false << false << QVariant() << "idle"
                                                << "";
        QTest::newRow("manual, nothing new") << true << false << QVariant() << "up_to_date"
                                             << "26.12.0";
        QTest::newRow("update found") << false << false << QVariant(update("26.12.1", "Fixes")) << "available"
                                      << "26.12.1";
        QTest::newRow("automatic failure is silent") << false << true << QVariant() << "idle"
                                                     << "";
        QTest::newRow("manual failure shows the error") << true << true << QVariant() << "error"
                                                        << "Broken";
    }
    void checks()
    {
        QFETCH(bool, manual);
        QFETCH(bool, fails);
        QFETCH(QVariant, answer);
        QFETCH(QString, status);
        QFETCH(QString, detail);
        Bridge bridge(UrlScope(), FileScope(QDir::tempPath()));
        ScriptedUpdater updater;
        updater.answer =
            fails ? CommandResult::failure(QStringLiteral("Broken")) : CommandResult::success(answer);
        updater.install(bridge);
        UpdateController controller(&bridge);
        controller.checkForUpdates(manual);
        QTRY_COMPARE(controller.status(), status);
        if (status == u"available")
            QCOMPARE(controller.version() + u' ' + controller.body(), detail + QStringLiteral(" Fixes"));
        else if (status == u"up_to_date")
            QCOMPARE(controller.currentVersion(), detail);
        else if (status == u"error")
            QCOMPARE(controller.message(), detail);
    }

    void downloadProgress()
    {
        Bridge bridge(UrlScope(), FileScope(QDir::tempPath()));
        ScriptedUpdater updater;
        updater.answer = CommandResult::success(update("26.12.1", ""));
        updater.install(bridge);
        UpdateController controller(&bridge);
        QStringList seen;
        // Records status and percent after each state change, giving one entry per step of the
        // check and of the download.
        connect(&controller, &UpdateController::stateChanged, this,
                [&] { seen << QStringLiteral("%1 %2%").arg(controller.status()).arg(controller.percent()); });

        // Without a content length the bar stays at 0 % until the end.
        updater.events = {downloadEvent("Started"),
                          downloadEvent("Progress", {{QStringLiteral("chunkLength"), 500}}),
                          downloadEvent("Finished")};
        controller.checkForUpdates(false);
        QTRY_COMPARE(controller.status(), QStringLiteral("available"));
        controller.downloadAndInstall();
        QTRY_COMPARE(controller.status(), QStringLiteral("ready"));
        // The first two entries come from the check and are skipped; without contentLength the
        // four entries for the three events and the result all stay at 0%.
        QCOMPARE(seen.mid(2), (QStringList{QStringLiteral("downloading 0%"), QStringLiteral("downloading 0%"),
                                           QStringLiteral("ready 0%"), QStringLiteral("ready 0%")}));

        seen.clear();
        updater.events = {downloadEvent("Started", {{QStringLiteral("contentLength"), 200}}),
                          downloadEvent("Progress", {{QStringLiteral("chunkLength"), 50}}),
                          downloadEvent("Progress", {{QStringLiteral("chunkLength"), 101}})};
        updater.downloadResult =
            CommandResult::failure(QStringLiteral("The update signature does not match the package"));
        controller.downloadAndInstall();
        QTRY_COMPARE(controller.status(), QStringLiteral("error"));
        // With contentLength 200, chunks of 50 and 101 add up to 50 and 151 bytes: 25% and 75.5%,
        // shown as 76%; the failed result then sets error with the percent back at 0.
        QCOMPARE(seen, (QStringList{QStringLiteral("downloading 0%"), QStringLiteral("downloading 25%"),
                                    QStringLiteral("downloading 76%"), QStringLiteral("error 0%")}));
        QCOMPARE(controller.message(), QStringLiteral("The update signature does not match the package"));
    }

    void oneInstallAtATime()
    {
        Bridge bridge(UrlScope(), FileScope(QDir::tempPath()));
        ScriptedUpdater updater;
        // The download holds after its events until gateOpen is set, so the calls below happen
        // while it is still in progress.
        updater.gated = true;
        updater.answer = CommandResult::success(update("26.12.1", ""));
        updater.events = {downloadEvent("Started", {{QStringLiteral("contentLength"), 200}}),
                          downloadEvent("Progress", {{QStringLiteral("chunkLength"), 50}})};
        updater.install(bridge);
        UpdateController controller(&bridge);
        controller.checkForUpdates(false);
        QTRY_COMPARE(controller.status(), QStringLiteral("available"));

        // "Update & Restart" pressed twice, and the scheduled check arriving meanwhile.
        QVERIFY(controller.downloadAndInstall());
        // A second request while the first is running is refused and returns false.
        QVERIFY(!controller.downloadAndInstall());
        QTRY_COMPARE(controller.percent(), 25);
        // Neither an automatic nor a manual check may disturb a running download: status and
        // percent stay as they were.
        controller.checkForUpdates(false);
        controller.manualCheckForUpdates();
        QCOMPARE(controller.status(), QStringLiteral("downloading"));
        QCOMPARE(controller.percent(), 25);

        updater.gateOpen = true;
        QTRY_COMPARE(controller.status(), QStringLiteral("ready"));
        // Only one download ran despite the two requests.
        QCOMPARE(updater.downloads, 1);
        // Installed and waiting for its restart: a later check changes nothing.
        controller.checkForUpdates(false);
        QCOMPARE(controller.status(), QStringLiteral("ready"));
        // The single counted check is the first one; the two checks during the download and the
        // one after ready never reached the updater.
        QCOMPARE(updater.checks, 1);
    }

    void retryWithoutPendingUpdateReturnsToIdle()
    {
        Bridge bridge(UrlScope(), FileScope(QDir::tempPath()));
        ScriptedUpdater updater;
        updater.install(bridge);
        UpdateController controller(&bridge);
        controller.checkForUpdates(true);
        QTRY_COMPARE(controller.status(), QStringLiteral("up_to_date"));
        controller.downloadAndInstall();
        // With no update available there is nothing to install, and status returns to idle at
        // once, with no waiting.
        QCOMPARE(controller.status(), QStringLiteral("idle"));
    }

    void dialogFollowsTheState()
    {
        Bridge bridge(UrlScope(), FileScope(QDir::tempPath()));
        ScriptedUpdater updater;
        updater.answer = CommandResult::success(update("26.12.1", "Fixes"));
        updater.install(bridge);
        // Makes this the application bridge, through which the QML UpdateController singleton
        // reaches the scripted updater.
        setApplicationBridge(&bridge);

        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.loadData("import QtQuick\nimport QtQuick.Controls\nimport Wendox.Core\n"
                        "ApplicationWindow { width: 800; height: 600; visible: true; UpdateDialog {} }");
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *dialog =
            engine.rootObjects().constFirst()->findChild<QObject *>(QStringLiteral("updateDialog"));
        QVERIFY(dialog);
        // The engine's singleton instance, the same controller whose status the dialog follows.
        auto *controller =
            engine.singletonInstance<UpdateController *>(qmlTypeId("Wendox.Core", 1, 0, "UpdateController"));
        QVERIFY(controller);

        // An automatic check that finds nothing shows nothing.
        updater.answer = CommandResult::success();
        controller->checkForUpdates(false);
        QTRY_COMPARE(controller->status(), QStringLiteral("idle"));
        QCOMPARE(dialog->property("visible").toBool(), false);

        updater.answer = CommandResult::success(update("26.12.1", "Fixes"));
        controller->checkForUpdates(false);
        QTRY_COMPARE(dialog->property("visible").toBool(), true);
        // An available update shows the dialog, titled Update Available.
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("Update Available"));

        updater.downloadResult = CommandResult::failure(QStringLiteral("Download failed"));
        controller->downloadAndInstall();
        // A failed download switches the dialog's title to Update Error.
        QTRY_COMPARE(dialog->property("title").toString(), QStringLiteral("Update Error"));
        // Cleared so the application bridge no longer refers to the local bridge once it is
        // destroyed.
        setApplicationBridge(nullptr);
    }
};

QTEST_MAIN(TestUpdateController)
#include "tst_updatecontroller.moc"
