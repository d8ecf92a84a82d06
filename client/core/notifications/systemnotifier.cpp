/*
 * Shows desktop notifications through the bridge's notification plugin commands and asks for
 * permission the first time a notification is wanted. notify stops when there is no bridge or the
 * window has focus; otherwise the Permission state decides what happens. From Unknown it sends the
 * permission request and moves to Asking, and the answer sets Granted or Denied and shows the
 * pending notification if granted. Notifications arriving while Asking or Denied are dropped, not
 * queued.
 */
#include "systemnotifier.h"

#include "bridge.h"

#include <QGuiApplication>
#include <QLoggingCategory>

namespace wendox {

Q_LOGGING_CATEGORY(lcNotifications, "wendox.notifications")

namespace {

const QString mainWindow = QStringLiteral("main");

// Runs one command and hands its answer to `done` on this object's thread.
// (State is built outside the coroutine: GCC 12 miscompiles QStringLiteral in coroutine lambdas.)
void invoke(QObject *context, Bridge *bridge, const QString &command, const QVariantMap &args,
            std::function<void(const CommandResult &)> done)
{
    // Arguments are taken by value so they live in the coroutine frame after invoke returns. The
    // QPointer guard skips `then` if the context object was destroyed while the command ran.
    auto task = [](QPointer<QObject> guard, Bridge *b, QString cmd, QVariantMap a,
                   std::function<void(const CommandResult &)> then) -> QCoro::Task<> {
        const CommandResult result = co_await b->invoke(mainWindow, cmd, a);
        if (guard)
            then(result);
    };
    task(context, bridge, command, args, std::move(done));
}

} // namespace

// An empty focus callback is replaced by one that treats any focused window of the application as
// having focus.
SystemNotifier::SystemNotifier(Bridge *bridge, std::function<bool()> windowHasFocus, QObject *parent)
    : QObject(parent)
    , m_bridge(bridge)
    , m_windowHasFocus(windowHasFocus ? std::move(windowHasFocus) : std::function<bool()>([] {
        return QGuiApplication::focusWindow() != nullptr;
    }))
{}

SystemNotifier *SystemNotifier::create(QQmlEngine *, QJSEngine *)
{
    return new SystemNotifier(applicationBridge());
}

void SystemNotifier::notify(const QString &title, const QString &body)
{
    if (!m_bridge || m_windowHasFocus())
        return;
    switch (m_permission) {
    case Permission::Granted:
        send(title, body);
        break;
    case Permission::Unknown:
        // Set before the request goes out, so notify calls made during the wait fall into Asking
        // and are dropped; only this first title and body are kept for the answer.
        m_permission = Permission::Asking;
        invoke(this, m_bridge, QStringLiteral("plugin:notification|request_permission"), {},
               [this, title, body](const CommandResult &result) { permissionAnswered(result, title, body); });
        break;
    case Permission::Asking:
    case Permission::Denied:
        break;
    }
}

void SystemNotifier::permissionAnswered(const CommandResult &result, const QString &title,
                                        const QString &body)
{
    // Anything but a successful "granted" answer, including a failed command, becomes Denied for
    // the rest of this object's life.
    m_permission =
        result.ok && result.value.toString() == u"granted" ? Permission::Granted : Permission::Denied;
    if (m_permission == Permission::Granted)
        send(title, body);
}

void SystemNotifier::send(const QString &title, const QString &body)
{
    invoke(this, m_bridge, QStringLiteral("plugin:notification|notify"),
           {{QStringLiteral("title"), title}, {QStringLiteral("body"), body}},
           [](const CommandResult &result) {
               // A failed send is only logged; no signal reports it.
               if (!result.ok)
                   qCInfo(lcNotifications) << "notification not shown:" << result.error;
           });
}

} // namespace wendox
