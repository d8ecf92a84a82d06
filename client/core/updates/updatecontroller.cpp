/*
 * Tracks the desktop updater through the shell's bridge and publishes its progress as one state
 * map that is replaced whole on each change. A check invokes the shell's updater check command,
 * and finishCheck keeps the answer in m_pending and shows available, up_to_date, idle or error.
 * downloadAndInstall sends the pending update's rid back to the shell. Bridge download events
 * carrying that rid then move the state through downloading to ready, and finishDownload clears
 * m_installing when the command answers. An install can only follow a check that found an update,
 * since m_pending is the only source of what to install.
 */
#include "updatecontroller.h"

#include "bridge.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <cmath>

namespace wendox {

// All update logging goes through this category, so it can be filtered apart from the rest of the
// client's log.
Q_LOGGING_CATEGORY(lcUpdates, "wendox.updates")

namespace {
// Every bridge command here targets the window the shell registers under this label.
const QString mainWindow = QStringLiteral("main");
}

UpdateController::UpdateController(Bridge *bridge, QObject *parent)
    : QObject(parent)
    , m_bridge(bridge)
{
    // Without a bridge the controller stays idle: no event connection, no unattended install, and
    // supported reports false.
    if (!bridge)
        return;
    connect(bridge, &Bridge::eventEmitted, this, &UpdateController::onBridgeEvent);
    // Read once at construction; changing the environment later has no effect on this controller.
    m_acceptUpdates = acceptsUpdatesByItself();
    if (m_acceptUpdates) {
        qCInfo(lcUpdates) << "accepting updates by itself (WENDOX_DEV_ACCEPT_UPDATE)";
        // From the event loop: the shell registers the updater after the window loads.
        QTimer::singleShot(0, this, &UpdateController::manualCheckForUpdates);
    }
}

bool UpdateController::acceptsUpdatesByItself()
{
#ifdef NDEBUG
    // Release builds never accept updates unattended, whatever the environment holds.
    return false;
#else
    return qEnvironmentVariable("WENDOX_DEV_ACCEPT_UPDATE") == u"1";
#endif
}

UpdateController *UpdateController::create(QQmlEngine *, QJSEngine *)
{
    return new UpdateController(applicationBridge());
}

int UpdateController::percent() const
{
    // Example: progress 512 of total 2048 gives 25; lround rounds halves away from zero, so 1 of 8
    // (12.5) shows 13. A zero total, as before a Started event or when the download reported no
    // length, gives 0 rather than dividing by zero.
    return total() > 0 ? static_cast<int>(std::lround(double(progress()) / double(total()) * 100.0)) : 0;
}

void UpdateController::setState(QVariantMap state)
{
    // Compared before the move, because afterwards the old status is gone.
    const bool statusChanged =
        state.value(QStringLiteral("status")) != m_state.value(QStringLiteral("status"));
    m_state = std::move(state);
    // Each step once (not every progress chunk), so a support log shows how an update went.
    if (statusChanged) {
        QStringList details;
        if (!version().isEmpty())
            details << QStringLiteral("version %1").arg(version());
        if (!currentVersion().isEmpty())
            details << QStringLiteral("current %1").arg(currentVersion());
        if (!message().isEmpty())
            details << message();
        qCInfo(lcUpdates).noquote() << "update status" << status() << details.join(QStringLiteral(", "));
    }
    // Emitted on every call, even for a progress chunk with an unchanged status, because every
    // property reads from this one map.
    Q_EMIT stateChanged();
}

void UpdateController::checkForUpdates(bool manual)
{
    if (!m_bridge)
        return; // not in the desktop shell
    // A download or install under way, or one waiting for its restart, keeps its state.
    if (m_installing || status() == u"ready") {
        qCInfo(lcUpdates) << "update check skipped while an update is being installed";
        return;
    }
    // The new map drops any message, version or progress left from the previous state.
    setState({{QStringLiteral("status"), QStringLiteral("checking")}, {QStringLiteral("manual"), manual}});
    // The coroutines only wait; the state is built outside them (GCC 12 miscompiles
    // QStringLiteral inside coroutine lambdas).
    auto task = [](UpdateController *self, Bridge *bridge, QString command, bool isManual) -> QCoro::Task<> {
        // The lambda captures nothing and takes its inputs as parameters, so the coroutine frame
        // holds its own copies. The guard stops finishCheck from running if the controller was
        // destroyed while the bridge call was pending.
        QPointer<UpdateController> guard(self);
        const CommandResult result = co_await bridge->invoke(mainWindow, command);
        if (guard)
            self->finishCheck(result, isManual);
    };
    // The task is not awaited; the answer arrives later through finishCheck.
    task(this, m_bridge, QStringLiteral("plugin:updater|check"), manual);
}

void UpdateController::finishCheck(const CommandResult &result, bool manual)
{
    if (!result.ok) {
        qCWarning(lcUpdates) << "Update check failed:" << result.error;
        // A failed check leaves nothing to install, so a later downloadAndInstall falls back to
        // idle.
        m_pending = {};
        // Automatic checks fail quietly to idle; only a check the user asked for shows the error.
        if (manual)
            setState({{QStringLiteral("status"), QStringLiteral("error")},
                      {QStringLiteral("message"),
                       result.error.isEmpty() ? QStringLiteral("Update check failed") : result.error}});
        else
            setState({{QStringLiteral("status"), QStringLiteral("idle")}});
        return;
    }
    // Kept whole, including the rid that the download command needs.
    m_pending = result.value;
    const QVariantMap update = result.value.toMap();
    // A null or non-map answer converts to an empty map and means no update.
    if (!update.isEmpty()) {
        setState({{QStringLiteral("status"), QStringLiteral("available")},
                  {QStringLiteral("version"), update.value(QStringLiteral("version"))},
                  {QStringLiteral("body"), update.value(QStringLiteral("body")).toString()},
                  {QStringLiteral("currentVersion"), update.value(QStringLiteral("currentVersion"))}});
        // Only the self-accepting debug mode installs without the user, and only after its own
        // manual check, never after a scheduled one.
        if (m_acceptUpdates && manual)
            downloadAndInstall();
    } else if (manual)
        setState({{QStringLiteral("status"), QStringLiteral("up_to_date")},
                  {QStringLiteral("currentVersion"), QCoreApplication::applicationVersion()}});
    else
        setState({{QStringLiteral("status"), QStringLiteral("idle")}});
}

bool UpdateController::downloadAndInstall()
{
    // A second press while one runs starts nothing.
    if (m_installing)
        return false;
    const QVariantMap update = m_pending.toMap();
    if (!m_bridge || update.isEmpty()) {
        // With nothing pending there is nothing for the dialog to offer, so the state falls back
        // to idle.
        setState({{QStringLiteral("status"), QStringLiteral("idle")}});
        return false;
    }
    // Set before the bridge call, so a second press during the download returns false.
    m_installing = true;
    // Download events carry this rid, and onBridgeEvent ignores any other. A missing rid reads as
    // 0.
    m_downloadRid = update.value(QStringLiteral("rid")).toInt();
    auto task = [](UpdateController *self, Bridge *bridge, QString command,
                   QVariantMap args) -> QCoro::Task<> {
        QPointer<UpdateController> guard(self);
        const CommandResult result = co_await bridge->invoke(mainWindow, command, args);
        if (guard)
            self->finishDownload(result);
    };
    task(this, m_bridge, QStringLiteral("plugin:updater|download_and_install"),
         QVariantMap{{QStringLiteral("rid"), m_downloadRid}});
    return true;
}

void UpdateController::finishDownload(const CommandResult &result)
{
    // Cleared first on both paths, so a new check or install can start after a failure.
    m_installing = false;
    if (!result.ok) {
        qCWarning(lcUpdates) << "Update download failed:" << result.error;
        setState({{QStringLiteral("status"), QStringLiteral("error")},
                  {QStringLiteral("message"),
                   result.error.isEmpty() ? QStringLiteral("Download failed") : result.error}});
        return;
    }
    // Ready also makes checkForUpdates skip, until the app restarts.
    setState({{QStringLiteral("status"), QStringLiteral("ready")}});
    // Only now: "Finished" arrives before the package is verified and installed.
    if (m_acceptUpdates)
        relaunchApp();
}

void UpdateController::onBridgeEvent(const QString &event, const QVariant &payload)
{
    const QVariantMap p = payload.toMap();
    // Any other bridge event, and events from another download, are dropped.
    if (event != u"updater://download" || p.value(QStringLiteral("rid")).toInt() != m_downloadRid)
        return;
    const QString name = p.value(QStringLiteral("event")).toString();
    const QVariantMap data = p.value(QStringLiteral("data")).toMap();
    if (name == u"Started") {
        // Progress restarts at 0; a missing contentLength gives a total of 0, and percent then
        // stays 0.
        setState({{QStringLiteral("status"), QStringLiteral("downloading")},
                  {QStringLiteral("progress"), 0},
                  {QStringLiteral("total"), data.value(QStringLiteral("contentLength"), 0).toLongLong()}});
    } else if (name == u"Progress") {
        // Each event carries only the chunk's size, so progress accumulates on the current state:
        // 0 + 4096 + 4096 gives 8192. Total is carried over because setState replaces the whole
        // map.
        setState({{QStringLiteral("status"), QStringLiteral("downloading")},
                  {QStringLiteral("progress"),
                   progress() + data.value(QStringLiteral("chunkLength")).toLongLong()},
                  {QStringLiteral("total"), total()}});
    } else if (name == u"Finished") {
        // m_installing stays set here; only finishDownload clears it and may relaunch.
        setState({{QStringLiteral("status"), QStringLiteral("ready")}});
    }
}

void UpdateController::relaunchApp()
{
    // Outside the shell there is nothing to restart.
    if (!m_bridge)
        return;
    auto task = [](Bridge *bridge, QString command) -> QCoro::Task<> {
        const CommandResult result = co_await bridge->invoke(mainWindow, command);
        // A failed restart is only logged; the state stays ready.
        if (!result.ok)
            qCWarning(lcUpdates) << "Relaunch failed:" << result.error;
    };
    task(m_bridge, QStringLiteral("plugin:process|restart"));
}

void UpdateController::scheduleUpdateCheck()
{
    // The timer uses this controller as its context, so it does not fire once the controller is
    // gone. Each call schedules a separate check.
    QTimer::singleShot(scheduledCheckDelayMs, this, [this] { checkForUpdates(false); });
}

} // namespace wendox
