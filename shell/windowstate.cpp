/*
 * Saves each window's geometry and flags in one JSON object keyed by window label, and keeps a
 * live window's entry current. WindowStateFile rereads the whole file on every load and rewrites
 * it on every save, replacing one label's entry. capture and apply convert between a QWindow and a
 * WindowState. WindowStateKeeper records the last normal geometry from the window's signals and
 * saves 500 ms after the last change, putting that geometry in place of the captured one.
 * windowStatePlugin runs restore or save on the keeper of the named label, by default the calling
 * window's.
 */
#include "windowstate.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

namespace wendox {

namespace {

QJsonObject readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    // A missing or unreadable file, invalid JSON or a top-level array all read as an empty object.
    return doc.isObject() ? doc.object() : QJsonObject();
}

} // namespace

WindowStateFile::WindowStateFile(QString path)
    : m_path(std::move(path))
{}

QString WindowStateFile::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/.window-state.json");
}

std::optional<WindowState> WindowStateFile::load(const QString &label) const
{
    const QJsonObject entry = readAll(m_path).value(label).toObject();
    const auto number = [&](const char *key) {
        return entry.value(QLatin1String(key));
    };
    // Width and height must be JSON numbers, so {"width": "800"} gives no state; absent x and y
    // read as 0.
    if (!number("width").isDouble() || !number("height").isDouble())
        return std::nullopt;
    WindowState state;
    state.geometry =
        QRect(number("x").toInt(), number("y").toInt(), number("width").toInt(), number("height").toInt());
    if (state.geometry.width() <= 0 || state.geometry.height() <= 0)
        return std::nullopt;
    state.maximized = entry.value(u"maximized").toBool();
    // visible defaults to true when absent; the other flags default to false.
    state.visible = entry.value(u"visible").toBool(true);
    state.decorated = entry.value(u"decorations").toBool();
    state.fullscreen = entry.value(u"fullscreen").toBool();
    return state;
}

bool WindowStateFile::save(const QString &label, const WindowState &state) const
{
    // Read, modify, write: the other labels' entries are kept as read, and a file that reads as
    // empty ends up holding only this label.
    QJsonObject all = readAll(m_path);
    all.insert(label, QJsonObject{{QStringLiteral("x"), state.geometry.x()},
                                  {QStringLiteral("y"), state.geometry.y()},
                                  {QStringLiteral("width"), state.geometry.width()},
                                  {QStringLiteral("height"), state.geometry.height()},
                                  {QStringLiteral("maximized"), state.maximized},
                                  {QStringLiteral("visible"), state.visible},
                                  {QStringLiteral("decorations"), state.decorated},
                                  {QStringLiteral("fullscreen"), state.fullscreen}});
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(all).toJson(QJsonDocument::Compact));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves the previous file whole.
    return file.commit();
}

WindowState WindowStateFile::capture(const QWindow &window)
{
    WindowState state;
    const Qt::WindowStates s = window.windowStates();
    state.maximized = s.testFlag(Qt::WindowMaximized);
    state.fullscreen = s.testFlag(Qt::WindowFullScreen);
    state.visible = window.isVisible();
    state.decorated = !window.flags().testFlag(Qt::FramelessWindowHint);
    // A maximized or fullscreen window keeps the geometry it returns to.
    state.geometry = QRect(window.position(), window.size());
    return state;
}

void WindowStateFile::apply(QWindow &window, const WindowState &state)
{
    const QSize size = state.geometry.size().expandedTo(window.minimumSize());
    window.resize(size);
    bool onScreen = false;
    // Checked with the size just applied: a window saved at (5000, 100) with only one 1920 by 1080
    // screen keeps its size, but its position is left as it is.
    for (const QScreen *screen : QGuiApplication::screens())
        onScreen = onScreen || screen->availableGeometry().intersects(QRect(state.geometry.topLeft(), size));
    if (onScreen)
        window.setPosition(state.geometry.topLeft());
    Qt::WindowStates flags = Qt::WindowNoState;
    if (state.maximized)
        flags |= Qt::WindowMaximized;
    if (state.fullscreen)
        flags |= Qt::WindowFullScreen;
    // These flags replace the window's states; with neither saved flag the window returns to no
    // state.
    window.setWindowStates(flags);
    // The window always draws its own title bar: the file's "decorations" is
    // kept for its format but never puts the system frame back.
}

} // namespace wendox

namespace wendox {

WindowStateKeeper::WindowStateKeeper(QWindow *window, QString label, WindowStateFile file, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_label(std::move(label))
    , m_file(std::move(file))
    , m_normalGeometry(window->position(), window->size())
    , m_debounce(new QTimer(this))
{
    // Single shot and restarted by every change, so a drag saves once, 500 ms after it stops.
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(500);
    connect(m_debounce, &QTimer::timeout, this, &WindowStateKeeper::save);
    for (auto signal :
         {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        connect(window, signal, this, &WindowStateKeeper::remember);
    connect(window, &QWindow::windowStateChanged, this, &WindowStateKeeper::remember);
    connect(window, &QWindow::visibleChanged, this, &WindowStateKeeper::remember);
}

void WindowStateKeeper::restore()
{
    if (const auto state = m_file.load(m_label)) {
        WindowStateFile::apply(*m_window, *state);
        // Read back from the window, since apply may have enlarged it or skipped the position.
        m_normalGeometry = QRect(m_window->position(), m_window->size());
    }
}

// Equality rather than a flag test: active alone counts as normal, while maximized and active
// together does not.
void WindowStateKeeper::remember()
{
    // Maximized and fullscreen windows keep the geometry they return to.
    if (m_window->windowStates() == Qt::WindowNoState || m_window->windowStates() == Qt::WindowActive)
        m_normalGeometry = QRect(m_window->position(), m_window->size());
    m_debounce->start();
}

void WindowStateKeeper::save()
{
    // Stopping the timer keeps a pending debounce from saving the same state again.
    m_debounce->stop();
    WindowState state = WindowStateFile::capture(*m_window);
    state.geometry = m_normalGeometry;
    m_file.save(m_label, state);
}

} // namespace wendox

namespace wendox {

CommandHandlers windowStatePlugin(std::function<WindowStateKeeper *(const QString &label)> keeperFor)
{
    const auto withKeeper = [keeperFor](void (WindowStateKeeper::*action)()) {
        return [keeperFor, action](CommandCall call) -> QCoro::Task<CommandResult> {
            // The label argument defaults to the calling window's label.
            const QString label = call.args.value(QStringLiteral("label"), call.windowLabel).toString();
            WindowStateKeeper *keeper = keeperFor(label);
            if (!keeper)
                co_return CommandResult::failure(QStringLiteral("No window labelled %1").arg(label));
            (keeper->*action)();
            co_return CommandResult::success();
        };
    };
    return {
        {QStringLiteral("filename"),
         [](CommandCall) -> QCoro::Task<CommandResult> {
             // Only the file name is returned, not its folder.
             co_return CommandResult::success(QStringLiteral(".window-state.json"));
         }},
        {QStringLiteral("restore_state"), withKeeper(&WindowStateKeeper::restore)},
        {QStringLiteral("save_window_state"), withKeeper(&WindowStateKeeper::save)},
    };
}

} // namespace wendox
