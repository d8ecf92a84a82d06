/*
 * Runs end-to-end tests of the desktop client's session against one local service, which starts
 * once for the whole run and keeps its database across tests. Each test receives a client built
 * the way the application builds it, inside a fresh temporary directory. A second makeClient over
 * the same files stands for a restart of the program. Tests drive sign-in, sign-out, provider
 * callbacks, password reset, e-mail verification and second-factor enrolment through
 * SessionController and the form objects. They then check the controller's status and address, the
 * cookie store, and rows in the service's database. Some tests put ScriptedTransport in place of
 * the bridge to control timing and failures.
 */
#include "authforms.h"
#include "authrules.h"
#include "bridge.h"
#include "bridgetransport.h"
#include "cookiestore.h"
#include "faketransport.h"
#include "httpplugin.h"
#include "localservice.h"
#include "localstore.h"
#include "router.h"
#include "screendata.h"
#include "serviceclient.h"
#include "sessioncontroller.h"
#include "signinform.h"

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace wendox;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Several tests send this address upper-cased and then compare the user the service returns
// against this exact text, so the service must match addresses regardless of case.
const QString demoEmail = u"alex.morgan@harbourbuild.example"_s;

// One client as the application builds it: the bridge with the http plugin
// over a cookie store read from disk, its transport, the local store opened
// from its file, and a session with its screen-data loader.
struct Client {
    // Held shared because makeClient also hands it to LocalStore::install, and cleanup clears that
    // installed copy separately.
    std::shared_ptr<LocalStore> store;
    // HttpPlugin and BridgeTransport are built from *bridge. Members are destroyed in reverse
    // order of declaration, so session, transport, http and cookies all go before the bridge.
    std::unique_ptr<Bridge> bridge;
    std::unique_ptr<CookieStore> cookies;
    std::unique_ptr<HttpPlugin> http;
    // Shared because SessionController is constructed from this shared_ptr.
    std::shared_ptr<BridgeTransport> transport;
    std::unique_ptr<SessionController> session;
    // Appended in call order by the openExternal hook and never cleared, so tests read the last
    // entry or count from a saved size.
    QList<QUrl> opened; // what the system browser was asked to open
};

// The state value a provider sign-in's address carries.
QString stateOf(const QUrl &url)
{
    // Yields an empty string when the address carries no state item.
    return QUrlQuery(url).queryItemValue(u"state"_s);
}

// A transport that answers every request after a short wait with a scripted
// answer, or fails as when the service cannot be reached.
class ScriptedTransport : public test::FakeTransport {
public:
    // Counted on entry, before the wait, so a second send started while the first is still waiting
    // would already show here.
    int sent = 0;
    QList<QString> urls;
    // A status and body pair; each send wraps the body again in a new one-chunk body.
    std::optional<std::pair<int, QByteArray>> answer; // nothing: unreachable

    // The session builds request URLs from this base, which is why the URLs the tests expect begin
    // with it; send answers every request itself and contacts nothing.
    QString serviceBaseUrl() const override { return u"https://127.0.0.1:9"_s; }
    QCoro::Task<Result<ServiceResponse>> send(ServiceRequest request) override
    {
        // The 50 ms timer keeps each request in flight long enough for a test to see the form
        // submitting and to try a second submit during it.
        ++sent;
        urls.append(request.url);
        QTimer timer;
        timer.start(50ms);
        co_await timer;
        // With no answer set, the failure text matches a refused connection, which the sign-in
        // form reports as a network error.
        if (!answer)
            co_return Result<ServiceResponse>::failure(QString::fromLatin1("Connection refused"));
        ServiceResponse response;
        response.status = answer->first;
        response.body = std::make_shared<test::OneChunkBody>(answer->second);
        co_return response;
    }
};

// Filled only while captureLog is installed. Tests clear it, install the handler just around one
// awaited call and restore the previous handler at once, so the list holds that call's messages.
// Message type and context are dropped.
QStringList capturedLog;
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedLog.append(message);
}

} // namespace

// Each private slot is a test case that QTest runs between init and cleanup. Slots ending in _data
// fill the row table that the slot of the same name reads with QFETCH.
class TestSessionFlow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    // init builds m_client, so every test begins with a signed-out client and empty files.
    void init();
    void cleanup();

    void signInSurvivesRestartAndSignOutRevokes();
    void formAnswers_data();
    void formAnswers();
    void unreachableServiceAndSecondSubmit();
    void startUpCheckGivesUpAfterItsTimeout();
    void accountExistsSwitchesToLogin();
    void signOutFailureOnlyLogs();
    void signInWithAPasswordOlderThanTheRules();
    void signOutOfflineForgetsTheSession();
    void providerCallback_data();
    void providerCallback();
    void providerCallbackAfterColdStart_data();
    void providerCallbackAfterColdStart();
    void providerTokenIsOneTime();
    void providerStartOpensTheBrowser();
    void helpOpensTheSystemsPrograms();
    void passwordResetByEmailedLink();
    void supportRequestReachesTheOutbox();
    void signUpPasswordRulesOnTheService_data();
    void signUpPasswordRulesOnTheService();
    void signUpCreatesAnUnverifiedAccount();
    void verifyEmailWithTheMailedCode();
    void verifyEmailAddressFromTheLink();
    void secondFactorEnrolmentAndSignIn();

private:
    // `clockShiftMs` moves the session's clock ahead of the real one.
    std::unique_ptr<Client> makeClient(qint64 clockShiftMs = 0);
    // Returns an empty string if the database insert fails or if the service's provider page leads
    // anywhere but the native callback page.
    QString issueProviderLink(const QString &returnTo, const QString &state);

    // Both files live under m_dir, so init's fresh directory gives each test no cookies and no
    // local database. Later makeClient calls within the same test reopen them.
    QString cookieFile() const { return m_dir.filePath(u"cache/.cookies"_s); }
    QString storeFile() const { return m_dir.filePath(u"data/local.sqlite"_s); }

    // Started in initTestCase and shared by all tests, so accounts, sessions and outbox rows made
    // by one test stay for the tests after it.
    test::LocalService m_service;
    QTemporaryDir m_dir;
    // Made in init and reset in cleanup; tests also reset and rebuild it to simulate the program
    // ending and starting again.
    std::unique_ptr<Client> m_client;
};

