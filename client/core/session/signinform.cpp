/*
 * Holds the sign-in screen's state and leaves the work to the session controller: submit
 * validates, sends through signIn and puts the answer's field messages back on the form. The reset
 * dialog posts the entered address itself and closes two seconds after a success. Provider buttons
 * call startProviderSignIn and show which provider is starting until it returns. Mode, return
 * address and provider error text come from the query of the session's current address.
 */
#include "signinform.h"

#include "authrules.h"
#include "localstore.h"
#include "providerpreviews.h"
#include "sessioncontroller.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace wendox {

namespace {

QString resetPath()
{
    return QStringLiteral("/api/auth/reset-password");
}

FetchInit resetRequest(const QString &email)
{
    FetchInit init;
    init.method = QStringLiteral("POST");
    const QJsonObject body{{QStringLiteral("email"), email.trimmed().toLower()}};
    init.body = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
    return init;
}

} // namespace

SignInForm::SignInForm(QObject *parent)
    : QObject(parent)
{}

void SignInForm::setSession(SessionController *session)
{
    if (session == m_session)
        return;
    m_session = session;
    // The mode comes from the address's `mode` query value: only "signup" picks account creation,
    // and any other value or none gives login. It is read only when the session changes.
    if (m_session)
        setMode(m_session->queryValue(QStringLiteral("mode")) == u"signup" ? QStringLiteral("signup")
                                                                           : QStringLiteral("login"));
    Q_EMIT sessionChanged();
}

QString SignInForm::returnTo() const
{
    if (!m_session)
        return auth::inAppPath({});
    const QString given = m_session->queryValue(QStringLiteral("returnTo"));
    // Signed out, the window shows this form on whatever address it is at (a
    // link that arrived, a restored tab): signing in goes back there.
    const QString path = m_session->path();
    const bool signInAddress =
        path == u"/auth" || path.startsWith(u"/auth/") || path == u"/login" || path == u"/register";
    // An explicit returnTo wins. Without one, a form shown on an address such as
    // /projects/7?tab=files returns to that whole address, while on /auth or /login it uses
    // inAppPath of an empty value.
    if (given.isEmpty() && !signInAddress)
        return auth::inAppPath(m_session->address());
    return auth::inAppPath(given);
}

void SignInForm::setEmail(const QString &email)
{
    if (email == m_email)
        return;
    m_email = email;
    Q_EMIT emailChanged();
}

void SignInForm::setPassword(const QString &password)
{
    if (password == m_password)
        return;
    m_password = password;
    Q_EMIT passwordChanged();
}

void SignInForm::setMode(const QString &mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    Q_EMIT modeChanged();
}

void SignInForm::setErrors(const QString &email, const QString &password)
{
    if (email == m_emailError && password == m_passwordError)
        return;
    m_emailError = email;
    m_passwordError = password;
    Q_EMIT errorsChanged();
}

void SignInForm::setSubmitting(bool submitting)
{
    if (submitting == m_submitting)
        return;
    m_submitting = submitting;
    Q_EMIT submittingChanged();
}

bool SignInForm::validate()
{
    // Today's password rules are for new passwords: an account whose password
    // was set under older rules must still be able to sign in.
    const auth::PasswordPolicy policy =
        isSignUp() ? auth::PasswordPolicy::WithSpecialCharacter : auth::PasswordPolicy::Entered;
    // The e-mail is checked lower-cased. Both messages are set at once, so one errorsChanged
    // covers them; an empty message means the field passed.
    setErrors(auth::emailError(m_email.toLower()), auth::passwordError(m_password, policy));
    return m_emailError.isEmpty() && m_passwordError.isEmpty();
}

void SignInForm::switchMode()
{
    setMode(isSignUp() ? QStringLiteral("login") : QStringLiteral("signup"));
    setEmail({});
    setPassword({});
    setErrors({}, {});
}

void SignInForm::applyAnswer(const FormAnswer &answer)
{
    setSubmitting(false);
    // Submitting is cleared on every answer. A success leaves navigation to the session, and a
    // cancelled request changes no message. Otherwise a field the answer does not name gets an
    // empty message, so errors from an earlier attempt disappear.
    if (answer.success || answer.cancelled)
        return;
    setErrors(answer.fieldErrors.value(QStringLiteral("email")),
              answer.fieldErrors.value(QStringLiteral("password")));
    if (isSignUp() && answer.body.value(QStringLiteral("accountExists")).toBool()) {
        // The entered values stay: the person only has to log in.
        setMode(QStringLiteral("login"));
        Q_EMIT toastRequested(QStringLiteral("info"),
                              QStringLiteral("You already have an account. Log in to continue."));
    }
}

void SignInForm::submit()
{
    submitAndWait();
}

