#pragma once

#include <QList>
#include <QMutex>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <memory>

namespace wendox {

// The session's cookies, shared by every network manager of the process (the
// HTTP plugin on the main thread, QML image loaders on their own threads) and
// kept on disk between runs.
//
// QNetworkCookieJar is not thread-safe, so managers never share one: each gets
// its own thin jar from createJar(), and every jar reads and writes this store
// under its lock. The store lives on the thread that created it; it saves a
// short while after each change on a background thread, and once more when it
// is destroyed.
class CookieStore : public QObject {
    Q_OBJECT

public:
    enum class LoadResult {
        Missing,  // no file: an empty jar
        Loaded,   // the file's unexpired cookies
        SetAside, // unreadable or corrupt: an empty jar, the file renamed to setAsidePath()
    };

    explicit CookieStore(QString filePath, QObject *parent = nullptr);
    ~CookieStore() override;

    // Reads the file, replacing what the store holds. Call once at start.
    LoadResult load();

    QString filePath() const { return m_filePath; }
    QString setAsidePath() const { return m_filePath + QStringLiteral(".corrupt"); }

    // Thread-safe, with the rules of QNetworkCookieJar; in addition a Secure
    // cookie is accepted only from an https URL.
    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url);
    // Every cookie that has not expired.
    QList<QNetworkCookie> allCookies() const;
    // Drops every cookie sent to the URL's host, whatever its path; how many went.
    qsizetype removeCookiesForHost(const QUrl &url);

    // A jar for one network access manager, bound to this store. It must not
    // outlive the store.
    QNetworkCookieJar *createJar(QObject *parent = nullptr);

    // How long after a change the store is saved; changes within it are saved once.
    void setSaveDelay(std::chrono::milliseconds delay);
    // Writes pending changes now and waits for any background save. True when
    // the file holds the current cookies.
    bool flush();

Q_SIGNALS:
    // After each save, from the saving thread.
    void saved(bool ok);

private:
    class LockedJar;

    void changed();
    // Writes the current cookies if they are newer than the file.
    bool writeIfNewer();

    const QString m_filePath;
    mutable QMutex m_mutex; // guards m_jar and m_generation
    std::unique_ptr<LockedJar> m_jar;
    quint64 m_generation = 0;

    QMutex m_writeMutex; // one writer at a time; guards m_savedGeneration
    quint64 m_savedGeneration = 0;

    QTimer m_saveTimer;
    QThreadPool m_savePool;
};

} // namespace wendox
