/*
 * Implements the sign-in forms and the two-factor set-up. AuthForm::submitAndWait is the shared
 * path: it validates, shows field errors, sends path() and body() through submitForm on the
 * session's transport, and passes the FormAnswer to succeeded() or failed(). Subclasses supply
 * only those hooks, and opened() runs when a session is set. VerifyEmailForm adds its own resend
 * request. TotpSetup works apart from AuthForm. load() checks the security settings and starts
 * enrolment, confirmCode() confirms the code and collects backup codes, and the copy, save and
 * finish actions follow on the "backup" step.
 */
#include "authforms.h"

#include "authrules.h"
#include "files.h"
#include "router.h"
#include "sessioncontroller.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

namespace wendox {

void AuthForm::setSession(SessionController *session)
{
    // Setting the same session again returns early, so opened() runs once per distinct non-null
    // session, never for null.
    if (session == m_session)
        return;
    m_session = session;
    Q_EMIT sessionChanged();
    if (m_session)
        opened();
}

void AuthForm::setErrors(const QHash<QString, QString> &errors)
{
    QVariantMap map;
    for (auto it = errors.cbegin(); it != errors.cend(); ++it)
        map.insert(it.key(), it.value());
    // Comparing first means errorsChanged fires only when some field's message actually differs.
    if (map == m_errors)
        return;
    m_errors = map;
    Q_EMIT errorsChanged();
}

void AuthForm::failed(const FormAnswer &answer)
{
    // The default failure path shows only the per-field errors the answer carries.
    setErrors(answer.fieldErrors);
}

QCoro::Task<> AuthForm::submitAndWait()
{
    // Only one request runs at a time; a press while submitting, or with no session, does nothing.
    if (m_submitting || !m_session)
        co_return;
    const QHash<QString, QString> invalid = validate();
    setErrors(invalid);
    // Local errors are shown and stop the send; an empty map also clears errors left from an
    // earlier attempt.
    if (!invalid.isEmpty())
        co_return;
    QPointer<AuthForm> guard(this);
    const std::shared_ptr<Transport> transport = m_session->transport();
    if (!transport) {
        // With no transport the form fails at once through formAnswerFrom with reached false, and
        // submitting never turns true.
        failed(formAnswerFrom(false, {}, mainField()));
        co_return;
    }
    m_submitting = true;
    Q_EMIT submittingChanged();
    auto sending = submitForm(*transport, path(), body(), mainField());
    const FormAnswer answer = co_await std::move(sending);
    // The form may have been destroyed during the request; after that no member may be touched.
    if (!guard)
        co_return;
    m_submitting = false;
    Q_EMIT submittingChanged();
    // A cancelled request changes neither the errors nor the screen.
    if (answer.cancelled)
        co_return;
    if (answer.success)
        succeeded(answer);
    else
        failed(answer);
}

QString ResetPasswordForm::token() const
{
    return session() ? session()->queryValue(QStringLiteral("token")) : QString();
}

void ResetPasswordForm::opened()
{
    // Only a link from the e-mail leads here; without its token there is nothing to reset.
    if (token().isEmpty())
        session()->navigate(QStringLiteral("/auth"));
}

QHash<QString, QString> ResetPasswordForm::validate() const
{
    QHash<QString, QString> errors;
    // Both checks run, so the password and its confirmation can show errors at the same time.
    if (const QString error = auth::passwordError(m_password, auth::PasswordPolicy::WithoutSpecialCharacter);
        !error.isEmpty())
        errors.insert(QStringLiteral("password"), error);
    if (const QString error = auth::confirmPasswordError(m_password, m_confirmPassword); !error.isEmpty())
        errors.insert(QStringLiteral("confirmPassword"), error);
    return errors;
}

QString ResetPasswordForm::path() const
{
    return QStringLiteral("/api/auth/reset-password/confirm");
}

QJsonObject ResetPasswordForm::body() const
{
    return {{QStringLiteral("token"), token()},
            {QStringLiteral("password"), m_password},
            {QStringLiteral("confirmPassword"), m_confirmPassword}};
}

void ResetPasswordForm::succeeded(const FormAnswer &answer)
{
    Q_EMIT toastRequested(QStringLiteral("success"),
                          QStringLiteral("Password reset successfully. Redirecting..."));
    const QString redirectTo = answer.body.value(QStringLiteral("redirectTo")).toString();
    // inAppPath gets "/auth" as its fallback for the server's redirectTo.
    session()->navigate(auth::inAppPath(redirectTo, QStringLiteral("/auth")));
}

void ResetPasswordForm::failed(const FormAnswer &answer)
{
    AuthForm::failed(answer);
    // Toasts only when the request never reached the service; a reached failure shows its field
    // errors instead.
    if (!answer.reached)
        Q_EMIT toastRequested(QStringLiteral("error"),
                              QStringLiteral("An error occurred while resetting password"));
}

QHash<QString, QString> SupportRequestForm::validate() const
{
    return auth::supportRequestErrors(m_email, m_name, m_message);
}

QString SupportRequestForm::path() const
{
    return QStringLiteral("/api/auth/mfa-support");
}

QJsonObject SupportRequestForm::body() const
{
    // The email is trimmed and lower-cased and the name trimmed, while the message is sent exactly
    // as typed.
    return {{QStringLiteral("email"), m_email.trimmed().toLower()},
            {QStringLiteral("name"), m_name.trimmed()},
            {QStringLiteral("message"), m_message}};
}

void SupportRequestForm::succeeded(const FormAnswer &)
{
    // The page reads `sent`; nothing is reset, so the form stays sent after success.
    m_sent = true;
    Q_EMIT sentChanged();
}

QString VerifyEmailForm::email() const
{
    return session() ? session()->queryValue(QStringLiteral("email")) : QString();
}

void VerifyEmailForm::opened()
{
    // The address comes with the link from sign-up or sign-in; without it there is nothing to verify.
    if (email().isEmpty()) {
        session()->navigate(QStringLiteral("/auth"));
        return;
    }
    // A "success" query value is shown once as a toast.
    const QString message = session()->queryValue(QStringLiteral("success"));
    if (message.isEmpty())
        return;
    Q_EMIT toastRequested(QStringLiteral("success"), message);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("email"), QString::fromLatin1(QUrl::toPercentEncoding(email())));
    // The address navigated to carries only the email query item, dropping "success".
    session()->navigate(QStringLiteral("/auth/verify-email?") + query.toString(QUrl::FullyEncoded));
}

