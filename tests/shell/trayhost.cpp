// A stand-in for a desktop's status bar, for the end-to-end tests (a bare X
// server has none). It runs on the session bus in one of three modes:
//   trayhost watch        owns org.kde.StatusNotifierWatcher with a host registered, so
//                         Qt puts the application's icon on the bus; prints "ready", then
//                         "registered ITEM" / "unregistered ITEM" as icons come and go
//   trayhost menu         prints the labels of the registered icon's menu, "|"-separated,
//                         "-" for a separator
//   trayhost click LABEL  clicks the menu item with that label, as a status bar does
//   trayhost activate     a primary (left) click on the icon
// Exit code 0 on success, 1 when the icon, its menu or the item is missing.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QHash>
#include <cstdio>
#include <optional>

namespace {

// Names of the tray protocol: the watcher's bus name and object path, the item and menu
// interfaces, and the standard property interface.
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

void say(const QString &line)
{
    // Flushed at once so that a process reading the pipe sees each line as soon as it is printed.
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

int fail(const QString &why)
{
    // Returns 1 so that each mode can end with `return fail(...)`.
    std::fprintf(stderr, "trayhost: %s\n", qPrintable(why));
    return 1;
}

// QDBusContext gives the slots access to the incoming message, which is how the caller's
// connection is learned.
class StatusNotifierWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    explicit StatusNotifierWatcher(QObject *parent = nullptr)
        : QObject(parent)
    {
        // Watches the connections that registered items; an item is dropped when its owner leaves
        // the bus.
        m_owners.setConnection(QDBusConnection::sessionBus());
        m_owners.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(&m_owners, &QDBusServiceWatcher::serviceUnregistered, this,
                &StatusNotifierWatcher::ownerGone);
    }

    QStringList registeredItems() const { return m_items; }
    // Always reports a host, so that an application asking the watcher sees a place to put its
    // icon.
    bool isHostRegistered() const { return true; }
    // The version reported to callers is fixed at 0.
    int protocolVersion() const { return 0; }

public Q_SLOTS:
    // An item names its own service, or only its object path on the caller's connection.
    void RegisterStatusNotifierItem(const QString &serviceOrPath)
    {
        // The caller's unique connection name; only valid while a D-Bus call is being handled.
        const QString sender = message().service();
        // A path is joined to the caller, ":1.42" + "/StatusNotifierItem"; a service name gets the
        // default path, "org.example.App/StatusNotifierItem".
        const QString item = serviceOrPath.startsWith(u'/')
                                 ? sender + serviceOrPath
                                 : serviceOrPath + QStringLiteral("/StatusNotifierItem");
        // A repeated registration prints and emits nothing.
        if (m_items.contains(item))
            return;
        m_items.append(item);
        // The watch is on the sender, not on the name given, so the item goes when the registering
        // connection drops.
        m_owners.addWatchedService(sender);
        m_senders.insert(item, sender);
        say(QStringLiteral("registered ") + item);
        Q_EMIT StatusNotifierItemRegistered(item);
    }

    // The host name is ignored; only the signal is sent.
    void RegisterStatusNotifierHost(const QString &) { Q_EMIT StatusNotifierHostRegistered(); }

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &item);
    void StatusNotifierItemUnregistered(const QString &item);
    void StatusNotifierHostRegistered();

private:
    // Removes every item the departed connection registered; erase() returns the next iterator, so
    // the loop does not skip entries.
    void ownerGone(const QString &service)
    {
        for (auto it = m_senders.begin(); it != m_senders.end();) {
            if (it.value() != service) {
                ++it;
                continue;
            }
            const QString item = it.key();
            it = m_senders.erase(it);
            m_items.removeAll(item);
            say(QStringLiteral("unregistered ") + item);
            Q_EMIT StatusNotifierItemUnregistered(item);
        }
        // Nothing of that connection is left, so it is no longer watched.
        m_owners.removeWatchedService(service);
    }

    // Connections to watch, one entry per connection that registered an item.
    QDBusServiceWatcher m_owners;
    // Registered items in registration order, as returned by the RegisteredStatusNotifierItems
    // property.
    QStringList m_items;
    // Item name to the connection that registered it.
    QHash<QString, QString> m_senders;
};

int watch()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return fail(QStringLiteral("no session bus"));
    StatusNotifierWatcher watcher;
    // The object is exported before the name is claimed, so a client reacting to the new name
    // finds the object already there.
    if (!bus.registerObject(watcherPath, &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties))
        return fail(QStringLiteral("could not export the watcher"));
    // Fails when another process already owns the watcher name.
    if (!bus.registerService(watcherService))
        return fail(QStringLiteral("another status bar owns ") + watcherService);
    // Printed only once the object is exported and the name is owned, so a waiting test can start
    // the application after this line.
    say(QStringLiteral("ready"));
    // Runs until the process is stopped.
    return QCoreApplication::exec();
}

QVariant property(const QString &service, const QString &path, const QString &interface, const QString &name,
                  QString &why)
{
    QDBusMessage get =
        QDBusMessage::createMethodCall(service, path, propertiesInterface, QStringLiteral("Get"));
    // Properties.Get takes the interface name and the property name.
    get.setArguments({interface, name});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get);
    // On an error reply or an empty one, `why` explains it and an invalid QVariant is returned.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        why = name + QStringLiteral(" of ") + service + path + QStringLiteral(": ") + reply.errorMessage();
        return {};
    }
    // The value comes wrapped in a D-Bus variant, which is unwrapped here.
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
}

struct MenuEntry {
    // The dbusmenu id that Event calls use to address this entry.
    int id = 0;
    QString label; // "-" for a separator
};

