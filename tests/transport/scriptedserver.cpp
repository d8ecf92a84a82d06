/*
 * Runs an HTTP/1.1 responder on the loopback interface that answers one request per connection.
 * The constructor's newConnection handler gives each socket a buffer in m_buffers. readFrom
 * gathers bytes until a whole header and the announced body are there, records the Request, emits
 * requestArrived and passes it to serve. serve picks a canned answer by path and usually closes
 * the connection. Sockets that some paths leave open stay in m_buffers until the peer or
 * closeConnections ends them, and openConnections counts those.
 */
#include "scriptedserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace wendox::test {

namespace {

QByteArray head(int status, const QByteArray &reason, const QList<QByteArray> &headers = {})
{
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    for (const QByteArray &header : headers)
        text += header + "\r\n";
    // Every answer says Connection: close, so a client opens a new connection for each request and
    // a socket never carries a second one.
    return text + "Connection: close\r\n\r\n";
}

QByteArray answer(int status, const QByteArray &reason, const QByteArray &body,
                  const QByteArray &type = "application/json", const QList<QByteArray> &extra = {})
{
    // Content-Length is the body's byte count, so "{}" gives 2.
    QList<QByteArray> headers{"Content-Type: " + type, "Content-Length: " + QByteArray::number(body.size())};
    headers += extra;
    return head(status, reason, headers) + body;
}

} // namespace

ScriptedServer::ScriptedServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // Drains every pending connection, since one signal can stand for several.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_accepted;
            // Parented to the server, so sockets still open are destroyed along with it.
            socket->setParent(this);
            m_buffers.insert(socket, {});
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // Removed from the map at once, so openConnections and closeConnections stop
                // seeing it. The socket is only deleted later because the signal comes from the
                // socket itself.
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

bool ScriptedServer::listen()
{
    // Port 0 lets the system pick a free port; url() and port() read back the one it chose.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl ScriptedServer::url(const QString &pathAndQuery) const
{
    // The argument is appended verbatim after the port, so it must begin with "/".
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(pathAndQuery));
}

int ScriptedServer::openConnections() const
{
    int open = 0;
    for (auto it = m_buffers.cbegin(); it != m_buffers.cend(); ++it) {
        // After disconnectFromHost a socket is in the closing state until its writes drain, and it
        // is not counted here.
        if (it.key()->state() == QAbstractSocket::ConnectedState)
            ++open;
    }
    return open;
}

void ScriptedServer::closeConnections()
{
    // The keys are copied first because disconnectFromHost can emit disconnected at once, and that
    // handler removes the socket from m_buffers.
    const QList<QTcpSocket *> sockets = m_buffers.keys();
    for (QTcpSocket *socket : sockets)
        socket->disconnectFromHost();
}

QByteArray ScriptedServer::largeBody(qint64 size)
{
    QByteArray body;
    body.reserve(size);
    // Each byte depends only on its index, so largeBody(n).left(m) equals largeBody(m). Indexes 0,
    // 1 and 2 give 'a', 'h' and 'o'. The i / 1000 term shifts the cycle by one every thousand
    // bytes, so bytes 26 apart match only within the same thousand.
    for (qint64 i = 0; i < size; ++i)
        body.append(static_cast<char>('a' + (i * 7 + i / 1000) % 26));
    return body;
}

void ScriptedServer::readFrom(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    // The header is not complete yet. The next readyRead appends to the same buffer and this runs
    // again.
    if (end < 0)
        return;
    Request request;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    // Lines were split on '\n', so trimming drops the '\r'. "GET /echo HTTP/1.1" gives method GET
    // and target /echo.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    qint64 length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines with no colon, or one in the first position, are skipped.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        // A missing or non-numeric Content-Length leaves the length at 0, so no body is awaited.
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
    }
    // Waits for the whole body: with the header ending at offset 100 and a length of 7, 111 bytes
    // are needed.
    if (buffer.size() < end + 4 + length)
        return;
    request.body = buffer.mid(end + 4, length);
    // Cleared after one request, since each connection is answered only once.
    buffer.clear();
    m_requests.append(request);
    // Emitted before serve writes anything, so a listener can act while the request is still
    // pending, as with /hold.
    Q_EMIT requestArrived(request.target);
    serve(socket, request);
}

