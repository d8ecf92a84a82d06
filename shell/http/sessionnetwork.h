#pragma once

#include <QQmlNetworkAccessManagerFactory>
#include <QSslConfiguration>

namespace wendox {

class CookieStore;

// Network managers for what QML loads by itself (logos, avatars), created on
// the engine's loader threads. Each gets its own jar over the session's cookie
// store, so images of the service load signed in, and trusts the same
// certificate authorities as the HTTP plugin.
class SessionNetworkAccessManagerFactory : public QQmlNetworkAccessManagerFactory {
public:
    // The store must outlive the engine that uses this factory.
    SessionNetworkAccessManagerFactory(CookieStore &cookies, QSslConfiguration ssl);

    QNetworkAccessManager *create(QObject *parent) override;

private:
    CookieStore &m_cookies;
    const QSslConfiguration m_ssl;
};

} // namespace wendox
