/*
 * Declares AuthForm, the base of the reset-password, support-request, verify-email and TOTP-verify
 * forms, plus TotpSetup for enrolling an authenticator app. Each form exposes its field values as
 * QML properties and fills the hooks validate(), path(), body(), mainField() and succeeded(),
 * which AuthForm::submitAndWait calls in turn. Setting the session triggers opened(). TotpSetup
 * keeps its own session pointer and a step string that the page switches on, with one changed()
 * signal for all its properties.
 */
#pragma once

#include "sessioncontroller.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantMap>

namespace wendox {

// What the small sign-in forms share: the session they act on, the values
// and errors per field, and one request at a time.
class AuthForm : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(wendox::SessionController *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QVariantMap errors READ errors NOTIFY errorsChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)

public:
    using QObject::QObject;

    SessionController *session() const { return m_session; }
    void setSession(SessionController *session);
    QVariantMap errors() const { return m_errors; }
    bool submitting() const { return m_submitting; }

    // Starts the request without waiting; callers that must wait for the answer use
    // submitAndWait().
    Q_INVOKABLE void submit() { submitAndWait(); }
    QCoro::Task<> submitAndWait();

Q_SIGNALS:
    void sessionChanged();
    void errorsChanged();
    void submittingChanged();
    // The shown code uses "success" or "error" as `kind`.
    void toastRequested(const QString &kind, const QString &message);

protected:
    // The form's own checks: field → message; empty lets it send.
    virtual QHash<QString, QString> validate() const = 0;
    // The service endpoint the form posts to.
    virtual QString path() const = 0;
    // The JSON sent; built at submit time from the current values.
    virtual QJsonObject body() const = 0;
    // The field name handed to submitForm and formAnswerFrom along with each answer.
    virtual QString mainField() const = 0;
    // Runs only for an answer that was neither cancelled nor failed.
    virtual void succeeded(const FormAnswer &answer) = 0;
    // By default it shows the answer's field errors; overrides call it and may add a toast.
    virtual void failed(const FormAnswer &answer);
    // Called from setSession with a non-null session, so overrides may use session() directly.
    virtual void opened() {}

    void setErrors(const QHash<QString, QString> &errors);

private:
    // A QPointer, so a destroyed session reads as null and submitAndWait stops early.
    QPointer<SessionController> m_session;
    QVariantMap m_errors;
    // True only while a request is in flight; it blocks a second submit.
    bool m_submitting = false;
};

// /auth/reset-password: a new password for the account of the link's token.
class ResetPasswordForm : public AuthForm {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString password MEMBER m_password NOTIFY valuesChanged)
    Q_PROPERTY(QString confirmPassword MEMBER m_confirmPassword NOTIFY valuesChanged)

public:
    using AuthForm::AuthForm;
    // Read from the session's "token" query value; empty without a session.
    QString token() const;

Q_SIGNALS:
    void valuesChanged();

protected:
    QHash<QString, QString> validate() const override;
    QString path() const override;
    QJsonObject body() const override;
    QString mainField() const override { return QStringLiteral("password"); }
    void succeeded(const FormAnswer &answer) override;
    void failed(const FormAnswer &answer) override;
    void opened() override;

private:
    QString m_password;
    QString m_confirmPassword;
};

// /auth/mfa-support: a request for help after losing the second factor.
class SupportRequestForm : public AuthForm {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email MEMBER m_email NOTIFY valuesChanged)
    Q_PROPERTY(QString name MEMBER m_name NOTIFY valuesChanged)
    Q_PROPERTY(QString message MEMBER m_message NOTIFY valuesChanged)
    Q_PROPERTY(bool sent READ sent NOTIFY sentChanged)

public:
    using AuthForm::AuthForm;
    bool sent() const { return m_sent; }

Q_SIGNALS:
    void valuesChanged();
    void sentChanged();

protected:
    QHash<QString, QString> validate() const override;
    QString path() const override;
    QJsonObject body() const override;
    // Support-request answers are tied to "form", not to one input.
    QString mainField() const override { return QStringLiteral("form"); }
    void succeeded(const FormAnswer &answer) override;

private:
    QString m_email;
    QString m_name;
    QString m_message;
    // Set by a successful send and never cleared.
    bool m_sent = false;
};

// /auth/verify-email: the six-digit code e-mailed to a new account.
class VerifyEmailForm : public AuthForm {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email NOTIFY sessionChanged)
    Q_PROPERTY(QString token MEMBER m_token NOTIFY valuesChanged)
    Q_PROPERTY(bool resending READ resending NOTIFY resendingChanged)

public:
    using AuthForm::AuthForm;
    // Read from the session's "email" query value, hence it notifies on sessionChanged.
    QString email() const;
    bool resending() const { return m_resending; }

    // "Resend code": POST /api/auth/send-otp for the address of the screen.
    Q_INVOKABLE void resend() { resendAndWait(); }
    QCoro::Task<> resendAndWait();

Q_SIGNALS:
    void valuesChanged();
    void resendingChanged();

