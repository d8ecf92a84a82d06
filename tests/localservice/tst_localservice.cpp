/*
 * Drives a running local service over TLS through ServiceClient and checks its answers and stored
 * data: trust of the local CA, persistence across restarts, sign-in and sign-out, redirect
 * filtering, membership-based access, guest permission limits, input validation, what reaches the
 * log and the disk, and linking a provider sign-in to an existing account. One LocalService is
 * started in initTestCase and shared by every slot except dataAndCertificatesSurviveARestart,
 * which runs one of its own. initTestCase also learns the seeded organisation and project ids from
 * the layout API, and later slots put them into request paths. Each slot makes fresh clients, so
 * no cookie carries over between slots, but rows a slot writes stay for the slots after it.
 */
#include "localservice.h"
#include "serviceclient.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QTest>
#include <QUrlQuery>

using wendox::test::LocalService;
using wendox::test::ServiceClient;

namespace {

// Seeded account of the host organisation ("harbour" in m_ids); signs in with the service's demo
// password.
const QString alex = QStringLiteral("alex.morgan@harbourbuild.example");
// Seeded account of the other organisation ("sparkline" in m_ids), a guest on one of the host's
// projects.
const QString sam = QStringLiteral("sam.okafor@sparkline.example");

// A text as the service's pages write it.
QString html(const QString &text)
{
    // toHtmlEscaped turns &, <, > and " into entities but leaves the apostrophe alone, so it is
    // replaced by hand; for example "o'hara+<b>" becomes "o&#39;hara+&lt;b&gt;". Tests compare
    // this against page bodies, so it must match the service's escaping exactly.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
}

// Reads a permissions map of module name to an array of permission strings; a module missing from
// the map gives an empty list, so a contains() check on it is simply false.
QStringList permissionsOf(const QJsonObject &map, const QString &module)
{
    QStringList out;
    for (const QJsonValue &v : map.value(module).toArray())
        out << v.toString();
    return out;
}

} // namespace

// Slots run in the order declared, against one service, so rows written by an earlier slot (new
// accounts, provider links) are still there for later ones.
class TestLocalService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void tlsTrustsOnlyTheLocalCa();
    void dataAndCertificatesSurviveARestart();
    void signInAndSignOut();
    void signInReturnsOnlyInAppPaths_data();
    void signInReturnsOnlyInAppPaths();
    void accessFollowsMembership_data();
    void accessFollowsMembership();
    void hostOnlyPermissionsNeverReachGuests();
    void badInputGetsAClearErrorAndStoresNothing_data();
    void badInputGetsAClearErrorAndStoresNothing();
    void secretsNeverReachTheLogOrTheDisk();
    void accountLinkTakesThePassword();
    void accountLinkWithoutAPasswordOrInTime();

private:
    // Looks up an id learned in initTestCase; an unknown short name gives an empty string.
    QString id(const QString &name) const { return m_ids.value(name); }
    // A new account of its own for a test; its id.
    QString createAccount(const QString &email, const QString &password);
    // The provider stand-in vouches for `email` in a desktop sign-in.
    ServiceClient::Reply providerMeets(ServiceClient &browser, const QString &provider, const QString &email);

    LocalService m_service;
    // Filled only by initTestCase with the keys "harbour", "sparkline", "riverside" and
    // "northgate"; accessFollowsMembership replaces "{key}" in its paths with these values.
    QHash<QString, QString> m_ids; // demo organisation and project ids by short name
};

void TestLocalService::initTestCase()
{
    // Must come before start(): providerSignIn, used by the account-link slots, only works on a
    // service started with the demo providers.
    m_service.setDemoIdentityProviders(true);
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));

    // The demo's ids are random per seed: learn them through the layouts.
    ServiceClient host(m_service.clientConfig());
    // The host account's layout header lists both of its organisation's projects, each with its
    // own id and its organisation's id.
    QVERIFY(host.signIn(alex, m_service.demoPassword()));
    const QJsonObject header =
        host.get(QStringLiteral("/api/layout")).json.value(QStringLiteral("header")).toObject();
    for (const QJsonValue &p : header.value(QStringLiteral("projects")).toArray()) {
        const QJsonObject project = p.toObject();
        const QString name = project.value(QStringLiteral("name")).toString();
        // A project whose name starts with "Riverside" is stored as "riverside", any other as
        // "northgate"; if two names fell on the same key the final size check would fail.
        m_ids.insert(name.startsWith(QStringLiteral("Riverside")) ? QStringLiteral("riverside")
                                                                  : QStringLiteral("northgate"),
                     project.value(QStringLiteral("projectId")).toString());
        // Written once per project with the same organisation id, since both projects belong to
        // the host organisation.
        m_ids.insert(QStringLiteral("harbour"), project.value(QStringLiteral("organisationId")).toString());
    }
    ServiceClient guest(m_service.clientConfig());
    // The guest's own organisation shows up only under "user", not among the host projects.
    QVERIFY(guest.signIn(sam, m_service.demoPassword()));
    m_ids.insert(QStringLiteral("sparkline"), guest.get(QStringLiteral("/api/layout"))
                                                  .json.value(QStringLiteral("user"))
                                                  .toObject()
                                                  .value(QStringLiteral("organisationId"))
                                                  .toString());
    // Two projects plus two organisations; anything else means the seed or the layout changed
    // shape.
    QCOMPARE(m_ids.size(), 4);
}