void TestSessionFlow::initTestCase()
{
    m_service.setDemoIdentityProviders(true);
    // A failure here stops the whole run, since no test can work without the service.
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void TestSessionFlow::cleanupTestCase()
{
    m_service.stop();
}

void TestSessionFlow::init()
{
    // Removes the previous test's directory. Assigning a new QTemporaryDir then gives a new, empty
    // path for the files below.
    m_dir.remove();
    m_dir = QTemporaryDir();
    QVERIFY(m_dir.isValid());
    // Depends on the new directory already existing, because the store and cookie files are opened
    // inside it.
    m_client = makeClient();
}

void TestSessionFlow::cleanup()
{
    // The client goes first, so its session and transport are gone before the installed store is
    // cleared.
    m_client.reset();
    LocalStore::install(nullptr);
    // Destroys objects queued with deleteLater during the test, so none of them outlive it into
    // the next one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::unique_ptr<Client> TestSessionFlow::makeClient(qint64 clockShiftMs)
{
    // Every client takes its base URL, domain and SSL configuration from the running service, so
    // requests reach that service.
    const AppConfig config = m_service.clientConfig();
    auto client = std::make_unique<Client>();
    // Opened from the same file on every call within a test, which is how state carries across a
    // simulated restart.
    client->store = std::make_shared<LocalStore>(storeFile());
    // Installed before the session is built; a later makeClient replaces the installed store with
    // its own.
    LocalStore::install(client->store);
    client->bridge =
        std::make_unique<Bridge>(UrlScope::forService(config.serviceBaseUrl, config.serviceDomain),
                                 FileScope(m_dir.filePath(u"data"_s)));
    client->cookies = std::make_unique<CookieStore>(cookieFile());
    // Reads any cookies a previous client in this test wrote, which is what keeps a restarted
    // client signed in.
    client->cookies->load();
    client->http = std::make_unique<HttpPlugin>(*client->bridge, *client->cookies, config.sslConfiguration());
    // Handlers are registered under the name "http"; the transport's requests go through the
    // bridge to these handlers.
    client->bridge->registerPlugin(u"http"_s, client->http->handlers());
    client->transport =
        std::make_shared<BridgeTransport>(*client->bridge, u"main"_s, config.serviceBaseUrl.toString());
    // The lambda captures the raw address because the unique_ptr itself is moved out on return.
    // The Client object does not move, so the address stays valid while the client lives.
    Client *raw = client.get();
    SessionController::Hooks hooks;
    // Records the address and reports success without launching anything, so tests can inspect
    // what the browser or mail program would have received.
    hooks.openExternal = [raw](QUrl url) -> QCoro::Task<bool> {
        raw->opened.append(url);
        co_return true;
    };
    // Fixed, so tests can find this zone stored on the account after a sign-in or verification.
    hooks.timeZone = [] {
        return u"Australia/Hobart"_s;
    };
    // Only the session's clock is shifted. For example, a shift equal to providerStateLifetimeMs
    // makes a state saved by an earlier client look exactly one lifetime old.
    hooks.now = [clockShiftMs] {
        return QDateTime::currentMSecsSinceEpoch() + clockShiftMs;
    };
    client->session = std::make_unique<SessionController>(client->transport, hooks);
    // Attaches the screen-data loader to this session; tests call it again with the same session
    // to reach that loader.
    ScreenData::forSession(client->session.get());
    return client;
}

// Walks the provider stand-in as a browser would, up to the page that builds
// the scheme link, and builds that link.
QString TestSessionFlow::issueProviderLink(const QString &returnTo, const QString &state)
{
    // An account the provider already knows: the page signs it in without its password.
    if (!m_service.execute(
            u"INSERT OR IGNORE INTO provider_links (user_id, provider, email, name, linked_at)"
            " SELECT id, 'google', email, '', '2024-01-01T00:00:00Z' FROM users WHERE email = ?"_s,
            {demoEmail}))
        return {};
    // Passes the same query items a client start address carries, with the caller's state, so the
    // service answers with the callback address it would send the browser to.
    const QUrl callback = m_service.providerSignIn(u"google"_s, demoEmail,
                                                   {{u"returnTo"_s, returnTo},
                                                    {u"native"_s, u"1"_s},
                                                    {u"platform"_s, u"desktop"_s},
                                                    {u"state"_s, state}});
    if (callback.path() != u"/auth/native-callback") {
        qWarning() << "provider stand-in went to" << callback;
        return {};
    }
    // The query is kept fully encoded, so the token, state and returnTo pass into the
    // custom-scheme link unchanged.
    return u"wendox://oauth-callback?"_s + callback.query(QUrl::FullyEncoded);
}

void TestSessionFlow::signInSurvivesRestartAndSignOutRevokes()
{
    SessionController &session = *m_client->session;
    // Before check has run, a new session reports Checking; with no cookie on disk, check ends in
    // SignedOut at /auth.
    QCOMPARE(session.status(), SessionController::Status::Checking);
    QCoro::waitFor(session.check());
    QCOMPARE(session.status(), SessionController::Status::SignedOut);
    QCOMPARE(session.address(), u"/auth"_s);

    // The service answers redirectTo "/": the desktop lands on the dashboard.
    const FormAnswer answer =
        QCoro::waitFor(session.signIn(demoEmail.toUpper(), m_service.demoPassword(), u"/"_s, false));
    // On failure, prints the error the answer put on the email field.
    QVERIFY2(answer.success, qPrintable(answer.fieldErrors.value(u"email"_s)));
    QCOMPARE(answer.body.value(u"redirectTo"_s).toString(), u"/"_s);
    QCOMPARE(session.status(), SessionController::Status::SignedIn);
    QCOMPARE(session.address(), u"/dashboard"_s);
    QCOMPARE(session.userName(), u"Alex Morgan"_s);
    // The time zone comes from the hook and reaches the account during sign-in.
    QCOMPARE(
        m_service.queryValue(u"SELECT time_zone FROM users WHERE email = '%1'"_s.arg(demoEmail)).toString(),
        u"Australia/Hobart"_s);
    const QList<QNetworkCookie> cookies = m_client->cookies->allCookies();
    QCOMPARE(cookies.size(), 1);
    // Polls, because the cookie store may write its file after sign-in has already returned.
    QTRY_VERIFY(QFile::exists(cookieFile()));

    // A restart reads the session from the cookie store on disk.
    m_client.reset();
    m_client = makeClient();
    SessionController &restarted = *m_client->session;
    QCoro::waitFor(restarted.check());
    QCOMPARE(restarted.status(), SessionController::Status::SignedIn);
    QCOMPARE(restarted.address(), u"/dashboard"_s);
    QCOMPARE(restarted.user().value(u"email"_s).toString(), demoEmail);

    QCoro::waitFor(restarted.signOut());
    QCOMPARE(restarted.status(), SessionController::Status::SignedOut);
    QCOMPARE(restarted.address(), u"/auth"_s);
    QVERIFY(restarted.user().isEmpty());
    // The old cookie, replayed elsewhere, is refused: the service revoked the session.
    test::ServiceClient replay(m_service.clientConfig());
    replay.cookieJar()->setCookiesFromUrl(cookies, m_service.baseUrl());
    QCOMPARE(replay.get(u"/api/layout"_s).status, 401);
}

void TestSessionFlow::formAnswers_data()
{
    // Each row holds the credentials to send, the one field expected to carry an error, and that
    // error's text.
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("message");
    // `error` of the answer goes on the main field.
    QTest::newRow("wrong password") << demoEmail << u"Wrong-password-1"_s << u"email"_s
                                    << u"Invalid email or password"_s;
    // Expects the same text as a wrong password, so the answer cannot tell an unknown account from
    // a known one.
    QTest::newRow("unknown account") << u"nobody@harbourbuild.example"_s << u"Some-password-1"_s << u"email"_s
                                     << u"Invalid email or password"_s;
    // `form.errors` go on their own fields.
    QTest::newRow("address refused by the service")
        << u"not-an-address"_s << u"x"_s << u"email"_s << u"Invalid email address"_s;
    // A null QString is sent as the password, and the service names the password field.
    QTest::newRow("empty password") << demoEmail << QString() << u"password"_s << u"Password is required"_s;
}

void TestSessionFlow::formAnswers()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, field);
    QFETCH(QString, message);
    // Sent as it is, past the form's own checks, to see the service's answer handled.
    const QJsonObject body{{u"email"_s, email}, {u"password"_s, password}};
    // The last argument names the field that the answer's general `error` is placed on.
    const FormAnswer answer =
        QCoro::waitFor(submitForm(*m_client->transport, u"/api/auth/login"_s, body, u"email"_s));
    QVERIFY(!answer.success);
    // Exactly one field error: the expected field and no other.
    QCOMPARE(answer.fieldErrors.size(), 1);
    QCOMPARE(answer.fieldErrors.value(field), message);
    // A refused login must not leave a cookie behind.
    QCOMPARE(m_client->cookies->allCookies().size(), 0);
}

