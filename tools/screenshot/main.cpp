// Renders one address of the client, signed in to a running service, to a PNG:
//   wendox-screenshot --service URL --ca FILE --email E --password-file F
//                     [--theme light|dark] [--width W --height H] ADDRESS OUT.png
// "{organisationId}" and "{projectId}" in the address stand for the user's
// active organisation and the first project of their list.
#include "appconfig.h"
#include "bridge.h"
#include "bridgetransport.h"
#include "catalogue/modulecatalogue.h"
#include "cookiestore.h"
#include "httpplugin.h"
#include "localstore.h"
#include "router.h"
#include "scopes.h"
#include "sessioncontroller.h"
#include "subsystems.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

using namespace wendox;

namespace {

// Runs a nested event loop for the given time so the client keeps working while main blocks.
void wait(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Polls done every 50 ms up to timeoutMs, then checks once more, so a condition met at the last
// moment still counts; 20000 allows up to 400 polls.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (done())
            return true;
        wait(50);
    }
    return done();
}

// The organisation is the signed-in user's. The project is the first one in the header's list that
// belongs to that organisation and is not archived. Every occurrence of each placeholder is
// replaced; with no such project, {projectId} stays in the address as written.
QString resolvedAddress(QString address, const QVariantMap &layout)
{
    const QVariantMap header = layout.value(QStringLiteral("header")).toMap();
    const QString organisationId =
        layout.value(QStringLiteral("user")).toMap().value(QStringLiteral("organisationId")).toString();
    address.replace(QStringLiteral("{organisationId}"), organisationId);
    const QVariantList projects = header.value(QStringLiteral("projects")).toList();
    for (const QVariant &p : projects) {
        const QVariantMap project = p.toMap();
        if (project.value(QStringLiteral("organisationId")).toString() == organisationId &&
            !project.value(QStringLiteral("isArchived")).toBool()) {
            address.replace(QStringLiteral("{projectId}"),
                            project.value(QStringLiteral("projectId")).toString());
            break;
        }
    }
    return address;
}

// Prints the message with the tool's name and returns 1, so callers can write return fail(...).
int fail(const char *message)
{
    std::fprintf(stderr, "wendox-screenshot: %s\n", message);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication exists so the window renders offscreen without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("wendox-screenshot"));
    // Registered before the engine loads Main.qml below.
    wendox::registerSubsystems(wendox::ModuleCatalogue::instance());
    QCommandLineParser parser;
    const QCommandLineOption service(QStringLiteral("service"), QStringLiteral("Service base URL."),
                                     QStringLiteral("url"));
    const QCommandLineOption ca(QStringLiteral("ca"), QStringLiteral("The service's CA (PEM)."),
                                QStringLiteral("file"));
    const QCommandLineOption email(QStringLiteral("email"), QStringLiteral("Account to sign in."),
                                   QStringLiteral("email"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"),
                                          QStringLiteral("File holding the password."),
                                          QStringLiteral("file"));
    const QCommandLineOption theme(QStringLiteral("theme"), QStringLiteral("light or dark."),
                                   QStringLiteral("theme"), QStringLiteral("light"));
    const QCommandLineOption width(QStringLiteral("width"), QStringLiteral("Window width."),
                                   QStringLiteral("px"), QStringLiteral("1200"));
    const QCommandLineOption height(QStringLiteral("height"), QStringLiteral("Window height."),
                                    QStringLiteral("px"), QStringLiteral("800"));
    parser.addOptions({service, ca, email, passwordFile, theme, width, height});
    parser.addPositionalArgument(QStringLiteral("address"),
                                 QStringLiteral("In-app address, e.g. /dashboard."));
    parser.addPositionalArgument(QStringLiteral("out"), QStringLiteral("PNG to write."));
    parser.addHelpOption();
    parser.process(app);
    if (parser.positionalArguments().size() != 2)
        parser.showHelp(2);

    QFile secret(parser.value(passwordFile));
    if (!secret.open(QIODevice::ReadOnly))
        return fail("the password file cannot be read");
    // Trimmed, so a trailing newline in the password file is not sent as part of the password.
    const QString password = QString::fromUtf8(secret.readAll()).trimmed();

    // Data, cookies and the local store live here and are removed at exit, so each run starts
    // without a saved session.
    QTemporaryDir dir;
    const QUrl base(parser.value(service));
    AppConfig config = AppConfig::fromBuildSettings();
    config.serviceBaseUrl = base;
    config.serviceDomain = base.host();
    config.serviceCaFile = parser.value(ca);
    // Connections made without their own TLS setup use the service's CA from here on.
    QSslConfiguration::setDefaultConfiguration(config.sslConfiguration());
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    // The bridge reaches only URLs in the service's scope and files under the data folder.
    Bridge bridge(UrlScope::forService(config.serviceBaseUrl, config.serviceDomain),
                  FileScope(dir.filePath(QStringLiteral("data"))));
    CookieStore cookies(dir.filePath(QStringLiteral(".cookies")));
    HttpPlugin http(bridge, cookies, config.sslConfiguration());
    bridge.registerPlugin(QStringLiteral("http"), http.handlers());
    // The transport is process-wide; it is cleared at the end, after the engine is gone.
    installTransport(std::make_shared<BridgeTransport>(bridge, QStringLiteral("main"), base.toString()));
    auto store = std::make_shared<LocalStore>(dir.filePath(QStringLiteral("local-store.sqlite")));
    // Stored before the store is installed and the window loads, so the client starts in the
    // requested theme.
    store->setValue(QStringLiteral("theme"), parser.value(theme));
    LocalStore::install(store);

    int result = 0;
    {
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.load(QUrl(QStringLiteral("qrc:/Wendox/Core/Main.qml")));
        if (engine.rootObjects().isEmpty())
            return fail("the main window did not load");
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        window->resize(parser.value(width).toInt(), parser.value(height).toInt());
        auto *session =
            engine.singletonInstance<SessionController *>(qmlTypeId("Wendox.Core", 1, 0, "Session"));
        // The session first checks for an existing sign-in; sign-in is tried only after that check
        // ends, within 20 seconds.
        if (!waitUntil([session] { return session->status() != SessionController::Status::Checking; }, 20000))
            return fail("the service did not answer");
        const FormAnswer answer =
            QCoro::waitFor(session->signIn(parser.value(email), password, QString(), false));
        // Sign-in needs both a successful answer and the session reaching SignedIn.
        if (!answer.success ||
            !waitUntil([session] { return session->status() == SessionController::Status::SignedIn; }, 20000))
            return fail("signing in failed");
        // The address needs the layout loaded after sign-in to fill in its placeholders.
        session->router()->push(resolvedAddress(parser.positionalArguments().at(0), session->layout()));
        // Let the screen load its data, its images and finish its transitions.
        wait(2500);
        // Captures the current offscreen frame; the format follows the output file's suffix.
        const QImage image = window->grabWindow();
        if (image.isNull() || !image.save(parser.positionalArguments().at(1)))
            result = fail("the screen could not be written");
        else
            std::printf("%s\n", qPrintable(parser.positionalArguments().at(1)));
    }
    installTransport(nullptr);
    return result;
}
