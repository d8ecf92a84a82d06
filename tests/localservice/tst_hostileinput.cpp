// The local service probed as an outsider would: each attack gets its fixed
// answer, and the service keeps answering everyone else afterwards.

#include "localservice.h"
#include "serviceclient.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

using namespace Qt::StringLiterals;
using wendox::test::LocalService;
using wendox::test::ServiceClient;

namespace {

const QString alex = u"alex.morgan@harbourbuild.example"_s;

// What came back on a raw connection.
struct RawReply {
    int status = 0;
    QByteArray head;
    QJsonObject json;
    bool closed = false; // the service closed the connection
};

// A JSON object nested `depth` levels deep, as the value of a field.
QByteArray nested(int depth)
{
    return QByteArray("{\"a\":").repeated(depth - 1) + "{}" + QByteArray("}").repeated(depth - 1);
}

QByteArray presetBody(const QByteArray &config)
{
    return "{\"name\":\"Deep\",\"tableKey\":\"probe\",\"config\":" + config + "}";
}

} // namespace

class TestHostileInput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void probe_data();
    void probe();
    void slowClientsDoNotHoldUpOthers();
    void identityProviderStandIn();
    void returnAddressesStayOnTheSite_data();
    void returnAddressesStayOnTheSite();
    void unfinishedSignInsReachOnlyTheirStep();
    void concurrentWritesAllSucceed_data();
    void concurrentWritesAllSucceed();
    void lockOutHoldsOnlyTheClientsThatFailed();
    void mailAndSignUpsAreThrottledPerClient_data();
    void mailAndSignUpsAreThrottledPerClient();
    void rowsKeptForAWhileArePruned();

private:
    // Sends `head` (with "{cookie}" replaced by a signed-in session's cookie)
    // and then `pieces` copies of `piece`, for as long as the service reads
    // them, and reads the answer. From the loopback address `from` when given,
    // so the service sees another client.
    RawReply exchange(QByteArray head, const QByteArray &piece = {}, int pieces = 0,
                      const QHostAddress &from = {});
    // A JSON post, signed out, from the loopback address `from`.
    RawReply postFrom(const QHostAddress &from, const QByteArray &path, const QJsonObject &body);
    // The service still runs and answers a signed-in request.
    void checkStillServing();
    qint64 peakMemoryKb() const;

    LocalService m_service;
    std::unique_ptr<ServiceClient> m_client;
    QByteArray m_cookie;
};

void TestHostileInput::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    m_client = std::make_unique<ServiceClient>(m_service.clientConfig());
    QVERIFY(m_client->signIn(alex, m_service.demoPassword()));
    for (const QNetworkCookie &cookie : m_client->cookieJar()->cookiesForUrl(m_service.baseUrl()))
        if (cookie.name() == "wendox_session")
            m_cookie = cookie.name() + '=' + cookie.value();
    QVERIFY(!m_cookie.isEmpty());
}

void TestHostileInput::cleanupTestCase()
{
    m_client.reset();
    QCOMPARE(m_service.stop(), 0);
}