void TestSessionFlow::unreachableServiceAndSecondSubmit()
{
    auto transport = std::make_shared<ScriptedTransport>();
    // Built without hooks; this test only needs the transport.
    SessionController session(transport);
    SignInForm form;
    form.setSession(&session);
    form.setEmail(demoEmail);
    form.setPassword(u"Valid-password-1"_s);
    QSignalSpy submitting(&form, &SignInForm::submittingChanged);
    form.submit();
    // submit returns before the request finishes; the 50 ms wait keeps submitting true here.
    QVERIFY(form.submitting());
    form.submit(); // ignored while the first runs
    // Polls until the scripted failure arrives after its wait.
    QTRY_VERIFY(!form.submitting());
    QCOMPARE(transport->sent, 1);
    QCOMPARE(form.emailError(), u"Network error. Please try again."_s);
    QCOMPARE(form.passwordError(), QString());
    // Two changes: true when the request started and false when it ended.
    QCOMPARE(submitting.count(), 2);

    // The form's own checks stop the request before it leaves: logging in
    // needs a password, creating an account one that meets today's rules.
    form.setPassword(QString());
    form.submit();
    QCOMPARE(form.passwordError(), u"Password is required"_s);
    QVERIFY(!form.submitting());
    QCOMPARE(transport->sent, 1);
    // switchMode moves to account creation, where the full password rules apply; "short" fails the
    // length rule.
    form.switchMode();
    form.setEmail(demoEmail);
    form.setPassword(u"short"_s);
    form.submit();
    QCOMPARE(form.passwordError(), u"Password must be at least 8 characters"_s);
    QVERIFY(!form.submitting());
    QCOMPARE(transport->sent, 1);
}

void TestSessionFlow::startUpCheckGivesUpAfterItsTimeout()
{
    // A service that takes the connection and never answers.
    QTcpServer silent;
    // The server listens but the test never accepts or answers the connection, so the request
    // waits until the session's own timeout.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const QString base = u"http://127.0.0.1:%1"_s.arg(silent.serverPort());
    // The URL scope pattern covers every path under the silent server.
    Bridge bridge(UrlScope({base + u"/**"_s}), FileScope(m_dir.filePath(u"data"_s)));
    CookieStore cookies(m_dir.filePath(u"silent-cookies"_s));
    HttpPlugin http(bridge, cookies, m_service.clientConfig().sslConfiguration());
    bridge.registerPlugin(u"http"_s, http.handlers());
    SessionController session(std::make_shared<BridgeTransport>(bridge, u"main"_s, base));
    // The timeout is 500 ms; the check below accepts 450 ms, so a timer that fires slightly early
    // still passes.
    session.setLayoutTimeout(500);
    QElapsedTimer elapsed;
    elapsed.start();
    QCoro::waitFor(session.check());
    QVERIFY(elapsed.elapsed() >= 450);
    // Confirms the request really reached the server, rather than failing before connecting.
    QVERIFY(silent.hasPendingConnections() || silent.waitForNewConnection(0));
    // Nothing kept to start from and no answer: the failure page, with "Reload".
    QCOMPARE(session.status(), SessionController::Status::Failed);
    // With no kept data and no answer, the session reaches Failed and shows the failure page at
    // "/".
    QCOMPARE(session.address(), u"/"_s);
}

void TestSessionFlow::accountExistsSwitchesToLogin()
{
    auto transport = std::make_shared<ScriptedTransport>();
    // A 409 with accountExists true, the answer the service gives for an address that already has
    // an account.
    transport->answer = {409,
                         R"({"success":false,"error":"An account already exists","accountExists":true})"};
    SessionController session(transport);
    // The returnTo is percent-encoded in the address, and the form exposes it decoded.
    session.navigate(u"/auth?mode=signup&returnTo=%2Fo1%2Fdashboard"_s);
    SignInForm form;
    form.setSession(&session);
    QCOMPARE(form.mode(), u"signup"_s);
    QCOMPARE(form.returnTo(), u"/o1/dashboard"_s);
    // Shown on another address (a link that arrived signed out), signing in goes back there.
    session.navigate(u"/o1/p1/documents?tab=1"_s);
    QCOMPARE(form.returnTo(), u"/o1/p1/documents?tab=1"_s);
    session.navigate(u"/auth"_s);
    QCOMPARE(form.returnTo(), u"/"_s);
    session.navigate(u"/auth?mode=signup&returnTo=%2Fo1%2Fdashboard"_s);
    QSignalSpy toasts(&form, &SignInForm::toastRequested);
    // Mixed case, to show the form keeps what was typed when it switches modes.
    form.setEmail(u"Alex@Build.example"_s);
    form.setPassword(u"Valid-password-1"_s);
    QCoro::waitFor(form.submitAndWait());
    // Exactly one request, to signup, even though the form ends in login mode.
    QCOMPARE(transport->urls, QList<QString>{u"https://127.0.0.1:9/api/auth/signup"_s});
    QCOMPARE(form.mode(), u"login"_s);
    QCOMPARE(form.email(), u"Alex@Build.example"_s);
    QCOMPARE(form.password(), u"Valid-password-1"_s);
    QCOMPARE(form.emailError(), u"An account already exists"_s);
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(toasts.at(0), (QVariantList{u"info"_s, u"You already have an account. Log in to continue."_s}));
}

void TestSessionFlow::signOutFailureOnlyLogs()
{
    // With no answer set, the sign-out request fails as if the service could not be reached.
    auto transport = std::make_shared<ScriptedTransport>();
    SessionController session(transport);
    session.navigate(u"/dashboard"_s);
    capturedLog.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    QCoro::waitFor(session.signOut());
    qInstallMessageHandler(previous);
    QCOMPARE(transport->urls, QList<QString>{u"https://127.0.0.1:9/api/auth/signout"_s});
    // The failure leaves exactly one log line, and the session still ends signed out at /auth.
    QCOMPARE(capturedLog, QStringList{u"[Logout] API signout failed, continuing to auth page"_s});
    QCOMPARE(session.status(), SessionController::Status::SignedOut);
    QCOMPARE(session.address(), u"/auth"_s);
}

