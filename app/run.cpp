#include "run.h"

#include "appcontext.h"
#include "benchhook.h"
#include "bridge.h"
#include "bridgetransport.h"
#include "catalogue/modulecatalogue.h"
#include "cookiestore.h"
#include "deeplink.h"
#include "dialogplugin.h"
#include "errorhook.h"
#include "errorreporter.h"
#include "fsplugin.h"
#include "httpplugin.h"
#include "localstore.h"
#include "notificationplugin.h"
#include "platform.h"
#include "plugins.h"
#include "qmlerrorreports.h"
#include "scopes.h"
#include "sessioncontroller.h"
#include "sessionnetwork.h"
#include "singleinstance.h"
#include "statusbaricon.h"
#include "subsystems.h"
#include "updater/updater.h"
#include "windowactivation.h"
#include "windows.h"
#include "windowstate.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QIcon>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace wendox {

Q_LOGGING_CATEGORY(lcShell, "wendox.shell")
// The main window's address, visibility and focus, for diagnosing start-up and
// hand-over; quiet unless turned on (QT_LOGGING_RULES="wendox.shell.window.info=true").
Q_LOGGING_CATEGORY(lcWindow, "wendox.shell.window", QtWarningMsg)

namespace {

const QUrl rootQml(QStringLiteral("qrc:/Wendox/Core/Main.qml"));

// Writes the window's first screen to a PNG, for machines without a display: two
// seconds after the first frame, when the start-up splash has made way for it.
void screenshotFirstFrame(QQuickWindow *window, const QString &path)
{
    // Frames are swapped on the render thread: several can be queued before a
    // disconnect made here would run, so the connection ends itself at the first.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [window, path] {
            QTimer::singleShot(2000, window, [window, path] {
                const QImage image = window->grabWindow();
                if (image.isNull() || !image.save(path, "PNG"))
                    qCWarning(lcShell) << "could not write screenshot" << path;
                else
                    qCInfo(lcShell) << "screenshot written to" << path;
            });
        },
        Qt::SingleShotConnection);
}

// Hands this launch to the running process, or makes this process the first.
// A rendezvous that keeps failing ends this launch, rather than running a
// second instance over the same cookies and stores. The exit code when this
// process must end.
std::optional<int> settleInstance(SingleInstance &instance)
{
    constexpr int attempts = 3;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        switch (instance.start(QCoreApplication::arguments(), QDir::currentPath())) {
        case SingleInstance::Role::HandedOver:
            return 0;
        case SingleInstance::Role::Primary:
            return std::nullopt;
        case SingleInstance::Role::Failed:
            break;
        }
        qCWarning(lcShell) << "single-instance rendezvous failed, attempt" << attempt << "of" << attempts;
        if (attempt < attempts)
            QThread::msleep(500);
    }
    const QString message = QStringLiteral(
        "Wendox is already running but does not respond. Close it (or end it in the system monitor) and "
        "start Wendox again.");
    std::fprintf(stderr, "%s\n", qPrintable(message));
    const QString platform = QGuiApplication::platformName();
    if (platform != u"offscreen" && platform != u"minimal")
        QMessageBox::critical(nullptr, QStringLiteral("Wendox"), message);
    return 1;
}

// Plugins 1 to 9, in this order; the updater follows in the setup step.
void registerPluginChain(Bridge &bridge, HttpPlugin &http, SingleInstance &instance,
                         QPointer<WindowStateKeeper> &mainWindowState)
{
    bridge.registerPlugin(QStringLiteral("http"), http.handlers());
    bridge.registerPlugin(QStringLiteral("dialog"), dialogPlugin(bridge));
    FsPlugin fs = fsPlugin(bridge.fileScope().appDataDir());
    bridge.registerPlugin(QStringLiteral("fs"), std::move(fs.fs));
    bridge.registerPlugin(QStringLiteral("shell"), shellOpenPlugin());
    bridge.registerPlugin(QStringLiteral("window-state"),
                          windowStatePlugin([&mainWindowState](const QString &label) -> WindowStateKeeper * {
                              return label == u"main" ? mainWindowState.data() : nullptr;
                          }));
    bridge.registerPlugin(QStringLiteral("notification"), notificationPlugin());
    bridge.registerPlugin(QStringLiteral("single-instance"));
    bridge.registerPlugin(QStringLiteral("deep-link"),
                          deepLinkPlugin(schemeLinkArguments(QCoreApplication::arguments())));
    bridge.registerPlugin(QStringLiteral("process"),
                          processPlugin(ProcessHooks::forApplication([&instance] { instance.handOff(); },
                                                                     [&instance] { instance.resume(); })));
    // Handles of files written in parts are closed here.
    bridge.registerPlugin(QStringLiteral("resources"), std::move(fs.resources));
}

} // namespace

