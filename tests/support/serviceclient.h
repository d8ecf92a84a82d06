#pragma once

#include "appconfig.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QUrlQuery>

namespace wendox::test {

// A synchronous HTTPS client for tests, with its own cookie jar and the TLS
// trust of a client configuration.
class ServiceClient {
public:
    struct Reply {
        int status = 0;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QByteArray body;
        QJsonObject json;
        bool isJson = false;
        QList<QByteArray> setCookieHeaders;
        QByteArray contentType;
        QUrl location; // of a redirect that was not followed, made absolute
    };

    explicit ServiceClient(AppConfig config);

    Reply get(const QString &path);
    Reply post(const QString &path, const QJsonObject &body);
    Reply postRaw(const QString &path, const QByteArray &body);
    // A browser's form submission.
    Reply postForm(const QString &path, const QUrlQuery &fields);
    // Fields as a form or a query carries them, every reserved character encoded.
    static QByteArray formEncoded(const QUrlQuery &fields);
    // Sends a request to exactly this URL, without making a path absolute first.
    Reply send(const QByteArray &method, const QUrl &url, const QByteArray &body = {},
               const QByteArray &contentType = QByteArrayLiteral("application/json"));

    // Off: a redirect is the answer (its `location`), as a test of the redirect wants.
    void setFollowRedirects(bool follow) { m_followRedirects = follow; }

    // Signs in with the login form; true when the service accepted it.
    bool signIn(const QString &email, const QString &password);

    QNetworkCookieJar *cookieJar() const { return m_network.cookieJar(); }
    QUrl url(const QString &path) const;

private:
    AppConfig m_config;
    QNetworkAccessManager m_network;
    bool m_followRedirects = true;
};

} // namespace wendox::test
