/*
 * Keeps the window's current address, a bounded back and forward history and the route match, and
 * tells QML which of them changed. push, replace, back and forward update the history and then
 * call show(), the one place that sets the address. show() recomputes ids and match, clears any
 * route error and emits addressChanged. It emits the frame and context signals only when those
 * actually changed. The frame depends on the address, the verified flag and the error status, so
 * each of them re-checks it when it changes.
 */
#include "router.h"

#include "authrules.h"
#include "catalogue/modulecatalogue.h"
#include "errorhook.h"
#include "sessioncontroller.h"

#include <QGuiApplication>
#include <QMetaMethod>
#include <QUrlQuery>

namespace wendox {

namespace {
constexpr qsizetype historyLimit = 100;

} // namespace

// Starts at "/" without normalising, computing ids and match directly. The history stays empty,
// with index -1, until the first push or replace.
Router::Router(QObject *parent)
    : QObject(parent)
    , m_address(QStringLiteral("/"))
{
    registerRoutes(m_routes, ModuleCatalogue::instance());
    m_ids = routes::idsOf(path());
    m_match = m_routes.match(path());
}

// Hands QML the session's existing instance and marks it C++-owned so the JS engine does not
// delete it.
Router *Router::create(QQmlEngine *engine, QJSEngine *)
{
    auto *session = engine->singletonInstance<SessionController *>(qmlTypeId("Wendox.Core", 1, 0, "Session"));
    Router *router = session->router();
    QJSEngine::setObjectOwnership(router, QJSEngine::CppOwnership);
    return router;
}

QString Router::path() const
{
    return routes::pathOf(m_address);
}

QString Router::query() const
{
    return routes::queryOf(m_address);
}

QString Router::queryValue(const QString &key) const
{
    return QUrlQuery(query()).queryItemValue(key, QUrl::FullyDecoded);
}

QString Router::section() const
{
    return routes::sectionFor(path());
}

QString Router::sidebarPrefix() const
{
    return routes::sidebarPrefix(path());
}

QString Router::frame() const
{
    // Any non-zero error status counts as a route error.
    switch (routes::frameFor(m_address, m_verifiedUser, m_errorStatus != 0)) {
    case routes::Frame::Full:
        return QStringLiteral("full");
    case routes::Frame::Public:
        return QStringLiteral("public");
    case routes::Frame::Bare:
        break;
    }
    return QStringLiteral("bare");
}

void Router::setVerifiedUser(bool verified)
{
    if (verified == m_verifiedUser)
        return;
    m_verifiedUser = verified;
    Q_EMIT frameChanged();
}

// inAppPath runs first; a redirect then replaces only the path and keeps the query: "/?tab=a"
// becomes "/dashboard?tab=a". A redirected address loses its fragment, because pathOf and queryOf
// both drop it.
QString Router::normalise(const QString &address)
{
    QString target = auth::inAppPath(address);
    const QString redirect = routes::redirectFor(routes::pathOf(target));
    if (!redirect.isEmpty()) {
        const QString query = routes::queryOf(target);
        target = query.isEmpty() ? redirect : redirect + u'?' + query;
    }
    return target;
}

void Router::push(const QString &address)
{
    const QString target = normalise(address);
    // Pushing the address already shown adds no step.
    if (target == m_address)
        return;
    // Resizing to m_index + 1 drops the forward entries, and at index -1 empties the list. Past
    // historyLimit (100) the oldest entry is removed, and the index is then set to the last entry.
    m_history.resize(m_index + 1);
    m_history.append(target);
    if (m_history.size() > historyLimit)
        m_history.removeFirst();
    m_index = m_history.size() - 1;
    m_lastChangeReplaced = false;
    show(target);
    Q_EMIT historyChanged();
}

void Router::replace(const QString &address)
{
    const QString target = normalise(address);
    // With no history yet, replace starts it; otherwise it overwrites the current step and keeps
    // the forward entries.
    if (m_index < 0) {
        m_history.append(target);
        m_index = 0;
    } else {
        m_history[m_index] = target;
    }
    m_lastChangeReplaced = true;
    show(target);
    Q_EMIT historyChanged();
}

void Router::follow(const QString &address, const QString &linkText)
{
    // The modifiers of the click that follows the link (Ctrl is Cmd on macOS).
    if (QGuiApplication::keyboardModifiers() & Qt::ControlModifier)
        openInBackground(address, linkText);
    else
        push(address);
}

void Router::openInBackground(const QString &address, const QString &linkText)
{
    // With nothing connected to backgroundTabRequested there is no tab strip, so the link opens in
    // place.
    if (!isSignalConnected(QMetaMethod::fromSignal(&Router::backgroundTabRequested))) {
        push(address);
        return;
    }
    Q_EMIT backgroundTabRequested(normalise(address), linkText.simplified());
}

void Router::back()
{
    if (!canGoBack())
        return;
    --m_index;
    m_lastChangeReplaced = false;
    show(m_history.at(m_index));
    Q_EMIT historyChanged();
}

void Router::forward()
{
    if (!canGoForward())
        return;
    ++m_index;
    m_lastChangeReplaced = false;
    show(m_history.at(m_index));
    Q_EMIT historyChanged();
}

void Router::show(const QString &address)
{
    if (address == m_address)
        return;
    // The context is compared as "organisation/project" strings taken before and after the change.
    const QString before = m_ids.organisationId + u'/' + m_ids.projectId;
    const QString frameBefore = frame();
    const bool hadError = m_errorStatus != 0;
    m_errorStatus = 0;
    m_errorMessage.clear();
    m_address = address;
    m_ids = routes::idsOf(path());
    m_match = m_routes.match(path());
    Q_EMIT addressChanged();
    if (hadError)
        Q_EMIT routeErrorChanged();
    if (frame() != frameBefore)
        Q_EMIT frameChanged();
    if (m_ids.organisationId + u'/' + m_ids.projectId != before)
        Q_EMIT contextChanged();
}

void Router::failRoute(int status, const QString &message)
{
    const QString frameBefore = frame();
    // The hook is given the failing path and the matched pattern. The text it returns becomes the
    // message, or the message is empty when it returns nothing.
    const std::optional<QString> shown = handleClientError({status, message, {}, path(), m_match.pattern});
    // A zero or negative status is stored as 500.
    m_errorStatus = status > 0 ? status : 500;
    m_errorMessage = shown.value_or(QString());
    Q_EMIT routeErrorChanged();
    if (frame() != frameBefore)
        Q_EMIT frameChanged();
}

} // namespace wendox
