#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace wendox::test {

// A small plain-HTTP server on 127.0.0.1 for the cases the local service has
// no endpoint for: empty statuses, redirects, answers that never come, bodies
// that stall, large bodies, cookies over plain HTTP, and an echo of what was sent.
//
//   /echo             200 JSON {method, headers: [[name, value]...], body}
//   /empty/{status}   the status with no body (204, 304)
//   /redirect/in      302 to /echo on this server
//   /redirect/out     302 to http://outside.invalid/echo
//   /hold             never answers
//   /stall-body       200 announcing 100 bytes, sends 10, then waits
//   /large?size=N     200 with N bytes of a fixed pattern
//   /cut?size=N&sent=M  200 announcing N bytes of the pattern, sends M, then closes
//                     (with &hold=1 it waits for closeConnections() instead)
//   /gzip-bad         200 gzip-encoded, with a body that is no gzip stream
//   /cookies/set      sets "plain=1" and the Secure cookie "secret=2"
//   /cookies/show     200 with the Cookie header it received as body
//   anything else     records the body and answers 200 "{}"
class ScriptedServer : public QObject {
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        QByteArray target;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };

    explicit ScriptedServer(QObject *parent = nullptr);

    bool listen();
    QUrl url(const QString &pathAndQuery) const;
    quint16 port() const { return m_server.serverPort(); }

    const QList<Request> &requests() const { return m_requests; }
    // How many connections are still open (a cancelled request closes its own).
    int openConnections() const;
    // How many connections were ever made to the server.
    int acceptedConnections() const { return m_accepted; }
    // Closes every open connection, answered or not.
    void closeConnections();

    static QByteArray largeBody(qint64 size);

Q_SIGNALS:
    void requestArrived(const QByteArray &target);

private:
    void serve(QTcpSocket *socket, const Request &request);
    void readFrom(QTcpSocket *socket);

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Request> m_requests;
    int m_accepted = 0;
};

} // namespace wendox::test
