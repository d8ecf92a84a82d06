/*
 * Runs the real client against the local service for page tests. start() launches the service,
 * then builds the bridge, cookie store and HTTP plugin and installs them, with a transport and
 * local store, as the process-wide client parts. loadWindow() puts the root QML in a new engine
 * and finds the window and the Session singleton; signIn, go and the item helpers then drive that
 * window by object name. So start must come before loadWindow, and loadWindow before signIn or go.
 * stop() undoes everything in reverse. A chained message handler collects warnings that name qrc:/
 * files, for qmlWarnings().
 */
#include "clientharness.h"

#include "bridge.h"
#include "bridgetransport.h"
#include "cookiestore.h"
#include "httpplugin.h"
#include "localstore.h"
#include "quickitems.h"
#include "router.h"
#include "scopes.h"
#include "sessioncontroller.h"
#include "transport.h"

#include <QCoro/QCoroTask>
#include <QMutex>
#include <QQmlApplicationEngine>
#include <QTest>

namespace wendox::test {

namespace {

// File-level because a Qt message handler is a bare function pointer with no context; the mutex
// guards the list against messages logged from other threads.
QMutex warningsLock;
QStringList warnings;
QtMessageHandler previousHandler = nullptr;

void collectWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Only warnings and worse from the client's own resources are kept: a warning naming
    // "qrc:/Wendox/..." is collected, while any qDebug or qInfo is dropped.
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QStringLiteral("qrc:/"))) {
        QMutexLocker locker(&warningsLock);
        warnings.append(message);
    }
    // Every message is still passed on, so test output is unchanged.
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

ClientHarness::ClientHarness() = default;

ClientHarness::~ClientHarness()
{
    // stop() does nothing unless start() succeeded, so destroying a harness that never started is
    // harmless.
    stop();
}

bool ClientHarness::start()
{
    // The service comes first; if it fails, nothing is installed and m_started stays false.
    if (!m_service.start()) {
        m_error = m_service.errorString();
        return false;
    }
    {
        // Cleared before the handler is installed, so qmlWarnings() covers only this start.
        QMutexLocker locker(&warningsLock);
        warnings.clear();
    }
    // The previous handler is kept both to chain to and to restore in stop().
    previousHandler = qInstallMessageHandler(collectWarnings);
    const AppConfig config = m_service.clientConfig();
    m_bridge = std::make_unique<Bridge>(UrlScope::forService(config.serviceBaseUrl, config.serviceDomain),
                                        FileScope(m_dir.filePath(QStringLiteral("data"))));
    m_cookies = std::make_unique<CookieStore>(m_dir.filePath(QStringLiteral(".cookies")));
    m_http = std::make_unique<HttpPlugin>(*m_bridge, *m_cookies, config.sslConfiguration());
    m_bridge->registerPlugin(QStringLiteral("http"), m_http->handlers());
    // These hooks are process-wide and must be removed in stop() before the objects they point at
    // are destroyed.
    setApplicationBridge(m_bridge.get());
    installTransport(std::make_shared<BridgeTransport>(*m_bridge, QStringLiteral("main"),
                                                       config.serviceBaseUrl.toString()));
    LocalStore::install(std::make_shared<LocalStore>(m_dir.filePath(QStringLiteral("store.sqlite"))));
    // Set only after every part is in place, so stop() tears down only a complete setup.
    m_started = true;
    return true;
}

QUrl ClientHarness::rootQml()
{
    return QUrl(QStringLiteral("qrc:/Wendox/Core/Main.qml"));
}

bool ClientHarness::loadWindow(bool wait)
{
    // The old engine is destroyed and its deferred deletions flushed, so QML objects from the
    // previous window are gone before the new one loads.
    m_engine.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_engine = std::make_unique<QQmlApplicationEngine>();
    // Lets the engine resolve the Wendox.Core module from the resources.
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    m_engine->load(rootQml());
    // The root QML must yield exactly one root object, the window.
    if (m_engine->rootObjects().size() != 1) {
        m_error = QStringLiteral("the window did not load");
        return false;
    }
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    m_session = m_engine->singletonInstance<SessionController *>(qmlTypeId("Wendox.Core", 1, 0, "Session"));
    if (!m_window || !m_session)
        return false;
    if (!wait)
        return true;
    m_window->show();
    // Waits for exposure, then up to 10 s for the session to leave its Checking state.
    if (!QTest::qWaitForWindowExposed(static_cast<QWindow *>(m_window)))
        return false;
    return QTest::qWaitFor([this] { return m_session->status() != SessionController::Status::Checking; },
                           10000);
}

