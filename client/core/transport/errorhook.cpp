/*
 * Turns an error that no screen handled into a report, a log line and the text the error page
 * shows. Errors outside the 4xx range go to the installed ErrorReporter, if there is one. The
 * reporter's own filter then drops any routing status below 500, so only 5xx and above are
 * actually sent. When isNative() is true, page-data answers that failed JSON parsing and "Not
 * Found" errors are suppressed after being reported and logged.
 */
#include "errorhook.h"

#include "errorreporter.h"
#include "platform.h"

namespace wendox {

Q_LOGGING_CATEGORY(lcHooks, "wendox.hooks")

void reportClientError(const ClientError &error)
{
    if (error.status < 400 || error.status > 499) {
        if (ErrorReporter *reporter = ErrorReporter::installed())
            reporter->report(error.message.isEmpty() ? error.errorMessage : error.message,
                             {ReportedError::Kind::RoutingHttpError, error.status, error.errorMessage},
                             {{QStringLiteral("status"), error.status},
                              {QStringLiteral("path"), error.path},
                              {QStringLiteral("route"), error.route}});
    }
    qCWarning(lcHooks).noquote() << "[hooks.client] ERROR RECEIVED:"
                                 << QStringLiteral(
                                        "status=%1 message=\"%2\" error=\"%3\" native=%4 path=%5 route=%6")
                                        .arg(error.status)
                                        .arg(error.message, error.errorMessage)
                                        .arg(isNative() ? QStringLiteral("true") : QStringLiteral("false"),
                                             error.path, error.route);
}

// Reporting always happens before the suppression decision, so a suppressed error is still logged
// and may still be reported.
std::optional<QString> handleClientError(const ClientError &error)
{
    reportClientError(error);
    if (isNative()) {
        const bool notJson = error.errorMessage.contains(u"Unexpected end of JSON") ||
                             error.errorMessage.contains(u"Unexpected token") ||
                             error.message.contains(u"Unexpected end of JSON") ||
                             error.message.contains(u"Unexpected token");
        if (notJson || error.message.contains(u"Not Found")) {
            qCInfo(lcHooks) << "[hooks.client] SUPPRESSING __data.json error on native platform";
            return std::nullopt;
        }
        qCWarning(lcHooks) << "[hooks.client] Native platform error NOT suppressed - will show error page";
    }
    // The router's message wins over the underlying error's. For example, an empty message with
    // errorMessage "timeout" shows "timeout".
    const QString shown = !error.message.isEmpty()        ? error.message
                          : !error.errorMessage.isEmpty() ? error.errorMessage
                                                          : QStringLiteral("An unexpected error occurred");
    qCWarning(lcHooks).noquote() << "[hooks.client] UNHANDLED ERROR - showing error page:" << shown;
    return shown;
}

} // namespace wendox
