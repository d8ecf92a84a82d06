#pragma once

#include "bridge.h"

#include <QObject>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>

class QTimer;
class QWindow;

namespace wendox {

// What is remembered of a window between runs: all six flags of the state
// file (size, position, maximized, visible, decorations, fullscreen).
struct WindowState {
    QRect geometry; // position and size of the normal (not maximized) window
    bool maximized = false;
    bool visible = true;
    bool decorated = false;
    bool fullscreen = false;

    friend bool operator==(const WindowState &, const WindowState &) = default;
};

// ".window-state.json" in the configuration folder, keyed by window label.
// Written atomically; an unreadable or corrupt file means defaults.
class WindowStateFile {
public:
    explicit WindowStateFile(QString path);

    static QString defaultPath(); // {config folder}/.window-state.json
    QString path() const { return m_path; }

    std::optional<WindowState> load(const QString &label) const;
    bool save(const QString &label, const WindowState &state) const;

    // Reads a window's state from the window itself.
    static WindowState capture(const QWindow &window);
    // Restores geometry and flags; a geometry entirely off every screen is ignored.
    static void apply(QWindow &window, const WindowState &state);

private:
    QString m_path;
};

} // namespace wendox

namespace wendox {

// Keeps one window's state in the file: restores it once, then saves shortly
// after every move, resize or state change, and on save().
class WindowStateKeeper : public QObject {
    Q_OBJECT

public:
    WindowStateKeeper(QWindow *window, QString label, WindowStateFile file, QObject *parent = nullptr);

    void restore();
    void save();

private:
    void remember();

    QWindow *m_window;
    QString m_label;
    WindowStateFile m_file;
    QRect m_normalGeometry;
    QTimer *m_debounce;
};

} // namespace wendox

namespace wendox {

// window-state|filename, restore_state {label}, save_window_state {label}.
CommandHandlers windowStatePlugin(std::function<WindowStateKeeper *(const QString &label)> keeperFor);

} // namespace wendox
