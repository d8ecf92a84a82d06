/*
 * Runs a screen controller's life cycle: when its page is complete, start captures the router's
 * organisation, project, matched route pattern and parameters, then awaits the subclass's load.
 * The session is looked up lazily and remembered once found. The router is watched, so that moving
 * to a different screen starts a new visit and stops the ScreenLoad, which makes earlier Visit
 * tokens false. Toasts and invalidation go through the session and its ScreenData.
 */
#include "screencontroller.h"

#include "router.h"
#include "screendata.h"
#include "sessioncontroller.h"

namespace wendox {

ScreenController::ScreenController(QObject *parent)
    : QObject(parent)
    , m_load(new ScreenLoad(this))
{
    connect(m_load, &ScreenLoad::changed, this, &ScreenController::changed);
}

ScreenController::~ScreenController() = default;

void ScreenController::setSession(SessionController *session)
{
    m_session = session;
    m_lookedForSession = true;
}

SessionController *ScreenController::session() const
{
    if (!m_lookedForSession) {
        m_session = SessionController::of(this);
        // Only a found session is remembered, so a lookup made before the object joins an engine
        // is tried again on the next call.
        m_lookedForSession = m_session != nullptr;
    }
    return m_session;
}

std::shared_ptr<Transport> ScreenController::transport() const
{
    SessionController *s = session();
    return s ? s->transport() : nullptr;
}

ScreenData *ScreenController::screenData() const
{
    return ScreenData::forSession(session());
}

QString ScreenController::routeParam(const QString &name) const
{
    return m_params.value(name).toString();
}

void ScreenController::componentComplete()
{
    start();
}

QCoro::Task<> ScreenController::start()
{
    captureRoute();
    co_await load();
}

void ScreenController::reload()
{
    // The returned task is not awaited here.
    load();
}

void ScreenController::toast(const QString &kind, const QString &message)
{
    if (SessionController *s = session())
        Q_EMIT s->toastRequested(kind, message);
}

void ScreenController::invalidate(const QString &screenKey)
{
    if (ScreenData *loader = screenData())
        loader->invalidateScreenData(screenKey);
}

void ScreenController::captureRoute()
{
    SessionController *s = session();
    Router *router = s ? s->router() : nullptr;
    // Connects only when the router object changes, so repeated start calls never add duplicate
    // connections.
    if (router != m_router) {
        if (m_router)
            disconnect(m_router, nullptr, this, nullptr);
        m_router = router;
        if (m_router)
            connect(m_router, &Router::addressChanged, this, &ScreenController::routeChanged);
    }
    if (!m_router)
        return;
    m_organisationId = m_router->organisationId();
    m_projectId = m_router->projectId();
    m_pattern = m_router->routeTable().match(m_router->path()).pattern;
    m_params = m_router->params();
    // Each capture begins a new visit, so a Visit taken before a later start becomes false.
    ++m_visit;
    Q_EMIT routeCaptured();
}

void ScreenController::routeChanged()
{
    // The same screen at another address (a tab in its query) is still this visit.
    const bool same = m_router->organisationId() == m_organisationId &&
                      m_router->projectId() == m_projectId && m_router->params() == m_params &&
                      m_router->routeTable().match(m_router->path()).pattern == m_pattern;
    if (same)
        return;
    ++m_visit;
    m_load->stop();
}

} // namespace wendox