void TestLocalService::cleanupTestCase()
{
    // A clean exit also lets the sanitizers report leaks and errors of the service.
    QCOMPARE(m_service.stop(), 0);
}

// Same request twice: once trusting the service's CA file, once with no CA configured.
void TestLocalService::tlsTrustsOnlyTheLocalCa()
{
    ServiceClient trusting(m_service.clientConfig());
    const auto answer = trusting.get(QStringLiteral("/api/layout"));
    // The trusting client completes the handshake and reaches the service, which refuses the
    // unsigned-in request with a JSON error body rather than a bare status.
    QCOMPARE(answer.status, 401);
    QVERIFY(answer.isJson);
    QCOMPARE(answer.json.value(QStringLiteral("success")), QJsonValue(false));
    QVERIFY(!answer.json.value(QStringLiteral("error")).toString().isEmpty());

    wendox::AppConfig withoutCa = m_service.clientConfig();
    // With no CA file the client falls back to its default trust, which the service's certificate
    // does not satisfy.
    withoutCa.serviceCaFile.clear();
    ServiceClient untrusting(withoutCa);
    const auto refused = untrusting.get(QStringLiteral("/api/layout"));
    QCOMPARE(refused.error, QNetworkReply::SslHandshakeFailedError);
    // Status 0 means no HTTP answer came at all: the connection ended during the handshake.
    QCOMPARE(refused.status, 0);
}