bool ClientHarness::signIn(const QString &email)
{
    if (!m_session)
        return false;
    // Blocks on the sign-in coroutine using the service's demo password.
    const FormAnswer answer = QCoro::waitFor(m_session->signIn(email, m_service.demoPassword(), {}, false));
    if (!answer.success) {
        m_error = QStringLiteral("sign-in refused");
        return false;
    }
    // Success means the "appFrame" item appears within 10 s.
    return QTest::qWaitFor([this] { return item(QStringLiteral("appFrame")) != nullptr; }, 10000);
}

QString ClientHarness::organisationId() const
{
    // Takes the first project in the layout's header list that is not archived; gives an empty
    // string when there is none.
    for (const QVariant &p : m_session->layout()
                                 .value(QStringLiteral("header"))
                                 .toMap()
                                 .value(QStringLiteral("projects"))
                                 .toList())
        if (!p.toMap().value(QStringLiteral("isArchived")).toBool())
            return p.toMap().value(QStringLiteral("organisationId")).toString();
    return {};
}

QString ClientHarness::projectId() const
{
    for (const QVariant &p : m_session->layout()
                                 .value(QStringLiteral("header"))
                                 .toMap()
                                 .value(QStringLiteral("projects"))
                                 .toList())
        if (!p.toMap().value(QStringLiteral("isArchived")).toBool())
            return p.toMap().value(QStringLiteral("projectId")).toString();
    return {};
}

void ClientHarness::go(const QString &address)
{
    QString target = address;
    // For example, "/{organisationId}/{projectId}/tasks" becomes a path with both IDs of the first
    // active project.
    target.replace(QStringLiteral("{organisationId}"), organisationId());
    target.replace(QStringLiteral("{projectId}"), projectId());
    m_session->router()->push(target);
}

void ClientHarness::stop()
{
    // A second call, or a call after a failed start, returns at once.
    if (!m_started)
        return;
    m_started = false;
    // The engine goes first and deferred deletions are flushed, so no QML object still uses the
    // transport or bridge when they are removed.
    m_engine.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    installTransport(nullptr);
    setApplicationBridge(nullptr);
    LocalStore::install(nullptr);
    // The plugin is reset before the cookie store and bridge it was built on.
    m_http.reset();
    m_cookies.reset();
    m_bridge.reset();
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
    // The service stops last, after the client no longer talks to it.
    m_service.stop();
}

QQuickItem *ClientHarness::item(const QString &objectName) const
{
    if (!m_window)
        return nullptr;
    // Popups (side sheets, dialogs) live in the window's overlay, below the content item's parent.
    QQuickItem *root = m_window->contentItem()->parentItem() ? m_window->contentItem()->parentItem()
                                                             : m_window->contentItem();
    return findItem(root, objectName);
}

QString ClientHarness::text(const QString &objectName) const
{
    QQuickItem *found = item(objectName);
    // The placeholder names the missing item, so a failed comparison says which one was not found.
    return found ? found->property("text").toString() : QStringLiteral("<missing %1>").arg(objectName);
}

bool ClientHarness::click(const QString &objectName)
{
    QQuickItem *target = item(objectName);
    if (!target || !target->isVisible())
        return false;
    // The middle in scene coordinates: a 100×40 item at scene (20,300) is clicked at (70,320).
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
    return true;
}

bool ClientHarness::activate(const QString &objectName)
{
    QQuickItem *target = item(objectName);
    // Invokes "clicked" directly, so it needs neither visibility nor an on-screen position.
    return target && QMetaObject::invokeMethod(target, "clicked");
}

void ClientHarness::type(const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(m_window, c.toLatin1());
}

bool ClientHarness::screenshot(const QString &path)
{
    // Gives the scene 100 ms to render before the window is grabbed.
    QTest::qWait(100);
    return m_window && m_window->grabWindow().save(path);
}

QStringList ClientHarness::qmlWarnings() const
{
    // Locked because the handler may append while the list is copied out.
    QMutexLocker locker(&warningsLock);
    return warnings;
}

} // namespace wendox::test
