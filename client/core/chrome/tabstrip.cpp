/*
 * Holds the rules of one window's tab strip: creating, closing, reopening, switching and
 * reordering tabs, each tab's back/forward history, titles read from addresses, and the stored
 * JSON form. Each TabStrip operation changes the strip and returns an Effect that tells the caller
 * where to navigate, whether to hide the window and whether anything changed; the strip itself
 * never navigates. Back and forward lists are held to historyLimit by dropping their oldest
 * entries, and the closed list to closedLimit.
 */
#include "tabstrip.h"

#include "authrules.h"
#include "ids.h"
#include "routes.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>

namespace wendox {

namespace tabs {

namespace {

// Names of the screens an address can end in; a record id after one of them
// is skipped so a record's tab carries its screen's name.
const QHash<QString, QString> &screenNames()
{
    // Keys are matched exactly against decoded path segments, so lookup is case-sensitive:
    // "settings" matches and "Settings" does not.
    static const QHash<QString, QString> names{
        {QStringLiteral("dashboard"), QStringLiteral("Dashboard")},
        {QStringLiteral("settings"), QStringLiteral("Settings")},
        {QStringLiteral("profile"), QStringLiteral("Profile")},
        {QStringLiteral("documents"), QStringLiteral("Documents")},
        {QStringLiteral("contracts"), QStringLiteral("Contracts")},
        {QStringLiteral("mail"), QStringLiteral("Mail")},
        {QStringLiteral("procurement"), QStringLiteral("Procurement")},
        {QStringLiteral("directory"), QStringLiteral("Directory")},
        {QStringLiteral("meetings"), QStringLiteral("Meetings")},
        {QStringLiteral("tasks"), QStringLiteral("Tasks")},
        {QStringLiteral("reports"), QStringLiteral("Reports")},
        {QStringLiteral("tools"), QStringLiteral("Tools")},
        {QStringLiteral("auth"), QStringLiteral("Sign In")},
        {QStringLiteral("onboarding"), QStringLiteral("Onboarding")},
        {QStringLiteral("budget"), QStringLiteral("Budget")},
        {QStringLiteral("workflows"), QStringLiteral("Workflows")},
        {QStringLiteral("create"), QStringLiteral("Create")},
        {QStringLiteral("quality"), QStringLiteral("Quality & Safety")},
    };
    return names;
}

// A segment must be shorter than this, so at most 14 characters, to become a title; longer
// segments are passed over.
constexpr qsizetype shortSegment = 15;

// Upper-cases the first character and each character that follows whitespace, leaving the others
// as they are: "new report" becomes "New Report".
QString capitaliseWords(QString text)
{
    bool wordStart = true;
    for (QChar &c : text) {
        if (wordStart)
            c = c.toUpper();
        wordStart = c.isSpace();
    }
    return text;
}

} // namespace

QString defaultUrl()
{
    return QStringLiteral("/dashboard");
}

QString titleFromPath(const QString &url)
{
    // Empty segments are skipped so leading, trailing or doubled slashes add no blanks; each
    // segment is percent-decoded before matching.
    const QStringList raw = routes::pathOf(url).split(u'/', Qt::SkipEmptyParts);
    QStringList segments;
    segments.reserve(raw.size());
    for (const QString &segment : raw)
        segments << QUrl::fromPercentEncoding(segment.toUtf8());

    // Searched from the end, so "/documents/123/settings" gives "Settings", and "/documents/123"
    // gives "Documents" because "123" is not a screen name.
    for (auto it = segments.crbegin(); it != segments.crend(); ++it) {
        const auto name = screenNames().constFind(*it);
        if (name != screenNames().cend())
            return *name;
    }
    // Fallback for unknown screens: "/x/team-notes" gives "Team Notes". An address with no
    // segments, such as "/", or only long ones ends as "New Tab".
    for (auto it = segments.crbegin(); it != segments.crend(); ++it) {
        if (it->size() < shortSegment)
            return capitaliseWords(QString(*it).replace(u'-', u' '));
    }
    return QStringLiteral("New Tab");
}

QString titleFor(const QString &pageTitle, const QString &url)
{
    // simplified() trims and collapses whitespace, so a blank title, or one reading only "Wendox",
    // falls back to the address.
    const QString title = pageTitle.simplified();
    if (!title.isEmpty() && title != u"Wendox")
        return title;
    return titleFromPath(url);
}

// Worked cases: digit 3 with 5 tabs gives 2; digit 3 with 2 tabs gives -1; digit 9 with 5 tabs
// gives 4 and with 1 tab gives 0; digit 0 gives -1.
int indexForDigit(int digit, int count)
{
    if (count <= 0)
        return -1;
    if (digit == 9)
        return count - 1;
    if (digit >= 1 && digit <= 8 && digit <= count)
        return digit - 1;
    return -1;
}

// Out-of-range input returns `from`, which reorder treats as no change. Example with [A,B,C,D,E]:
// B (from 1) dropped after D (target 3) gives insertAt 4, lowered to 3, and move(1,3) yields
// [A,C,D,B,E], with B right after D.
int dropIndex(int from, int target, bool after, int count)
{
    if (from < 0 || from >= count || target < 0 || target >= count)
        return from;
    int insertAt = after ? target + 1 : target;
    // The tab leaves its place first, so everything after it moves up one.
    if (insertAt > from)
        --insertAt;
    return insertAt;
}

} // namespace tabs

namespace {

// Only in-app addresses become tabs; anything else reads as nothing.
QString inAppUrl(const QString &url)
{
    return auth::inAppPath(url, QString());
}

// Non-string entries read as empty and are dropped along with addresses that are not in-app. Only
// the last historyLimit entries are kept, since both lists end with the nearest address: 60 stored
// entries keep the final 50.
QStringList storedUrls(const QJsonValue &value)
{
    QStringList urls;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &entry : array) {
        const QString url = inAppUrl(entry.toString());
        if (!url.isEmpty())
            urls << url;
    }
    if (urls.size() > tabs::historyLimit)
        urls = urls.mid(urls.size() - tabs::historyLimit);
    return urls;
}

QJsonArray toArray(const QStringList &list)
{
    QJsonArray array;
    for (const QString &entry : list)
        array.append(entry);
    return array;
}

} // namespace