void TestLocalService::dataAndCertificatesSurviveARestart()
{
    // A separate service, so stopping and restarting it does not disturb m_service used by the
    // other slots.
    LocalService service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    const QString password = service.demoPassword();
    // The generated demo password needs an upper-case letter, a lower-case letter, a digit and at
    // least eight characters.
    QVERIFY(password.contains(QRegularExpression(QStringLiteral("[A-Z]"))));
    QVERIFY(password.contains(QRegularExpression(QStringLiteral("[a-z]"))));
    QVERIFY(password.contains(QRegularExpression(QStringLiteral("[0-9]"))));
    QVERIFY(password.size() >= 8);
    // Each secret file must be readable and writable by its owner and by no one else.
    for (const char *secret : {"demo-password", "ca-key.pem", "server-key.pem"})
        QCOMPARE(QFile::permissions(service.dataDir() + u'/' + QLatin1String(secret)),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QFile ca(service.caFile());
    QVERIFY(ca.open(QIODevice::ReadOnly));
    // Kept to compare byte for byte after the restart: a regenerated CA would no longer match what
    // clients already trust.
    const QByteArray caBefore = ca.readAll();
    ca.close();
    QCOMPARE(service.stop(), 0);

    QVERIFY2(service.start(), qPrintable(service.errorString()));
    QVERIFY(ca.open(QIODevice::ReadOnly));
    // The same ca handle is reopened on the same path after the restart.
    QCOMPARE(ca.readAll(), caBefore);
    QCOMPARE(service.demoPassword(), password);
    // Still the two seeded organisations after the restart, so the existing data was neither lost
    // nor seeded again.
    QCOMPARE(service.queryValue(QStringLiteral("SELECT count(*) FROM organisations")).toInt(), 2);
    ServiceClient client(service.clientConfig());
    QVERIFY(client.signIn(alex, password));
    QCOMPARE(service.stop(), 0);
}

void TestLocalService::signInAndSignOut()
{
    ServiceClient client(m_service.clientConfig());
    const QString password = m_service.demoPassword();

    // A wrong password for a real account and the right password for an unknown address must give
    // the same 401 and the same message, so an answer does not reveal which addresses have
    // accounts.
    for (const auto &[email, pass] : {std::pair{alex, QStringLiteral("Wrong-Pass-1")},
                                      std::pair{QStringLiteral("nobody@harbourbuild.example"), password}}) {
        const auto refused =
            client.post(QStringLiteral("/api/auth/login"),
                        {{QStringLiteral("email"), email}, {QStringLiteral("password"), pass}});
        QCOMPARE(refused.status, 401);
        QCOMPARE(refused.json.value(QStringLiteral("error")).toString(),
                 QStringLiteral("Invalid email or password"));
        // A refused sign-in must not set any cookie.
        QVERIFY(refused.setCookieHeaders.isEmpty());
    }

    // The address is matched without regard to case.
    const auto ok = client.post(QStringLiteral("/api/auth/login"), {{QStringLiteral("email"), alex.toUpper()},
                                                                    {QStringLiteral("password"), password}});
    QCOMPARE(ok.status, 200);
    // With no returnTo in the request the sign-in sends the app to "/".
    QCOMPARE(ok.json.value(QStringLiteral("redirectTo")).toString(), QStringLiteral("/"));
    QCOMPARE(ok.setCookieHeaders.size(), 1);
    const QByteArray setCookie = ok.setCookieHeaders.constFirst();
    // The session cookie must be HTTPS-only, hidden from scripts, not sent on cross-site
    // subrequests and valid for the whole site.
    for (const char *attribute : {"; Secure", "; HttpOnly", "; SameSite=Lax", "; Path=/"})
        QVERIFY2(setCookie.contains(attribute), setCookie.constData());

    const auto layout = client.get(QStringLiteral("/api/layout"));
    QCOMPARE(layout.status, 200);
    const QJsonObject user = layout.json.value(QStringLiteral("user")).toObject();
    QCOMPARE(user.value(QStringLiteral("email")).toString(), alex);
    // The layout's top-level id is the signed-in user's id.
    QCOMPARE(layout.json.value(QStringLiteral("id")), user.value(QStringLiteral("id")));
    const QJsonObject header = layout.json.value(QStringLiteral("header")).toObject();
    QCOMPARE(header.value(QStringLiteral("organisations")).toArray().size(), 1);
    const QJsonArray projects = header.value(QStringLiteral("projects")).toArray();
    QCOMPARE(projects.size(), 2);
    int archived = 0;
    for (const QJsonValue &p : projects)
        archived += p.toObject().value(QStringLiteral("isArchived")).toBool() ? 1 : 0;
    // Of the host organisation's two projects exactly one is archived; northgate is the archived
    // one, as accessFollowsMembership_data shows.
    QCOMPARE(archived, 1);
    QVERIFY(header.value(QStringLiteral("userActiveOrganisation"))
                .toObject()
                .value(QStringLiteral("canCreateProjects"))
                .toBool());

    // Sign-out revokes the session on the service: the old cookie is dead even if replayed.
    const QList<QNetworkCookie> cookies = client.cookieJar()->cookiesForUrl(client.url(QStringLiteral("/")));
    QCOMPARE(cookies.size(), 1);
    QCOMPARE(client.post(QStringLiteral("/api/auth/signout"), {}).status, 200);
    QCOMPARE(client.get(QStringLiteral("/api/layout")).status, 401);
    ServiceClient replay(m_service.clientConfig());
    replay.cookieJar()->setCookiesFromUrl(cookies, replay.url(QStringLiteral("/")));
    // The replayed cookie is refused, so the session was ended on the service and not only removed
    // from the first client's jar.
    QCOMPARE(replay.get(QStringLiteral("/api/layout")).status, 401);
}

// Each row pairs the returnTo given to the login API with the redirectTo it must answer; only an
// in-app path is kept, with its query, and everything else falls back to "/".
void TestLocalService::signInReturnsOnlyInAppPaths_data()
{
    QTest::addColumn<QString>("returnTo");
    QTest::addColumn<QString>("redirectTo");
    QTest::newRow("in-app path with query") << "/org/project/contracts?tab=2"
                                            << "/org/project/contracts?tab=2";
    QTest::newRow("other site, scheme-relative") << "//evil.example/x"
                                                 << "/";
    // A backslash after the first slash is in the list of refused forms, so a target like this one
    // is not accepted as an in-app path.
    QTest::newRow("backslash trick") << "/\\evil.example"
                                     << "/";
    QTest::newRow("absolute URL") << "https://evil.example/"
                                  << "/";
    QTest::newRow("script scheme") << "javascript:alert(1)"
                                   << "/";
    QTest::newRow("empty") << ""
                           << "/";
}

// A fresh client each row, so every row is a first sign-in with no earlier cookie.
void TestLocalService::signInReturnsOnlyInAppPaths()
{
    QFETCH(QString, returnTo);
    QFETCH(QString, redirectTo);
    ServiceClient client(m_service.clientConfig());
    const auto answer = client.post(QStringLiteral("/api/auth/login"),
                                    {{QStringLiteral("email"), alex},
                                     {QStringLiteral("password"), m_service.demoPassword()},
                                     {QStringLiteral("returnTo"), returnTo}});
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.json.value(QStringLiteral("redirectTo")).toString(), redirectTo);
}

