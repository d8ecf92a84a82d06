// The local store's files hold session-scoped personal data: none of them is
// ever readable by another user, from its first byte on.

#include "storage/localstore.h"

#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using wendox::LocalStore;

namespace {

// The file's permission bits, or -1 when it does not exist.
int modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

} // namespace

class TestLocalStore : public QObject {
    Q_OBJECT

private slots:
    void init() { m_umask = ::umask(022); }
    void cleanup() { ::umask(m_umask); }

    void filesArePrivateFromCreation();
    void storeOfAnEarlierReleaseIsMadePrivate();

private:
    mode_t m_umask = 022;
};

void TestLocalStore::filesArePrivateFromCreation()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"store.sqlite"_s);
    LocalStore store(path);
    // The write-ahead log and its index exist as soon as the store is open,
    // before any value is written: the chmod afterwards came too late.
    QCOMPARE(modeOf(path), 0600);
    QCOMPARE(modeOf(path + u"-wal"_s), 0600);
    QCOMPARE(modeOf(path + u"-shm"_s), 0600);
    QVERIFY(store.setValue(u"wendox-desktop-tabs"_s, u"[]"_s));
    QCOMPARE(modeOf(path + u"-wal"_s), 0600);
    QCOMPARE(store.value(u"wendox-desktop-tabs"_s, {}), u"[]"_s);
}

void TestLocalStore::storeOfAnEarlierReleaseIsMadePrivate()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"store.sqlite"_s);
    // Made with the same SQLite calls an earlier release used: readable by all.
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    QCOMPARE(
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                     " INSERT INTO kv VALUES ('theme', 'dark')",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    QCOMPARE(modeOf(path), 0644);
    QCOMPARE(modeOf(path + u"-wal"_s), 0644);
    LocalStore store(path);
    QCOMPARE(modeOf(path), 0600);
    QCOMPARE(modeOf(path + u"-wal"_s), 0600);
    QCOMPARE(store.value(u"theme"_s, {}), u"dark"_s);
    sqlite3_close(db);
}

QTEST_GUILESS_MAIN(TestLocalStore)
#include "tst_localstore.moc"
