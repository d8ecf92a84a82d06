/*
 * Exercises the application's fetch path from end to end. A Client built by makeClient carries
 * serviceFetch, downloads and saves through a BridgeTransport into the bridge's http, dialog and
 * fs plugins. It runs against the local HTTPS service and a ScriptedServer on plain HTTP, both
 * started once in initTestCase. init gives each test a fresh temporary folder, dialog script and
 * client, and cleanup destroys the client and runs deferred deletions. The helpers wait with
 * QCoro::waitFor, which runs the event loop, so the scripted server on this thread keeps answering
 * while a test blocks.
 */
#include "bridge.h"
#include "bridgetransport.h"
#include "cookiestore.h"
#include "dialogplugin.h"
#include "errorreporter.h"
#include "failure.h"
#include "files.h"
#include "fsplugin.h"
#include "httpplugin.h"
#include "localservice.h"
#include "scriptedserver.h"
#include "sessionnetwork.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace wendox;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The account signIn uses; its password comes from the local service.
const QString demoEmail = u"alex.morgan@harbourbuild.example"_s;
// Where the download that fails is cut.
constexpr qint64 cutAfter = 1024 * 1024 + 17;

// The save dialog as the tests answer it.
struct ScriptedDialogs {
    std::optional<QString> answer; // the path the "user" picks; nothing: cancelled
    QList<SaveDialogOptions> shown;

    // The hooks capture this pointer, so m_dialogs must keep its address. init therefore resets it
    // by assignment, and hooks already handed out read the new answer.
    DialogHooks hooks()
    {
        DialogHooks hooks;
        hooks.save = [this](SaveDialogOptions options) -> QCoro::Task<std::optional<QString>> {
            // Records each dialog's options so tests can check the default path and filters
            // offered.
            shown.append(options);
            // Returned as a copy: under GCC 12 `co_return answer` moved the member
            // out, and the next dialog answered "".
            const std::optional<QString> chosen = answer;
            co_return chosen;
        };
        hooks.open = [](OpenDialogOptions) -> QCoro::Task<QStringList> {
            co_return QStringList();
        };
        hooks.message = [](MessageDialogOptions) -> QCoro::Task<> {
            co_return;
        };
        return hooks;
    }
};

// One client as the application builds it: a bridge with the http, dialog and
// fs plugins over a cookie store loaded from disk, and the bridge's transport.
struct Client {
    // Members are destroyed in reverse order, so the transport and the http plugin, built from the
    // bridge and the store, go before them.
    std::unique_ptr<Bridge> bridge;
    std::unique_ptr<CookieStore> cookies;
    std::unique_ptr<HttpPlugin> http;
    std::shared_ptr<BridgeTransport> transport;
    // Stays Missing unless load() in makeClient sets another result.
    CookieStore::LoadResult loaded = CookieStore::LoadResult::Missing;
};

int permissionsOf(const QString &path)
{
    struct stat info {};
    // Only the permission bits are returned, e.g. 0600 for owner read and write. A failed stat
    // gives -1, which matches no expected mode.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    // A marker text in place of empty bytes, so a missing file never compares equal to expected
    // contents.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Everything in a folder, hidden files included.
QStringList entriesOf(const QString &folder)
{
    // Hidden entries are included, so a temporary file left beside a target is counted.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Writes past `bytes` fail with EFBIG while it lives, as they would on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // SIGXFSZ is ignored so that a write over the limit fails with EFBIG instead of the signal
        // ending the process. The previous handler is kept for the destructor.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        // Only the soft limit changes. It covers every file this process writes while the object
        // lives.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the saved limit first, then the signal handler.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    // Not copyable, so the saved state is restored exactly once.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

// What a manager of the QML engine's factory made of one GET.
struct Loaded {
    // Stays 0 when no HTTP answer was received, as for a refused load.
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
};

} // namespace

// m_service and m_server live for the whole run, while init replaces m_dir, m_dialogs and m_client
// for each test.
class TestServiceFetch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void sessionSurvivesRestart();
    void badCookieFileIsSetAside_data();
    void badCookieFileIsSetAside();
    void refusedUrls_data();
    void refusedUrls();
    void bodylessStatuses_data();
    void bodylessStatuses();
    void cancellation_data();
    void cancellation();
    void redirectsStayInScope_data();
    void redirectsStayInScope();
    void headersOnTheWireAndOverlappingRequests();
    void secureCookiesOnlyOverHttps();
    void brokenBodiesFail_data();
    void brokenBodiesFail();
    void bodiesEndAtTheAnnouncedLength_data();
    void bodiesEndAtTheAnnouncedLength();
    void saveFileThroughTheDialog();
    void saveFileReplacesWholeOrNotAtAll();
    void downloadStreamsToDisk();
    void downloadReplacesOnlyWithTheWholeBody_data();
    void downloadReplacesOnlyWithTheWholeBody();
    void downloadFailures();
    void fileCommands();
    void filesWrittenInParts();
    void imageManagersShareTheSession();
    void imageLoadsStayInScope_data();
    void imageLoadsStayInScope();
    void errorReporter();

private:
    std::unique_ptr<Client> makeClient();
    Result<ServiceResponse> fetch(Transport &transport, const QString &url, FetchInit init = {});
    // Goes through the current test's client.
    Result<ServiceResponse> fetch(const QString &url, FetchInit init = {})
    {
        return fetch(*m_client->transport, url, std::move(init));
    }
    Result<ServiceResponse> signIn(Transport &transport);
    QByteArray bodyOf(const Result<ServiceResponse> &response);
    CommandResult invoke(const QString &command, const QVariantMap &args);
    // The scope of the QML engine's managers: the service, and on the scripted
    // server only its cookie and redirect addresses.
    UrlScope imageScope() const;
    QList<Loaded> loadAsImages(const QList<QUrl> &urls);

    // A hidden name in the per-test folder, so each test starts with no session file.
    QString cookieFile() const { return m_dir.filePath(u"cache/.cookies"_s); }
    // The FileScope root: fs commands are allowed only below it.
    QString appData() const { return m_dir.filePath(u"data"_s); }

    test::LocalService m_service;
    test::ScriptedServer m_server;
    QTemporaryDir m_dir;
    ScriptedDialogs m_dialogs;
    std::unique_ptr<Client> m_client;
};

void TestServiceFetch::initTestCase()
{
    // A failed start aborts the whole case, since every test needs both servers.
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    QVERIFY(m_server.listen());
}

void TestServiceFetch::cleanupTestCase()
{
    m_service.stop();
}

