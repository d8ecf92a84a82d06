/*
 * Carries service requests and file saves for one window through the shell's commands. A request
 * runs in three steps: fetch opens it and returns a handle, fetch_send performs it and answers
 * with status, headers and a body handle, and BridgeResponseBody pulls the body chunk by chunk
 * with fetch_read_body. An attached AbortSignal is checked between steps and, while a step runs,
 * sends the cancel command that fits that stage. BridgeFileWriter appends to a file through a
 * handle and closes it on commit, or with discard. Every step first copies the bridge as a
 * QPointer, so a bridge that is gone yields a failure rather than a call.
 */
#include "bridgetransport.h"

#include "bridge.h"

#include <QLoggingCategory>

namespace wendox {

Q_LOGGING_CATEGORY(lcTransport, "wendox.transport")

namespace {

// Command names the shell answers to: fetch_cancel stops a request before or while it is sent,
// fetch_cancel_body releases a body handle, and resources|close ends a file handle written through
// fs|write.
const QString fetchCommand = QStringLiteral("plugin:http|fetch");
const QString sendCommand = QStringLiteral("plugin:http|fetch_send");
const QString readBodyCommand = QStringLiteral("plugin:http|fetch_read_body");
const QString cancelCommand = QStringLiteral("plugin:http|fetch_cancel");
const QString cancelBodyCommand = QStringLiteral("plugin:http|fetch_cancel_body");
const QString clearCookiesCommand = QStringLiteral("plugin:http|clear_cookies");
const QString createFileCommand = QStringLiteral("plugin:fs|create");
const QString writeFileCommand = QStringLiteral("plugin:fs|write");
const QString closeFileCommand = QStringLiteral("plugin:resources|close");

QString windowClosedMessage()
{
    return QStringLiteral("The window has closed");
}

QVariantMap ridArgs(qint64 rid)
{
    return {{QStringLiteral("rid"), rid}};
}

// Cancel commands answer at once; nothing waits for them.
void sendAndForget(const QPointer<Bridge> &bridge, const QString &window, const QString &command, qint64 rid)
{
    // A bridge that no longer exists has nowhere to take the command, so the cancel is skipped
    // without error.
    if (!bridge)
        return;
    // The task runs to its end on its own once dropped.
    QCoro::Task<CommandResult> task = bridge->invoke(window, command, ridArgs(rid));
    Q_UNUSED(task);
}

QString unreadableBodyMessage()
{
    return QStringLiteral("The response body could not be read");
}

// For example, 60 bytes received against a Content-Length of 100 gives "The response ended after
// 60 of its 100 bytes".
QString shortBodyMessage(qint64 received, qint64 announced)
{
    return QStringLiteral("The response ended after %1 of its %2 bytes").arg(received).arg(announced);
}

// A body held by the shell under a handle, pulled one chunk at a time. When
// the response announced its length, a body that ends at another length has
// not arrived whole, whatever the shell said.
class BridgeResponseBody : public ResponseBody {
public:
    // The abort connection uses m_context as its context object, so it lives no longer than the
    // body. A signal raised mid-stream cancels the body at once rather than at the next read.
    BridgeResponseBody(QPointer<Bridge> bridge, QString window, qint64 rid, QPointer<AbortSignal> signal,
                       std::optional<qint64> announced)
        : m_bridge(std::move(bridge))
        , m_window(std::move(window))
        , m_rid(rid)
        , m_signal(std::move(signal))
        , m_announced(announced)
    {
        if (m_signal)
            QObject::connect(m_signal, &AbortSignal::aborted, &m_context, [this] { cancel(); });
    }

    ~BridgeResponseBody() override
    {
        // A body nobody read to its end is released in the shell.
        stopInShell();
    }