QHash<QString, QString> VerifyEmailForm::validate() const
{
    // Only the length is checked here: "12345" gets the error, a six-character code passes.
    if (m_token.size() != 6)
        return {{QStringLiteral("token"), QStringLiteral("Verification code must be 6 digits")}};
    return {};
}

QString VerifyEmailForm::path() const
{
    return QStringLiteral("/api/auth/verify-email");
}

QJsonObject VerifyEmailForm::body() const
{
    // The address from the query is lower-cased before it is sent, as in resendAndWait.
    return {{QStringLiteral("email"), email().toLower()}, {QStringLiteral("token"), m_token}};
}

void VerifyEmailForm::succeeded(const FormAnswer &answer)
{
    Q_EMIT toastRequested(QStringLiteral("success"), QStringLiteral("Email verified successfully"));
    session()->continueSignedIn(answer.body.value(QStringLiteral("redirectTo")).toString(), true);
}

QCoro::Task<> VerifyEmailForm::resendAndWait()
{
    // A press while resending, or with no session or transport, does nothing.
    if (m_resending || !session() || !session()->transport())
        co_return;
    QPointer<VerifyEmailForm> guard(this);
    const std::shared_ptr<Transport> transport = session()->transport();
    m_resending = true;
    Q_EMIT resendingChanged();
    FetchInit init;
    init.method = QStringLiteral("POST");
    init.body = QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("email"), email().toLower()}})
                                      .toJson(QJsonDocument::Compact));
    auto sending = serviceFetch(*transport, QStringLiteral("/api/auth/send-otp"), init);
    const Result<ServiceResponse> response = co_await std::move(sending);
    if (!guard)
        co_return;
    QJsonObject answer;
    // Success follows the response's status alone; the body is read only to find an error message.
    const bool ok = response && response->ok();
    if (response) {
        // Reading stops at 1 MiB (1024 × 1024 bytes); a body that fails to read or isn't a JSON
        // object leaves `answer` empty.
        auto reading = readAll(response.value(), 1024 * 1024);
        const Result<QByteArray> body = co_await std::move(reading);
        // Checked after each await, because the form may be destroyed while either the request or
        // the read is pending.
        if (!guard)
            co_return;
        if (body)
            answer = QJsonDocument::fromJson(body.value()).object();
    }
    m_resending = false;
    Q_EMIT resendingChanged();
    if (ok) {
        Q_EMIT toastRequested(QStringLiteral("success"),
                              QStringLiteral("New verification code sent to your email"));
        co_return;
    }
    // The service's "error" text is preferred; an empty or missing one falls back to the fixed
    // message.
    const QString error = answer.value(QStringLiteral("error")).toString();
    Q_EMIT toastRequested(QStringLiteral("error"),
                          error.isEmpty() ? QStringLiteral("Failed to resend verification code") : error);
}

