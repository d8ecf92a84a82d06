/*
 * Backs three dialogs with server requests: a contact form whose texts and endpoint depend on its
 * kind, an organisation search-and-join dialog, and a loader for the user's memberships. Each
 * takes the session set on it, or else the one SessionController::of finds, uses that session's
 * transport, and returns quietly when there is none. Requests go through fetchJson and are awaited
 * inside coroutines, and a QPointer guard taken before the await keeps the code off an object
 * destroyed meanwhile. Busy or loading flags turn away a second request until the first has
 * returned.
 */
#include "frameforms.h"

#include "sessioncontroller.h"
#include "transport.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QUrlQuery>

namespace wendox {

Q_DECLARE_LOGGING_CATEGORY(lcFrame)

namespace {

// Per-kind texts and endpoint path, stored as UTF-8 literals and converted on each read.
struct ContactTexts {
    const char *path;
    const char *title;
    const char *subjectLabel;
    const char *subjectPlaceholder;
    const char *messagePlaceholder;
    const char *submit;
    const char *thanks;
    const char *fallback;
};

// Any kind other than "feedback" or "refer", including an empty one, gets the support texts and
// endpoint.
const ContactTexts &contactTexts(const QString &kind)
{
    static const ContactTexts support{"/api/support",
                                      "Support",
                                      "Subject",
                                      "Brief description of your support request",
                                      "Detailed support request...",
                                      "Submit Support Request",
                                      "We'll get back to you shortly!",
                                      "Failed to send support request"};
    static const ContactTexts feedback{"/api/feedback",
                                       "Feedback",
                                       "Subject",
                                       "Brief description of your feedback",
                                       "Detailed feedback...",
                                       "Submit Feedback",
                                       "Thank you for your feedback!",
                                       "Failed to send feedback"};
    static const ContactTexts refer{"/api/referandearn",           "Refer & Earn",
                                    "Referral Organisation",       "Who are you referring Wendox to?",
                                    "Details of your referral...", "Submit Referral",
                                    "Thank you for your help!",    "Failed to send referral"};
    if (kind == u"feedback")
        return feedback;
    if (kind == u"refer")
        return refer;
    return support;
}

// Subject and message are trimmed here; the e-mail is sent as read from the session user.
QJsonObject contactBody(const QString &email, const QString &subject, const QString &message)
{
    return {{QStringLiteral("email"), email},
            {QStringLiteral("subject"), subject.trimmed()},
            {QStringLiteral("message"), message.trimmed()}};
}

// Blank fields are left out of the query, and kept values are trimmed before they are encoded.
QString searchPath(const QString &name, const QString &businessNumber)
{
    QUrlQuery query;
    const auto add = [&](const QString &key, const QString &value) {
        if (!value.trimmed().isEmpty())
            query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value.trimmed())));
    };
    add(QStringLiteral("name"), name);
    add(QStringLiteral("businessNumber"), businessNumber);
    return QStringLiteral("/api/organisations/search?") + query.toString(QUrl::FullyEncoded);
}

QString joinPath()
{
    return QStringLiteral("/api/organisations/join");
}
// The message key is present only when a non-blank message was given.
QJsonObject joinBody(const QString &organisationId, const QString &message)
{
    QJsonObject body{{QStringLiteral("organisationId"), organisationId}};
    if (!message.trimmed().isEmpty())
        body.insert(QStringLiteral("message"), message.trimmed());
    return body;
}
QString applicationsPath()
{
    return QStringLiteral("/api/user/applications");
}
QString revokePath()
{
    return QStringLiteral("/api/user/applications/revoke");
}
QJsonObject revokeBody(const QString &applicationId)
{
    return {{QStringLiteral("applicationId"), applicationId}};
}
QString membershipsPath()
{
    return QStringLiteral("/api/organisations/user");
}
// Uses the server's "error" text when the body has one, else the given fallback.
QString errorOf(const JsonAnswer &answer, const char *fallback)
{
    const QString error = answer.body.value(QStringLiteral("error")).toString();
    return error.isEmpty() ? QString::fromUtf8(fallback) : error;
}

} // namespace

// --- ContactForm ---

ContactForm::ContactForm(QObject *parent)
    : QObject(parent)
{}

SessionController *ContactForm::session() const
{
    return m_session ? m_session.data() : SessionController::of(this);
}

void ContactForm::setKind(const QString &kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    Q_EMIT textsChanged();
}

