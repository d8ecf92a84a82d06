#include "authforms.h"

#include "authrules.h"
#include "sessioncontroller.h"

#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

namespace wendox {

void AuthForm::setSession(SessionController *session)
{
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
    if (map == m_errors)
        return;
    m_errors = map;
    Q_EMIT errorsChanged();
}

void AuthForm::failed(const FormAnswer &answer)
{
    setErrors(answer.fieldErrors);
}

QCoro::Task<> AuthForm::submitAndWait()
{
    if (m_submitting || !m_session)
        co_return;
    const QHash<QString, QString> invalid = validate();
    setErrors(invalid);
    if (!invalid.isEmpty())
        co_return;
    QPointer<AuthForm> guard(this);
    const std::shared_ptr<Transport> transport = m_session->transport();
    if (!transport) {
        failed(formAnswerFrom(false, {}, mainField()));
        co_return;
    }
    m_submitting = true;
    Q_EMIT submittingChanged();
    auto sending = submitForm(*transport, path(), body(), mainField());
    const FormAnswer answer = co_await std::move(sending);
    if (!guard)
        co_return;
    m_submitting = false;
    Q_EMIT submittingChanged();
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
    session()->navigate(auth::inAppPath(redirectTo, QStringLiteral("/auth")));
}

void ResetPasswordForm::failed(const FormAnswer &answer)
{
    AuthForm::failed(answer);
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
    return {{QStringLiteral("email"), m_email.trimmed().toLower()},
            {QStringLiteral("name"), m_name.trimmed()},
            {QStringLiteral("message"), m_message}};
}

void SupportRequestForm::succeeded(const FormAnswer &)
{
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
    const QString message = session()->queryValue(QStringLiteral("success"));
    if (message.isEmpty())
        return;
    Q_EMIT toastRequested(QStringLiteral("success"), message);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("email"), QString::fromLatin1(QUrl::toPercentEncoding(email())));
    session()->navigate(QStringLiteral("/auth/verify-email?") + query.toString(QUrl::FullyEncoded));
}

QHash<QString, QString> VerifyEmailForm::validate() const
{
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
    return {{QStringLiteral("email"), email().toLower()}, {QStringLiteral("token"), m_token}};
}

void VerifyEmailForm::succeeded(const FormAnswer &answer)
{
    Q_EMIT toastRequested(QStringLiteral("success"), QStringLiteral("Email verified successfully"));
    session()->continueSignedIn(answer.body.value(QStringLiteral("redirectTo")).toString(), true);
}

QCoro::Task<> VerifyEmailForm::resendAndWait()
{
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
    const bool ok = response && response->ok();
    if (response) {
        auto reading = readAll(response.value(), 1024 * 1024);
        const Result<QByteArray> body = co_await std::move(reading);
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
    const QString error = answer.value(QStringLiteral("error")).toString();
    Q_EMIT toastRequested(QStringLiteral("error"),
                          error.isEmpty() ? QStringLiteral("Failed to resend verification code") : error);
}

} // namespace wendox
