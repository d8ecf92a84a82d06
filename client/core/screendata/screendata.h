#pragma once

#include "abortsignal.h"
#include "screenanswer.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace wendox {

class SessionController;
class Transport;

namespace screendata {

inline constexpr int maxStoredEntries = 60;
inline constexpr qsizetype maxEntryCharacters = 512 * 1024;

QString storePrefix(); // "wendox:swr:"
QString storeKey(const QString &screenKey);
// The text of a failed status, as the fixed table gives it.
QString messageForStatus(int status);
// How long ago a copy was saved: "just now", "5m ago", "3h ago", "2d ago", "1w ago".
QString ageText(qint64 savedAtMs, qint64 nowMs);
// The muted line above a copy taken from a local source.
QString cachedLine(std::optional<qint64> cachedAtMs, qint64 nowMs);
// The "Not available offline" panel's sentence.
QString notAvailableText(bool online);

} // namespace screendata

// Where copies are kept on this machine. The application's key-value store by
// default; a test may give one that fills up.
class CopyStore {
public:
    virtual ~CopyStore() = default;
    virtual std::optional<QString> value(const QString &key) const = 0;
    // False when the value could not be written (the store is full).
    virtual bool setValue(const QString &key, const QString &value) = 0;
    virtual void remove(const QString &key) = 0;
    virtual QStringList keys(const QString &prefix) const = 0;

    // The installed LocalStore.
    static std::unique_ptr<CopyStore> local();
};

// Loads every screen's data: cached copy at once, fresh data after; keeps the
// copies in memory and on this machine, scoped to the signed-in account; and
// handles a session that expires during a load. One per session.
class ScreenData : public QObject {
    Q_OBJECT

public:
    using Fetcher = std::function<QCoro::Task<NativeData>(QPointer<AbortSignal>)>;
    // A reduced copy of the screen's data from a local source, or nothing.
    using Mirror = std::function<QCoro::Task<std::optional<QJsonObject>>()>;

    struct Hooks {
        // The client knows it is offline before sending anything.
        std::function<bool()> offline;
        // Milliseconds since the epoch.
        std::function<qint64()> now;
    };

    struct Load {
        std::optional<QJsonObject> cached;
        QByteArray cachedText; // the copy's answer text, when it was kept as text
        QCoro::Task<NativeData> fresh;
    };

    // Without a store the installed LocalStore keeps the copies.
    explicit ScreenData(SessionController *session, std::unique_ptr<CopyStore> store = {}, Hooks hooks = {},
                        QObject *parent = nullptr);
    ~ScreenData() override;

    // The session's loader, made on first use.
    static ScreenData *forSession(SessionController *session);
    // The loader of the session of the engine an object lives in; null outside QML.
    static ScreenData *of(const QObject *object);

    // A GET of one data endpoint ("/api/..."): the answer's body without `success`.
    QCoro::Task<NativeData> fetchNativeData(QString path, QPointer<AbortSignal> signal = {});
    // A GET whose answer holds a large list (`listField`) that the screen
    // reads from the text itself, as a register does: the answer's other
    // fields in `data`, the answer's text in `text`. The text is split on a
    // worker and the list is not read here.
    QCoro::Task<NativeData> fetchNativeText(QString path, QString listField,
                                            QPointer<AbortSignal> signal = {});
    // A fetcher of one endpoint, for screens whose data is one answer.
    Fetcher endpoint(const QString &path);
    Fetcher textEndpoint(const QString &path, const QString &listField);

    // `cached` is the last data for the key; `fresh` the new data tagged
    // "_offline". A load whose signal is raised stores nothing.
    Load loadScreenData(const QString &screenKey, Fetcher fetcher, QJsonObject emptyShape, Mirror mirror = {},
                        QPointer<AbortSignal> signal = {});
    void invalidateScreenData(const QString &screenKey);
    // The signed-in layout kept with the copies, when it is their owner's: what
    // the next start draws from before the service answers.
    std::optional<QVariantMap> keptLayout() const;
    void keepLayout(const QVariantMap &layout);
    // Every screen shown loads its data again (the menu's Reload).
    void reloadAll() { Q_EMIT reloadRequested(); }
    void clearScreenData();

    // While a lost session is being checked, its result decides where the
    // window goes; otherwise the redirect is followed now.
    void followRedirect(const QString &location);
    bool checkingSession() const { return m_probing; }

Q_SIGNALS:
    // Every screen shown loads again: the session was still good after a 401,
    // or the user asked.
    void reloadRequested();

private:
    // The answer's body once it was read whole; a failure otherwise.
    QCoro::Task<NativeData> fetchBody(QString path, QPointer<AbortSignal> signal, QByteArray *body);
    QCoro::Task<NativeData> refresh(QString screenKey, Fetcher fetcher, QJsonObject emptyShape, Mirror mirror,
                                    QPointer<AbortSignal> signal);
    std::optional<QJsonObject> entry(const QString &screenKey);
    void keep(const QString &screenKey, const QJsonObject &value, bool live, const QByteArray &text = {});
    void write(const QString &screenKey, const QJsonObject &value, const QByteArray &text);
    void removeOldest(qsizetype count);
    // When each stored copy was saved, by store key: read from the store once,
    // then kept with every write, so making room never reads the copies again.
    QHash<QString, qint64> &storedAges();
    void removeStored(const QString &key);
    bool storeUsable();
    void accountChanged();
    void organisationChanged();
    void statusChanged();
    void sessionExpired();
    QCoro::Task<> probeSession();
    qint64 now() const;

    struct Entry {
        QJsonObject value;
        bool live = true;
        qint64 savedAt = 0;
        QByteArray text;
    };

    QPointer<SessionController> m_session;
    std::unique_ptr<CopyStore> m_store;
    Hooks m_hooks;
    QHash<QString, Entry> m_memory;
    // Keys looked up in the store already (found or not).
    QHash<QString, bool> m_looked;
    std::optional<QHash<QString, qint64>> m_ages;
    QString m_account;
    QString m_organisation;
    bool m_probing = false;
    bool m_signedIn = false;
};

} // namespace wendox