qint64 TestHostileInput::peakMemoryKb() const
{
    QFile status(u"/proc/%1/status"_s.arg(m_service.processId()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

RawReply TestHostileInput::exchange(QByteArray head, const QByteArray &piece, int pieces,
                                    const QHostAddress &from)
{
    head.replace("{cookie}", m_cookie);
    RawReply reply;
    QByteArray received;
    QSslSocket socket;
    socket.setSslConfiguration(m_service.clientConfig().sslConfiguration());
    QEventLoop loop;
    int sent = 0;
    bool headSent = false;
    const auto sendMore = [&] {
        // A piece at a time, so a service that stops reading stops the sending.
        while (headSent && sent < pieces &&
               socket.encryptedBytesToWrite() + socket.bytesToWrite() < 256 * 1024) {
            socket.write(piece);
            ++sent;
        }
    };
    const auto answered = [&] {
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        reply.head = received.left(end);
        reply.status = reply.head.mid(9, 3).toInt();
        qsizetype length = 0;
        for (const QByteArray &line : reply.head.split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        if (received.size() < end + 4 + length)
            return false;
        reply.json = QJsonDocument::fromJson(received.mid(end + 4, length)).object();
        return true;
    };
    // The body only after the head: bytes of the handshake are reported
    // written before the connection is encrypted.
    connect(&socket, &QSslSocket::encrypted, &loop, [&] {
        socket.write(head);
        headSent = true;
    });
    connect(&socket, &QSslSocket::encryptedBytesWritten, &loop, sendMore);
    connect(&socket, &QSslSocket::readyRead, &loop, [&] {
        received += socket.readAll();
        if (answered())
            loop.quit();
    });
    connect(&socket, &QSslSocket::disconnected, &loop, [&] {
        received += socket.readAll();
        reply.closed = true;
        loop.quit();
    });
    // Only against a service that hangs: every probe is answered well before.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (from.isNull()) {
        socket.connectToHostEncrypted(u"localhost"_s, quint16(m_service.port()));
    } else {
        if (!socket.bind(from))
            return reply;
        socket.connectToHostEncrypted(u"127.0.0.1"_s, quint16(m_service.port()), u"localhost"_s);
    }
    loop.exec();
    if (!reply.status)
        answered();
    return reply;
}

RawReply TestHostileInput::postFrom(const QHostAddress &from, const QByteArray &path, const QJsonObject &body)
{
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return exchange("POST " + path +
                        " HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                        "Content-Length: " +
                        QByteArray::number(json.size()) + "\r\n\r\n" + json,
                    {}, 0, from);
}

void TestHostileInput::checkStillServing()
{
    QVERIFY2(m_service.isRunning(), m_service.standardError().constData());
    const ServiceClient::Reply layout = m_client->get(u"/api/layout"_s);
    QCOMPARE(layout.status, 200);
    QVERIFY(layout.json.value(u"success"_s).toBool());
}

void TestHostileInput::probe_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<int>("pieces");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");

    const auto post = [](const QByteArray &path, const QByteArray &body,
                         const QByteArray &type = "application/json") {
        return "POST " + path + " HTTP/1.1\r\nHost: localhost\r\nCookie: {cookie}\r\nContent-Type: " + type +
               "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };

    // Printing the view's config recursed once per level until the stack ran out.
    QTest::newRow("saved view nested 100,000 deep")
        << post("/api/data-table-presets", presetBody(nested(100000))) << QByteArray() << 0 << 400
        << u"The request body is not valid JSON"_s;
    QTest::newRow("saved view nested 10,000 deep")
        << post("/api/data-table-presets", presetBody(nested(10000))) << QByteArray() << 0 << 400
        << u"The request body is not valid JSON"_s;
    QTest::newRow("saved view nested just past the bound")
        << post("/api/data-table-presets", presetBody(nested(64))) << QByteArray() << 0 << 400
        << u"The request body is not valid JSON"_s;
    QTest::newRow("saved view nested within the bound")
        << post("/api/data-table-presets", presetBody(nested(63))) << QByteArray() << 0 << 200 << QString();
    QTest::newRow("join request nested deep")
        << post("/api/organisations/join",
                "{\"message\":" + QByteArray("[").repeated(5000) + QByteArray("]").repeated(5000) + "}")
        << QByteArray() << 0 << 400 << u"The request body is not valid JSON"_s;

    // Bodies: only a declared length within the limit is read; nothing is inflated.
    const QByteArray mebibyte(1 << 20, 'a');
    const QByteArray presets =
        "POST /api/data-table-presets HTTP/1.1\r\nHost: localhost\r\nCookie: {cookie}\r\n"
        "Content-Type: application/json\r\n";
    QTest::newRow("chunked body of 100 MB") << presets + "Transfer-Encoding: chunked\r\n\r\n"
                                            << "100000\r\n" + mebibyte + "\r\n"
                                            << 100 << 411 << u"The request body needs a Content-Length"_s;
    QTest::newRow("gzip body on a JSON route")
        << presets + "Content-Encoding: gzip\r\nContent-Length: 1048576\r\n\r\n"
        << mebibyte << 1 << 415 << u"The request body's encoding is not supported"_s;
    QTest::newRow("declared length past the limit")
        << presets + "Content-Length: 104857600\r\n\r\n"
        << mebibyte << 100 << 413 << u"The request body is too large"_s;
    // What follows a head without a length is the next request, not a body.
    QTest::newRow("body with neither length nor chunking") << presets + "\r\n"
                                                           << mebibyte << 100 << 400 << u"Name is required"_s;
    QTest::newRow("GET with a body")
        << QByteArray("GET /api/layout HTTP/1.1\r\nHost: localhost\r\nCookie: {cookie}\r\n"
                      "Content-Length: 1048576\r\n\r\n")
        << mebibyte << 1 << 400 << u"Bad request"_s;

    // Header lines: their number and their size are bounded.
    QTest::newRow("5,000 header lines")
        << "GET /api/layout HTTP/1.1\r\nHost: localhost\r\n" + QByteArray("X-Probe: 1\r\n").repeated(5000) +
               "\r\n"
        << QByteArray() << 0 << 431 << u"The request has too many or too long header lines"_s;
    QTest::newRow("header line of 100 MB")
        << QByteArray("GET /api/layout HTTP/1.1\r\nHost: localhost\r\nX-Probe: ") << mebibyte << 100 << 400
        << u"Bad request"_s;
    // Dropped unanswered once past the bound, instead of kept whole in memory.
    QTest::newRow("request line of 100 MB") << QByteArray("GET /") << mebibyte << 100 << 0 << QString();

    // Cross-site pages can post forms and text without asking; JSON they cannot.
    QTest::newRow("text/plain post") << post("/api/data-table-presets", presetBody("{}"), "text/plain")
                                     << QByteArray() << 0 << 415 << u"The request body must be JSON"_s;
    QTest::newRow("form post to a JSON endpoint")
        << post("/api/auth/signout", "a=1", "application/x-www-form-urlencoded") << QByteArray() << 0 << 415
        << u"The request body must be JSON"_s;
    // The stand-in identity providers exist only with the demo switch.
    QTest::newRow("identity provider page without the demo switch")
        << QByteArray("GET /auth/google HTTP/1.1\r\nHost: localhost\r\n\r\n") << QByteArray() << 0 << 404
        << u"Not found"_s;
    QTest::newRow("identity provider sign-in by GET")
        << QByteArray("GET /auth/google/continue?user=x&native=1 HTTP/1.1\r\nHost: localhost\r\n\r\n")
        << QByteArray() << 0 << 404 << u"Not found"_s;
    // A Range header cut every answer, errors included, to the bytes it asked for.
    QTest::newRow("range on a JSON answer")
        << QByteArray("GET /api/layout HTTP/1.1\r\nHost: localhost\r\nRange: bytes=0-1\r\n\r\n")
        << QByteArray() << 0 << 401 << u"You are not signed in"_s;
    QTest::newRow("range on a JSON post") << QByteArray(post("/api/data-table-presets", presetBody("{}"))
                                                            .replace("Host:", "Range: bytes=0-1\r\nHost:"))
                                          << QByteArray() << 0 << 200 << QString();
    QTest::newRow("JSON to a form page") << post("/auth/oauth-link-confirm", "{}") << QByteArray() << 0 << 415
                                         << u"The request body must be a form"_s;
}

void TestHostileInput::probe()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, piece);
    QFETCH(int, pieces);
    QFETCH(int, status);
    QFETCH(QString, error);

    const RawReply reply = exchange(head, piece, pieces);
    QVERIFY2(reply.status == status,
             (reply.head + " closed " + QByteArray::number(reply.closed)).constData());
    if (status == 0)
        QVERIFY(reply.closed);
    else
        QVERIFY2(reply.head.contains("\r\nX-Content-Type-Options: nosniff"), reply.head.constData());
    if (!error.isEmpty())
        QCOMPARE(reply.json.value(u"error"_s).toString(), error);
    checkStillServing();
    // No probe made the service hold a body in memory: without the limits,
    // a single one peaked at 0.5 to 1.2 GB.
    const qint64 peak = peakMemoryKb();
    QVERIFY2(peak > 0 && peak < 256 * 1024, qPrintable(u"peak %1 kB"_s.arg(peak)));
}

// Clients that send their request a byte at a time, or nothing at all, each
// hold a connection; the others are served meanwhile, and the service closes
// the slow ones once their request head is overdue.
void TestHostileInput::slowClientsDoNotHoldUpOthers()
{
    std::vector<std::unique_ptr<QSslSocket>> trickling;
    for (int i = 0; i < 12; ++i) {
        auto socket = std::make_unique<QSslSocket>();
        socket->setSslConfiguration(m_service.clientConfig().sslConfiguration());
        socket->connectToHostEncrypted(u"localhost"_s, quint16(m_service.port()));
        trickling.push_back(std::move(socket));
    }
    QTRY_VERIFY(
        std::all_of(trickling.begin(), trickling.end(), [](const auto &s) { return s->isEncrypted(); }));
    for (const auto &socket : trickling)
        socket->write("GET /api/layout HTTP/1.1\r\nHost: localhost\r\n");
    // A header line a second: never idle long enough for a read to time out.
    QTimer trickle;
    connect(&trickle, &QTimer::timeout, this, [&] {
        for (const auto &socket : trickling)
            if (socket->state() == QAbstractSocket::ConnectedState)
                socket->write("X-Slow: 1\r\n");
    });
    trickle.start(1000);
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 12; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(u"127.0.0.1"_s, quint16(m_service.port()));
    }
    QTRY_VERIFY(std::all_of(idle.begin(), idle.end(),
                            [](const auto &s) { return s->state() == QAbstractSocket::ConnectedState; }));

    // Served at once, while every slow connection is still open.
    const ServiceClient::Reply layout = m_client->get(u"/api/layout"_s);
    QCOMPARE(layout.status, 200);
    QVERIFY(std::all_of(trickling.begin(), trickling.end(),
                        [](const auto &s) { return s->state() == QAbstractSocket::ConnectedState; }));

    const auto closed = [](const auto &sockets) {
        return std::all_of(sockets.begin(), sockets.end(),
                           [](const auto &s) { return s->state() == QAbstractSocket::UnconnectedState; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(closed(trickling) && closed(idle), 30000);
    checkStillServing();
}

// With the demo switch: a page that lists nobody, whose choice is a form post
// carrying the page's one-time token.
void TestHostileInput::identityProviderStandIn()
{
    LocalService demo;
    demo.setDemoIdentityProviders(true);
    QVERIFY2(demo.start(), qPrintable(demo.errorString()));
    ServiceClient browser(demo.clientConfig());
    browser.setFollowRedirects(false);
    const ServiceClient::Reply page = browser.get(u"/auth/google?returnTo=%2F"_s);
    QCOMPARE(page.status, 200);
    QVERIFY2(!page.body.contains("@harbourbuild.example") && !page.body.contains("@sparkline.example"),
             page.body.constData());
    const QRegularExpressionMatch token =
        QRegularExpression(u"name=\"token\" value=\"([^\"]+)\""_s).match(QString::fromUtf8(page.body));
    QVERIFY(token.hasMatch());

    QCOMPARE(browser.get(u"/auth/google/continue?email="_s + alex).status, 404);
    const auto choose = [&](const QString &oneTime) {
        return browser.postForm(u"/auth/google/continue"_s, {{u"token"_s, oneTime}, {u"email"_s, alex}});
    };
    QCOMPARE(choose(u"forged"_s).status, 400);
    QCOMPARE(choose(QString()).status, 400);
    // The demo account is not linked to the provider: its password comes first.
    const ServiceClient::Reply chosen = choose(token.captured(1));
    QCOMPARE(chosen.status, 303);
    QCOMPARE(chosen.location.path(), u"/auth/oauth-link-confirm"_s);
    const ServiceClient::Reply again = choose(token.captured(1));
    QCOMPARE(again.status, 400);
    QCOMPARE(again.json.value(u"error"_s).toString(), u"This sign-in page has expired. Start again."_s);
    // Another provider's page token is not this one's.
    const ServiceClient::Reply other = browser.get(u"/auth/microsoft"_s);
    const QString otherToken = QRegularExpression(u"name=\"token\" value=\"([^\"]+)\""_s)
                                   .match(QString::fromUtf8(other.body))
                                   .captured(1);
    QCOMPARE(choose(otherToken).status, 400);
    QCOMPARE(demo.stop(), 0);
}

void TestHostileInput::returnAddressesStayOnTheSite_data()
{
    QTest::addColumn<QString>("returnTo");
    QTest::addColumn<QString>("accepted");

    // Browsers read a backslash as a slash and drop tabs and line breaks.
    QTest::newRow("slash backslash") << u"/\\evil.example"_s << u"/"_s;
    QTest::newRow("two slashes") << u"//evil.example/x"_s << u"/"_s;
    QTest::newRow("slash two backslashes") << u"/\\\\evil.example"_s << u"/"_s;
    QTest::newRow("backslash further on") << u"/a/..\\..\\\\evil.example"_s << u"/"_s;
    QTest::newRow("tab between slashes") << u"/\t/evil.example"_s << u"/"_s;
    QTest::newRow("line break") << u"/\r\n/evil.example"_s << u"/"_s;
    QTest::newRow("other site") << u"https://evil.example/"_s << u"/"_s;
    QTest::newRow("script") << u"/javascript:alert(1)"_s << u"/"_s;
    // Encoded once more than the address itself, for whoever decodes it again.
    QTest::newRow("encoded backslash") << u"/%5Cevil.example"_s << u"/"_s;
    QTest::newRow("encoded slashes") << u"/%2F%2Fevil.example"_s << u"/"_s;
    QTest::newRow("encoded slash after a slash") << u"/%2Fevil.example"_s << u"/"_s;
    QTest::newRow("encoded twice") << u"/%255C%255Cevil.example"_s << u"/"_s;
    QTest::newRow("encoded tab") << u"/%09/evil.example"_s << u"/"_s;
    QTest::newRow("in-app path") << u"/projects?tab=2"_s << u"/projects?tab=2"_s;
    QTest::newRow("encoded text in the query")
        << u"/o1/p1/register?q=a%5Cb%2F%2Fc"_s << u"/o1/p1/register?q=a%5Cb%2F%2Fc"_s;
}

// The native-callback page's way back into the browser, and a sign-in's next
// address, stay on this site whatever return address they are given.
void TestHostileInput::returnAddressesStayOnTheSite()
{
    QFETCH(QString, returnTo);
    QFETCH(QString, accepted);
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(returnTo));

    ServiceClient browser(m_service.clientConfig());
    const ServiceClient::Reply page =
        browser.get(u"/auth/native-callback?token=t1&state=s1&returnTo="_s + encoded);
    QCOMPARE(page.status, 200);
    const QString html = QString::fromUtf8(page.body);
    // An attribute's value as the browser reads it.
    const auto attribute = [&html](const QString &pattern) {
        QString value = QRegularExpression(pattern + u"=\"([^\"]*)\""_s).match(html).captured(1);
        for (const auto &[entity, text] :
             {std::pair(u"&lt;"_s, u"<"_s), std::pair(u"&gt;"_s, u">"_s), std::pair(u"&quot;"_s, u"\""_s),
              std::pair(u"&#39;"_s, u"'"_s), std::pair(u"&amp;"_s, u"&"_s)})
            value.replace(entity, text);
        return value;
    };
    QCOMPARE(attribute(u"id=\"continue\" href"_s), accepted);
    const QUrl link(attribute(u"data-link"_s));
    QCOMPARE(link.scheme(), u"wendox"_s);
    QCOMPARE(QUrlQuery(link).queryItemValue(u"returnTo"_s, QUrl::FullyDecoded), accepted);
    QCOMPARE(QUrlQuery(link).queryItemValue(u"token"_s), u"t1"_s);
    QCOMPARE(QUrlQuery(link).queryItemValue(u"state"_s), u"s1"_s);
    // The page decides nothing from its own address.
    QVERIFY(!html.contains(u"location.search"_s));

    const ServiceClient::Reply signedIn = browser.post(
        u"/api/auth/login"_s,
        {{u"email"_s, alex}, {u"password"_s, m_service.demoPassword()}, {u"returnTo"_s, returnTo}});
    QCOMPARE(signedIn.status, 200);
    QCOMPARE(signedIn.json.value(u"redirectTo"_s).toString(), accepted);
}

// An unverified sign-up, or an account that must enrol a second factor, is
// signed in for that one step only.
void TestHostileInput::unfinishedSignInsReachOnlyTheirStep()
{
    ServiceClient newcomer(m_service.clientConfig());
    const ServiceClient::Reply created =
        newcomer.post(u"/api/auth/signup"_s, {{u"email"_s, u"someone.else@harbourbuild.example"_s},
                                              {u"password"_s, u"Sign-up-1"_s}});
    QCOMPARE(created.status, 200);
    const QString organisationId = m_client->get(u"/api/layout"_s)
                                       .json.value(u"user"_s)
                                       .toObject()
                                       .value(u"organisationId"_s)
                                       .toString();
    for (const ServiceClient::Reply &refused :
         {newcomer.get(u"/api/organisations/user"_s),
          newcomer.post(u"/api/organisations/join"_s, {{u"organisationId"_s, organisationId}})}) {
        QCOMPARE(refused.status, 403);
        QCOMPARE(refused.json.value(u"error"_s).toString(), u"Verify your email address first"_s);
    }
    QCOMPARE(m_service.queryValue(u"SELECT count(*) FROM organisation_applications"_s).toInt(), 0);
    QCOMPARE(
        newcomer.post(u"/api/auth/send-otp"_s, {{u"email"_s, u"someone.else@harbourbuild.example"_s}}).status,
        200);

    const QString tom = u"tom.reid@harbourbuild.example"_s;
    QVERIFY(m_service.execute(u"UPDATE users SET mfa_required = 1 WHERE email = ?"_s, {tom}));
    ServiceClient enrolling(m_service.clientConfig());
    QVERIFY(enrolling.signIn(tom, m_service.demoPassword()));
    const ServiceClient::Reply elsewhere = enrolling.get(u"/api/organisations/user"_s);
    QCOMPARE(elsewhere.status, 403);
    QCOMPARE(elsewhere.json.value(u"error"_s).toString(), u"Set up two-factor authentication first"_s);
    QCOMPARE(enrolling.post(u"/api/auth/totp/enrol-init"_s, {}).status, 200);
    QVERIFY(m_service.execute(u"UPDATE users SET mfa_required = 0 WHERE email = ?"_s, {tom}));
    QCOMPARE(enrolling.get(u"/api/organisations/user"_s).status, 200);
}

void TestHostileInput::concurrentWritesAllSucceed_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("signedIn");

    QTest::newRow("50 sign-ins") << u"/api/auth/login"_s << QByteArray() << false;
    QTest::newRow("50 password resets")
        << u"/api/auth/reset-password"_s << QByteArray("{\"email\":\"alex.morgan@harbourbuild.example\"}")
        << false;
    QTest::newRow("50 dismissals") << u"/api/organisation/{organisationId}/dismiss-setup"_s
                                   << QByteArray("{\"dismissedSetupWidget\":1}") << true;
}

// Requests that write, all at once, each on its own connection: every one
// succeeds (two at once used to fail one with "database is locked").
void TestHostileInput::concurrentWritesAllSucceed()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(bool, signedIn);

    const QString organisationId = m_client->get(u"/api/layout"_s)
                                       .json.value(u"user"_s)
                                       .toObject()
                                       .value(u"organisationId"_s)
                                       .toString();
    path.replace(u"{organisationId}"_s, organisationId);
    if (body.isEmpty())
        body = QJsonDocument(QJsonObject{{u"email"_s, alex}, {u"password"_s, m_service.demoPassword()}})
                   .toJson(QJsonDocument::Compact);
    constexpr int count = 50;
    std::vector<std::unique_ptr<QNetworkAccessManager>> managers;
    QList<int> statuses;
    QByteArrayList failures;
    for (int i = 0; i < count; ++i) {
        auto &network = managers.emplace_back(std::make_unique<QNetworkAccessManager>());
        QNetworkRequest request(m_client->url(path));
        request.setSslConfiguration(m_service.clientConfig().sslConfiguration());
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
        if (signedIn)
            request.setRawHeader("Cookie", m_cookie);
        QNetworkReply *reply = network->post(request, body);
        connect(reply, &QNetworkReply::finished, this, [reply, &statuses, &failures] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            statuses << status;
            if (status != 200)
                failures << reply->readAll();
            reply->deleteLater();
        });
    }
    QTRY_VERIFY_WITH_TIMEOUT(statuses.size() == count, 120000);
    QVERIFY2(failures.isEmpty(), failures.join('\n').constData());
    checkStillServing();
}

