#include "database.h"

#include <sqlite3.h>

namespace wendox::service {

namespace {

// Reads the connection's latest error message, so it must be called right after the failing call,
// before another call replaces the message.
[[noreturn]] void fail(sqlite3 *db, std::string_view what)
{
    throw DatabaseError(std::string(what) + ": " + sqlite3_errmsg(db));
}

} // namespace

Statement::Statement(sqlite3 *db, std::string_view sql)
    : m_db(db)
{
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr) != SQLITE_OK)
        fail(db, "prepare");
}

// Borrows a cached statement and raises its in-use flag, so prepare hands out a fresh statement
// instead while this one lives.
Statement::Statement(sqlite3 *db, sqlite3_stmt *cached, bool *inUse)
    : m_db(db)
    , m_stmt(cached)
    , m_inUse(inUse)
{
    *m_inUse = true;
}

Statement::Statement(Statement &&other) noexcept
    : m_db(other.m_db)
    , m_stmt(other.m_stmt)
    , m_inUse(other.m_inUse)
{
    other.m_stmt = nullptr;
    other.m_inUse = nullptr;
}

Statement::~Statement()
{
    // With no flag, the statement is owned (uncached or moved-from) and is finalized. A moved-from
    // object finalizes null, which SQLite ignores.
    if (!m_inUse) {
        sqlite3_finalize(m_stmt);
        return;
    }
    // Reset, or the statement would keep its read snapshot open.
    sqlite3_reset(m_stmt);
    // Clearing the bindings stops the next borrower from inheriting this request's values.
    sqlite3_clear_bindings(m_stmt);
    *m_inUse = false;
}

void Statement::bind(int index, std::string_view value)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may end right after
    // bind.
    if (sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        fail(m_db, "bind");
}

void Statement::bind(int index, int64_t value)
{
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        fail(m_db, "bind");
}

void Statement::bind(int index, std::nullptr_t)
{
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        fail(m_db, "bind");
}

void Statement::bind(int index, const std::optional<std::string> &value)
{
    if (value)
        bind(index, std::string_view(*value));
    else
        bind(index, nullptr);
}

bool Statement::step()
{
    switch (sqlite3_step(m_stmt)) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
        return false;
    // Any result other than a row or done, such as busy or a constraint, throws.
    default:
        fail(m_db, "step");
    }
}

std::string Statement::text(int column) const
{
    const auto *p = sqlite3_column_text(m_stmt, column);
    return p ? std::string(reinterpret_cast<const char *>(p),
                           static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)))
             : std::string();
}

// The view points into SQLite's own buffer. It stays valid only until the statement steps, resets
// or converts that column again.
std::string_view Statement::view(int column) const
{
    const auto *p = sqlite3_column_text(m_stmt, column);
    return p ? std::string_view(reinterpret_cast<const char *>(p),
                                static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)))
             : std::string_view();
}

// text gives "" for NULL. This keeps NULL apart from an empty string.
std::optional<std::string> Statement::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

Connection::Connection(const std::filesystem::path &file)
{
    // NOMUTEX leaves locking to the caller, so each connection must be used by one thread at a
    // time, as one Lease does.
    constexpr int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw DatabaseError("open " + file.string() + ": " + message);
    }
    // Waits up to 10 s for locks held by other connections before reporting busy.
    sqlite3_busy_timeout(m_db, 10000);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA foreign_keys=ON");
    exec("PRAGMA synchronous=NORMAL");
}

Connection::~Connection()
{
    // Cached statements must be finalized first, or sqlite3_close refuses to close the handle.
    for (auto &[sql, cached] : m_statements)
        sqlite3_finalize(cached.stmt);
    sqlite3_close(m_db);
}

