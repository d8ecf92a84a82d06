/*
 * Builds a system tray icon with a context menu and maps its menu items and icon activations onto
 * the show, hide and quit callbacks given at construction. If the platform has no tray, create()
 * builds nothing and returns false. Menu actions pass their id to handleMenuEvent. Tray
 * activations are turned into event, button and state values for handleIconEvent, which acts only
 * on a left click released.
 */
#include "statusbaricon.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace wendox {

StatusBarIcon::StatusBarIcon(Actions actions, QObject *parent)
    : QObject(parent)
    , m_actions(std::move(actions))
{}

StatusBarIcon::~StatusBarIcon() = default;

QStringList StatusBarIcon::menuItemIds()
{
    // The ids and their order must match the items added in create(); an empty string stands for
    // the separator.
    return {QStringLiteral("show"), QStringLiteral("hide"), QString(), QStringLiteral("quit")};
}

bool StatusBarIcon::create(const QIcon &icon)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    m_menu = std::make_unique<QMenu>();
    const auto item = [this](const QString &id, const QString &label) {
        // Each action captures its id by value; when triggered, handleMenuEvent dispatches on that
        // id.
        m_menu->addAction(label, this, [this, id] { handleMenuEvent(id); });
    };
    item(QStringLiteral("show"), tr("Show Wendox"));
    item(QStringLiteral("hide"), tr("Hide"));
    m_menu->addSeparator();
    item(QStringLiteral("quit"), tr("Quit"));

    // m_menu is declared before m_tray, so the tray is destroyed first and never refers to a
    // deleted menu.
    m_tray = std::make_unique<QSystemTrayIcon>(icon);
    m_tray->setToolTip(QStringLiteral("Wendox"));
    // The menu opens on the secondary click only; Qt reports a left click
    // (on release) as Trigger.
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                switch (reason) {
                // DoubleClick and MiddleClick map to values that handleIconEvent ignores, and the
                // context-menu reason falls to default, so only Trigger shows the window.
                case QSystemTrayIcon::Trigger:
                    handleIconEvent(IconEvent::Click, Button::Left, ButtonState::Up);
                    break;
                case QSystemTrayIcon::DoubleClick:
                    handleIconEvent(IconEvent::DoubleClick, Button::Left, ButtonState::Up);
                    break;
                case QSystemTrayIcon::MiddleClick:
                    handleIconEvent(IconEvent::Click, Button::Middle, ButtonState::Up);
                    break;
                default:
                    break;
                }
            });
    m_tray->show();
    return true;
}

bool StatusBarIcon::isShown() const
{
    return m_tray && m_tray->isVisible();
}

void StatusBarIcon::handleMenuEvent(const QString &itemId) const
{
    // An unknown id or an empty callback does nothing.
    if (itemId == u"show" && m_actions.show)
        m_actions.show();
    else if (itemId == u"hide" && m_actions.hide)
        m_actions.hide();
    else if (itemId == u"quit" && m_actions.quit)
        m_actions.quit();
}

void StatusBarIcon::handleIconEvent(IconEvent kind, Button button, ButtonState state) const
{
    if (kind == IconEvent::Click && button == Button::Left && state == ButtonState::Up && m_actions.show)
        m_actions.show();
}

} // namespace wendox
