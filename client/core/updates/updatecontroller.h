#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantMap>

namespace wendox {

class Bridge;
struct CommandResult;

// The client-wide update state: replaced as a whole on every change, shown by
// the update dialog and the update panel of the error page.
class UpdateController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(bool manual READ manual NOTIFY stateChanged)
    Q_PROPERTY(QString version READ version NOTIFY stateChanged)
    Q_PROPERTY(QString body READ body NOTIFY stateChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion NOTIFY stateChanged)
    Q_PROPERTY(qint64 progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(qint64 total READ total NOTIFY stateChanged)
    Q_PROPERTY(int percent READ percent NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    // False outside the desktop shell, where the operations do nothing.
    Q_PROPERTY(bool supported READ supported CONSTANT)

public:
    explicit UpdateController(Bridge *bridge, QObject *parent = nullptr);
    static UpdateController *create(QQmlEngine *, QJSEngine *);

    // idle, checking, available, up_to_date, downloading, ready, error
    QString status() const { return m_state.value(QStringLiteral("status")).toString(); }
    bool manual() const { return m_state.value(QStringLiteral("manual")).toBool(); }
    QString version() const { return m_state.value(QStringLiteral("version")).toString(); }
    QString body() const { return m_state.value(QStringLiteral("body")).toString(); }
    QString currentVersion() const { return m_state.value(QStringLiteral("currentVersion")).toString(); }
    qint64 progress() const { return m_state.value(QStringLiteral("progress")).toLongLong(); }
    qint64 total() const { return m_state.value(QStringLiteral("total")).toLongLong(); }
    QString message() const { return m_state.value(QStringLiteral("message")).toString(); }
    // round(progress / total × 100) when the total is known, else 0.
    int percent() const;
    QVariantMap state() const { return m_state; }
    bool supported() const { return !m_bridge.isNull(); }

    Q_INVOKABLE void checkForUpdates(bool manual = false);
    Q_INVOKABLE void manualCheckForUpdates() { checkForUpdates(true); }
    // False when nothing could be started: no pending update, not in the shell,
    // or an install already running.
    Q_INVOKABLE bool downloadAndInstall();
    Q_INVOKABLE void relaunchApp();
    // One automatic check, 10 seconds from now.
    Q_INVOKABLE void scheduleUpdateCheck();

    static constexpr int scheduledCheckDelayMs = 10000;

    // Debug builds only, for the end-to-end update test: with WENDOX_DEV_ACCEPT_UPDATE=1
    // in the environment the controller checks manually at start, installs what that
    // check finds and restarts, as a user clicking through the dialog would.
    // Compiled out of release builds; inert when the variable is unset.
    static bool acceptsUpdatesByItself();

Q_SIGNALS:
    void stateChanged();

private:
    void setState(QVariantMap state);
    void onBridgeEvent(const QString &event, const QVariant &payload);
    void finishCheck(const CommandResult &result, bool manual);
    void finishDownload(const CommandResult &result);

    QPointer<Bridge> m_bridge;
    QVariantMap m_state{{QStringLiteral("status"), QStringLiteral("idle")}};
    QVariant m_pending; // the last check's answer: an update map, or nothing
    int m_downloadRid = 0;
    bool m_installing = false; // from downloadAndInstall() until the shell answers
    bool m_acceptUpdates = false;
};

} // namespace wendox