// Failed sign-ins lock an account out only for the clients that failed: the
// right password from anywhere else still signs in. One client failing at
// many accounts is held back on its own.
void TestHostileInput::lockOutHoldsOnlyTheClientsThatFailed()
{
    const QString lena = u"lena.fischer@harbourbuild.example"_s;
    const auto signIn = [&](const char *from, const QString &email, const QString &password) {
        return postFrom(QHostAddress(QString::fromLatin1(from)), "/api/auth/login",
                        {{u"email"_s, email}, {u"password"_s, password}});
    };
    const auto lockedOut = [](const RawReply &reply) {
        return reply.status == 429 && reply.json.value(u"error"_s)
                                          .toString()
                                          .startsWith(u"Too many failed sign-in attempts. Try again in"_s);
    };

    for (int i = 0; i < 5; ++i)
        QCOMPARE(signIn("127.0.0.2", lena, u"Wrong-password-%1"_s.arg(i)).status, 401);
    QVERIFY(lockedOut(signIn("127.0.0.2", lena, m_service.demoPassword())));
    // Another client, that has not failed, signs in with the right password.
    QCOMPARE(signIn("127.0.0.3", lena, m_service.demoPassword()).status, 200);
    // ... and is locked out like the first once it fails too.
    QCOMPARE(signIn("127.0.0.3", lena, u"Wrong-password"_s).status, 401);
    QVERIFY(lockedOut(signIn("127.0.0.3", lena, m_service.demoPassword())));
    QVERIFY(lockedOut(signIn("127.0.0.2", lena, m_service.demoPassword())));

    // One client trying one password at many addresses: each address sees one
    // failure, the client twenty, and then it waits, for every account.
    for (int i = 0; i < 20; ++i)
        QCOMPARE(signIn("127.0.0.4", u"person%1@harbourbuild.example"_s.arg(i), u"Summer-2026"_s).status,
                 401);
    QVERIFY(lockedOut(signIn("127.0.0.4", u"person99@harbourbuild.example"_s, u"Summer-2026"_s)));
    QVERIFY(lockedOut(signIn("127.0.0.4", alex, m_service.demoPassword())));
    QCOMPARE(signIn("127.0.0.5", alex, m_service.demoPassword()).status, 200);
    checkStillServing();
}

