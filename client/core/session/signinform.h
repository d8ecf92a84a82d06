#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

namespace wendox {

class SessionController;
struct FormAnswer;

// The /auth screen: sign-in and account creation, the reset dialog and the
// identity-provider buttons. Owns the form state; the session does the rest.
class SignInForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(wendox::SessionController *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QString mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(QString returnTo READ returnTo NOTIFY sessionChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY errorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY errorsChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)
    Q_PROPERTY(QString startingProvider READ startingProvider NOTIFY startingProviderChanged)
    // provider -> {email, name}: the accounts last used with each provider.
    Q_PROPERTY(QVariantMap previews READ previews NOTIFY previewsChanged)
    // The text for the `error` of a failed provider sign-in, or empty.
    Q_PROPERTY(QString providerError READ providerError NOTIFY sessionChanged)
    Q_PROPERTY(QString resetEmail READ resetEmail WRITE setResetEmail NOTIFY resetChanged)
    Q_PROPERTY(bool canRequestReset READ canRequestReset NOTIFY resetChanged)
    Q_PROPERTY(bool resetSending READ resetSending NOTIFY resetChanged)
    Q_PROPERTY(QString resetError READ resetError NOTIFY resetChanged)
    Q_PROPERTY(QString resetMessage READ resetMessage NOTIFY resetChanged)

public:
    explicit SignInForm(QObject *parent = nullptr);

    static constexpr int resetCloseDelayMs = 2000;

    SessionController *session() const { return m_session; }
    void setSession(SessionController *session);
    QString mode() const { return m_mode; }
    bool isSignUp() const { return m_mode == u"signup"; }
    QString returnTo() const;
    QString email() const { return m_email; }
    QString password() const { return m_password; }
    void setEmail(const QString &email);
    void setPassword(const QString &password);
    QString emailError() const { return m_emailError; }
    QString passwordError() const { return m_passwordError; }
    bool submitting() const { return m_submitting; }
    QString startingProvider() const { return m_startingProvider; }
    bool canRequestReset() const;
    bool resetSending() const { return m_resetSending; }
    QString resetError() const { return m_resetError; }
    QString resetMessage() const { return m_resetMessage; }
    QString resetEmail() const { return m_resetEmail; }
    void setResetEmail(const QString &email);

    // Sends the form when its own checks pass; a second submit while one runs is ignored.
    Q_INVOKABLE void submit();
    // "Sign up" / "Log in": the other mode with an empty form.
    Q_INVOKABLE void switchMode();
    Q_INVOKABLE void requestReset();
    Q_INVOKABLE void cancelReset();
    Q_INVOKABLE void startProvider(const QString &provider);
    // "Use another account": forgets the provider's preview, then starts it.
    Q_INVOKABLE void startProviderWithAnotherAccount(const QString &provider);
    QVariantMap previews() const;
    QString providerError() const;

    // For tests: the running submit, when one runs.
    QCoro::Task<> submitAndWait();
    QCoro::Task<> requestResetAndWait();

Q_SIGNALS:
    void previewsChanged();
    void sessionChanged();
    void modeChanged();
    void emailChanged();
    void passwordChanged();
    void errorsChanged();
    void submittingChanged();
    void startingProviderChanged();
    void resetChanged();
    void resetFinished(); // the dialog closes itself
    void toastRequested(const QString &kind, const QString &message);

private:
    bool validate();
    void setSubmitting(bool submitting);
    void setErrors(const QString &email, const QString &password);
    void setMode(const QString &mode);
    void applyAnswer(const FormAnswer &answer);
    void finishReset(bool reached, int status, const QByteArray &body);

    QPointer<SessionController> m_session;
    QString m_mode = QStringLiteral("login");
    QString m_email;
    QString m_password;
    QString m_emailError;
    QString m_passwordError;
    bool m_submitting = false;
    QString m_startingProvider;
    QString m_resetEmail;
    bool m_resetSending = false;
    QString m_resetError;
    QString m_resetMessage;
};

} // namespace wendox
