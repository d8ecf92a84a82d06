/*
 * Builds error reports, strips sensitive data from them, limits how often they go out, appends
 * them to a local log and posts them to an endpoint derived from a report key. captureEvent is the
 * common path: it adds tags, user id, environment, ids, timestamp and the breadcrumb trail. It
 * then passes the event through scrubReport, which may drop it, then through admit's rate limit,
 * then to writeToLog and send. Breadcrumbs come from addBreadcrumb and, after captureLogs, from
 * every Qt log message through a process-wide handler. One reporter can be installed for code that
 * holds no reference to one.
 */
#include "errorreporter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

namespace wendox {

namespace {

const QString scrubbed = QStringLiteral("<scrubbed>");
const QString dataUrlScrubbed = QStringLiteral("<data-url-scrubbed>");
const QString replyTokenScrubbed = QStringLiteral("<scrubbed-reply-token>");

// Keys whose values never leave the machine, whatever they hold (exact, case-sensitive).
const QSet<QString> &scrubbedKeys()
{
    // A key in this set has its value replaced whole at any depth, whether it holds a string,
    // number, object or array.
    static const QSet<QString> keys{
        QStringLiteral("password"),
        QStringLiteral("currentPassword"),
        QStringLiteral("newPassword"),
        QStringLiteral("confirmPassword"),
        QStringLiteral("token"),
        QStringLiteral("otp"),
        QStringLiteral("code"),
        QStringLiteral("state"),
        QStringLiteral("refresh_token"),
        QStringLiteral("access_token"),
        QStringLiteral("id_token"),
        QStringLiteral("client_secret"),
        QStringLiteral("signatureData"),
        QStringLiteral("signature"),
        QStringLiteral("emergencyContact"),
        QStringLiteral("emergencyContactPhone"),
        QStringLiteral("emergencyContactName"),
        QStringLiteral("emergencyContactRelationship"),
        QStringLiteral("witnessStatement"),
        QStringLiteral("injuryDetails"),
        QStringLiteral("bodyPart"),
        QStringLiteral("workerIdNumber"),
        QStringLiteral("medicalDeclaration"),
        QStringLiteral("MAIL_REPLY_HMAC_SECRET"),
        QStringLiteral("XERO_WEBHOOK_KEY"),
        QStringLiteral("STRIPE_WEBHOOK_SECRET"),
        QStringLiteral("STRIPE_SECRET_KEY"),
        QStringLiteral("TWILIO_AUTH_TOKEN"),
        QStringLiteral("KIOSK_QR_SECRET"),
        QStringLiteral("R2_SECRET_KEY"),
        QStringLiteral("R2_ACCESS_KEY"),
        QStringLiteral("DATABASE_URL"),
        QStringLiteral("APPLE_PRIVATE_KEY"),
    };
    return keys;
}

// "data:image/png;base64,..." matches and is replaced whole. "data:text/plain,hi" lacks ;base64,
// and is kept, passing only through the reply-address scrub.
const QRegularExpression &dataUrlPattern()
{
    // "data:", a media type with optional parameters, ";base64,".
    static const QRegularExpression pattern(
        QStringLiteral(R"(^data:[\w.+-]+/[\w.+-]+(;[\w.+-]+=[^;,]*)*;base64,)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &archivedPattern()
{
    static const QRegularExpression pattern(QStringLiteral("is not available on archived projects"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The dot stands for any single character, so any quoted token fits.
const QRegularExpression &jsonParsePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(Unexpected end of JSON input|Unexpected token . in JSON)"));
    return pattern;
}

class Scrubber {
public:
    // Without a reply mail host, m_reply stays default-constructed with an empty pattern, and text
    // then leaves values unchanged.
    explicit Scrubber(const ScrubSettings &settings)
    {
        if (!settings.replyMailHost.isEmpty())
            m_reply = QRegularExpression(QStringLiteral(R"(reply-[A-Za-z0-9_-]+\.[0-9A-Fa-f]+@)") +
                                             QRegularExpression::escape(settings.replyMailHost),
                                         QRegularExpression::CaseInsensitiveOption);
    }

    // A whole reply address is replaced by the reply-token marker, host included. It matches
    // reply-, a token, a dot, hex digits, @ and the configured host.
    QString text(QString value) const
    {
        if (m_reply.isValid() && !m_reply.pattern().isEmpty())
            value.replace(m_reply, replyTokenScrubbed);
        return value;
    }

    QJsonValue value(const QJsonValue &value) const
    {
        if (value.isObject()) {
            QJsonObject object = value.toObject();
            for (auto it = object.begin(); it != object.end(); ++it)
                it.value() =
                    scrubbedKeys().contains(it.key()) ? QJsonValue(scrubbed) : this->value(it.value());
            return object;
        }
        if (value.isArray()) {
            QJsonArray array = value.toArray();
            for (auto it = array.begin(); it != array.end(); ++it)
                *it = this->value(*it);
            return array;
        }
        if (value.isString()) {
            const QString string = value.toString();
            // A matching data URL is replaced entirely, so neither its header nor its payload
            // survives.
            if (dataUrlPattern().match(string).hasMatch())
                return dataUrlScrubbed;
            return text(string);
        }
        return value;
    }

private:
    QRegularExpression m_reply;
};

QString messageOf(const QJsonValue &message)
{
    if (message.isString())
        return message.toString();
    return message.toObject().value(QStringLiteral("formatted")).toString();
}

// Gathers every message text the drop rules test: the report's message, the error's own message
// and each exception value, with empty ones removed.
QStringList messagesOf(const QJsonObject &report, const ReportedError &error)
{
    QStringList messages{messageOf(report.value(QStringLiteral("message"))), error.message};
    const QJsonArray exceptions =
        report.value(QStringLiteral("exception")).toObject().value(QStringLiteral("values")).toArray();
    for (const QJsonValue &exception : exceptions)
        messages.append(exception.toObject().value(QStringLiteral("value")).toString());
    messages.removeAll(QString());
    return messages;
}

} // namespace

std::optional<QJsonObject> scrubReport(QJsonObject report, const ReportedError &error,
                                       const ScrubSettings &settings)
{
    // Redirects are never reported, and a routing HTTP error is reported only at 500 or above; a
    // 404 returns nullopt here.
    if (error.kind == ReportedError::Kind::RoutingRedirect)
        return std::nullopt;
    if (error.kind == ReportedError::Kind::RoutingHttpError && error.status < 500)
        return std::nullopt;

    // captureEvent sets the platform tag before scrubbing. JSON parse errors are kept only when
    // the tag is exactly "web".
    const QString platform =
        report.value(QStringLiteral("tags")).toObject().value(QStringLiteral("platform")).toString();
    for (const QString &message : messagesOf(report, error)) {
        if (archivedPattern().match(message).hasMatch())
            return std::nullopt;
        if (platform != u"web" && jsonParsePattern().match(message).hasMatch())
            return std::nullopt;
    }

    const Scrubber scrubber(settings);
    // Only these fields go through the key and value scrub; tags, user and other fields pass as
    // they are.
    for (const QString &field :
         {QStringLiteral("request"), QStringLiteral("extra"), QStringLiteral("contexts"),
          QStringLiteral("breadcrumbs"), QStringLiteral("exception")}) {
        if (report.contains(field))
            report.insert(field, scrubber.value(report.value(field)));
    }
    // The message is scrubbed for reply addresses only, not for data URLs or keys.
    const QJsonValue message = report.value(QStringLiteral("message"));
    if (message.isString()) {
        report.insert(QStringLiteral("message"), scrubber.text(message.toString()));
    } else if (message.isObject()) {
        QJsonObject object = message.toObject();
        object.insert(QStringLiteral("formatted"),
                      scrubber.text(object.value(QStringLiteral("formatted")).toString()));
        report.insert(QStringLiteral("message"), object);
    }
    return report;
}

namespace {

// Shared by every reporter: which one receives console breadcrumbs, and the handler that was
// installed before the first capture.
QMutex captureMutex;
ErrorReporter *capturingReporter = nullptr;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&captureMutex);
        if (capturingReporter) {
            // Indexed by QtMsgType, whose values 0 to 4 run debug, warning, critical, fatal, info;
            // any other value is labelled "log".
            static const char *const levels[] = {"debug", "warning", "critical", "fatal", "info"};
            const int level = static_cast<int>(type);
            capturingReporter->addBreadcrumb(
                QStringLiteral("console"), message,
                {{QStringLiteral("level"),
                  QString::fromLatin1(level >= 0 && level < 5 ? levels[level] : "log")}});
        }
    }
    // Messages are passed on to the handler that was installed before, when there was one.
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

namespace {
// A QPointer, so installed() returns null once the installed reporter is destroyed.
QPointer<ErrorReporter> installedReporter;
}

ErrorReporter *ErrorReporter::installed()
{
    return installedReporter;
}

void ErrorReporter::install(ErrorReporter *reporter)
{
    installedReporter = reporter;
}

ErrorReporter::ErrorReporter(ErrorReporterSettings settings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
{
    m_clock.start();
}

ErrorReporter::~ErrorReporter()
{
    // Only the reporter currently capturing restores the earlier handler. A reporter replaced by a
    // later captureLogs leaves the handler alone.
    QMutexLocker lock(&captureMutex);
    if (capturingReporter == this) {
        capturingReporter = nullptr;
        qInstallMessageHandler(previousHandler);
        previousHandler = nullptr;
    }
}

void ErrorReporter::captureLogs()
{
    QMutexLocker lock(&captureMutex);
    if (capturingReporter == this)
        return;
    // The earlier handler is saved only on the first capture. A second reporter takes over the
    // breadcrumbs without installing again, so previousHandler stays the original one.
    if (!capturingReporter)
        previousHandler = qInstallMessageHandler(captureMessage);
    capturingReporter = this;
}

void ErrorReporter::addBreadcrumb(const QString &category, const QString &message, const QJsonObject &data)
{
    // Navigation breadcrumbs are off: addresses can carry identifiers and tokens.
    if (category == u"navigation")
        return;
    QJsonObject crumb{
        {QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {QStringLiteral("category"), category},
        {QStringLiteral("message"), message}};
    if (!data.isEmpty())
        crumb.insert(QStringLiteral("data"), data);
    QMutexLocker lock(&m_mutex);
    m_breadcrumbs.append(crumb);
    // Keeps the most recent maxBreadcrumbs crumbs, dropping the oldest first.
    while (m_breadcrumbs.size() > maxBreadcrumbs)
        m_breadcrumbs.removeFirst();
}

bool ErrorReporter::report(const QString &message, const ReportedError &error, const QJsonObject &extra)
{
    // The exception value falls back to the message when the error has none of its own.
    QJsonObject event{
        {QStringLiteral("message"), message},
        {QStringLiteral("exception"),
         QJsonObject{{QStringLiteral("values"),
                      QJsonArray{QJsonObject{
                          {QStringLiteral("type"), QStringLiteral("Error")},
                          {QStringLiteral("value"), error.message.isEmpty() ? message : error.message}}}}}},
    };
    if (!extra.isEmpty())
        event.insert(QStringLiteral("extra"), extra);
    return captureEvent(event, error);
}

void ErrorReporter::setUserContext(const QString &userId, const QString &organisationId)
{
    QMutexLocker lock(&m_mutex);
    m_userId = userId;
    m_organisationId = organisationId;
}

bool ErrorReporter::captureEvent(QJsonObject event, const ReportedError &error)
{
    // Existing tags are kept; platform is always overwritten with the configured value.
    QJsonObject tags = event.value(QStringLiteral("tags")).toObject();
    tags.insert(QStringLiteral("platform"), m_settings.platform);
    {
        QMutexLocker lock(&m_mutex);
        // Who and where: the account's id and organisation only, never names or addresses.
        if (!m_userId.isEmpty())
            event.insert(QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), m_userId}});
        if (!m_organisationId.isEmpty())
            tags.insert(QStringLiteral("org_id"), m_organisationId);
    }
    event.insert(QStringLiteral("tags"), tags);
    event.insert(QStringLiteral("environment"), QStringLiteral("production"));
    if (!event.contains(QStringLiteral("event_id")))
        event.insert(QStringLiteral("event_id"), QUuid::createUuid().toString(QUuid::Id128));
    if (!event.contains(QStringLiteral("timestamp")))
        event.insert(QStringLiteral("timestamp"),
                     QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    if (!event.contains(QStringLiteral("level")))
        event.insert(QStringLiteral("level"), QStringLiteral("error"));
    if (!m_settings.release.isEmpty())
        event.insert(QStringLiteral("release"), m_settings.release);
    // The breadcrumb trail is copied under the lock at capture time; crumbs added later are not in
    // this event.
    if (!event.contains(QStringLiteral("breadcrumbs"))) {
        QMutexLocker lock(&m_mutex);
        event.insert(QStringLiteral("breadcrumbs"), m_breadcrumbs);
    }

    // Scrubbing runs before the rate limit, so the fingerprint is the scrubbed message text and a
    // dropped event uses no slot.
    const std::optional<QJsonObject> scrubbedEvent = scrubReport(event, error, {m_settings.replyMailHost});
    if (!scrubbedEvent)
        return false;
    const QJsonValue message = scrubbedEvent->value(QStringLiteral("message"));
    if (!admit(message.isObject() ? message.toObject().value(QStringLiteral("formatted")).toString()
                                  : message.toString()))
        return false;
    writeToLog(*scrubbedEvent);
    send(*scrubbedEvent);
    // true means the event passed the filters and a send was started, not that it arrived;
    // delivered reports the outcome.
    return true;
}

// Applies two limits: the same fingerprint at most once per minute, and at most
// maxReportsPerMinute reports of any kind in any sliding minute. For example, with send times of
// 20 s and 40 s and now at 90 s, the first is dropped from m_sentTimes because 70 s have passed,
// leaving one.
bool ErrorReporter::admit(const QString &fingerprint)
{
    constexpr qint64 minute = 60 * 1000;
    QMutexLocker lock(&m_mutex);
    const qint64 now = m_clock.elapsed();
    while (!m_sentTimes.isEmpty() && now - m_sentTimes.constFirst() >= minute)
        m_sentTimes.removeFirst();
    const auto last = m_lastSent.constFind(fingerprint);
    if ((last != m_lastSent.cend() && now - *last < minute) || m_sentTimes.size() >= maxReportsPerMinute)
        return false;
    // Forget what has not repeated for a while, so the table stays small.
    if (m_lastSent.size() > 1000)
        m_lastSent.removeIf([now](const auto &entry) { return now - entry.value() >= minute; });
    m_lastSent.insert(fingerprint, now);
    m_sentTimes.append(now);
    return true;
}

void ErrorReporter::writeToLog(const QJsonObject &event)
{
    if (m_settings.logFilePath.isEmpty())
        return;
    QDir().mkpath(QFileInfo(m_settings.logFilePath).absolutePath());
    // One older log is kept; the log never grows without bound.
    if (QFileInfo(m_settings.logFilePath).size() > maxLogBytes) {
        // The previous .1 file is deleted first so the rename onto that name can proceed.
        QFile::remove(m_settings.logFilePath + QStringLiteral(".1"));
        QFile::rename(m_settings.logFilePath, m_settings.logFilePath + QStringLiteral(".1"));
    }
    QFile file(m_settings.logFilePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    // Owner-only read and write is set on every open, which covers a file just created by this
    // append.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n');
}

QUrl ErrorReporter::storeEndpoint(const QString &reportKey)
{
    const QUrl key(reportKey, QUrl::StrictMode);
    const QString project = key.path().section(u'/', -1);
    if (!key.isValid() || (key.scheme() != u"https" && key.scheme() != u"http") || key.host().isEmpty() ||
        key.userName().isEmpty() || project.isEmpty())
        return {};
    QUrl endpoint;
    endpoint.setScheme(key.scheme());
    endpoint.setHost(key.host());
    // A key without a port gives -1, which leaves the endpoint on the scheme's default port.
    endpoint.setPort(key.port());
    endpoint.setPath(QStringLiteral("/api/%1/store/").arg(project));
    return endpoint;
}

void ErrorReporter::send(const QJsonObject &event)
{
    const QUrl endpoint = storeEndpoint(m_settings.reportKey);
    if (endpoint.isEmpty())
        return;
    QNetworkRequest request(endpoint);
    // Reports go to the configured endpoint and nowhere else: a redirect is not followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QString publicKey = QUrl(m_settings.reportKey).userName();
    request.setRawHeader(
        "X-Report-Auth",
        QStringLiteral("key=%1, client=wendox/%2").arg(publicKey, m_settings.release).toUtf8());
    QNetworkReply *reply = m_network.post(request, QJsonDocument(event).toJson(QJsonDocument::Compact));
    // The reply is deleted after delivered is emitted. The lambda is tied to this reporter's
    // lifetime.
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // Reporting never reports its own failures.
        Q_EMIT delivered(reply->error() == QNetworkReply::NoError);
        reply->deleteLater();
    });
}

} // namespace wendox