void TestSessionFlow::signInWithAPasswordOlderThanTheRules()
{
    // An account whose password was set before today's rules.
    const QString email = u"lena.fischer@harbourbuild.example"_s;
    const QString older = u"harbour"_s;
    // The local rules refuse this password, which is what makes the case meaningful.
    QCOMPARE(auth::passwordError(older), u"Password must be at least 8 characters"_s);
    // The service stores it directly, as for an account from before the rules.
    QVERIFY(m_service.setPassword(email, older));

    SessionController &session = *m_client->session;
    QCoro::waitFor(session.check());
    SignInForm form;
    form.setSession(&session);
    QCOMPARE(form.mode(), u"login"_s);
    form.setEmail(email);
    form.setPassword(older);
    // Login mode sends the password without applying the creation rules, so the old password still
    // signs in.
    QCoro::waitFor(form.submitAndWait());
    QCOMPARE(form.emailError(), QString());
    QCOMPARE(form.passwordError(), QString());
    QCOMPARE(session.status(), SessionController::Status::SignedIn);
    QCOMPARE(session.user().value(u"email"_s).toString(), email);
    QCOMPARE(session.address(), u"/dashboard"_s);
}

void TestSessionFlow::signOutOfflineForgetsTheSession()
{
    SessionController &session = *m_client->session;
    QCoro::waitFor(session.check());
    QVERIFY(QCoro::waitFor(session.signIn(demoEmail, m_service.demoPassword(), u"/"_s, false)).success);
    QCOMPARE(session.status(), SessionController::Status::SignedIn);
    // Signing in leaves a layout kept by the session's screen-data loader.
    QVERIFY(ScreenData::forSession(&session)->keptLayout());
    const QList<QNetworkCookie> cookies = m_client->cookies->allCookies();
    QCOMPARE(cookies.size(), 1);

    // The service is out of reach when the user signs out.
    m_service.stop();
    // If a check fails before the service is brought back, the scope guard restarts it, so later
    // tests still have a service.
    bool serviceBack = false;
    const auto restartService = qScopeGuard([&] {
        if (!serviceBack)
            m_service.start();
    });
    QCoro::waitFor(session.signOut());
    QCOMPARE(session.status(), SessionController::Status::SignedOut);
    QCOMPARE(session.address(), u"/auth"_s);
    // With the service unreachable, sign-out still empties the local cookie store.
    QVERIFY(m_client->cookies->allCookies().isEmpty());
    // On disk already, not only when the program ends.
    CookieStore onDisk(cookieFile());
    QCOMPARE(onDisk.load(), CookieStore::LoadResult::Loaded);
    QVERIFY(onDisk.allCookies().isEmpty());

    // A fresh start while the service is still away draws nothing of the account.
    m_client.reset();
    m_client = makeClient();
    // The new client has no kept layout, so nothing of the account can be drawn.
    QVERIFY(!ScreenData::forSession(m_client->session.get())->keptLayout());
    // Starts the check without awaiting it; the QTRY below polls until it gives up.
    m_client->session->startCheck();
    // Without the service and with nothing kept: the failure page, no account.
    QTRY_COMPARE(m_client->session->status(), SessionController::Status::Failed);
    QVERIFY(m_client->session->user().isEmpty());

    // The service never heard of the sign-out: the old cookie still opens the
    // session there, so only forgetting it here keeps the next start signed out.
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    serviceBack = true;
    test::ServiceClient replay(m_service.clientConfig());
    replay.cookieJar()->setCookiesFromUrl(cookies, m_service.baseUrl());
    // 200 here shows the service-side session is still valid, so only the local forgetting keeps
    // the client signed out.
    QCOMPARE(replay.get(u"/api/layout"_s).status, 200);
    m_client.reset();
    m_client = makeClient();
    QCoro::waitFor(m_client->session->check());
    QCOMPARE(m_client->session->status(), SessionController::Status::SignedOut);
    QVERIFY(m_client->cookies->allCookies().isEmpty());
}

void TestSessionFlow::providerCallback_data()
{
    QTest::addColumn<QString>("link");  // "{issued}" is replaced by a link the service issued
    QTest::addColumn<QString>("state"); // the state the link carries: "{pending}" is the right one
    // The expected session address after the callback, and whether the session ends signed in.
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("signedIn");

    // {pending} is the live pending state, so the only fault in this link is the missing token.
    QTest::newRow("no token") << u"wendox://oauth-callback?returnTo=%2Fprojects&state={pending}"_s
                              << QString() << u"/auth?error=missing_token"_s << false;
    // A token the service never issued fails at the exchange, not at the state check.
    QTest::newRow("unknown token") << u"wendox://oauth-callback?token=forged&returnTo=%2F&state={pending}"_s
                                   << QString() << u"/auth?error=token_exchange_failed"_s << false;
    // An issued link whose state is empty, which fails the state check.
    QTest::newRow("no state") << u"{issued}"_s << QString() << u"/auth?error=callback_error"_s << false;
    QTest::newRow("another state") << u"{issued}"_s << u"someone-else"_s << u"/auth?error=callback_error"_s
                                   << false;
    // The issued link carries returnTo "/settings/account/profile?tab=open" while the start used
    // "/settings/account/profile". The expected address shows the link's own returnTo wins.
    QTest::newRow("answer's returnTo")
        << u"{issued}"_s << u"{pending}"_s << u"/settings/account/profile?tab=open"_s << true;
}

void TestSessionFlow::providerCallback()
{
    QFETCH(QString, link);
    QFETCH(QString, state);
    QFETCH(QString, address);
    QFETCH(bool, signedIn);
    SessionController &session = *m_client->session;
    QCoro::waitFor(session.check());
    // Building the provider address records its state as the pending one; only this state is
    // expected to pass.
    const QString pending = stateOf(session.providerUrl(u"google"_s, u"/settings/account/profile"_s));
    // A length of at least 40 is required of each pending state.
    QVERIFY(pending.size() >= 40);
    // Substitutes only after the pending state exists; the issued link embeds the already
    // substituted state.
    state.replace(u"{pending}"_s, pending);
    if (link == u"{issued}")
        link = issueProviderLink(u"/settings/account/profile?tab=open"_s, state);
    link.replace(u"{pending}"_s, pending);
    QVERIFY(!link.isEmpty());
    // Empty for the rows without a token, which skips the log check below.
    const QString token = QUrlQuery(QUrl(link)).queryItemValue(u"token"_s);

    capturedLog.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    QCoro::waitFor(session.completeProviderSignIn(link));
    qInstallMessageHandler(previous);

    QCOMPARE(session.address(), address);
    QCOMPARE(session.status() == SessionController::Status::SignedIn, signedIn);
    // providerInfoPending is expected to be set exactly when the callback signed in.
    QCOMPARE(session.providerInfoPending(), signedIn);
    QCOMPARE(m_client->cookies->allCookies().isEmpty(), !signedIn);
    // No captured log line may contain the token.
    for (const QString &line : std::as_const(capturedLog))
        QVERIFY2(token.isEmpty() || !line.contains(token), qPrintable(line));
}

void TestSessionFlow::providerCallbackAfterColdStart_data()
{
    QTest::addColumn<qint64>("later"); // from the start to the callback
    QTest::addColumn<bool>("signedIn");
    // The lifetime of a saved provider state, read from SessionController itself, so the rows
    // follow any change to it.
    const qint64 lifetime = SessionController::providerStateLifetimeMs;
    QTest::newRow("at once") << qint64(0) << true;
    // Shifts the new session's clock to 60 000 ms before the state would expire.
    QTest::newRow("a minute before it expires") << lifetime - 60 * 1000 << true;
    // A shift of exactly the lifetime already counts as expired.
    QTest::newRow("expired") << lifetime << false;
}

