/*
 * Watches a Qt Quick window's frames until every named item condition has been seen in a drawn
 * frame. The condition strings are parsed into a vector that two handlers share through a shared
 * pointer. The synchronisation handler searches the item tree and records which conditions hold.
 * The frame-swap handler prints each newly held condition with one timestamp. Once all have been
 * reported, it queues a screenshot and quits on the window's thread.
 */
#include "benchhook.h"

#include <QCoreApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace wendox {

namespace {

// text is printed unchanged; name has its leading '!' and trailing '*' removed. heldInFrame is
// written at synchronisation and read at the next swap; reported stays true once set.
struct Condition {
    QString text;
    QString name;
    bool prefix = false;
    bool hidden = false;
    bool heldInFrame = false; // held when the frame being drawn was synchronised
    bool reported = false;
};

// With prefix set, name "row" matches "row", "row3" and "rows"; otherwise only "row" matches.
bool matches(const Condition &condition, const QString &objectName)
{
    return condition.prefix ? objectName.startsWith(condition.name) : objectName == condition.name;
}

// Depth-first search that stops at the first match. A matching item with zero width or height does
// not count, but its children are still searched.
bool anyVisible(const QQuickItem *item, const Condition &condition)
{
    if (!item->isVisible())
        return false; // nothing beneath a hidden item is drawn
    if (matches(condition, item->objectName()) && item->width() > 0 && item->height() > 0)
        return true;
    const QList<QQuickItem *> children = item->childItems();
    for (const QQuickItem *child : children)
        if (anyVisible(child, condition))
            return true;
    return false;
}

double steadyMilliseconds()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double, std::milli>(now).count();
}

} // namespace

QCommandLineOption firstFrameOfOption()
{
    return QCommandLineOption(
        QStringLiteral("first-frame-of"),
        QStringLiteral("Print when items named <names> are first drawn, write that frame "
                       "to the --screenshot file and quit (for benchmarks)."),
        QStringLiteral("names"));
}

// Parsing strips '!' before '*', so "!row*" is hidden, prefix, "row". A lone "!" and empty entries
// from a trailing comma are dropped.
void watchFirstFrames(QQuickWindow *window, const QStringList &conditions, const QString &screenshotPath)
{
    auto state = std::make_shared<std::vector<Condition>>();
    for (const QString &text : conditions) {
        Condition c{text, text, false, false, false, false};
        if (c.name.startsWith(u'!')) {
            c.hidden = true;
            c.name.remove(0, 1);
        }
        if (c.name.endsWith(u'*')) {
            c.prefix = true;
            c.name.chop(1);
        }
        // "*" alone matches any item: it holds at the first frame.
        if (!c.name.isEmpty() || c.prefix)
            state->push_back(c);
    }
    // With no usable condition nothing is connected, so the application never quits by itself.
    if (state->empty())
        return;

    // Both run on the render thread; while it synchronises, the items' thread is
    // blocked, so the item tree can be read there.
    QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, window,
        [window, state] {
            // For example, "!splash" with no splash visible gives false != true, which holds.
            for (Condition &c : *state)
                if (!c.reported)
                    c.heldInFrame = anyVisible(window->contentItem(), c) != c.hidden;
        },
        Qt::DirectConnection);
    // Allocated before the connection exists so the lambda can capture it and later disconnect
    // itself.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [window, state, screenshotPath, connection] {
            // Read once per swap, so all conditions met in the same frame print the same time.
            const double swappedAt = steadyMilliseconds();
            bool all = true;
            for (Condition &c : *state) {
                if (!c.reported && c.heldInFrame) {
                    c.reported = true;
                    std::printf("first-frame %s %.3f\n", qPrintable(c.text), swappedAt);
                }
                all = all && c.reported;
            }
            // Flushed at every swap, so a process reading the pipe sees each line as it is
            // printed.
            std::fflush(stdout);
            if (!all)
                return;
            QObject::disconnect(*connection);
            // The grab and quit are queued to the window's thread instead of running on the render
            // thread.
            QMetaObject::invokeMethod(
                window,
                [window, screenshotPath] {
                    if (!screenshotPath.isEmpty()) {
                        const QImage image = window->grabWindow();
                        // A failed save is reported, but the application still quits.
                        if (image.isNull() || !image.save(screenshotPath, "PNG"))
                            std::fprintf(stderr, "could not write %s\n", qPrintable(screenshotPath));
                    }
                    QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

} // namespace wendox
