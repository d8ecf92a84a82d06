#include "connections.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

namespace wendox::service {

ConnectionPool::ConnectionPool(size_t maxWorkers)
    : m_maxWorkers(maxWorkers)
{}

ConnectionPool::~ConnectionPool()
{
    shutdown();
}

void ConnectionPool::enqueue(std::function<void()> job)
{
    const std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
    if (m_jobs.size() > m_idle && m_workers.size() < m_maxWorkers)
        m_workers.emplace_back([this] { work(); });
    m_wake.notify_one();
}

void ConnectionPool::shutdown()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread &worker : m_workers)
        if (worker.joinable())
            worker.join();
}

void ConnectionPool::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        --m_idle;
        // Connections accepted before the stop are still served.
        if (m_jobs.empty())
            return;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

struct ConnectionGuard::Connection {
    enum class Phase { Head, Request };

    ConnectionGuard *guard = nullptr;
    int fd = -1;
    // Under the guard's mutex: the watchdog reads them.
    Phase phase = Phase::Head;
    std::chrono::steady_clock::time_point since;
    bool shut = false;
    // Only on the connection's worker.
    size_t bytes = 0;
    bool closing = false;
    bool overflowed = false;
    int64_t bodyBytesPerSecond = 0;
};

namespace {

thread_local ConnectionGuard::Connection *current = nullptr;

// Reads and drops what the client still sends, for a bounded while. Closing a
// socket with bytes unread resets the connection, and a reset can destroy an
// answer the client has not read yet; many clients read an answer only once
// they have sent their whole body.
void drain(int fd)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    size_t drained = 0;
    char buffer[16384];
    while (drained < (8u << 20)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            break;
        drained += static_cast<size_t>(n);
    }
}

} // namespace

// The OpenSSL callbacks: they find the guard and the connection through the
// context's and the connection's extra data.
struct ConnectionCallbacks {
    static int connectionIndex()
    {
        static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &freeConnection);
        return index;
    }
    static int guardIndex()
    {
        static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
        return index;
    }

    // The connection starts its handshake: from here its bytes and time count.
    static void info(const SSL *ssl, int where, int)
    {
        if (!(where & SSL_CB_HANDSHAKE_START) || SSL_get_ex_data(ssl, connectionIndex()))
            return;
        auto *guard = static_cast<ConnectionGuard *>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), guardIndex()));
        if (!guard)
            return;
        auto *connection = new ConnectionGuard::Connection;
        connection->guard = guard;
        connection->fd = SSL_get_fd(ssl);
        connection->since = std::chrono::steady_clock::now();
        SSL_set_ex_data(const_cast<SSL *>(ssl), connectionIndex(), connection);
        BIO *in = SSL_get_rbio(ssl);
        BIO_set_callback_arg(in, reinterpret_cast<char *>(connection));
        BIO_set_callback_ex(in, &countRead);
        // Answers on a kept-alive connection would otherwise wait for the
        // client's delayed acknowledgement (about 40 ms each).
        const int on = 1;
        setsockopt(connection->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        guard->add(connection);
        current = connection;
    }

    // Runs in SSL_free, before the server closes the socket: the watchdog
    // never sees a descriptor that may already name another connection.
    static void freeConnection(void *, void *data, CRYPTO_EX_DATA *, int, long, void *)
    {
        auto *connection = static_cast<ConnectionGuard::Connection *>(data);
        if (!connection)
            return;
        const bool shut = connection->guard->remove(connection);
        if (current == connection)
            current = nullptr;
        // Dropped for sending too much: it may still be sending, after an
        // answer to an earlier request it has not read yet.
        if (connection->overflowed && !shut)
            drain(connection->fd);
        delete connection;
    }

    static long countRead(BIO *bio, int operation, const char *, size_t, int, long, int result,
                          size_t *processed)
    {
        if (operation != (BIO_CB_READ | BIO_CB_RETURN) || result <= 0)
            return result;
        auto *connection = reinterpret_cast<ConnectionGuard::Connection *>(BIO_get_callback_arg(bio));
        const ConnectionLimits &limits = connection->guard->m_limits;
        connection->bytes += processed ? *processed : 0;
        const size_t allowed = connection->phase == ConnectionGuard::Connection::Phase::Head
                                   ? limits.maxHeadBytes
                                   : limits.maxHeadBytes + limits.maxBodyBytes;
        // Failing the read makes the server drop the connection.
        if (connection->bytes > allowed)
            connection->overflowed = true;
        if (connection->closing || connection->overflowed)
            return -1;
        if (connection->bodyBytesPerSecond > 0 && processed && *processed > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(
                static_cast<int64_t>(*processed) * 1'000'000 / connection->bodyBytesPerSecond));
        return result;
    }
};

ConnectionGuard::ConnectionGuard(SSL_CTX *context, ConnectionLimits limits)
    : m_limits(limits)
{
    SSL_CTX_set_ex_data(context, ConnectionCallbacks::guardIndex(), this);
    ConnectionCallbacks::connectionIndex();
    SSL_CTX_set_info_callback(context, &ConnectionCallbacks::info);
    m_watchdog = std::thread([this] { watch(); });
}

ConnectionGuard::~ConnectionGuard()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_watchdog.join();
}

void ConnectionGuard::add(Connection *connection)
{
    const std::lock_guard lock(m_mutex);
    m_connections.insert(connection);
}

bool ConnectionGuard::remove(Connection *connection)
{
    const std::lock_guard lock(m_mutex);
    m_connections.erase(connection);
    return connection->shut;
}

void ConnectionGuard::headReceived()
{
    Connection *connection = current;
    if (!connection)
        return;
    const std::lock_guard lock(connection->guard->m_mutex);
    connection->phase = Connection::Phase::Request;
    connection->since = std::chrono::steady_clock::now();
    connection->bytes = 0;
}

void ConnectionGuard::closeAfterAnswer()
{
    if (current)
        current->closing = true;
}

void ConnectionGuard::throttleBody(int64_t bytesPerSecond)
{
    if (current)
        current->bodyBytesPerSecond = bytesPerSecond;
}

void ConnectionGuard::answered()
{
    Connection *connection = current;
    if (!connection)
        return;
    connection->bodyBytesPerSecond = 0;
    {
        const std::lock_guard lock(connection->guard->m_mutex);
        connection->phase = Connection::Phase::Head;
        connection->since = std::chrono::steady_clock::now();
        connection->bytes = 0;
    }
    if (!connection->closing)
        return;
    // The answer is out; the client may still be sending the body it refuses.
    drain(connection->fd);
}

void ConnectionGuard::watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        m_wake.wait_for(lock, std::chrono::milliseconds(100));
        const auto now = std::chrono::steady_clock::now();
        for (Connection *connection : m_connections) {
            const auto allowed = connection->phase == Connection::Phase::Head ? m_limits.headDeadline
                                                                              : m_limits.requestDeadline;
            if (!connection->shut && now - connection->since > allowed) {
                // Wakes the worker from its wait; the server then closes the connection.
                ::shutdown(connection->fd, SHUT_RDWR);
                connection->shut = true;
            }
        }
    }
}

} // namespace wendox::service
