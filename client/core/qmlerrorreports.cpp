/*
 * Forwards each QML engine warning to the installed error reporter, tagged with source "qml" and
 * level "error" for critical or fatal messages, or "warning" otherwise.
 */
#include "qmlerrorreports.h"

#include "errorreporter.h"

#include <QQmlEngine>
#include <QQmlError>

namespace wendox {

void reportQmlErrors(QQmlEngine *engine)
{
    QObject::connect(engine, &QQmlEngine::warnings, engine, [](const QList<QQmlError> &warnings) {
        // Looked up on each batch, so a reporter installed later still receives warnings, while
        // batches arriving with none installed are dropped.
        ErrorReporter *reporter = ErrorReporter::installed();
        if (!reporter)
            return;
        for (const QQmlError &warning : warnings) {
            const bool error = warning.messageType() == QtCriticalMsg || warning.messageType() == QtFatalMsg;
            reporter->report(
                warning.toString(), {ReportedError::Kind::Other, 0, warning.description()},
                {{QStringLiteral("source"), QStringLiteral("qml")},
                 {QStringLiteral("level"), error ? QStringLiteral("error") : QStringLiteral("warning")}});
        }
    });
}

} // namespace wendox