void TestSessionFlow::providerCallbackAfterColdStart()
{
    QFETCH(qint64, later);
    QFETCH(bool, signedIn);
    // The program that started the sign-in ends while the browser is open.
    QCoro::waitFor(m_client->session->check());
    // Starting the sign-in opens the browser through the hook; the state is read from the address
    // it opened.
    QVERIFY(
        QCoro::waitFor(m_client->session->startProviderSignIn(u"google"_s, u"/settings/account/profile"_s)));
    const QString state = stateOf(m_client->opened.constFirst());
    // Ends the first program. Only what reached the files under m_dir can carry the state to the
    // next client.
    m_client.reset();
    const QString link = issueProviderLink(u"/settings/account/profile"_s, state);
    QVERIFY(!link.isEmpty());

    // The callback link starts a new one over the same store.
    m_client = makeClient(later);
    SessionController &session = *m_client->session;
    QCoro::waitFor(session.check());
    QCoro::waitFor(session.completeProviderSignIn(link));
    QCOMPARE(session.status() == SessionController::Status::SignedIn, signedIn);
    QCOMPARE(session.address(), signedIn ? u"/settings/account/profile"_s : u"/auth?error=callback_error"_s);
    QCOMPARE(m_client->cookies->allCookies().isEmpty(), !signedIn);
    if (!signedIn)
        return;

    // The state was used up: the same state with a fresh token of its own is
    // refused in yet another run (a valid token would have signed in).
    const QString replay = issueProviderLink(u"/"_s, state);
    QVERIFY(!replay.isEmpty());
    m_client.reset();
    m_client = makeClient(later);
    QCoro::waitFor(m_client->session->completeProviderSignIn(replay));
    QCOMPARE(m_client->session->address(), u"/auth?error=callback_error"_s);
}

void TestSessionFlow::providerTokenIsOneTime()
{
    SessionController &session = *m_client->session;
    QCoro::waitFor(session.check());
    // The link is issued against this session's pending state, so the first completion signs in.
    const QString link = issueProviderLink(u"/"_s, stateOf(session.providerUrl(u"microsoft"_s, u"/"_s)));
    QCoro::waitFor(session.completeProviderSignIn(link));
    QCOMPARE(session.address(), u"/dashboard"_s);
    QCOMPARE(session.status(), SessionController::Status::SignedIn);

    // The same link again, even carrying a fresh state, is not a second sign-in.
    const std::unique_ptr<Client> other = makeClient();
    const QString fresh = stateOf(other->session->providerUrl(u"microsoft"_s, u"/"_s));
    QUrl replay(link);
    QUrlQuery query(replay);
    // The old state item is removed before the fresh one is added, so the link carries only one
    // state.
    query.removeAllQueryItems(u"state"_s);
    query.addQueryItem(u"state"_s, fresh);
    replay.setQuery(query);
    QCoro::waitFor(other->session->completeProviderSignIn(replay.toString()));
    // The state is valid, so the refusal comes from the token exchange: the token was already
    // spent.
    QCOMPARE(other->session->address(), u"/auth?error=token_exchange_failed"_s);
    QVERIFY(other->cookies->allCookies().isEmpty());
}

void TestSessionFlow::providerStartOpensTheBrowser()
{
    SessionController &session = *m_client->session;
    // The returnTo holds its own '?' and '='; decoded, it must come back exactly.
    QVERIFY(QCoro::waitFor(session.startProviderSignIn(u"apple"_s, u"/p/1?x=y"_s)));
    QCOMPARE(m_client->opened.size(), 1);
    const QUrl opened = m_client->opened.constFirst();
    QCOMPARE(opened.path(), u"/auth/apple"_s);
    const QUrlQuery query(opened);
    QCOMPARE(query.queryItemValue(u"returnTo"_s, QUrl::FullyDecoded), u"/p/1?x=y"_s);
    QCOMPARE(query.queryItemValue(u"native"_s), u"1"_s);
    QCOMPARE(query.queryItemValue(u"platform"_s), u"desktop"_s);
    const QString first = query.queryItemValue(u"state"_s);
    // Each start makes a new state of at least 40 characters.
    QVERIFY(first.size() >= 40);

    // A second start replaces the state: only the latest start's callback is taken.
    QVERIFY(QCoro::waitFor(session.startProviderSignIn(u"google"_s, u"//evil.example"_s)));
    QVERIFY(stateOf(m_client->opened.last()) != first);
    QCOMPARE(QUrlQuery(m_client->opened.last()).queryItemValue(u"returnTo"_s, QUrl::FullyDecoded), u"/"_s);
    // A callback carrying the first state is refused once a later start has replaced it.
    QCoro::waitFor(session.completeProviderSignIn(issueProviderLink(u"/"_s, first)));
    QCOMPARE(session.address(), u"/auth?error=callback_error"_s);

    // An unknown provider name opens nothing (the count stays 2), returns false, and moves the
    // session to an error address.
    QVERIFY(!QCoro::waitFor(session.startProviderSignIn(u"myspace"_s, u"/"_s)));
    QCOMPARE(session.address(), u"/auth?error=desktop_oauth_failed"_s);
    QCOMPARE(m_client->opened.size(), 2);
}

// Help > Documentation opens the help page in the browser; "Report a Bug" a new
// e-mail to the support address of the build in the mail program.
void TestSessionFlow::helpOpensTheSystemsPrograms()
{
    SessionController &session = *m_client->session;
    // Counted from here, because earlier sign-ins in this client may already have opened
    // addresses.
    const qsizetype before = m_client->opened.size();
    session.openHelp();
    session.reportBug();
    session.openHelp(u"setup/project-code"_s);
    // A path that climbs out of the help pages falls back to the help root.
    session.openHelp(u"../../admin"_s); // not a page of ours: the help centre
    QCOMPARE(m_client->opened.size(), before + 4);
    QCOMPARE(m_client->opened.at(before).path(), u"/help"_s);
    QCOMPARE(m_client->opened.at(before + 2).path(), u"/help/setup/project-code"_s);
    QCOMPARE(m_client->opened.at(before + 3).path(), u"/help"_s);
    // reportBug was the second call, so its mail address sits at before + 1.
    const QUrl mail = m_client->opened.at(before + 1);
    QCOMPARE(mail.scheme(), u"mailto"_s);
    // The mailto path is the support address from the build settings.
    QCOMPARE(mail.path(), AppConfig::fromBuildSettings().supportEmail);
    QVERIFY(QUrlQuery(mail)
                .queryItemValue(u"subject"_s, QUrl::FullyDecoded)
                .startsWith(u"Bug report: Wendox v"_s));
}

