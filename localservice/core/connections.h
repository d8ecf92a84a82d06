#pragma once

// How the service keeps serving while some clients are slow, idle or send too
// much: every connection gets a worker of its own from a pool that grows, the
// bytes a connection may send are counted at the socket, and a watchdog closes
// a connection whose request head (or request) takes longer than allowed.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <httplib.h>
#include <list>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace wendox::service {

struct ConnectionLimits {
    // From the first byte of a connection, or the end of the previous answer,
    // until the request head has arrived.
    std::chrono::milliseconds headDeadline{10000};
    // From the end of the head until the answer has been written.
    std::chrono::milliseconds requestDeadline{120000};
    // Bytes (as sent, TLS included) a request head may take: its lines, their
    // number and the handshake before the first request.
    size_t maxHeadBytes = 64 * 1024;
    // Bytes a request body may take; the router has refused longer declared lengths.
    size_t maxBodyBytes = 1 << 20;
};

// Runs each connection on a worker of its own, starting new workers (up to
// `maxWorkers`) when none is free, so connections that wait on slow clients
// never hold up the others.
class ConnectionPool : public httplib::TaskQueue {
public:
    explicit ConnectionPool(size_t maxWorkers);
    ~ConnectionPool() override;

    void enqueue(std::function<void()> job) override;
    void shutdown() override;

private:
    void work();

    const size_t m_maxWorkers;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::list<std::function<void()>> m_jobs;
    std::vector<std::thread> m_workers;
    size_t m_idle = 0;
    bool m_stopping = false;
};

// Watches the TLS connections of one server context. The hooks are called on
// the worker that serves the connection.
class ConnectionGuard {
public:
    ConnectionGuard(SSL_CTX *context, ConnectionLimits limits);
    ~ConnectionGuard();
    ConnectionGuard(const ConnectionGuard &) = delete;
    ConnectionGuard &operator=(const ConnectionGuard &) = delete;

    // The request head has been read: its body and handler may follow.
    static void headReceived();
    // The answer has been written. A connection marked by closeAfterAnswer()
    // is closed now, gently enough that the client reads the answer first.
    static void answered();
    // The answer refuses a body that was not read: the connection cannot be
    // used for another request.
    static void closeAfterAnswer();
    // Reads the body of the request being served at about this many bytes a
    // second (fault mode's slow upload); 0 reads it as fast as it comes.
    static void throttleBody(int64_t bytesPerSecond);

    struct Connection;

private:
    friend struct ConnectionCallbacks;
    void add(Connection *connection);
    // Gives whether the watchdog has shut the connection down.
    bool remove(Connection *connection);
    void watch();

    const ConnectionLimits m_limits;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::set<Connection *> m_connections;
    bool m_stopping = false;
    std::thread m_watchdog;
};

} // namespace wendox::service