// --- TotpVerifyForm ---

void TotpVerifyForm::setBackupMode(bool backup)
{
    if (backup == m_backupMode)
        return;
    m_backupMode = backup;
    // Both codes are cleared so a half-typed code from the other mode is never sent.
    m_code.clear();
    m_backupCode.clear();
    setErrors({});
    Q_EMIT valuesChanged();
}

QHash<QString, QString> TotpVerifyForm::validate() const
{
    if (m_backupMode) {
        // Both modes put their message under "code", the field mainField() names.
        if (const QString error = auth::backupCodeError(m_backupCode); !error.isEmpty())
            return {{QStringLiteral("code"), error}};
        return {};
    }
    if (m_code.size() != 6)
        return {{QStringLiteral("code"), QStringLiteral("Enter the 6-digit code")}};
    return {};
}

QString TotpVerifyForm::path() const
{
    return m_backupMode ? QStringLiteral("/api/auth/totp/verify-backup")
                        : QStringLiteral("/api/auth/totp/verify");
}

QJsonObject TotpVerifyForm::body() const
{
    // A backup code is trimmed; an app code is sent as typed.
    return {{QStringLiteral("code"), m_backupMode ? m_backupCode.trimmed() : m_code}};
}

void TotpVerifyForm::succeeded(const FormAnswer &answer)
{
    session()->continueSignedIn(answer.body.value(QStringLiteral("redirectTo")).toString(), false);
}

// --- TotpSetup ---

namespace {

QString securityPath()
{
    return QStringLiteral("/api/settings/account/security");
}
QString enrolInitPath()
{
    return QStringLiteral("/api/auth/totp/enrol-init");
}
QString enrolConfirmPath()
{
    return QStringLiteral("/api/auth/totp/enrol-confirm");
}
QJsonObject confirmBody(const QString &password, const QString &code)
{
    // Without a password the field is left out entirely, so an empty string is never sent.
    QJsonObject body{{QStringLiteral("code"), code}};
    if (!password.isEmpty())
        body.insert(QStringLiteral("password"), password);
    return body;
}
QString firstFieldError(const JsonAnswer &answer, const QString &field)
{
    // Reads the first message listed for `field` under form.errors in the answer body.
    return answer.body.value(QStringLiteral("form"))
        .toObject()
        .value(QStringLiteral("errors"))
        .toObject()
        .value(field)
        .toArray()
        .first()
        .toString();
}
QString securityAddress()
{
    return QStringLiteral("/settings/account/security");
}
QString backupFileName()
{
    return QStringLiteral("wendox-backup-codes.txt");
}
bool mfaEnabled(const JsonAnswer &answer)
{
    // Requires an ok answer and a true mfa.enabled flag; anything else counts as not enabled.
    return answer.ok() &&
           answer.body.value(QStringLiteral("mfa")).toObject().value(QStringLiteral("enabled")).toBool();
}

} // namespace

