/*
 * Checks the static Capability tables and the check function, which decides from a window label
 * and a full command name whether a command is allowed, refused by the ACL, or not found. The
 * permitted commands form a fixed list of 166 unique names over 18 namespaces, with the count per
 * namespace given in the rows. Withheld commands are known but never permitted. The check rows pin
 * the label rule: exactly main, or any label starting with window-, is allowed, while an unknown
 * command is not found whatever the label.
 */
#include "capability.h"

#include <QSet>
#include <QTest>

using wendox::Capability;

class TestCapability : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void permittedTableIsExactlyTheListedCommands_data();
    void permittedTableIsExactlyTheListedCommands();
    void withheldCommandsAreNeverPermitted();
    void check_data();
    void check();
    void refusalTexts();
};

void TestCapability::permittedTableIsExactlyTheListedCommands_data()
{
    QTest::addColumn<QString>("nameSpace");
    QTest::addColumn<int>("count");
    // The counts add up to 166, the total asserted in every row, so adding a command changes both
    // its namespace count and that total.
    const std::pair<const char *, int> rows[] = {
        {"app", 8},     {"deep-link", 1},    {"dialog", 3},  {"event", 4},         {"fs", 27},
        {"http", 6},    {"image", 5},        {"menu", 22},   {"notification", 16}, {"path", 8},
        {"process", 2}, {"resources", 1},    {"shell", 1},   {"tray", 12},         {"updater", 4},
        {"webview", 6}, {"window-state", 3}, {"window", 37},
    };
    for (const auto &[nameSpace, count] : rows)
        QTest::newRow(nameSpace) << QString::fromLatin1(nameSpace) << count;
}

void TestCapability::permittedTableIsExactlyTheListedCommands()
{
    QFETCH(QString, nameSpace);
    QFETCH(int, count);

    const QStringList &all = Capability::permittedCommands();
    QCOMPARE(all.size(), 166);
    // Equal sizes after building a set mean that no command is listed twice.
    QCOMPARE(QSet<QString>(all.cbegin(), all.cend()).size(), all.size());

    qsizetype inNameSpace = 0;
    for (const QString &command : all) {
        // Every permitted name must yield a namespace; an empty one fails with the command in the
        // message.
        QVERIFY2(!Capability::nameSpaceOf(command).isEmpty(), qPrintable(command));
        if (Capability::nameSpaceOf(command) == nameSpace)
            ++inNameSpace;
    }
    QCOMPARE(inNameSpace, count);
}

// Withheld commands are still known, so check answers not allowed for them rather than not found.
void TestCapability::withheldCommandsAreNeverPermitted()
{
    for (const QString &command : Capability::withheldCommands()) {
        QVERIFY2(!Capability::isPermittedCommand(command), qPrintable(command));
        QVERIFY(Capability::isKnownCommand(command));
    }
}

void TestCapability::check_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("command");
    QTest::addColumn<Capability::Verdict>("verdict");

    using V = Capability::Verdict;
    const auto row = [](const char *name, const char *window, const char *command, V verdict) {
        QTest::newRow(name) << QString::fromLatin1(window) << QString::fromLatin1(command) << verdict;
    };
    row("fetch from main", "main", "plugin:http|fetch", V::Allowed);
    row("start_dragging", "main", "plugin:window|start_dragging", V::Allowed);
    row("set_fullscreen", "main", "plugin:window|set_fullscreen", V::Allowed);
    row("shell version query", "main", "plugin:app|shell_version", V::Allowed);
    // A scope permission name passes check in the same way as a command.
    row("scope permission name", "main", "plugin:fs|scope-app-recursive", V::Allowed);
    row("timestamped window", "window-1718000000000", "plugin:window|minimize", V::Allowed);
    // The prefix alone matches: window- with nothing after it is allowed.
    row("bare window- prefix", "window-", "plugin:shell|open", V::Allowed);
    row("set_title refused", "main", "plugin:window|set_title", V::NotAllowed);
    row("set_size refused", "main", "plugin:window|set_size", V::NotAllowed);
    row("set_decorations refused", "main", "plugin:window|set_decorations", V::NotAllowed);
    row("set_title from extra window", "window-2", "plugin:window|set_title", V::NotAllowed);
    row("other window label", "settings", "plugin:http|fetch", V::NotAllowed);
    // windows-1 and main-2 show the match is on the exact label main or the exact prefix window-,
    // not a looser pattern.
    row("label only resembles", "windows-1", "plugin:http|fetch", V::NotAllowed);
    row("label with prefix", "main-2", "plugin:process|exit", V::NotAllowed);
    row("empty label", "", "plugin:http|fetch", V::NotAllowed);
    // set_title is withheld only in the window namespace; the tray command of the same name is
    // permitted.
    row("tray title is permitted", "main", "plugin:tray|set_title", V::Allowed);
    row("unknown command", "main", "plugin:window|set_opacity", V::NotFound);
    row("unknown namespace", "main", "plugin:sql|execute", V::NotFound);
    // Not found wins over the label check: an unknown command from a refused label still reports
    // not found.
    row("unknown from other window", "settings", "plugin:sql|execute", V::NotFound);
    // Names match exactly: a missing plugin: prefix, a different case, or a trailing space all
    // give not found.
    row("name without prefix", "main", "http|fetch", V::NotFound);
    row("case matters", "main", "plugin:HTTP|fetch", V::NotFound);
    row("trailing space", "main", "plugin:http|fetch ", V::NotFound);
}

void TestCapability::check()
{
    QFETCH(QString, window);
    QFETCH(QString, command);
    QFETCH(Capability::Verdict, verdict);
    QCOMPARE(Capability::check(window, command), verdict);
}

void TestCapability::refusalTexts()
{
    // These are the texts that Bridge puts in CommandResult::error, and the bridge tests compare
    // against the same strings.
    QCOMPARE(Capability::notAllowedMessage(QStringLiteral("plugin:window|set_title")),
             QStringLiteral("Command plugin:window|set_title not allowed by ACL"));
    QCOMPARE(Capability::notFoundMessage(QStringLiteral("plugin:sql|execute")),
             QStringLiteral("Command plugin:sql|execute not found"));
}

QTEST_GUILESS_MAIN(TestCapability)
#include "tst_capability.moc"