// The reopen list is cleared, so closed tabs never outlive a fresh start. With no usable stored
// text, the strip is one tab on the start address and there is no navigateTo, as the window is
// already there.
TabStrip::Effect TabStrip::init(const QString &startUrl, const std::optional<QString> &stored)
{
    m_closed.clear();
    const QString start = auth::inAppPath(startUrl, QStringLiteral("/"));
    auto restored = stored ? parse(*stored) : std::nullopt;
    if (!restored) {
        const QString id = newId();
        m_tabs = {DesktopTab{id, start, tabs::titleFor({}, start), {}, {}}};
        m_activeId = id;
        return {std::nullopt, false, true};
    }
    m_tabs = std::move(restored->first);
    // parse never returns an empty list, so first() always exists. A stored active id that matches
    // no tab falls back to the first tab.
    m_activeId = indexOf(restored->second) >= 0 ? restored->second : m_tabs.first().id;
    // A window opened on the bare root is sent to the restored active tab's address instead.
    if (start == u"/")
        return {activeTab()->url, false, true};
    // Opened on the active tab's own address: its stored title stays.
    if (start != activeTab()->url)
        updateActiveTab(start, {});
    // When the start address differed, it was recorded above as a navigation of the active tab,
    // pushing the tab's stored address onto its back list; no navigateTo is needed as the window
    // already shows it.
    return {std::nullopt, false, true};
}

TabStrip::Effect TabStrip::createTab(const QString &url, const QString &title, bool foreground)
{
    // An empty address opens the default "/dashboard"; any other is passed through auth::inAppPath
    // with the dashboard given as its fallback.
    const QString target = url.isEmpty() ? tabs::defaultUrl() : auth::inAppPath(url, tabs::defaultUrl());
    // The given title is kept unless it is blank or the bare product name, in which case the title
    // comes from the address.
    DesktopTab tab{newId(), target, tabs::titleFor(title, target), {}, {}};
    m_tabs.append(tab);
    Effect effect;
    effect.changed = true;
    // A background tab is appended at the end; the active tab and the window's address stay as
    // they were, and only `changed` is set.
    if (foreground) {
        m_activeId = tab.id;
        effect.navigateTo = target;
    }
    return effect;
}

