#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>
#include <QVariantList>

namespace wendox {

class AbortSignal;
class LocalStore;
class SessionController;

namespace search {

// The heading a result category is shown under; the category itself when unknown.
QString categoryHeading(const QString &category);
// The local search under /settings: the nine settings entries the query matches.
QVariantList settingsMatches(const QString &query);
// The recent list after choosing `query`: most recent first, no repeats, five at most.
QStringList withRecent(const QStringList &recent, const QString &query);
// The response's `results` object as groups in the response's order:
// {category, heading, hits}.
QVariantList groupsFrom(const QByteArray &responseBody);

} // namespace search

// The global search dialog's state: opened by Ctrl+K, the sidebar or the Help
// menu; asks 300 ms after the last keystroke once the trimmed query has two
// characters; remembers the last five chosen queries.
class GlobalSearch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool open READ isOpen WRITE setOpen NOTIFY openChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY resultsChanged)
    Q_PROPERTY(QVariantList groups READ groups NOTIFY resultsChanged)
    Q_PROPERTY(QStringList recent READ recent NOTIFY recentChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY resultsChanged)

public:
    explicit GlobalSearch(SessionController *session, LocalStore *store = nullptr, QObject *parent = nullptr);
    static GlobalSearch *create(QQmlEngine *engine, QJSEngine *);

    bool isOpen() const { return m_open; }
    void setOpen(bool open);
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    bool loading() const { return m_loading; }
    QVariantList groups() const { return m_groups; }
    QStringList recent() const { return m_recent; }
    // "Searching...", "No results found." or empty.
    QString emptyText() const;
    void setDebounce(int milliseconds) { m_debounce.setInterval(milliseconds); }

    // Records the query, closes the dialog and opens the hit's address.
    Q_INVOKABLE void choose(const QVariantMap &hit);

Q_SIGNALS:
    void openChanged();
    void queryChanged();
    void resultsChanged();
    void recentChanged();

private:
    void run();
    QCoro::Task<> ask(QString query);
    void setResults(const QVariantList &groups, bool loading);

    // The signed-in user's id, whose recent searches are shown.
    QString account() const;

    QPointer<SessionController> m_session;
    LocalStore *m_store;
    QString m_account;
    QTimer m_debounce;
    QPointer<AbortSignal> m_running;
    bool m_open = false;
    QString m_query;
    bool m_loading = false;
    QVariantList m_groups;
    QStringList m_recent;
};

} // namespace wendox
