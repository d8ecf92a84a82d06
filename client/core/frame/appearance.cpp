/*
 * Holds the window's theme mode and sidebar state. Both are read from the local store at
 * construction and each change is written back. The dark flag combines the mode with a cached
 * reading of the application palette, which an application-wide event filter refreshes whenever
 * the palette changes. Every visible change is announced through the single changed signal.
 */
#include "appearance.h"

#include "localstore.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace wendox {

namespace {
const QString themeKey = QStringLiteral("theme");
const QString sidebarKey = QStringLiteral("sidebar:state");
} // namespace

Appearance::Appearance(LocalStore *store, QObject *parent)
    : QObject(parent)
    , m_store(store ? store : &LocalStore::instance())
    , m_systemDark(paletteIsDark())
{
    const std::optional<QString> stored = m_store->value(themeKey);
    // A stored value other than the three known modes counts as nothing stored, so the mode falls
    // back to "system" and menuMode reports "light".
    m_stored = stored.has_value() && (*stored == u"light" || *stored == u"dark" || *stored == u"system");
    m_mode = m_stored ? *stored : QStringLiteral("system");
    m_sidebarOpen = m_store->value(sidebarKey, QStringLiteral("true")) != u"false";
    if (qApp)
        qApp->installEventFilter(this);
}

bool Appearance::paletteIsDark()
{
    // Without a GUI application there is no palette, so the desktop counts as light.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    const QPalette palette = QGuiApplication::palette();
    // A window colour darker than its text colour is read as a dark desktop theme.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

void Appearance::setMode(const QString &mode)
{
    if (mode != u"light" && mode != u"dark" && mode != u"system")
        return;
    const bool wasDark = dark();
    // Choosing "system" when nothing was stored still counts as a change, because it turns
    // m_stored on and so moves menuMode from "light" to "system".
    const bool changedMode = mode != m_mode || !m_stored;
    m_mode = mode;
    m_stored = true;
    m_store->setValue(themeKey, mode);
    if (changedMode || wasDark != dark())
        Q_EMIT changed();
}

void Appearance::setSidebarOpen(bool open)
{
    if (open == m_sidebarOpen)
        return;
    m_sidebarOpen = open;
    m_store->setValue(sidebarKey, open ? QStringLiteral("true") : QStringLiteral("false"));
    Q_EMIT changed();
}

bool Appearance::dark() const
{
    return m_mode == u"dark" || (m_mode == u"system" && m_systemDark);
}

void Appearance::setSystemPrefersDark(bool prefersDark)
{
    if (prefersDark == m_systemDark)
        return;
    m_systemDark = prefersDark;
    Q_EMIT changed();
}

bool Appearance::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        setSystemPrefersDark(paletteIsDark());
    return QObject::eventFilter(watched, event);
}

} // namespace wendox
