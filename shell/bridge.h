#pragma once

#include "scopes.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>

namespace wendox {

// The answer of a native command: a value, or the error text the caller sees.
struct CommandResult {
    QVariant value;
    QString error;
    bool ok = true;

    static CommandResult success(QVariant value = {}) { return {std::move(value), {}, true}; }
    static CommandResult failure(QString error) { return {{}, std::move(error), false}; }
};

// One call as a handler receives it: the bridge has already checked the window,
// the command and the scope; path arguments of file commands arrive normalised
// and the URL of an HTTP request arrives in its parsed, fully encoded form.
struct CommandCall {
    QString windowLabel;
    QString command;
    QVariantMap args;
};

// A handler may suspend (network, dialogs); the bridge keeps its own copy of the
// handler for the whole call, so captures of a coroutine lambda stay alive.
using CommandHandler = std::function<QCoro::Task<CommandResult>(CommandCall)>;
// Keyed by the bare command name ("fetch", "open").
using CommandHandlers = QHash<QString, CommandHandler>;

// The client's only way to the operating system. Commands are checked against
// the compiled-in capability, then against their scope, then handed to the
// handler registered by their plugin.
class Bridge : public QObject {
    Q_OBJECT

public:
    Bridge(UrlScope httpScope, FileScope fileScope, QObject *parent = nullptr);

    // The plugins in the order they must be registered; the updater comes last,
    // from the setup step.
    static const QStringList &pluginChain();

    // Registers the commands of one namespace. A plugin of the chain must come
    // after every chain plugin registered so far; a namespace registers once.
    // Returns false, registering nothing, when either rule is broken.
    bool registerPlugin(const QString &nameSpace, CommandHandlers handlers = {});
    // The chain plugins registered so far, in their order.
    QStringList registeredPlugins() const { return m_chain; }

    QCoro::Task<CommandResult> invoke(QString windowLabel, QString command, QVariantMap args = {});

    const UrlScope &httpScope() const { return m_httpScope; }
    FileScope &fileScope() { return m_fileScope; }

    // Sends an event to every window that listens.
    void emitEvent(const QString &event, const QVariant &payload);

Q_SIGNALS:
    void eventEmitted(const QString &event, const QVariant &payload);

private:
    // The refusal text when an argument is outside its scope; checked path and
    // URL arguments are rewritten in args to what was checked.
    std::optional<QString> checkScope(const QString &nameSpace, const QString &command,
                                      QVariantMap &args) const;

    UrlScope m_httpScope;
    FileScope m_fileScope;
    QHash<QString, CommandHandlers> m_handlers;
    QStringList m_chain;
};

// A command's bytes argument: bytes, a list of byte values (as a web client
// sends them) or text (as UTF-8); nothing when it is none of these.
std::optional<QByteArray> bytesArgument(const QVariant &value);

// The bridge of the running application, set once by start-up; null in tests
// that build their own.
Bridge *applicationBridge();
void setApplicationBridge(Bridge *bridge);

} // namespace wendox