void TestHostileInput::mailAndSignUpsAreThrottledPerClient_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<int>("allowed");   // requests in the window
    QTest::addColumn<int>("status");    // the answer to each of those
    QTest::addColumn<int>("pastLimit"); // the answer after them
    QTest::addColumn<QString>("error"); // how that answer starts
    QTest::addColumn<QString>("mail");  // the subject of the mail each allowed one sends

    // Counted before the body is checked: refused sign-ups cost a turn too.
    QTest::newRow("sign-up") << u"127.0.1.1"_s << QByteArray("/api/auth/signup")
                             << QJsonObject{{u"email"_s, u"new.person@newco.example"_s},
                                            {u"password"_s, u"short"_s}}
                             << 10 << 400 << 429 << u"Too many sign-up attempts. Try again in"_s << QString();
    // The answer never tells whether a mail went out; past the limit none does.
    QTest::newRow("password reset") << u"127.0.1.2"_s << QByteArray("/api/auth/reset-password")
                                    << QJsonObject{{u"email"_s, alex}} << 5 << 200 << 200 << QString()
                                    << u"Reset your Wendox password"_s;
    QTest::newRow("support mail") << u"127.0.1.3"_s << QByteArray("/api/auth/mfa-support")
                                  << QJsonObject{{u"email"_s, alex},
                                                 {u"name"_s, u"Alex Morgan"_s},
                                                 {u"message"_s, u"I lost the phone with my codes."_s}}
                                  << 5 << 200 << 429 << u"Too many support requests. Try again in"_s
                                  << u"Second-factor recovery request"_s;
}