void TestSessionFlow::passwordResetByEmailedLink()
{
    const QString email = u"jo.tanaka@sparkline.example"_s;
    SessionController &session = *m_client->session;
    // Signs in first, so the test can also check that the reset ends this session.
    QCoro::waitFor(session.signIn(email, m_service.demoPassword(), u"/"_s, false));
    QCOMPARE(session.status(), SessionController::Status::SignedIn);

    // The dialog: the request, its texts, and closing itself after two seconds.
    SignInForm dialog;
    dialog.setSession(&session);
    QSignalSpy toasts(&dialog, &SignInForm::toastRequested);
    QSignalSpy closed(&dialog, &SignInForm::resetFinished);
    // Padded and mixed case; the outbox query below finds the mail under the trimmed, lower-case
    // address.
    dialog.setResetEmail(u"  Jo.Tanaka@sparkline.example "_s);
    QCoro::waitFor(dialog.requestResetAndWait());
    QCOMPARE(dialog.resetError(), QString());
    QCOMPARE(dialog.resetMessage(), u"Check your email for password reset instructions!"_s);
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(toasts.at(0), (QVariantList{u"success"_s, u"Password reset email sent successfully"_s}));
    // The dialog closes itself after two seconds; waiting up to 4000 ms leaves margin.
    QVERIFY(closed.wait(4000));
    QCOMPARE(dialog.resetEmail(), QString());

    const QString mail =
        m_service.queryValue(u"SELECT body FROM outbox WHERE recipient = '%1' ORDER BY id DESC"_s.arg(email))
            .toString();
    // Takes everything after the first "token=" in the newest mail to this address, trimmed.
    const QString token = mail.section(u"token="_s, 1).trimmed();
    QVERIFY2(token.size() >= 40, qPrintable(mail));

    session.navigate(u"/auth/reset-password?token="_s + token);
    ResetPasswordForm form;
    form.setSession(&session);
    QSignalSpy formToasts(&form, &ResetPasswordForm::toastRequested);
    // The fields are set as properties, the way the screen binds them.
    form.setProperty("password", u"Newpassword1"_s);
    form.setProperty("confirmPassword", u"Newpassword2"_s);
    QCoro::waitFor(form.submitAndWait());
    // A mismatch is caught by the form and only the confirm field carries the error.
    QCOMPARE(form.errors(), (QVariantMap{{u"confirmPassword"_s, u"Passwords don't match"_s}}));
    form.setProperty("confirmPassword", u"Newpassword1"_s);
    QCoro::waitFor(form.submitAndWait());
    QCOMPARE(form.errors(), QVariantMap());
    QCOMPARE(formToasts.size(), 1);
    QCOMPARE(formToasts.at(0),
             (QVariantList{u"success"_s, u"Password reset successfully. Redirecting..."_s}));
    QCOMPARE(session.address(), u"/auth"_s);

    // The old session and the old password are gone; the new password signs in; the link is spent.
    QCoro::waitFor(session.check());
    QCOMPARE(session.status(), SessionController::Status::SignedOut);
    QVERIFY(!QCoro::waitFor(session.signIn(email, m_service.demoPassword(), {}, false)).success);
    QVERIFY(QCoro::waitFor(session.signIn(email, u"Newpassword1"_s, u"/"_s, false)).success);
    // The same link after use is refused, and the error sits on the password field.
    session.navigate(u"/auth/reset-password?token="_s + token);
    ResetPasswordForm again;
    again.setSession(&session);
    again.setProperty("password", u"Otherpassword1"_s);
    again.setProperty("confirmPassword", u"Otherpassword1"_s);
    QCoro::waitFor(again.submitAndWait());
    QCOMPARE(again.errors(),
             (QVariantMap{{u"password"_s, u"This password reset link is invalid or has expired"_s}}));

    // Without a token there is nothing to reset.
    session.navigate(u"/auth/reset-password"_s);
    ResetPasswordForm tokenless;
    tokenless.setSession(&session);
    QCOMPARE(session.address(), u"/auth"_s);
}

void TestSessionFlow::supportRequestReachesTheOutbox()
{
    SupportRequestForm form;
    form.setSession(m_client->session.get());
    // A local check rejects the address, so the form is not sent.
    form.setProperty("email", u"not an address"_s);
    form.setProperty("name", u"Alex Morgan"_s);
    form.setProperty("message", u"Lost my phone"_s);
    QCoro::waitFor(form.submitAndWait());
    QCOMPARE(form.errors().value(u"email"_s).toString(), u"Enter a valid email address"_s);
    QVERIFY(!form.sent());

    // The count before the valid submit, since earlier tests may already have put mail in the
    // outbox.
    const qint64 before = m_service.queryValue(u"SELECT COUNT(*) FROM outbox"_s).toLongLong();
    form.setProperty("email", demoEmail);
    QCoro::waitFor(form.submitAndWait());
    QCOMPARE(form.errors(), QVariantMap());
    QVERIFY(form.sent());
    QCOMPARE(m_service.queryValue(u"SELECT COUNT(*) FROM outbox"_s).toLongLong(), before + 1);
    QVERIFY(m_service.queryValue(u"SELECT body FROM outbox ORDER BY id DESC"_s)
                .toString()
                .contains(u"Lost my phone"));
}

void TestSessionFlow::signUpPasswordRulesOnTheService_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    // Each row breaks exactly one rule; this one is 4 characters.
    QTest::newRow("short") << u"Ab1-"_s << u"Password must be at least 8 characters"_s;
    QTest::newRow("no upper case") << u"password-1"_s
                                   << u"Password must contain at least one uppercase letter"_s;
    QTest::newRow("no lower case") << u"PASSWORD-1"_s
                                   << u"Password must contain at least one lowercase letter"_s;
    QTest::newRow("no digit") << u"Password-x"_s << u"Password must contain at least one number"_s;
    QTest::newRow("no special character")
        << u"Password12"_s << u"Password must contain at least one special character"_s;
}

void TestSessionFlow::signUpPasswordRulesOnTheService()
{
    QFETCH(QString, password);
    QFETCH(QString, message);
    // Past the form's own checks: the service holds the same rules.
    const QJsonObject body{{u"email"_s, u"rules@newco.example"_s}, {u"password"_s, password}};
    // Sent straight to the service, so the error must come from the service's own copy of the
    // rules.
    const FormAnswer answer =
        QCoro::waitFor(submitForm(*m_client->transport, u"/api/auth/signup"_s, body, u"email"_s));
    QVERIFY(!answer.success);
    // The whole error map must equal this single password entry.
    QCOMPARE(answer.fieldErrors, (QHash<QString, QString>{{u"password"_s, message}}));
    // No account is created for the refused address.
    QCOMPARE(
        m_service.queryValue(u"SELECT COUNT(*) FROM users WHERE email = 'rules@newco.example'"_s).toInt(), 0);
    QCOMPARE(m_client->cookies->allCookies().size(), 0);
}