    // Gives the next chunk, nullopt once the body has ended normally, or a failure. After the end,
    // every further call repeats that same outcome from m_ended and m_error without asking the
    // shell.
    QCoro::Task<Result<std::optional<QByteArray>>> read() override
    {
        using Chunk = Result<std::optional<QByteArray>>;
        if (m_ended)
            co_return m_error.isEmpty() ? Chunk(std::nullopt) : Chunk::failure(m_error);
        // A signal raised before this read ends the body as cancelled and releases it in the shell
        // before any read command is sent.
        if (m_signal && m_signal->isAborted()) {
            cancel();
            co_return Chunk::failure(m_error);
        }
        if (!m_bridge) {
            end(windowClosedMessage());
            co_return Chunk::failure(m_error);
        }

        auto reading = m_bridge->invoke(m_window, readBodyCommand, ridArgs(m_rid));
        const CommandResult answer = co_await std::move(reading);
        // Cancelled while the read was under way: whatever came back is dropped.
        if (m_ended)
            co_return m_error.isEmpty() ? Chunk(std::nullopt) : Chunk::failure(m_error);
        // end comes first so m_ended is set, then stopInShell releases the handle the shell still
        // holds after the failed read.
        if (!answer.ok) {
            end(answer.error);
            stopInShell();
            co_return Chunk::failure(m_error);
        }
        // The last byte of each answer is a flag: 0 means the rest is a chunk and more follows, 1
        // means the shell finished and released the body. An empty answer gets a flag that is
        // neither, so it ends as unreadable; chop on an empty array changes nothing.
        QByteArray bytes = answer.value.toByteArray();
        const char flag = bytes.isEmpty() ? '\x7f' : bytes.back();
        bytes.chop(1);
        if (flag == 1) {
            // The shell has released the body itself.
            m_released = true;
            // The length check applies only when Content-Length was announced; otherwise the
            // shell's end flag is taken as the whole body.
            if (m_announced && m_received != *m_announced) {
                end(shortBodyMessage(m_received, *m_announced));
                co_return Chunk::failure(m_error);
            }
            end({});
            co_return Chunk(std::nullopt);
        }
        // m_released is still false here, so stopInShell does send fetch_cancel_body for a body
        // left in an unknown state.
        if (flag != 0) {
            end(unreadableBodyMessage());
            stopInShell();
            co_return Chunk::failure(m_error);
        }
        m_received += bytes.size();
        co_return Chunk(std::move(bytes));
    }

    void cancel() override
    {
        if (m_ended)
            return;
        end(AbortSignal::cancelledMessage());
        stopInShell();
    }

private:
    void end(const QString &error)
    {
        m_ended = true;
        m_error = error;
        QObject::disconnect(&m_context, nullptr, nullptr, nullptr);
    }

    // Sends fetch_cancel_body at most once, and not at all once the shell has released the body
    // through its end flag.
    void stopInShell()
    {
        if (m_released)
            return;
        m_released = true;
        sendAndForget(m_bridge, m_window, cancelBodyCommand, m_rid);
    }

