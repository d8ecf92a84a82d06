/*
 * Builds service requests, sends them through a Transport and reads the answers. Headers keeps
 * entries in insertion order with case-insensitive names. serviceFetch normalises the method,
 * makes the URL absolute, sets default headers, encodes the body, rejects a body on GET or HEAD,
 * adds the content type the body implies and sends the request; the overload without a transport
 * uses the installed one. readAll collects chunks up to a limit, readJson parses them, and
 * fetchJson folds everything into a JsonAnswer.
 */
#include "transport.h"

namespace wendox {

namespace {

// Header lookups ignore case, so a caller's "content-type" counts as set.
const QString contentType = QStringLiteral("Content-Type");

// The content type a browser's request derives from its body when the
// caller set none.
std::optional<QString> impliedContentType(const RequestBody &body, const QString &formType)
{
    // Order matters: text first, then a Blob with a type, then a form; a typeless Blob or no body
    // implies nothing.
    if (std::holds_alternative<QString>(body))
        return QStringLiteral("text/plain;charset=UTF-8");
    if (const Blob *blob = std::get_if<Blob>(&body); blob && !blob->type.isEmpty())
        return blob->type;
    if (std::holds_alternative<FormData>(body))
        return formType;
    return std::nullopt;
}

} // namespace

Headers::Headers(std::initializer_list<Entry> entries)
{
    for (const Entry &entry : entries)
        set(entry.first, entry.second);
}

void Headers::set(const QString &name, const QString &value)
{
    for (Entry &entry : m_entries) {
        // The first spelling is kept: set("Accept", "a") then set("accept", "b") leaves one entry
        // "Accept: b".
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = value;
            return;
        }
    }
    m_entries.append({name, value});
}

bool Headers::contains(QStringView name) const
{
    return value(name).has_value();
}

std::optional<QString> Headers::value(QStringView name) const
{
    for (const Entry &entry : m_entries) {
        if (name.compare(entry.first, Qt::CaseInsensitive) == 0)
            return entry.second;
    }
    return std::nullopt;
}

bool ServiceResponse::statusHasBody(int status)
{
    // Statuses whose responses carry no body: 101, 103, 204, 205 and 304.
    return status != 101 && status != 103 && status != 204 && status != 205 && status != 304;
}

Headers assembleHeaders(const QString &method, bool formBody, const Headers &callerHeaders, bool native)
{
    Headers headers;
    // Set before the caller's entries, so the caller can override them. A POST with a text body
    // and no caller type gets application/json here, which stops the text/plain that the body
    // would imply.
    if (method != u"GET" && !formBody && !callerHeaders.contains(contentType))
        headers.set(contentType, QStringLiteral("application/json"));
    if (native)
        headers.set(QStringLiteral("X-Wendox-Native"), QStringLiteral("1"));
    for (const Headers::Entry &entry : callerHeaders.entries())
        headers.set(entry.first, entry.second);
    return headers;
}

QCoro::Task<Result<ServiceResponse>> serviceFetch(Transport &transport, QString url, FetchInit init)
{
    // "post" becomes "POST"; an empty method means GET.
    const QString method = init.method.isEmpty() ? QStringLiteral("GET") : init.method.toUpper();
    const bool formBody = std::holds_alternative<FormData>(init.body);

    ServiceRequest request;
    request.method = method;
    request.url = toAbsoluteUrl(url, transport.serviceBaseUrl());
    request.headers = assembleHeaders(method, formBody, init.headers, transport.platform() != Platform::Web);
    request.signal = init.signal;

    QByteArray bytes;
    QString formType;
    if (const QString *text = std::get_if<QString>(&init.body))
        bytes = text->toUtf8();
    else if (const Blob *blob = std::get_if<Blob>(&init.body))
        bytes = blob->bytes;
    else if (const FormData *form = std::get_if<FormData>(&init.body)) {
        // Each call draws a fresh random boundary, carried in formType.
        FormData::Encoded encoded = form->encode();
        bytes = std::move(encoded.body);
        formType = encoded.contentType;
    }
    const bool hasBody = !std::holds_alternative<std::monostate>(init.body);
    // Any body variant counts, even empty text: a GET with QString() fails here before anything is
    // sent.
    if (hasBody && (method == u"GET" || method == u"HEAD"))
        co_return Result<ServiceResponse>::failure(
            QStringLiteral("Request with GET/HEAD method cannot have body."));

    // The caller's headers first, then what the body itself implies.
    if (const std::optional<QString> implied = impliedContentType(init.body, formType);
        implied && !request.headers.contains(contentType))
        request.headers.set(contentType, *implied);
    // An empty body is sent as no data.
    if (!bytes.isEmpty())
        request.body = std::move(bytes);

    auto sending = transport.send(std::move(request));
    auto response = co_await std::move(sending);
    co_return response;
}

