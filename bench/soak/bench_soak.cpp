// The client soak: the application's window, offscreen and signed in to the
// local service (demo seed), visits every screen the build has, round after
// round, and prints its memory after a warm-up and at the end:
//   bench_soak [ROUNDS [SUFFIX]]
// ROUNDS is 10,000 unless told (a round visits each screen once); SUFFIX keeps
// only the addresses that end with it, to tell which screen holds on to memory.
// Bound: the resident memory at the end within 10% (and at most 20 MB) of what
// it was after the warm-up: no growth per visit.
//
// Addresses are the route table's patterns with the signed-in user's
// organisation and first project filled in; patterns that need any other
// identifier, and the sign-in screens ("/auth...", "/login", "/register"), are
// left out. A visit lasts until the
// screen's page has loaded; its data loads while it is shown.

#include "appconfig.h"
#include "bridge.h"
#include "bridgetransport.h"
#include "catalogue/modulecatalogue.h"
#include "cookiestore.h"
#include "httpplugin.h"
#include "localstore.h"
#include "router.h"
#include "routes.h"
#include "scopes.h"
#include "sessioncontroller.h"
#include "subsystems.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <malloc.h>

using namespace wendox;

namespace {

constexpr const char *account = "alex.morgan@harbourbuild.example";

// Runs the event loop at least once, then until done() holds. A screen whose
// page is made at once by the push is "done" before any event has run; without
// that first pass nothing the push posted (the left page's deleteLater(), the
// replies of its requests) would ever be handled, and every page would stay.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // What the application's event loop does between events: objects
        // given to deleteLater() go (processEvents alone never deletes them).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (done())
            return true;
    } while (!deadline.hasExpired());
    return false;
}

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root || root->objectName() == name)
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

// Resident and peak memory of this process, in MB.
std::pair<double, double> memoryMb()
{
    // Freed memory the allocator still keeps is not the program's.
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    double rss = 0;
    double peak = 0;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                rss = line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
            else if (line.startsWith("VmHWM:"))
                peak = line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
        }
    }
    return {rss, peak};
}

