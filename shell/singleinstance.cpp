/*
 * Keeps one running process per user through a local socket. start() takes a lock file beside the
 * socket path and tries to hand this launch to a listening process; it listens itself only if
 * nobody answers. A process that is handing off replies busy, and start() retries until the
 * hand-off wait runs out. The listening process reads one length-prefixed CBOR message per
 * connection, replies with one byte, and emits secondLaunch or launchDeferred. handOff() and
 * resume() choose between the two replies, and release() stops listening.
 */
#include "singleinstance.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace wendox {

Q_LOGGING_CATEGORY(lcInstance, "wendox.instance")

namespace {

constexpr qint64 prefixSize = 4;
// Replies are single bytes; any other byte counts as a broken hand-over.
constexpr char acknowledgement = '\x01';
// The running process is being replaced: try again once it has ended.
constexpr char busy = '\x02';
const QString argumentsKey = QStringLiteral("arguments");
const QString workingDirectoryKey = QStringLiteral("workingDirectory");

// Both ends must belong to the same user; the socket's permissions already say
// so, this is the check that does not depend on them.
bool peerIsSameUser(const QLocalSocket &socket)
{
#ifdef Q_OS_LINUX
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // SO_PEERCRED gives the user id of the peer process, which must equal this process's effective
    // user id; if the query fails, the peer is refused. On other platforms the check passes, and
    // only the socket permissions remain.
    if (getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                   &size) != 0)
        return false;
    return credentials.uid == geteuid();
#else
    Q_UNUSED(socket);
    return true;
#endif
}

struct Launch {
    QStringList arguments;
    QString workingDirectory;
};

std::optional<Launch> decodePayload(const QByteArray &payload)
{
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(payload, &error);
    // Only a map with an array of strings under "arguments" and a string under "workingDirectory"
    // is accepted; other keys are ignored, and a single non-string argument rejects the whole
    // message.
    if (error.error != QCborError::NoError || !value.isMap())
        return std::nullopt;
    const QCborMap map = value.toMap();
    const QCborValue arguments = map.value(argumentsKey);
    const QCborValue workingDirectory = map.value(workingDirectoryKey);
    if (!arguments.isArray() || !workingDirectory.isString())
        return std::nullopt;
    Launch launch;
    for (const QCborValue &argument : arguments.toArray()) {
        if (!argument.isString())
            return std::nullopt;
        launch.arguments.append(argument.toString());
    }
    launch.workingDirectory = workingDirectory.toString();
    return launch;
}

} // namespace

SingleInstance::SingleInstance(QString serverPath, QObject *parent)
    : QObject(parent)
    , m_serverPath(std::move(serverPath))
{}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultServerPath(const QString &appIdentifier)
{
    QString name = appIdentifier;
    // Every character outside letters, digits, ".", "_" and "-" becomes "_", so "com.w/x" becomes
    // "com.w_x" and the identifier cannot add a path separator.
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // With no runtime directory the path is empty, and start() then returns Failed.
    if (directory.isEmpty())
        return {};
    return QDir(directory).filePath(name + QLatin1String(".instance"));
}

QByteArray SingleInstance::encodeMessage(const QStringList &arguments, const QString &workingDirectory)
{
    QCborMap map;
    map.insert(argumentsKey, QCborArray::fromStringList(arguments));
    map.insert(workingDirectoryKey, workingDirectory);
    const QByteArray payload = map.toCborValue().toCbor();
    QByteArray message(prefixSize, Qt::Uninitialized);
    // For example, a 300-byte payload gets the prefix bytes 00 00 01 2C.
    qToBigEndian(static_cast<quint32>(payload.size()), message.data());
    return message + payload;
}

SingleInstance::Role SingleInstance::start(const QStringList &arguments, const QString &workingDirectory)
{
    if (m_serverPath.isEmpty()) {
        qCWarning(lcInstance) << "no place for the single-instance rendezvous";
        return Role::Failed;
    }
    const QByteArray message = encodeMessage(arguments, workingDirectory);
    // This is the same limit the server enforces, so an oversized launch fails here instead of
    // being cut off by the server.
    if (message.size() - prefixSize > maxMessageSize) {
        qCWarning(lcInstance) << "the arguments of this launch are too long to hand over";
        return Role::Failed;
    }

    // Started once, this deadline bounds all the retries together.
    QDeadlineTimer handOffDeadline(m_handOffWait);
    // Once the running process said it is handing off, its end may cut a
    // hand-over short: that is the moment to try again, not a failure.
    bool handingOff = false;
    for (;;) {
        // Held while deciding, so two launches at once cannot both remove the socket
        // and listen; a lock left by a crashed process is taken over by QLockFile.
        QLockFile lock(m_serverPath + QLatin1String(".lock"));
        // The lock is local to one iteration; on NoServer it is still held through listen(), which
        // covers removing the stale socket and listening.
        if (!lock.tryLock(static_cast<int>(m_timeout.count()))) {
            qCWarning(lcInstance) << "the single-instance lock could not be taken:" << lock.error();
            return Role::Failed;
        }
        switch (handOver(message)) {
        case HandOver::Delivered:
            return Role::HandedOver;
        case HandOver::Broken:
            // A broken hand-over before any busy reply is a failure; after one, it is read as the
            // old process ending during the hand-over, and handled like Busy.
            if (!handingOff)
                return Role::Failed;
            [[fallthrough]];
        case HandOver::Busy:
            handingOff = true;
            // Unlocked before sleeping, so other launches are not held up during the pause.
            lock.unlock();
            if (handOffDeadline.hasExpired()) {
                qCWarning(lcInstance) << "the running process did not finish handing off";
                return Role::Failed;
            }
            QThread::msleep(50);
            continue;
        case HandOver::NoServer:
            return listen() ? Role::Primary : Role::Failed;
        }
    }
}

