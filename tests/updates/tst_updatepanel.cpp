/*
 * Loads the root error page's update panel into a window and drives it through UpdateController,
 * using a Bridge whose updater and process plugins are scripted by ScriptedShell. Each data row
 * picks the check answer, a failure, which step to hold open through the Gate, and which buttons
 * to click. It then checks the panel's text, its error and which buttons are visible. Holding a
 * step lets the test see the passing checking and downloading states. Releasing it at the end and
 * waiting for the status to settle keeps a coroutine from outliving the row, and each row builds
 * and tears down its own engine, window and page.
 */
#include "bridge.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Links the Wendox.Core QML module into the test binary so the import in showPage resolves.
Q_IMPORT_QML_PLUGIN(Wendox_CorePlugin)

using namespace Qt::StringLiterals;
using namespace wendox;

// Holds a scripted command open until opened.
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // Emitted by ScriptedShell::release(); a held command's coroutine awaits it and resumes on the
    // next emission.
    void opened();
};

namespace {

// The shell's updater and process plugins as the panel sees them: a check
// answers `answer` or `checkError`; a download plays Started, Progress and
// Finished; either can be held open until `release()`.
struct ScriptedShell {
    // Returned as the check's success value; the up-to-date rows leave it an invalid QVariant, and
    // the update rows give a map with rid, version and currentVersion.
    QVariant answer;
    QString checkError;
    QString downloadError;
    bool holdCheck = false;
    bool holdDownload = false;
    // Counted by the process restart command; the ready row expects exactly one after clicking
    // restart.
    int restarts = 0;
    Gate gate;

    void install(Bridge &bridge)
    {
        // These plugins are registered by name only, with no commands.
        for (const char *plugin : {"http", "dialog", "fs", "shell", "window-state", "notification",
                                   "single-instance", "deep-link"})
            bridge.registerPlugin(QLatin1String(plugin));
        bridge.registerPlugin(u"process"_s,
                              {{u"restart"_s, [this](CommandCall) -> QCoro::Task<CommandResult> {
                                    ++restarts;
                                    co_return CommandResult::success();
                                }}});
        bridge.registerPlugin(
            u"updater"_s,
            {{u"check"_s,
              [this](CommandCall) -> QCoro::Task<CommandResult> {
                  // Only a held check waits for the gate; otherwise it answers at once.
                  if (holdCheck)
                      co_await qCoro(&gate, &Gate::opened);
                  // A failure text takes precedence over the answer.
                  CommandResult result = checkError.isEmpty() ? CommandResult::success(answer)
                                                              : CommandResult::failure(checkError);
                  co_return result;
              }},
             {u"download_and_install"_s, [this, &bridge](CommandCall call) -> QCoro::Task<CommandResult> {
                  // Texts stay outside the coroutine bodies (GCC 12 miscompiles literals in them).
                  play(bridge, call, true);
                  // Started is sent before the hold, so a held download already shows as
                  // downloading.
                  if (holdDownload)
                      co_await qCoro(&gate, &Gate::opened);
                  // A failure ends the download after Started, with no Progress or Finished.
                  if (!downloadError.isEmpty())
                      co_return CommandResult::failure(downloadError);
                  play(bridge, call, false);
                  co_return CommandResult::success();
              }}});
    }
    // The download's events: its start, or its one chunk and its end.
    void play(Bridge &bridge, const CommandCall &call, bool start)
    {
        // Every event repeats the rid the call was made with.
        const QVariant rid = call.args.value(u"rid"_s);
        const auto emitEvent = [&](const QString &name, const QVariantMap &data) {
            bridge.emitEvent(u"updater://download"_s,
                             QVariantMap{{u"rid"_s, rid}, {u"event"_s, name}, {u"data"_s, data}});
        };
        if (start) {
            // A contentLength of 100 and the single chunk of 100 below mean the download reaches
            // its whole length in one step.
            emitEvent(u"Started"_s, {{u"contentLength"_s, 100}});
            return;
        }
        emitEvent(u"Progress"_s, {{u"chunkLength"_s, 100}});
        emitEvent(u"Finished"_s, {});
    }
    // With nothing awaiting the gate the emission has no effect, so every row can call it.
    void release() { Q_EMIT gate.opened(); }
};

// Every row checks each of these for visibility against its expected list.
const QStringList panelButtons{u"updatePanelCheck"_s, u"updatePanelInstall"_s, u"updatePanelRestart"_s};

} // namespace