QString ContactForm::title() const
{
    return QString::fromUtf8(contactTexts(m_kind).title);
}
QString ContactForm::subjectLabel() const
{
    return QString::fromUtf8(contactTexts(m_kind).subjectLabel);
}
QString ContactForm::subjectPlaceholder() const
{
    return QString::fromUtf8(contactTexts(m_kind).subjectPlaceholder);
}
QString ContactForm::messagePlaceholder() const
{
    return QString::fromUtf8(contactTexts(m_kind).messagePlaceholder);
}
QString ContactForm::submitText() const
{
    return QString::fromUtf8(contactTexts(m_kind).submit);
}
QString ContactForm::thanksText() const
{
    return QString::fromUtf8(contactTexts(m_kind).thanks);
}
QString ContactForm::fallbackError() const
{
    return QString::fromUtf8(contactTexts(m_kind).fallback);
}

QString ContactForm::email() const
{
    SessionController *s = session();
    return s ? s->user().value(QStringLiteral("email")).toString() : QString();
}

// The e-mail comes from the session user, so without a session or an e-mail the form cannot be
// sent, whatever is typed.
bool ContactForm::canSubmit() const
{
    return !m_submitting && !email().trimmed().isEmpty() && !m_subject.trimmed().isEmpty() &&
           !m_message.trimmed().isEmpty();
}

// Clears only the fields and the outcome; the kind, and with it the texts, stay.
void ContactForm::reset()
{
    m_subject.clear();
    m_message.clear();
    m_sent = false;
    m_error.clear();
    Q_EMIT stateChanged();
}

QCoro::Task<bool> ContactForm::send()
{
    QPointer<ContactForm> guard(this);
    SessionController *s = session();
    const std::shared_ptr<Transport> transport = s ? s->transport() : nullptr;
    // canSubmit also checks m_submitting, so a second submit while one is running returns false.
    if (!transport || !canSubmit())
        co_return false;
    m_submitting = true;
    m_error.clear();
    Q_EMIT stateChanged();
    const QString path = QString::fromUtf8(contactTexts(m_kind).path);
    auto sending = fetchJson(*transport, path, jsonPost(contactBody(email(), m_subject, m_message)));
    const JsonAnswer answer = co_await std::move(sending);
    if (!guard)
        co_return false;
    // Success is judged by succeeded(). A failure without an "error" text gets the kind's fallback
    // message in finish.
    co_return finish(answer.succeeded(), answer.body.value(QStringLiteral("error")).toString());
}

bool ContactForm::finish(bool ok, const QString &error)
{
    m_submitting = false;
    m_sent = ok;
    // A success clears any earlier error, and the subject and message stay until reset.
    m_error = ok ? QString() : (error.isEmpty() ? fallbackError() : error);
    Q_EMIT stateChanged();
    return ok;
}

// --- JoinOrganisation ---

JoinOrganisation::JoinOrganisation(QObject *parent)
    : QObject(parent)
{}

SessionController *JoinOrganisation::session() const
{
    return m_session ? m_session.data() : SessionController::of(this);
}

// Emits even when the value is unchanged, so results or error set just before are published by the
// same signal.
void JoinOrganisation::setBusy(bool busy)
{
    m_busy = busy;
    Q_EMIT changed();
}

QCoro::Task<> JoinOrganisation::find(QString name, QString businessNumber)
{
    QPointer<JoinOrganisation> guard(this);
    SessionController *s = session();
    const std::shared_ptr<Transport> transport = s ? s->transport() : nullptr;
    // A blank name returns without a request and leaves the earlier results and the searched flag
    // as they were.
    if (!transport || name.trimmed().isEmpty() || m_busy)
        co_return;
    setBusy(true);
    auto asking = fetchJson(*transport, searchPath(name, businessNumber));
    const JsonAnswer answer = co_await std::move(asking);
    if (!guard)
        co_return;
    m_searched = true;
    m_error = answer.succeeded() ? QString() : errorOf(answer, "Failed to search organisations");
    // Read from the body even on failure, so a failed answer without an "organisations" array
    // empties the list.
    m_results = answer.body.value(QStringLiteral("organisations")).toArray().toVariantList();
    setBusy(false);
}

