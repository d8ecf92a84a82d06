#pragma once

#include "bridge.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <memory>

namespace wendox {

class CookieStore;
class HttpExchange;

// The `http` plugin: the client's requests leave the process here, on one
// network manager whose cookies are the session's cookie store.
//
//   fetch {clientConfig: {method, url, headers: [[name, value]...], data,
//          maxRedirections, connectTimeout}}       -> request handle
//   fetch_send {rid}        -> {status, statusText, url, headers, rid (body handle)}
//   fetch_read_body {rid}   -> bytes + one flag byte: 1 ended, 0 the bytes before are the next chunk
//   fetch_cancel {rid}, fetch_cancel_body {rid}
//   clear_cookies {url}     drops the cookies of the URL's host and saves the store
//
// The bridge checks the first URL against the HTTP scope; every redirect target
// is checked here against the same scope. Handles are shared by all windows.
class HttpPlugin : public QObject {
    Q_OBJECT

public:
    // The largest chunk one fetch_read_body answers with.
    static constexpr qint64 chunkSize = 256 * 1024;
    // Redirects followed when the request does not say.
    static constexpr int defaultMaxRedirections = 20;

    // The bridge and the store must outlive the plugin.
    HttpPlugin(Bridge &bridge, CookieStore &cookies, QSslConfiguration ssl, QObject *parent = nullptr);
    ~HttpPlugin() override;

    CommandHandlers handlers();

    static QString cancelledMessage() { return QStringLiteral("Request cancelled"); }

private:
    using ExchangePtr = std::shared_ptr<HttpExchange>;

    CommandResult fetch(const QVariantMap &args);
    QCoro::Task<CommandResult> send(qint64 rid);
    QCoro::Task<CommandResult> readBody(qint64 rid);
    CommandResult cancel(QHash<qint64, ExchangePtr> &table, qint64 rid);
    CommandResult clearCookies(const QVariantMap &args);

    void start(const ExchangePtr &exchange);
    QVariantMap responseOf(const HttpExchange &exchange, qint64 bodyRid) const;

    Bridge &m_bridge;
    CookieStore &m_cookies;
    QSslConfiguration m_ssl;
    QNetworkAccessManager m_network;
    QHash<qint64, ExchangePtr> m_requests;
    QHash<qint64, ExchangePtr> m_bodies;
    qint64 m_nextRid = 1;
};

} // namespace wendox