// Each row signs in one account, requests one layout path and expects one HTTP status.
void TestLocalService::accessFollowsMembership_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("path"); // {name} is replaced by the demo id of that name
    QTest::addColumn<int>("status");

    QTest::newRow("own organisation") << alex << "/api/organisation/{harbour}/layout" << 200;
    QTest::newRow("another tenant's organisation") << alex << "/api/organisation/{sparkline}/layout" << 403;
    QTest::newRow("host organisation of a shared project")
        << sam << "/api/organisation/{harbour}/layout" << 200;
    QTest::newRow("member project") << sam << "/api/project/{harbour}/{riverside}/layout" << 200;
    QTest::newRow("project the user is not in") << sam << "/api/project/{harbour}/{northgate}/layout" << 403;
    QTest::newRow("project under the wrong organisation")
        << sam << "/api/project/{sparkline}/{riverside}/layout" << 403;
    // An id that matches no organisation gets 403, the same answer as another tenant's
    // organisation.
    QTest::newRow("unknown organisation") << alex << "/api/organisation/AAAAAAAAAAAAAAAAAAAAA/layout" << 403;
    // Archiving a project does not take read access away from a member of the host organisation.
    QTest::newRow("archived project is still readable")
        << alex << "/api/project/{harbour}/{northgate}/layout" << 200;
}

void TestLocalService::accessFollowsMembership()
{
    QFETCH(QString, who);
    QFETCH(QString, path);
    QFETCH(int, status);
    // Every "{key}" in the path becomes that key's id, for example "{harbour}" becomes the host
    // organisation's id learned in initTestCase.
    for (auto it = m_ids.cbegin(); it != m_ids.cend(); ++it)
        path.replace(u'{' + it.key() + u'}', it.value());

    ServiceClient client(m_service.clientConfig());
    QVERIFY(client.signIn(who, m_service.demoPassword()));
    const auto answer = client.get(path);
    QCOMPARE(answer.status, status);
    QVERIFY(answer.isJson);
    // Refusals are JSON too, with success false; only the 200 rows carry success true.
    QCOMPARE(answer.json.value(QStringLiteral("success")).toBool(), status == 200);
}

// Compares the same project's layout as seen by the guest and by a host member, then the host
// organisation's layout as seen by the guest.
void TestLocalService::hostOnlyPermissionsNeverReachGuests()
{
    const QString path = QStringLiteral("/api/project/%1/%2/layout")
                             .arg(id(QStringLiteral("harbour")), id(QStringLiteral("riverside")));
    // The subcontractor's template lists a host-only permission; being a guest, Sam never receives it.
    ServiceClient guest(m_service.clientConfig());
    QVERIFY(guest.signIn(sam, m_service.demoPassword()));
    const auto guestLayout = guest.get(path).json;
    const QJsonObject guestMap = guestLayout.value(QStringLiteral("projectPermissions")).toObject();
    QVERIFY(
        permissionsOf(guestMap, QStringLiteral("contracts")).contains(QStringLiteral("can_view_contracts")));
    // The direct-costs permission is host-only: the guest's contracts list has can_view_contracts
    // but not this one, while the host's list below has it.
    QVERIFY(!permissionsOf(guestMap, QStringLiteral("contracts"))
                 .contains(QStringLiteral("can_view_direct_costs")));
    // The layout also marks the guest as a guest and the organisation as not the guest's host
    // organisation.
    QCOMPARE(guestLayout.value(QStringLiteral("isHostOrganisation")).toBool(), false);
    QCOMPARE(guestLayout.value(QStringLiteral("projectAccess"))
                 .toObject()
                 .value(QStringLiteral("isGuest"))
                 .toBool(),
             true);

    ServiceClient host(m_service.clientConfig());
    QVERIFY(host.signIn(alex, m_service.demoPassword()));
    const QJsonObject hostMap = host.get(path).json.value(QStringLiteral("projectPermissions")).toObject();
    QVERIFY(permissionsOf(hostMap, QStringLiteral("contracts"))
                .contains(QStringLiteral("can_view_direct_costs")));

    // A guest of a hosted project sees the host organisation, but none of its own registers.
    const auto org =
        guest.get(QStringLiteral("/api/organisation/%1/layout").arg(id(QStringLiteral("harbour")))).json;
    // The guest may open the host organisation's layout but gets no organisation access block and
    // an empty organisation permission map.
    QVERIFY(!org.contains(QStringLiteral("organisationAccess")));
    QVERIFY(org.value(QStringLiteral("orgPermissions")).toObject().isEmpty());
    // Only the one shared project is listed for the guest, although the host organisation has two.
    QCOMPARE(org.value(QStringLiteral("projects")).toArray().size(), 1);
}

