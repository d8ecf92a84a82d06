#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace wendox::shortcuts {

// A desktop key and the title-bar action it triggers. Sequences are in
// QKeySequence's portable text, where "Ctrl" is Cmd on macOS. Each acts once
// per key press: bind them without auto-repeat.
struct Shortcut {
    QString sequence;
    QString action;
};

// Every window-wide shortcut of the desktop title bar, in one place.
const QList<Shortcut> &desktopShortcuts();
// The sequences bound to one action, in table order (menus show the first).
QStringList sequencesFor(const QString &action);

} // namespace wendox::shortcuts
