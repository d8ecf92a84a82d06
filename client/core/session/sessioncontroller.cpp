/*
 * Drives the signed-in state of the desktop client. SessionController asks the layout endpoint
 * whether a session exists, moves its status between Checking, SignedIn, SignedOut and Failed, and
 * sends the Router to the matching page. Password sign-in and sign-up go through submitForm and
 * formAnswerFrom, then reload the layout with check() before navigating. Provider sign-in opens
 * the browser with a one-time state value whose digest is saved in LocalStore; the deep-link
 * callback must present that state before its token is exchanged, after which the layout is
 * reloaded and account previews are remembered. Every coroutine holds a QPointer guard and
 * re-tests it after each co_await, because the controller may be gone by then.
 */
#include "sessioncontroller.h"

#include "appconfig.h"
#include "authrules.h"
#include "bridge.h"
#include "deeplinkhandler.h"
#include "localstore.h"
#include "platform.h"
#include "providerpreviews.h"
#include "router.h"
#include "screendata.h"
#include "windows.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimeZone>
#include <QTimer>
#include <QUrlQuery>
#include <QtQml/qqmlextensionplugin.h>

// The UI kit is a static QML module: whatever loads this module's pages needs it too.
Q_IMPORT_QML_PLUGIN(Wendox_UiPlugin)

