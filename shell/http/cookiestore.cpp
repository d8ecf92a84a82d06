/*
 * Keeps one cookie jar, behind a mutex, for every network access manager, and saves it to a JSON
 * file in the background. Each manager gets a forwarding jar from createJar, so cookies set
 * through one manager are sent by all. Every change that alters the jar bumps a generation counter
 * and restarts a short single-shot timer; its timeout queues writeIfNewer on a one-thread pool,
 * which writes only when the generation differs from the last saved one. load replaces the jar's
 * contents from the file, and flush and the destructor stop the timer, wait for the pool and write
 * synchronously.
 */
#include "cookiestore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QPointer>
#include <QSaveFile>

namespace wendox {

Q_LOGGING_CATEGORY(lcCookies, "wendox.http.cookies")

namespace {

// parseFile rejects any other value, so a file of another version is handled like a corrupt one
// and set aside.
constexpr int fileVersion = 1;
// A cookie file is a few kilobytes; anything far larger is not ours.
constexpr qint64 maxFileSize = 4 * 1024 * 1024;

// Session cookies never count as expired here; an expiry exactly equal to now already does.
bool hasExpired(const QNetworkCookie &cookie, const QDateTime &now)
{
    return !cookie.isSessionCookie() && cookie.expirationDate() <= now;
}

// Qt keeps a host-only cookie's domain without a leading dot and a domain
// cookie's with one; the latter also goes to every host beneath it.
bool sentToHost(const QNetworkCookie &cookie, const QString &host)
{
    // With domain ".example.org", host "example.org" matches through mid(1) and "a.example.org"
    // through endsWith; "badexample.org" does not, because the dot is part of the suffix. A
    // host-only "example.org" matches only that host.
    const QString domain = cookie.domain();
    if (!domain.startsWith(u'.'))
        return domain.compare(host, Qt::CaseInsensitive) == 0;
    return host.compare(QStringView(domain).mid(1), Qt::CaseInsensitive) == 0 ||
           host.endsWith(domain, Qt::CaseInsensitive);
}

QString sameSiteName(QNetworkCookie::SameSite policy)
{
    // Default maps to empty so toJson leaves the key out; the return after the switch covers
    // values outside the enum.
    switch (policy) {
    case QNetworkCookie::SameSite::Default:
        return {};
    case QNetworkCookie::SameSite::None:
        return QStringLiteral("None");
    case QNetworkCookie::SameSite::Lax:
        return QStringLiteral("Lax");
    case QNetworkCookie::SameSite::Strict:
        return QStringLiteral("Strict");
    }
    return {};
}

std::optional<QNetworkCookie::SameSite> sameSiteFromName(const QString &name)
{
    // A missing key reaches here as an empty string and restores Default; an unknown name rejects
    // the cookie, and with it the whole file.
    if (name.isEmpty())
        return QNetworkCookie::SameSite::Default;
    if (name == u"None")
        return QNetworkCookie::SameSite::None;
    if (name == u"Lax")
        return QNetworkCookie::SameSite::Lax;
    if (name == u"Strict")
        return QNetworkCookie::SameSite::Strict;
    return std::nullopt;
}

QJsonObject toJson(const QNetworkCookie &cookie)
{
    // Name and value are raw bytes, so they are stored as base64 text rather than as JSON strings.
    QJsonObject object{
        {QStringLiteral("name"), QString::fromLatin1(cookie.name().toBase64())},
        {QStringLiteral("value"), QString::fromLatin1(cookie.value().toBase64())},
        // A domain without a leading dot is host-only: exactly how Qt tells them apart.
        {QStringLiteral("domain"), cookie.domain()},
        {QStringLiteral("path"), cookie.path()},
        {QStringLiteral("secure"), cookie.isSecure()},
        {QStringLiteral("httpOnly"), cookie.isHttpOnly()},
    };
    // Only cookies with an expiry get the key; fromJson leaves a cookie without it as a session
    // cookie.
    if (!cookie.isSessionCookie())
        object.insert(QStringLiteral("expires"), cookie.expirationDate().toUTC().toString(Qt::ISODateWithMs));
    if (const QString sameSite = sameSiteName(cookie.sameSitePolicy()); !sameSite.isEmpty())
        object.insert(QStringLiteral("sameSite"), sameSite);
    return object;
}

std::optional<QByteArray> base64Field(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    // With this option malformed base64 fails outright instead of decoding part of the text.
    const auto decoded =
        QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

std::optional<QNetworkCookie> fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const std::optional<QByteArray> name = base64Field(object, QStringLiteral("name"));
    const std::optional<QByteArray> cookieValue = base64Field(object, QStringLiteral("value"));
    // An empty name is refused, an empty value is accepted.
    if (!name || name->isEmpty() || !cookieValue)
        return std::nullopt;
    const QJsonValue domain = object.value(QStringLiteral("domain"));
    const QJsonValue path = object.value(QStringLiteral("path"));
    if (!domain.isString() || domain.toString().isEmpty() || !path.isString())
        return std::nullopt;
    const std::optional<QNetworkCookie::SameSite> sameSite =
        sameSiteFromName(object.value(QStringLiteral("sameSite")).toString());
    if (!sameSite)
        return std::nullopt;

    QNetworkCookie cookie(*name, *cookieValue);
    cookie.setDomain(domain.toString());
    cookie.setPath(path.toString());
    cookie.setSecure(object.value(QStringLiteral("secure")).toBool());
    cookie.setHttpOnly(object.value(QStringLiteral("httpOnly")).toBool());
    cookie.setSameSitePolicy(*sameSite);
    const QJsonValue expires = object.value(QStringLiteral("expires"));
    // A present key that is not a date string, or not a string at all, gives an invalid date and
    // rejects the cookie.
    if (!expires.isUndefined()) {
        const QDateTime at = QDateTime::fromString(expires.toString(), Qt::ISODateWithMs);
        if (!at.isValid())
            return std::nullopt;
        cookie.setExpirationDate(at);
    }
    return cookie;
}

// The cookies of a file, or nothing when the file is not a cookie file of ours.
std::optional<QList<QNetworkCookie>> parseFile(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // A missing version reads as 0 and fails the check below.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("version")).toInt() != fileVersion ||
        !root.value(QStringLiteral("cookies")).isArray())
        return std::nullopt;
    QList<QNetworkCookie> cookies;
    for (const QJsonValue &entry : root.value(QStringLiteral("cookies")).toArray()) {
        std::optional<QNetworkCookie> cookie = fromJson(entry);
        // One bad entry rejects the whole file, which makes load set it aside rather than keep
        // part of it.
        if (!cookie)
            return std::nullopt;
        cookies.append(*cookie);
    }
    return cookies;
}

QByteArray serialise(const QList<QNetworkCookie> &cookies)
{
    QJsonArray entries;
    for (const QNetworkCookie &cookie : cookies)
        entries.append(toJson(cookie));
    const QJsonObject root{{QStringLiteral("version"), fileVersion}, {QStringLiteral("cookies"), entries}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// A jar that forwards to the store: one per network access manager, living
// in that manager's thread.
class SharedCookieJar : public QNetworkCookieJar {
public:
    // The store is reached through this pointer on every call, so it must outlive every jar it
    // created.
    SharedCookieJar(CookieStore &store, QObject *parent)
        : QNetworkCookieJar(parent)
        , m_store(&store)
    {}

    // The base jar's own storage is never used; reads and writes go through the store and its
    // lock.
    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override
    {
        return m_store->cookiesForUrl(url);
    }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url) override
    {
        return m_store->setCookiesFromUrl(cookies, url);
    }

private:
    CookieStore *m_store;
};

} // namespace

// Qt's jar with its protected members opened up; used only under the store's lock.
class CookieStore::LockedJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::allCookies;
    using QNetworkCookieJar::setAllCookies;
};

