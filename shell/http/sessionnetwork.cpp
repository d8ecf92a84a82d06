#include "sessionnetwork.h"

#include "cookiestore.h"

#include <QNetworkAccessManager>

namespace wendox {

namespace {

// QML builds its own requests; the trust is added to each of them here.
class SessionNetworkAccessManager : public QNetworkAccessManager {
public:
    SessionNetworkAccessManager(QSslConfiguration ssl, QObject *parent)
        : QNetworkAccessManager(parent)
        , m_ssl(std::move(ssl))
    {}

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &original, QIODevice *data) override
    {
        QNetworkRequest request(original);
        if (request.url().scheme() == u"https")
            request.setSslConfiguration(m_ssl);
        return QNetworkAccessManager::createRequest(op, request, data);
    }

private:
    const QSslConfiguration m_ssl;
};

} // namespace

SessionNetworkAccessManagerFactory::SessionNetworkAccessManagerFactory(CookieStore &cookies,
                                                                       QSslConfiguration ssl)
    : m_cookies(cookies)
    , m_ssl(std::move(ssl))
{}

QNetworkAccessManager *SessionNetworkAccessManagerFactory::create(QObject *parent)
{
    // Called on any loader thread: only the store (locked) and constant members are touched.
    auto *manager = new SessionNetworkAccessManager(m_ssl, parent);
    manager->setCookieJar(m_cookies.createJar());
    return manager;
}

} // namespace wendox
