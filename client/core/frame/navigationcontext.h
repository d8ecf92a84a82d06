#pragma once

#include "orgprojectstore.h"
#include "screenload.h"
#include "transport.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QSet>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace wendox {

class SessionController;
class Router;

namespace setup {
// The help page of a set-up checklist item: its own for the ids the client
// knows, the getting-started page for any other.
QString helpPage(const QString &itemId);
} // namespace setup

// What every signed-in screen reads about where it is: the organisation and
// project layouts of the route (loaded as the route changes), the permission
// map of the current section, badge counts, setup progress, and the
// organisation-and-project list of the switcher. The root (`AppLayout`) is
// the session's.
//
// An answer is taken only while the route still names what it was asked
// for, so a fast switch never leaves one project's permissions or archive
// state on another; a project's layout is used only on that project's routes.
class NavigationContext : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Navigation)
    QML_SINGLETON
    Q_PROPERTY(QVariantMap organisationLayout READ organisationLayout NOTIFY changed)
    Q_PROPERTY(QVariantMap projectLayout READ projectLayout NOTIFY changed)
    Q_PROPERTY(QVariantMap badgeCounts READ badgeCounts NOTIFY changed)
    Q_PROPERTY(QVariantList sidebarGroups READ sidebarGroups NOTIFY changed)
    // The keys of the sidebar entries active on the current path, mapped to true.
    Q_PROPERTY(QVariantMap sidebarActive READ sidebarActive NOTIFY changed)
    Q_PROPERTY(bool isArchived READ isArchived NOTIFY changed)
    Q_PROPERTY(QString switcherTitle READ switcherTitle NOTIFY changed)
    Q_PROPERTY(QString switcherSubtitle READ switcherSubtitle NOTIFY changed)
    Q_PROPERTY(QVariantList organisations READ organisations NOTIFY changed)
    Q_PROPERTY(QVariantMap activeOrganisation READ activeOrganisation NOTIFY changed)
    Q_PROPERTY(QVariantList setupPills READ setupPills NOTIFY changed)
    Q_PROPERTY(bool switchingOrganisation READ switchingOrganisation NOTIFY changed)
    Q_PROPERTY(QString currentTitle READ currentTitle NOTIFY changed)
    // The currency amounts are shown in: the base currency of the project's
    // host organisation, or of the organisation; "AUD" elsewhere and when unset.
    Q_PROPERTY(QString currency READ currency NOTIFY changed)
    // Set while the narrow window's bottom bar is shown: its Mail button then
    // carries the project's overdue mail, asked for as the project changes.
    Q_PROPERTY(bool bottomBarShown READ bottomBarShown WRITE setBottomBarShown NOTIFY changed)
    // "" until counted, and when there is none.
    Q_PROPERTY(QString mailBadgeText READ mailBadgeText NOTIFY changed)
    // The loads of the route's organisation and project layouts: a visited one
    // draws at once from its copy, and says when that copy is all there is.
    Q_PROPERTY(wendox::ScreenLoad *organisationLoad READ organisationLoad CONSTANT)
    Q_PROPERTY(wendox::ScreenLoad *projectLoad READ projectLoad CONSTANT)