QCoro::Task<Result<ServiceResponse>> serviceFetch(QString url, FetchInit init)
{
    const std::shared_ptr<Transport> transport = installedTransport();
    // The error is returned instead of sending with no transport.
    if (!transport)
        co_return Result<ServiceResponse>::failure(QStringLiteral("No transport is installed"));
    // The shared pointer keeps the transport alive while the request runs.
    auto fetching = serviceFetch(*transport, std::move(url), std::move(init));
    auto response = co_await std::move(fetching);
    co_return response;
}

QCoro::Task<Result<QByteArray>> readAll(ServiceResponse response, qint64 maxBytes)
{
    const std::shared_ptr<ResponseBody> body = response.body;
    QByteArray bytes;
    // No body yields empty bytes as a success.
    if (!body)
        co_return bytes;
    for (;;) {
        auto reading = body->read();
        Result<std::optional<QByteArray>> chunk = co_await std::move(reading);
        if (!chunk)
            co_return Result<QByteArray>::failure(chunk.error());
        if (!chunk.value())
            co_return bytes;
        // The limit is checked before appending, so exactly maxBytes is allowed: with a limit of
        // 10, chunks of 6 and 4 pass, while 6 and 5 fail.
        if (bytes.size() + chunk.value()->size() > maxBytes) {
            body->cancel();
            co_return Result<QByteArray>::failure(QStringLiteral("The response is too large"));
        }
        bytes += *chunk.value();
    }
}

QCoro::Task<Result<QJsonDocument>> readJson(ServiceResponse response)
{
    // Uses readAll's default limit.
    auto reading = readAll(response);
    const Result<QByteArray> bytes = co_await std::move(reading);
    if (!bytes)
        co_return Result<QJsonDocument>::failure(bytes.error());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes.value(), &error);
    if (error.error != QJsonParseError::NoError)
        co_return Result<QJsonDocument>::failure(
            QStringLiteral("The response is not JSON: %1").arg(error.errorString()));
    co_return document;
}

bool JsonAnswer::succeeded() const
{
    // `success` must be the boolean true; a missing value or the string "true" gives false.
    return ok() && body.value(QStringLiteral("success")).toBool();
}

QCoro::Task<JsonAnswer> fetchJson(Transport &transport, QString url, FetchInit init)
{
    JsonAnswer answer;
    auto sending = serviceFetch(transport, std::move(url), std::move(init));
    const Result<ServiceResponse> response = co_await std::move(sending);
    // A transport failure or an unread body leaves reached false and the other fields at their
    // defaults.
    if (!response)
        co_return answer;
    // Answers are capped at 16 MiB.
    auto reading = readAll(response.value(), 16 * 1024 * 1024);
    const Result<QByteArray> bytes = co_await std::move(reading);
    if (!bytes)
        co_return answer;
    answer.reached = true;
    answer.status = response->status;
    answer.bytes = bytes.value();
    // Invalid JSON or a non-object document gives an empty object; the raw bytes stay in `bytes`.
    answer.body = QJsonDocument::fromJson(answer.bytes).object();
    co_return answer;
}

FetchInit jsonPost(const QJsonObject &body, QPointer<AbortSignal> signal)
{
    return jsonSend(QStringLiteral("POST"), body, std::move(signal));
}

FetchInit jsonSend(const QString &method, const QJsonObject &body, QPointer<AbortSignal> signal)
{
    FetchInit init;
    init.method = method;
    // The object is serialised compactly as text, so serviceFetch sends it as UTF-8 under the
    // default application/json type.
    init.body = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
    init.signal = std::move(signal);
    return init;
}

} // namespace wendox