bool SingleInstance::listen()
{
    // Nobody answers: whatever is left at the path belongs to a process that ended.
    QLocalServer::removeServer(m_serverPath);
    m_server = std::make_unique<QLocalServer>();
    // UserAccessOption limits the socket to the current user.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(8);
    if (!m_server->listen(m_serverPath)) {
        qCWarning(lcInstance) << "cannot listen for second launches:" << m_server->errorString();
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            serve(socket);
    });
    return true;
}

SingleInstance::HandOver SingleInstance::handOver(const QByteArray &message)
{
    QLocalSocket socket;
    socket.connectToServer(m_serverPath);
    // Failing to connect within the timeout, as with a stale file or no file, counts as no server.
    if (!socket.waitForConnected(static_cast<int>(m_timeout.count())))
        return HandOver::NoServer;
    if (!peerIsSameUser(socket)) {
        qCWarning(lcInstance) << "the single-instance rendezvous is held by another user";
        return HandOver::Broken;
    }
    socket.write(message);
    // The acknowledgement comes once the running process has taken the launch.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(static_cast<int>(m_timeout.count()))) {
            qCWarning(lcInstance) << "the running process did not take this launch:" << socket.errorString();
            return HandOver::Broken;
        }
    }
    char answer = 0;
    if (!socket.getChar(&answer))
        return HandOver::Broken;
    if (answer == busy)
        return HandOver::Busy;
    return answer == acknowledgement ? HandOver::Delivered : HandOver::Broken;
}

void SingleInstance::serve(QLocalSocket *socket)
{
    // Owned here, not by the server: a receiver of secondLaunch may release the server.
    socket->setParent(this);
    if (!peerIsSameUser(*socket)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Buffers at most one whole message; a peer that stalls is cut off.
    socket->setReadBufferSize(prefixSize + maxMessageSize);
    auto *deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, &QLocalSocket::abort);
    deadline->start(m_timeout);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::errorOccurred, socket, &QObject::deleteLater);

    auto readMessage = [this, socket] {
        if (socket->bytesAvailable() < prefixSize)
            return;
        // peek leaves the prefix in the buffer, so a partial message waits for the next readyRead;
        // a length of 300 needs 304 bytes available.
        const quint32 length = qFromBigEndian<quint32>(socket->peek(prefixSize).constData());
        if (length > maxMessageSize) {
            qCWarning(lcInstance) << "second launch message too long:" << length;
            socket->abort();
            return;
        }
        if (socket->bytesAvailable() < prefixSize + length)
            return;
        socket->skip(prefixSize);
        const std::optional<Launch> launch = decodePayload(socket->read(length));
        if (!launch) {
            qCWarning(lcInstance) << "malformed second launch message";
            socket->abort();
            return;
        }
        // While handing off, the launch is refused with busy; the sender sleeps and retries until
        // this process ends.
        if (m_handingOff) {
            socket->putChar(busy);
            socket->flush();
            socket->disconnectFromServer();
            Q_EMIT launchDeferred();
            return;
        }
        // The reply is sent and the connection closed before the signal, so the waiting launch is
        // released before any receiver runs.
        socket->putChar(acknowledgement);
        socket->flush(); // the waiting launch may exit as soon as it reads this
        socket->disconnectFromServer();
        Q_EMIT secondLaunch(launch->arguments, launch->workingDirectory);
    };
    connect(socket, &QLocalSocket::readyRead, this, readMessage);
    // Called once directly, because data may already be buffered before the readyRead connection
    // exists.
    readMessage();
}

void SingleInstance::handOff()
{
    m_handingOff = true;
}

void SingleInstance::resume()
{
    m_handingOff = false;
}

void SingleInstance::release()
{
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
}

bool SingleInstance::isListening() const
{
    // False before listening, after release(), or after a failed listen().
    return m_server && m_server->isListening();
}

} // namespace wendox
