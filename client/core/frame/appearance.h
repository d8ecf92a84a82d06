#pragma once

#include <QObject>
#include <QQmlEngine>

namespace wendox {

class LocalStore;

// The theme choice: "light", "dark" or "system", kept under "theme" (read as
// "system" when absent). `dark` is what the window draws; under "system" it
// follows the desktop's palette as it changes.
class Appearance : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY changed)
    Q_PROPERTY(QString menuMode READ menuMode NOTIFY changed)
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(bool sidebarOpen READ sidebarOpen WRITE setSidebarOpen NOTIFY changed)

public:
    explicit Appearance(LocalStore *store = nullptr, QObject *parent = nullptr);
    static Appearance *create(QQmlEngine *, QJSEngine *) { return new Appearance; }

    QString mode() const { return m_mode; }
    // What the user menu shows as chosen: "light" when nothing was stored.
    QString menuMode() const { return m_stored ? m_mode : QStringLiteral("light"); }
    void setMode(const QString &mode);
    bool dark() const;
    // Whether the sidebar is open, kept under "sidebar:state" ("true" or "false"; open when absent).
    bool sidebarOpen() const { return m_sidebarOpen; }
    void setSidebarOpen(bool open);
    // For tests and platforms without palette change events.
    void setSystemPrefersDark(bool prefersDark);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    void changed();

private:
    static bool paletteIsDark();
    LocalStore *m_store;
    QString m_mode;
    bool m_stored = false;
    bool m_systemDark = false;
    bool m_sidebarOpen = true;
};

} // namespace wendox