void ScriptedServer::serve(QTcpSocket *socket, const Request &request)
{
    const QUrl target(QString::fromLatin1(request.target));
    const QString path = target.path();
    if (path == u"/echo") {
        QJsonArray headers;
        for (const auto &[name, value] : request.headers)
            headers.append(QJsonArray{QString::fromLatin1(name), QString::fromUtf8(value)});
        const QJsonObject echo{{QStringLiteral("method"), QString::fromLatin1(request.method)},
                               {QStringLiteral("headers"), headers},
                               {QStringLiteral("body"), QString::fromUtf8(request.body)}};
        socket->write(answer(200, "OK", QJsonDocument(echo).toJson(QJsonDocument::Compact)));
    } else if (path.startsWith(u"/empty/")) {
        // "/empty/" is 7 characters long, so "/empty/204" gives 204; text that is not a number
        // gives 0.
        const int status = path.mid(7).toInt();
        // Only the status line and Connection: close are sent, with no Content-Length and no body.
        socket->write(head(status, "Empty"));
    } else if (path == u"/redirect/in") {
        socket->write(answer(302, "Found", {}, "text/plain", {"Location: /echo"}));
    } else if (path == u"/redirect/out") {
        socket->write(answer(302, "Found", {}, "text/plain", {"Location: http://outside.invalid/echo"}));
    } else if (path == u"/hold") {
        // Neither answered nor closed: the socket stays open until closeConnections or the client
        // ends it.
        return;
    } else if (path == u"/stall-body") {
        socket->write(head(200, "OK", {"Content-Type: application/octet-stream", "Content-Length: 100"}));
        socket->write(QByteArray(10, 'x'));
        return;
    } else if (path == u"/large") {
        // A missing size reads as 0 and gives an empty body.
        const qint64 size = QUrlQuery(target).queryItemValue(QStringLiteral("size")).toLongLong();
        socket->write(answer(200, "OK", largeBody(size), "application/octet-stream"));
    } else if (path == u"/cut") {
        const QUrlQuery query(target);
        const qint64 size = query.queryItemValue(QStringLiteral("size")).toLongLong();
        const qint64 sent = query.queryItemValue(QStringLiteral("sent")).toLongLong();
        socket->write(
            head(200, "OK",
                 {"Content-Type: application/octet-stream", "Content-Length: " + QByteArray::number(size)}));
        // The first `sent` bytes of the body that /large would send for `size`.
        socket->write(largeBody(size).left(sent));
        if (query.queryItemValue(QStringLiteral("hold")) == u"1")
            return;
    } else if (path == u"/gzip-bad") {
        // A gzip header, then bytes that inflate to nothing.
        const QByteArray body = QByteArray::fromHex("1f8b0800000000000003") + QByteArray(2000, '\xff');
        socket->write(answer(200, "OK", body, "application/octet-stream", {"Content-Encoding: gzip"}));
    } else if (path == u"/cookies/set") {
        socket->write(answer(200, "OK", "{}", "application/json",
                             {"Set-Cookie: plain=1; Path=/", "Set-Cookie: secret=2; Path=/; Secure"}));
    } else if (path == u"/cookies/show") {
        QByteArray cookies;
        // If several Cookie headers arrive, the last one wins.
        for (const auto &[name, value] : request.headers) {
            if (name.compare("cookie", Qt::CaseInsensitive) == 0)
                cookies = value;
        }
        socket->write(answer(200, "OK", cookies, "text/plain"));
    } else {
        socket->write(answer(200, "OK", "{}"));
    }
    // disconnectFromHost waits for pending writes before it closes, so the answer goes out whole.
    socket->disconnectFromHost();
}

} // namespace wendox::test
