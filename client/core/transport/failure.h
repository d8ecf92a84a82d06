#pragma once

#include "transport.h"

#include <QHash>
#include <QString>

namespace wendox {

// What a failed service call shows: the answer's `message`, else its `error`,
// else the action's own text ("Failed to add member"); and under each form
// field the first of its messages from `form.errors`.
struct ServiceFailure {
    QString message;
    QHash<QString, QString> fieldErrors;
};

// From a body that may or may not be JSON.
ServiceFailure failureFromBody(const QByteArray &body, const QString &actionText);

// Reads the body of a failed response; a body that cannot be read or is not
// JSON leaves the action's text.
QCoro::Task<ServiceFailure> readFailure(ServiceResponse response, QString actionText);
// The same for a whole call: a transport error (no answer at all) shows the action's text.
QCoro::Task<ServiceFailure> readFailure(Result<ServiceResponse> result, QString actionText);

} // namespace wendox
