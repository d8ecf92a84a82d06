/*
 * Routes commands from the client's windows to plugin handlers. invoke passes each command through
 * the capability table and finds the handler by the namespace before the "|" and the name after
 * it. checkScope may then refuse the command or rewrite its URL and path arguments, and the
 * handler is awaited last. Plugins register their handler tables once each, with the namespaces of
 * pluginChain in that list's order. One bridge can be published for the whole application through
 * setApplicationBridge.
 */
#include "bridge.h"

#include "capability.h"

#include <QLoggingCategory>

namespace wendox {

Q_LOGGING_CATEGORY(lcBridge, "wendox.bridge")

namespace {

// Argument names that carry a path in the file commands. Commands that work on
// an open file take a handle ("rid") instead and were checked when it was opened.
const QStringList &pathArguments()
{
    // "paths" may hold a list; checkScope resolves each entry of it.
    static const QStringList names{QStringLiteral("path"),    QStringLiteral("fromPath"),
                                   QStringLiteral("toPath"),  QStringLiteral("oldPath"),
                                   QStringLiteral("newPath"), QStringLiteral("paths")};
    return names;
}

} // namespace

Bridge::Bridge(UrlScope httpScope, FileScope fileScope, QObject *parent)
    : QObject(parent)
    , m_httpScope(std::move(httpScope))
    , m_fileScope(std::move(fileScope))
{}

const QStringList &Bridge::pluginChain()
{
    // The required registration order: a namespace in this list may not be registered after one
    // that comes later in it.
    static const QStringList chain{QStringLiteral("http"),
                                   QStringLiteral("dialog"),
                                   QStringLiteral("fs"),
                                   QStringLiteral("shell"),
                                   QStringLiteral("window-state"),
                                   QStringLiteral("notification"),
                                   QStringLiteral("single-instance"),
                                   QStringLiteral("deep-link"),
                                   QStringLiteral("process"),
                                   QStringLiteral("updater")};
    return chain;
}

// Registering "fs" (position 2) after "shell" (3) is refused, while "dialog" after "http" is
// accepted. Namespaces outside the chain are stored without any order check and never join
// m_chain. A refused plugin leaves earlier registrations in place.
bool Bridge::registerPlugin(const QString &nameSpace, CommandHandlers handlers)
{
    if (m_handlers.contains(nameSpace)) {
        qCWarning(lcBridge) << "plugin registered twice:" << nameSpace;
        return false;
    }
    const qsizetype position = pluginChain().indexOf(nameSpace);
    if (position >= 0) {
        if (!m_chain.isEmpty() && pluginChain().indexOf(m_chain.constLast()) > position) {
            qCWarning(lcBridge) << "plugin" << nameSpace << "registered after" << m_chain.constLast();
            return false;
        }
        m_chain.append(nameSpace);
    }
    m_handlers.insert(nameSpace, std::move(handlers));
    return true;
}

QCoro::Task<CommandResult> Bridge::invoke(QString windowLabel, QString command, QVariantMap args)
{
    switch (Capability::check(windowLabel, command)) {
    case Capability::Verdict::NotFound:
        co_return CommandResult::failure(Capability::notFoundMessage(command));
    case Capability::Verdict::NotAllowed:
        co_return CommandResult::failure(Capability::notAllowedMessage(command));
    case Capability::Verdict::Allowed:
        break;
    }

    const QString nameSpace = Capability::nameSpaceOf(command);
    // This is the part after the first "|", so "fs|x" gives "x". A command without "|" gives
    // itself, since indexOf returns -1 and the slice starts at 0.
    const QString bare = command.mid(command.indexOf(u'|') + 1);
    const auto plugin = m_handlers.constFind(nameSpace);
    // A command the capability table allows but no registered plugin handles is reported as not
    // found, the same as an unknown one.
    if (plugin == m_handlers.cend() || !plugin->contains(bare))
        co_return CommandResult::failure(Capability::notFoundMessage(command));

    // This runs after the lookup, so scope messages appear only for commands that exist. args may
    // be rewritten here before the handler receives them.
    if (const std::optional<QString> refusal = checkScope(nameSpace, bare, args)) {
        qCInfo(lcBridge) << "refused by scope:" << command;
        co_return CommandResult::failure(*refusal);
    }

    // A copy: the bridge or its table may change while the handler is suspended.
    const CommandHandler handler = plugin->value(bare);
    // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
    CommandCall call{std::move(windowLabel), std::move(command), std::move(args)};
    QCoro::Task<CommandResult> running = handler(std::move(call));
    CommandResult result = co_await std::move(running);
    co_return result;
}

// Returns a refusal message, or nothing when the command may run. args is changed in place so that
// handlers receive the checked and normalised values.
std::optional<QString> Bridge::checkScope(const QString &nameSpace, const QString &command,
                                          QVariantMap &args) const
{
    // The URL is passed on as it was checked.
    const auto checkUrl = [this](QVariantMap &holder) -> std::optional<QString> {
        const QString text = holder.value(QStringLiteral("url")).toString();
        const QUrl url = UrlScope::parseUrl(text);
        if (!m_httpScope.isAllowed(url))
            return UrlScope::refusalMessage(text);
        holder.insert(QStringLiteral("url"), url.toString(QUrl::FullyEncoded));
        return std::nullopt;
    };
    if (nameSpace == u"http" && command == u"fetch") {
        // For fetch the URL sits inside clientConfig, so the nested map is checked, normalised and
        // then written back into args.
        QVariantMap config = args.value(QStringLiteral("clientConfig")).toMap();
        if (const std::optional<QString> refusal = checkUrl(config))
            return refusal;
        args.insert(QStringLiteral("clientConfig"), config);
        return std::nullopt;
    }
    // Only the cookies of a host the client may reach can be dropped.
    if (nameSpace == u"http" && command == u"clear_cookies")
        return checkUrl(args);

    if (nameSpace == u"fs") {
        // Each path argument present is resolved by the file scope. A single refused path refuses
        // the whole command, as when "paths" holds ["a", "b"] and only "b" lies outside the scope.
        // Resolved paths replace the given ones, so a list stays a list and a single value stays
        // single.
        for (const QString &name : pathArguments()) {
            const auto found = args.find(name);
            if (found == args.end())
                continue;
            const bool many =
                found->typeId() == QMetaType::QStringList || found->typeId() == QMetaType::QVariantList;
            const QStringList given = many ? found->toStringList() : QStringList{found->toString()};
            QStringList resolved;
            for (const QString &path : given) {
                const std::optional<QString> inScope = m_fileScope.resolve(path);
                if (!inScope)
                    return FileScope::refusalMessage(path);
                resolved.append(*inScope);
            }
            *found = many ? QVariant(resolved) : QVariant(resolved.constFirst());
        }
        return std::nullopt;
    }

    // Other shell commands, and namespaces not named above, get no argument check here beyond the
    // capability table.
    if (nameSpace == u"shell" && command == u"open") {
        const QString target = args.value(QStringLiteral("url")).toString();
        if (!shellOpenAllowed(target))
            return shellOpenRefusalMessage(target);
    }
    return std::nullopt;
}

void Bridge::emitEvent(const QString &event, const QVariant &payload)
{
    Q_EMIT eventEmitted(event, payload);
}

// Bytes are accepted as a byte array, as text encoded to UTF-8, or as a list of numbers each from
// 0 to 255, so [72, 105] gives the bytes of "Hi". Any out-of-range or non-numeric item, or any
// other type, gives nothing.
std::optional<QByteArray> bytesArgument(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    if (value.typeId() == QMetaType::QString)
        return value.toString().toUtf8();
    if (value.typeId() == QMetaType::QVariantList) {
        QByteArray bytes;
        const QVariantList list = value.toList();
        bytes.reserve(list.size());
        for (const QVariant &item : list) {
            bool ok = false;
            const int byte = item.toInt(&ok);
            if (!ok || byte < 0 || byte > 255)
                return std::nullopt;
            bytes.append(static_cast<char>(byte));
        }
        return bytes;
    }
    return std::nullopt;
}

namespace {
// This is null until setApplicationBridge is called. The pointer is only stored here, never owned
// or deleted.
Bridge *g_applicationBridge = nullptr;
} // namespace

Bridge *applicationBridge()
{
    return g_applicationBridge;
}

void setApplicationBridge(Bridge *bridge)
{
    g_applicationBridge = bridge;
}

} // namespace wendox