TabStrip::Effect TabStrip::closeTab(const QString &id)
{
    const int index = indexOf(id);
    if (index < 0)
        return {};
    // Closing the only tab leaves the strip as it is, with `changed` false and nothing added to
    // the closed list; the window hides instead.
    if (m_tabs.size() == 1)
        return {std::nullopt, true, false};
    const DesktopTab closed = m_tabs.takeAt(index);
    // Prepending keeps the most recent first, and past closedLimit the oldest entry drops off.
    // Only the address and title are kept.
    m_closed.prepend(ClosedTab{closed.url, closed.title});
    if (m_closed.size() > tabs::closedLimit)
        m_closed.removeLast();
    Effect effect;
    // The tab that slid into the closed one's place becomes active, or the new last tab when the
    // last was closed: closing index 4 of 5 activates index 3. Closing an inactive tab sends no
    // navigation.
    if (closed.id == m_activeId)
        effect = activate(std::min(index, count() - 1));
    // Set after activate, which would otherwise replace the Effect, so every close counts as a
    // change.
    effect.changed = true;
    return effect;
}

TabStrip::Effect TabStrip::reopenLastClosed()
{
    if (m_closed.isEmpty())
        return {};
    // The reopened tab goes through createTab, so it is appended at the end, in the foreground,
    // with a new id and empty history.
    const ClosedTab closed = m_closed.takeFirst();
    return createTab(closed.url, closed.title, true);
}

TabStrip::Effect TabStrip::cycle(int step)
{
    if (m_tabs.isEmpty())
        return {};
    const int n = count();
    // With no active tab the count starts from index 0. The extra + n handles negative steps,
    // since % keeps the sign: 4 tabs, from 0, step -1 gives ((-1 % 4) + 4) % 4 = 3.
    const int from = std::max(activeIndex(), 0);
    return activate(((from + step) % n + n) % n);
}

TabStrip::Effect TabStrip::switchToIndex(int index)
{
    return activate(index);
}

TabStrip::Effect TabStrip::switchTo(const QString &id)
{
    return activate(indexOf(id));
}

TabStrip::Effect TabStrip::reorder(int from, int to)
{
    // Out-of-range or equal indexes report no change.
    if (from < 0 || to < 0 || from >= count() || to >= count() || from == to)
        return {};
    m_tabs.move(from, to);
    return {std::nullopt, false, true};
}

TabStrip::Effect TabStrip::goBack()
{
    const int index = activeIndex();
    // Example: back [/a,/b], url /c becomes url /b, back [/a], forward [/c]. The title is read
    // from the address because the page title is unknown until updateActiveTab reports the settled
    // page.
    if (index < 0 || m_tabs.at(index).back.isEmpty())
        return {};
    DesktopTab &tab = m_tabs[index];
    pushLimited(tab.forward, tab.url);
    tab.url = tab.back.takeLast();
    tab.title = tabs::titleFromPath(tab.url);
    return {tab.url, false, true};
}

TabStrip::Effect TabStrip::goForward()
{
    const int index = activeIndex();
    if (index < 0 || m_tabs.at(index).forward.isEmpty())
        return {};
    DesktopTab &tab = m_tabs[index];
    // Mirror of goBack: the current address joins the end of back and the end of forward becomes
    // the address.
    pushLimited(tab.back, tab.url);
    tab.url = tab.forward.takeLast();
    tab.title = tabs::titleFromPath(tab.url);
    return {tab.url, false, true};
}

// Because an unchanged address only refreshes the title, the window reporting the address a back,
// forward or switch sent it to adds no history. A new address pushes the old one onto back and
// clears forward. `changed` compares the whole tab, so it is false when neither address nor title
// moved.
TabStrip::Effect TabStrip::updateActiveTab(const QString &url, const QString &pageTitle)
{
    const int index = activeIndex();
    const QString target = inAppUrl(url);
    if (index < 0 || target.isEmpty())
        return {};
    DesktopTab &tab = m_tabs[index];
    const DesktopTab before = tab;
    if (target != tab.url) {
        pushLimited(tab.back, tab.url);
        tab.forward.clear();
        tab.url = target;
    }
    tab.title = tabs::titleFor(pageTitle, target);
    return {std::nullopt, false, tab != before};
}

