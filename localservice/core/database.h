#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace wendox::service {

struct DatabaseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One prepared statement. Values are always bound, never spliced into SQL.
class Statement {
public:
    Statement(sqlite3 *db, std::string_view sql);
    // A statement of the connection's cache: reset and handed back (not finalised) when done.
    Statement(sqlite3 *db, sqlite3_stmt *cached, bool *inUse);
    Statement(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    Statement &operator=(Statement &&) = delete;
    ~Statement();

    void bind(int index, std::string_view value);
    void bind(int index, const char *value) { bind(index, std::string_view(value)); }
    void bind(int index, const std::string &value) { bind(index, std::string_view(value)); }
    void bind(int index, int64_t value);
    void bind(int index, int value) { bind(index, static_cast<int64_t>(value)); }
    void bind(int index, bool value) { bind(index, static_cast<int64_t>(value ? 1 : 0)); }
    void bind(int index, std::nullptr_t);
    void bind(int index, const std::optional<std::string> &value);

    template <typename... Args>
    void bindAll(const Args &...args)
    {
        int index = 1;
        (bind(index++, args), ...);
    }

    // Advances to the next row; false when there is none.
    bool step();

    std::string text(int column) const;
    // The text without a copy; valid until the next step.
    std::string_view view(int column) const;
    std::optional<std::string> optionalText(int column) const;
    int64_t integer(int column) const;
    bool isNull(int column) const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    bool *m_inUse = nullptr; // of the cache entry, for a cached statement
};

// A connection of the pool, with helpers for one-line queries.
class Connection {
public:
    explicit Connection(const std::filesystem::path &file);
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection();

    void exec(std::string_view sql);

    template <typename... Args>
    Statement query(std::string_view sql, const Args &...args)
    {
        Statement s = prepare(sql);
        s.bindAll(args...);
        return s;
    }

    // Runs a statement that returns no rows; gives the number of rows changed.
    template <typename... Args>
    int run(std::string_view sql, const Args &...args)
    {
        Statement s = query(sql, args...);
        s.step();
        return changes();
    }

    template <typename... Args>
    int64_t scalar(std::string_view sql, const Args &...args)
    {
        Statement s = query(sql, args...);
        return s.step() ? s.integer(0) : 0;
    }

    // Runs `work` inside a write transaction; an exception rolls its part back.
    // Inside a request, or another transaction, it is a savepoint of the one
    // transaction the request writes in.
    template <typename F>
    auto transaction(F &&work)
    {
        if (m_requestScope)
            beginWriting();
        const bool nested = inTransaction();
        exec(nested ? "SAVEPOINT work" : "BEGIN IMMEDIATE");
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                exec(nested ? "RELEASE work" : "COMMIT");
            } else {
                auto result = work();
                exec(nested ? "RELEASE work" : "COMMIT");
                return result;
            }
        } catch (...) {
            exec(nested ? "ROLLBACK TO work; RELEASE work" : "ROLLBACK");
            throw;
        }
    }

    // A request runs between these two: its first write begins one
    // BEGIN IMMEDIATE transaction (so writers queue for the lock instead of
    // failing on a stale read), which ends with the request. Reads must be
    // finished before that first write.
    void beginRequest() { m_requestScope = true; }
    // Commits what the request wrote, or rolls it back.
    void endRequest(bool keep);
    bool inTransaction() const;

    int changes() const;
    sqlite3 *handle() const { return m_db; }

private:
    // Preparing costs about as much as running a short query: every request
    // runs the same few statements, so each connection keeps them prepared.
    Statement prepare(std::string_view sql);

    struct Cached {
        sqlite3_stmt *stmt = nullptr;
        bool inUse = false;
    };
    void beginWriting();

    sqlite3 *m_db = nullptr;
    bool m_requestScope = false;
    std::unordered_map<std::string, Cached> m_statements; // by SQL text (values are always bound)
};

// The service's SQLite database (WAL): a pool of connections so requests
// served on different threads read concurrently.
class Database {
public:
    explicit Database(std::filesystem::path file);

    class Lease {
    public:
        Lease(Database &db, std::unique_ptr<Connection> c);
        Lease(Lease &&) noexcept = default;
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        Lease &operator=(Lease &&) = delete;
        ~Lease();
        Connection *operator->() const { return m_connection.get(); }
        Connection &operator*() const { return *m_connection; }

    private:
        Database *m_db;
        std::unique_ptr<Connection> m_connection;
    };

    Lease connection();
    // Brings the schema to the newest version; run once at start.
    void migrate();
    int schemaVersion();

private:
    std::filesystem::path m_file;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Connection>> m_idle;
};

// The numbered schema steps, oldest first; the database's user_version says how many ran.
const std::vector<std::string_view> &migrations();

} // namespace wendox::service