int run(int argc, char **argv)
{
    QApplication app(argc, argv);
    const AppConfig config = AppConfig::fromBuildSettings();
    QApplication::setApplicationName(config.productName);
    QApplication::setApplicationDisplayName(config.productName);
    QApplication::setApplicationVersion(config.version);
    // Hiding or closing the main window leaves the application running in the status bar.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Write the first frame of the window to <file>."),
                                        QStringLiteral("file"));
    parser.addOption(screenshot);
    const QCommandLineOption firstFrameOf = firstFrameOfOption();
    parser.addOption(firstFrameOf);
    parser.addPositionalArgument(QStringLiteral("link"), QStringLiteral("A wendox:// link to open."));
    parser.process(app);
    // The data, configuration and cache folders are named from the identifier
    // (after --version, which shows the product name), so builds with other
    // identifiers never share cookies or stores.
    QApplication::setApplicationName(config.appIdentifier);

    SingleInstance instance(SingleInstance::defaultServerPath(config.appIdentifier));
    if (const std::optional<int> code = settleInstance(instance))
        return *code;

    registerSubsystems(ModuleCatalogue::instance());

    // The window's types load on the engine's own thread while the shell sets up
    // below; it is destroyed before the shell parts it uses (releaseEngine).
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    auto engine = std::make_unique<QQmlApplicationEngine>();
    // The client's QML modules live in the resources under their URI path.
    engine->addImportPath(QStringLiteral("qrc:/"));
    std::optional<QQmlComponent> preload(std::in_place, engine.get(), rootQml, QQmlComponent::Asynchronous);

    const std::optional<AppContext> context =
        createAppContextOnThread([&config] { return buildAppContext(config); });
    if (!context) {
        std::fputs("the generated application context panicked during its creation\n", stderr);
        return 101;
    }

    const QSslConfiguration ssl = config.sslConfiguration();
    QSslConfiguration::setDefaultConfiguration(ssl);
    const QIcon icon(QPixmap::fromImage(context->icon));
    QApplication::setWindowIcon(icon);

    Bridge bridge(UrlScope::forService(config.serviceBaseUrl, config.serviceDomain),
                  FileScope(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    // The session lives in the cookie store, shared by the HTTP plugin and image loading.
    CookieStore cookies(QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                            .filePath(QStringLiteral(".cookies")));
    cookies.load();
    HttpPlugin http(bridge, cookies, ssl);
    QPointer<WindowStateKeeper> mainWindowState;
    registerPluginChain(bridge, http, instance, mainWindowState);
    setApplicationBridge(&bridge);
    installTransport(
        std::make_shared<BridgeTransport>(bridge, QStringLiteral("main"), config.serviceBaseUrl.toString()));
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    LocalStore::install(
        std::make_shared<LocalStore>(QDir(appData).filePath(QStringLiteral("local-store.sqlite"))));
    ErrorReporter reporter({config.errorReportKey, config.replyMailHost,
                            QDir(appData).filePath(QStringLiteral("error-reports.log")),
                            platformName(getPlatform()), config.version});
    reporter.captureLogs();
    ErrorReporter::install(&reporter);
    const auto uninstallReporter = qScopeGuard([] { ErrorReporter::install(nullptr); });
    qCInfo(lcHooks).noquote() << "[hooks.client] PLATFORM DIAGNOSTICS:"
                              << QStringLiteral("bridge=%1 isNative=%2 platform=%3")
                                     .arg(applicationBridge() ? QStringLiteral("present")
                                                              : QStringLiteral("absent"),
                                          isNative() ? QStringLiteral("true") : QStringLiteral("false"),
                                          platformName(getPlatform()));

    SessionNetworkAccessManagerFactory imageNetwork(cookies, ssl, bridge.httpScope());
    // Runs first when run() returns: the engine and its singletons go before
    // the image network, the transport, the HTTP plugin and the bridge they use.
    const auto releaseEngine = qScopeGuard([&engine] { engine.reset(); });
    engine->setNetworkAccessManagerFactory(&imageNetwork);
    reportQmlErrors(engine.get());
    // Loaded hidden: the window first appears with its kept size and place.
    engine->setInitialProperties({{QStringLiteral("visible"), false}});
    engine->load(rootQml);
    preload.reset();
    auto *window = engine->rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
    if (!window) {
        std::fputs("the application could not be run: the main window failed to load\n", stderr);
        return 1;
    }
    // Reports name the signed-in account and its organisation.
    if (auto *session =
            engine->singletonInstance<SessionController *>(qmlTypeId("Wendox.Core", 1, 0, "Session"))) {
        QObject::connect(session, &SessionController::userChanged, &reporter, [session, &reporter] {
            const QVariantMap user = session->user();
            reporter.setUserContext(user.value(QStringLiteral("id")).toString(),
                                    user.value(QStringLiteral("organisationId")).toString());
        });
        // Addresses can carry tokens: query values stay out of the log.
        QObject::connect(session, &SessionController::addressChanged, window, [session] {
            qCInfo(lcWindow).noquote() << "main window address" << redactLinkForLog(session->address());
        });
    }
    QObject::connect(window, &QWindow::visibleChanged, window, [window](bool visible) {
        if (visible)
            qCInfo(lcWindow).noquote()
                << "main window shown" << QStringLiteral("%1x%2").arg(window->width()).arg(window->height());
        else
            qCInfo(lcWindow) << "main window hidden";
    });
    QObject::connect(window, &QWindow::activeChanged, window, [window] {
        qCInfo(lcWindow) << (window->isActive() ? "main window active" : "main window inactive");
    });
    mainWindowState = new WindowStateKeeper(window, QStringLiteral("main"),
                                            WindowStateFile(WindowStateFile::defaultPath()), &app);
    mainWindowState->restore();
    showAndActivate(window);
    // Further windows ("New Window"): engines of their own over the same client, cookies and bridge.
    WindowManager windows({rootQml, engine->importPathList(), &imageNetwork, reportQmlErrors});
    bridge.registerPlugin(QStringLiteral("webview"), windows.handlers());

    // Setup step: the updater, then the status-bar icon.
    UpdaterSettings updaterSettings;
    updaterSettings.endpoint = config.updateEndpoint;
    updaterSettings.publicKey = config.updatePublicKey;
    updaterSettings.currentVersion = config.version;
    updaterSettings.ssl = ssl;
    updaterSettings.scope = UrlScope::forService(config.serviceBaseUrl, config.serviceDomain);
    Updater updater(updaterSettings);
    if (!bridge.registerPlugin(QStringLiteral("updater"), updaterPlugin(updater, bridge))) {
        std::fputs("the application could not be run: the updater could not be registered\n", stderr);
        return 1;
    }
    StatusBarIcon statusBar({[window] { showAndActivate(window); }, [window] { window->hide(); },
                             [] {
                                 QCoreApplication::exit(0);
                             }});
    // Many Linux desktops and every headless session have no status bar: run without the icon.
    // Without the icon nothing could bring a hidden window back, so closing it quits.
    if (!statusBar.create(icon)) {
        qCInfo(lcShell) << "no system tray on this desktop; running without the status-bar icon";
        QApplication::setQuitOnLastWindowClosed(true);
    }

    QObject::connect(&instance, &SingleInstance::secondLaunch, window,
                     [window, &bridge](const QStringList &arguments, const QString &) {
                         showAndActivate(window);
                         emitSchemeLinks(bridge, arguments);
                     });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, mainWindowState, &WindowStateKeeper::save);

    if (parser.isSet(firstFrameOf))
        watchFirstFrames(window, parser.value(firstFrameOf).split(u','), parser.value(screenshot));
    else if (parser.isSet(screenshot))
        screenshotFirstFrame(window, parser.value(screenshot));
    const int code = QApplication::exec();
    installTransport(nullptr);
    setApplicationBridge(nullptr);
    return code;
}

} // namespace wendox