void TestServiceFetch::init()
{
    // The old folder is removed and a new one made at another unique path, so one test's files
    // never reach the next.
    m_dir.remove();
    m_dir = QTemporaryDir();
    QVERIFY(m_dir.isValid());
    // The data folder must exist before the fs plugin's scope is built on it.
    QVERIFY(QDir().mkpath(appData()));
    // Assigned in place, keeping the address the hooks captured.
    m_dialogs = {};
    m_client = makeClient();
}

void TestServiceFetch::cleanup()
{
    // The client goes first, so its exchanges are already scheduled for deletion when the deferred
    // deletes are flushed.
    m_client.reset();
    // Exchanges and replies go with deleteLater; let them go before the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::unique_ptr<Client> TestServiceFetch::makeClient()
{
    const AppConfig config = m_service.clientConfig();
    // Starts from the service's own patterns, to which the scripted server is added below.
    QStringList patterns = UrlScope::forService(config.serviceBaseUrl, config.serviceDomain).patterns();
    // The scripted server speaks plain HTTP on another port; the tests allow it by name.
    patterns.append(u"http://127.0.0.1:%1/**"_s.arg(m_server.port()));

    auto client = std::make_unique<Client>();
    client->bridge = std::make_unique<Bridge>(UrlScope(patterns), FileScope(appData()));
    client->cookies = std::make_unique<CookieStore>(cookieFile());
    // Reads cookieFile(); tests such as sessionSurvivesRestart and badCookieFileIsSetAside check
    // the result.
    client->loaded = client->cookies->load();
    // The http plugin gets the TLS configuration of the client config, the one under which the
    // local service is reached.
    client->http = std::make_unique<HttpPlugin>(*client->bridge, *client->cookies, config.sslConfiguration());
    Bridge &bridge = *client->bridge;
    // Each registered name becomes the plugin part of a command such as "plugin:fs|write_file".
    bridge.registerPlugin(u"http"_s, client->http->handlers());
    bridge.registerPlugin(u"dialog"_s, dialogPlugin(bridge, m_dialogs.hooks()));
    FsPlugin fs = fsPlugin(bridge.fileScope().appDataDir());
    bridge.registerPlugin(u"fs"_s, fs.fs);
    bridge.registerPlugin(u"resources"_s, fs.resources);
    // "main" is the caller's label, the same one invoke() passes. Relative URLs resolve against
    // the service's base.
    client->transport =
        std::make_shared<BridgeTransport>(bridge, u"main"_s, config.serviceBaseUrl.toString());
    return client;
}

Result<ServiceResponse> TestServiceFetch::fetch(Transport &transport, const QString &url, FetchInit init)
{
    // waitFor runs the event loop until the coroutine ends, so the scripted server, on this
    // thread, can answer in the meantime.
    return QCoro::waitFor(serviceFetch(transport, url, std::move(init)));
}

Result<ServiceResponse> TestServiceFetch::signIn(Transport &transport)
{
    const QJsonObject form{{u"email"_s, demoEmail}, {u"password"_s, m_service.demoPassword()}};
    FetchInit init;
    init.method = u"POST"_s;
    // Sent as a compact JSON string. The path is relative, so it goes to the service.
    init.body = QString::fromUtf8(QJsonDocument(form).toJson(QJsonDocument::Compact));
    return fetch(transport, u"/api/auth/login"_s, init);
}

QByteArray TestServiceFetch::bodyOf(const Result<ServiceResponse> &response)
{
    // A failed response has no body and yields empty bytes.
    if (!response)
        return {};
    const Result<QByteArray> body = QCoro::waitFor(readAll(response.value()));
    // A read failure becomes visible text, so a QCOMPARE on the result shows the reason.
    return body ? body.value() : QByteArray("<read failed: " + body.error().toUtf8() + '>');
}

CommandResult TestServiceFetch::invoke(const QString &command, const QVariantMap &args)
{
    return QCoro::waitFor(m_client->bridge->invoke(u"main"_s, command, args));
}

void TestServiceFetch::sessionSurvivesRestart()
{
    // The fresh folder from init holds no cookie file.
    QCOMPARE(m_client->loaded, CookieStore::LoadResult::Missing);
    const Result<ServiceResponse> signedOut = fetch(u"/api/layout"_s);
    QVERIFY2(signedOut, qPrintable(signedOut.error()));
    QCOMPARE(signedOut->status, 401);
    QCOMPARE(QCoro::waitFor(readFailure(signedOut.value(), u"Failed to load"_s)).message,
             u"You are not signed in"_s);

    const Result<ServiceResponse> login = signIn(*m_client->transport);
    QVERIFY2(login, qPrintable(login.error()));
    QCOMPARE(login->status, 200);
    QCOMPARE(QJsonDocument::fromJson(bodyOf(login))[u"success"_s].toBool(), true);
    QCOMPARE(fetch(u"/api/layout"_s)->status, 200);

    // Saved in the background, readable by the owner only.
    QTRY_VERIFY(QFile::exists(cookieFile()));
    QCOMPARE(permissionsOf(cookieFile()), 0600);

    // A second start reads the session from disk.
    std::unique_ptr<Client> restarted = makeClient();
    // The second client shares only the file, not the store, so Loaded shows the session was
    // written to disk.
    QCOMPARE(restarted->loaded, CookieStore::LoadResult::Loaded);
    const Result<ServiceResponse> layout = fetch(*restarted->transport, u"/api/layout"_s);
    QCOMPARE(layout->status, 200);
    QVERIFY(QJsonDocument::fromJson(bodyOf(layout))[u"success"_s].toBool());

    // Signing out deletes the cookie, and the deletion reaches the file too.
    FetchInit signOut;
    signOut.method = u"POST"_s;
    QCOMPARE(fetch(*restarted->transport, u"/api/auth/signout"_s, signOut)->status, 200);
    QVERIFY(restarted->cookies->allCookies().isEmpty());
    // The spy is set up after the sign-out, so it waits for the save that writes the deletion.
    QSignalSpy saved(restarted->cookies.get(), &CookieStore::saved);
    QVERIFY(saved.wait());
    // Destroyed before the third client loads the file.
    restarted.reset();
    const std::unique_ptr<Client> third = makeClient();
    QVERIFY(third->cookies->allCookies().isEmpty());
    // With an empty store the service treats the third client as signed out.
    QCOMPARE(fetch(*third->transport, u"/api/layout"_s)->status, 401);
}

void TestServiceFetch::badCookieFileIsSetAside_data()
{
    QTest::addColumn<QByteArray>("contents"); // "<dir>": a folder where the file should be
    // The length is given because the literal starts with a NUL byte, which would otherwise end
    // it.
    QTest::newRow("not JSON") << QByteArray("\x00\xff garbage", 10);
    // The document stops inside a string, so it is not JSON at all.
    QTest::newRow("cut short") << QByteArray(R"({"version":1,"cookies":[{"name":"d2VuZG94)");
    QTest::newRow("another version") << QByteArray(R"({"version":9,"cookies":[]})");
    QTest::newRow("a cookie without a name")
        << QByteArray(R"({"version":1,"cookies":[{"value":"eA==","domain":"localhost","path":"/"}]})");
    QTest::newRow("unreadable") << QByteArray("<dir>");
}

void TestServiceFetch::badCookieFileIsSetAside()
{
    QFETCH(QByteArray, contents);
    // The client from init is destroyed first, so the file written below is read only by the
    // client made after it.
    m_client.reset();
    // Creates the cache folder. With "<dir>" the cookie path itself becomes a folder, which cannot
    // be read as a file.
    QVERIFY(QDir().mkpath(QFileInfo(cookieFile()).absolutePath()));
    if (contents == "<dir>") {
        QVERIFY(QDir().mkpath(cookieFile()));
    } else {
        QFile file(cookieFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    m_client = makeClient();
    QCOMPARE(m_client->loaded, CookieStore::LoadResult::SetAside);
    // The original path is free again, so a new session can be saved there.
    QVERIFY(!QFileInfo::exists(cookieFile()));
    const QString setAside = m_client->cookies->setAsidePath();
    if (contents != "<dir>") {
        QFile kept(setAside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), contents);
    } else {
        QVERIFY(QFileInfo(setAside).isDir());
    }
    // Signed out, and able to sign in and save again.
    QCOMPARE(fetch(u"/api/layout"_s)->status, 401);
    QCOMPARE(signIn(*m_client->transport)->status, 200);
    // flush writes at once, so the next client's load sees the new session.
    QVERIFY(m_client->cookies->flush());
    QCOMPARE(makeClient()->loaded, CookieStore::LoadResult::Loaded);
}

void TestServiceFetch::refusedUrls_data()
{
    QTest::addColumn<QString>("url");
    // Data functions run after initTestCase, so the service's port is already known here.
    const int port = m_service.port();
    QTest::newRow("another host") << u"https://evil.example/api/layout"_s;
    QTest::newRow("service host over http") << u"http://localhost:%1/api/layout"_s.arg(port);
    QTest::newRow("service host on another port") << u"https://localhost:1/api/layout"_s;
    // "localhost:port" is only user info here; the host is evil.example.
    QTest::newRow("user info before another host") << u"https://localhost:%1@evil.example/"_s.arg(port);
}

void TestServiceFetch::refusedUrls()
{
    QFETCH(QString, url);
    const Result<ServiceResponse> response = fetch(url);
    QVERIFY(!response);
    // The message quotes the URL exactly as it was given.
    QCOMPARE(response.error(), u"url not allowed on the configured scope: %1"_s.arg(url));
}

void TestServiceFetch::bodylessStatuses_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("204") << 204;
    QTest::newRow("205") << 205;
    QTest::newRow("304") << 304;
}

void TestServiceFetch::bodylessStatuses()
{
    QFETCH(int, status);
    // /empty/ answers with only a status line and no Content-Length.
    const Result<ServiceResponse> response = fetch(m_server.url(u"/empty/%1"_s.arg(status)).toString());
    QVERIFY2(response, qPrintable(response.error()));
    QCOMPARE(response->status, status);
    // These statuses get no body stream, yet readAll on the response still succeeds with empty
    // bytes.
    QVERIFY(!response->body);
    const Result<QByteArray> body = QCoro::waitFor(readAll(response.value()));
    QVERIFY(body.ok());
    QVERIFY(body->isEmpty());

    // Unlike an error answer of the service, which has a body to read.
    const Result<ServiceResponse> missing = fetch(u"/api/no-such-endpoint"_s);
    QCOMPARE(missing->status, 404);
    // The service's 404 carries a body, from which readFailure takes the message.
    QCOMPARE(QCoro::waitFor(readFailure(missing.value(), u"Failed to load"_s)).message, u"Not found"_s);
}

void TestServiceFetch::cancellation_data()
{
    QTest::addColumn<QString>("stage");
    QTest::newRow("before sending") << "before";
    QTest::newRow("while sending") << "sending";
    QTest::newRow("while reading") << "reading";
}

void TestServiceFetch::cancellation()
{
    QFETCH(QString, stage);
    AbortSignal signal;
    FetchInit init;
    // FetchInit keeps a pointer, so the signal must outlive the fetch; here it lives in this
    // frame.
    init.signal = &signal;
    const qsizetype requestsBefore = m_server.requests().size();

    if (stage == u"before") {
        // Aborted before the call, so no request reaches the wire and the server's count stays the
        // same.
        signal.abort();
        const Result<ServiceResponse> response = fetch(m_server.url(u"/echo"_s).toString(), init);
        QCOMPARE(response.error(), u"Request cancelled"_s);
        QCOMPARE(m_server.requests().size(), requestsBefore);
        return;
    }

    if (stage == u"sending") {
        // Raised once the request has reached the server, which never answers.
        const QMetaObject::Connection raise =
            connect(&m_server, &test::ScriptedServer::requestArrived, &signal, &AbortSignal::abort);
        // requestArrived is emitted before the server serves, and /hold never answers, so the
        // abort lands while the fetch waits for headers.
        const Result<ServiceResponse> response = fetch(m_server.url(u"/hold"_s).toString(), init);
        // Disconnected so that later requests to the server cannot fire this signal again.
        disconnect(raise);
        QCOMPARE(response.error(), u"Request cancelled"_s);
        QCOMPARE(m_server.requests().size(), requestsBefore + 1);
    } else {
        const Result<ServiceResponse> response = fetch(m_server.url(u"/stall-body"_s).toString(), init);
        QVERIFY2(response, qPrintable(response.error()));
        QCOMPARE(response->status, 200);
        const std::shared_ptr<ResponseBody> body = response->body;
        const Result<std::optional<QByteArray>> first = QCoro::waitFor(body->read());
        // /stall-body sends exactly 10 of the 100 bytes it announces.
        QCOMPARE(first.value().value(), QByteArray(10, 'x'));
        // The next chunk never comes: the signal is raised while the read waits.
        QTimer::singleShot(100ms, &signal, &AbortSignal::abort);
        const Result<std::optional<QByteArray>> second = QCoro::waitFor(body->read());
        QCOMPARE(second.error(), u"Request cancelled"_s);
        // The stream stays ended.
        QCOMPARE(QCoro::waitFor(body->read()).error(), u"Request cancelled"_s);
    }
    // The shell dropped the connection.
    QTRY_COMPARE(m_server.openConnections(), 0);
}

void TestServiceFetch::redirectsStayInScope_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("error"); // empty: followed
    QTest::newRow("within the scope") << "/redirect/in"
                                      << "";
    QTest::newRow("out of the scope")
        << "/redirect/out"
        << "url not allowed on the configured scope: http://outside.invalid/echo";
}

