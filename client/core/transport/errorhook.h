#pragma once

#include <QLoggingCategory>
#include <QString>
#include <optional>

namespace wendox {

// The client's start-up and error hooks ("[hooks.client] ..." lines).
Q_DECLARE_LOGGING_CATEGORY(lcHooks)

// An error that reached no handler of its own: a route that failed with a
// status, or a screen's data load that the service answered with an error.
struct ClientError {
    int status = 500;
    QString message;      // what the router or the load said
    QString errorMessage; // the underlying error's message, when there is one
    QString path;
    QString route; // the address pattern the path matched
};

// Reports the error (never one with a 4xx status: those are the user's, not
// faults) and logs it with "[hooks.client] ERROR RECEIVED:".
void reportClientError(const ClientError &error);

// The error hook of the router: reports and logs the error, then gives the text
// the error page shows ("An unexpected error occurred" when the error has
// none), or nothing when the desktop suppresses it (a page-data answer that is
// not JSON, or "Not Found").
std::optional<QString> handleClientError(const ClientError &error);

} // namespace wendox
