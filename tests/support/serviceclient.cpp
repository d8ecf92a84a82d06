/*
 * Wraps a QNetworkAccessManager in blocking calls. get, post, postRaw and postForm build a target
 * with url() and a body, and all of them go through send(). send() spins a local event loop until
 * the reply finishes, then copies the status, chosen headers, the body and any JSON object into a
 * Reply. The manager's cookie jar lasts across calls, so cookies set during signIn go out with
 * later requests from the same client.
 */
#include "serviceclient.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkCookieJar>
#include <QTimer>

namespace wendox::test {

ServiceClient::ServiceClient(AppConfig config)
    : m_config(std::move(config))
{
    // The jar is parented to the manager, so it lives exactly as long as this client.
    m_network.setCookieJar(new QNetworkCookieJar(&m_network));
}

QUrl ServiceClient::url(const QString &path) const
{
    return QUrl(m_config.serviceBaseUrl.toString() + path, QUrl::StrictMode);
}

ServiceClient::Reply ServiceClient::send(const QByteArray &method, const QUrl &url, const QByteArray &body,
                                         const QByteArray &contentType)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(m_config.sslConfiguration());
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (!m_followRedirects)
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    // A reply whose bytes stop moving for 30 s is aborted, so a silent server ends the loop below
    // with an error instead of a hang.
    request.setTransferTimeout(30000);
    QNetworkReply *reply = m_network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Blocks here but still delivers events, so other objects on this thread, such as a test
    // server, keep working.
    loop.exec();

    Reply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.error = reply->error();
    out.body = reply->readAll();
    out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    if (reply->hasRawHeader("Location"))
        out.location = url.resolved(QUrl(QString::fromUtf8(reply->rawHeader("Location"))));
    // Qt joins repeated Set-Cookie headers with newlines into one value, so splitting yields one
    // entry per header the server sent.
    for (const auto &[name, value] : reply->rawHeaderPairs())
        if (name.compare("set-cookie", Qt::CaseInsensitive) == 0)
            out.setCookieHeaders += value.split('\n');
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(out.body, &parseError);
    // Only an object counts: an array or an unparsable body leaves isJson false and json empty.
    out.isJson = parseError.error == QJsonParseError::NoError && doc.isObject();
    out.json = doc.object();
    reply->deleteLater();
    return out;
}

ServiceClient::Reply ServiceClient::get(const QString &path)
{
    return send("GET", url(path));
}

ServiceClient::Reply ServiceClient::post(const QString &path, const QJsonObject &body)
{
    return send("POST", url(path), QJsonDocument(body).toJson(QJsonDocument::Compact));
}

ServiceClient::Reply ServiceClient::postRaw(const QString &path, const QByteArray &body)
{
    return send("POST", url(path), body);
}

QByteArray ServiceClient::formEncoded(const QUrlQuery &fields)
{
    // "+" too: in a form it would read as a space.
    QByteArrayList pairs;
    for (const auto &[name, value] : fields.queryItems(QUrl::FullyDecoded))
        pairs.append(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value));
    return pairs.join('&');
}

ServiceClient::Reply ServiceClient::postForm(const QString &path, const QUrlQuery &fields)
{
    return send("POST", url(path), formEncoded(fields),
                QByteArrayLiteral("application/x-www-form-urlencoded"));
}

bool ServiceClient::signIn(const QString &email, const QString &password)
{
    const Reply r = post(QStringLiteral("/api/auth/login"),
                         {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    // Both a 200 and a true "success" field are needed; a 200 without the field counts as a failed
    // sign-in.
    return r.status == 200 && r.json.value(QStringLiteral("success")).toBool();
}

} // namespace wendox::test
