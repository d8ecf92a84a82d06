#include "httpplugin.h"

#include "cookiestore.h"

#include <QLoggingCategory>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <coroutine>

namespace wendox {

Q_LOGGING_CATEGORY(lcHttp, "wendox.http")

// One request from fetch to the end of its body. Shared by the handle tables
// and the handlers waiting on it. A waiting handler awaits changed(); after any
// change notify() resumes every waiter once, from the event loop, and each
// looks again at what changed.
//
// (QCoro's signal awaiter is not used here: it queues one resumption per
// emission, and a reply emits several signals before the first is delivered.)
class HttpExchange : public QObject {
    Q_OBJECT

public:
    struct Change {
        HttpExchange *exchange;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { exchange->m_waiting.append(waiter); }
        void await_resume() const noexcept {}
    };

    ~HttpExchange() override
    {
        if (reply) {
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
    }

    // Only a waiter holding the exchange may await: it stays alive until resumed.
    Change changed() { return Change{this}; }

    void notify()
    {
        if (m_waiting.isEmpty() || m_resumePosted)
            return;
        m_resumePosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_resumePosted = false;
                const QList<std::coroutine_handle<>> waiting = std::exchange(m_waiting, {});
                for (const std::coroutine_handle<> &waiter : waiting)
                    waiter.resume();
            },
            Qt::QueuedConnection);
    }

    QNetworkRequest request;
    QByteArray method;
    QByteArray data;
    bool hasData = false;
    int maxRedirections = HttpPlugin::defaultMaxRedirections;
    int connectTimeoutMs = 0;

    QPointer<QNetworkReply> reply;
    QTimer connectTimer;
    bool started = false;
    bool finished = false;
    bool cancelled = false;
    // Set when the plugin itself stopped the request (a redirect out of scope, a timeout).
    QString failure;

private:
    QList<std::coroutine_handle<>> m_waiting;
    bool m_resumePosted = false;
};