void TestServiceFetch::redirectsStayInScope()
{
    QFETCH(QString, path);
    QFETCH(QString, error);
    // /redirect/in answers 302 to /echo on the same server, which the client's scope allows;
    // /redirect/out points outside the scope.
    const Result<ServiceResponse> response = fetch(m_server.url(path).toString());
    if (!error.isEmpty()) {
        QVERIFY(!response);
        QCOMPARE(response.error(), error);
        return;
    }
    QVERIFY2(response, qPrintable(response.error()));
    QCOMPARE(response->status, 200);
    // The response carries the final URL, after the redirect.
    QCOMPARE(response->url, m_server.url(u"/echo"_s).toString());
    // The redirected request went out as a GET.
    QCOMPARE(QJsonDocument::fromJson(bodyOf(response))[u"method"_s].toString(), u"GET"_s);
}

void TestServiceFetch::headersOnTheWireAndOverlappingRequests()
{
    // Four requests at once, each with its own body; each gets its own echo.
    std::vector<QCoro::Task<Result<ServiceResponse>>> running;
    for (int i = 0; i < 4; ++i) {
        FetchInit init;
        // Given in lower case; the echo is expected to show POST on the wire.
        init.method = u"post"_s;
        init.headers = Headers{{u"Accept"_s, u"application/json"_s},
                               {u"Cookie"_s, u"injected=1"_s},
                               {u"Host"_s, u"evil.example"_s}};
        init.body = u"{\"n\":%1}"_s.arg(i);
        // All four are created before any is awaited, so their exchanges can overlap.
        running.push_back(serviceFetch(*m_client->transport, m_server.url(u"/echo"_s).toString(), init));
    }
    for (int i = 0; i < 4; ++i) {
        const Result<ServiceResponse> response = QCoro::waitFor(running[i]);
        QVERIFY2(response, qPrintable(response.error()));
        const QJsonObject echo = QJsonDocument::fromJson(bodyOf(response)).object();
        QCOMPARE(echo[u"method"_s].toString(), u"POST"_s);
        QCOMPARE(echo[u"body"_s].toString(), u"{\"n\":%1}"_s.arg(i));
        QHash<QString, QString> seen;
        // Names are lower-cased, since header names compare case-insensitively.
        for (const QJsonValue &pair : echo[u"headers"_s].toArray())
            seen.insert(pair[0].toString().toLower(), pair[1].toString());
        // None of the four set this header, so it must come from the shell.
        QCOMPARE(seen.value(u"x-wendox-native"_s), u"1"_s);
        // Expected even though no content type was given.
        QCOMPARE(seen.value(u"content-type"_s), u"application/json"_s);
        QCOMPARE(seen.value(u"accept"_s), u"application/json"_s);
        // Framing, host and cookies belong to the shell.
        QCOMPARE(seen.value(u"host"_s), u"127.0.0.1:%1"_s.arg(m_server.port()));
        QVERIFY(!seen.value(u"cookie"_s).contains(u"injected"_s));
    }
}