void TotpSetup::setSession(SessionController *session)
{
    if (session == m_session)
        return;
    m_session = session;
    // Setting the session does not load; start() must be called for that.
    Q_EMIT changed();
}

bool TotpSetup::forced() const
{
    return m_session && m_session->queryValue(QStringLiteral("force")) == u"1";
}

QString TotpSetup::groupedSecret() const
{
    QStringList groups;
    // Splits into groups of four: "ABCDEFGHIJ" becomes "ABCD EFGH IJ".
    for (qsizetype i = 0; i < m_secret.size(); i += 4)
        groups.append(m_secret.mid(i, 4));
    return groups.join(u' ');
}

QByteArray TotpSetup::backupFile(const QStringList &codes, const QDateTime &now)
{
    QStringList lines{QStringLiteral("Wendox two-factor backup codes"),
                      QStringLiteral("Saved: ") + now.toString(Qt::ISODate),
                      QStringLiteral("Each code can be used once. Store these somewhere safe."), QString()};
    lines.append(codes);
    // Three header lines, one blank line, one code per line, and a final newline.
    return lines.join(u'\n').toUtf8() + '\n';
}

QCoro::Task<> TotpSetup::load()
{
    QPointer<TotpSetup> guard(this);
    const std::shared_ptr<Transport> transport = m_session ? m_session->transport() : nullptr;
    // Without a transport the step stays as it was.
    if (!transport)
        co_return;
    m_step = QStringLiteral("loading");
    Q_EMIT changed();
    auto asking = fetchJson(*transport, securityPath());
    const JsonAnswer security = co_await std::move(asking);
    if (!guard)
        co_return;
    if (mfaEnabled(security)) {
        // An account that already has two-factor goes to the security page with replace() rather
        // than being enrolled again.
        m_session->router()->replace(securityAddress());
        co_return;
    }
    // Enrolment begins with a POST of an empty JSON object.
    auto starting = fetchJson(*transport, enrolInitPath(), jsonPost({}));
    const JsonAnswer enrolment = co_await std::move(starting);
    if (guard)
        applyEnrolment(enrolment);
}

void TotpSetup::applyEnrolment(const JsonAnswer &answer)
{
    const QJsonObject data = answer.body.value(QStringLiteral("data")).toObject();
    m_secret = data.value(QStringLiteral("secret")).toString();
    m_otpauthUri = data.value(QStringLiteral("otpauthUri")).toString();
    m_passwordRequired = data.value(QStringLiteral("passwordRequired")).toBool();
    // The step is "enrol" only when the request reached the service, wasn't a 404, succeeded, and
    // returned a secret and an otpauth URI; otherwise it is "unavailable".
    const bool available = answer.reached && answer.status != 404 && answer.succeeded() && !data.isEmpty() &&
                           !m_secret.isEmpty() && !m_otpauthUri.isEmpty();
    m_step = available ? QStringLiteral("enrol") : QStringLiteral("unavailable");
    Q_EMIT changed();
}

