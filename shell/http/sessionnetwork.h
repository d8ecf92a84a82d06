#pragma once

#include "scopes.h"

#include <QQmlNetworkAccessManagerFactory>
#include <QSslConfiguration>

namespace wendox {

class CookieStore;

// Network managers for what QML loads by itself (logos, avatars), created on
// the engine's loader threads. Each gets its own jar over the session's cookie
// store, so images of the service load signed in, and trusts the same
// certificate authorities as the HTTP plugin. They reach only what the HTTP
// commands may reach: a load or a redirect outside the scope fails without a
// connection being made ("data:" URLs, which hold their own bytes, still load).
class SessionNetworkAccessManagerFactory : public QQmlNetworkAccessManagerFactory {
public:
    // The store must outlive the engine that uses this factory.
    SessionNetworkAccessManagerFactory(CookieStore &cookies, QSslConfiguration ssl, UrlScope scope);

    QNetworkAccessManager *create(QObject *parent) override;

private:
    CookieStore &m_cookies;
    const QSslConfiguration m_ssl;
    const UrlScope m_scope;
};

} // namespace wendox
