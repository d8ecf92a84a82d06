#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace wendox {

// One tab of the desktop window's strip: its own address and history.
// `back` ends with the most recent earlier address, `forward` ends with the
// address a forward step goes to.
struct DesktopTab {
    QString id;
    QString url;
    QString title;
    QStringList back;
    QStringList forward;

    bool operator==(const DesktopTab &) const = default;
};

// What a reopen brings back: the history of a closed tab is not kept.
struct ClosedTab {
    QString url;
    QString title;

    bool operator==(const ClosedTab &) const = default;
};

namespace tabs {

inline constexpr qsizetype historyLimit = 50;
inline constexpr qsizetype closedLimit = 10;
// The local-store key of the main window's strip, one per account: the next
// person to sign in on a shared computer never gets the last one's tabs.
inline constexpr QStringView storageKey = u"wendox-desktop-tabs";
inline QString storageKeyFor(const QString &account)
{
    return storageKey.toString() + u':' + account;
}

QString defaultUrl();
// The tab's title: the page's own title unless it is empty or the bare
// product name, else a name read from the address.
QString titleFor(const QString &pageTitle, const QString &url);
// The name of an address: the nearest known screen segment from the end,
// else the last short segment in words, else "New Tab".
QString titleFromPath(const QString &url);
// The tab a Ctrl+digit key selects (1 to 8 by position, 9 the last);
// -1 when there is no such tab.
int indexForDigit(int digit, int count);
// Where a tab dragged from `from` lands when dropped on `target`, before it or
// (`after`) after it: the index to move it to, or `from` when it stays.
int dropIndex(int from, int target, bool after, int count);

} // namespace tabs

// The tabs of one desktop window, each with its own history, plus the
// recently closed ones. Plain data and rules: the window decides what to show
// from what each operation returns (the address to navigate to, or that the
// window should hide).
class TabStrip {
public:
    // What an operation asks of the window.
    struct Effect {
        // The address to show, when the active tab changed or moved.
        std::optional<QString> navigateTo;
        // Closing the only tab hides the window rather than leaving it empty.
        bool hideWindow = false;
        bool changed = false;
    };

    // Starts the strip from the stored text (ignored when unreadable or
    // empty) and the address the window opened on.
    Effect init(const QString &startUrl, const std::optional<QString> &stored);

    Effect createTab(const QString &url = tabs::defaultUrl(), const QString &title = {},
                     bool foreground = true);
    Effect closeTab(const QString &id);
    Effect reopenLastClosed();
    Effect cycle(int step);
    Effect switchToIndex(int index);
    Effect switchTo(const QString &id);
    Effect reorder(int from, int to);
    Effect goBack();
    Effect goForward();
    // Records a navigation of the active tab; an unchanged address only
    // refreshes the title, so back/forward steps and switches add no history.
    Effect updateActiveTab(const QString &url, const QString &pageTitle);
    // Where the window ended up after being sent to the active tab's address
    // (a redirect): the tab follows without gaining history.
    Effect replaceActiveUrl(const QString &url);

    const QList<DesktopTab> &tabs() const { return m_tabs; }
    const QList<ClosedTab> &recentlyClosed() const { return m_closed; }
    QString activeTabId() const { return m_activeId; }
    int activeIndex() const { return indexOf(m_activeId); }
    const DesktopTab *activeTab() const;
    int indexOf(const QString &id) const;
    int count() const { return int(m_tabs.size()); }

    // The strip as stored: {"tabs": [...], "activeTabId": "..."}.
    QString toJson() const;
    // The tabs of a stored text; nothing when it cannot be read or holds no tab.
    static std::optional<std::pair<QList<DesktopTab>, QString>> parse(const QString &text);

private:
    Effect activate(int index);
    static void pushLimited(QStringList &list, const QString &url);

    QList<DesktopTab> m_tabs;
    QList<ClosedTab> m_closed; // most recent first
    QString m_activeId;
};

} // namespace wendox