void TestServiceFetch::secureCookiesOnlyOverHttps()
{
    const Result<ServiceResponse> set = fetch(m_server.url(u"/cookies/set"_s).toString());
    QCOMPARE(set->status, 200);
    // The client never sees the session's cookies.
    QVERIFY(!set->headers.contains(u"Set-Cookie"));
    QStringList names;
    for (const QNetworkCookie &cookie : m_client->cookies->allCookies())
        names.append(QString::fromLatin1(cookie.name()));
    // Only the plain cookie was stored; the Secure one arrived over plain HTTP.
    QCOMPARE(names, QStringList{u"plain"_s});
    // The body is the Cookie header the server received.
    QCOMPARE(bodyOf(fetch(m_server.url(u"/cookies/show"_s).toString())), QByteArray("plain=1"));

    // A Secure cookie the service set over https is never sent over plain http.
    QCOMPARE(signIn(*m_client->transport)->status, 200);
    QCOMPARE(bodyOf(fetch(m_server.url(u"/cookies/show"_s).toString())), QByteArray("plain=1"));
}

void TestServiceFetch::brokenBodiesFail_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("size"); // of the whole body; -1: it does not arrive whole
    QTest::newRow("whole body") << "/large?size=5000" << qint64(5000);
    // Announces 5000 bytes, sends 3000, then closes.
    QTest::newRow("closed before the announced length") << "/cut?size=5000&sent=3000" << qint64(-1);
    QTest::newRow("compressed body that does not inflate") << "/gzip-bad" << qint64(-1);
}

void TestServiceFetch::brokenBodiesFail()
{
    QFETCH(QString, path);
    QFETCH(qint64, size);
    const Result<ServiceResponse> response = fetch(m_server.url(path).toString());
    // The shell may learn of the cut before it hands over the headers: then the request fails.
    const Result<QByteArray> body =
        response ? QCoro::waitFor(readAll(response.value())) : Result<QByteArray>::failure(response.error());
    // A non-negative size means the body must arrive whole and exactly that long.
    if (size >= 0) {
        QVERIFY2(body, qPrintable(body.error()));
        QCOMPARE(body->size(), size);
    } else {
        QVERIFY2(!body, "a broken body read as complete");
        // The error text is not fixed; it only has to be present.
        QVERIFY(!body.error().isEmpty());
    }
}

void TestServiceFetch::bodiesEndAtTheAnnouncedLength_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<QString>("error"); // empty: the body is whole
    QTest::newRow("all of it") << u"GET"_s << qint64(100) << QString();
    QTest::newRow("less") << u"GET"_s << qint64(10) << u"The response ended after 10 of its 100 bytes"_s;
    QTest::newRow("more") << u"GET"_s << qint64(150) << u"The response ended after 150 of its 100 bytes"_s;
    QTest::newRow("HEAD, which has no body") << u"HEAD"_s << qint64(0) << QString();
}