int fail(const char *message)
{
    std::fprintf(stderr, "bench_soak: %s\n", message);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("wendox-bench-soak"));
    const qint64 rounds = argc > 1 ? QByteArray(argv[1]).toLongLong() : 10000;
    if (rounds <= 0)
        return fail("ROUNDS is a positive number");
    registerSubsystems(ModuleCatalogue::instance());

    // The service, as its own process, with the demo seed in a folder of its own.
    QTemporaryDir serviceDir;
    QProcess service;
    service.setProgram(QStringLiteral(WENDOX_LOCAL_SERVICE_PATH));
    service.setArguments({QStringLiteral("--data"), serviceDir.path(), QStringLiteral("--port"),
                          QStringLiteral("0"), QStringLiteral("--seed"), QStringLiteral("demo")});
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.start();
    if (!service.waitForStarted() ||
        !waitUntil([&] { return service.canReadLine() || service.state() != QProcess::Running; }, 60000))
        return fail("the local service did not start");
    const QByteArray line = service.readLine().trimmed();
    if (!line.startsWith("port "))
        return fail("the local service did not report its port");
    QFile passwordFile(serviceDir.filePath(QStringLiteral("demo-password")));
    if (!passwordFile.open(QIODevice::ReadOnly))
        return fail("the demo password cannot be read");
    const QString password = QString::fromUtf8(passwordFile.readAll()).trimmed();

    QTemporaryDir dir;
    AppConfig config = AppConfig::fromBuildSettings();
    config.serviceBaseUrl = QUrl(QStringLiteral("https://localhost:") + QString::fromLatin1(line.mid(5)));
    config.serviceDomain = QStringLiteral("localhost");
    config.serviceCaFile = serviceDir.filePath(QStringLiteral("ca.pem"));
    QSslConfiguration::setDefaultConfiguration(config.sslConfiguration());
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    Bridge bridge(UrlScope::forService(config.serviceBaseUrl, config.serviceDomain),
                  FileScope(dir.filePath(QStringLiteral("data"))));
    CookieStore cookies(dir.filePath(QStringLiteral(".cookies")));
    HttpPlugin http(bridge, cookies, config.sslConfiguration());
    bridge.registerPlugin(QStringLiteral("http"), http.handlers());
    setApplicationBridge(&bridge);
    installTransport(
        std::make_shared<BridgeTransport>(bridge, QStringLiteral("main"), config.serviceBaseUrl.toString()));
    LocalStore::install(std::make_shared<LocalStore>(dir.filePath(QStringLiteral("local-store.sqlite"))));

    int result = 0;
    {
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.load(QUrl(QStringLiteral("qrc:/Wendox/Core/Main.qml")));
        if (engine.rootObjects().isEmpty())
            return fail("the main window did not load");
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        window->resize(1280, 800);
        window->show();
        auto *session =
            engine.singletonInstance<SessionController *>(qmlTypeId("Wendox.Core", 1, 0, "Session"));
        if (!waitUntil([session] { return session->status() != SessionController::Status::Checking; }, 20000))
            return fail("the service did not answer");
        if (!QCoro::waitFor(session->signIn(QString::fromLatin1(account), password, QString(), false))
                 .success ||
            !waitUntil([session] { return session->status() == SessionController::Status::SignedIn; }, 20000))
            return fail("signing in failed");

        const QVariantMap layout = session->layout();
        QString organisationId;
        QString projectId;
        for (const QVariant &p :
             layout.value(QStringLiteral("header")).toMap().value(QStringLiteral("projects")).toList()) {
            const QVariantMap project = p.toMap();
            if (!project.value(QStringLiteral("isArchived")).toBool()) {
                organisationId = project.value(QStringLiteral("organisationId")).toString();
                projectId = project.value(QStringLiteral("projectId")).toString();
                break;
            }
        }
        QStringList addresses;
        Router *router = session->router();
        for (QString pattern : router->routeTable().patterns()) {
            pattern.replace(QStringLiteral("{organisationId}"), organisationId);
            pattern.replace(QStringLiteral("{projectId}"), projectId);
            if (pattern.contains(u'{') || pattern.startsWith(QStringLiteral("/auth")) ||
                pattern == u"/login" || pattern == u"/register" || addresses.contains(pattern))
                continue;
            if (argc > 2 && !pattern.endsWith(QString::fromLocal8Bit(argv[2])))
                continue;
            addresses << pattern;
        }
        std::printf("soak: %lld rounds of %lld screens: %s\n", static_cast<long long>(rounds),
                    static_cast<long long>(addresses.size()),
                    qPrintable(addresses.join(QStringLiteral(" "))));
        std::fflush(stdout);

        const auto visit = [&](const QString &address) {
            router->push(address);
            // Where the router went (an address may redirect), once its page is no longer loading.
            const QString shown = router->address();
            return waitUntil(
                [&] {
                    QQuickItem *loader = findItem(window->contentItem(), QStringLiteral("contentLoader"));
                    return router->address() == shown && (!loader || loader->property("status").toInt() != 2);
                },
                20000);
        };
        // The warm-up: a tenth of the rounds, at most 100; caches and pools fill.
        const qint64 warmUp = std::max<qint64>(1, std::min<qint64>(100, rounds / 10));
        QElapsedTimer timer;
        timer.start();
        qint64 visits = 0;
        qint64 stuck = 0;
        double warmRss = 0;
        for (qint64 round = 0; round < rounds; ++round) {
            for (const QString &address : addresses) {
                if (!visit(address))
                    ++stuck;
                ++visits;
            }
            // JavaScript garbage is not what this looks for.
            engine.collectGarbage();
            if (round + 1 == warmUp) {
                warmRss = memoryMb().first;
                std::printf("soak: memory after warm-up (%lld rounds) %.1f MB\n",
                            static_cast<long long>(warmUp), warmRss);
                std::fflush(stdout);
            }
        }
        const auto [rss, peak] = memoryMb();
        const double growth = rss - warmRss;
        std::printf("soak: %lld visits in %.0f s, %lld did not load within 20 s; memory at the end %.1f MB "
                    "(%+.1f MB since the warm-up), peak %.1f MB\n",
                    static_cast<long long>(visits), timer.elapsed() / 1000.0, static_cast<long long>(stuck),
                    rss, growth, peak);
        if (stuck > 0 || growth > std::min(20.0, warmRss * 0.10))
            result = 1;
    }
    installTransport(nullptr);
    setApplicationBridge(nullptr);
    service.terminate();
    service.waitForFinished(30000);
    return result;
}