QCoro::Task<bool> JoinOrganisation::requestToJoin(QString organisationId, QString name, QString message)
{
    QPointer<JoinOrganisation> guard(this);
    SessionController *s = session();
    const std::shared_ptr<Transport> transport = s ? s->transport() : nullptr;
    if (!transport || m_busy)
        co_return false;
    // Shares the busy flag with search and revoke, so only one of these requests runs at a time.
    setBusy(true);
    auto sending = fetchJson(*transport, joinPath(), jsonPost(joinBody(organisationId, message)));
    const JsonAnswer answer = co_await std::move(sending);
    if (!guard)
        co_return false;
    // Busy is cleared before the answer is examined, so both outcomes leave the dialog usable
    // again.
    setBusy(false);
    if (!answer.succeeded()) {
        Q_EMIT toastRequested(QStringLiteral("error"), errorOf(answer, "Failed to send join request"));
        co_return false;
    }
    // The name only fills the message; the request itself carries just the id.
    Q_EMIT toastRequested(
        QStringLiteral("success"),
        QStringLiteral("Join request sent to %1. Awaiting approval from organisation admins.").arg(name));
    co_return true;
}

QCoro::Task<> JoinOrganisation::fetchApplications()
{
    QPointer<JoinOrganisation> guard(this);
    SessionController *s = session();
    const std::shared_ptr<Transport> transport = s ? s->transport() : nullptr;
    if (!transport)
        co_return;
    // Not gated by busy and leaves it untouched, so it may run alongside a search or join.
    auto loading = fetchJson(*transport, applicationsPath());
    const JsonAnswer answer = co_await std::move(loading);
    if (!guard)
        co_return;
    // A failed answer carries no "applications" array and so clears the list.
    m_applications = answer.body.value(QStringLiteral("applications")).toArray().toVariantList();
    Q_EMIT changed();
}

QCoro::Task<bool> JoinOrganisation::revokeApplication(QString applicationId)
{
    QPointer<JoinOrganisation> guard(this);
    SessionController *s = session();
    const std::shared_ptr<Transport> transport = s ? s->transport() : nullptr;
    if (!transport || m_busy)
        co_return false;
    setBusy(true);
    auto sending = fetchJson(*transport, revokePath(), jsonPost(revokeBody(applicationId)));
    const JsonAnswer answer = co_await std::move(sending);
    if (!guard)
        co_return false;
    setBusy(false);
    if (!answer.succeeded()) {
        Q_EMIT toastRequested(QStringLiteral("error"), errorOf(answer, "Failed to revoke application"));
        co_return false;
    }
    Q_EMIT toastRequested(QStringLiteral("success"), QStringLiteral("Application revoked successfully"));
    // The list is fetched again after a revoke, and the task resolves true only once that reload
    // has finished.
    auto reload = fetchApplications();
    co_await std::move(reload);
    co_return true;
}

// --- OrganisationMemberships ---

OrganisationMemberships::OrganisationMemberships(QObject *parent)
    : QObject(parent)
{}

QCoro::Task<> OrganisationMemberships::fetch()
{
    QPointer<OrganisationMemberships> guard(this);
    SessionController *s = m_session ? m_session.data() : SessionController::of(this);
    const std::shared_ptr<Transport> transport = s ? s->transport() : nullptr;
    // A second fetch while one is running is dropped.
    if (!transport || m_loading)
        co_return;
    m_loading = true;
    Q_EMIT changed();
    auto loading = fetchJson(*transport, membershipsPath());
    const JsonAnswer answer = co_await std::move(loading);
    // If the object was destroyed during the await, nothing is applied and m_loading is never
    // reset.
    if (guard)
        apply(answer.ok(), answer.bytes);
}

void OrganisationMemberships::apply(bool ok, const QByteArray &body)
{
    m_loading = false;
    m_rows.clear();
    // The memberships are expected as a top-level JSON array in the raw bytes.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // A failure is only logged. The rows are already cleared and array() of a non-array yields
    // nothing, so the menu ends up empty.
    if (!ok || !document.isArray())
        qCWarning(lcFrame) << "[Organisations] the membership list could not be loaded";
    for (const QJsonValue &v : document.array()) {
        const QJsonObject row = v.toObject();
        const QString name =
            row.value(QStringLiteral("organisation")).toObject().value(QStringLiteral("name")).toString();
        m_rows.append(QVariantMap{
            {QStringLiteral("organisationId"), row.value(QStringLiteral("organisationId")).toString()},
            {QStringLiteral("name"), name.isEmpty() ? QStringLiteral("Unknown") : name}});
    }
    Q_EMIT changed();
}

} // namespace wendox