QCoro::Task<> SignInForm::submitAndWait()
{
    // The running check comes first, so a repeated submit neither re-validates nor sends. Failed
    // validation shows its messages without sending.
    if (m_submitting || !m_session || !validate())
        co_return;
    QPointer<SignInForm> guard(this);
    setSubmitting(true);
    auto sending = m_session->signIn(m_email, m_password, returnTo(), isSignUp());
    const FormAnswer answer = co_await std::move(sending);
    if (guard)
        applyAnswer(answer);
}

bool SignInForm::canRequestReset() const
{
    return auth::canRequestPasswordReset(m_resetEmail) && !m_resetSending;
}

void SignInForm::setResetEmail(const QString &email)
{
    if (email == m_resetEmail)
        return;
    m_resetEmail = email;
    Q_EMIT resetChanged();
}

void SignInForm::cancelReset()
{
    m_resetEmail.clear();
    m_resetError.clear();
    m_resetMessage.clear();
    Q_EMIT resetChanged();
}

void SignInForm::requestReset()
{
    requestResetAndWait();
}

QCoro::Task<> SignInForm::requestResetAndWait()
{
    if (!canRequestReset() || !m_session || !m_session->transport())
        co_return;
    QPointer<SignInForm> guard(this);
    const std::shared_ptr<Transport> transport = m_session->transport();
    // Marking the send and clearing the last outcome before the request lets the dialog show
    // progress; resetChanged also reports canRequestReset turning false.
    m_resetSending = true;
    m_resetError.clear();
    m_resetMessage.clear();
    Q_EMIT resetChanged();
    auto sending = serviceFetch(*transport, resetPath(), resetRequest(m_resetEmail));
    const Result<ServiceResponse> response = co_await std::move(sending);
    if (!guard)
        co_return;
    if (!response) {
        finishReset(false, 0, {});
        co_return;
    }
    auto reading = readAll(response.value(), 1024 * 1024);
    const Result<QByteArray> body = co_await std::move(reading);
    // A body that could not be read counts as not reached; its status is passed on but then
    // ignored.
    if (guard)
        finishReset(body.ok(), response->status, body ? body.value() : QByteArray());
}

void SignInForm::finishReset(bool reached, int status, const QByteArray &body)
{
    m_resetSending = false;
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    // Success needs a 2xx status and `success` true. An empty or non-JSON body gives an empty
    // object, so a 200 with no body fails with the default message.
    const bool ok =
        reached && status >= 200 && status <= 299 && answer.value(QStringLiteral("success")).toBool();
    if (!ok) {
        const QString error = answer.value(QStringLiteral("error")).toString();
        m_resetError = error.isEmpty() ? QStringLiteral("Failed to send reset password email") : error;
        Q_EMIT resetChanged();
        Q_EMIT toastRequested(QStringLiteral("error"), m_resetError);
        return;
    }
    m_resetMessage = QStringLiteral("Check your email for password reset instructions!");
    Q_EMIT resetChanged();
    Q_EMIT toastRequested(QStringLiteral("success"),
                          QStringLiteral("Password reset email sent successfully"));
    // The timer is tied to this form and does not fire once it is destroyed; it empties the dialog
    // and signals it to close.
    QTimer::singleShot(resetCloseDelayMs, this, [this] {
        cancelReset();
        Q_EMIT resetFinished();
    });
}

void SignInForm::startProvider(const QString &provider)
{
    // Only one provider start runs at a time. The starting name is cleared when
    // startProviderSignIn returns, whether or not the browser opened.
    if (!m_startingProvider.isEmpty() || !m_session)
        return;
    m_startingProvider = provider;
    Q_EMIT startingProviderChanged();
    // The coroutine takes its arguments by value, so they live in its frame across the await; the
    // QPointer tells whether the form still exists afterwards.
    auto run = [](QPointer<SignInForm> self, SessionController *session, QString name,
                  QString target) -> QCoro::Task<> {
        auto opening = session->startProviderSignIn(name, target);
        co_await std::move(opening);
        if (self) {
            self->m_startingProvider.clear();
            Q_EMIT self->startingProviderChanged();
        }
    };
    run(this, m_session, provider, returnTo());
}

void SignInForm::startProviderWithAnotherAccount(const QString &provider)
{
    if (!m_startingProvider.isEmpty())
        return;
    wendox::previews::forget(LocalStore::instance(), provider);
    Q_EMIT previewsChanged();
    startProvider(provider);
}

QVariantMap SignInForm::previews() const
{
    return wendox::previews::read(LocalStore::instance());
}

QString SignInForm::providerError() const
{
    const QString code = m_session ? m_session->queryValue(QStringLiteral("error")) : QString();
    // No `error` query value means no message. desktop_oauth_failed and the two token codes get
    // their own texts, and any other code gets the general one.
    if (code.isEmpty())
        return {};
    if (code == u"desktop_oauth_failed")
        return QStringLiteral("The sign-in page could not be opened in your browser. Please try again.");
    if (code == u"missing_token" || code == u"token_exchange_failed")
        return QStringLiteral("Sign-in with your provider did not complete. Please try again.");
    return QStringLiteral("Something went wrong while signing in. Please try again.");
}

} // namespace wendox