CookieStore::CookieStore(QString filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
    , m_jar(std::make_unique<LockedJar>())
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(std::chrono::milliseconds(250));
    // Each change restarts the timer, so three changes 100 ms apart produce one write 250 ms after
    // the last.
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { m_savePool.start([this] { writeIfNewer(); }); });
    // One background writer: saves never race each other.
    m_savePool.setMaxThreadCount(1);
}

CookieStore::~CookieStore()
{
    // Stopping first keeps a new write from being queued; the final write saves a change made
    // after the last save, which the pending timer would otherwise have lost.
    m_saveTimer.stop();
    m_savePool.waitForDone();
    writeIfNewer();
}

CookieStore::LoadResult CookieStore::load()
{
    QFile file(m_filePath);
    LoadResult result = LoadResult::Missing;
    QList<QNetworkCookie> cookies;
    // Without a file the result stays Missing and the jar is still emptied below.
    if (file.exists()) {
        std::optional<QList<QNetworkCookie>> parsed;
        // read(maxFileSize) would reserve the whole limit for a file of a few hundred bytes.
        if (file.open(QIODevice::ReadOnly) && file.size() <= maxFileSize)
            parsed = parseFile(file.readAll());
        file.close();
        if (parsed) {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            for (const QNetworkCookie &cookie : *parsed) {
                if (!hasExpired(cookie, now))
                    cookies.append(cookie);
            }
            result = LoadResult::Loaded;
        } else {
            // Kept for a look, never read again; the jar starts empty.
            qCWarning(lcCookies) << "cookie file unreadable or corrupt; set aside as" << setAsidePath();
            // Rename does not overwrite, so an older set-aside copy is removed first; if renaming
            // still fails the file is deleted so the next start does not meet it again.
            QFile::remove(setAsidePath());
            if (!QFile::rename(m_filePath, setAsidePath()))
                QFile::remove(m_filePath);
            result = LoadResult::SetAside;
        }
    }
    // The file is read without the lock; the lock covers only the swap of the jar's contents.
    QMutexLocker lock(&m_mutex);
    m_jar->setAllCookies(cookies);
    return result;
}