QCoro::Task<bool> TotpSetup::confirmCode(QString password, QString code)
{
    QPointer<TotpSetup> guard(this);
    const std::shared_ptr<Transport> transport = m_session ? m_session->transport() : nullptr;
    // Returns false with no visible change when there's no transport, a check is running, or the
    // code isn't 6 characters long.
    if (!transport || m_verifying || code.size() != 6)
        co_return false;
    // Asked before sending, so the password error shows without a request.
    if (m_passwordRequired && password.isEmpty()) {
        m_passwordError = QStringLiteral("Password is required");
        Q_EMIT changed();
        co_return false;
    }
    m_verifying = true;
    m_passwordError.clear();
    m_codeError.clear();
    Q_EMIT changed();
    auto sending = fetchJson(*transport, enrolConfirmPath(), jsonPost(confirmBody(password, code)));
    const JsonAnswer answer = co_await std::move(sending);
    if (!guard)
        co_return false;
    co_return applyConfirmation(answer);
}

bool TotpSetup::applyConfirmation(const JsonAnswer &answer)
{
    // Cleared before either branch, so a failed answer lets the code be sent again.
    m_verifying = false;
    if (!answer.succeeded()) {
        m_passwordError = firstFieldError(answer, QStringLiteral("password"));
        const QString field = firstFieldError(answer, QStringLiteral("code"));
        const QString error = answer.body.value(QStringLiteral("error")).toString();
        // A code field error wins. If there is none but a password error exists, the code shows
        // nothing, so only password errors leave codeError empty. Otherwise the top-level error is
        // shown, then the default text.
        m_codeError = !field.isEmpty()             ? field
                      : !m_passwordError.isEmpty() ? QString()
                      : !error.isEmpty()           ? error
                                                   : QStringLiteral("Verification failed. Try again.");
        Q_EMIT changed();
        return false;
    }
    Q_EMIT toastRequested(QStringLiteral("success"), QStringLiteral("Two-factor authentication enabled"));
    // Cleared first so codes from an earlier confirmation don't pile up.
    m_backupCodes.clear();
    const QJsonArray codes =
        answer.body.value(QStringLiteral("data")).toObject().value(QStringLiteral("backupCodes")).toArray();
    for (const QJsonValue &code : codes)
        m_backupCodes.append(code.toString());
    m_step = QStringLiteral("backup");
    Q_EMIT changed();
    return true;
}

bool TotpSetup::copy(const QString &text)
{
    // A clipboard exists only under a QGuiApplication; otherwise the copy fails.
    QClipboard *clipboard = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                ? QGuiApplication::clipboard()
                                : nullptr;
    if (!clipboard)
        return false;
    clipboard->setText(text);
    // Reading the text back tells whether the clipboard really took it.
    return clipboard->text() == text;
}

void TotpSetup::copySecret()
{
    if (copy(m_secret))
        Q_EMIT toastRequested(QStringLiteral("success"), QStringLiteral("Secret copied"));
    else
        Q_EMIT toastRequested(QStringLiteral("error"),
                              QStringLiteral("Copy failed — write the secret down manually"));
}

void TotpSetup::copyBackupCodes()
{
    if (copy(m_backupCodes.join(u'\n')))
        Q_EMIT toastRequested(QStringLiteral("success"), QStringLiteral("Backup codes copied"));
    else
        Q_EMIT toastRequested(QStringLiteral("error"),
                              QStringLiteral("Copy failed — save the codes manually"));
}

QCoro::Task<> TotpSetup::saveBackupCodes()
{
    QPointer<TotpSetup> guard(this);
    const std::shared_ptr<Transport> transport = m_session ? m_session->transport() : nullptr;
    if (!transport || m_backupCodes.isEmpty())
        co_return;
    auto saving =
        saveFile(*transport, backupFile(m_backupCodes, QDateTime::currentDateTime()), backupFileName());
    const Result<QString> saved = co_await std::move(saving);
    // Only failures get a toast; a successful save is silent.
    if (guard && !saved)
        Q_EMIT toastRequested(QStringLiteral("error"), saved.error());
}

void TotpSetup::finish()
{
    // Continuing waits until the user has confirmed the codes were saved (savedConfirmed, written
    // from QML).
    if (!m_savedConfirmed || !m_session)
        return;
    m_continuing = true;
    Q_EMIT changed();
    m_session->router()->push(securityAddress());
}

} // namespace wendox
