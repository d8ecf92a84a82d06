#pragma once

#include "bridge.h"

#include <QStringList>
#include <QUrl>
#include <functional>

namespace wendox {

// shell|open {url}: hands a target that passed the shell-open rule to the system.
// The opener is injectable so tests open nothing.
CommandHandlers shellOpenPlugin(std::function<bool(const QUrl &)> openUrl = {});

// How the process ends on the client's request; tests pass hooks that record.
struct ProcessHooks {
    std::function<void(int code)> exit;
    // Starts the new process; false when it could not be started (nothing ends then).
    std::function<bool()> restart;

    // Ends the event loop with the code. A restart first runs handOff (launches
    // from then on wait for this process to end instead of handing themselves
    // over to it), starts the program again with its arguments less its scheme
    // links and ends with code 0; when the program cannot be started it runs
    // resume and this process goes on as the only one.
    static ProcessHooks forApplication(std::function<void()> handOff = {}, std::function<void()> resume = {});
};

// process|exit {code}, process|restart.
CommandHandlers processPlugin(ProcessHooks hooks);

// The link part of the single-instance callback: one "deep-link-received" event
// per scheme link among the arguments of a second launch, in their order.
void emitSchemeLinks(Bridge &bridge, const QStringList &arguments);

// deep-link|get_current: the scheme links this process was started with, or null.
CommandHandlers deepLinkPlugin(QStringList currentLinks);

} // namespace wendox
