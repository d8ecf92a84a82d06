#include "sessionnetwork.h"

#include "cookiestore.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace wendox {

namespace {

// The answer to a request outside the scope: it fails as soon as the caller
// listens, and nothing is sent anywhere.
class RefusedReply : public QNetworkReply {
public:
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        open(QIODevice::ReadOnly);
        setError(ContentAccessDenied, UrlScope::refusalMessage(request.url().toString(QUrl::FullyEncoded)));
        setFinished(true);
        QMetaObject::invokeMethod(
            this,
            [this] {
                Q_EMIT errorOccurred(error());
                Q_EMIT finished();
            },
            Qt::QueuedConnection);
    }

    void abort() override {}

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

// QML builds its own requests; the scope and the trust are applied to each of them here.
class SessionNetworkAccessManager : public QNetworkAccessManager {
public:
    SessionNetworkAccessManager(QSslConfiguration ssl, UrlScope scope, QObject *parent)
        : QNetworkAccessManager(parent)
        , m_ssl(std::move(ssl))
        , m_scope(std::move(scope))
    {}

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &original, QIODevice *data) override
    {
        if (original.url().scheme() != u"data" && !m_scope.isAllowed(original.url()))
            return new RefusedReply(op, original, this);
        QNetworkRequest request(original);
        if (request.url().scheme() == u"https")
            request.setSslConfiguration(m_ssl);
        // Each hop of a redirect is checked like the first address.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::UserVerifiedRedirectPolicy);
        QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, data);
        connect(reply, &QNetworkReply::redirected, reply, [reply, scope = m_scope](const QUrl &target) {
            if (scope.isAllowed(target))
                Q_EMIT reply->redirectAllowed();
            else
                reply->abort();
        });
        return reply;
    }

private:
    const QSslConfiguration m_ssl;
    const UrlScope m_scope;
};

} // namespace

SessionNetworkAccessManagerFactory::SessionNetworkAccessManagerFactory(CookieStore &cookies,
                                                                       QSslConfiguration ssl, UrlScope scope)
    : m_cookies(cookies)
    , m_ssl(std::move(ssl))
    , m_scope(std::move(scope))
{}

QNetworkAccessManager *SessionNetworkAccessManagerFactory::create(QObject *parent)
{
    // Called on any loader thread: only the store (locked) and constant members are touched.
    auto *manager = new SessionNetworkAccessManager(m_ssl, m_scope, parent);
    manager->setCookieJar(m_cookies.createJar());
    return manager;
}

} // namespace wendox