void TestServiceFetch::bodiesEndAtTheAnnouncedLength()
{
    QFETCH(QString, method);
    QFETCH(qint64, sent);
    QFETCH(QString, error);
    // Qt's HTTP/1 reader can take a connection closed early for the end of a
    // body; a shell that says so is played here, announcing 100 bytes.
    Bridge bridge(UrlScope({u"https://service.test/**"_s}), FileScope(appData()));
    // What fetch_send answers: status 200, a single Content-Length header of 100, and rid 2.
    const QVariantMap headers{{u"status"_s, 200},
                              {u"headers"_s, QVariantList{QStringList{u"Content-Length"_s, u"100"_s}}},
                              {u"rid"_s, 2}};
    // The first read answers `sent` bytes followed by one more byte; every later read answers
    // `ended`.
    const QByteArray chunk = QByteArray(sent, 'x') + '\0';
    const QByteArray ended(1, '\1');
    // With nothing to send, as for HEAD, the chunk is never handed out and every read answers
    // `ended`.
    bool delivered = sent == 0;
    bridge.registerPlugin(u"http"_s, {{u"fetch"_s,
                                       [](CommandCall) -> QCoro::Task<CommandResult> {
                                           co_return CommandResult::success(1);
                                       }},
                                      {u"fetch_send"_s,
                                       [headers](CommandCall) -> QCoro::Task<CommandResult> {
                                           co_return CommandResult::success(headers);
                                       }},
                                      {u"fetch_read_body"_s,
                                       [&delivered, chunk, ended](CommandCall) -> QCoro::Task<CommandResult> {
                                           // exchange marks the chunk as given, so only the first
                                           // read gets it.
                                           const bool first = !std::exchange(delivered, true);
                                           co_return CommandResult::success(first ? chunk : ended);
                                       }},
                                      {u"fetch_cancel_body"_s, [](CommandCall) -> QCoro::Task<CommandResult> {
                                           co_return CommandResult::success();
                                       }}});
    BridgeTransport transport(bridge, u"main"_s, u"https://service.test"_s);
    FetchInit init;
    init.method = method;
    const Result<ServiceResponse> response = fetch(transport, u"/api/files/plan.pdf"_s, init);
    QVERIFY2(response, qPrintable(response.error()));
    const Result<QByteArray> body = QCoro::waitFor(readAll(response.value()));
    if (error.isEmpty()) {
        QVERIFY2(body, qPrintable(body.error()));
        QCOMPARE(body->size(), sent);
    } else {
        // Sent 150 against 100 announced gives "ended after 150 of its 100 bytes", so a longer
        // body fails just as a shorter one does.
        QCOMPARE(body.error(), error);
    }
}

void TestServiceFetch::saveFileThroughTheDialog()
{
    const QString target = m_dir.filePath(u"Documents/Claim 7.PDF"_s);
    QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
    const QByteArray pdf("%PDF-1.7 claim");

    // Outside the application's data, nothing is written before the user chose it.
    const CommandResult early = invoke(u"plugin:fs|write_file"_s, {{u"path"_s, target}, {u"data"_s, pdf}});
    QCOMPARE(early.error, FileScope::refusalMessage(target));

    m_dialogs.answer = target;
    // The scripted dialog answers `target`, so the save goes there even though it is outside the
    // data folder.
    const Result<QString> saved =
        QCoro::waitFor(savePdfDocument(*m_client->transport, pdf, u"Claim 7.PDF"_s));
    QVERIFY2(saved, qPrintable(saved.error()));
    // The path the user chose is what the save returns.
    QCOMPARE(saved.value(), target);
    QFile written(target);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), pdf);
    QCOMPARE(m_dialogs.shown.size(), 1);
    // The suggested name is passed as given, upper-case extension included, while the filter lists
    // the extension in lower case.
    QCOMPARE(m_dialogs.shown[0].defaultPath, u"Claim 7.PDF"_s);
    QCOMPARE(m_dialogs.shown[0].filters.size(), 1);
    QCOMPARE(m_dialogs.shown[0].filters[0].name, u"PDF Documents"_s);
    QCOMPARE(m_dialogs.shown[0].filters[0].extensions, QStringList{u"pdf"_s});

    // Cancelled: no error, nothing written; an unknown extension offers no filter.
    m_dialogs.answer.reset();
    // With the answer reset the dialog returns nothing, and saveFile reports success with an empty
    // path.
    const Result<QString> cancelled = QCoro::waitFor(saveFile(*m_client->transport, "x", u"notes.txt"_s));
    QVERIFY(cancelled.ok());
    QVERIFY(cancelled->isEmpty());
    // shown[1] is the second dialog, the one for notes.txt.
    QVERIFY(m_dialogs.shown[1].filters.isEmpty());
}

void TestServiceFetch::saveFileReplacesWholeOrNotAtAll()
{
    const QString folder = m_dir.filePath(u"Documents"_s);
    const QString target = folder + u"/Claim 7.pdf"_s;
    QVERIFY(QDir().mkpath(folder));
    const QByteArray old("%PDF-1.7 the claim as the user kept it");
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(old);
    file.close();
    // 0640, owner read and write and group read; the replacement must keep these bits.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    m_dialogs.answer = target;
    // 1 MiB, well past the 64 KiB limit below.
    const QByteArray pdf = test::ScriptedServer::largeBody(1024 * 1024);

    // The system stops the write half-way, as a full disk would.
    {
        // The limit holds only within this block, so the second save can write the whole file.
        const FileSizeLimit limit(64 * 1024);
        const Result<QString> failed = QCoro::waitFor(saveFile(*m_client->transport, pdf, u"Claim 7.pdf"_s));
        QVERIFY(!failed);
        QVERIFY2(failed.error().startsWith(u"Failed to write %1: "_s.arg(target)),
                 qPrintable(failed.error()));
    }
    // The failed save left the old bytes in place.
    QCOMPARE(contentsOf(target), old);
    // Only the target is in the folder, with no partial or temporary file beside it.
    QCOMPARE(entriesOf(folder), QStringList{u"Claim 7.pdf"_s});

    // Written whole, the new file takes the old one's place and its permissions.
    const Result<QString> saved = QCoro::waitFor(saveFile(*m_client->transport, pdf, u"Claim 7.pdf"_s));
    QVERIFY2(saved, qPrintable(saved.error()));
    QVERIFY(contentsOf(target) == pdf);
    QCOMPARE(permissionsOf(target), 0640);
    QCOMPARE(entriesOf(folder), QStringList{u"Claim 7.pdf"_s});
}

void TestServiceFetch::downloadStreamsToDisk()
{
    // 3 MiB plus 123 bytes, 3145851 in all.
    constexpr qint64 size = 3 * 1024 * 1024 + 123;
    const QString target = m_dir.filePath(u"Downloads/drawing.pdf"_s);
    QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
    m_dialogs.answer = target;

    QList<std::pair<qint64, qint64>> progress;
    const Result<QString> path = QCoro::waitFor(
        downloadFile(*m_client->transport, m_server.url(u"/large?size=%1"_s.arg(size)).toString(),
                     u"drawing.pdf"_s, [&progress](qint64 received, qint64 total) {
                         // Records each progress call as a (received, total) pair.
                         progress.append({received, total});
                     }));
    QVERIFY2(path, qPrintable(path.error()));
    QCOMPARE(path.value(), target);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.size(), size);
    QVERIFY(file.readAll() == test::ScriptedServer::largeBody(size));

    // Chunk by chunk, never more than a chunk at a time in flight.
    QVERIFY(progress.size() >= size / HttpPlugin::chunkSize);
    // Each total is the full size, and each step between calls is positive and at most one chunk.
    for (qsizetype i = 0; i < progress.size(); ++i) {
        QCOMPARE(progress[i].second, size);
        const qint64 step = progress[i].first - (i > 0 ? progress[i - 1].first : 0);
        QVERIFY(step > 0 && step <= HttpPlugin::chunkSize);
    }
    // The final call reports every byte.
    QCOMPARE(progress.constLast().first, size);
}