TabStrip::Effect TabStrip::replaceActiveUrl(const QString &url)
{
    const int index = activeIndex();
    const QString target = inAppUrl(url);
    // Only the address and a title read from it change; back and forward stay as they were.
    if (index < 0 || target.isEmpty() || target == m_tabs.at(index).url)
        return {};
    m_tabs[index].url = target;
    m_tabs[index].title = tabs::titleFromPath(target);
    return {std::nullopt, false, true};
}

const DesktopTab *TabStrip::activeTab() const
{
    const int index = activeIndex();
    return index < 0 ? nullptr : &m_tabs.at(index);
}

// An empty id never matches, so an empty active id gives activeIndex -1 and activeTab nullptr. On
// equal ids the first one wins.
int TabStrip::indexOf(const QString &id) const
{
    if (id.isEmpty())
        return -1;
    for (int i = 0; i < count(); ++i) {
        if (m_tabs.at(i).id == id)
            return i;
    }
    return -1;
}

// Only the tabs and the active id are written; the recently closed list is not stored.
QString TabStrip::toJson() const
{
    QJsonArray list;
    for (const DesktopTab &tab : m_tabs) {
        list.append(QJsonObject{{QStringLiteral("id"), tab.id},
                                {QStringLiteral("url"), tab.url},
                                {QStringLiteral("title"), tab.title},
                                {QStringLiteral("back"), toArray(tab.back)},
                                {QStringLiteral("forward"), toArray(tab.forward)}});
    }
    const QJsonObject root{{QStringLiteral("tabs"), list}, {QStringLiteral("activeTabId"), m_activeId}};
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

// Malformed JSON, a non-object root or a missing tabs array gives nothing. Entries whose address
// is not in-app are skipped; titles are re-derived through titleFor and histories filtered and
// capped. The active id is returned as stored, and init checks it.
std::optional<std::pair<QList<DesktopTab>, QString>> TabStrip::parse(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    const QJsonValue list = root.value(QStringLiteral("tabs"));
    if (!list.isArray())
        return std::nullopt;

    // A damaged entry costs only itself; the user's other tabs come back.
    QList<DesktopTab> restored;
    QSet<QString> ids;
    for (const QJsonValue &value : list.toArray()) {
        const QJsonObject entry = value.toObject();
        DesktopTab tab;
        tab.url = inAppUrl(entry.value(QStringLiteral("url")).toString());
        if (tab.url.isEmpty())
            continue;
        tab.id = entry.value(QStringLiteral("id")).toString();
        // A missing or repeated id gets a new one, so a second "t1" in the stored text no longer
        // matches the first and indexOf stays unambiguous.
        if (tab.id.isEmpty() || ids.contains(tab.id))
            tab.id = newId();
        ids.insert(tab.id);
        tab.title = tabs::titleFor(entry.value(QStringLiteral("title")).toString(), tab.url);
        tab.back = storedUrls(entry.value(QStringLiteral("back")));
        tab.forward = storedUrls(entry.value(QStringLiteral("forward")));
        restored.append(tab);
    }
    if (restored.isEmpty())
        return std::nullopt;
    return std::make_pair(restored, root.value(QStringLiteral("activeTabId")).toString());
}

// Picking the tab already active returns no Effect, so it sends no navigation.
TabStrip::Effect TabStrip::activate(int index)
{
    if (index < 0 || index >= count() || m_tabs.at(index).id == m_activeId)
        return {};
    m_activeId = m_tabs.at(index).id;
    return {m_tabs.at(index).url, false, true};
}

// The oldest entries sit at the front, so that is where the excess is removed.
void TabStrip::pushLimited(QStringList &list, const QString &url)
{
    list.append(url);
    while (list.size() > tabs::historyLimit)
        list.removeFirst();
}

} // namespace wendox