// One node of a dbusmenu layout, (ia{sv}av), and its visible children in order.
void readLayout(const QDBusArgument &node, QList<MenuEntry> &entries, bool isRoot)
{
    // Each node is (ia{sv}av): an id, its properties, then its children as variants.
    int id = 0;
    QVariantMap properties;
    node.beginStructure();
    node >> id >> properties;
    // Entries without a visible property count as visible. The root is never listed, and the
    // children of a hidden entry are still read.
    if (!isRoot && properties.value(QStringLiteral("visible"), true).toBool()) {
        const bool separator = properties.value(QStringLiteral("type")).toString() == u"separator";
        entries.append(
            {id, separator ? QStringLiteral("-") : properties.value(QStringLiteral("label")).toString()});
    }
    node.beginArray();
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        // Each child variant holds another node of the same shape.
        readLayout(qvariant_cast<QDBusArgument>(child.variant()), entries, false);
    }
    node.endArray();
    node.endStructure();
}

struct Item {
    QString service;
    QString path;
};

std::optional<Item> registeredItem(QString &why)
{
    // When the call fails, the list is empty and `why` is already set by property().
    const QStringList items = property(watcherService, watcherPath, watcherService,
                                       QStringLiteral("RegisteredStatusNotifierItems"), why)
                                  .toStringList();
    // Exactly one icon is expected; zero or several fail the mode.
    if (items.size() != 1) {
        // An existing reason from the failed call is kept instead of the count message.
        if (why.isEmpty())
            why = QStringLiteral("expected one registered icon, found %1").arg(items.size());
        return std::nullopt;
    }
    // Splits at the first slash: ":1.42/StatusNotifierItem" gives service ":1.42" and path
    // "/StatusNotifierItem".
    const qsizetype slash = items.constFirst().indexOf(u'/');
    return Item{items.constFirst().left(slash), items.constFirst().mid(slash)};
}

struct Menu {
    QString service;
    QString path;
    QList<MenuEntry> entries;
};

std::optional<Menu> registeredMenu(QString &why)
{
    const std::optional<Item> item = registeredItem(why);
    if (!item)
        return std::nullopt;
    const QString &service = item->service;
    const QString &itemPath = item->path;
    // The item's Menu property is an object path; a failed read yields an empty path.
    const QString menuPath = qvariant_cast<QDBusObjectPath>(
                                 property(service, itemPath, itemInterface, QStringLiteral("Menu"), why))
                                 .path();
    if (menuPath.isEmpty()) {
        if (why.isEmpty())
            why = QStringLiteral("the icon has no menu");
        return std::nullopt;
    }
    QDBusMessage getLayout =
        QDBusMessage::createMethodCall(service, menuPath, menuInterface, QStringLiteral("GetLayout"));
    // Starts from the root (id 0) with depth -1 for the whole tree and an empty list asking for
    // all properties.
    getLayout.setArguments({0, -1, QStringList()});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(getLayout);
    // The reply is a revision number followed by the layout, hence exactly two arguments.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        why = QStringLiteral("GetLayout failed: ") + reply.errorMessage();
        return std::nullopt;
    }
    Menu menu{service, menuPath, {}};
    // The second argument is the layout tree; only the root is read as the root.
    readLayout(qvariant_cast<QDBusArgument>(reply.arguments().at(1)), menu.entries, true);
    return menu;
}

int printMenu()
{
    QString why;
    const std::optional<Menu> menu = registeredMenu(why);
    if (!menu)
        return fail(why);
    QStringList labels;
    for (const MenuEntry &entry : menu->entries)
        labels.append(entry.label);
    // Separators appear as "-", so a menu might print as "Open|-|Quit".
    say(labels.join(u'|'));
    return 0;
}

int click(const QString &label)
{
    QString why;
    const std::optional<Menu> menu = registeredMenu(why);
    if (!menu)
        return fail(why);
    // Only the first entry with a matching label is clicked.
    for (const MenuEntry &entry : menu->entries) {
        if (entry.label != label)
            continue;
        QDBusMessage event =
            QDBusMessage::createMethodCall(menu->service, menu->path, menuInterface, QStringLiteral("Event"));
        // Event takes id, event type, a variant payload and a uint32 timestamp, hence the unsigned
        // 0.
        event.setArguments({entry.id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
        const QDBusMessage reply = QDBusConnection::sessionBus().call(event);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return fail(QStringLiteral("Event failed: ") + reply.errorMessage());
        return 0;
    }
    // Reached when no entry carries that label.
    return fail(QStringLiteral("no menu item \"%1\"").arg(label));
}

int activate()
{
    QString why;
    const std::optional<Item> item = registeredItem(why);
    if (!item)
        return fail(why);
    QDBusMessage call =
        QDBusMessage::createMethodCall(item->service, item->path, itemInterface, QStringLiteral("Activate"));
    // Activate takes screen coordinates; 0, 0 is passed.
    call.setArguments({0, 0});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return fail(QStringLiteral("Activate failed: ") + reply.errorMessage());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Drops the program name, so that the mode is the first element.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString mode = arguments.value(0);
    // Each mode demands its exact argument count; anything else falls through to the usage
    // message.
    if (mode == u"watch" && arguments.size() == 1)
        return watch();
    if (mode == u"menu" && arguments.size() == 1)
        return printMenu();
    if (mode == u"activate" && arguments.size() == 1)
        return activate();
    if (mode == u"click" && arguments.size() == 2)
        return click(arguments.at(1));
    return fail(QStringLiteral("usage: trayhost watch | menu | click LABEL | activate"));
}

#include "trayhost.moc"