namespace wendox {

Q_LOGGING_CATEGORY(lcSession, "wendox.session")

namespace {

// Paths and bodies are built here, outside the coroutines: GCC 12 miscompiles
// string literals inside coroutine bodies.
QString layoutPath()
{
    return QStringLiteral("/api/layout");
}
QString signOutPath()
{
    return QStringLiteral("/api/auth/signout");
}
QString timeZonePath()
{
    return QStringLiteral("/api/settings/timezone");
}
QString oauthInfoPath()
{
    return QStringLiteral("/api/auth/oauth-info");
}
QString exchangePath()
{
    return QStringLiteral("/api/auth/exchange-token");
}
QString signInPath(bool signUp)
{
    return signUp ? QStringLiteral("/api/auth/signup") : QStringLiteral("/api/auth/login");
}
QString emailField()
{
    return QStringLiteral("email");
}
QString tokenField()
{
    return QStringLiteral("token");
}

QJsonObject signInBody(const QString &email, const QString &password, const QString &returnTo)
{
    // The address is lowercased before sending, and returnTo is passed through inAppPath, so an
    // outside address becomes '/'.
    QJsonObject body{{emailField(), email.toLower()}, {QStringLiteral("password"), password}};
    if (!returnTo.isEmpty())
        body.insert(QStringLiteral("returnTo"), auth::inAppPath(returnTo));
    return body;
}

QString redirectOf(const QJsonObject &answer)
{
    return answer.value(QStringLiteral("redirectTo")).toString();
}

bool succeeded(const QByteArray &body)
{
    // An unparsable body gives an empty object, so anything other than a JSON true for success
    // counts as failure.
    return QJsonDocument::fromJson(body).object().value(QStringLiteral("success")).toBool();
}

QString networkError()
{
    return QStringLiteral("Network error. Please try again.");
}
QString unexpectedAnswer()
{
    return QStringLiteral("Something went wrong. Please try again.");
}

bool isSignInPath(const QString &path)
{
    // For example, '/auth/reset' matches, while '/authx' does not.
    return path == u"/auth" || path.startsWith(u"/auth/") || path == u"/login" || path == u"/register";
}

QString newStateValue()
{
    // 32 bytes are taken from the system generator as eight 32-bit words, then encoded as
    // base64url without padding, which gives 43 characters.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The provider sign-in this installation awaits, kept in its own store so that
// a callback which starts the program cold still finds it: only a digest of
// the state value (the value itself travels in the browser's address) and the
// moment it stops being accepted. A link from anywhere else finds nothing.
QString providerStateKey()
{
    return QStringLiteral("wendox-oauth-pending-state");
}

QString stateDigest(const QString &state)
{
    // Only this digest is stored, so the stored entry alone cannot answer the callback.
    return QString::fromLatin1(QCryptographicHash::hash(state.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

void awaitProviderState(const QString &state, qint64 expiresAt)
{
    const QJsonObject entry{{QStringLiteral("digest"), stateDigest(state)},
                            {QStringLiteral("expiresAt"), double(expiresAt)}};
    // Overwrites any earlier entry, so only the latest start's state is awaited.
    LocalStore::instance().setValue(providerStateKey(),
                                    QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact)));
}

void forgetProviderState()
{
    LocalStore::instance().remove(providerStateKey());
}

// True once for the state of the latest start while it lasts. An expired or
// unreadable entry is dropped; a wrong value leaves the awaited one in place.
bool takeProviderState(const QString &state, qint64 now)
{
    LocalStore &store = LocalStore::instance();
    const std::optional<QString> text = store.value(providerStateKey());
    // No entry means no provider sign-in is awaited here.
    if (!text)
        return false;
    const QJsonObject entry = QJsonDocument::fromJson(text->toUtf8()).object();
    // A missing expiresAt reads as 0, so an unreadable entry counts as expired and is removed.
    if (now >= qint64(entry.value(QStringLiteral("expiresAt")).toDouble())) {
        store.remove(providerStateKey());
        return false;
    }
    // An empty or wrong state returns false without touching the entry, so the awaited sign-in can
    // still complete.
    if (state.isEmpty() || stateDigest(state) != entry.value(QStringLiteral("digest")).toString())
        return false;
    // Accepted only once it is used up: a state that stays could be replayed.
    return store.remove(providerStateKey());
}

QCoro::Task<bool> openThroughShell(QUrl url)
{
    Bridge *bridge = applicationBridge();
    // Without a bridge nothing can be opened, and this is reported as false.
    if (!bridge)
        co_return false;
    QVariantMap args;
    // The URL goes fully encoded to the shell's open command on the main window.
    args.insert(QString::fromLatin1("url"), url.toString(QUrl::FullyEncoded));
    auto opening =
        bridge->invoke(QString::fromLatin1("main"), QString::fromLatin1("plugin:shell|open"), args);
    const CommandResult result = co_await std::move(opening);
    co_return result.ok;
}

} // namespace

// Folds a service reply into a FormAnswer; success is set only for a body whose success field is a
// JSON true.
FormAnswer formAnswerFrom(bool reached, const QByteArray &body, const QString &mainField)
{
    FormAnswer answer;
    // When the service was not reached, the network message goes on mainField and success stays
    // false.
    if (!reached) {
        answer.reached = false;
        answer.fieldErrors.insert(mainField, networkError());
        return answer;
    }
    const QJsonDocument document = QJsonDocument::fromJson(body);
    answer.body = document.object();
    if (answer.body.value(QStringLiteral("success")).toBool() == true) {
        answer.success = true;
        return answer;
    }
    // unexpectedAnswer is handed to failureFromBody as its fallback message.
    ServiceFailure failure = failureFromBody(body, unexpectedAnswer());
    // Field messages win; only without them does the answer's text go on the main field.
    if (failure.fieldErrors.isEmpty())
        answer.fieldErrors.insert(mainField, failure.message);
    else
        answer.fieldErrors = std::move(failure.fieldErrors);
    return answer;
}

// Posts body as JSON to path and folds every outcome into a FormAnswer, never an error.
QCoro::Task<FormAnswer> submitForm(Transport &transport, QString path, QJsonObject body, QString mainField)
{
    auto sending = serviceFetch(transport, path, jsonPost(body));
    const Result<ServiceResponse> response = co_await std::move(sending);
    if (!response) {
        FormAnswer answer = formAnswerFrom(false, {}, mainField);
        // A cancelled request is told apart from a network failure by comparing the error text
        // with AbortSignal's cancellation message.
        answer.cancelled = response.error() == AbortSignal::cancelledMessage();
        co_return answer;
    }
    // readAll is given a 1 MiB limit, and a failed read is treated like an unreached service.
    auto reading = readAll(response.value(), 1024 * 1024);
    const Result<QByteArray> bytes = co_await std::move(reading);
    co_return formAnswerFrom(bytes.ok(), bytes ? bytes.value() : QByteArray(), mainField);
}

SessionController::SessionController(std::shared_ptr<Transport> transport, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_transport(std::move(transport))
    , m_hooks(std::move(hooks))
    , m_router(new Router(this))
{
    connect(m_router, &Router::addressChanged, this, &SessionController::addressChanged);
    // Each hook left empty gets a default: the shell opener, the system time zone id, and the wall
    // clock in milliseconds.
    if (!m_hooks.openExternal)
        m_hooks.openExternal = openThroughShell;
    if (!m_hooks.timeZone)
        m_hooks.timeZone = [] {
            return QString::fromUtf8(QTimeZone::systemTimeZoneId());
        };
    if (!m_hooks.now)
        m_hooks.now = [] {
            return QDateTime::currentMSecsSinceEpoch();
        };
}

qint64 SessionController::now() const
{
    return m_hooks.now();
}

SessionController::~SessionController() = default;

SessionController *SessionController::create(QQmlEngine *engine, QJSEngine *)
{
    // Made as the QML singleton with the installed transport and no parent.
    auto *session = new SessionController(installedTransport());
    // The copies keeper comes first: it keeps the signed-in layout the next start draws from.
    ScreenData::forSession(session);
    // Scheme links are the main window's: the shell marks the engines of further windows.
    const QString windowLabel = engine ? engine->property(engineWindowLabelProperty).toString() : QString();
    Bridge *bridge = applicationBridge();
    // Only an unlabelled window or the one labelled main gets a DeepLinkHandler, so scheme links
    // reach a single controller.
    if (bridge && (windowLabel.isEmpty() || windowLabel == u"main"))
        session->attachLinks(new DeepLinkHandler(bridge, session));
    return session;
}

SessionController *SessionController::of(const QObject *object)
{
    QQmlEngine *engine = qmlEngine(object);
    if (!engine)
        return nullptr;
    // Finds the Session singleton of the object's engine; an object that doesn't belong to a QML
    // engine yields nullptr.
    return engine->singletonInstance<SessionController *>(qmlTypeId("Wendox.Core", 1, 0, "Session"));
}

QString SessionController::userName() const
{
    const QString first = m_user.value(QStringLiteral("firstName")).toString();
    const QString last = m_user.value(QStringLiteral("lastName")).toString();
    // With first name 'Ana' and an empty last name, trimming gives 'Ana'; when both are empty, the
    // email is used instead.
    const QString name = QStringList{first, last}.join(u' ').trimmed();
    return name.isEmpty() ? m_user.value(QStringLiteral("email")).toString() : name;
}

QString SessionController::address() const
{
    return m_router->address();
}

QString SessionController::path() const
{
    return m_router->path();
}

QString SessionController::queryValue(const QString &key) const
{
    return m_router->queryValue(key);
}

void SessionController::attachLinks(DeepLinkHandler *handler)
{
    QPointer<SessionController> self(this);
    // The handler calls back with either a provider callback link or a plain address. The QPointer
    // turns calls after destruction into no-ops, and a plain address that isn't an in-app path
    // lands on /dashboard.
    handler->attach({[self](const QString &link) {
                         if (self)
                             self->completeProviderSignIn(link);
                     },
                     [self](const QString &address) {
                         if (self)
                             self->navigate(auth::inAppPath(address, QStringLiteral("/dashboard")));
                     }});
}

void SessionController::navigate(const QString &address)
{
    m_router->push(address);
}

void SessionController::setStatus(Status status)
{
    // An unchanged status emits nothing, so listeners only see real transitions.
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void SessionController::setUser(const QVariantMap &user)
{
    // An equal map emits nothing. Each new user also tells the router whether that user is
    // verified.
    if (user == m_user)
        return;
    m_user = user;
    m_router->setVerifiedUser(user.value(QStringLiteral("verified")).toBool());
    Q_EMIT userChanged();
}

void SessionController::beginLayoutLoad()
{
    // A later load replaces one still running.
    if (m_layoutLoad) {
        // Aborting the earlier load makes its coroutine find a different m_layoutLoad and stop
        // without applying anything.
        m_layoutLoad->abort();
        // Deleted later rather than now, because its coroutine may still hold it across an await.
        m_layoutLoad->deleteLater();
    }
    m_layoutLoad = new AbortSignal(this);
    AbortSignal *signal = m_layoutLoad;
    // The timer uses the signal as its context, so it is dropped with the signal; if
    // m_layoutTimeoutMs passes first, the fetch is aborted.
    QTimer::singleShot(m_layoutTimeoutMs, signal, &AbortSignal::abort);
}

bool SessionController::applyLayout(int status, const QByteArray &body)
{
    // Read before any status change: only the start-up check may send the user to the dashboard or
    // to the failure page.
    const bool firstCheck = m_status == Status::Checking;
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    const QJsonObject user = answer.value(QStringLiteral("user")).toObject();
    // A layout counts only with HTTP 200, success true, a header field and a non-empty user.
    if (status == 200 && answer.value(QStringLiteral("success")).toBool() &&
        answer.contains(QStringLiteral("header")) && !user.isEmpty()) {
        QVariantMap layout;
        // Only these four keys are kept; an absent key is stored as an invalid QVariant.
        for (const char *key : {"id", "user", "header", "userSetupProgress"})
            layout.insert(QLatin1String(key), answer.value(QLatin1String(key)).toVariant());
        signedInWith(layout, firstCheck);
        // Kept after the layout took effect: a new organisation clears the old copies first.
        if (m_copies.keep)
            m_copies.keep(layout);
        return true;
    }
    // Any outcome other than a 401 keeps what was known; at start-up nothing was.
    if (status == 401) {
        signedOut();
    } else if (firstCheck) {
        qCWarning(lcSession) << "[Session] layout check failed with status" << status;
        // Without a service (or with a failing one) the root context cannot be
        // made: the failure page with "Reload", not a sign-in that cannot work.
        if (status == 0 || status >= 500)
            setStatus(Status::Failed);
        else
            signedOut();
    }
    return false;
}

void SessionController::signedInWith(const QVariantMap &layout, bool firstCheck)
{
    setUser(layout.value(QStringLiteral("user")).toMap());
    // layoutChanged is emitted only when the map actually differs.
    if (layout != m_layout) {
        m_layout = layout;
        Q_EMIT layoutChanged();
    }
    setStatus(Status::SignedIn);
    // Only the start-up check moves the user, from a sign-in page or the root to /dashboard; later
    // reloads leave the address alone.
    if (firstCheck && (isSignInPath(path()) || path() == u"/"))
        navigate(QStringLiteral("/dashboard"));
}

void SessionController::signedOut()
{
    setUser({});
    if (!m_layout.isEmpty()) {
        m_layout.clear();
        Q_EMIT layoutChanged();
    }
    setStatus(Status::SignedOut);
    // Navigates to /auth unless the user is already on a sign-in path, so /auth/reset stays where
    // it is.
    if (!isSignInPath(path()))
        navigate(QStringLiteral("/auth"));
}

QCoro::Task<> SessionController::check()
{
    QPointer<SessionController> guard(this);
    // Copied so the transport stays alive across the awaits even if the member changes.
    const std::shared_ptr<Transport> transport = m_transport;
    if (!transport) {
        // With no transport there is no service to ask, so the start-up check ends signed out and
        // later checks change nothing.
        if (m_status == Status::Checking)
            signedOut();
        co_return;
    }
    beginLayoutLoad();
    QPointer<AbortSignal> signal = m_layoutLoad;
    FetchInit init;
    init.signal = signal;
    init.headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    auto fetching = serviceFetch(*transport, layoutPath(), init);
    const Result<ServiceResponse> response = co_await std::move(fetching);
    // guard catches a destroyed controller; the signal tests catch a load that was aborted,
    // deleted or replaced meanwhile.
    if (!guard || !signal || signal != m_layoutLoad)
        co_return; // replaced by a later load
    if (!response) {
        // 0 with an empty body is what applyLayout maps to Failed at start-up and to no change
        // later.
        applyLayout(0, {});
        co_return;
    }
    // readAll is given an 8 MiB limit for the layout body.
    auto reading = readAll(response.value(), 8 * 1024 * 1024);
    const Result<QByteArray> body = co_await std::move(reading);
    if (!guard || !signal || signal != m_layoutLoad)
        co_return;
    // A failed read is applied as status 0 with an empty body.
    applyLayout(body ? response->status : 0, body ? body.value() : QByteArray());
    // Cleared only after applying, so a later beginLayoutLoad finds nothing to abort.
    m_layoutLoad = nullptr;
    signal->deleteLater();
}

QJsonObject SessionController::timeZoneBody() const
{
    // Sent as {"timezone": id}, with the id taken from the timeZone hook.
    return {{QStringLiteral("timezone"), m_hooks.timeZone()}};
}

QCoro::Task<FormAnswer> SessionController::signIn(QString email, QString password, QString returnTo,
                                                  bool signUp)
{
    QPointer<SessionController> guard(this);
    const std::shared_ptr<Transport> transport = m_transport;
    // With no transport, the answer is a network error on the email field.
    if (!transport)
        co_return formAnswerFrom(false, {}, emailField());
    auto sending =
        submitForm(*transport, signInPath(signUp), signInBody(email, password, returnTo), emailField());
    FormAnswer answer = co_await std::move(sending);
    // Failed or cancelled answers come back unchanged, with no reload.
    if (!guard || !answer.success)
        co_return answer;
    // Only sign-in sends the time zone, and its result is ignored.
    if (!signUp) {
        // The time zone never holds up or fails the sign-in beyond this one request.
        auto zone = serviceFetch(*transport, timeZonePath(), jsonPost(timeZoneBody()));
        co_await std::move(zone);
        if (!guard)
            co_return answer;
    }
    const QString redirectTo = redirectOf(answer.body);
    // The reload and navigation happen only when the service named a redirect; otherwise the
    // caller gets the answer and the address stays.
    if (!redirectTo.isEmpty()) {
        auto reload = check();
        co_await std::move(reload);
        if (guard)
            finishSignIn(redirectTo);
    }
    co_return answer;
}

QCoro::Task<> SessionController::continueSignedIn(QString redirectTo, bool sendTimeZone)
{
    QPointer<SessionController> guard(this);
    const std::shared_ptr<Transport> transport = m_transport;
    // sendTimeZone lets a caller skip the time zone; check() still runs without a transport.
    if (transport && sendTimeZone) {
        auto zone = serviceFetch(*transport, timeZonePath(), jsonPost(timeZoneBody()));
        co_await std::move(zone);
        if (!guard)
            co_return;
    }
    auto reload = check();
    co_await std::move(reload);
    if (guard)
        finishSignIn(redirectTo.isEmpty() ? QStringLiteral("/dashboard") : redirectTo);
}

void SessionController::finishSignIn(const QString &redirectTo)
{
    // landingAddress filters through inAppPath, so an outside address also ends on /dashboard.
    navigate(auth::landingAddress(redirectTo));
}

QCoro::Task<> SessionController::signOut()
{
    QPointer<SessionController> guard(this);
    const std::shared_ptr<Transport> transport = m_transport;
    if (!transport) {
        finishSignOut();
        co_return;
    }
    // Posts an empty JSON object; a failure here is only logged and the sign-out carries on.
    auto sending = serviceFetch(*transport, signOutPath(), jsonPost({}));
    const Result<ServiceResponse> response = co_await std::move(sending);
    if (!guard)
        co_return;
    if (!response || !response->ok())
        qCWarning(lcSession) << "[Logout] API signout failed, continuing to auth page";
    // The service may never have heard of it (offline): the cookies on this
    // machine go all the same, or the next start would sign the user back in.
    auto forgetting = transport->forgetSession();
    const Result<void> forgotten = co_await std::move(forgetting);
    if (!guard)
        co_return;
    if (!forgotten)
        qCWarning(lcSession) << "[Logout] the session could not be removed from this machine:"
                             << forgotten.error();
    // Runs even when both the service call and the local removal failed.
    finishSignOut();
}

void SessionController::finishSignOut()
{
    // A layout load still running is aborted, so its answer cannot restore the account.
    if (m_layoutLoad)
        m_layoutLoad->abort();
    // Whatever the status was, nothing of the account is drawn at the next start.
    if (m_copies.forget)
        m_copies.forget();
    signedOut();
    // signedOut skips navigation on sign-in paths, but this call always lands on /auth, for
    // example from /auth/reset.
    navigate(QStringLiteral("/auth"));
}

void SessionController::startCheck()
{
    // At start-up, a kept layout with a user is shown at once as signed in, and check() then
    // confirms or replaces it.
    if (m_status == Status::Checking && m_copies.kept) {
        const std::optional<QVariantMap> kept = m_copies.kept();
        if (kept && !kept->value(QStringLiteral("user")).toMap().isEmpty())
            signedInWith(*kept, true);
    }
    // The returned task is not awaited; it runs on its own.
    check();
}

void SessionController::retryStart()
{
    // Only the Failed state can retry. It goes back to Checking so the start-up rules of
    // applyLayout apply again.
    if (m_status != Status::Failed)
        return;
    setStatus(Status::Checking);
    startCheck();
}

void SessionController::startSignOut()
{
    signOut();
}

// Resolves to whether the browser opened; any failure also drops the pending state and shows an
// error on the sign-in page.
QCoro::Task<bool> SessionController::startProviderSignIn(QString provider, QString returnTo)
{
    QPointer<SessionController> guard(this);
    const QUrl url = providerUrl(provider, returnTo);
    // For an unknown provider or a missing service address, the start fails at once.
    if (url.isEmpty()) {
        failProviderStart();
        co_return false;
    }
    auto opening = m_hooks.openExternal(url);
    const bool opened = co_await std::move(opening);
    if (!guard)
        co_return opened;
    if (!opened)
        failProviderStart();
    co_return opened;
}

void SessionController::failProviderStart()
{
    forgetProviderState();
    navigate(auth::authErrorAddress(QStringLiteral("desktop_oauth_failed")));
}

void SessionController::startProvider(const QString &provider, const QString &returnTo)
{
    startProviderSignIn(provider, returnTo);
}

QCoro::Task<> SessionController::rememberProviderAccounts()
{
    QPointer<SessionController> guard(this);
    const std::shared_ptr<Transport> transport = m_transport;
    if (!transport)
        co_return;
    auto asking = fetchJson(*transport, oauthInfoPath());
    const JsonAnswer answer = co_await std::move(asking);
    if (!guard)
        co_return;
    // Cleared whatever the outcome, so previews are fetched at most once per provider sign-in.
    m_providerInfoPending = false; // consumed
    // Previews are stamped with the wall clock, not the now hook.
    if (answer.ok())
        previews::remember(LocalStore::instance(), answer.body, QDateTime::currentMSecsSinceEpoch());
    else
        qCWarning(lcSession) << "[OAuth] the provider account previews could not be fetched";
}

void SessionController::openHelp(const QString &page)
{
    const QString base = m_transport ? m_transport->serviceBaseUrl() : QString();
    // Pages are our own slugs: nothing else is put into the address.
    static const QRegularExpression slug(QStringLiteral("^[a-z0-9-]+(/[a-z0-9-]+)*$"));
    // Without a service address nothing opens. A page that isn't a slug opens the help root, so
    // 'guides/setup' gives base/help/guides/setup while 'a b' gives base/help.
    if (!base.isEmpty())
        m_hooks.openExternal(
            QUrl(base + QStringLiteral("/help") + (slug.match(page).hasMatch() ? u'/' + page : QString())));
}

void SessionController::reportBug()
{
    // Nothing opens when the build settings have no support email.
    const AppConfig config = AppConfig::fromBuildSettings();
    if (config.supportEmail.isEmpty())
        return;
    QUrl mail(QStringLiteral("mailto:") + config.supportEmail);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"),
                       QStringLiteral("Bug report: %1 v%2").arg(config.productName, config.version));
    mail.setQuery(query);
    m_hooks.openExternal(mail);
}

QUrl SessionController::providerUrl(const QString &provider, const QString &returnTo)
{
    static const QStringList providers{QStringLiteral("google"), QStringLiteral("microsoft"),
                                       QStringLiteral("apple")};
    const QString base = m_transport ? m_transport->serviceBaseUrl() : QString();
    // The state is saved only after this check, so a refused provider leaves no pending state
    // behind.
    if (!providers.contains(provider) || base.isEmpty())
        return {};
    // A new one-time value for each start: only the callback of this start is taken.
    const QString state = newStateValue();
    // The entry expires providerStateLifetimeMs after the now hook's time.
    awaitProviderState(state, now() + providerStateLifetimeMs);
    QUrl url(base + QStringLiteral("/auth/") + provider);
    QUrlQuery query;
    // returnTo is filtered first, then percent-encoded before QUrlQuery adds it.
    query.addQueryItem(QStringLiteral("returnTo"),
                       QString::fromLatin1(QUrl::toPercentEncoding(auth::inAppPath(returnTo))));
    query.addQueryItem(QStringLiteral("native"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("platform"), QStringLiteral("desktop"));
    // The raw state travels in the browser's address; only its digest stays on this machine.
    query.addQueryItem(QStringLiteral("state"), state);
    url.setQuery(query);
    return url;
}

// Reads a callback link into its token, returnTo and a refusal code; an empty refusal means the
// token may be exchanged.
SessionController::Callback SessionController::readCallback(const QString &link)
{
    Callback callback;
    // Values are read fully decoded, and a returnTo outside the app becomes /dashboard.
    const QUrlQuery query(QUrl(link).query(QUrl::FullyEncoded));
    callback.token = query.queryItemValue(tokenField(), QUrl::FullyDecoded);
    callback.returnTo = auth::inAppPath(query.queryItemValue(QStringLiteral("returnTo"), QUrl::FullyDecoded),
                                        QStringLiteral("/dashboard"));
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    // A missing token is refused before the state is looked at, so it doesn't use up the awaited
    // state.
    if (callback.token.isEmpty()) {
        callback.refusal = QStringLiteral("missing_token");
    } else if (!takeProviderState(state, now())) {
        // Not the answer to a sign-in this installation started and still awaits: never exchanged.
        qCWarning(lcSession) << "[OAuth] callback refused: it does not answer a sign-in started here";
        callback.refusal = QStringLiteral("callback_error");
    }
    return callback;
}

void SessionController::finishProviderSignIn(bool reached, const QByteArray &body,
                                             const QString &linkReturnTo)
{
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    // No answer, or a body without success, gives callback_error; success false gives
    // token_exchange_failed.
    if (!reached || !answer.contains(QStringLiteral("success"))) {
        navigate(auth::authErrorAddress(QStringLiteral("callback_error")));
        return;
    }
    if (!answer.value(QStringLiteral("success")).toBool()) {
        navigate(auth::authErrorAddress(QStringLiteral("token_exchange_failed")));
        return;
    }
    // Marks that previews should be fetched once the session is confirmed signed in.
    m_providerInfoPending = true;
    // The service's returnTo wins when it is an in-app path. The empty fallback lets the link's
    // returnTo take over, so an empty returnTo from the service with '/x' in the link lands on /x.
    const QString returnTo = auth::inAppPath(answer.value(QStringLiteral("returnTo")).toString(), QString());
    navigate(auth::landingAddress(returnTo.isEmpty() ? linkReturnTo : returnTo));
}

QCoro::Task<> SessionController::completeProviderSignIn(QString link)
{
    QPointer<SessionController> guard(this);
    const std::shared_ptr<Transport> transport = m_transport;
    // While one exchange runs, a second callback is ignored, as is any callback when there is no
    // transport.
    if (m_exchanging || !transport)
        co_return;
    const Callback callback = readCallback(link);
    if (!callback.refusal.isEmpty()) {
        navigate(auth::authErrorAddress(callback.refusal));
        co_return;
    }
    m_exchanging = true;
    // The token is sent only after the state check has passed.
    auto sending = serviceFetch(*transport, exchangePath(), jsonPost({{tokenField(), callback.token}}));
    const Result<ServiceResponse> response = co_await std::move(sending);
    if (!guard)
        co_return;
    QByteArray body;
    bool reached = response.ok();
    if (reached) {
        auto reading = readAll(response.value(), 1024 * 1024);
        const Result<QByteArray> bytes = co_await std::move(reading);
        if (!guard)
            co_return;
        reached = bytes.ok();
        body = bytes ? bytes.value() : QByteArray();
    }
    // The layout is reloaded before navigating, so the next page already sees the signed-in
    // status.
    if (reached && succeeded(body)) {
        auto reload = check();
        co_await std::move(reload);
        if (!guard)
            co_return;
    }
    // Cleared before finishing so that a later callback can be handled.
    m_exchanging = false;
    finishProviderSignIn(reached, body, callback.returnTo);
    // Previews are fetched only when the reload actually ended signed in.
    if (m_providerInfoPending && m_status == Status::SignedIn)
        rememberProviderAccounts();
}

} // namespace wendox