// The update panel of the root error page, with the update state behind it
// driven through a scripted shell: what it shows and offers in each status.
class TestUpdatePanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCoreApplication::setApplicationVersion(u"26.12.0"_s); }

    void panelFollowsTheUpdate_data()
    {
        QTest::addColumn<bool>("inShell");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QString>("failure"); // of the check, or of the download when one is clicked
        QTest::addColumn<QString>("hold");    // "check" or "download": held open while looked at
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("buttons");

        const QVariant update =
            QVariantMap{{u"rid"_s, 3}, {u"version"_s, u"26.12.1"_s}, {u"currentVersion"_s, u"26.12.0"_s}};
        const QString check = u"updatePanelCheck"_s;
        const QString install = u"updatePanelInstall"_s;
        const QString restart = u"updatePanelRestart"_s;

        QTest::newRow("before any check") << true << update << ""
                                          << "" << QStringList() << ""
                                          << "" << QStringList{check};
        QTest::newRow("checking") << true << QVariant() << ""
                                  << "check" << QStringList{check} << "Checking for updates..."
                                  << "" << QStringList();
        QTest::newRow("up to date") << true << QVariant() << ""
                                    << "" << QStringList{check} << "You're on the latest version."
                                    << "" << QStringList();
        QTest::newRow("available") << true << update << ""
                                   << "" << QStringList{check} << "Version 26.12.1 is available."
                                   << "" << QStringList{install};
        // The failure goes to the check because the clicks do not include install.
        QTest::newRow("check failed")
            << true << QVariant() << "Could not reach the update service: Connection refused"
            << "" << QStringList{check} << ""
            << "Could not reach the update service: Connection refused" << QStringList{check};
        QTest::newRow("downloading") << true << update << ""
                                     << "download" << QStringList{check, install} << "Downloading update..."
                                     << "" << QStringList();
        QTest::newRow("ready") << true << update << ""
                               << "" << QStringList{check, install} << "Update ready. Restart to apply."
                               << "" << QStringList{restart};
        // Install is clicked, so this failure is the download's, and the panel falls back to
        // offering a new check.
        QTest::newRow("package refused")
            << true << update << "The update signature does not match the package"
            << "" << QStringList{check, install} << ""
            << "The update signature does not match the package" << QStringList{check};
        // No bridge is set, so clicking check gives the panel's own general error text.
        QTest::newRow("outside the shell") << false << QVariant() << ""
                                           << "" << QStringList{check} << ""
                                           << "Could not check for updates." << QStringList{check};
    }
    void panelFollowsTheUpdate()
    {
        QFETCH(bool, inShell);
        QFETCH(QVariant, answer);
        QFETCH(QString, failure);
        QFETCH(QString, hold);
        QFETCH(QStringList, clicks);
        QFETCH(QString, text);
        QFETCH(QString, error);
        QFETCH(QStringList, buttons);

        Bridge bridge(UrlScope(), FileScope(QDir::tempPath()));
        ScriptedShell shell;
        shell.answer = answer;
        (clicks.contains(u"updatePanelInstall"_s) ? shell.downloadError : shell.checkError) = failure;
        shell.holdCheck = hold == u"check";
        shell.holdDownload = hold == u"download";
        shell.install(bridge);
        // nullptr runs the page outside the shell.
        setApplicationBridge(inShell ? &bridge : nullptr);
        QVERIFY(showPage());
        QObject *controller =
            m_engine->singletonInstance<QObject *>(qmlTypeId("Wendox.Core", 1, 0, "UpdateController"));
        QVERIFY(controller);
        // An automatic check from before the page: the panel starts on its own "idle".
        QVERIFY(QMetaObject::invokeMethod(controller, "checkForUpdates", Q_ARG(bool, false)));

        for (const QString &name : std::as_const(clicks)) {
            QVERIFY(item(name));
            // QTRY waits because a button may appear only after the previous click's state change
            // arrives.
            QTRY_VERIFY(item(name)->isVisible());
            click(name);
        }
        // The commands finish asynchronously, so the final text is polled for.
        QTRY_COMPARE(item("updatePanelText")->property("text").toString(), text);
        QCOMPARE(item("updatePanelText")->isVisible(), !text.isEmpty());
        QTRY_COMPARE(item("updatePanelError")->isVisible(), !error.isEmpty());
        if (!error.isEmpty())
            QCOMPARE(item("updatePanelError")->property("text").toString(), error);
        for (const QString &name : panelButtons)
            QVERIFY2(item(name)->isVisible() == buttons.contains(name), qPrintable(name));
        shoot();

        // Restart is pressed only in the row that shows it.
        if (buttons.contains(u"updatePanelRestart"_s)) {
            click(u"updatePanelRestart"_s);
            QTRY_COMPARE(shell.restarts, 1);
        }
        // Nothing is left waiting when the page goes.
        shell.release();
        QTRY_VERIFY(controller->property("status").toString() != u"checking"_s &&
                    controller->property("status").toString() != u"downloading"_s);
        // The page item goes first, then the window, then the engine that created it; the bridge
        // is cleared last because the local bridge is destroyed when the row ends.
        m_root.reset();
        m_window.reset();
        m_engine.reset();
        setApplicationBridge(nullptr);
    }

private:
    bool showPage()
    {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(u"qrc:/"_s);
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(800, 600);
        QQmlComponent qml(m_engine.get());
        // The page is placed in a fixed 800 by 600 item with status 503.
        qml.setData("import QtQuick\nimport Wendox.Core\n"
                    "Item { width: 800; height: 600; RootErrorPage { anchors.fill: parent; status: 503 } }",
                    QUrl(u"qrc:/test/Page.qml"_s));
        // m_root owns the created object; creation errors are printed and showPage returns false.
        m_root.reset(qobject_cast<QQuickItem *>(qml.create()));
        if (!m_root) {
            qWarning() << qml.errors();
            return false;
        }
        m_root->setParentItem(m_window->contentItem());
        m_window->show();
        // True once the window is exposed, so clicks reach it.
        return QTest::qWaitForWindowExposed(m_window.get());
    }
    // Finds items by objectName anywhere under the page; the result is null when none matches.
    QQuickItem *item(const QString &name) const { return m_root->findChild<QQuickItem *>(name); }
    QQuickItem *item(const char *name) const { return item(QString::fromLatin1(name)); }
    void click(const QString &name)
    {
        QQuickItem *button = item(name);
        // Clicks the item's centre, mapped into window coordinates.
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
                          button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    }
    // With WENDOX_PAGE_SHOTS set to a folder, each state is written there to look at.
    void shoot()
    {
        const QString folder = qEnvironmentVariable("WENDOX_PAGE_SHOTS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        // For example, the tag "check failed" saves update-panel-check-failed.png.
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        QVERIFY(m_window->grabWindow().save(QDir(folder).filePath(u"update-panel-%1.png"_s.arg(name))));
    }

    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;
};

QTEST_MAIN(TestUpdatePanel)
#include "tst_updatepanel.moc"
