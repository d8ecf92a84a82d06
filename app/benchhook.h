#pragma once

#include <QCommandLineOption>
#include <QString>
#include <QStringList>

class QQuickWindow;

namespace wendox {

// For the start-up benchmark: "--first-frame-of NAMES" (comma-separated).
QCommandLineOption firstFrameOfOption();

// Watches the window's frames for the conditions: "name" holds once an item with
// that objectName (a trailing '*' matches by prefix; "*" alone holds at the
// first frame) is visible with a size, "!name" once no such item is visible.
// When a condition first holds in a drawn frame, prints "first-frame <condition> <ms>" with the steady
// clock's time at the swap (CLOCK_MONOTONIC, comparable across processes). When all have held, writes that
// frame to screenshotPath (unless empty) and quits the application.
void watchFirstFrames(QQuickWindow *window, const QStringList &conditions, const QString &screenshotPath);

} // namespace wendox