Statement Connection::prepare(std::string_view sql)
{
    constexpr size_t maxCached = 512;
    const auto it = m_statements.find(std::string(sql));
    if (it != m_statements.end()) {
        // Checked on a cache hit too, so the first writing statement of a request opens the
        // transaction before it runs.
        if (m_requestScope && !sqlite3_stmt_readonly(it->second.stmt))
            beginWriting();
        if (it->second.inUse) // the same query nested in itself gets its own statement
            return Statement(m_db, sql);
        return Statement(m_db, it->second.stmt, &it->second.inUse);
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr) != SQLITE_OK)
        fail(m_db, "prepare");
    if (m_requestScope && !sqlite3_stmt_readonly(stmt))
        beginWriting();
    // Past 512 cached texts, new SQL is prepared again without the persistent flag and finalized
    // by its Statement.
    if (m_statements.size() >= maxCached) {
        sqlite3_finalize(stmt);
        return Statement(m_db, sql);
    }
    Cached &entry = m_statements[std::string(sql)];
    entry.stmt = stmt;
    return Statement(m_db, entry.stmt, &entry.inUse);
}

bool Connection::inTransaction() const
{
    return sqlite3_get_autocommit(m_db) == 0;
}

void Connection::beginWriting()
{
    if (inTransaction())
        return;
    // A statement still stepping holds a read snapshot: taking the write lock
    // from it fails at once ("database is locked") whenever another request
    // wrote since, and no busy timeout helps.
    for (sqlite3_stmt *s = sqlite3_next_stmt(m_db, nullptr); s; s = sqlite3_next_stmt(m_db, s))
        if (sqlite3_stmt_busy(s))
            throw std::logic_error("a read is still open where the request begins to write: " +
                                   std::string(sqlite3_sql(s)));
    // IMMEDIATE takes the write lock now rather than upgrading from a read later, which could
    // fail.
    exec("BEGIN IMMEDIATE");
}

// Commits when keep is true and rolls back otherwise. With no transaction open it only ends the
// scope.
void Connection::endRequest(bool keep)
{
    m_requestScope = false;
    if (inTransaction())
        exec(keep ? "COMMIT" : "ROLLBACK");
}

void Connection::exec(std::string_view sql)
{
    const std::string s(sql);
    if (sqlite3_exec(m_db, s.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(m_db, "exec");
}

int Connection::changes() const
{
    return sqlite3_changes(m_db);
}

Database::Database(std::filesystem::path file)
    : m_file(std::move(file))
{}

Database::Lease::Lease(Database &db, std::unique_ptr<Connection> c)
    : m_db(&db)
    , m_connection(std::move(c))
{}

Database::Lease::~Lease()
{
    if (!m_connection)
        return;
    // A connection left inside a transaction by an error is not reused.
    if (!sqlite3_get_autocommit(m_connection->handle()))
        return;
    const std::lock_guard lock(m_db->m_mutex);
    m_db->m_idle.push_back(std::move(m_connection));
}

// Reuses the most recently returned connection. If none is idle, a new one opens, so the count
// grows with concurrent leases.
Database::Lease Database::connection()
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            auto c = std::move(m_idle.back());
            m_idle.pop_back();
            return Lease(*this, std::move(c));
        }
    }
    return Lease(*this, std::make_unique<Connection>(m_file));
}

int Database::schemaVersion()
{
    auto c = connection();
    return static_cast<int>(c->scalar("PRAGMA user_version"));
}

void Database::migrate()
{
    auto c = connection();
    const auto &steps = migrations();
    // For example, user_version 3 with 5 steps runs steps[3] and steps[4], ending at 5. Each step
    // and its version bump share one transaction call.
    for (int version = static_cast<int>(c->scalar("PRAGMA user_version"));
         version < static_cast<int>(steps.size()); ++version) {
        c->transaction([&] {
            c->exec(steps[static_cast<size_t>(version)]);
            // PRAGMA takes no bound parameters; the value is our own loop counter.
            c->exec("PRAGMA user_version = " + std::to_string(version + 1));
        });
    }
}

} // namespace wendox::service