void TestServiceFetch::downloadReplacesOnlyWithTheWholeBody_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("completes");
    constexpr qint64 size = 2 * 1024 * 1024;
    QTest::newRow("whole body") << u"/large?size=%1"_s.arg(size) << true;
    // hold=1 keeps the server from closing on its own. The cut then comes only from the progress
    // callback, once cutAfter bytes, 1048593, have arrived.
    QTest::newRow("connection closed after 1 MB")
        << u"/cut?size=%1&sent=%2&hold=1"_s.arg(size).arg(cutAfter) << false;
}

void TestServiceFetch::downloadReplacesOnlyWithTheWholeBody()
{
    QFETCH(QString, path);
    QFETCH(bool, completes);
    const QString folder = m_dir.filePath(u"Downloads"_s);
    const QString target = folder + u"/drawing.pdf"_s;
    QVERIFY(QDir().mkpath(folder));
    // A 20-byte line repeated 1000 times makes a 20000-byte old file, which the failed download
    // must leave intact.
    const QByteArray old = QByteArray("%PDF-1.4 revision A\n").repeated(1000);
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(old);
    file.close();
    m_dialogs.answer = target;

    // The server closes the connection once the first megabyte and a bit is in the file.
    qint64 received = 0;
    const Result<QString> saved =
        QCoro::waitFor(downloadFile(*m_client->transport, m_server.url(path).toString(), u"drawing.pdf"_s,
                                    [this, &received](qint64 bytes, qint64) {
                                        received = bytes;
                                        // The server sent exactly cutAfter bytes, so the callback
                                        // sees that count only after all of them, and then ends
                                        // every connection.
                                        if (bytes == cutAfter)
                                            m_server.closeConnections();
                                    }));
    if (completes) {
        QVERIFY2(saved, qPrintable(saved.error()));
        QVERIFY(contentsOf(target) == test::ScriptedServer::largeBody(2 * 1024 * 1024));
    } else {
        QVERIFY2(!saved, "a download cut short was kept");
        QVERIFY(!saved.error().isEmpty());
        // The last progress report stopped at the cut.
        QCOMPARE(received, cutAfter);
        QVERIFY(contentsOf(target) == old);
    }
    // No temporary file is left beside it.
    QTRY_COMPARE(entriesOf(folder), QStringList{u"drawing.pdf"_s});
}

void TestServiceFetch::downloadFailures()
{
    const QString target = m_dir.filePath(u"Downloads/part.bin"_s);
    QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
    m_dialogs.answer = target;

    // A failed status: the dialog is never shown.
    const Result<QString> missing =
        QCoro::waitFor(downloadFile(*m_client->transport, u"/api/no-such-file"_s, u"part.bin"_s));
    // The status is checked before any dialog, so none is shown.
    QCOMPARE(missing.error(), u"Download failed: 404"_s);
    QVERIFY(m_dialogs.shown.isEmpty());

    // Cancelled in the dialog: silent, nothing written.
    m_dialogs.answer.reset();
    const Result<QString> declined = QCoro::waitFor(
        downloadFile(*m_client->transport, m_server.url(u"/large?size=10"_s).toString(), u"part.bin"_s));
    // A declined dialog is not an error: the result is ok with an empty path.
    QVERIFY(declined.ok());
    QVERIFY(declined->isEmpty());
    QVERIFY(!QFileInfo::exists(target));

    // Cancelled half-way: nothing is left of it.
    m_dialogs.answer = target;
    // The signal is passed to downloadFile as its last argument.
    AbortSignal signal;
    const Result<QString> stopped = QCoro::waitFor(downloadFile(
        *m_client->transport, m_server.url(u"/stall-body"_s).toString(), u"part.bin"_s,
        [&signal](qint64 received, qint64) {
            // /stall-body sends 10 bytes and stalls; the abort follows 50 ms after they arrive.
            if (received >= 10)
                QTimer::singleShot(50ms, &signal, &AbortSignal::abort);
        },
        &signal));
    // The folder ends up empty: the target was never created and no part of it is left.
    QCOMPARE(stopped.error(), u"Request cancelled"_s);
    QTRY_VERIFY(entriesOf(QFileInfo(target).absolutePath()).isEmpty());
}

void TestServiceFetch::fileCommands()
{
    const QString folder = appData() + u"/offline/docs"_s;
    const QString file = folder + u"/index.json"_s;
    // recursive creates both missing levels below the data folder.
    QVERIFY(invoke(u"plugin:fs|mkdir"_s,
                   {{u"path"_s, folder}, {u"options"_s, QVariantMap{{u"recursive"_s, true}}}})
                .ok);
    QVERIFY(invoke(u"plugin:fs|write_file"_s, {{u"path"_s, file}, {u"data"_s, QByteArray("{\"a\":1}")}}).ok);
    // New files are readable by the owner only.
    QCOMPARE(permissionsOf(file), 0600);
    QVERIFY(invoke(u"plugin:fs|write_file"_s, {{u"path"_s, file},
                                               {u"data"_s, QByteArray("\n")},
                                               {u"options"_s, QVariantMap{{u"append"_s, true}}}})
                .ok);
    // 7 bytes written and then 1 appended make 8 in all, as stat reports.
    QCOMPARE(invoke(u"plugin:fs|read_file"_s, {{u"path"_s, file}}).value.toByteArray(),
             QByteArray("{\"a\":1}\n"));
    const QVariantMap stat = invoke(u"plugin:fs|stat"_s, {{u"path"_s, file}}).value.toMap();
    QCOMPARE(stat[u"isFile"_s].toBool(), true);
    QCOMPARE(stat[u"size"_s].toLongLong(), 8);

    const QString renamed = folder + u"/index.old"_s;
    // After the rename the old name is gone. The recursive remove of /offline then takes the
    // renamed file with it.
    QVERIFY(invoke(u"plugin:fs|rename"_s, {{u"oldPath"_s, file}, {u"newPath"_s, renamed}}).ok);
    QCOMPARE(invoke(u"plugin:fs|exists"_s, {{u"path"_s, file}}).value.toBool(), false);
    QVERIFY(invoke(u"plugin:fs|remove"_s, {{u"path"_s, appData() + u"/offline"_s},
                                           {u"options"_s, QVariantMap{{u"recursive"_s, true}}}})
                .ok);
    QCOMPARE(invoke(u"plugin:fs|exists"_s, {{u"path"_s, renamed}}).value.toBool(), false);

    // A link swapped in after the scope check is never followed when the file is opened.
    const QString outside = m_dir.filePath(u"outside.txt"_s);
    const QString link = appData() + u"/link.txt"_s;
    // The link lives inside the data folder but points outside, at a file that does not exist yet.
    QVERIFY(QFile::link(outside, link));
    // The fs handlers are called directly, not through the bridge, so only the plugin's own open
    // stands between the link and the outside file.
    const CommandHandlers fs = fsPlugin(appData()).fs;
    const CommandResult written = QCoro::waitFor(fs.value(u"write_file"_s)(CommandCall{
        u"main"_s, u"plugin:fs|write_file"_s, {{u"path"_s, link}, {u"data"_s, QByteArray("x")}}}));
    QVERIFY(!written.ok);
    // The write neither succeeded nor created the link's target.
    QVERIFY(!QFileInfo::exists(outside));
    const CommandResult read = QCoro::waitFor(
        fs.value(u"read_file"_s)(CommandCall{u"main"_s, u"plugin:fs|read_file"_s, {{u"path"_s, link}}}));
    QVERIFY(!read.ok);
}

