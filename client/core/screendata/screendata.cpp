/*
 * Implements the per-session screen loader: loadScreenData hands back the copy held in memory or
 * in the store at once, together with a refresh task that fetches fresh data. Fetches go through
 * fetchBody, which turns being offline, transport failures, a 401 and other statuses into
 * NativeData results. A 401 starts a session probe that either asks every screen to reload or
 * clears the copies and signs out. Good answers are tagged "live", kept in memory and written to
 * the CopyStore under the "wendox:swr:" prefix, bounded by entry size and entry count with
 * oldest-first eviction. Copies are scoped to the account recorded under the owner key and are
 * cleared on sign-out or on a change of organisation.
 */
#include "screendata.h"

#include "localstore.h"
#include "networkstatus.h"
#include "registerjson.h"
#include "routes.h"
#include "sessioncontroller.h"
#include "transport.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPromise>
#include <QThreadPool>
#include <algorithm>
#include <limits>

Q_LOGGING_CATEGORY(lcScreenData, "wendox.screendata")

namespace wendox {

namespace {

QString offlineKey()
{
    return QStringLiteral("_offline");
}
QString cachedAtKey()
{
    return QStringLiteral("_cachedAt");
}
QString unreachableText()
{
    return QStringLiteral("Unable to connect to the server. Please check your internet connection.");
}
// Who the copies on this machine belong to; outside the entries' prefix so it
// never counts as one.
QString ownerKey()
{
    return QStringLiteral("wendox:swr-owner");
}
// The root layout of the signed-in account, kept like a screen's copy so that
// everything that ends the copies ends it too.
QString layoutKey()
{
    return QStringLiteral("app-layout");
}
QString authPath()
{
    return QStringLiteral("/auth");
}

// Records where data came from in the "_offline" field; refresh uses "live", "cached" and
// "unavailable".
QJsonObject tagged(QJsonObject value, const QString &tag)
{
    value.insert(offlineKey(), tag);
    return value;
}

// Adapts the application's LocalStore singleton to the CopyStore interface by forwarding each
// call.
class LocalCopyStore : public CopyStore {
public:
    std::optional<QString> value(const QString &key) const override
    {
        return LocalStore::instance().value(key);
    }
    bool setValue(const QString &key, const QString &value) override
    {
        return LocalStore::instance().setValue(key, value);
    }
    void remove(const QString &key) override { LocalStore::instance().remove(key); }
    QStringList keys(const QString &prefix) const override { return LocalStore::instance().keys(prefix); }
};

} // namespace

namespace screendata {

QString storePrefix()
{
    return QStringLiteral("wendox:swr:");
}

QString storeKey(const QString &screenKey)
{
    return storePrefix() + screenKey;
}

QString messageForStatus(int status)
{
    switch (status) {
    case 403:
        return QStringLiteral("You do not have permission to access this page.");
    case 404:
        return QStringLiteral("The requested page was not found.");
    case 500:
        return QStringLiteral("A server error occurred. Please try again later.");
    case 503:
        return QStringLiteral("The server is temporarily unavailable. Please try again later.");
    default:
        return QStringLiteral("Something went wrong (error %1).").arg(status);
    }
}

QString ageText(qint64 savedAtMs, qint64 nowMs)
{
    // A save time later than now counts as zero, and each unit truncates; for example 90 minutes
    // gives "1h ago" and 20 days gives 20 / 7 = 2, "2w ago".
    const qint64 minutes = std::max<qint64>(0, nowMs - savedAtMs) / 60000;
    if (minutes < 1)
        return QStringLiteral("just now");
    if (minutes < 60)
        return QStringLiteral("%1m ago").arg(minutes);
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QStringLiteral("%1h ago").arg(hours);
    const qint64 days = hours / 24;
    if (days < 7)
        return QStringLiteral("%1d ago").arg(days);
    return QStringLiteral("%1w ago").arg(days / 7);
}

QString cachedLine(std::optional<qint64> cachedAtMs, qint64 nowMs)
{
    // Without a save time the line carries no age.
    if (!cachedAtMs)
        return QStringLiteral("Showing offline copy");
    return QStringLiteral("Offline copy \u00b7 saved %1").arg(ageText(*cachedAtMs, nowMs));
}

QString notAvailableText(bool online)
{
    return online ? QStringLiteral("This hasn't been saved for offline use yet. Retry to load it now.")
                  : QStringLiteral("Connect to the internet to load these items.");
}

} // namespace screendata

std::unique_ptr<CopyStore> CopyStore::local()
{
    return std::make_unique<LocalCopyStore>();
}

ScreenData::ScreenData(SessionController *session, std::unique_ptr<CopyStore> store, Hooks hooks,
                       QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_store(store ? std::move(store) : CopyStore::local())
    , m_hooks(std::move(hooks))
{
    // Without a session there is no account, so storeUsable stays false and the store is neither
    // read nor written.
    if (!session)
        return;
    QPointer<ScreenData> self(this);
    // Hands the session three callbacks (read the kept layout, keep a layout, clear every copy),
    // each guarded by a QPointer so that it does nothing once this loader is destroyed.
    session->setLayoutCopies({[self] { return self ? self->keptLayout() : std::nullopt; },
                              [self](const QVariantMap &layout) {
                                  if (self)
                                      self->keepLayout(layout);
                              },
                              [self] {
                                  if (self)
                                      self->clearScreenData();
                              }});
    connect(session, &SessionController::userChanged, this, &ScreenData::accountChanged);
    connect(session, &SessionController::layoutChanged, this, &ScreenData::organisationChanged);
    connect(session, &SessionController::statusChanged, this, &ScreenData::statusChanged);
    // Runs each handler once so that the current account, organisation and sign-in state are
    // recorded before any signal arrives.
    accountChanged();
    organisationChanged();
    statusChanged();
}

void ScreenData::statusChanged()
{
    const bool signedIn = m_session && m_session->status() == SessionController::Status::SignedIn;
    // Signing out and an expired session end the copies; a start-up that could
    // not reach the service (never signed in) keeps them.
    if (m_signedIn && !signedIn && m_session && m_session->status() == SessionController::Status::SignedOut)
        clearScreenData();
    m_signedIn = signedIn;
}

ScreenData::~ScreenData() = default;

ScreenData *ScreenData::forSession(SessionController *session)
{
    if (!session)
        return nullptr;
    // One loader per session: it is a direct child of the session and is found again by type, so
    // repeated calls return the same object.
    if (auto *existing = session->findChild<ScreenData *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    Hooks hooks;
    QPointer<SessionController> owner(session);
    // The window's own view of the network, when the session lives in one.
    hooks.offline = [owner] {
        QQmlEngine *engine = owner ? qmlEngine(owner.data()) : nullptr;
        if (!engine)
            return false;
        // A type id below zero means the singleton is not registered, and the client then counts
        // as online.
        const int type = qmlTypeId("Wendox.Core", 1, 0, "NetworkStatus");
        auto *status = type >= 0 ? engine->singletonInstance<NetworkStatus *>(type) : nullptr;
        return status && !status->isOnline();
    };
    // Parented to the session, so the session owns it and the findChild above finds it next time.
    return new ScreenData(session, {}, std::move(hooks), session);
}

ScreenData *ScreenData::of(const QObject *object)
{
    return forSession(SessionController::of(object));
}

qint64 ScreenData::now() const
{
    // A clock hook takes the place of the wall clock.
    return m_hooks.now ? m_hooks.now() : QDateTime::currentMSecsSinceEpoch();
}

QCoro::Task<NativeData> ScreenData::fetchBody(QString path, QPointer<AbortSignal> signal, QByteArray *body)
{
    // Known to be offline, it fails with 503 without sending anything; refresh treats a 503 as
    // unreachable and falls back to copies.
    if (m_hooks.offline && m_hooks.offline())
        co_return NativeData::httpError(503, QStringLiteral("offline"));
    // Lets the 401 branch call sessionExpired only if this loader still exists after the await.
    QPointer<ScreenData> guard(this);
    const std::shared_ptr<Transport> transport = m_session ? m_session->transport() : nullptr;
    if (!transport)
        co_return NativeData::httpError(503, unreachableText());
    FetchInit init;
    init.headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    init.signal = signal;
    auto sending = serviceFetch(*transport, path, init);
    const Result<ServiceResponse> response = co_await std::move(sending);
    // Abort is checked after each await so that a cancelled load reports cancellation rather than
    // a failure.
    if (signal && signal->isAborted())
        co_return NativeData::failure(AbortSignal::cancelledMessage());
    if (!response)
        co_return NativeData::httpError(503, unreachableText());
    if (!response->ok()) {
        if (response->body)
            response->body->cancel();
        // A 401 may start a session probe, and the caller is told to go to the sign-in path.
        if (response->status == 401) {
            if (guard)
                sessionExpired();
            co_return NativeData::redirect(authPath());
        }
        // Other statuses keep their code: 404 gives "The requested page was not found." and 418
        // gives "Something went wrong (error 418)."
        co_return NativeData::httpError(response->status, screendata::messageForStatus(response->status));
    }
    auto reading = readAll(response.value());
    const Result<QByteArray> bytes = co_await std::move(reading);
    if (signal && signal->isAborted())
        co_return NativeData::failure(AbortSignal::cancelledMessage());
    if (!bytes)
        co_return NativeData::httpError(503, unreachableText());
    *body = bytes.value();
    // Success carries an empty object; the bytes reach the caller through body for it to decode.
    co_return NativeData::of({});
}

QCoro::Task<NativeData> ScreenData::fetchNativeData(QString path, QPointer<AbortSignal> signal)
{
    QByteArray bytes;
    auto fetching = fetchBody(std::move(path), signal, &bytes);
    NativeData fetched = co_await std::move(fetching);
    if (!fetched.ok())
        co_return fetched;
    co_return screendata::decodeAnswer(bytes);
}

QCoro::Task<NativeData> ScreenData::fetchNativeText(QString path, QString listField,
                                                    QPointer<AbortSignal> signal)
{
    QByteArray bytes;
    auto fetching = fetchBody(std::move(path), signal, &bytes);
    NativeData fetched = co_await std::move(fetching);
    if (!fetched.ok())
        co_return fetched;
    // The register reads the text in place later: room for it now, while the
    // bytes are not shared.
    keepRoomToRead(bytes);
    // Even passed over, a list of 100,000 rows takes longer than a frame.
    auto promise = std::make_shared<QPromise<std::optional<JsonObjectParts>>>();
    QFuture<std::optional<JsonObjectParts>> splitting = promise->future();
    // The lambda holds the shared promise and captures bytes by value, so both stay alive until
    // the split finishes on the pool thread.
    QThreadPool::globalInstance()->start([promise, bytes, listField] {
        promise->start();
        promise->addResult(splitJsonObject(bytes, {listField}));
        promise->finish();
    });
    // The abort check follows because the screen may have been left while the text was being
    // split.
    const std::optional<JsonObjectParts> parts = co_await splitting;
    if (signal && signal->isAborted())
        co_return NativeData::failure(AbortSignal::cancelledMessage());
    co_return screendata::decodeTextAnswer(parts, std::move(bytes));
}

ScreenData::Fetcher ScreenData::endpoint(const QString &path)
{
    QPointer<ScreenData> self(this);
    // The fetcher holds only a QPointer, so a fetcher that outlives its loader returns a
    // cancellation instead of using the loader.
    return [self, path](QPointer<AbortSignal> signal) -> QCoro::Task<NativeData> {
        if (!self)
            co_return NativeData::failure(AbortSignal::cancelledMessage());
        auto fetching = self->fetchNativeData(path, signal);
        co_return co_await std::move(fetching);
    };
}

ScreenData::Fetcher ScreenData::textEndpoint(const QString &path, const QString &listField)
{
    QPointer<ScreenData> self(this);
    return [self, path, listField](QPointer<AbortSignal> signal) -> QCoro::Task<NativeData> {
        if (!self)
            co_return NativeData::failure(AbortSignal::cancelledMessage());
        auto fetching = self->fetchNativeText(path, listField, signal);
        co_return co_await std::move(fetching);
    };
}

ScreenData::Load ScreenData::loadScreenData(const QString &screenKey, Fetcher fetcher, QJsonObject emptyShape,
                                            Mirror mirror, QPointer<AbortSignal> signal)
{
    // The copy is taken before the fetcher runs.
    std::optional<QJsonObject> cached = entry(screenKey);
    // The text comes from memory, where entry has just placed the stored copy if there was one.
    QByteArray cachedText = cached ? m_memory.value(screenKey).text : QByteArray();
    return Load{
        std::move(cached), std::move(cachedText),
        refresh(screenKey, std::move(fetcher), std::move(emptyShape), std::move(mirror), std::move(signal))};
}

QCoro::Task<NativeData> ScreenData::refresh(QString screenKey, Fetcher fetcher, QJsonObject emptyShape,
                                            Mirror mirror, QPointer<AbortSignal> signal)
{
    QPointer<ScreenData> guard(this);
    // A load given no signal is never cancelled here; one given a signal counts as cancelled once
    // it is raised or the signal object is gone.
    const bool watched = !signal.isNull();
    auto fetching = fetcher(signal);
    NativeData result = co_await std::move(fetching);
    // A screen that was left takes nothing, and its cancelled load must not
    // stand in for the data.
    if (!guard || (watched && (!signal || signal->isAborted())))
        co_return NativeData::failure(AbortSignal::cancelledMessage());
    // Fresh data is tagged live, kept in memory and written to the store together with its answer
    // text.
    if (result.ok()) {
        result.data = tagged(std::move(result.data), QStringLiteral("live"));
        keep(screenKey, result.data, true, result.text);
        co_return result;
    }
    // Redirects and HTTP errors other than 503 are passed on unchanged; a 503 (offline or
    // unreachable) and any other failure fall through to the copies.
    if (result.kind == NativeData::Kind::Redirect ||
        (result.kind == NativeData::Kind::HttpError && result.status != 503))
        co_return result;

    // A mirror's reduced copy is tried first; it is kept in memory only, as a non-live entry.
    if (mirror) {
        auto mirroring = mirror();
        std::optional<QJsonObject> copy = co_await std::move(mirroring);
        if (!guard || (watched && (!signal || signal->isAborted())))
            co_return NativeData::failure(AbortSignal::cancelledMessage());
        if (copy) {
            const QJsonObject value = tagged(std::move(*copy), QStringLiteral("cached"));
            keep(screenKey, value, false);
            co_return NativeData::of(value);
        }
    }
    // The last good copy is better than nothing; it stays as it was saved.
    const bool known = entry(screenKey).has_value();
    const auto last = m_memory.constFind(screenKey);
    if (known && last != m_memory.constEnd() &&
        last->value.value(offlineKey()).toString() != u"unavailable") {
        QJsonObject value = last->value;
        // Only a live entry is tagged cached here and given its save time; a kept mirror copy
        // already carries its tag.
        if (last->live) {
            value = tagged(std::move(value), QStringLiteral("cached"));
            value.insert(cachedAtKey(), double(last->savedAt));
        }
        NativeData copy = NativeData::of(value);
        copy.text = last->text;
        co_return copy;
    }
    // With no copy at all the screen gets its empty shape tagged unavailable, kept in memory only.
    const QJsonObject empty = tagged(std::move(emptyShape), QStringLiteral("unavailable"));
    keep(screenKey, empty, false);
    co_return NativeData::of(empty);
}

std::optional<QJsonObject> ScreenData::entry(const QString &screenKey)
{
    const bool usable = storeUsable();
    // storeUsable runs first because an account change clears memory; m_looked also records
    // misses, so each key is read from the store at most once per account.
    if (usable && !m_memory.contains(screenKey) && !m_looked.contains(screenKey)) {
        m_looked.insert(screenKey, true);
        if (const std::optional<QString> text = m_store->value(screendata::storeKey(screenKey))) {
            // A stored copy comes back tagged live, as it was when it was saved.
            if (auto parsed = screendata::parseStoredEntry(*text))
                m_memory.insert(screenKey, {tagged(parsed->value, QStringLiteral("live")), true,
                                            parsed->savedAt, parsed->text});
        }
    }
    const auto found = m_memory.constFind(screenKey);
    if (found == m_memory.constEnd())
        return std::nullopt;
    return found->value;
}

void ScreenData::keep(const QString &screenKey, const QJsonObject &value, bool live, const QByteArray &text)
{
    if (!live) {
        // A stand-in never replaces real data, and is never saved as if it were.
        const auto found = m_memory.constFind(screenKey);
        // A non-live value goes in only where no live copy is held.
        if (found == m_memory.constEnd() || !found->live)
            m_memory.insert(screenKey, {value, false, now(), text});
        return;
    }
    const qint64 savedAt = now();
    m_memory.insert(screenKey, {value, true, savedAt, text});
    // Marks the key as looked up, so a later entry call does not read the stored copy back over
    // this one.
    m_looked.insert(screenKey, true);
    write(screenKey, value, text);
}

void ScreenData::write(const QString &screenKey, const QJsonObject &value, const QByteArray &answerText)
{
    if (!storeUsable())
        return;
    // Oversized answers stay in memory only: the 512 * 1024 limit is checked on the answer's bytes
    // and then again on the whole entry's characters.
    if (answerText.size() > screendata::maxEntryCharacters)
        return;
    // The answer goes in as it came, so that an offline open reads it as the live one did.
    const QString text = QString::fromUtf8(
        screendata::storedEntryText({m_memory.value(screenKey).savedAt, value, answerText}));
    if (text.size() > screendata::maxEntryCharacters)
        return;
    const QString key = screendata::storeKey(screenKey);
    // Loads the age index before writing, so that the eviction below can rank the stored entries.
    QHash<QString, qint64> &ages = storedAges();
    if (!m_store->setValue(key, text)) {
        // When the store refuses, a quarter of the stored entries (rounded up, at least one) are
        // removed oldest first and the write is tried once more; with 10 stored entries, (10 + 3)
        // / 4 = 3 are removed.
        removeOldest(std::max<qsizetype>(1, (ages.size() + 3) / 4));
        if (!m_store->setValue(key, text)) {
            qCInfo(lcScreenData) << "[ScreenData] copy not kept, the store is full";
            return;
        }
    }
    ages.insert(key, m_memory.value(screenKey).savedAt);
    // Caps the store at 60 entries; at 61 after this insert, the single oldest is removed.
    if (ages.size() > screendata::maxStoredEntries)
        removeOldest(ages.size() - screendata::maxStoredEntries);
}

QHash<QString, qint64> &ScreenData::storedAges()
{
    // Built once from a scan of every key with the prefix; it is reset whenever the store is
    // wiped, so the next call rebuilds it.
    if (!m_ages) {
        m_ages.emplace();
        for (const QString &key : m_store->keys(screendata::storePrefix())) {
            const std::optional<QString> text = m_store->value(key);
            const auto parsed = text ? screendata::parseStoredEntry(*text) : std::nullopt;
            // An entry that does not parse is worth nothing and goes first.
            m_ages->insert(key, parsed ? parsed->savedAt : std::numeric_limits<qint64>::min());
        }
    }
    return *m_ages;
}

void ScreenData::removeStored(const QString &key)
{
    m_store->remove(key);
    if (m_ages)
        m_ages->remove(key);
}

void ScreenData::removeOldest(qsizetype count)
{
    QList<std::pair<qint64, QString>> stored;
    const QHash<QString, qint64> &ages = storedAges();
    for (auto it = ages.cbegin(); it != ages.cend(); ++it)
        stored.append({it.value(), it.key()});
    // Pairs sort by save time first, so entries that did not parse (at the minimum) and then the
    // oldest come first; equal times fall back to key order.
    std::sort(stored.begin(), stored.end());
    for (qsizetype i = 0; i < std::min(count, stored.size()); ++i)
        removeStored(stored.at(i).second);
}

bool ScreenData::storeUsable()
{
    // The account is the session user's "id"; without one, nothing is read from or written to the
    // store.
    const QString account = m_session ? m_session->user().value(QStringLiteral("id")).toString() : QString();
    if (account.isEmpty())
        return false;
    if (account != m_account) {
        // Another account's copies are never shown to this one.
        m_memory.clear();
        m_looked.clear();
        m_account = account;
        // The store is wiped only when its recorded owner differs, so the same account signing in
        // again keeps its copies across restarts.
        if (m_store->value(ownerKey()).value_or(QString()) != account) {
            for (const QString &key : m_store->keys(screendata::storePrefix()))
                m_store->remove(key);
            m_store->setValue(ownerKey(), account);
            m_ages.reset();
        }
    }
    return true;
}

void ScreenData::accountChanged()
{
    storeUsable();
}

void ScreenData::organisationChanged()
{
    if (!m_session)
        return;
    // Reads header.userActiveOrganisation.id from the layout; an empty id (no layout yet) changes
    // nothing.
    const QString organisation = m_session->layout()
                                     .value(QStringLiteral("header"))
                                     .toMap()
                                     .value(QStringLiteral("userActiveOrganisation"))
                                     .toMap()
                                     .value(QStringLiteral("id"))
                                     .toString();
    if (organisation.isEmpty())
        return;
    // Copies belong to the organisation they were made in.
    if (!m_organisation.isEmpty() && organisation != m_organisation)
        clearScreenData();
    m_organisation = organisation;
}

std::optional<QVariantMap> ScreenData::keptLayout() const
{
    // Reads the owner and the layout entry straight from the store, bypassing memory and the
    // account check in storeUsable.
    const QString owner = m_store->value(ownerKey()).value_or(QString());
    const std::optional<QString> text = m_store->value(screendata::storeKey(layoutKey()));
    const auto parsed = text ? screendata::parseStoredEntry(*text) : std::nullopt;
    if (owner.isEmpty() || !parsed)
        return std::nullopt;
    const QVariantMap layout = parsed->value.toVariantMap();
    if (layout.value(QStringLiteral("user")).toMap().value(QStringLiteral("id")).toString() != owner)
        return std::nullopt;
    return layout;
}

void ScreenData::keepLayout(const QVariantMap &layout)
{
    // Kept as live, so it is written through to the store under the "app-layout" key.
    keep(layoutKey(), QJsonObject::fromVariantMap(layout), true);
}

void ScreenData::invalidateScreenData(const QString &screenKey)
{
    m_memory.remove(screenKey);
    // Marking the key as looked up stops entry from reading the removed copy back; removeStored
    // also drops it from the age index.
    m_looked.insert(screenKey, true);
    removeStored(screendata::storeKey(screenKey));
}

void ScreenData::clearScreenData()
{
    m_memory.clear();
    m_looked.clear();
    // Removes every entry with the prefix, the kept layout included; the owner key lies outside
    // the prefix and stays.
    for (const QString &key : m_store->keys(screendata::storePrefix()))
        m_store->remove(key);
    m_ages.reset();
}

void ScreenData::sessionExpired()
{
    const QString path = m_session ? m_session->path() : QString();
    // A 401 on the sign-in paths or on public pages starts no probe.
    if (path == authPath() || path.startsWith(authPath() + u'/') || path.startsWith(u"/public/") ||
        routes::idsOf(path).isPublic)
        return;
    // Only one probe runs at a time; a 401 during it starts nothing more.
    if (m_probing)
        return;
    m_probing = true;
    probeSession();
}

QCoro::Task<> ScreenData::probeSession()
{
    QPointer<ScreenData> guard(this);
    const std::shared_ptr<Transport> transport = m_session ? m_session->transport() : nullptr;
    bool alive = false;
    bool lost = !transport;
    if (transport) {
        auto probing = fetchJson(*transport, QStringLiteral("/api/layout"));
        const JsonAnswer answer = co_await std::move(probing);
        // Alive means the layout answer succeeded with a non-empty user.
        alive = answer.succeeded() && !answer.body.value(QStringLiteral("user")).toObject().isEmpty();
        // Only the service saying so ends the session: an unreachable or failing
        // service keeps it, and the offline copies people work from.
        lost = answer.reached && (answer.status == 401 || (answer.succeeded() && !alive));
    }
    // If the loader was destroyed during the await, neither m_probing nor the session is touched.
    if (!guard)
        co_return;
    m_probing = false;
    if (alive) {
        // The session is still good, so every screen shown loads again.
        Q_EMIT reloadRequested();
        co_return;
    }
    if (!lost)
        co_return;
    clearScreenData();
    if (m_session)
        m_session->startSignOut();
}

void ScreenData::followRedirect(const QString &location)
{
    // While probing, redirects are dropped so that the probe's result decides where the window
    // goes; without a session there is nothing to navigate.
    if (m_probing || !m_session)
        return;
    m_session->navigate(location);
}

} // namespace wendox
