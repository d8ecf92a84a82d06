#pragma once

#include "bridge.h"

#include <functional>

namespace wendox {

// How a notification reaches the desktop; tests pass their own.
struct NotificationService {
    std::function<bool()> available;
    // Shows one notification; false when the desktop refused it.
    std::function<bool(const QString &title, const QString &body)> show;

    // The freedesktop notification service on the session bus.
    static NotificationService desktop();
};

// notification|is_permission_granted, request_permission, permission_state
// ("granted" while the desktop's service answers, else "denied"), notify and
// show {title, body}. A desktop without the service has no permission to give.
CommandHandlers notificationPlugin(NotificationService service = NotificationService::desktop());

} // namespace wendox
