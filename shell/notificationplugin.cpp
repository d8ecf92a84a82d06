/*
 * Provides the notification commands, backed by a replaceable service whose default talks to the
 * freedesktop notification service on the session bus. Permission is never asked of the user:
 * every permission command only reports whether that service is currently registered. The notify
 * and show commands share one handler, which checks availability again before each notification.
 */
#include "notificationplugin.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QGuiApplication>

namespace wendox {

namespace {
const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
}

NotificationService NotificationService::desktop()
{
    return {[] {
                const QDBusConnection bus = QDBusConnection::sessionBus();
                // Availability needs a connected session bus, a bus interface and the service name
                // registered on it, checked anew on every call.
                return bus.isConnected() && bus.interface() &&
                       bus.interface()->isServiceRegistered(serviceName).value();
            },
            [](const QString &title, const QString &body) {
                QDBusInterface notifications(serviceName, QStringLiteral("/org/freedesktop/Notifications"),
                                             serviceName, QDBusConnection::sessionBus());
                // Arguments follow the Notify method: application name, replaces-id 0 for a new
                // notification, icon name, summary, body, no actions, no hints, and expire timeout
                // -1 for the server's default.
                const QDBusReply<uint> reply = notifications.call(
                    QStringLiteral("Notify"), QGuiApplication::applicationDisplayName(), 0u,
                    QStringLiteral("wendox"), title, body, QStringList(), QVariantMap(), -1);
                // A valid reply carries the id the server gave the notification; an error reply or
                // no answer counts as refused.
                return reply.isValid();
            }};
}

CommandHandlers notificationPlugin(NotificationService service)
{
    // Shared by request_permission and permission_state, so requesting grants nothing and only
    // reports the present state as a string.
    const auto state = [service](CommandCall) -> QCoro::Task<CommandResult> {
        co_return CommandResult::success(service.available() ? QStringLiteral("granted")
                                                             : QStringLiteral("denied"));
    };
    const auto notify = [service](CommandCall call) -> QCoro::Task<CommandResult> {
        const QString title = call.args.value(QStringLiteral("title")).toString();
        const QString body = call.args.value(QStringLiteral("body")).toString();
        // One of the two is enough; only a notification with neither is rejected.
        if (title.isEmpty() && body.isEmpty())
            co_return CommandResult::failure(QStringLiteral("A notification needs a title or a body"));
        // The service is looked up again before showing, so a service that left the bus since the
        // permission check fails here rather than in the call.
        if (!service.available() || !service.show(title, body))
            co_return CommandResult::failure(QStringLiteral("The desktop did not show the notification"));
        co_return CommandResult::success();
    };
    return {
        {QStringLiteral("is_permission_granted"),
         [service](CommandCall) -> QCoro::Task<CommandResult> {
             // Unlike the other two permission commands, this one answers with a boolean.
             co_return CommandResult::success(service.available());
         }},
        {QStringLiteral("request_permission"), state},
        {QStringLiteral("permission_state"), state},
        {QStringLiteral("notify"), notify},
        {QStringLiteral("show"), notify},
    };
}

} // namespace wendox