// Each row gives a path, a raw body, the expected status and the exact error text; a null body
// means the request is a GET.
void TestLocalService::badInputGetsAClearErrorAndStoresNothing_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");

    // The real password goes into the unknown-field row so that the only thing wrong with that
    // body is the extra field.
    const QByteArray password = m_service.demoPassword().toUtf8();
    QTest::newRow("malformed JSON") << "/api/auth/login" << QByteArray("{\"email\": ") << 400
                                    << "The request body is not valid JSON";
    QTest::newRow("JSON that is not an object")
        << "/api/auth/login" << QByteArray("[1,2]") << 400 << "The request body must be a JSON object";
    QTest::newRow("unknown field") << "/api/auth/login"
                                   << QByteArray(
                                          "{\"email\":\"alex.morgan@harbourbuild.example\",\"password\":\"" +
                                          password + "\",\"isAdmin\":true}")
                                   << 400 << "Unknown field \"isAdmin\"";
    // A number where the address should be is rejected as an invalid email before any account
    // lookup.
    QTest::newRow("wrong type") << "/api/auth/login" << QByteArray("{\"email\":5,\"password\":\"x\"}") << 400
                                << "Invalid email";
    // Quote-and-OR text in the address fails the address format check with 400.
    QTest::newRow("SQL in the address")
        << "/api/auth/login" << QByteArray("{\"email\":\"' OR '1'='1\",\"password\":\"x\"}") << 400
        << "Invalid email address";
    // Quote-and-OR text in the password is well formed input, so it reaches the password check and
    // gets the ordinary wrong-credentials 401.
    QTest::newRow("SQL in the password") << "/api/auth/login"
                                         << QByteArray("{\"email\":\"alex.morgan@harbourbuild.example\","
                                                       "\"password\":\"' OR 1=1; DROP TABLE users; --\"}")
                                         << 401 << "Invalid email or password";
    // A two-mebibyte body of 'x' bytes must be refused as too large rather than parsed.
    QTest::newRow("oversized body") << "/api/auth/login" << QByteArray(2 * 1024 * 1024, 'x') << 413
                                    << "The request body is too large";
    QTest::newRow("unknown path") << "/api/no-such-thing" << QByteArray("{}") << 404 << "Not found";
    // Encoded "../" segments in an id match no route and get 404.
    QTest::newRow("path trick in an id")
        << "/api/organisation/..%2F..%2Fetc/layout" << QByteArray() << 404 << "Not found";
    // A quote inside an id is refused as an invalid identifier, with 400 rather than 404.
    QTest::newRow("SQL in an id") << "/api/organisation/x'%20OR%20'1'='1/layout" << QByteArray() << 400
                                  << "Invalid identifier";
}

void TestLocalService::badInputGetsAClearErrorAndStoresNothing()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, error);

    // Counts taken before the request; the same counts afterwards show that a refused request
    // created no session and no user.
    const int sessions = m_service.queryValue(QStringLiteral("SELECT count(*) FROM sessions")).toInt();
    const int users = m_service.queryValue(QStringLiteral("SELECT count(*) FROM users")).toInt();

    ServiceClient client(m_service.clientConfig());
    // The path is joined to the base URL as text and parsed in tolerant mode so rows can carry
    // quotes, percent-escapes and encoded slashes.
    const QUrl url(m_service.baseUrl().toString() + path, QUrl::TolerantMode);
    const auto answer =
        client.send(body.isNull() ? QByteArrayLiteral("GET") : QByteArrayLiteral("POST"), url, body);
    QCOMPARE(answer.status, status);
    // On failure the raw body is printed, which shows what came back when it was not JSON.
    QVERIFY2(answer.isJson, answer.body.constData());
    QCOMPARE(answer.json.value(QStringLiteral("success")), QJsonValue(false));
    QCOMPARE(answer.json.value(QStringLiteral("error")).toString(), error);

    QCOMPARE(m_service.queryValue(QStringLiteral("SELECT count(*) FROM sessions")).toInt(), sessions);
    QCOMPARE(m_service.queryValue(QStringLiteral("SELECT count(*) FROM users")).toInt(), users);
}

