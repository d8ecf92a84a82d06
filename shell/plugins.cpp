/*
 * Builds the small shell, process and deep-link command tables, each over an injected function or
 * value so tests can replace the system side. Restart hands off, starts a detached copy of the
 * program without this launch's scheme links, and ends the loop only once the copy has started.
 */
#include "plugins.h"

#include "deeplink.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>

namespace wendox {

CommandHandlers shellOpenPlugin(std::function<bool(const QUrl &)> openUrl)
{
    // An empty opener falls back to the system's handler for the URL.
    if (!openUrl)
        openUrl = [](const QUrl &url) {
            return QDesktopServices::openUrl(url);
        };
    return {
        {QStringLiteral("open"),
         [openUrl](CommandCall call) -> QCoro::Task<CommandResult> {
             const QString target = call.args.value(QStringLiteral("url")).toString();
             const QUrl url(target, QUrl::StrictMode);
             // A URL that does not parse strictly fails without reaching the opener; the message
             // quotes the raw target.
             if (!url.isValid() || !openUrl(url))
                 co_return CommandResult::failure(QStringLiteral("Failed to open %1").arg(target));
             co_return CommandResult::success();
         }},
    };
}

ProcessHooks ProcessHooks::forApplication(std::function<void()> handOff, std::function<void()> resume)
{
    ProcessHooks hooks;
    hooks.exit = [](int code) {
        QCoreApplication::exit(code);
    };
    hooks.restart = [handOff, resume] {
        if (handOff)
            handOff();
        // The links of this launch were handled once; a sign-in token is not replayed.
        QStringList arguments = QCoreApplication::arguments().mid(1);
        // Each link removes one equal argument, so a link given twice by the list is dropped
        // twice.
        for (const QString &link : schemeLinkArguments(arguments))
            arguments.removeOne(link);
        // When the copy cannot be started, resume runs and this process keeps running with its
        // loop intact.
        if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments)) {
            if (resume)
                resume();
            return false;
        }
        QCoreApplication::exit(0);
        return true;
    };
    return hooks;
}

CommandHandlers processPlugin(ProcessHooks hooks)
{
    return {
        {QStringLiteral("exit"),
         [hooks](CommandCall call) -> QCoro::Task<CommandResult> {
             // A missing code exits with 0.
             hooks.exit(call.args.value(QStringLiteral("code"), 0).toInt());
             co_return CommandResult::success();
         }},
        {QStringLiteral("restart"),
         [hooks](CommandCall) -> QCoro::Task<CommandResult> {
             if (!hooks.restart())
                 co_return CommandResult::failure(QStringLiteral("Failed to restart the application"));
             co_return CommandResult::success();
         }},
    };
}

void emitSchemeLinks(Bridge &bridge, const QStringList &arguments)
{
    for (const QString &link : schemeLinkArguments(arguments))
        bridge.emitEvent(QStringLiteral("deep-link-received"), link);
}

CommandHandlers deepLinkPlugin(QStringList currentLinks)
{
    return {
        {QStringLiteral("get_current"),
         [currentLinks](CommandCall) -> QCoro::Task<CommandResult> {
             // No links are sent as null, not as an empty list.
             co_return CommandResult::success(currentLinks.isEmpty() ? QVariant() : QVariant(currentLinks));
         }},
    };
}

} // namespace wendox
