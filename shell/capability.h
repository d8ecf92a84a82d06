#pragma once

#include <QString>
#include <QStringList>

namespace wendox {

// The one permission set of the embedded client: which windows may send native
// commands and which commands they may send. Compiled in, never read at run time.
//
// Command names are "plugin:<namespace>|<command>" for every namespace, the
// shell's own (app, event, window...) included.
class Capability {
public:
    enum class Verdict {
        Allowed,
        NotAllowed, // a command the shell knows, refused for this window or for every window
        NotFound,   // a command the shell does not know at all
    };

    // The permitted commands, by namespace in the order of the permission table.
    static const QStringList &permittedCommands();

    // Commands the shell knows but withholds from the client: window control
    // beyond what its own title bar needs (retitle, resize, decorations, ...).
    static const QStringList &withheldCommands();

    static bool isPermittedWindow(const QString &windowLabel);
    static bool isPermittedCommand(const QString &command);
    static bool isKnownCommand(const QString &command);

    // An unknown command is "not found" whatever the window; a known command is
    // allowed only for a permitted window and a permitted command.
    static Verdict check(const QString &windowLabel, const QString &command);

    static QString notAllowedMessage(const QString &command);
    static QString notFoundMessage(const QString &command);

    static QString commandName(const QString &nameSpace, const QString &command);
    // The namespace of "plugin:<namespace>|<command>", empty when the name has another form.
    static QString nameSpaceOf(const QString &command);
};

} // namespace wendox