void TestServiceFetch::filesWrittenInParts()
{
    const QString folder = appData() + u"/offline"_s;
    const QString target = folder + u"/index.json"_s;
    QVERIFY(QDir().mkpath(folder));
    const auto create = [this, &target] {
        const CommandResult created = invoke(u"plugin:fs|create"_s, {{u"path"_s, target}});
        // The handle's rid, or -1 when create is refused.
        return created.ok ? created.value.toLongLong() : -1;
    };
    const auto write = [this](qint64 rid, const QByteArray &bytes) {
        return invoke(u"plugin:fs|write"_s, {{u"rid"_s, rid}, {u"data"_s, bytes}});
    };

    // The file appears only when its handle is closed, whole.
    const qint64 first = create();
    QVERIFY(first > 0);
    // write returns the number of bytes written, 5 here.
    QCOMPARE(write(first, "{\"a\":").value.toLongLong(), 5);
    QVERIFY(write(first, "1}").ok);
    // Nothing is at the target while the handle is open.
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(invoke(u"plugin:resources|close"_s, {{u"rid"_s, first}}).ok);
    QCOMPARE(contentsOf(target), QByteArray("{\"a\":1}"));
    QCOMPARE(permissionsOf(target), 0600);
    // A closed rid is no longer valid.
    QCOMPARE(write(first, "x").error, u"Invalid file handle"_s);

    // Discarded, or still open when the shell goes: the old file stays, nothing is left beside it.
    const qint64 discarded = create();
    QVERIFY(write(discarded, "{}").ok);
    // discard closes the handle without replacing the target.
    QVERIFY(invoke(u"plugin:resources|close"_s, {{u"rid"_s, discarded}, {u"discard"_s, true}}).ok);
    QTRY_COMPARE(entriesOf(folder), QStringList{u"index.json"_s});
    const qint64 abandoned = create();
    QVERIFY(write(abandoned, "{}").ok);
    // The abandoned handle's temporary file sits beside index.json.
    QCOMPARE(entriesOf(folder).size(), 2);

    const QString outside = m_dir.filePath(u"elsewhere.json"_s);
    QCOMPARE(invoke(u"plugin:fs|create"_s, {{u"path"_s, outside}}).error, FileScope::refusalMessage(outside));

    // Destroying the client, and with it the bridge and its fs plugin, is expected to remove the
    // abandoned part.
    m_client.reset();
    QTRY_COMPARE(entriesOf(folder), QStringList{u"index.json"_s});
    QCOMPARE(contentsOf(target), QByteArray("{\"a\":1}"));
    QVERIFY(!QFileInfo::exists(outside));
}

UrlScope TestServiceFetch::imageScope() const
{
    const AppConfig config = m_service.clientConfig();
    QStringList patterns = UrlScope::forService(config.serviceBaseUrl, config.serviceDomain).patterns();
    // Only the cookie and redirect paths are added, so /echo, where /redirect/in leads, stays
    // outside the scope.
    patterns << u"http://127.0.0.1:%1/cookies/**"_s.arg(m_server.port())
             << u"http://127.0.0.1:%1/redirect/**"_s.arg(m_server.port());
    return UrlScope(patterns);
}

QList<Loaded> TestServiceFetch::loadAsImages(const QList<QUrl> &urls)
{
    // Built over the current client's cookie store, so the managers carry that client's session.
    SessionNetworkAccessManagerFactory factory(*m_client->cookies,
                                               m_service.clientConfig().sslConfiguration(), imageScope());
    // As QML's image loader does: a manager made and used on its own thread.
    QList<Loaded> loaded;
    QThread *thread = QThread::create([&] {
        // Created on the thread that uses it, and deleted when the lambda returns.
        std::unique_ptr<QNetworkAccessManager> manager(factory.create(nullptr));
        QEventLoop loop;
        for (const QUrl &url : urls) {
            QNetworkReply *reply = manager->get(QNetworkRequest(url));
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            // One load at a time, each waited for in this thread's own loop.
            loop.exec();
            loaded.append({reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->error(),
                           reply->readAll()});
            // Deleted at once, because after the lambda returns no event loop runs on this thread
            // to handle a deleteLater.
            delete reply;
        }
    });
    // The main thread keeps its event loop running: the scripted server lives there. A refused
    // load can end before a spy would start waiting, so the thread itself is asked.
    thread->start();
    // Waits up to 60 s while processing this thread's events, so the scripted server can answer.
    const bool ended = QTest::qWaitFor([thread] { return thread->isFinished(); }, 60000);
    // wait() also orders the thread's writes to `loaded` before the read below.
    thread->wait();
    delete thread;
    // An empty list on timeout makes the size checks in the callers fail.
    return ended ? loaded : QList<Loaded>();
}

void TestServiceFetch::imageManagersShareTheSession()
{
    // The session cookie lands in the shared store.
    QCOMPARE(signIn(*m_client->transport)->status, 200);
    const QList<Loaded> loaded = loadAsImages(
        {QUrl(m_service.baseUrl().toString() + u"/api/layout"_s), m_server.url(u"/cookies/set"_s)});
    QCOMPARE(loaded.size(), 2);
    // /api/layout answers 200 only to a signed-in session, so the manager sent the session cookie.
    QCOMPARE(loaded[0].status, 200);
    // And what it was given lands in the one store.
    QCOMPARE(bodyOf(fetch(m_server.url(u"/cookies/show"_s).toString())), QByteArray("plain=1"));
}

