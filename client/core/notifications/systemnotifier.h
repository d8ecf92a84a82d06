#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <functional>

namespace wendox {

class Bridge;
struct CommandResult;

// System notifications: only in the desktop shell, only while the window
// does not have the input focus, and only after the user granted permission,
// which is asked once per run.
class SystemNotifier : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit SystemNotifier(Bridge *bridge, std::function<bool()> windowHasFocus = {},
                            QObject *parent = nullptr);
    static SystemNotifier *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE void notify(const QString &title, const QString &body);

    enum class Permission { Unknown, Asking, Granted, Denied };
    Permission permission() const { return m_permission; }

private:
    void send(const QString &title, const QString &body);
    void permissionAnswered(const CommandResult &result, const QString &title, const QString &body);

    QPointer<Bridge> m_bridge;
    std::function<bool()> m_windowHasFocus;
    Permission m_permission = Permission::Unknown;
};

} // namespace wendox