protected:
    QHash<QString, QString> validate() const override;
    QString path() const override;
    QJsonObject body() const override;
    QString mainField() const override { return QStringLiteral("token"); }
    void succeeded(const FormAnswer &answer) override;
    void opened() override;

private:
    QString m_token;
    // Blocks a second resend while one is in flight.
    bool m_resending = false;
};

// /auth/totp-verify: the second factor, from the authenticator app or a backup code.
class TotpVerifyForm : public AuthForm {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool backupMode READ backupMode WRITE setBackupMode NOTIFY valuesChanged)
    Q_PROPERTY(QString code MEMBER m_code NOTIFY valuesChanged)
    Q_PROPERTY(QString backupCode MEMBER m_backupCode NOTIFY valuesChanged)

public:
    using AuthForm::AuthForm;
    bool backupMode() const { return m_backupMode; }
    // Switching modes clears both codes.
    void setBackupMode(bool backup);

Q_SIGNALS:
    void valuesChanged();

protected:
    QHash<QString, QString> validate() const override;
    QString path() const override;
    QJsonObject body() const override;
    QString mainField() const override { return QStringLiteral("code"); }
    void succeeded(const FormAnswer &answer) override;

private:
    // Selects the endpoint, the field validated and the value sent.
    bool m_backupMode = false;
    QString m_code;
    QString m_backupCode;
};

// /auth/totp-setup: enrolment of the authenticator app, then the backup codes.
class TotpSetup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(wendox::SessionController *session READ session WRITE setSession NOTIFY changed)
    // "loading", "unavailable", "enrol" or "backup".
    Q_PROPERTY(QString step READ step NOTIFY changed)
    Q_PROPERTY(bool forced READ forced NOTIFY changed)
    Q_PROPERTY(QString otpauthUri READ otpauthUri NOTIFY changed)
    Q_PROPERTY(QString groupedSecret READ groupedSecret NOTIFY changed)
    // The account's password is asked for again before the set-up is confirmed
    // (not for an account that signs in only through an identity provider).
    Q_PROPERTY(bool passwordRequired READ passwordRequired NOTIFY changed)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY changed)
    Q_PROPERTY(QString codeError READ codeError NOTIFY changed)
    Q_PROPERTY(bool verifying READ verifying NOTIFY changed)
    Q_PROPERTY(QStringList backupCodes READ backupCodes NOTIFY changed)
    Q_PROPERTY(bool savedConfirmed MEMBER m_savedConfirmed NOTIFY changed)
    Q_PROPERTY(bool continuing READ continuing NOTIFY changed)

public:
    using QObject::QObject;

    SessionController *session() const { return m_session; }
    void setSession(SessionController *session);
    QString step() const { return m_step; }
    // True when the address carries force=1.
    bool forced() const;
    QString otpauthUri() const { return m_otpauthUri; }
    QString secret() const { return m_secret; }
    // The secret in groups of four for reading it off the screen.
    QString groupedSecret() const;
    bool passwordRequired() const { return m_passwordRequired; }
    QString passwordError() const { return m_passwordError; }
    QString codeError() const { return m_codeError; }
    bool verifying() const { return m_verifying; }
    QStringList backupCodes() const { return m_backupCodes; }
    bool continuing() const { return m_continuing; }
    // The text of "wendox-backup-codes.txt", saved at `now`.
    static QByteArray backupFile(const QStringList &codes, const QDateTime &now);

    // Must be called for anything to load; setting the session alone doesn't.
    Q_INVOKABLE void start() { load(); }
    // Starts the confirmation without waiting; confirmCode() returns whether it succeeded.
    Q_INVOKABLE void confirm(const QString &password, const QString &code) { confirmCode(password, code); }
    Q_INVOKABLE void copySecret();
    Q_INVOKABLE void copyBackupCodes();
    // Saves the codes as a text file through the session's transport.
    Q_INVOKABLE void downloadBackupCodes() { saveBackupCodes(); }
    // Does nothing until savedConfirmed is true.
    Q_INVOKABLE void finish();

    QCoro::Task<> load();
    QCoro::Task<bool> confirmCode(QString password, QString code);
    QCoro::Task<> saveBackupCodes();

Q_SIGNALS:
    void changed();
    void toastRequested(const QString &kind, const QString &message);

private:
    // Turns the enrol-init answer into the secret, the URI and the step.
    void applyEnrolment(const JsonAnswer &answer);
    // Sets the errors or the backup codes and returns whether confirmation succeeded.
    bool applyConfirmation(const JsonAnswer &answer);
    // Returns true only if the clipboard read back the same text.
    bool copy(const QString &text);

    QPointer<SessionController> m_session;
    // Starts at "loading" so the page shows nothing else before load() answers.
    QString m_step = QStringLiteral("loading");
    QString m_secret;
    QString m_otpauthUri;
    bool m_passwordRequired = false;
    QString m_passwordError;
    QString m_codeError;
    bool m_verifying = false;
    QStringList m_backupCodes;
    // Written from QML through the MEMBER property; finish() requires it.
    bool m_savedConfirmed = false;
    // Set by finish() so the page can show it is moving on.
    bool m_continuing = false;
};

} // namespace wendox