// Signs in, makes two requests, then checks the request log and every file in the service's data
// directory for the password, the session token and a secret passed in a query string.
void TestLocalService::secretsNeverReachTheLogOrTheDisk()
{
    const QString password = m_service.demoPassword();
    ServiceClient client(m_service.clientConfig());
    QVERIFY(client.signIn(alex, password));
    const QByteArray token =
        client.cookieJar()->cookiesForUrl(client.url(QStringLiteral("/"))).value(0).value();
    QVERIFY(token.size() >= 32);
    // The query string carries a secret that must not be stored anywhere.
    QCOMPARE(client.get(QStringLiteral("/api/layout?token=one-time-secret")).status, 200);
    QCOMPARE(client.get(QStringLiteral("/api/layout")).status,
             200); // the log row of the request before is written

    // Logged rows do record the path and the signed-in user.
    QCOMPARE(m_service
                     .queryValue(QStringLiteral("SELECT count(*) FROM request_log WHERE path = '/api/layout'"
                                                " AND user_id IS NOT NULL"))
                     .toInt() > 0,
             true);
    // No logged path holds a "?", so query strings are not written to the log.
    QCOMPARE(m_service.queryValue(QStringLiteral("SELECT count(*) FROM request_log WHERE path LIKE '%?%'"))
                 .toInt(),
             0);

    // Nothing the service keeps (database, its journal, certificates) holds the password,
    // the session token or the query secret; only the demo password file holds the password.
    QDirIterator files(m_service.dataDir(), QDir::Files);
    while (files.hasNext()) {
        const QString path = files.next();
        // The demo password file is the one place the password may be, so it is skipped.
        if (path.endsWith(QStringLiteral("/demo-password")))
            continue;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY2(!content.contains(password.toUtf8()), qPrintable(path));
        QVERIFY2(!content.contains(token), qPrintable(path));
        QVERIFY2(!content.contains("one-time-secret"), qPrintable(path));
    }
}