public:
    explicit NavigationContext(SessionController *session, QObject *parent = nullptr);
    static NavigationContext *create(QQmlEngine *engine, QJSEngine *);

    QVariantMap organisationLayout() const;
    QVariantMap projectLayout() const;
    QVariantMap badgeCounts() const;
    QVariantList sidebarGroups() const { return m_sidebar; }
    QVariantMap sidebarActive() const { return m_sidebarActive; }
    bool isArchived() const;
    QString switcherTitle() const;
    QString switcherSubtitle() const;
    QVariantList organisations() const { return m_store.organisationsAsVariant(); }
    QVariantMap activeOrganisation() const;
    QVariantList setupPills() const;
    bool switchingOrganisation() const { return m_switching; }
    // The current organisation's or project's name, for window and tab titles.
    QString currentTitle() const;
    QString currency() const;
    bool bottomBarShown() const { return m_bottomBarShown; }
    void setBottomBarShown(bool shown);
    QString mailBadgeText() const;
    const OrgProjectStore &store() const { return m_store; }
    ScreenLoad *organisationLoad() const { return m_organisationLoad; }
    ScreenLoad *projectLoad() const { return m_projectLoad; }

    // The permission map of the current section (project or organisation);
    // an invalid QVariant when missing.
    QVariant permissionMap() const;
    Q_INVOKABLE bool hasModuleAccess(const QString &moduleKey) const;
    Q_INVOKABLE bool hasPermission(const QString &moduleKey, const QString &permission) const;
    Q_INVOKABLE QString imageUrl(const QString &reference) const;
    // A sidebar-relative address ("/directory?user=1") under the current organisation/project.
    Q_INVOKABLE QString prefixed(const QString &relative) const;

    // "app:layout": reloads the session's root layout, and every screen shown
    // (the route's layouts with them) loads its data again.
    Q_INVOKABLE void reloadApp();
    Q_INVOKABLE void refreshProjects() { refreshHeader(false); }
    Q_INVOKABLE void refreshLogos() { refreshHeader(true); }
    Q_INVOKABLE void switchOrganisation(const QString &organisationId);
    // "project", "organisation" or "profile".
    Q_INVOKABLE void dismissSetup(const QString &kind);
    Q_INVOKABLE QString setupHelpPage(const QString &itemId) const { return setup::helpPage(itemId); }
    // The compliance count the My Items screen found for a project.
    Q_INVOKABLE void reportMyItemsCompliance(const QString &projectId, int count);

    QCoro::Task<> loadOrganisation(QString organisationId);
    QCoro::Task<> loadProject(QString organisationId, QString projectId);
    QCoro::Task<> refreshHeader(bool logosOnly);
    QCoro::Task<bool> setActiveOrganisation(QString organisationId);
    QCoro::Task<bool> dismiss(QString kind);

Q_SIGNALS:
    void changed();
    void toastRequested(const QString &kind, const QString &message);

private:
    void routeChanged();
    void rebuild();
    // The organisations and projects of the session's layout.
    void takeHeader();
    QCoro::Task<> loadBadges(QString organisationId, QString projectId);
    QCoro::Task<> loadOverdueMail(QString organisationId, QString projectId);
    // Asks for the overdue mail of the route's project when the bar shows and nobody has yet.
    void followOverdueMail();
    // A layout's fields, or nothing when its load failed.
    void applyOrganisation(const QString &organisationId, const QJsonObject *body);
    void applyProject(const QString &projectId, const QJsonObject *body);
    void failRouteOn(const ScreenLoad &load);
    void organisationDataShown();
    void projectDataShown();
    ScreenData *screenData() const;
    void applyBadges(const JsonAnswer &answer);
    bool finishSwitch(const JsonAnswer &answer);
    bool finishDismiss(const QString &kind, const QString &organisationId, const QString &projectId,
                       const JsonAnswer &answer);
    QString activeOrganisationId() const;
    std::shared_ptr<Transport> transport() const;

    QPointer<SessionController> m_session;
    Router *m_router = nullptr;
    OrgProjectStore m_store;
    // Each layout with the ids it belongs to.
    QString m_organisationFor;
    QVariantMap m_organisation;
    QString m_projectFor;
    QVariantMap m_project;
    QVariantMap m_badges;
    bool m_bottomBarShown = false;
    // "{organisationId}/{projectId}" the overdue count was asked for, and the count once answered.
    QString m_overdueMailFor;
    std::optional<int> m_overdueMail;
    QString m_requestedOrganisation;
    QString m_requestedProject;
    ScreenLoad *m_organisationLoad = nullptr;
    ScreenLoad *m_projectLoad = nullptr;
    // What each load was last started for (a retry shows data for it later).
    QString m_organisationLoadFor;
    QString m_projectLoadFor;
    QHash<QString, int> m_reportedCompliance;
    QSet<QString> m_dismissed; // "kind:id" dismissed in this run
    QVariantList m_sidebar;
    QVariantMap m_sidebarActive;
    bool m_switching = false;
    // While a route change applies its copies, the sidebar is composed once at its end.
    bool m_holdRebuild = false;
};

} // namespace wendox
