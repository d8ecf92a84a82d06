/*
 * Wraps a TabStrip model for QML. Every operation passes through run(), which applies it and saves
 * and announces the strip when it changed. run() then carries out the effect's requests, such as
 * steering the router to a tab's address or hiding the window. Router address changes flow back
 * through recordNavigation(), which either rewrites the active tab's address or adds a history
 * step. The strip is stored per account, and only once init() has run.
 */
#include "desktoptabs.h"

#include "bridge.h"
#include "localstore.h"
#include "shortcuts.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <atomic>

namespace wendox {

Q_LOGGING_CATEGORY(lcChrome, "wendox.chrome")

namespace {

// Shared by all instances, so two labels made in the same millisecond still differ.
std::atomic<int> windowCounter{0};

const QString createWindowCommand = QStringLiteral("plugin:webview|create_webview_window");

void reportWindowFailure(const CommandResult &result)
{
    // A window that cannot open changes nothing in this one.
    if (!result.ok)
        qCWarning(lcChrome) << "new window not opened:" << result.error;
}

// The label and arguments are taken by value, so the coroutine owns its copies while it waits
// after the caller has returned.
QCoro::Task<> openWindow(Bridge *bridge, QString fromWindow, QVariantMap args)
{
    auto opening = bridge->invoke(std::move(fromWindow), createWindowCommand, std::move(args));
    const CommandResult result = co_await std::move(opening);
    reportWindowFailure(result);
}

} // namespace

DesktopTabs::DesktopTabs(QObject *parent)
    : QObject(parent)
{}

void DesktopTabs::setWindowLabel(const QString &label)
{
    if (label == m_windowLabel)
        return;
    m_windowLabel = label;
    Q_EMIT windowLabelChanged();
}

void DesktopTabs::setAccount(const QString &account)
{
    if (account == m_account)
        return;
    m_account = account;
    Q_EMIT accountChanged();
}

void DesktopTabs::setRouter(Router *router)
{
    if (router == m_router)
        return;
    // The old router's connections are dropped first so its signals no longer reach this strip.
    // Disconnecting a connection that was never made does nothing.
    disconnect(m_routerConnection);
    disconnect(m_linkConnection);
    m_router = router;
    if (router) {
        m_routerConnection = connect(router, &Router::addressChanged, this,
                                     [this, router] { recordNavigation(router->address()); });
        m_linkConnection =
            connect(router, &Router::backgroundTabRequested, this, &DesktopTabs::openInBackground);
    }
    Q_EMIT routerChanged();
}

QString DesktopTabs::activeUrl() const
{
    const DesktopTab *tab = strip().activeTab();
    return tab ? tab->url : QString();
}

bool DesktopTabs::canGoBack() const
{
    const DesktopTab *tab = strip().activeTab();
    return tab && !tab->back.isEmpty();
}

bool DesktopTabs::canGoForward() const
{
    const DesktopTab *tab = strip().activeTab();
    return tab && !tab->forward.isEmpty();
}

QVariantList DesktopTabs::shortcuts()
{
    QVariantList list;
    for (const ::wendox::shortcuts::Shortcut &shortcut : ::wendox::shortcuts::desktopShortcuts()) {
        list.append(QVariantMap{{QStringLiteral("sequence"), shortcut.sequence},
                                {QStringLiteral("action"), shortcut.action}});
    }
    return list;
}

// Only the main window clears the old shared key. The strip is then read under this account's own
// key.
void DesktopTabs::init(const QString &startUrl)
{
    // Strips kept before they were kept per account belong to nobody known.
    if (m_windowLabel == u"main")
        LocalStore::instance().remove(tabs::storageKey.toString());
    const std::optional<QString> stored =
        persistent() ? LocalStore::instance().value(tabs::storageKeyFor(m_account)) : std::nullopt;
    // Set before run() so that the save the init may trigger is not skipped.
    m_initialised = true;
    run([&](TabStrip &strip) { return strip.init(startUrl, stored); });
}

QString DesktopTabs::createTab(const QString &url, const QString &title, bool foreground)
{
    QString id;
    run([&](TabStrip &strip) {
        const TabStrip::Effect effect = strip.createTab(url, title, foreground);
        id = strip.tabs().constLast().id;
        return effect;
    });
    return id;
}

QString DesktopTabs::openInBackground(const QString &url, const QString &linkText)
{
    return createTab(url, linkText, false);
}

void DesktopTabs::closeTab(const QString &id)
{
    run([&](TabStrip &strip) { return strip.closeTab(id); });
}

void DesktopTabs::closeActiveTab()
{
    closeTab(activeTabId());
}

void DesktopTabs::reopenLastClosed()
{
    run([](TabStrip &strip) { return strip.reopenLastClosed(); });
}

void DesktopTabs::cycle(int step)
{
    run([step](TabStrip &strip) { return strip.cycle(step); });
}

void DesktopTabs::switchByDigit(int digit)
{
    switchToIndex(tabs::indexForDigit(digit, count()));
}

void DesktopTabs::switchToIndex(int index)
{
    run([index](TabStrip &strip) { return strip.switchToIndex(index); });
}

void DesktopTabs::switchTo(const QString &id)
{
    run([&](TabStrip &strip) { return strip.switchTo(id); });
}

void DesktopTabs::reorder(int from, int to)
{
    run([=](TabStrip &strip) { return strip.reorder(from, to); });
}

void DesktopTabs::dropTab(int from, int target, bool after)
{
    reorder(from, tabs::dropIndex(from, target, after, count()));
}

void DesktopTabs::goBack()
{
    run([](TabStrip &strip) { return strip.goBack(); });
}

void DesktopTabs::goForward()
{
    run([](TabStrip &strip) { return strip.goForward(); });
}

void DesktopTabs::updateActiveTab(const QString &url, const QString &pageTitle)
{
    run([&](TabStrip &strip) { return strip.updateActiveTab(url, pageTitle); });
}

void DesktopTabs::recordNavigation(const QString &address)
{
    const DesktopTab *tab = strip().activeTab();
    // Without an active tab nothing is recorded. An address equal to the tab's own, as after run()
    // has steered the router there, adds no step.
    if (!tab || address == tab->url)
        return;
    // Where a tab's own address led (a redirect) and an address written in
    // place (a register's state) replace it; anything else is a new step in
    // the tab's history.
    if (m_navigating || (m_router && m_router->lastChangeReplaced()))
        run([&](TabStrip &strip) { return strip.replaceActiveUrl(address); });
    else
        run([&](TabStrip &strip) { return strip.updateActiveTab(address, {}); });
}

// All strip changes go through here so that saving, signals, navigation and hiding always happen
// in this order.
void DesktopTabs::run(const std::function<TabStrip::Effect(TabStrip &)> &operation)
{
    // The address is taken before the change so that activeUrlChanged fires only on a real
    // difference. Switching between two tabs showing the same address emits nothing.
    const QString urlBefore = activeUrl();
    const TabStrip::Effect effect = m_model.apply(operation);
    if (effect.changed) {
        save();
        Q_EMIT stripChanged();
    }
    if (activeUrl() != urlBefore)
        Q_EMIT activeUrlChanged();
    if (effect.navigateTo) {
        const QString target = *effect.navigateTo;
        // m_navigating stays set while the router is steered. The addressChanged this causes then
        // reaches recordNavigation as a replacement of the tab's address, not a new history step.
        // Restoring the earlier value keeps an outer run's flag when runs nest.
        const bool wasNavigating = std::exchange(m_navigating, true);
        // The tab's history holds the steps; the window's own history gains none.
        if (m_router)
            m_router->replace(target);
        Q_EMIT navigateRequested(target);
        m_navigating = wasNavigating;
    }
    if (effect.hideWindow)
        Q_EMIT hideWindowRequested();
}

QString DesktopTabs::nextWindowLabel()
{
    return QStringLiteral("window-%1-%2").arg(++windowCounter).arg(QDateTime::currentMSecsSinceEpoch());
}

void DesktopTabs::newWindow()
{
    Bridge *bridge = applicationBridge();
    if (!bridge)
        return;
    // The new window opens on the router's address when there is a router, and on the active tab's
    // otherwise.
    const QVariantMap args{
        {QStringLiteral("label"), nextWindowLabel()},
        {QStringLiteral("url"), m_router ? m_router->address() : activeUrl()},
        {QStringLiteral("title"), QStringLiteral("Wendox")},
        {QStringLiteral("width"), 1200},
        {QStringLiteral("height"), 800},
        {QStringLiteral("minWidth"), 800},
        {QStringLiteral("minHeight"), 600},
        {QStringLiteral("center"), true},
        {QStringLiteral("decorations"), false},
        {QStringLiteral("shadow"), true},
    };
    // The task is not awaited. A failure only reaches the log, through reportWindowFailure.
    openWindow(bridge, m_windowLabel, args);
}

// An empty strip, or one from before init(), is never written, so it cannot overwrite the strip
// stored for the account.
void DesktopTabs::save() const
{
    // A failed write only costs the restore at the next start.
    if (persistent() && m_initialised && !strip().tabs().isEmpty())
        LocalStore::instance().setValue(tabs::storageKeyFor(m_account), strip().toJson());
}

} // namespace wendox
