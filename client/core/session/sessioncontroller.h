#pragma once

#include "failure.h"
#include "transport.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace wendox {

class DeepLinkHandler;
class Router;

// A sign-in form's answer after the common handling: on failure each field's
// first message, the service's `error` (or the transport failure) on the
// form's main field.
struct FormAnswer {
    bool success = false;
    bool reached = true; // false: the request did not reach the service
    bool cancelled = false;
    QJsonObject body;
    QHash<QString, QString> fieldErrors;
};

// Sends one sign-in form and applies the common answer handling.
QCoro::Task<FormAnswer> submitForm(Transport &transport, QString path, QJsonObject body, QString mainField);
// The same handling for an answer already read (or not read: `reached` false).
FormAnswer formAnswerFrom(bool reached, const QByteArray &body, const QString &mainField);

// The session as the client sees it: whether someone is signed in, who, and
// the in-app address the window shows. The cookies in the shell's store are
// the session; this keeps no secret of its own.
class SessionController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Session)
    QML_SINGLETON
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QVariantMap user READ user NOTIFY userChanged)
    Q_PROPERTY(QString userName READ userName NOTIFY userChanged)
    Q_PROPERTY(QString address READ address NOTIFY addressChanged)
    Q_PROPERTY(QString path READ path NOTIFY addressChanged)
    Q_PROPERTY(QVariantMap layout READ layout NOTIFY layoutChanged)

public:
    // Failed: the first check found no usable service (unreachable, or a server
    // error) and nothing was kept to start from.
    enum class Status { Checking, SignedOut, SignedIn, Failed };
    Q_ENUM(Status)

    struct Hooks {
        // Opens an address in the system browser; false when that failed.
        std::function<QCoro::Task<bool>(QUrl)> openExternal;
        // The system's time-zone name ("Australia/Sydney").
        std::function<QString()> timeZone;
        // Milliseconds since the epoch.
        std::function<qint64()> now;
    };

    // Where the signed-in layout is kept on this machine between runs: a
    // start-up draws from the last one at once while the service confirms it.
    struct LayoutCopies {
        std::function<std::optional<QVariantMap>()> kept;
        std::function<void(const QVariantMap &)> keep;
        // Drops the kept layout with every copy of the account's screens.
        std::function<void()> forget;
    };

    explicit SessionController(std::shared_ptr<Transport> transport, Hooks hooks = {},
                               QObject *parent = nullptr);
    ~SessionController() override;
    static SessionController *create(QQmlEngine *, QJSEngine *);
    // The session of the engine a QML-made object lives in; null outside QML.
    static SessionController *of(const QObject *object);

    std::shared_ptr<Transport> transport() const { return m_transport; }
    // The window's router: the session moves the window between sign-in and the application.
    Router *router() const { return m_router; }
    Status status() const { return m_status; }
    QVariantMap user() const { return m_user; }
    QString userName() const;
    QString address() const;
    QString path() const;
    QString queryValue(const QString &key) const;
    // The root of the navigation context: `id`, `user`, `header` and
    // `userSetupProgress` of the last good /api/layout answer.
    QVariantMap layout() const { return m_layout; }

    void setLayoutCopies(LayoutCopies copies) { m_copies = std::move(copies); }

    // The layout check gives up after 15 seconds (shorter in tests).
    void setLayoutTimeout(int milliseconds) { m_layoutTimeoutMs = milliseconds; }

    // Start-up: asks the service who is signed in (GET /api/layout). A user
    // signs in; a 401, or any other outcome without a user, signs out. Later
    // calls reload the layout ("app:layout"); a failure keeps the last one.
    QCoro::Task<> check();
    // POST /api/auth/login or /api/auth/signup with the sign-in form (already
    // validated); on success sends the time zone (login), reloads the layout
    // and goes to the answer's `redirectTo`.
    QCoro::Task<FormAnswer> signIn(QString email, QString password, QString returnTo, bool signUp);
    // After a further sign-in step succeeded (e-mail verified, second factor):
    // sends the time zone when asked, reloads the layout and goes to
    // `redirectTo` ("/dashboard" when empty).
    QCoro::Task<> continueSignedIn(QString redirectTo, bool sendTimeZone);
    // POST /api/auth/signout (a failure is only logged); then, whatever the
    // service answered, this machine forgets the session (the service's cookies
    // and the kept layout) and is signed out at /auth.
    QCoro::Task<> signOut();
    // A "wendox://oauth-callback" link: checks its state value, exchanges its token.
    QCoro::Task<> completeProviderSignIn(QString link);

    // Opens the provider's sign-in in the system browser with a new one-time
    // state value; false (and /auth?error=desktop_oauth_failed) when it could not.
    QCoro::Task<bool> startProviderSignIn(QString provider, QString returnTo);
    // The address startProviderSignIn opens, with a new state value each time
    // (awaited from now on, also by a later run of the program); empty for an
    // unknown provider.
    QUrl providerUrl(const QString &provider, const QString &returnTo);
    // How long a provider sign-in may take between its start and its callback.
    static constexpr qint64 providerStateLifetimeMs = 10 * 60 * 1000;
    // Set by a provider sign-in, for the frame to fetch the account previews.
    bool providerInfoPending() const { return m_providerInfoPending; }

    // Listens to scheme links from now on (sign-in callbacks and in-app addresses).
    void attachLinks(DeepLinkHandler *handler);

    Q_INVOKABLE void navigate(const QString &address);
    // The window's start: signed in at once from the kept layout, if any, then
    // the check; a 401 still signs out, an unreachable service keeps the copy.
    Q_INVOKABLE void startCheck();
    // "Reload" of the failure page: checks again from the start.
    Q_INVOKABLE void retryStart();
    Q_INVOKABLE void startSignOut();
    Q_INVOKABLE void startProvider(const QString &provider, const QString &returnTo);
    // The service's help centre in the system browser, or one of its pages ("setup/project-code").
    Q_INVOKABLE void openHelp(const QString &page = QString());
    // A new e-mail to the support address in the system's mail program.
    Q_INVOKABLE void reportBug();

Q_SIGNALS:
    void statusChanged();
    void userChanged();
    void addressChanged();
    void layoutChanged();
    // A toast for whatever screen is showing: kind "success", "error" or "info".
    void toastRequested(const QString &kind, const QString &message);

private:
    void setStatus(Status status);
    void setUser(const QVariantMap &user);
    bool applyLayout(int status, const QByteArray &body);
    void signedInWith(const QVariantMap &layout, bool firstCheck);
    void signedOut();
    void finishSignOut();
    void finishSignIn(const QString &redirectTo);
    qint64 now() const;
    QJsonObject timeZoneBody() const;
    void beginLayoutLoad();
    void failProviderStart();
    struct Callback {
        QString token;
        QString returnTo;
        QString refusal; // the /auth error code when the link is refused
    };
    Callback readCallback(const QString &link);
    void finishProviderSignIn(bool reached, const QByteArray &body, const QString &linkReturnTo);
    // After a provider sign-in: the accounts used, for "Continue as {name}".
    QCoro::Task<> rememberProviderAccounts();

    std::shared_ptr<Transport> m_transport;
    Hooks m_hooks;
    LayoutCopies m_copies;
    Status m_status = Status::Checking;
    QVariantMap m_user;
    QVariantMap m_layout;
    Router *m_router = nullptr;
    QPointer<AbortSignal> m_layoutLoad;
    int m_layoutTimeoutMs = 15000;
    bool m_exchanging = false;
    bool m_providerInfoPending = false;
};

} // namespace wendox
