/*
 * Starts the Qt Quick application. It builds the QApplication, applies the AppConfig values to the
 * application metadata, the Quick style and the default TLS configuration, and parses the command
 * line. It then loads the root QML file and runs the event loop until the process exits. The
 * optional --screenshot option saves the first frame that the root window renders.
 */
#include "run.h"

#include "appconfig.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSslConfiguration>

namespace wendox {

Q_LOGGING_CATEGORY(lcShell, "wendox.shell")

namespace {

const QUrl rootQml(QStringLiteral("qrc:/Wendox/Core/Main.qml"));

// Writes the first rendered frame of the window to a PNG, for machines without a display.
void screenshotFirstFrame(QQuickWindow *window, const QString &path)
{
    // The connection lives in a shared_ptr that the lambda captures, so the lambda can disconnect
    // itself on the first frameSwapped; without this, every later frame would be grabbed and
    // written again.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [window, path, connection] {
        QObject::disconnect(*connection);
        const QImage image = window->grabWindow();
        if (image.isNull() || !image.save(path, "PNG"))
            qCWarning(lcShell) << "could not write screenshot" << path;
        else
            qCInfo(lcShell) << "screenshot written to" << path;
    });
}

} // namespace

int run(int argc, char **argv)
{
    QApplication app(argc, argv);
    const AppConfig config = AppConfig::fromBuildSettings();
    QApplication::setApplicationName(config.productName);
    QApplication::setApplicationVersion(config.version);
    QApplication::setOrganizationDomain(config.appIdentifier);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QSslConfiguration::setDefaultConfiguration(config.sslConfiguration());

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Write the first frame of the window to <file>."),
                                        QStringLiteral("file"));
    parser.addOption(screenshot);
    // process() needs the QApplication to exist; it handles --help and --version itself and ends
    // the process for them.
    parser.process(app);

    QQmlApplicationEngine engine;
    // A failed creation ends the event loop with code 1; because the connection is queued, the
    // exit takes effect once exec() runs.
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(rootQml);
    // If there is no root object after load, Main.qml did not load; the process returns 1 without
    // entering the event loop.
    if (engine.rootObjects().isEmpty()) {
        qCCritical(lcShell) << "the application could not be run: the main window failed to load";
        return 1;
    }
    if (parser.isSet(screenshot)) {
        // Only a root object that is a QQuickWindow can be captured; otherwise the option has no
        // effect.
        if (auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst()))
            screenshotFirstFrame(window, parser.value(screenshot));
    }
    return QApplication::exec();
}

} // namespace wendox
