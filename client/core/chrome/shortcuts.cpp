/*
 * Builds the desktop title bar's key table once and answers which key sequences trigger a given
 * action. desktopShortcuts fills a function-local static on its first call, so every caller sees
 * the same list in one fixed order. sequencesFor scans that list and keeps its order, so an action
 * bound twice, such as previousTab or zoomIn, yields both sequences with the first-listed first.
 */
#include "shortcuts.h"

namespace wendox::shortcuts {

const QList<Shortcut> &desktopShortcuts()
{
    // The lambda runs only on the first call; the language makes the initialisation of a
    // function-local static happen once, even when several threads call at the same time.
    static const QList<Shortcut> table = [] {
        QList<Shortcut> list{
            {QStringLiteral("Ctrl+T"), QStringLiteral("newTab")},
            {QStringLiteral("Ctrl+Shift+T"), QStringLiteral("reopenClosedTab")},
            {QStringLiteral("Ctrl+W"), QStringLiteral("closeTab")},
            {QStringLiteral("Ctrl+Tab"), QStringLiteral("nextTab")},
            // Shift+Tab arrives as Backtab on most platforms; both spellings are bound.
            {QStringLiteral("Ctrl+Shift+Tab"), QStringLiteral("previousTab")},
            {QStringLiteral("Ctrl+Shift+Backtab"), QStringLiteral("previousTab")},
        };
        // Generates Ctrl+1 to Ctrl+8 as switchTab1 to switchTab8. Ctrl+9 is added separately as
        // switchLastTab because it picks the last tab rather than the ninth.
        for (int digit = 1; digit <= 8; ++digit)
            list.append({QStringLiteral("Ctrl+%1").arg(digit), QStringLiteral("switchTab%1").arg(digit)});
        list.append({
            {QStringLiteral("Ctrl+9"), QStringLiteral("switchLastTab")},
            {QStringLiteral("Ctrl+N"), QStringLiteral("newWindow")},
            {QStringLiteral("Ctrl+Q"), QStringLiteral("quit")},
            {QStringLiteral("Ctrl+R"), QStringLiteral("reloadWindow")},
            {QStringLiteral("Ctrl+,"), QStringLiteral("settings")},
            {QStringLiteral("Ctrl+="), QStringLiteral("zoomIn")},
            {QStringLiteral("Ctrl++"), QStringLiteral("zoomIn")},
            {QStringLiteral("Ctrl+-"), QStringLiteral("zoomOut")},
            {QStringLiteral("Ctrl+0"), QStringLiteral("resetZoom")},
            {QStringLiteral("Ctrl+K"), QStringLiteral("search")},
            {QStringLiteral("Alt+Left"), QStringLiteral("back")},
            {QStringLiteral("Alt+Right"), QStringLiteral("forward")},
            {QStringLiteral("F11"), QStringLiteral("toggleFullScreen")},
        });
        return list;
    }();
    return table;
}

QStringList sequencesFor(const QString &action)
{
    QStringList sequences;
    // An action with no binding yields an empty list; "zoomIn" yields ["Ctrl+=", "Ctrl++"] in that
    // order.
    for (const Shortcut &shortcut : desktopShortcuts()) {
        if (shortcut.action == action)
            sequences << shortcut.sequence;
    }
    return sequences;
}

} // namespace wendox::shortcuts
