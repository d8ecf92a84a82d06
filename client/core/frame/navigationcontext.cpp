/*
 * Keeps the frame's state for the current route. It follows the router's address and the session's
 * layout and status, loads organisation and project layouts through two ScreenLoad objects from
 * ScreenData, and merges selected fields into maps tagged with the id they were loaded for, so
 * getters return nothing while the route points elsewhere. Most changes end in rebuild, which
 * composes the sidebar from permissions, flags and badge counts and emits changed. Badge counts,
 * the overdue mail count, header refreshes, organisation switching and setup dismissal run as
 * coroutines guarded by QPointer that drop answers arriving for a route already left. Leaving the
 * signed-in state clears the cached layouts, counts and request markers.
 */
#include "navigationcontext.h"

#include "access.h"
#include "currency.h"
#include "imageurl.h"
#include "router.h"
#include "routes.h"
#include "screendata.h"
#include "sessioncontroller.h"
#include "sidebar.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QScopedValueRollback>

namespace wendox {

Q_LOGGING_CATEGORY(lcFrame, "wendox.frame")

namespace {

// Paths and texts are made outside the coroutines (GCC 12 and literals in coroutine bodies).
QString organisationLayoutPath(const QString &organisationId)
{
    return QStringLiteral("/api/organisation/%1/layout").arg(organisationId);
}
QString projectLayoutPath(const QString &organisationId, const QString &projectId)
{
    return QStringLiteral("/api/project/%1/%2/layout").arg(organisationId, projectId);
}
// The key of a layout's copy: organisation layouts and project layouts apart.
QString layoutCopyKey(const QString &organisationId, const QString &projectId)
{
    // Organisation "o1" gives "organisation-layout:o1"; with project "p2" it gives
    // "project-layout:o1/p2".
    return projectId.isEmpty() ? QStringLiteral("organisation-layout:%1").arg(organisationId)
                               : QStringLiteral("project-layout:%1/%2").arg(organisationId, projectId);
}
QString overdueMailPath(const QString &organisationId, const QString &projectId)
{
    return QStringLiteral("/api/project/%1/%2/mail/overdue-count").arg(organisationId, projectId);
}
QString badgeCountsPath(const QString &organisationId, const QString &projectId)
{
    return QStringLiteral("/api/project/%1/%2/badge-counts").arg(organisationId, projectId);
}
QString headerDataPath()
{
    return QStringLiteral("/api/projects/info/header-data");
}
QJsonObject setActiveBody(const QString &organisationId)
{
    return {{QStringLiteral("organisationId"), organisationId}};
}
QString setActivePath()
{
    return QStringLiteral("/api/settings/profile/organisation/set-active");
}
QString dismissPath(const QString &kind, const QString &organisationId, const QString &projectId)
{
    // "project" and "organisation" dismiss their own setup widget; any other kind, including
    // "profile", goes to the dashboard preferences.
    if (kind == u"project")
        return QStringLiteral("/api/projects/%1/dismiss-setup").arg(projectId);
    if (kind == u"organisation")
        return QStringLiteral("/api/organisation/%1/dismiss-setup").arg(organisationId);
    return QStringLiteral("/api/settings/dashboard/preferences");
}
QJsonObject dismissBody(const QString &kind)
{
    // Only "profile" sends dismissedProfileCard; every other kind sends dismissedSetupWidget.
    return kind == u"profile" ? QJsonObject{{QStringLiteral("dismissedProfileCard"), 1}}
                              : QJsonObject{{QStringLiteral("dismissedSetupWidget"), 1}};
}
FetchInit acceptJson()
{
    FetchInit init;
    init.headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    return init;
}
// The project's counts the service may send; each only once a module counts it.
const QStringList &badgeFields()
{
    static const QStringList fields{
        QStringLiteral("openObservationCount"), QStringLiteral("pendingSubmittalReviewCount"),
        QStringLiteral("myItemsActionRequiredCount"), QStringLiteral("complianceUnmetCount")};
    return fields;
}
int count(const QVariantMap &map, const char *key)
{
    // Missing or non-numeric values count as 0.
    return map.value(QLatin1String(key)).toInt();
}
// Tells absent or null (nullopt) apart from false, so the sidebar can treat an unknown flag
// differently from a false one.
std::optional<bool> optionalBool(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toBool();
}

const QStringList &organisationFields()
{
    // Only these keys are copied from an organisation layout answer; any other key in the body is
    // dropped.
    static const QStringList fields{
        QStringLiteral("user"),
        QStringLiteral("organisation"),
        QStringLiteral("projects"),
        QStringLiteral("organisationAccess"),
        QStringLiteral("isUsersPrimaryOrganisation"),
        QStringLiteral("isHostOrganisation"),
        QStringLiteral("orgPermissions"),
        QStringLiteral("pendingApplicationsCount"),
        QStringLiteral("organisationPermissionTemplates"),
        QStringLiteral("complianceBadgeCounts"),
        QStringLiteral("orgSetupProgress"),
    };
    return fields;
}

const QStringList &projectFields()
{
    // Only these keys are copied from a project layout answer.
    static const QStringList fields{
        QStringLiteral("project"), QStringLiteral("projectAccess"), QStringLiteral("isHostOrganisation"),
        QStringLiteral("projectPermissions"), QStringLiteral("projectSetupProgress")};
    return fields;
}

QString switchingText()
{
    return QStringLiteral("Setting active organisation...");
}
QString switchFailedText()
{
    return QStringLiteral("Failed to set active organisation");
}
QString dismissFailedText()
{
    return QStringLiteral("Failed to dismiss. Please try again.");
}

} // namespace

// The session must be non-null: its router is taken here and its signals are connected directly.
NavigationContext::NavigationContext(SessionController *session, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_router(session->router())
    , m_organisationLoad(new ScreenLoad(this))
    , m_projectLoad(new ScreenLoad(this))
{
    connect(m_router, &Router::addressChanged, this, &NavigationContext::routeChanged);
    connect(m_organisationLoad, &ScreenLoad::dataChanged, this, &NavigationContext::organisationDataShown);
    connect(m_projectLoad, &ScreenLoad::dataChanged, this, &NavigationContext::projectDataShown);
    connect(session, &SessionController::layoutChanged, this, [this] {
        // The header is re-read before routeChanged so the store's lists are current when the
        // sidebar is rebuilt.
        takeHeader();
        routeChanged();
    });
    connect(session, &SessionController::statusChanged, this, [this] {
        // Runs for every status change: when not signed in the cached state is cleared first, and
        // routeChanged then starts the loads once signed in again.
        if (m_session->status() != SessionController::Status::SignedIn) {
            m_organisation.clear();
            m_project.clear();
            m_badges.clear();
            m_organisationFor.clear();
            m_projectFor.clear();
            m_requestedOrganisation.clear();
            m_requestedProject.clear();
            m_organisationLoadFor.clear();
            m_projectLoadFor.clear();
            m_reportedCompliance.clear();
            m_overdueMailFor.clear();
            m_overdueMail.reset();
            m_store = {};
        }
        routeChanged();
    });
    // Made after the session signed in (by the first screen that needs it), it
    // starts from the layout and the route already there.
    takeHeader();
    routeChanged();
}

void NavigationContext::takeHeader()
{
    // A layout without a header gives empty project and organisation lists.
    const QVariantMap header = m_session->layout().value(QStringLiteral("header")).toMap();
    m_store.setHeader(header.value(QStringLiteral("projects")).toList(),
                      header.value(QStringLiteral("organisations")).toList());
}

NavigationContext *NavigationContext::create(QQmlEngine *engine, QJSEngine *)
{
    // The QML singleton factory builds the context on the Session singleton.
    auto *session = engine->singletonInstance<SessionController *>(qmlTypeId("Wendox.Core", 1, 0, "Session"));
    return new NavigationContext(session);
}

std::shared_ptr<Transport> NavigationContext::transport() const
{
    return m_session ? m_session->transport() : nullptr;
}

QVariantMap NavigationContext::organisationLayout() const
{
    // After moving from organisation o1 to o2 this returns an empty map until o2's layout has been
    // applied, so o1's data never shows under o2.
    return m_organisationFor == m_router->organisationId() ? m_organisation : QVariantMap();
}

QVariantMap NavigationContext::projectLayout() const
{
    // Unlike organisationLayout, an empty project id never matches, so routes without a project
    // always get an empty map.
    return m_projectFor == m_router->projectId() && !m_projectFor.isEmpty() ? m_project : QVariantMap();
}

QVariantMap NavigationContext::badgeCounts() const
{
    // Badges are tied to the project whose layout was applied; applyProject clears them when that
    // project changes.
    return m_projectFor == m_router->projectId() ? m_badges : QVariantMap();
}

bool NavigationContext::isArchived() const
{
    const QVariant archivedAt =
        projectLayout().value(QStringLiteral("project")).toMap().value(QStringLiteral("archivedAt"));
    // Any non-empty archivedAt in the project layout counts as archived.
    if (archivedAt.isValid() && !archivedAt.isNull() && !archivedAt.toString().isEmpty())
        return true;
    // Before the project's layout arrives, the header already knows.
    return !m_router->projectId().isEmpty() &&
           m_store.project(m_router->projectId()).value(QStringLiteral("isArchived")).toBool();
}

QVariant NavigationContext::permissionMap() const
{
    // Section "project" reads projectPermissions and "organisation" reads orgPermissions; any
    // other section, or a layout not yet loaded, gives an invalid QVariant to the access checks.
    const QString section = m_router->section();
    if (section == u"project") {
        const QVariantMap layout = projectLayout();
        return layout.isEmpty() ? QVariant() : layout.value(QStringLiteral("projectPermissions"));
    }
    if (section == u"organisation") {
        const QVariantMap layout = organisationLayout();
        return layout.isEmpty() ? QVariant() : layout.value(QStringLiteral("orgPermissions"));
    }
    return {};
}

bool NavigationContext::hasModuleAccess(const QString &moduleKey) const
{
    return access::hasModuleAccess(permissionMap(), moduleKey);
}

bool NavigationContext::hasPermission(const QString &moduleKey, const QString &permission) const
{
    return access::hasPermission(permissionMap(), moduleKey, permission);
}

QString NavigationContext::imageUrl(const QString &reference) const
{
    const auto t = transport();
    // Without a transport the base is empty, so a storage key turns into a bare relative path.
    return wendox::imageUrl(reference, t ? t->serviceBaseUrl() : QString());
}

QString NavigationContext::prefixed(const QString &relative) const
{
    // Account addresses and the user's own dashboard belong to no organisation.
    if (relative.startsWith(QStringLiteral("http")) ||
        relative.startsWith(QStringLiteral("/settings/account")) ||
        (relative == u"/dashboard" && m_router->organisationId().isEmpty()))
        return relative;
    // With a sidebarPrefix P, "files" and "/files" both become P + "/files"; "/dashboard" is
    // prefixed too whenever the route has an organisation.
    return m_router->sidebarPrefix() + (relative.startsWith(u'/') ? relative : u'/' + relative);
}

QVariantMap NavigationContext::activeOrganisation() const
{
    if (!m_session)
        return {};
    // The active organisation comes from the session header's userActiveOrganisation, not from the
    // route.
    return m_session->layout()
        .value(QStringLiteral("header"))
        .toMap()
        .value(QStringLiteral("userActiveOrganisation"))
        .toMap();
}

QString NavigationContext::switcherTitle() const
{
    // Falls back in order: the project layout's name, the header's cached project name, the
    // organisation name, "Get Started" on /dashboard for a user without an organisationId, and
    // otherwise "Select Org or Project".
    const QString projectId = m_router->projectId();
    const QString organisationId = m_router->organisationId();
    if (!projectId.isEmpty()) {
        const QString name =
            projectLayout().value(QStringLiteral("project")).toMap().value(QStringLiteral("name")).toString();
        if (!name.isEmpty())
            return name;
        const QString cached = m_store.project(projectId).value(QStringLiteral("name")).toString();
        if (!cached.isEmpty())
            return cached;
    }
    if (!organisationId.isEmpty()) {
        const QString name = switcherSubtitle();
        if (!name.isEmpty())
            return name;
    }
    const bool noOrganisation =
        !m_session || m_session->user().value(QStringLiteral("organisationId")).toString().isEmpty();
    if (m_router->path() == u"/dashboard" && noOrganisation)
        return QStringLiteral("Get Started");
    return QStringLiteral("Select Org or Project");
}

QString NavigationContext::switcherSubtitle() const
{
    // Falls back from the organisation layout to the store's organisations and then to the raw
    // header list in the session layout, so a name shows before the layout arrives.
    const QString organisationId = m_router->organisationId();
    if (organisationId.isEmpty())
        return {};
    const QString fromLayout = organisationLayout()
                                   .value(QStringLiteral("organisation"))
                                   .toMap()
                                   .value(QStringLiteral("name"))
                                   .toString();
    if (!fromLayout.isEmpty())
        return fromLayout;
    for (const OrgProjectStore::Organisation &organisation : m_store.organisations())
        if (organisation.id == organisationId)
            return organisation.name;
    if (m_session) {
        const QVariantList organisations = m_session->layout()
                                               .value(QStringLiteral("header"))
                                               .toMap()
                                               .value(QStringLiteral("organisations"))
                                               .toList();
        for (const QVariant &o : organisations)
            if (o.toMap().value(QStringLiteral("id")).toString() == organisationId)
                return o.toMap().value(QStringLiteral("name")).toString();
    }
    return {};
}

QString NavigationContext::currentTitle() const
{
    const QString title = switcherTitle();
    // Matches the two placeholder texts of switcherTitle literally, so changing either text there
    // needs the same change here.
    return title == u"Select Org or Project" || title == u"Get Started" ? QString() : title;
}

QVariantList NavigationContext::setupPills() const
{
    QVariantList pills;
    // A pill is skipped when its progress is missing, null or an empty map, or when its "kind:id"
    // key was dismissed; the profile's key is "profile:" with an empty id.
    const auto add = [&](const QString &kind, const QString &label, const QString &id,
                         const QVariant &progress) {
        if (!progress.isValid() || progress.isNull() || progress.toMap().isEmpty() ||
            m_dismissed.contains(kind + u':' + id))
            return;
        pills.append(QVariantMap{{QStringLiteral("kind"), kind},
                                 {QStringLiteral("label"), label},
                                 {QStringLiteral("progress"), progress}});
    };
    // Pills are added in the order project, organisation, profile.
    if (!m_router->projectId().isEmpty())
        add(QStringLiteral("project"), QStringLiteral("Project setup"), m_router->projectId(),
            projectLayout().value(QStringLiteral("projectSetupProgress")));
    if (!m_router->organisationId().isEmpty())
        add(QStringLiteral("organisation"), QStringLiteral("Organisation setup"), m_router->organisationId(),
            organisationLayout().value(QStringLiteral("orgSetupProgress")));
    if (m_session)
        add(QStringLiteral("profile"), QStringLiteral("Your profile"), QString(),
            m_session->layout().value(QStringLiteral("userSetupProgress")));
    return pills;
}

void NavigationContext::routeChanged()
{
    // Loads start only when signed in on a non-public route and the id differs from the one last
    // requested. On "/o1/p2/..." with "o1" already requested, only the project load starts, and
    // only if "o1/p2" is not already requested.
    const bool signedIn = m_session && m_session->status() == SessionController::Status::SignedIn;
    const QString organisationId = m_router->organisationId();
    const QString projectId = m_router->projectId();
    const bool isPublic = routes::idsOf(m_router->path()).isPublic;
    if (signedIn && !isPublic) {
        // Copies are applied as the loads start; the screens see them all at once.
        const QScopedValueRollback hold(m_holdRebuild, true);
        if (!organisationId.isEmpty() && organisationId != m_requestedOrganisation)
            loadOrganisation(organisationId);
        if (!projectId.isEmpty() && organisationId + u'/' + projectId != m_requestedProject)
            loadProject(organisationId, projectId);
    }
    // Leaving an organisation or project stops its load and forgets the request, so coming back
    // loads it again.
    if (organisationId.isEmpty()) {
        m_requestedOrganisation.clear();
        m_organisationLoad->stop();
    }
    if (projectId.isEmpty()) {
        m_requestedProject.clear();
        m_projectLoad->stop();
    }
    followOverdueMail();
    rebuild();
}

QString NavigationContext::currency() const
{
    // A project on the route reads the project's baseCurrency; otherwise the organisation's.
    const QVariantMap record = !m_router->projectId().isEmpty()
                                   ? projectLayout().value(QStringLiteral("project")).toMap()
                                   : organisationLayout().value(QStringLiteral("organisation")).toMap();
    return displayCurrency(record.value(QStringLiteral("baseCurrency")).toString());
}

QString setup::helpPage(const QString &itemId)
{
    // "project-code" gives "setup/project-code"; an unknown id gives "getting-started".
    static const QSet<QString> known{QStringLiteral("business-number"),
                                     QStringLiteral("discipline"),
                                     QStringLiteral("directory-users"),
                                     QStringLiteral("mail-prefix"),
                                     QStringLiteral("office-address"),
                                     QStringLiteral("logo-cover-photo"),
                                     QStringLiteral("mail-settings"),
                                     QStringLiteral("document-settings"),
                                     QStringLiteral("contract-settings"),
                                     QStringLiteral("budget-codes"),
                                     QStringLiteral("procurement-settings"),
                                     QStringLiteral("org-permission-template"),
                                     QStringLiteral("project-permission-template"),
                                     QStringLiteral("project-code"),
                                     QStringLiteral("project-value"),
                                     QStringLiteral("project-dates"),
                                     QStringLiteral("project-manager"),
                                     QStringLiteral("project-address"),
                                     QStringLiteral("project-logo-cover-photo"),
                                     QStringLiteral("project-mail-settings"),
                                     QStringLiteral("project-document-settings"),
                                     QStringLiteral("project-contract-settings"),
                                     QStringLiteral("project-budget-codes"),
                                     QStringLiteral("project-procurement-settings"),
                                     QStringLiteral("first-name"),
                                     QStringLiteral("last-name"),
                                     QStringLiteral("phone-number"),
                                     QStringLiteral("date-of-birth")};
    return known.contains(itemId) ? QStringLiteral("setup/") + itemId : QStringLiteral("getting-started");
}

void NavigationContext::setBottomBarShown(bool shown)
{
    if (shown == m_bottomBarShown)
        return;
    m_bottomBarShown = shown;
    // Showing the bottom bar can start the overdue mail request for the current project.
    followOverdueMail();
    Q_EMIT changed();
}

void NavigationContext::followOverdueMail()
{
    const QString projectId = m_router->projectId();
    // The place is "organisation/project", e.g. "o1/p2", and empty without a project.
    const QString place = projectId.isEmpty() ? QString() : m_router->organisationId() + u'/' + projectId;
    // A change of place drops the old count, so another project's figure is never shown.
    if (place != m_overdueMailFor) {
        m_overdueMail.reset();
        m_overdueMailFor.clear();
    }
    const bool signedIn = m_session && m_session->status() == SessionController::Status::SignedIn;
    // m_overdueMailFor doubles as the "already asked" marker: the count is asked at most once per
    // place while the bar is shown, the user is signed in and the route is not public.
    if (!m_bottomBarShown || place.isEmpty() || !m_overdueMailFor.isEmpty() || !signedIn ||
        routes::idsOf(m_router->path()).isPublic)
        return;
    m_overdueMailFor = place;
    loadOverdueMail(m_router->organisationId(), projectId);
}

QCoro::Task<> NavigationContext::loadOverdueMail(QString organisationId, QString projectId)
{
    QPointer<NavigationContext> guard(this);
    const std::shared_ptr<Transport> t = transport();
    if (!t)
        co_return;
    auto loading = fetchJson(*t, overdueMailPath(organisationId, projectId), acceptJson());
    const JsonAnswer answer = co_await std::move(loading);
    // An answer for a place already left is dropped.
    if (!guard || guard->m_overdueMailFor != organisationId + u'/' + projectId)
        co_return;
    // An ok answer without a numeric count leaves the count unknown but keeps the marker, so it is
    // not asked again for this place.
    if (answer.ok() && answer.body.value(QStringLiteral("count")).isDouble())
        m_overdueMail = answer.body.value(QStringLiteral("count")).toInt();
    else if (!answer.ok())
        m_overdueMailFor.clear(); // asked again at the next change
    Q_EMIT changed();
}

QString NavigationContext::mailBadgeText() const
{
    // An unknown or zero count shows no badge.
    return m_overdueMail && *m_overdueMail != 0 ? sidebar::bottomBarBadgeText(*m_overdueMail) : QString();
}

void NavigationContext::rebuild()
{
    // Returns while routeChanged holds rebuilds; its own call at the end performs the single
    // rebuild.
    if (m_holdRebuild)
        return;
    sidebar::Input input;
    input.section = m_router->section();
    input.prefix = m_router->sidebarPrefix();
    input.permissions = permissionMap();
    const QVariantMap organisation = organisationLayout();
    const QVariantMap project = projectLayout();
    // In the project section the host flag comes from the project layout; elsewhere from the
    // organisation layout.
    if (input.section == u"project")
        input.isHostOrganisation = optionalBool(project, QStringLiteral("isHostOrganisation"));
    else
        input.isHostOrganisation = optionalBool(organisation, QStringLiteral("isHostOrganisation"));
    input.isUsersPrimaryOrganisation =
        optionalBool(organisation, QStringLiteral("isUsersPrimaryOrganisation"));
    input.hasUser = m_session && !m_session->user().isEmpty();
    input.userOrganisationId =
        m_session ? m_session->user().value(QStringLiteral("organisationId")).toString() : QString();
    input.routeOrganisationId = m_router->organisationId();
    input.organisationAccess = organisation.contains(QStringLiteral("organisationAccess"));
    const QVariantMap badges = badgeCounts();
    input.counts.openObservations = count(badges, "openObservationCount");
    input.counts.pendingSubmittalReviews = count(badges, "pendingSubmittalReviewCount");
    const auto reported = m_reportedCompliance.constFind(m_router->projectId());
    // The my-items badge exists only when the service sent myItemsActionRequiredCount; a
    // compliance figure reported for the route's project is passed along with it, otherwise
    // nullopt.
    if (badges.contains(QStringLiteral("myItemsActionRequiredCount")))
        input.counts.myItems = sidebar::myItemsBadge(
            count(badges, "myItemsActionRequiredCount"), count(badges, "complianceUnmetCount"),
            reported == m_reportedCompliance.cend() ? std::nullopt : std::optional<int>(*reported));
    // Missing compliance counts or pending applications count as 0.
    const QVariantMap compliance = organisation.value(QStringLiteral("complianceBadgeCounts")).toMap();
    input.counts.complianceOverdue = count(compliance, "overdueCount");
    input.counts.complianceUpcoming = count(compliance, "upcomingCount");
    input.counts.pendingApplications = count(organisation, "pendingApplicationsCount");
    const QList<sidebar::Group> groups = sidebar::compose(input);
    m_sidebar = sidebar::toVariant(groups);
    m_sidebarActive = sidebar::activeKeys(groups, m_router->path());
    Q_EMIT changed();
}

ScreenData *NavigationContext::screenData() const
{
    return m_session ? ScreenData::forSession(m_session) : nullptr;
}

QCoro::Task<> NavigationContext::loadOrganisation(QString organisationId)
{
    QPointer<NavigationContext> guard(this);
    ScreenData *loader = screenData();
    if (!loader)
        co_return;
    // Recorded before the load starts so that a repeated routeChanged for the same organisation
    // does not start it again.
    m_requestedOrganisation = organisationId;
    m_organisationLoadFor = organisationId;
    auto loading =
        m_organisationLoad->start(loader, {layoutCopyKey(organisationId, {}),
                                           loader->endpoint(organisationLayoutPath(organisationId)),
                                           {},
                                           {},
                                           {}});
    co_await std::move(loading);
    // Dropped when the route has moved on to another organisation.
    if (guard && m_router->organisationId() == organisationId && m_organisationLoad->state() == u"error") {
        applyOrganisation(organisationId, nullptr);
        failRouteOn(*m_organisationLoad);
    }
}

void NavigationContext::failRouteOn(const ScreenLoad &load)
{
    // An organisation or project the service refuses or does not know cannot
    // be shown at all: the error page, not the previous one's frame.
    const int status = load.errorStatus();
    // Other statuses, such as server or network errors, keep the route and its frame.
    if (status == 403 || status == 404 || status == 410)
        m_router->failRoute(status, load.error());
}

void NavigationContext::organisationDataShown()
{
    const QString organisationId = m_organisationLoadFor;
    // m_organisationLoadFor names the organisation the load was started for; data for an
    // organisation the route has left is ignored.
    if (organisationId.isEmpty() || m_router->organisationId() != organisationId)
        return;
    const QJsonObject &data = m_organisationLoad->data();
    // An "unavailable" offline state is treated as a failure, the same as a null body.
    applyOrganisation(organisationId, m_organisationLoad->offline() == u"unavailable" ? nullptr : &data);
}

void NavigationContext::applyOrganisation(const QString &organisationId, const QJsonObject *body)
{
    if (!body) {
        qCWarning(lcFrame) << "[Layout] organisation layout failed:" << m_organisationLoad->error();
        // Clearing the request only when no data was ever applied for this organisation lets the
        // next routeChanged retry it, while an earlier copy stays shown.
        if (m_organisationFor != organisationId)
            m_requestedOrganisation.clear(); // tried again at the next visit
        rebuild();
        return;
    }
    // Fields are merged, so a later answer missing a key keeps the earlier value, except for
    // organisationAccess below.
    if (m_organisationFor != organisationId) {
        m_organisation.clear();
        m_organisationFor = organisationId;
    }
    const QVariantMap fields = body->toVariantMap();
    for (const QString &field : organisationFields())
        if (fields.contains(field))
            m_organisation.insert(field, fields.value(field));
    // organisationAccess is removed when absent because rebuild tests only whether the key exists.
    if (!fields.contains(QStringLiteral("organisationAccess")))
        m_organisation.remove(QStringLiteral("organisationAccess"));
    rebuild();
}

QCoro::Task<> NavigationContext::loadProject(QString organisationId, QString projectId)
{
    QPointer<NavigationContext> guard(this);
    ScreenData *loader = screenData();
    if (!loader)
        co_return;
    // The request marker is "organisation/project", e.g. "o1/p2", as compared in routeChanged.
    m_requestedProject = organisationId + u'/' + projectId;
    m_projectLoadFor = m_requestedProject;
    auto loading =
        m_projectLoad->start(loader, {layoutCopyKey(organisationId, projectId),
                                      loader->endpoint(projectLayoutPath(organisationId, projectId)),
                                      {},
                                      {},
                                      {}});
    co_await std::move(loading);
    // Like loadOrganisation, this handles only an error that ends the load while the route still
    // shows this organisation and project.
    if (guard && m_router->projectId() == projectId && m_router->organisationId() == organisationId &&
        m_projectLoad->state() == u"error") {
        applyProject(projectId, nullptr);
        failRouteOn(*m_projectLoad);
    }
}

void NavigationContext::projectDataShown()
{
    // Splits the load's marker at the first slash: "o1/p2" gives o1 and p2; a marker without a
    // slash is ignored.
    const qsizetype slash = m_projectLoadFor.indexOf(u'/');
    if (slash < 0)
        return;
    const QString organisationId = m_projectLoadFor.left(slash);
    const QString projectId = m_projectLoadFor.mid(slash + 1);
    if (m_router->projectId() != projectId || m_router->organisationId() != organisationId)
        return;
    const QJsonObject &data = m_projectLoad->data();
    const bool unavailable = m_projectLoad->offline() == u"unavailable";
    applyProject(projectId, unavailable ? nullptr : &data);
    // The counts follow the fresh layout, never a copy shown while it loads.
    if (!unavailable && !m_projectLoad->busy() && m_projectLoad->offline() == u"live")
        loadBadges(organisationId, projectId); // the frame never waits for the counts
}

// Keyed by project id alone; a change of project also clears the badges, which belong to the
// previous project.
void NavigationContext::applyProject(const QString &projectId, const QJsonObject *body)
{
    if (!body) {
        qCWarning(lcFrame) << "[Layout] project layout failed:" << m_projectLoad->error();
        if (m_projectFor != projectId)
            m_requestedProject.clear();
        rebuild();
        return;
    }
    if (m_projectFor != projectId) {
        m_project.clear();
        m_badges.clear();
        m_projectFor = projectId;
    }
    const QVariantMap fields = body->toVariantMap();
    for (const QString &field : projectFields())
        if (fields.contains(field))
            m_project.insert(field, fields.value(field));
    rebuild();
}

QCoro::Task<> NavigationContext::loadBadges(QString organisationId, QString projectId)
{
    QPointer<NavigationContext> guard(this);
    const std::shared_ptr<Transport> t = transport();
    if (!t)
        co_return;
    auto loading = fetchJson(*t, badgeCountsPath(organisationId, projectId), acceptJson());
    const JsonAnswer answer = co_await std::move(loading);
    // Dropped when the applied project or the route has moved on while the counts were loading.
    if (guard && m_projectFor == projectId && m_router->projectId() == projectId)
        applyBadges(answer);
}

void NavigationContext::applyBadges(const JsonAnswer &answer)
{
    // What was not counted stays unknown: no badge, no dashboard figure.
    QVariantMap counts;
    if (answer.ok())
        for (const QString &field : badgeFields())
            if (answer.body.value(field).isDouble())
                counts.insert(field, answer.body.value(field).toInt());
    // The whole map is replaced, so a failed answer removes every project badge rather than
    // keeping old figures.
    m_badges = counts;
    rebuild();
}

void NavigationContext::reloadApp()
{
    if (!m_session)
        return;
    // Restarts the session check, reloads every screen load, then routeChanged retries the layouts
    // whose requests were cleared after failing.
    m_session->startCheck();
    if (ScreenData *loader = screenData())
        loader->reloadAll();
    routeChanged(); // starts what had failed, which no load holds any more
}

// logosOnly refreshes only the store's logos, otherwise its projects; a failed answer changes
// nothing and shows no message.
QCoro::Task<> NavigationContext::refreshHeader(bool logosOnly)
{
    QPointer<NavigationContext> guard(this);
    const std::shared_ptr<Transport> t = transport();
    if (!t)
        co_return;
    auto loading = fetchJson(*t, headerDataPath());
    const JsonAnswer answer = co_await std::move(loading);
    if (!guard || !answer.ok())
        co_return;
    if (logosOnly)
        m_store.refreshLogos(answer.body.toVariantMap());
    else
        m_store.refreshProjects(answer.body.toVariantMap());
    Q_EMIT changed();
}

void NavigationContext::switchOrganisation(const QString &organisationId)
{
    // Starts the switch without waiting for it; the outcome is shown through toastRequested and
    // changed.
    setActiveOrganisation(organisationId);
}

QCoro::Task<bool> NavigationContext::setActiveOrganisation(QString organisationId)
{
    QPointer<NavigationContext> guard(this);
    const std::shared_ptr<Transport> t = transport();
    // Returns false without a request when there is no transport, a switch is already running, the
    // id is empty or it is already the active organisation.
    if (!t || m_switching || organisationId.isEmpty() || organisationId == activeOrganisationId())
        co_return false;
    // m_switching blocks a second switch while this one runs, and changed lets the frame show the
    // switch in progress.
    m_switching = true;
    Q_EMIT changed();
    auto sending = fetchJson(*t, setActivePath(), jsonPost(setActiveBody(organisationId)));
    const JsonAnswer answer = co_await std::move(sending);
    if (!guard)
        co_return false;
    // Reset before the answer is checked, so a failed switch can be tried again.
    m_switching = false;
    if (!finishSwitch(answer))
        co_return false;
    // After a successful switch the session is checked again so its user and layout reflect the
    // new organisation.
    auto reload = m_session->check();
    co_await std::move(reload);
    if (guard)
        Q_EMIT changed();
    co_return true;
}

QString NavigationContext::activeOrganisationId() const
{
    return activeOrganisation().value(QStringLiteral("id")).toString();
}

bool NavigationContext::finishSwitch(const JsonAnswer &answer)
{
    // An "error" key counts as failure even in an ok answer; the service's own error text is shown
    // when present.
    if (!answer.ok() || answer.body.contains(QStringLiteral("error"))) {
        const QString error = answer.body.value(QStringLiteral("error")).toString();
        Q_EMIT toastRequested(QStringLiteral("error"), error.isEmpty() ? switchFailedText() : error);
        Q_EMIT changed();
        return false;
    }
    const QString message = answer.body.value(QStringLiteral("message")).toString();
    Q_EMIT toastRequested(QStringLiteral("info"), message.isEmpty() ? switchingText() : message);
    // Copies of screens belong to the organisation they were made in.
    if (ScreenData *data = ScreenData::forSession(m_session))
        data->clearScreenData();
    // Clearing both request markers makes the layouts load again even for ids that were already
    // requested.
    m_requestedOrganisation.clear();
    m_requestedProject.clear();
    m_router->push(QStringLiteral("/dashboard"));
    return true;
}

void NavigationContext::dismissSetup(const QString &kind)
{
    // Starts the dismissal without waiting; failure is reported by a toast.
    dismiss(kind);
}

QCoro::Task<bool> NavigationContext::dismiss(QString kind)
{
    QPointer<NavigationContext> guard(this);
    const std::shared_ptr<Transport> t = transport();
    if (!t)
        co_return false;
    // The ids are captured before the request, so the dismissal is recorded for the place it was
    // sent from even if the route moves on meanwhile.
    const QString organisationId = m_router->organisationId();
    const QString projectId = m_router->projectId();
    auto sending = fetchJson(*t, dismissPath(kind, organisationId, projectId), jsonPost(dismissBody(kind)));
    const JsonAnswer answer = co_await std::move(sending);
    if (!guard)
        co_return false;
    co_return finishDismiss(kind, organisationId, projectId, answer);
}

bool NavigationContext::finishDismiss(const QString &kind, const QString &organisationId,
                                      const QString &projectId, const JsonAnswer &answer)
{
    if (!answer.ok()) {
        Q_EMIT toastRequested(QStringLiteral("error"), dismissFailedText());
        return false;
    }
    // The key matches the one setupPills checks: "project:p2", "organisation:o1" or "profile:".
    const QString id = kind == u"project" ? projectId : kind == u"organisation" ? organisationId : QString();
    // Kept only in memory and not cleared on sign-out, so the pill stays hidden for the rest of
    // the run.
    m_dismissed.insert(kind + u':' + id);
    Q_EMIT changed();
    return true;
}

void NavigationContext::reportMyItemsCompliance(const QString &projectId, int count)
{
    // Stored per project and used by rebuild only while that project is on the route; a later
    // report replaces the earlier one.
    m_reportedCompliance.insert(projectId, count);
    rebuild();
}

} // namespace wendox