QList<QNetworkCookie> CookieStore::cookiesForUrl(const QUrl &url) const
{
    QMutexLocker lock(&m_mutex);
    return m_jar->cookiesForUrl(url);
}

bool CookieStore::setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url)
{
    const bool encrypted = url.scheme() == u"https";
    QList<QNetworkCookie> accepted;
    // A secure cookie arriving over anything but https is dropped before the jar sees it; if
    // nothing is left the jar is not touched.
    for (const QNetworkCookie &cookie : cookies) {
        if (cookie.isSecure() && !encrypted)
            continue;
        accepted.append(cookie);
    }
    if (accepted.isEmpty())
        return false;

    bool added = false;
    {
        QMutexLocker lock(&m_mutex);
        const QList<QNetworkCookie> before = m_jar->allCookies();
        added = m_jar->setCookiesFromUrl(accepted, url);
        // A response that resends identical cookies leaves the contents equal, so no generation
        // bump and no save are scheduled.
        if (m_jar->allCookies() == before)
            return added;
        ++m_generation;
    }
    // Called after the lock is released.
    changed();
    return added;
}

QList<QNetworkCookie> CookieStore::allCookies() const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QMutexLocker lock(&m_mutex);
    QList<QNetworkCookie> cookies = m_jar->allCookies();
    // Expired cookies still held by the jar are filtered from the answer but stay in the jar until
    // the next save.
    cookies.removeIf([&now](const QNetworkCookie &cookie) { return hasExpired(cookie, now); });
    return cookies;
}

qsizetype CookieStore::removeCookiesForHost(const QUrl &url)
{
    const QString host = url.host();
    qsizetype removed = 0;
    {
        QMutexLocker lock(&m_mutex);
        QList<QNetworkCookie> cookies = m_jar->allCookies();
        // A domain cookie covering the host goes too: for host "a.example.org" a ".example.org"
        // cookie is removed, and "b.example.org" loses it as well. Zero removals schedule no save.
        removed =
            cookies.removeIf([&host](const QNetworkCookie &cookie) { return sentToHost(cookie, host); });
        if (removed == 0)
            return 0;
        m_jar->setAllCookies(cookies);
        ++m_generation;
    }
    changed();
    return removed;
}

QNetworkCookieJar *CookieStore::createJar(QObject *parent)
{
    return new SharedCookieJar(*this, parent);
}

void CookieStore::setSaveDelay(std::chrono::milliseconds delay)
{
    // Only the next start of the timer uses the new interval.
    m_saveTimer.setInterval(delay);
}

bool CookieStore::flush()
{
    m_saveTimer.stop();
    m_savePool.waitForDone();
    // Runs the write on the caller's thread and returns its result; true when nothing changed
    // since the last save.
    return writeIfNewer();
}

void CookieStore::changed()
{
    // Changes arrive from any manager's thread; the timer belongs to ours.
    QMetaObject::invokeMethod(this, [this] { m_saveTimer.start(); });
}

bool CookieStore::writeIfNewer()
{
    // Serialises pool writes with those of flush and the destructor.
    QMutexLocker writing(&m_writeMutex);
    QList<QNetworkCookie> cookies;
    quint64 generation = 0;
    {
        // Only the snapshot is taken under the jar's lock, so network threads are not held up by
        // disk work. A change made during the write leaves the generation ahead of the saved one,
        // so the next call writes again.
        QMutexLocker lock(&m_mutex);
        generation = m_generation;
        // Nothing changed: no write and no saved signal.
        if (generation == m_savedGeneration)
            return true;
        cookies = m_jar->allCookies();
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    cookies.removeIf([&now](const QNetworkCookie &cookie) { return hasExpired(cookie, now); });

    bool ok = QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    if (ok) {
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a
        // failure midway leaves the previous file intact.
        QSaveFile file(m_filePath);
        // The session lives in this file: only its owner may read it, from the first byte on.
        ok = file.open(QIODevice::WriteOnly) &&
             file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
             file.write(serialise(cookies)) >= 0 && file.commit();
    }
    // On failure the generation is not recorded, so the next timer run or flush tries again.
    if (ok)
        m_savedGeneration = generation;
    else
        qCWarning(lcCookies) << "cookie file could not be saved:" << m_filePath;
    // Emitted from the thread that ran the write: the pool's thread, or the caller's for flush and
    // the destructor.
    Q_EMIT saved(ok);
    return ok;
}

} // namespace wendox