namespace {

// Headers the shell owns: message framing, the connection, and the cookies
// that come from the store. A caller's value for them is dropped.
bool isShellOwnedHeader(const QByteArray &lowerName)
{
    static const QList<QByteArray> names{
        "host", "content-length", "transfer-encoding", "connection", "keep-alive", "cookie", "cookie2",
        "te",   "trailer",        "upgrade",           "expect"};
    return names.contains(lowerName) || lowerName.startsWith("proxy-");
}

// The client never sees the session's cookies, as a page never sees them in a browser.
bool isHiddenResponseHeader(const QByteArray &lowerName)
{
    return lowerName == "set-cookie" || lowerName == "set-cookie2";
}

bool isToken(const QByteArray &text)
{
    static const QRegularExpression token(QStringLiteral("^[!#$%&'*+.^_`|~0-9A-Za-z-]+$"));
    return token.match(QString::fromLatin1(text)).hasMatch();
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Qt reports an error status (400, 404, 500) as an error of the reply too:
// that is an answer. Every other error is the transfer's own and fails it,
// the protocol's included: a connection closed before the announced length,
// a chunked body cut short or garbled.
bool isTransferError(const QNetworkReply &reply)
{
    using E = QNetworkReply::NetworkError;
    const E error = reply.error();
    if (error == E::NoError)
        return false;
    const bool fromStatus = (error >= E::ContentAccessDenied && error <= E::UnknownContentError) ||
                            (error >= E::InternalServerError && error <= E::UnknownServerError) ||
                            error == E::ProtocolInvalidOperationError ||
                            error == E::ProxyAuthenticationRequiredError;
    return !fromStatus || reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() < 400;
}

// A missing or null option takes the default; anything else must be a whole number.
std::optional<int> optionalCount(const QVariant &value, int fallback)
{
    if (!value.isValid() || value.isNull())
        return fallback;
    bool ok = false;
    const int count = value.toInt(&ok);
    if (!ok || count < 0)
        return std::nullopt;
    return count;
}

QCoro::Task<CommandResult> answer(CommandResult result)
{
    co_return result;
}

qint64 ridOf(const QVariantMap &args)
{
    bool ok = false;
    const qint64 rid = args.value(QStringLiteral("rid")).toLongLong(&ok);
    return ok ? rid : -1;
}

} // namespace

HttpPlugin::HttpPlugin(Bridge &bridge, CookieStore &cookies, QSslConfiguration ssl, QObject *parent)
    : QObject(parent)
    , m_bridge(bridge)
    , m_cookies(cookies)
    , m_ssl(std::move(ssl))
{
    m_network.setCookieJar(cookies.createJar());
    // Nothing is cached between requests: every answer comes from the service.
    m_network.setCache(nullptr);
}

HttpPlugin::~HttpPlugin()
{
    // Wake every waiting handler; each finds its exchange cancelled.
    const auto stop = [](const QHash<qint64, ExchangePtr> &table) {
        for (const ExchangePtr &exchange : table) {
            exchange->cancelled = true;
            exchange->notify();
        }
    };
    stop(m_requests);
    stop(m_bodies);
}

CommandHandlers HttpPlugin::handlers()
{
    // Plain functions handing back a task: nothing is built inside a coroutine's
    // co_await (GCC 12 destroys such temporaries twice).
    const QPointer<HttpPlugin> self(this);
    const auto gone = [] {
        return answer(CommandResult::failure(cancelledMessage()));
    };
    return {
        {QStringLiteral("fetch"),
         [self, gone](CommandCall call) {
             return self ? answer(self->fetch(call.args)) : gone();
         }},
        {QStringLiteral("fetch_send"),
         [self, gone](CommandCall call) {
             return self ? self->send(ridOf(call.args)) : gone();
         }},
        {QStringLiteral("fetch_read_body"),
         [self, gone](CommandCall call) {
             return self ? self->readBody(ridOf(call.args)) : gone();
         }},
        {QStringLiteral("fetch_cancel"),
         [self](CommandCall call) {
             return answer(self ? self->cancel(self->m_requests, ridOf(call.args))
                                : CommandResult::success());
         }},
        {QStringLiteral("fetch_cancel_body"),
         [self](CommandCall call) {
             return answer(self ? self->cancel(self->m_bodies, ridOf(call.args)) : CommandResult::success());
         }},
        {QStringLiteral("clear_cookies"),
         [self, gone](CommandCall call) {
             return self ? answer(self->clearCookies(call.args)) : gone();
         }},
    };
}

CommandResult HttpPlugin::fetch(const QVariantMap &args)
{
    const QVariantMap config = args.value(QStringLiteral("clientConfig")).toMap();

    const QByteArray method =
        config.value(QStringLiteral("method"), QStringLiteral("GET")).toString().toLatin1();
    if (!isToken(method))
        return CommandResult::failure(QStringLiteral("Invalid HTTP method"));

    // The bridge has checked this URL and passes it fully encoded.
    const QUrl url(config.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return CommandResult::failure(QStringLiteral("Invalid URL"));

    auto exchange = ExchangePtr(new HttpExchange, [](HttpExchange *e) { e->deleteLater(); });
    exchange->method = method;
    exchange->request.setUrl(url);
    exchange->request.setSslConfiguration(m_ssl);

    for (const QVariant &entry : config.value(QStringLiteral("headers")).toList()) {
        const QStringList pair = entry.toStringList();
        if (pair.size() != 2)
            return CommandResult::failure(QStringLiteral("Invalid header"));
        const QByteArray name = pair[0].toLatin1();
        const QByteArray value = pair[1].toUtf8();
        if (!isToken(name) || value.contains('\r') || value.contains('\n') || value.contains('\0'))
            return CommandResult::failure(QStringLiteral("Invalid header %1").arg(pair[0]));
        if (isShellOwnedHeader(name.toLower()))
            continue;
        // A repeated name adds to the value, as a list of headers does on the wire.
        const QByteArray existing = exchange->request.rawHeader(name);
        exchange->request.setRawHeader(name, existing.isEmpty() ? value : existing + ", " + value);
    }

    const QVariant data = config.value(QStringLiteral("data"));
    if (data.isValid() && !data.isNull()) {
        const std::optional<QByteArray> bytes = bytesArgument(data);
        if (!bytes)
            return CommandResult::failure(QStringLiteral("Invalid request body"));
        exchange->data = *bytes;
        exchange->hasData = true;
    }

    const std::optional<int> redirects =
        optionalCount(config.value(QStringLiteral("maxRedirections")), defaultMaxRedirections);
    const std::optional<int> timeout = optionalCount(config.value(QStringLiteral("connectTimeout")), 0);
    if (!redirects || !timeout)
        return CommandResult::failure(QStringLiteral("Invalid request options"));
    exchange->maxRedirections = *redirects;
    exchange->connectTimeoutMs = *timeout;

    const qint64 rid = m_nextRid++;
    m_requests.insert(rid, exchange);
    return CommandResult::success(rid);
}

void HttpPlugin::start(const ExchangePtr &exchange)
{
    HttpExchange *e = exchange.get();
    QNetworkRequest request = e->request;
    if (e->maxRedirections == 0) {
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    } else {
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::UserVerifiedRedirectPolicy);
        request.setMaximumRedirectsAllowed(e->maxRedirections);
    }

    QNetworkReply *reply = nullptr;
    if (e->method == "GET" && !e->hasData)
        reply = m_network.get(request);
    else if (e->method == "HEAD" && !e->hasData)
        reply = m_network.head(request);
    else
        // Always with a body, possibly empty, so the length is sent.
        reply = m_network.sendCustomRequest(request, e->method, e->data);
    e->reply = reply;
    e->started = true;
    // Never buffer a whole download: the reader pulls, the socket waits.
    reply->setReadBufferSize(4 * chunkSize);

    connect(reply, &QNetworkReply::metaDataChanged, e, [e] { e->notify(); });
    connect(reply, &QNetworkReply::readyRead, e, [e] { e->notify(); });
    connect(reply, &QNetworkReply::finished, e, [e] {
        e->finished = true;
        e->connectTimer.stop();
        e->notify();
    });
    connect(reply, &QNetworkReply::redirected, e, [this, e](const QUrl &target) {
        // The first URL was checked by the bridge; each hop is checked here.
        if (!m_bridge.httpScope().isAllowed(target)) {
            e->failure = UrlScope::refusalMessage(target.toString(QUrl::FullyEncoded));
            qCInfo(lcHttp) << "redirect refused by scope";
            e->reply->abort();
            return;
        }
        Q_EMIT e->reply->redirectAllowed();
    });

    if (e->connectTimeoutMs > 0) {
        e->connectTimer.setSingleShot(true);
        connect(&e->connectTimer, &QTimer::timeout, e, [e] {
            if (!e->finished && e->reply) {
                e->failure = QStringLiteral("Connection timed out");
                e->reply->abort();
            }
        });
        e->connectTimer.start(e->connectTimeoutMs);
    }
}

QCoro::Task<CommandResult> HttpPlugin::send(qint64 rid)
{
    const ExchangePtr exchange = m_requests.value(rid);
    if (!exchange)
        co_return CommandResult::failure(QStringLiteral("Invalid request handle"));
    if (exchange->cancelled)
        co_return CommandResult::failure(cancelledMessage());
    if (exchange->started)
        co_return CommandResult::failure(QStringLiteral("Request already sent"));

    const QPointer<HttpPlugin> self(this);
    start(exchange);
    const auto headersReady = [&exchange] {
        const QNetworkReply *reply = exchange->reply;
        if (!reply)
            return false;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return false;
        // A redirect that is being followed is not the answer yet.
        const bool following = exchange->maxRedirections > 0 && isRedirectStatus(status.toInt()) &&
                               reply->hasRawHeader("Location");
        return !following || exchange->finished;
    };
    while (!exchange->cancelled && !exchange->finished && !headersReady())
        co_await exchange->changed();

    if (self)
        self->m_requests.remove(rid);
    if (exchange->cancelled || !self)
        co_return CommandResult::failure(cancelledMessage());
    if (!exchange->failure.isEmpty())
        co_return CommandResult::failure(exchange->failure);
    const QNetworkReply *reply = exchange->reply;
    if (!reply)
        co_return CommandResult::failure(cancelledMessage());
    // A request that never got its answer (no connection, TLS refused, too many
    // redirects) fails; an answer with an error status is still an answer.
    if (!headersReady() || (exchange->finished && isTransferError(*reply)))
        co_return CommandResult::failure(reply->errorString());
    exchange->connectTimer.stop();

    const qint64 bodyRid = m_nextRid++;
    m_bodies.insert(bodyRid, exchange);
    co_return CommandResult::success(responseOf(*exchange, bodyRid));
}

QVariantMap HttpPlugin::responseOf(const HttpExchange &exchange, qint64 bodyRid) const
{
    const QNetworkReply *reply = exchange.reply;
    QVariantList headers;
    for (const auto &[name, value] : reply->rawHeaderPairs()) {
        if (isHiddenResponseHeader(name.toLower()))
            continue;
        headers.append(QVariant(QStringList{QString::fromLatin1(name), QString::fromUtf8(value)}));
    }
    return {
        {QStringLiteral("status"), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()},
        {QStringLiteral("statusText"),
         reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()},
        {QStringLiteral("url"), reply->url().toString(QUrl::FullyEncoded)},
        {QStringLiteral("headers"), headers},
        {QStringLiteral("rid"), bodyRid},
    };
}

QCoro::Task<CommandResult> HttpPlugin::readBody(qint64 rid)
{
    const ExchangePtr exchange = m_bodies.value(rid);
    if (!exchange)
        co_return CommandResult::failure(QStringLiteral("Invalid body handle"));
    const QPointer<HttpPlugin> self(this);

    for (;;) {
        QNetworkReply *reply = exchange->reply;
        if (exchange->cancelled || !reply || !self)
            co_return CommandResult::failure(cancelledMessage());
        if (reply->bytesAvailable() > 0) {
            QByteArray chunk = reply->read(chunkSize);
            chunk.append('\0');
            co_return CommandResult::success(chunk);
        }
        if (exchange->finished) {
            self->m_bodies.remove(rid);
            if (!exchange->failure.isEmpty())
                co_return CommandResult::failure(exchange->failure);
            if (isTransferError(*reply))
                co_return CommandResult::failure(reply->errorString());
            co_return CommandResult::success(QByteArray(1, '\1'));
        }
        co_await exchange->changed();
    }
}

CommandResult HttpPlugin::cancel(QHash<qint64, ExchangePtr> &table, qint64 rid)
{
    // Cancelling what has already ended, or was never there, changes nothing.
    const ExchangePtr exchange = table.take(rid);
    if (!exchange)
        return CommandResult::success();
    exchange->cancelled = true;
    if (exchange->reply && !exchange->finished)
        exchange->reply->abort();
    exchange->notify();
    return CommandResult::success();
}

CommandResult HttpPlugin::clearCookies(const QVariantMap &args)
{
    // The bridge has checked this URL against the HTTP scope.
    const QUrl url(args.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return CommandResult::failure(QStringLiteral("Invalid URL"));
    m_cookies.removeCookiesForHost(url);
    // Saved before the answer: a session the user ended must not outlive a crash on disk.
    if (!m_cookies.flush())
        return CommandResult::failure(QStringLiteral("The cookie store could not be saved"));
    return CommandResult::success();
}

} // namespace wendox

#include "httpplugin.moc"
