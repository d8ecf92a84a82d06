/*
 * Turns the body of a failed service answer into a ServiceFailure. failureFromBody reads a JSON
 * object for one message and for per-field errors, and the two readFailure coroutines feed it: one
 * reads at most 1 MiB of a response body, the other first handles a call that got no answer at
 * all. Any step that fails leaves the caller's action text as the message and no field errors.
 */
#include "failure.h"

#include <QJsonArray>
#include <QJsonObject>

namespace wendox {

namespace {

// Numbers, null, arrays and objects give empty text, so they count as absent: {"message": 42,
// "error": "Denied"} shows "Denied".
QString nonEmptyText(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

} // namespace

ServiceFailure failureFromBody(const QByteArray &body, const QString &actionText)
{
    // The action text stays unless the answer carries a non-empty `message` or `error`.
    ServiceFailure failure{actionText, {}};
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // Text that is not JSON, or a top-level array, keeps the default with no field errors.
    if (!document.isObject())
        return failure;
    const QJsonObject answer = document.object();
    if (const QString message = nonEmptyText(answer.value(QStringLiteral("message"))); !message.isEmpty())
        failure.message = message;
    else if (const QString error = nonEmptyText(answer.value(QStringLiteral("error"))); !error.isEmpty())
        failure.message = error;

    // A missing `form` or `errors` converts to an empty object, so the loop below runs zero times.
    const QJsonObject errors =
        answer.value(QStringLiteral("form")).toObject().value(QStringLiteral("errors")).toObject();
    for (auto it = errors.constBegin(); it != errors.constEnd(); ++it) {
        const QJsonValue value = it.value();
        // A list of messages shows its first; a single text shows as it is.
        const QString first = value.isArray() ? nonEmptyText(value.toArray().first()) : nonEmptyText(value);
        if (!first.isEmpty())
            failure.fieldErrors.insert(it.key(), first);
    }
    return failure;
}

QCoro::Task<ServiceFailure> readFailure(ServiceResponse response, QString actionText)
{
    // A body that fails to read or exceeds the limit goes on as empty bytes, which keeps the
    // action text.
    auto reading = readAll(response, 1024 * 1024);
    const Result<QByteArray> body = co_await std::move(reading);
    co_return failureFromBody(body ? body.value() : QByteArray(), actionText);
}

QCoro::Task<ServiceFailure> readFailure(Result<ServiceResponse> result, QString actionText)
{
    // A transport error has no body to read.
    if (!result)
        co_return ServiceFailure{actionText, {}};
    auto reading = readFailure(result.value(), actionText);
    auto failure = co_await std::move(reading);
    co_return failure;
}

} // namespace wendox
