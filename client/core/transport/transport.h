#pragma once

#include "abortsignal.h"
#include "formdata.h"
#include "platform.h"
#include "result.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace wendox {

// Request or response headers in their order. Names compare without regard to
// letter case, as HTTP says; setting a name that is present replaces its value
// where it stands.
class Headers {
public:
    using Entry = std::pair<QString, QString>;

    Headers() = default;
    Headers(std::initializer_list<Entry> entries);

    void set(const QString &name, const QString &value);
    bool contains(QStringView name) const;
    std::optional<QString> value(QStringView name) const;
    const QList<Entry> &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.isEmpty(); }

    bool operator==(const Headers &other) const = default;

private:
    QList<Entry> m_entries;
};

// Bytes with a media type, as a browser's Blob.
struct Blob {
    QByteArray bytes;
    QString type;
};

// A request body: none, text, bytes, or form data (encoded as multipart).
using RequestBody = std::variant<std::monostate, QString, Blob, FormData>;

// The fields of a request as a screen gives them to serviceFetch.
struct FetchInit {
    QString method; // empty means GET
    Headers headers;
    RequestBody body;
    QPointer<AbortSignal> signal;
};

// A request as it leaves: absolute URL, final header list, body bytes.
struct ServiceRequest {
    QString method;
    QString url;
    Headers headers;
    std::optional<QByteArray> body; // nothing: sent without data
    QPointer<AbortSignal> signal;
};

// A response body, read as a stream of chunks.
class ResponseBody {
public:
    virtual ~ResponseBody() = default;
    // The next chunk, nothing at the end, or the error that ended the stream
    // ("Request cancelled" once the request's signal was raised).
    virtual QCoro::Task<Result<std::optional<QByteArray>>> read() = 0;
    // Stops reading; the stream ends with "Request cancelled".
    virtual void cancel() = 0;
};

struct ServiceResponse {
    int status = 0;
    QString statusText;
    QString url; // after redirects
    Headers headers;
    // Empty for the statuses that carry no body (101, 103, 204, 205, 304).
    std::shared_ptr<ResponseBody> body;

    bool ok() const { return status >= 200 && status <= 299; }
    static bool statusHasBody(int status);
};

// A file written in parts that takes the place of the file at its path only
// when committed; until then, and after a failure, the old file stays as it was.
class FileWriter {
public:
    // A writer dropped before commit() discards what it wrote.
    virtual ~FileWriter() = default;
    // Appends bytes; one write at a time.
    virtual QCoro::Task<Result<void>> write(QByteArray bytes) = 0;
    // Puts the written file in place of the old one.
    virtual QCoro::Task<Result<void>> commit() = 0;
    // Removes what was written; the writer is done.
    virtual void discard() = 0;
};

// What every service request goes through. The desktop transport sends through
// the shell's bridge; tests may give a flow a fake.
class Transport {
public:
    virtual ~Transport() = default;

    virtual Platform platform() const = 0;
    // Without a trailing "/"; empty on the web.
    virtual QString serviceBaseUrl() const = 0;

    // Sends an assembled request. A transport failure or cancellation is an
    // error; an HTTP error status is an answer.
    virtual QCoro::Task<Result<ServiceResponse>> send(ServiceRequest request) = 0;

    // The save dialog with the suggested name and the filters (possibly none):
    // the chosen path, or an empty text when the user cancelled.
    struct FileFilter {
        QString name;
        QStringList extensions;
        bool operator==(const FileFilter &other) const = default;
    };
    virtual QCoro::Task<Result<QString>> chooseSavePath(QString defaultPath, QList<FileFilter> filters) = 0;
    // Replaces a file the user chose (or one in the application's data folder)
    // with bytes, whole or not at all: a failed write leaves the old file as it was.
    virtual QCoro::Task<Result<void>> writeFile(QString path, QByteArray bytes) = 0;
    // The same for bytes that arrive in parts.
    virtual QCoro::Task<Result<std::shared_ptr<FileWriter>>> replaceFile(QString path) = 0;

    // Drops the service's cookies wherever this transport keeps them, so the
    // session ends on this machine whether or not the service heard of it.
    virtual QCoro::Task<Result<void>> forgetSession() = 0;
};

// The headers serviceFetch sends, in this order, later entries winning:
// "Content-Type: application/json" unless the method is GET, the body is form
// data or the caller set a content type; "X-Wendox-Native: 1" on a native
// platform; then the caller's headers.
Headers assembleHeaders(const QString &method, bool formBody, const Headers &callerHeaders, bool native);

// Every service API request: makes the URL absolute, assembles the headers and
// sends with the session's cookies. It never interprets the response.
QCoro::Task<Result<ServiceResponse>> serviceFetch(Transport &transport, QString url, FetchInit init = {});
// The same through the installed transport.
QCoro::Task<Result<ServiceResponse>> serviceFetch(QString url, FetchInit init = {});

// The whole body (empty when there is none). Stops with an error beyond maxBytes.
QCoro::Task<Result<QByteArray>> readAll(ServiceResponse response, qint64 maxBytes = 64 * 1024 * 1024);
// The body as JSON; an error when it is not JSON.
QCoro::Task<Result<QJsonDocument>> readJson(ServiceResponse response);

// A whole JSON call as most controllers use it: whether the service answered,
// its status, and the body's object (empty when the body was not one).
struct JsonAnswer {
    bool reached = false;
    int status = 0;
    QJsonObject body;
    QByteArray bytes;

    bool ok() const { return reached && status >= 200 && status <= 299; }
    // HTTP success and `success` true.
    bool succeeded() const;
};
QCoro::Task<JsonAnswer> fetchJson(Transport &transport, QString url, FetchInit init = {});
// A POST of a JSON object.
FetchInit jsonPost(const QJsonObject &body, QPointer<AbortSignal> signal = {});
// A JSON object sent with another method ("PUT", "PATCH", "DELETE").
FetchInit jsonSend(const QString &method, const QJsonObject &body, QPointer<AbortSignal> signal = {});

} // namespace wendox