void TestSessionFlow::signUpCreatesAnUnverifiedAccount()
{
    SessionController &session = *m_client->session;
    QCoro::waitFor(session.check());
    // Navigating to the signup address puts the form in signup mode.
    session.navigate(u"/auth?mode=signup"_s);

    // An address that has an account: login mode, the info toast, the values kept.
    SignInForm existing;
    existing.setSession(&session);
    QSignalSpy toasts(&existing, &SignInForm::toastRequested);
    // An existing account in upper case still gets the login switch and the info toast.
    existing.setEmail(demoEmail.toUpper());
    existing.setPassword(u"Another-password-1"_s);
    QCoro::waitFor(existing.submitAndWait());
    QCOMPARE(existing.mode(), u"login"_s);
    QCOMPARE(existing.email(), demoEmail.toUpper());
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(toasts.at(0), (QVariantList{u"info"_s, u"You already have an account. Log in to continue."_s}));
    // The switch does not sign anyone in.
    QCOMPARE(session.status(), SessionController::Status::SignedOut);

    // A new address: an unverified account in an organisation of its own, a code in the outbox.
    const QString email = u"sam.new@newco.example"_s;
    session.navigate(u"/auth?mode=signup"_s);
    SignInForm form;
    form.setSession(&session);
    QCOMPARE(form.mode(), u"signup"_s);
    // Typed in mixed case; the checks below use the lower-case address.
    form.setEmail(u"Sam.New@NewCo.example"_s);
    form.setPassword(u"Fresh-password-1"_s);
    QCoro::waitFor(form.submitAndWait());
    QCOMPARE(form.emailError(), QString());
    QCOMPARE(form.passwordError(), QString());
    // The new account is signed in straight away but sent to the verification page, with the
    // address in its query.
    QCOMPARE(session.status(), SessionController::Status::SignedIn);
    QCOMPARE(session.path(), u"/auth/verify-email"_s);
    QCOMPARE(session.queryValue(u"email"_s), email);
    QCOMPARE(m_service.queryValue(u"SELECT verified FROM users WHERE email = '%1'"_s.arg(email)).toInt(), 0);
    // The account's organisation has exactly one member, the new user.
    QCOMPARE(
        m_service
            .queryValue(
                u"SELECT COUNT(*) FROM organisation_members m JOIN users u ON u.id = m.user_id"
                " WHERE m.organisation_id = (SELECT organisation_id FROM users WHERE email = '%1')"_s.arg(
                    email))
            .toInt(),
        1);
    const QString mail =
        m_service.queryValue(u"SELECT body FROM outbox WHERE recipient = '%1' ORDER BY id DESC"_s.arg(email))
            .toString();
    // On failure, prints the mail's body.
    QVERIFY2(QRegularExpression(u"\\b\\d{6}\\b"_s).match(mail).hasMatch(), qPrintable(mail));
    // Only a digest of the code is kept.
    QVERIFY(!m_service.queryValue(u"SELECT code_digest FROM email_codes"_s)
                 .toString()
                 .contains(QRegularExpression(u"\\b\\d{6}\\b"_s).match(mail).captured()));

    // Signing in again before verifying leads back to the verification.
    QCoro::waitFor(session.signOut());
    // Sign-in succeeds, yet the account goes back to verification until the address is verified.
    QVERIFY(QCoro::waitFor(session.signIn(email, u"Fresh-password-1"_s, u"/"_s, false)).success);
    QCOMPARE(session.path(), u"/auth/verify-email"_s);
}

namespace {

// The code in the newest message to `email`.
QString mailedCode(const test::LocalService &service, const QString &email)
{
    const QString mail =
        service.queryValue(u"SELECT body FROM outbox WHERE recipient = '%1' ORDER BY id DESC"_s.arg(email))
            .toString();
    // The first run of exactly six digits standing alone, or an empty string if the mail has none.
    return QRegularExpression(u"\\b\\d{6}\\b"_s).match(mail).captured();
}

QString otherCode(const QString &code)
{
    // Adds one and wraps at a million, padded to six digits: "000123" gives "000124", and "999999"
    // gives "000000". The result always differs from the code.
    return u"%1"_s.arg((code.toInt() + 1) % 1000000, 6, 10, QChar(u'0'));
}

} // namespace

void TestSessionFlow::verifyEmailWithTheMailedCode()
{
    const QString email = u"kim.verify@newco.example"_s;
    SessionController &session = *m_client->session;
    // With true as the last argument the call succeeds for an address with no account yet, and a
    // code is mailed to it.
    QVERIFY(QCoro::waitFor(session.signIn(email, u"Fresh-password-1"_s, {}, true)).success);
    const QString first = mailedCode(m_service, email);
    QCOMPARE(first.size(), 6);

    VerifyEmailForm form;
    form.setSession(&session);
    // The form takes the address from the session's query.
    QCOMPARE(form.email(), email);
    QSignalSpy toasts(&form, &VerifyEmailForm::toastRequested);

    // The form's own check sends nothing.
    form.setProperty("token", u"12345"_s);
    QCoro::waitFor(form.submitAndWait());
    QCOMPARE(form.errors(), (QVariantMap{{u"token"_s, u"Verification code must be 6 digits"_s}}));

    // Wrong codes count; after five the right one is refused too.
    for (int i = 0; i < 5; ++i) {
        form.setProperty("token", otherCode(first));
        QCoro::waitFor(form.submitAndWait());
        QCOMPARE(form.errors(), (QVariantMap{{u"token"_s, u"Invalid or expired verification code"_s}}));
    }
    form.setProperty("token", first);
    QCoro::waitFor(form.submitAndWait());
    QCOMPARE(form.errors(), (QVariantMap{{u"token"_s, u"Invalid or expired verification code"_s}}));

    // "Resend code" replaces the spent code.
    QCoro::waitFor(form.resendAndWait());
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(toasts.takeFirst(), (QVariantList{u"success"_s, u"New verification code sent to your email"_s}));
    const QString second = mailedCode(m_service, email);
    QCOMPARE(second.size(), 6);

    form.setProperty("token", second);
    QCoro::waitFor(form.submitAndWait());
    QCOMPARE(form.errors(), QVariantMap());
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(toasts.takeFirst(), (QVariantList{u"success"_s, u"Email verified successfully"_s}));
    // Polls, since the move to the dashboard may follow the verification answer later.
    QTRY_COMPARE(session.address(), u"/dashboard"_s);
    QCOMPARE(session.status(), SessionController::Status::SignedIn);
    QCOMPARE(m_service.queryValue(u"SELECT verified FROM users WHERE email = '%1'"_s.arg(email)).toInt(), 1);
    QCOMPARE(m_service.queryValue(u"SELECT time_zone FROM users WHERE email = '%1'"_s.arg(email)).toString(),
             u"Australia/Hobart"_s);
    // Once verified, the account keeps no code row, so rows match unverified users exactly.
    QCOMPARE(m_service.queryValue(u"SELECT COUNT(*) FROM email_codes"_s).toInt(),
             m_service.queryValue(u"SELECT COUNT(*) FROM users WHERE verified = 0"_s).toInt());

    // A verified address gets no more codes.
    session.navigate(u"/auth/verify-email?email=kim.verify%40newco.example"_s);
    QCoro::waitFor(form.resendAndWait());
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(toasts.takeFirst(), (QVariantList{u"error"_s, u"This email address is already verified"_s}));
}