void TestServiceFetch::imageLoadsStayInScope_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("error");          // QNetworkReply::NetworkError
    QTest::addColumn<QByteArray>("reached"); // what the scripted server was asked, "" for nothing
    const QString server = u"127.0.0.1:%1"_s.arg(m_server.port());
    const int refused = QNetworkReply::ContentAccessDenied;
    // Over HTTPS to the plain-HTTP listener, at a path outside imageScope: refused, and no
    // connection is made.
    QTest::newRow("a listener outside the scope, over https")
        << u"https://%1/logo.png"_s.arg(server) << refused << QByteArray();
    QTest::newRow("a listener outside the scope, over http")
        << u"http://%1/logo.png"_s.arg(server) << refused << QByteArray();
    QTest::newRow("the service's host over http")
        << u"http://localhost:%1/api/layout"_s.arg(m_service.port()) << refused << QByteArray();
    // /redirect/in is in scope and is reached once, but its target /echo is not, so the redirect
    // is cancelled.
    QTest::newRow("a redirect out of the scope")
        << u"http://%1/redirect/in"_s.arg(server) << int(QNetworkReply::OperationCanceledError)
        << QByteArray("/redirect/in");
    // A data: URL needs no network and is not refused.
    QTest::newRow("bytes of its own")
        << u"data:text/plain;base64,bG9nbw=="_s << int(QNetworkReply::NoError) << QByteArray();
}

void TestServiceFetch::imageLoadsStayInScope()
{
    QFETCH(QString, url);
    QFETCH(int, error);
    QFETCH(QByteArray, reached);
    const int connectionsBefore = m_server.acceptedConnections();
    const qsizetype requestsBefore = m_server.requests().size();

    const QList<Loaded> loaded = loadAsImages({QUrl(url)});
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(int(loaded[0].error), error);
    if (error == QNetworkReply::NoError)
        QCOMPARE(loaded[0].body, QByteArray("logo"));

    QList<QByteArray> targets;
    for (qsizetype i = requestsBefore; i < m_server.requests().size(); ++i)
        targets.append(m_server.requests()[i].target);
    QCOMPARE(targets, reached.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{reached});
    // Refused loads opened no connection: the new connections equal the requests the server saw.
    QCOMPARE(m_server.acceptedConnections() - connectionsBefore, int(targets.size()));
}

void TestServiceFetch::errorReporter()
{
    const QString log = appData() + u"/error-reports.log"_s;
    // The test expects this endpoint to turn into a POST to /api/42/store/ on the scripted server,
    // which answers with an empty JSON object.
    ErrorReporter reporter({u"http://public@127.0.0.1:%1/42"_s.arg(m_server.port()),
                            u"reply.wendox.example"_s, log, u"desktop"_s, u"26.12.0"_s});
    reporter.addBreadcrumb(u"fetch"_s, u"POST /api/auth/login"_s, {{u"password"_s, u"hunter2"_s}});
    // A navigation breadcrumb with a token in its query; the checks below expect it not to be
    // sent.
    reporter.addBreadcrumb(u"navigation"_s, u"/org/abc?token=secret"_s);
    // From here on log output is captured, and the qInfo line below should appear as a console
    // breadcrumb.
    reporter.captureLogs();
    reporter.setUserContext(u"user-7"_s, u"org-3"_s);
    qInfo("[hooks.client] PLATFORM DIAGNOSTICS: native");

    QSignalSpy delivered(&reporter, &ErrorReporter::delivered);
    // Both the reply address in the message and the data URL in the extras are expected to arrive
    // scrubbed.
    QVERIFY(reporter.report(u"Mail to reply-ab.12ef@reply.wendox.example failed"_s, {},
                            {{u"signature"_s, u"data:image/png;base64,AAAA"_s}}));
    QVERIFY(delivered.wait());
    QCOMPARE(delivered.constFirst().constFirst().toBool(), true);

    // The scripted server recorded the delivery as its last request.
    const test::ScriptedServer::Request sent = m_server.requests().constLast();
    QCOMPARE(sent.target, QByteArray("/api/42/store/"));
    const QJsonObject event = QJsonDocument::fromJson(sent.body).object();
    QCOMPARE(event[u"message"_s].toString(), u"Mail to <scrubbed-reply-token> failed"_s);
    QCOMPARE(event[u"tags"_s][u"platform"_s].toString(), u"desktop"_s);
    QCOMPARE(event[u"tags"_s][u"org_id"_s].toString(), u"org-3"_s);
    QCOMPARE(event[u"user"_s].toObject(), (QJsonObject{{u"id"_s, u"user-7"_s}}));
    QCOMPARE(event[u"environment"_s].toString(), u"production"_s);
    QCOMPARE(event[u"extra"_s][u"signature"_s].toString(), u"<scrubbed>"_s);
    // Log lines are kept as breadcrumbs; navigation is not.
    const QJsonArray crumbs = event[u"breadcrumbs"_s].toArray();
    QCOMPARE(crumbs.size(), 2);
    QCOMPARE(crumbs[0][u"data"_s][u"password"_s].toString(), u"<scrubbed>"_s);
    QCOMPARE(crumbs[1][u"category"_s].toString(), u"console"_s);
    QCOMPARE(crumbs[1][u"message"_s].toString(), u"[hooks.client] PLATFORM DIAGNOSTICS: native"_s);
    // No secret survives anywhere in the raw body: not the password, the address token or the
    // query token.
    QVERIFY(!sent.body.contains("hunter2") && !sent.body.contains("12ef") && !sent.body.contains("secret"));

    // The same report in the local log, for the owner only.
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(permissionsOf(log), 0600);
    const QList<QByteArray> lines = file.readAll().split('\n');
    // One JSON line, plus the empty piece after its trailing newline.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(QJsonDocument::fromJson(lines[0]).object()[u"event_id"_s], event[u"event_id"_s]);

    // A dropped report goes nowhere.
    const qsizetype requests = m_server.requests().size();
    // A routing 404 is dropped, so report returns false.
    QVERIFY(!reporter.report(u"Not Found"_s, {ReportedError::Kind::RoutingHttpError, 404, u"Not Found"_s}));
    // Leaves 100 ms for any stray delivery to show up.
    QTest::qWait(100);
    QCOMPARE(m_server.requests().size(), requests);
    // The log did not grow: file.size() is still the size read above.
    QCOMPARE(QFileInfo(log).size(), file.size());
}

QTEST_GUILESS_MAIN(TestServiceFetch)
#include "tst_servicefetch.moc"
