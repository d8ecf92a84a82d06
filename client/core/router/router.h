#pragma once

#include "routes.h"

#include <QObject>
#include <QQmlEngine>
#include <QUrl>
#include <QVariantMap>

namespace wendox {

// The window's address and what it shows. Addresses (path and query) are the
// one currency of navigation: links, search hits, answers and the register
// state all end in push() or replace(). Only in-app paths are taken; the
// desktop's redirects are applied on the way in.
class Router : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString address READ address NOTIFY addressChanged)
    Q_PROPERTY(QString path READ path NOTIFY addressChanged)
    Q_PROPERTY(QString query READ query NOTIFY addressChanged)
    Q_PROPERTY(QString organisationId READ organisationId NOTIFY addressChanged)
    Q_PROPERTY(QString projectId READ projectId NOTIFY addressChanged)
    Q_PROPERTY(QString section READ section NOTIFY addressChanged)
    Q_PROPERTY(QString sidebarPrefix READ sidebarPrefix NOTIFY addressChanged)
    Q_PROPERTY(QUrl page READ page NOTIFY addressChanged)
    Q_PROPERTY(bool pageFound READ pageFound NOTIFY addressChanged)
    Q_PROPERTY(QVariantMap params READ params NOTIFY addressChanged)
    Q_PROPERTY(QString frame READ frame NOTIFY frameChanged)
    Q_PROPERTY(bool verifiedUser READ verifiedUser WRITE setVerifiedUser NOTIFY frameChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY historyChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY historyChanged)
    // The status of the route error at this address (0: none) and the text the error hook gave.
    Q_PROPERTY(int errorStatus READ errorStatus NOTIFY routeErrorChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY routeErrorChanged)

public:
    // The session makes the one Router of an engine; QML reaches it through create().
    explicit Router(QObject *parent);
    // The engine's Router is the session's.
    static Router *create(QQmlEngine *engine, QJSEngine *);

    routes::RouteTable &routeTable() { return m_routes; }

    QString address() const { return m_address; }
    QString path() const;
    QString query() const;
    Q_INVOKABLE QString queryValue(const QString &key) const;
    QString organisationId() const { return m_ids.organisationId; }
    QString projectId() const { return m_ids.projectId; }
    QString section() const;
    QString sidebarPrefix() const;
    QUrl page() const { return m_match.page; }
    bool pageFound() const { return m_match.found; }
    QVariantMap params() const { return m_match.params; }
    QString frame() const;
    bool verifiedUser() const { return m_verifiedUser; }
    void setVerifiedUser(bool verified);
    bool canGoBack() const { return m_index > 0; }
    bool canGoForward() const { return m_index + 1 < m_history.size(); }
    int errorStatus() const { return m_errorStatus; }
    QString errorMessage() const { return m_errorMessage; }

    // The address cannot be shown (its organisation or project answered 403,
    // 404 or 410, say): goes through the error hook and shows the error page
    // in place of the frame until the address changes.
    Q_INVOKABLE void failRoute(int status, const QString &message = {});

    // The address an outside or relative target resolves to (in-app, redirected).
    static QString normalise(const QString &address);

    Q_INVOKABLE void push(const QString &address);
    Q_INVOKABLE void replace(const QString &address);
    // The address last shown replaced the one before it (a register writing its
    // state, say) rather than adding a step.
    bool lastChangeReplaced() const { return m_lastChangeReplaced; }
    Q_INVOKABLE void back();
    Q_INVOKABLE void forward();

    // A link followed by a click: with Ctrl (Cmd) held it opens in a background
    // tab named by the link's text, otherwise the window goes there. (The
    // middle button on a link is LinkTap's.)
    Q_INVOKABLE void follow(const QString &address, const QString &linkText = {});
    // A new background tab when the window has a tab strip, else the window goes there.
    Q_INVOKABLE void openInBackground(const QString &address, const QString &linkText = {});

Q_SIGNALS:
    void addressChanged();
    void frameChanged();
    void historyChanged();
    void routeErrorChanged();
    // The organisation or project of the address changed (after addressChanged).
    void contextChanged();
    // A link to open in a new background tab (the tab strip listens).
    void backgroundTabRequested(const QString &address, const QString &title);

private:
    void show(const QString &address);

    routes::RouteTable m_routes;
    QString m_address;
    routes::RouteIds m_ids;
    routes::RouteTable::Match m_match;
    QStringList m_history;
    qsizetype m_index = -1;
    bool m_lastChangeReplaced = false;
    bool m_verifiedUser = false;
    int m_errorStatus = 0;
    QString m_errorMessage;
};

class ModuleCatalogue;

// Core's own addresses: sign-in and the dashboards.
void registerCoreRoutes(routes::RouteTable &table);
// Core's addresses and those the subsystems added to the catalogue.
void registerRoutes(routes::RouteTable &table, const ModuleCatalogue &catalogue);
// Addresses claimed twice, by two modules or by a module and core; empty when none.
QStringList routeConflicts(const ModuleCatalogue &catalogue);

} // namespace wendox
