/*
 * Takes deep links from the shell bridge, both startup links asked for once at construction and
 * later ones arriving as bridge events, and hands each to a sign-in or navigation callback. Until
 * attach supplies the targets, links wait in m_pending; attach drains that queue, and detach
 * returns to queueing. Without a bridge nothing is connected or asked for.
 */
#include "deeplinkhandler.h"

#include "bridge.h"
#include "deeplink.h"

#include <QLoggingCategory>

namespace wendox {

Q_LOGGING_CATEGORY(lcDeepLink, "wendox.deeplink")

DeepLinkHandler::DeepLinkHandler(Bridge *bridge, QObject *parent)
    : QObject(parent)
    , m_bridge(bridge)
{
    if (!bridge) {
        qCWarning(lcDeepLink) << "Failed to initialize desktop deep links:"
                              << "no shell bridge";
        return;
    }
    connect(bridge, &Bridge::eventEmitted, this, &DeepLinkHandler::receive);
    queueStartupLinks();
}

void DeepLinkHandler::queueStartupLinks()
{
    // A failed command yields no startup links.
    auto task = m_bridge->invoke(QStringLiteral("main"), QStringLiteral("plugin:deep-link|get_current"));
    QCoro::connect(std::move(task), this, [this](const CommandResult &result) {
        const QStringList links = result.ok ? result.value.toStringList() : QStringList();
        // Startup links come first: they were there before any event.
        for (qsizetype i = links.size() - 1; i >= 0; --i)
            m_pending.prepend(links[i]);
        // The answer can arrive after attach has already drained the queue, so the links are
        // handled here rather than left waiting.
        if (m_attached) {
            const QStringList waiting = std::exchange(m_pending, {});
            for (const QString &link : waiting)
                handle(link);
        }
    });
}

void DeepLinkHandler::attach(Targets targets)
{
    m_targets = std::move(targets);
    m_attached = true;
    qCInfo(lcDeepLink) << "Desktop deep link listeners initialized";
    // The queue is swapped out before handling, and waiting links are handled in arrival order.
    const QStringList waiting = std::exchange(m_pending, {});
    for (const QString &link : waiting)
        handle(link);
}

void DeepLinkHandler::detach()
{
    // After detach, links queue again until the next attach, and the old callbacks are dropped so
    // none of them is called.
    m_attached = false;
    m_targets = {};
}

void DeepLinkHandler::receive(const QString &event, const QVariant &payload)
{
    QStringList links;
    if (event == u"deep-link://new-url")
        links = payload.toStringList();
    else if (event == u"deep-link-received")
        links << payload.toString();
    else
        return;
    for (const QString &link : std::as_const(links)) {
        if (m_attached)
            handle(link);
        else
            m_pending << link;
    }
}

void DeepLinkHandler::handle(const QString &link)
{
    // A sign-in link carries a one-time token: only its redacted form is logged.
    qCInfo(lcDeepLink) << "Received desktop deep link:" << redactLinkForLog(link);
    const DeepLinkAction action = parseDeepLink(link);
    // The sign-in callback gets the whole link while navigate gets only the parsed address; when
    // the matching callback is empty the link is dropped without a log line.
    switch (action.kind) {
    case DeepLinkAction::Kind::SignInCallback:
        if (m_targets.signInCallback)
            m_targets.signInCallback(link);
        break;
    case DeepLinkAction::Kind::Navigate:
        // Query values can carry tokens too.
        qCInfo(lcDeepLink) << "Navigating to deep link path:" << redactLinkForLog(action.address);
        if (m_targets.navigate)
            m_targets.navigate(action.address);
        break;
    case DeepLinkAction::Kind::Unhandled:
        qCInfo(lcDeepLink) << "Unhandled desktop deep link pattern:" << redactLinkForLog(link);
        break;
    case DeepLinkAction::Kind::Invalid:
        qCWarning(lcDeepLink) << "Error handling desktop deep link:" << redactLinkForLog(link);
        break;
    }
}

} // namespace wendox
