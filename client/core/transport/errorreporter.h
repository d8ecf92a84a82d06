#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

namespace wendox {

// What is known of the error behind a report, for the drop rules.
struct ReportedError {
    enum class Kind {
        Other,
        RoutingRedirect,  // the router's redirect, thrown to leave a page
        RoutingHttpError, // the router's HTTP error with its status
    };
    Kind kind = Kind::Other;
    int status = 0;
    QString message;
};

struct ScrubSettings {
    // The host of the service's reply-mail addresses ("reply-{token}.{hex}@{host}").
    QString replyMailHost;
};

// The report to send, scrubbed of secrets and personal data, or nothing when
// it must not be sent at all. The report has the usual fields of an error
// event: message, exception, request, extra, contexts, breadcrumbs, tags.
std::optional<QJsonObject> scrubReport(QJsonObject report, const ReportedError &error,
                                       const ScrubSettings &settings);

struct ErrorReporterSettings {
    // A URL-form key of the reporting service's project: https://{public key}@{host}/{project}.
    // Empty: reports stay in the local log.
    QString reportKey;
    QString replyMailHost;
    // The local log, one JSON report a line (in the application data folder).
    QString logFilePath;
    QString platform; // "desktop"
    QString release;  // the application's version
};

// Reports unhandled errors: each report is tagged with the platform, scrubbed,
// appended to the local log and, when a key is set, sent to the reporting
// service. Failures to log or send are silent. Environment "production", no
// performance tracing, no session replay; log lines and other breadcrumbs are
// kept, navigation breadcrumbs are not.
class ErrorReporter : public QObject {
    Q_OBJECT

public:
    static constexpr int maxBreadcrumbs = 100;
    static constexpr qint64 maxLogBytes = 1024 * 1024;
    // A fault that repeats (a QML binding in a delegate, a failing poll) sends
    // one report a minute, and no more than this many reports go in a minute.
    static constexpr int maxReportsPerMinute = 10;

    explicit ErrorReporter(ErrorReporterSettings settings, QObject *parent = nullptr);
    ~ErrorReporter() override;

    // False when the report was dropped by the rules.
    bool report(const QString &message, const ReportedError &error = {}, const QJsonObject &extra = {});
    bool captureEvent(QJsonObject event, const ReportedError &error = {});

    // The signed-in account every later report names (empty when signed out). Thread-safe.
    void setUserContext(const QString &userId, const QString &organisationId);
    // Thread-safe.
    void addBreadcrumb(const QString &category, const QString &message, const QJsonObject &data = {});
    // Records the application's log lines as breadcrumbs (one reporter at a time).
    void captureLogs();

    // Where reports of a key go, or an empty URL for a key that is not one.
    static QUrl storeEndpoint(const QString &reportKey);

    // The application's reporter, for the hooks that feed it (none in tests
    // that do not install one).
    static ErrorReporter *installed();
    static void install(ErrorReporter *reporter);

Q_SIGNALS:
    // After a report was sent (or failed to be); for tests.
    void delivered(bool ok);

private:
    // False when the report must wait: the same message within a minute, or
    // too many reports in the last minute.
    bool admit(const QString &fingerprint);
    void writeToLog(const QJsonObject &event);
    void send(const QJsonObject &event);

    const ErrorReporterSettings m_settings;
    QNetworkAccessManager m_network;
    mutable QMutex m_mutex;
    QJsonArray m_breadcrumbs;
    QString m_userId;
    QString m_organisationId;
    bool m_capturingLogs = false;
    QElapsedTimer m_clock;
    QHash<QString, qint64> m_lastSent; // fingerprint → ms on m_clock
    QList<qint64> m_sentTimes;         // of the last minute
};

} // namespace wendox