    QPointer<Bridge> m_bridge;
    const QString m_window;
    const qint64 m_rid;
    const QPointer<AbortSignal> m_signal;
    const std::optional<qint64> m_announced; // Content-Length, when the body has one
    qint64 m_received = 0;
    QObject m_context; // ends the signal's connection with the body
    bool m_ended = false;
    bool m_released = false;
    QString m_error; // empty when the body ended normally
};

// Argument maps are built outside the coroutines: GCC 12 miscompiles
// initializer lists inside a coroutine body.
QVariantMap fetchArgs(const ServiceRequest &request)
{
    // Each header travels as a two-string list of name and value. A request without a body sends a
    // null data field.
    QVariantList headers;
    for (const Headers::Entry &entry : request.headers.entries())
        headers.append(QVariant(QStringList{entry.first, entry.second}));
    const QVariantMap config{
        {QStringLiteral("method"), request.method},
        {QStringLiteral("url"), request.url},
        {QStringLiteral("headers"), headers},
        {QStringLiteral("data"), request.body ? QVariant(*request.body) : QVariant()},
        // Passed on separately; the client never sets them.
        {QStringLiteral("maxRedirections"), QVariant()},
        {QStringLiteral("connectTimeout"), QVariant()},
        {QStringLiteral("proxy"), QVariant()},
        {QStringLiteral("danger"), QVariant()},
    };
    return {{QStringLiteral("clientConfig"), config}};
}

// Filters are added only when at least one is given; otherwise the dialog options carry just
// defaultPath.
QVariantMap saveDialogArgs(const QString &defaultPath, const QList<Transport::FileFilter> &filters)
{
    QVariantList filterList;
    for (const Transport::FileFilter &filter : filters)
        filterList.append(QVariantMap{{QStringLiteral("name"), filter.name},
                                      {QStringLiteral("extensions"), filter.extensions}});
    QVariantMap options{{QStringLiteral("defaultPath"), defaultPath}};
    if (!filterList.isEmpty())
        options.insert(QStringLiteral("filters"), filterList);
    return {{QStringLiteral("options"), options}};
}

QVariantMap writeFileArgs(const QString &path, const QByteArray &bytes)
{
    return {{QStringLiteral("path"), path}, {QStringLiteral("data"), bytes}};
}

QVariantMap pathArgs(const QString &path)
{
    return {{QStringLiteral("path"), path}};
}

QVariantMap urlArgs(const QString &url)
{
    return {{QStringLiteral("url"), url}};
}

QVariantMap writeArgs(qint64 rid, const QByteArray &bytes)
{
    return {{QStringLiteral("rid"), rid}, {QStringLiteral("data"), bytes}};
}

QVariantMap discardArgs(qint64 rid)
{
    // The only difference from commit's close is the discard flag.
    return {{QStringLiteral("rid"), rid}, {QStringLiteral("discard"), true}};
}

// A file the shell writes beside its target under a handle and renames over
// the target on commit.
class BridgeFileWriter : public FileWriter {
public:
    BridgeFileWriter(QPointer<Bridge> bridge, QString window, qint64 rid)
        : m_bridge(std::move(bridge))
        , m_window(std::move(window))
        , m_rid(rid)
    {}

    ~BridgeFileWriter() override { discard(); }

    // Each call sends one fs|write for the given bytes on the handle. Writes after commit or
    // discard fail with closedMessage.
    QCoro::Task<Result<void>> write(QByteArray bytes) override
    {
        if (m_done)
            co_return Result<void>::failure(closedMessage());
        if (!m_bridge)
            co_return Result<void>::failure(windowClosedMessage());
        auto writing = m_bridge->invoke(m_window, writeFileCommand, writeArgs(m_rid, bytes));
        const CommandResult written = co_await std::move(writing);
        if (!written.ok)
            co_return Result<void>::failure(written.error);
        co_return Result<void>();
    }

    QCoro::Task<Result<void>> commit() override
    {
        if (m_done)
            co_return Result<void>::failure(closedMessage());
        if (!m_bridge)
            co_return Result<void>::failure(windowClosedMessage());
        // m_done is set before the await, so a discard or second commit arriving while the close
        // runs does nothing. A failed close still leaves the writer done.
        m_done = true;
        auto closing = m_bridge->invoke(m_window, closeFileCommand, ridArgs(m_rid));
        const CommandResult closed = co_await std::move(closing);
        if (!closed.ok)
            co_return Result<void>::failure(closed.error);
        co_return Result<void>();
    }

    void discard() override
    {
        if (m_done || !m_bridge)
            return;
        m_done = true;
        // The task runs to its end on its own once dropped.
        QCoro::Task<CommandResult> task = m_bridge->invoke(m_window, closeFileCommand, discardArgs(m_rid));
        Q_UNUSED(task);
    }

private:
    static QString closedMessage() { return QStringLiteral("The file has already been closed"); }