void TestHostileInput::mailAndSignUpsAreThrottledPerClient()
{
    QFETCH(QString, from);
    QFETCH(QByteArray, path);
    QFETCH(QJsonObject, body);
    QFETCH(int, allowed);
    QFETCH(int, status);
    QFETCH(int, pastLimit);
    QFETCH(QString, error);
    QFETCH(QString, mail);

    const auto mails = [&] {
        return m_service.queryValue(u"SELECT count(*) FROM outbox WHERE subject = '%1'"_s.arg(mail)).toInt();
    };
    const int mailsBefore = mails();
    for (int i = 0; i < allowed; ++i)
        QCOMPARE(postFrom(QHostAddress(from), path, body).status, status);
    for (int i = 0; i < 3; ++i) {
        const RawReply refused = postFrom(QHostAddress(from), path, body);
        QCOMPARE(refused.status, pastLimit);
        QVERIFY2(refused.json.value(u"error"_s).toString().startsWith(error), refused.head.constData());
    }
    if (!mail.isEmpty())
        QCOMPARE(mails(), mailsBefore + allowed);
    // Other clients are not held back.
    QCOMPARE(postFrom(QHostAddress(u"127.0.1.9"_s), path, body).status, status);
    checkStillServing();
}

// The request log, ended sessions, failed sign-ins and request counts do not
// grow for ever: what is past its time goes when the service starts (and now
// and then while it runs); what is still of use stays.
void TestHostileInput::rowsKeptForAWhileArePruned()
{
    LocalService service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    ServiceClient client(service.clientConfig());
    QVERIFY(client.signIn(alex, service.demoPassword()));
    const auto ago = [](const char *modifier) {
        return u"strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '%1')"_s.arg(QLatin1String(modifier));
    };
    const QString oneUser = u"(SELECT id FROM users LIMIT 1)"_s;
    const QStringList rows{
        u"DELETE FROM request_log"_s,
        u"INSERT INTO request_log (at, method, path, status, duration_ms) VALUES (%1, 'GET', '/old', 200, 1)"_s
            .arg(ago("-40 days")),
        // More than the log keeps, all of them recent.
        u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100010)"
        " INSERT INTO request_log (at, method, path, status, duration_ms)"
        " SELECT %1, 'GET', '/recent/' || i, 200, 1 FROM n"_s.arg(ago("-1 hour")),
        u"INSERT INTO sessions (token_digest, user_id, created_at, expires_at) VALUES ('expired long ago', %1, %2, %3)"_s
            .arg(oneUser, ago("-40 days"), ago("-2 days")),
        u"INSERT INTO sessions (token_digest, user_id, created_at, expires_at, revoked_at) VALUES"
        " ('revoked long ago', %1, %2, %3, %4)"_s.arg(oneUser, ago("-3 days"), ago("+20 days"),
                                                      ago("-2 days")),
        u"INSERT INTO sessions (token_digest, user_id, created_at, expires_at) VALUES ('expired lately', %1, %2, %3)"_s
            .arg(oneUser, ago("-30 days"), ago("-1 hour")),
        u"INSERT INTO login_failures VALUES ('old@x.example', '127.0.0.9', 3, CAST(strftime('%s', 'now', '-2 days') AS INTEGER))"_s,
        u"INSERT INTO login_failures VALUES ('new@x.example', '127.0.0.9', 3, CAST(strftime('%s', 'now', '-1 hour') AS INTEGER))"_s,
        u"INSERT INTO request_throttle VALUES ('sign-up', '127.0.0.9', CAST(strftime('%s', 'now', '-2 days') AS INTEGER), 4)"_s,
        u"INSERT INTO request_throttle VALUES ('sign-up', '127.0.0.8', CAST(strftime('%s', 'now') AS INTEGER), 4)"_s,
    };
    for (const QString &sql : rows)
        QVERIFY2(service.execute(sql), qPrintable(sql));
    const qint64 sessions = service.queryValue(u"SELECT count(*) FROM sessions"_s).toLongLong();

    QCOMPARE(service.stop(), 0);
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    QCOMPARE(service.queryValue(u"SELECT count(*) FROM request_log WHERE path = '/old'"_s).toInt(), 0);
    // The newest 100,000: all but the first ten of those added.
    QCOMPARE(service.queryValue(u"SELECT count(*) FROM request_log WHERE path LIKE '/recent/%'"_s).toInt(),
             100000);
    QCOMPARE(
        service
            .queryValue(
                u"SELECT group_concat(path) FROM request_log WHERE path IN ('/recent/10', '/recent/11')"_s)
            .toString(),
        u"/recent/11"_s);
    QCOMPARE(service
                 .queryValue(u"SELECT group_concat(token_digest) FROM sessions WHERE token_digest LIKE '%ago'"
                             " OR token_digest LIKE '% lately'"_s)
                 .toString(),
             u"expired lately"_s);
    // The one signed in before, among others, is still there.
    QCOMPARE(service.queryValue(u"SELECT count(*) FROM sessions"_s).toLongLong(), sessions - 2);
    QCOMPARE(service.queryValue(u"SELECT group_concat(email) FROM login_failures"_s).toString(),
             u"new@x.example"_s);
    QCOMPARE(service.queryValue(u"SELECT group_concat(client) FROM request_throttle"_s).toString(),
             u"127.0.0.8"_s);
    QCOMPARE(service.stop(), 0);
}

QTEST_GUILESS_MAIN(TestHostileInput)
#include "tst_hostileinput.moc"
