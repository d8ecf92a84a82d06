#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace wendox {

// At most one running process per user: the first launch listens on a local
// socket; a later launch hands its arguments and working directory to it and ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        Primary,    // this process runs the application
        HandedOver, // the running process received this launch: exit with code 0
        Failed,     // neither: the rendezvous is unusable or the running process did not answer
    };

    // The largest hand-over message accepted, length prefix excluded.
    static constexpr qint64 maxMessageSize = 1024 * 1024;

    explicit SingleInstance(QString serverPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The rendezvous of this application for the current user, in the user's
    // private runtime directory (never a shared folder where another user could
    // listen first and receive the links, sign-in tokens included).
    static QString defaultServerPath(const QString &appIdentifier);

    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    // How long a launch waits for a running process that is handing off (restarting).
    void setHandOffWait(std::chrono::milliseconds wait) { m_handOffWait = wait; }

    // Blocks for at most a few timeouts (and the hand-off wait while the running
    // process restarts); call once, before the event loop.
    Role start(const QStringList &arguments, const QString &workingDirectory);

    // While this process is being replaced by a new one (restart): launches are
    // told to wait and try again, so the new process becomes the first once this
    // one has ended, and no launch slips in between. resume() takes launches
    // again (the new process could not be started).
    void handOff();
    void resume();
    bool isHandingOff() const { return m_handingOff; }

    // Stops listening so that a new process can become the first.
    void release();
    bool isListening() const;

    // The framed message a second launch sends: a 32-bit big-endian length, then
    // a CBOR map {"arguments": [text...], "workingDirectory": text}.
    static QByteArray encodeMessage(const QStringList &arguments, const QString &workingDirectory);

Q_SIGNALS:
    void secondLaunch(const QStringList &arguments, const QString &workingDirectory);
    // A launch was told to wait while handing off.
    void launchDeferred();

private:
    enum class HandOver { NoServer, Delivered, Busy, Broken };
    HandOver handOver(const QByteArray &message);
    bool listen();
    void serve(QLocalSocket *socket);

    QString m_serverPath;
    std::chrono::milliseconds m_timeout{5000};
    std::chrono::milliseconds m_handOffWait{30000};
    std::unique_ptr<QLocalServer> m_server;
    bool m_handingOff = false;
};

} // namespace wendox