void TestSessionFlow::verifyEmailAddressFromTheLink()
{
    SessionController &session = *m_client->session;
    // Without an address there is nothing to verify.
    session.navigate(u"/auth/verify-email"_s);
    VerifyEmailForm addressless;
    addressless.setSession(&session);
    // With no email in the query, giving the form the session moves it back to /auth.
    QCOMPARE(session.address(), u"/auth"_s);

    // A message in the link is shown once and leaves the address.
    session.navigate(u"/auth/verify-email?email=lee%40newco.example&success=Account%20created"_s);
    VerifyEmailForm form;
    // The spy is connected before setSession, because the toast is emitted during setSession.
    QSignalSpy toasts(&form, &VerifyEmailForm::toastRequested);
    form.setSession(&session);
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(toasts.at(0), (QVariantList{u"success"_s, u"Account created"_s}));
    // The success message is taken out of the address, and the email is kept.
    QCOMPARE(session.path(), u"/auth/verify-email"_s);
    QCOMPARE(session.queryValue(u"email"_s), u"lee@newco.example"_s);
    QCOMPARE(session.queryValue(u"success"_s), QString());

    // Signed out, the service refuses to send a code anywhere.
    QCoro::waitFor(form.resendAndWait());
    QCOMPARE(toasts.size(), 2);
    QCOMPARE(toasts.at(1).at(0).toString(), u"error"_s);
}

namespace {

QByteArray base32Decode(const QString &text)
{
    // The base32 alphabet: a character's position in it is its 5-bit value.
    static const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar c : text) {
        // Upper-cased so lower-case secrets decode too. Characters outside the alphabet, such as
        // spaces or '=', are skipped.
        const qsizetype value = alphabet.indexOf(char(c.toUpper().toLatin1()));
        if (value < 0)
            continue;
        // Each character adds 5 bits. A byte is emitted once 8 or more are waiting, for example
        // "MY" (values 12 and 24) gives 10 bits, whose top 8 make 0x66. The 2 leftover bits are
        // dropped at the end.
        buffer = (buffer << 5) | quint32(value);
        bits += 5;
        if (bits >= 8) {
            out.append(char((buffer >> (bits - 8)) & 0xff));
            bits -= 8;
        }
    }
    return out;
}

// What an authenticator app shows for a time step.
QString totp(const QString &secret, qint64 step)
{
    // An 8-byte big-endian counter: the loop fills from the last byte, so step 1 becomes seven
    // zero bytes then 0x01.
    QByteArray counter(8, 0);
    for (int i = 7; i >= 0; --i, step >>= 8)
        counter[i] = char(step & 0xff);
    // HMAC-SHA1 of the counter, keyed with the decoded secret.
    const QByteArray mac =
        QMessageAuthenticationCode::hash(counter, base32Decode(secret), QCryptographicHash::Sha1);
    // The low 4 bits of the last byte choose where 4 bytes are read. The largest offset, 15, reads
    // up to byte 18 of the 20-byte digest.
    const int offset = mac.back() & 0x0f;
    // Masking the top byte with 0x7f keeps the value to 31 bits.
    const quint32 binary = (quint32(quint8(mac[offset]) & 0x7f) << 24) |
                           (quint32(quint8(mac[offset + 1])) << 16) |
                           (quint32(quint8(mac[offset + 2])) << 8) | quint32(quint8(mac[offset + 3]));
    // The last six decimal digits, with leading zeros kept.
    return QStringLiteral("%1").arg(binary % 1000000, 6, 10, QLatin1Char('0'));
}

} // namespace

// Enrolment of the authenticator app through the setup screen's controller,
// then a sign-in that needs the second factor: a wrong code, then the app's code.
void TestSessionFlow::secondFactorEnrolmentAndSignIn()
{
    const QString email = u"tom.reid@harbourbuild.example"_s;
    SessionController &session = *m_client->session;
    QVERIFY(QCoro::waitFor(session.signIn(email, m_service.demoPassword(), {}, false)).success);
    QCOMPARE(session.status(), SessionController::Status::SignedIn);

    TotpSetup setup;
    setup.setSession(&session);
    // load fetches the enrolment data; the step stays "enrol" until a code is confirmed.
    QCoro::waitFor(setup.load());
    QCOMPARE(setup.step(), u"enrol"_s);
    QVERIFY(setup.otpauthUri().startsWith(u"otpauth://totp/"_s));
    // The grouped secret is the secret with spaces inserted, and its first group has 4 characters.
    QCOMPARE(setup.groupedSecret().remove(u' '), setup.secret());
    QVERIFY(setup.groupedSecret().split(u' ').first().size() == 4);
    // 30-second time steps since the epoch, the step the code is computed for.
    const qint64 step = QDateTime::currentSecsSinceEpoch() / 30;
    const QString right = totp(setup.secret(), step);
    // Whatever right is, wrong is a different six-digit code.
    const QString wrong = right == u"000000" ? u"111111"_s : u"000000"_s;
    // The account's password is asked for again, before the code is looked at.
    const QString password = m_service.demoPassword();
    QVERIFY(setup.passwordRequired());
    QVERIFY(!QCoro::waitFor(setup.confirmCode({}, right)));
    QCOMPARE(setup.passwordError(), u"Password is required"_s);
    // With a wrong password, only the password error is set, so the code is never judged.
    QVERIFY(!QCoro::waitFor(setup.confirmCode(password + u"x"_s, right)));
    QCOMPARE(setup.passwordError(), u"Incorrect password"_s);
    QCOMPARE(setup.codeError(), QString());
    // With the right password and a wrong code, the password error clears and the code error
    // appears.
    QVERIFY(!QCoro::waitFor(setup.confirmCode(password, wrong)));
    QCOMPARE(setup.passwordError(), QString());
    QCOMPARE(setup.codeError(), u"Invalid code"_s);
    QCOMPARE(setup.step(), u"enrol"_s);
    QVERIFY(QCoro::waitFor(setup.confirmCode(password, right)));
    QCOMPARE(setup.step(), u"backup"_s);
    // Confirming moves to the backup step with ten backup codes.
    QCOMPARE(setup.backupCodes().size(), 10);
    const QString secret = setup.secret();

    QCoro::waitFor(session.signOut());
    // The password step succeeds but ends on the code page, with the session still signed out.
    const FormAnswer first = QCoro::waitFor(session.signIn(email, m_service.demoPassword(), {}, false));
    QVERIFY(first.success);
    QCOMPARE(session.path(), u"/auth/totp-verify"_s);
    QCOMPARE(session.status(), SessionController::Status::SignedOut); // not signed in before the code

    TotpVerifyForm form;
    form.setSession(&session);
    // Uses the next step's code rather than the one confirmed at enrolment, and a guess chosen to
    // differ from it.
    form.setProperty("code", totp(secret, step + 1) == u"123456" ? u"654321"_s : u"123456"_s);
    QCoro::waitFor(form.submitAndWait());
    QVERIFY(!form.errors().value(u"code"_s).toString().isEmpty());
    form.setProperty("code", totp(secret, step + 1));
    QCoro::waitFor(form.submitAndWait());
    // Polls, since the session may become signed in after the form's answer.
    QTRY_COMPARE(session.status(), SessionController::Status::SignedIn);
    QCOMPARE(session.path(), u"/dashboard"_s);

    // Switching to a backup code clears what was typed.
    form.setProperty("code", u"12"_s);
    // Turning on backup mode clears the partly typed code.
    form.setBackupMode(true);
    QVERIFY(form.property("code").toString().isEmpty());
}

// Expands to a main that creates a QCoreApplication and runs every test slot of the class.
QTEST_GUILESS_MAIN(TestSessionFlow)
#include "tst_sessionflow.moc"
