#pragma once

#include <QIcon>
#include <QObject>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace wendox {

// The status-bar icon and its menu: "Show Wendox", "Hide", a separator, "Quit".
class StatusBarIcon : public QObject {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> show; // show the main window and give it focus
        std::function<void()> hide;
        std::function<void()> quit; // end the application with exit code 0
    };

    enum class IconEvent { Click, DoubleClick, Enter, Move, Leave };
    enum class Button { Left, Right, Middle };
    enum class ButtonState { Up, Down };

    explicit StatusBarIcon(Actions actions, QObject *parent = nullptr);
    ~StatusBarIcon() override;

    // Creates the icon. False when the desktop has no status bar: the
    // application then runs without it.
    bool create(const QIcon &icon);
    bool isShown() const;

    // The menu's item ids, in order ("" for the separator).
    static QStringList menuItemIds();

    void handleMenuEvent(const QString &itemId) const;
    // Only a left click reported on release shows the window; everything else is ignored.
    void handleIconEvent(IconEvent kind, Button button, ButtonState state) const;

private:
    Actions m_actions;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
};

} // namespace wendox
