/*
 * Opens the client's secondary windows, each in a QQmlApplicationEngine of its own kept under its
 * label, and offers that as the create_webview_window command. open() checks the label and
 * address, builds an engine from the shared settings and loads the root QML hidden. It then sizes
 * and places the window and shows it. m_engines maps labels to engines: hiding a window releases
 * and deletes its engine, and an engine destroyed elsewhere frees its label. The command reaches
 * the manager through a QPointer, so a call after the manager is gone fails instead of touching
 * it.
 */
#include "windows.h"

#include "windowactivation.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>

namespace wendox {

Q_LOGGING_CATEGORY(lcWindows, "wendox.windows")

namespace {

const QString secondaryPrefix = QStringLiteral("window-");

int intArgument(const QVariantMap &args, const QString &name, int fallback)
{
    bool ok = false;
    const int value = args.value(name).toInt(&ok);
    // A missing, non-numeric, zero or negative value gives the fallback: a width of "abc" or 0
    // becomes the default 1200.
    return ok && value > 0 ? value : fallback;
}

// The screen the user is looking at: the focused window's, else the primary one.
QScreen *currentScreen()
{
    if (QWindow *focused = QGuiApplication::focusWindow())
        return focused->screen();
    return QGuiApplication::primaryScreen();
}

// Outside the coroutine: GCC 12 miscompiles string literals inside coroutine bodies.
CommandResult createWindow(const QPointer<WindowManager> &manager, const QVariantMap &args)
{
    if (!manager)
        return CommandResult::failure(QStringLiteral("The application is closing"));
    if (const std::optional<QString> refusal = manager->open(WindowManager::Request::fromArgs(args)))
        return CommandResult::failure(*refusal);
    return CommandResult::success();
}

} // namespace

WindowManager::Request WindowManager::Request::fromArgs(const QVariantMap &args)
{
    Request request;
    request.label = args.value(QStringLiteral("label")).toString();
    request.address = args.value(QStringLiteral("url")).toString();
    if (const QString title = args.value(QStringLiteral("title")).toString(); !title.isEmpty())
        request.title = title;
    // Each side falls back on its own: {"width": 640} gives 640 by 800.
    request.size = QSize(intArgument(args, QStringLiteral("width"), request.size.width()),
                         intArgument(args, QStringLiteral("height"), request.size.height()));
    request.minimumSize = QSize(intArgument(args, QStringLiteral("minWidth"), request.minimumSize.width()),
                                intArgument(args, QStringLiteral("minHeight"), request.minimumSize.height()));
    request.centred = args.value(QStringLiteral("center"), request.centred).toBool();
    request.decorated = args.value(QStringLiteral("decorations"), request.decorated).toBool();
    return request;
}

WindowManager::WindowManager(Settings settings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
{}

WindowManager::~WindowManager()
{
    // The engines go before the network factory and the bridge they use.
    const auto engines = m_engines;
    // The hash is copied and emptied first because each delete emits destroyed, whose handler
    // looks the label up in m_engines; deleting the null pointer of an engine already gone does
    // nothing.
    m_engines.clear();
    for (const QPointer<QQmlApplicationEngine> &engine : engines)
        delete engine.data();
}

bool WindowManager::isSecondaryLabel(const QString &label)
{
    // "window-2" passes; "window-" alone and "main" do not.
    return label.size() > secondaryPrefix.size() && label.startsWith(secondaryPrefix);
}

bool WindowManager::isInAppAddress(const QString &address)
{
    return address.startsWith(u'/') && !address.startsWith(QStringLiteral("//"));
}

QQmlApplicationEngine *WindowManager::engine(const QString &label) const
{
    // Null for an unknown label and for one whose engine is already destroyed.
    return m_engines.value(label).data();
}

QQuickWindow *WindowManager::window(const QString &label) const
{
    QQmlApplicationEngine *found = engine(label);
    if (!found || found->rootObjects().isEmpty())
        return nullptr;
    // Null too when the first root object is not a QQuickWindow.
    return qobject_cast<QQuickWindow *>(found->rootObjects().constFirst());
}

std::optional<QString> WindowManager::open(const Request &request)
{
    if (!isSecondaryLabel(request.label))
        return QStringLiteral("Window label not allowed: %1").arg(request.label);
    // A label stays taken until release() or the destroyed handler removes it.
    if (m_engines.contains(request.label))
        return QStringLiteral("A window labelled %1 is already open").arg(request.label);
    if (!isInAppAddress(request.address))
        return QStringLiteral("Not an address of this application: %1").arg(request.address);

    auto *engine = new QQmlApplicationEngine(this);
    // Read by the client's singletons as they are created, so set before loading.
    engine->setProperty(engineWindowLabelProperty, request.label);
    if (m_settings.networkFactory)
        engine->setNetworkAccessManagerFactory(m_settings.networkFactory);
    if (!m_settings.importPaths.isEmpty())
        engine->setImportPathList(m_settings.importPaths);
    if (m_settings.prepareEngine)
        m_settings.prepareEngine(engine);
    // Loaded hidden, so that it appears once, with its size and place.
    engine->setInitialProperties({
        {QStringLiteral("windowLabel"), request.label},
        {QStringLiteral("startAddress"), request.address},
        {QStringLiteral("visible"), false},
    });
    engine->load(m_settings.rootQml);
    QQuickWindow *created = engine->rootObjects().isEmpty()
                                ? nullptr
                                : qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
    if (!created) {
        // The label was never stored, so a later open with the same label can try again.
        delete engine;
        qCWarning(lcWindows) << "window" << request.label << "failed to load";
        return QStringLiteral("The window %1 could not be created").arg(request.label);
    }

    created->setTitle(request.title);
    created->setMinimumSize(request.minimumSize);
    // Never below the minimum: a 640 by 480 request with the default minimum opens at 800 by 600.
    created->resize(request.size.expandedTo(request.minimumSize));
    if (!request.decorated)
        created->setFlags(created->flags() | Qt::FramelessWindowHint);
    if (QScreen *screen = currentScreen(); screen && request.centred) {
        created->setScreen(screen);
        // A 1200 by 800 window on a screen whose available area centres on (960, 540) gets its top
        // left at (360, 140).
        QRect frame(QPoint(), created->size());
        frame.moveCenter(screen->availableGeometry().center());
        created->setPosition(frame.topLeft());
    }

    m_engines.insert(request.label, engine);
    // Copied because request is a reference that the lambdas must not keep.
    const QString label = request.label;
    // Hiding, which closing also does, releases the window and its engine.
    connect(created, &QWindow::visibleChanged, this, [this, label, engine](bool visible) {
        if (!visible)
            release(label, engine);
    });
    // Whoever else ends the engine, the label is free again.
    connect(engine, &QObject::destroyed, this, [this, label] {
        // Erased only while the stored pointer is null, so a newer engine that took the label is
        // left alone.
        if (const auto found = m_engines.constFind(label); found != m_engines.cend() && found->isNull())
            m_engines.erase(found);
    });
    // Shown here because it was loaded with visible set to false.
    showAndActivate(created);
    qCInfo(lcWindows) << "opened window" << label;
    return std::nullopt;
}

void WindowManager::release(const QString &label, QQmlApplicationEngine *engine)
{
    // Only the window's own engine: the label may already belong to a newer window.
    const auto found = m_engines.constFind(label);
    if (found == m_engines.cend() || found->data() != engine)
        return;
    m_engines.erase(found);
    // Later: the window may be hiding from inside one of its own handlers.
    engine->deleteLater();
    qCInfo(lcWindows) << "closed window" << label;
    // Emitted after the erase, so a listener may reopen the same label at once.
    Q_EMIT windowClosed(label);
}

CommandHandlers WindowManager::handlers()
{
    return {
        {QStringLiteral("create_webview_window"),
         [self = QPointer<WindowManager>(this)](CommandCall call) -> QCoro::Task<CommandResult> {
             co_return createWindow(self, call.args);
         }},
    };
}

} // namespace wendox