    QPointer<Bridge> m_bridge;
    const QString m_window;
    const qint64 m_rid;
    bool m_done = false;
};

// The body length the response announced. An answer to HEAD announces the
// length a GET would have and has no body.
std::optional<qint64> announcedLength(const ServiceRequest &request, const ServiceResponse &response)
{
    // For example, a Content-Length of 512 gives 512. A missing header becomes an empty string
    // that fails to parse, and a negative value or a HEAD request gives nullopt, so no length
    // check is made.
    bool ok = false;
    const qint64 length = response.headers.value(u"Content-Length").value_or(QString()).toLongLong(&ok);
    if (!ok || length < 0 || request.method.compare(u"HEAD", Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return length;
}

std::shared_ptr<ResponseBody> makeBody(const QPointer<Bridge> &bridge, const QString &window, qint64 rid,
                                       const QPointer<AbortSignal> &signal, std::optional<qint64> announced)
{
    return std::make_shared<BridgeResponseBody>(bridge, window, rid, signal, announced);
}

std::shared_ptr<FileWriter> makeFileWriter(const QPointer<Bridge> &bridge, const QString &window, qint64 rid)
{
    return std::make_shared<BridgeFileWriter>(bridge, window, rid);
}

// Header entries arrive as lists of name and value; anything that is not exactly two strings is
// skipped. For example, two entries named X with values a and b become one header X: "a, b".
Headers headersOf(const QVariant &value)
{
    Headers headers;
    for (const QVariant &entry : value.toList()) {
        const QStringList pair = entry.toStringList();
        if (pair.size() != 2)
            continue;
        // A repeated name joins its values, as a browser's Headers does.
        const std::optional<QString> existing = headers.value(pair[0]);
        headers.set(pair[0], existing ? *existing + QStringLiteral(", ") + pair[1] : pair[1]);
    }
    return headers;
}

} // namespace

BridgeTransport::BridgeTransport(Bridge &bridge, QString windowLabel, QString serviceBaseUrl)
    : m_bridge(&bridge)
    , m_window(std::move(windowLabel))
    , m_serviceBaseUrl(normaliseServiceBaseUrl(serviceBaseUrl))
{}

// Checks the signal between stages: before fetch it fails at once, after fetch it cancels the
// opened handle, during fetch_send it sends fetch_cancel, and after fetch_send it releases the
// body handle. Each cancelled path fails with cancelledMessage whatever the shell answered.
QCoro::Task<Result<ServiceResponse>> BridgeTransport::send(ServiceRequest request)
{
    using Answer = Result<ServiceResponse>;
    const QPointer<AbortSignal> signal = request.signal;
    const auto aborted = [&signal] {
        return signal && signal->isAborted();
    };
    if (aborted())
        co_return Answer::failure(AbortSignal::cancelledMessage());
    // Copies: the transport object is not needed once the request is under way.
    const QPointer<Bridge> bridge = m_bridge;
    const QString window = m_window;
    if (!bridge)
        co_return Answer::failure(windowClosedMessage());

    auto opening = bridge->invoke(window, fetchCommand, fetchArgs(request));
    const CommandResult opened = co_await std::move(opening);
    if (!opened.ok)
        co_return Answer::failure(opened.error);
    const qint64 rid = opened.value.toLongLong();
    // A bridge that disappeared during fetch also comes here; sendAndForget then skips the cancel
    // because the bridge is null.
    if (aborted() || !bridge) {
        sendAndForget(bridge, window, cancelCommand, rid);
        co_return Answer::failure(AbortSignal::cancelledMessage());
    }

    // From now on a raised signal cancels the request in the shell.
    auto whileSending = std::make_unique<QObject>();
    if (signal)
        QObject::connect(signal, &AbortSignal::aborted, whileSending.get(),
                         [bridge, window, rid] { sendAndForget(bridge, window, cancelCommand, rid); });
    auto sending = bridge->invoke(window, sendCommand, ridArgs(rid));
    const CommandResult sent = co_await std::move(sending);
    whileSending.reset();

    // The send answer carries rid, status, statusText, url and headers. bodyRid is read before the
    // abort check so that a successful send's body handle can still be released.
    const QVariantMap answer = sent.value.toMap();
    const qint64 bodyRid = answer.value(QStringLiteral("rid")).toLongLong();
    if (aborted()) {
        if (sent.ok)
            sendAndForget(bridge, window, cancelBodyCommand, bodyRid);
        co_return Answer::failure(AbortSignal::cancelledMessage());
    }
    if (!sent.ok)
        co_return Answer::failure(sent.error);

    ServiceResponse response;
    response.status = answer.value(QStringLiteral("status")).toInt();
    response.statusText = answer.value(QStringLiteral("statusText")).toString();
    response.url = answer.value(QStringLiteral("url")).toString();
    response.headers = headersOf(answer.value(QStringLiteral("headers")));
    // Only a status that can carry a body gets a body object, which then owns bodyRid. For any
    // other status the handle is released at once, since nothing will read it.
    if (ServiceResponse::statusHasBody(response.status))
        response.body = makeBody(bridge, window, bodyRid, signal, announcedLength(request, response));
    else
        sendAndForget(bridge, window, cancelBodyCommand, bodyRid);
    co_return response;
}

// A null answer means the dialog gave no path; it is returned as an empty string with success, not
// as a failure.
QCoro::Task<Result<QString>> BridgeTransport::chooseSavePath(QString defaultPath, QList<FileFilter> filters)
{
    const QPointer<Bridge> bridge = m_bridge;
    if (!bridge)
        co_return Result<QString>::failure(windowClosedMessage());
    auto asking =
        bridge->invoke(m_window, QStringLiteral("plugin:dialog|save"), saveDialogArgs(defaultPath, filters));
    const CommandResult chosen = co_await std::move(asking);
    if (!chosen.ok)
        co_return Result<QString>::failure(chosen.error);
    co_return chosen.value.isNull() ? QString() : chosen.value.toString();
}

QCoro::Task<Result<void>> BridgeTransport::writeFile(QString path, QByteArray bytes)
{
    const QPointer<Bridge> bridge = m_bridge;
    if (!bridge)
        co_return Result<void>::failure(windowClosedMessage());
    auto writing =
        bridge->invoke(m_window, QStringLiteral("plugin:fs|write_file"), writeFileArgs(path, bytes));
    const CommandResult written = co_await std::move(writing);
    if (!written.ok)
        co_return Result<void>::failure(written.error);
    co_return Result<void>();
}

QCoro::Task<Result<std::shared_ptr<FileWriter>>> BridgeTransport::replaceFile(QString path)
{
    using Answer = Result<std::shared_ptr<FileWriter>>;
    const QPointer<Bridge> bridge = m_bridge;
    const QString window = m_window;
    if (!bridge)
        co_return Answer::failure(windowClosedMessage());
    auto creating = bridge->invoke(window, createFileCommand, pathArgs(path));
    const CommandResult created = co_await std::move(creating);
    if (!created.ok)
        co_return Answer::failure(created.error);
    co_return makeFileWriter(bridge, window, created.value.toLongLong());
}

QCoro::Task<Result<void>> BridgeTransport::forgetSession()
{
    const QPointer<Bridge> bridge = m_bridge;
    if (!bridge)
        co_return Result<void>::failure(windowClosedMessage());
    auto clearing = bridge->invoke(m_window, clearCookiesCommand, urlArgs(m_serviceBaseUrl + u'/'));
    const CommandResult cleared = co_await std::move(clearing);
    if (!cleared.ok)
        co_return Result<void>::failure(cleared.error);
    co_return Result<void>();
}

} // namespace wendox
