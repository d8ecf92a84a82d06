/*
 * Keeps string values by key in one SQLite table. The table is in a file when a path is given and
 * opens, otherwise in memory for the store's lifetime. Opening makes the file owner-only, switches
 * to WAL, creates the table and runs a quick integrity check; a failing file is renamed aside and
 * a fresh one tried. Each call prepares its own Statement, which finalizes on return. instance()
 * hands out one shared store, made on first use unless install() put one there.
 */
#include "localstore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wendox {

Q_LOGGING_CATEGORY(lcStore, "wendox.store")

namespace {

std::shared_ptr<LocalStore> &installed()
{
    static std::shared_ptr<LocalStore> store;
    return store;
}

// Statement leaves stmt null when there is no database or the SQL does not prepare; every caller
// tests stmt before binding.
struct Statement {
    sqlite3_stmt *stmt = nullptr;
    Statement(sqlite3 *db, const char *sql)
    {
        if (db && sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            stmt = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    void bind(int index, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is freed when
        // bind returns.
        sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    QString column(int index) const
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, index)),
                                 sqlite3_column_bytes(stmt, index));
    }
};

bool exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool checked(sqlite3 *db)
{
    Statement check(db, "PRAGMA quick_check");
    // quick_check answers a single "ok" row when it finds nothing wrong; any other first row, or
    // none, fails the open.
    return check.stmt && sqlite3_step(check.stmt) == SQLITE_ROW && check.column(0) == u"ok";
}

} // namespace

LocalStore::LocalStore(const QString &filePath)
{
    // An empty path goes to memory without a warning; a path that fails to open falls back with
    // one.
    if (filePath.isEmpty() || !open(filePath)) {
        if (!filePath.isEmpty())
            qCWarning(lcStore) << "the local store could not be opened; keeping values in memory";
        sqlite3_open(":memory:", &m_db);
        exec(m_db, "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    }
}

LocalStore::~LocalStore()
{
    sqlite3_close(m_db);
}

namespace {

// SQLite creates the -wal and -shm files with the mode of the database file:
// the database is made private before SQLite first opens it, so no file of the
// store is ever readable by others, not even for its first bytes. A store left
// by an earlier release is made private too.
bool makePrivate(const QString &filePath)
{
    const QByteArray path = QFile::encodeName(filePath);
    // O_NOFOLLOW refuses a symbolic link at the path, and fchmod also narrows a file that already
    // existed, which the creation mode alone would not.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    for (const char *suffix : {"-wal", "-shm"})
        ::chmod((path + suffix).constData(), 0600);
    return ok;
}

} // namespace

bool LocalStore::open(const QString &filePath)
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    // A failure at any step renames the file to its path plus ".corrupt-" and the current seconds,
    // drops the journal files and tries once more. A second failure sets that file aside too and
    // returns false. A failed rename stops at once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (makePrivate(filePath) &&
            sqlite3_open(QFile::encodeName(filePath).constData(), &m_db) == SQLITE_OK &&
            exec(m_db, "PRAGMA journal_mode=WAL") &&
            exec(m_db, "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL)") &&
            checked(m_db))
            return true;
        sqlite3_close(m_db);
        m_db = nullptr;
        // Set the damaged file aside and start afresh, once.
        const QString aside =
            filePath + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentSecsSinceEpoch());
        if (!QFile::rename(filePath, aside))
            return false;
        QFile::remove(filePath + QStringLiteral("-wal"));
        QFile::remove(filePath + QStringLiteral("-shm"));
        qCWarning(lcStore) << "the local store was damaged and has been set aside";
    }
    return false;
}

std::optional<QString> LocalStore::value(const QString &key) const
{
    Statement s(m_db, "SELECT value FROM kv WHERE key = ?");
    if (!s.stmt)
        return std::nullopt;
    s.bind(1, key);
    if (sqlite3_step(s.stmt) != SQLITE_ROW)
        return std::nullopt;
    return s.column(0);
}

QString LocalStore::value(const QString &key, const QString &fallback) const
{
    return value(key).value_or(fallback);
}

bool LocalStore::setValue(const QString &key, const QString &value)
{
    Statement s(m_db, "INSERT INTO kv (key, value) VALUES (?, ?)"
                      " ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    if (!s.stmt)
        return false;
    s.bind(1, key);
    s.bind(2, value);
    if (sqlite3_step(s.stmt) != SQLITE_DONE) {
        qCWarning(lcStore) << "a value could not be stored:" << sqlite3_errmsg(m_db);
        return false;
    }
    return true;
}

// Removing a key that is not there still succeeds.
bool LocalStore::remove(const QString &key)
{
    Statement s(m_db, "DELETE FROM kv WHERE key = ?");
    if (!s.stmt)
        return false;
    s.bind(1, key);
    return sqlite3_step(s.stmt) == SQLITE_DONE;
}

QStringList LocalStore::keys(const QString &prefix) const
{
    QStringList out;
    // substr compares the prefix literally, unlike LIKE, where % and _ would match anything. ?1 is
    // bound once and used twice, and an empty prefix lists every key, sorted.
    Statement s(m_db, "SELECT key FROM kv WHERE substr(key, 1, length(?1)) = ?1 ORDER BY key");
    if (!s.stmt)
        return out;
    s.bind(1, prefix);
    while (sqlite3_step(s.stmt) == SQLITE_ROW)
        out.append(s.column(0));
    return out;
}

// The first call without an installed store creates a default one, which later calls share.
LocalStore &LocalStore::instance()
{
    auto &store = installed();
    if (!store)
        store = std::make_shared<LocalStore>();
    return *store;
}

void LocalStore::install(std::shared_ptr<LocalStore> store)
{
    installed() = std::move(store);
}

} // namespace wendox