// Signs up through the API with a fresh client and reads the new user's id back from the database;
// if signup failed there is no row and the id is empty, which callers check.
QString TestLocalService::createAccount(const QString &email, const QString &password)
{
    ServiceClient client(m_service.clientConfig());
    const auto created =
        client.post(QStringLiteral("/api/auth/signup"),
                    {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    // A failed signup is only logged here; the empty id returned makes the caller's check fail.
    if (created.status != 200)
        qWarning() << "signup answered" << created.status << created.body;
    return m_service.queryValue(QStringLiteral("SELECT id FROM users WHERE email = '%1'").arg(email))
        .toString();
}

// Runs the service's demo provider sign-in for `email` with a desktop native flow and packs the
// URL it leads to into a Reply.
ServiceClient::Reply TestLocalService::providerMeets(ServiceClient &, const QString &provider,
                                                     const QString &email)
{
    // Values carried through the provider flow; the link slots later find this returnTo and state
    // again on the native callback.
    const QUrlQuery passOn{{QStringLiteral("native"), QStringLiteral("1")},
                           {QStringLiteral("platform"), QStringLiteral("desktop")},
                           {QStringLiteral("returnTo"), QStringLiteral("/projects?tab=2")},
                           {QStringLiteral("state"), QStringLiteral("state-1")}};
    ServiceClient::Reply reply;
    reply.location = m_service.providerSignIn(provider, email, passOn);
    // 303 when there is a target and 0 when there is none, so callers can check the result like a
    // redirect answer.
    reply.status = reply.location.isEmpty() ? 0 : 303;
    return reply;
}

// A provider sign-in that meets an existing account links it only with the
// account's password, on a page that shows every outside value as text.
void TestLocalService::accountLinkTakesThePassword()
{
    // The account's own password, the only one that may confirm the link.
    const QString password = QStringLiteral("Link-password-1");
    const QString userId = createAccount(QStringLiteral("linker@newco.example"), password);
    QVERIFY(!userId.isEmpty());
    // Addresses are outside text: this one carries markup.
    const QString email = QStringLiteral("o'hara+<b>x</b>@newco.example");
    // The address is written straight into the database, so it holds markup, an apostrophe and a
    // plus sign.
    QVERIFY(m_service.execute(QStringLiteral("UPDATE users SET email = ? WHERE id = ?"), {email, userId}));
    // Counts google links of this user; it must stay 0 until the right password is given.
    const QString links =
        QStringLiteral("SELECT count(*) FROM provider_links WHERE user_id = '%1' AND provider = 'google'")
            .arg(userId);

    ServiceClient browser(m_service.clientConfig());
    // Redirects are not followed, so each 303 and its Location can be checked.
    browser.setFollowRedirects(false);
    const auto met = providerMeets(browser, QStringLiteral("google"), email);
    QCOMPARE(met.status, 303);
    QCOMPARE(met.location.path(), QStringLiteral("/auth/oauth-link-confirm"));
    // The confirmation token travels in the URL, must be long enough not to be guessed, and is
    // checked again on every form post.
    const QString token = QUrlQuery(met.location).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    QVERIFY(token.size() >= 32);
    QCOMPARE(m_service.queryValue(links).toInt(), 0);

    // The confirmation page itself, reached with the token from the redirect.
    const auto page = browser.send("GET", met.location);
    QCOMPARE(page.status, 200);
    QVERIFY2(page.contentType.startsWith("text/html"), page.contentType.constData());
    const QString shown = QString::fromUtf8(page.body);
    QVERIFY(shown.contains(QStringLiteral("<title>Confirm account link \u00b7 Wendox</title>")));
    QVERIFY(shown.contains(QStringLiteral(">Google<")));
    QVERIFY(shown.contains(QStringLiteral(">Existing Wendox account<")));
    // The address must appear only in its escaped form, and the raw "<b>x</b>" must not appear at
    // all.
    QVERIFY2(shown.contains(html(email)), page.body.constData());
    QVERIFY(!shown.contains(QStringLiteral("<b>x</b>")));
    QVERIFY(shown.contains(QStringLiteral(">Password</label>")));
    QVERIFY(shown.contains(QStringLiteral("type=\"password\"")));
    QVERIFY(shown.contains(QStringLiteral(">Link Google account</button>")));
    // The button's pending label lives inside a script, quoted with apostrophes.
    QVERIFY(shown.contains(QStringLiteral("'Linking...'")));
    QVERIFY(shown.contains(QStringLiteral("href=\"/auth\"")));
    // No error box yet on the first showing of the page.
    QVERIFY(!shown.contains(QStringLiteral("role=\"alert\"")));

    // A wrong password: the service's error above the form, nothing linked.
    const auto wrong = browser.postForm(QStringLiteral("/auth/oauth-link-confirm"),
                                        {{QStringLiteral("token"), token},
                                         {QStringLiteral("password"), QStringLiteral("Not+the-password-1")}});
    QCOMPARE(wrong.status, 401);
    const QString refused = QString::fromUtf8(wrong.body);
    // The error must come before the form in the page, so it shows above the form.
    const qsizetype error = refused.indexOf(QStringLiteral("Incorrect password"));
    QVERIFY2(error > 0 && error < refused.indexOf(QStringLiteral("<form")), wrong.body.constData());
    QCOMPARE(m_service.queryValue(links).toInt(), 0);

    // The password links the account and goes on with the desktop sign-in.
    const auto linked =
        browser.postForm(QStringLiteral("/auth/oauth-link-confirm"),
                         {{QStringLiteral("token"), token}, {QStringLiteral("password"), password}});
    // With the right password the flow goes on to the native callback instead of stopping at the
    // link page.
    QCOMPARE(linked.status, 303);
    QCOMPARE(linked.location.path(), QStringLiteral("/auth/native-callback"));
    const QUrlQuery back(linked.location);
    // returnTo and state are the values given to providerMeets, carried through the link step
    // unchanged.
    QCOMPARE(back.queryItemValue(QStringLiteral("returnTo"), QUrl::FullyDecoded),
             QStringLiteral("/projects?tab=2"));
    QCOMPARE(back.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded), QStringLiteral("state-1"));
    QCOMPARE(m_service.queryValue(links).toInt(), 1);
    ServiceClient app(m_service.clientConfig());
    // A separate client trades the callback's token for a session, as the app would, and that
    // session belongs to the account that was linked.
    const auto exchanged = app.post(
        QStringLiteral("/api/auth/exchange-token"),
        {{QStringLiteral("token"), back.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded)}});
    QCOMPARE(exchanged.status, 200);
    QCOMPARE(exchanged.json.value(QStringLiteral("returnTo")).toString(), QStringLiteral("/projects?tab=2"));
    QCOMPARE(app.get(QStringLiteral("/api/layout"))
                 .json.value(QStringLiteral("user"))
                 .toObject()
                 .value(QStringLiteral("id")),
             QJsonValue(userId));

    // The request is spent; the linked account now passes straight through.
    const auto again =
        browser.postForm(QStringLiteral("/auth/oauth-link-confirm"),
                         {{QStringLiteral("token"), token}, {QStringLiteral("password"), password}});
    // The same token is refused once used; the page says so and offers no form.
    QCOMPARE(again.status, 400);
    QVERIFY(QString::fromUtf8(again.body)
                .contains(html(QStringLiteral("This link request is invalid or has expired."))));
    QVERIFY(!again.body.contains("<form"));
    // Now that the link exists, a new provider sign-in for this address goes straight to the
    // native callback with no link page.
    QCOMPARE(providerMeets(browser, QStringLiteral("google"), email).location.path(),
             QStringLiteral("/auth/native-callback"));
}

void TestLocalService::accountLinkWithoutAPasswordOrInTime()
{
    const QString email = QStringLiteral("no.password@newco.example");
    // The address has no markup here; this slot checks the paths that refuse a link.
    const QString userId = createAccount(email, QStringLiteral("Link-password-1"));
    QVERIFY(!userId.isEmpty());
    ServiceClient browser(m_service.clientConfig());
    browser.setFollowRedirects(false);
    const QString invalid = html(QStringLiteral("This link request is invalid or has expired."));

    // An account that only ever signed in with a provider has no password to confirm with.
    QVERIFY(
        m_service.execute(QStringLiteral("UPDATE users SET password_hash = NULL WHERE id = ?"), {userId}));
    const QUrl confirm = providerMeets(browser, QStringLiteral("microsoft"), email).location;
    QCOMPARE(confirm.path(), QStringLiteral("/auth/oauth-link-confirm"));
    const auto page = browser.send("GET", confirm);
    QCOMPARE(page.status, 200);
    const QString shown = QString::fromUtf8(page.body);
    QVERIFY(shown.contains(QStringLiteral(">Microsoft<")));
    // The page explains that the account has no password, and offers no form, only a way back to
    // sign-in.
    QVERIFY(shown.contains(html(QStringLiteral("This Wendox account doesn't have a password set. Sign in "
                                               "with your existing provider first, then link "
                                               "Microsoft from your account settings."))));
    QVERIFY(!shown.contains(QStringLiteral("<form")));
    QVERIFY(shown.contains(QStringLiteral("href=\"/auth\"")));
    const QString token = QUrlQuery(confirm).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    // Posting to the form anyway, with an empty password, is refused with 400.
    QCOMPARE(browser
                 .postForm(QStringLiteral("/auth/oauth-link-confirm"),
                           {{QStringLiteral("token"), token}, {QStringLiteral("password"), QString()}})
                 .status,
             400);
    // No link of any provider was written for this user.
    QCOMPARE(m_service
                 .queryValue(
                     QStringLiteral("SELECT count(*) FROM provider_links WHERE user_id = '%1'").arg(userId))
                 .toInt(),
             0);

    // A request lives ten minutes.
    const QUrl late = providerMeets(browser, QStringLiteral("apple"), email).location;
    // Moves this request's expiry into the past instead of waiting out its lifetime.
    QVERIFY(m_service.execute(
        QStringLiteral("UPDATE provider_link_requests SET expires_at = '2000-01-01T00:00:00.000Z'"
                       " WHERE provider = 'apple' AND user_id = ?"),
        {userId}));
    const auto expired = browser.send("GET", late);
    QCOMPARE(expired.status, 400);
    QVERIFY(QString::fromUtf8(expired.body).contains(invalid));
    // An expired request does not show the account it was for.
    QVERIFY(!expired.body.contains("Existing Wendox account"));

    // A made-up token, with markup in it, finds nothing and is not echoed.
    const auto unknown =
        browser.send("GET", browser.url(QStringLiteral("/auth/oauth-link-confirm?token=%3Cscript%3E")));
    QCOMPARE(unknown.status, 400);
    QVERIFY(QString::fromUtf8(unknown.body).contains(invalid));
    QVERIFY(!unknown.body.contains("<script>"));
}

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(TestLocalService)
#include "tst_localservice.moc"
