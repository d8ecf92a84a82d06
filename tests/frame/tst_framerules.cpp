/*
 * Tests the pure rules behind the app's frame. They cover how an address splits into organisation,
 * project, section and redirect, which frame a route is drawn in, and how permission maps grant
 * modules. They also cover how the sidebar is composed, badged and marked active, plus helpers for
 * image URLs, the organisation and project store, search, dashboard paging and the local key-value
 * store. Each slot builds its input directly and compares against expected strings or values.
 * initTestCase must run first, because the sidebar expectations include entries that the
 * permissions module adds to the shared ModuleCatalogue.
 */
#include "access.h"
#include "catalogue/modulecatalogue.h"
#include "dashboardcontroller.h"
#include "globalsearch.h"
#include "imageurl.h"
#include "localstore.h"
#include "navigationcontext.h"
#include "orgprojectstore.h"
#include "permissions/permissionsmodule.h"
#include "routes.h"
#include "sidebar.h"

#include <QTemporaryDir>
#include <QTest>

using namespace wendox;
using namespace Qt::StringLiterals;

namespace {

// Builds a permission map of module name to permission names, the shape the access and sidebar
// rules read. Each list is stored as a QVariant holding a QStringList. A repeated key keeps the
// last list, since QVariantMap::insert replaces.
QVariantMap mapOf(std::initializer_list<std::pair<QString, QStringList>> entries)
{
    QVariantMap map;
    for (const auto &[key, names] : entries)
        map.insert(key, QVariant(names));
    return map;
}

// "Group: Item, Item | Group: ..." for compact expectations.
QString outline(const QList<sidebar::Group> &groups)
{
    QStringList parts;
    for (const sidebar::Group &group : groups) {
        QStringList items;
        for (const sidebar::Item &item : group.items)
            items << item.title;
        // A group with an empty title yields ": A, B", which the portal rows expect. A group
        // without items yields "Title: ".
        parts << group.title + u": "_s + items.join(u", "_s);
    }
    return parts.join(u" | "_s);
}

// Builds a header entry in the shape the store reads. organisationName is the upper-cased
// organisation id, so "o1" gives "O1", which lets a test see that an organisation's name can come
// from its projects.
QVariantMap project(const QString &id, const QString &org, const QString &logo)
{
    return {{u"projectId"_s, id},
            {u"organisationId"_s, org},
            {u"organisationName"_s, org.toUpper()},
            {u"name"_s, id},
            {u"logo"_s, logo}};
}

} // namespace

class TestFrameRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The sidebar draws the entries modules add: the permissions module's among them.
    void initTestCase() { registerPermissions(ModuleCatalogue::instance()); }
    void addressesAndRedirects_data();
    void addressesAndRedirects();
    void frameChoice_data();
    void frameChoice();
    void routeTablePrefersLiterals();
    void permissionTests_data();
    void permissionTests();
    void sidebarComposition_data();
    void sidebarComposition();
    void sidebarBadgesAndPrefixes();
    void setupItemsHaveTheirHelpPages();
    void portalLinksAreActiveOnTheirOwnAddress();
    void activeItemRule();
    void imageUrls_data();
    void imageUrls();
    void storeKeepsFreshLogos();
    void searchRules();
    void detailedDashboardPages();
    void localStoreSurvivesDamage();
};

// Each row gives an address and the organisation id, project id, section and redirect expected; an
// empty redirect means the address is shown as is. A bare organisation or project address
// redirects to its dashboard, e.g. "/o1/p1" to "/o1/p1/dashboard". A "-p" on the first segment
// marks a portal address and is removed from the organisation id.
void TestFrameRules::addressesAndRedirects_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("organisation");
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("redirect");
    QTest::newRow("root") << u"/"_s << u""_s << u""_s << u"root"_s << u"/dashboard"_s;
    QTest::newRow("own dashboard") << u"/dashboard"_s << u""_s << u""_s << u"root"_s << u""_s;
    QTest::newRow("reports") << u"/reports"_s << u""_s << u""_s << u"root"_s << u""_s;
    QTest::newRow("organisation") << u"/o1"_s << u"o1"_s << u""_s << u"organisation"_s << u"/o1/dashboard"_s;
    QTest::newRow("organisation screen")
        << u"/o1/directory"_s << u"o1"_s << u""_s << u"organisation"_s << u""_s;
    QTest::newRow("project") << u"/o1/p1"_s << u"o1"_s << u"p1"_s << u"project"_s << u"/o1/p1/dashboard"_s;
    QTest::newRow("project screen") << u"/o1/p1/documents/register"_s << u"o1"_s << u"p1"_s << u"project"_s
                                    << u""_s;
    QTest::newRow("settings") << u"/settings/account/profile"_s << u""_s << u""_s << u"settings"_s << u""_s;
    QTest::newRow("admin") << u"/admin/users"_s << u""_s << u""_s << u"admin"_s << u""_s;
    QTest::newRow("profile") << u"/profile"_s << u""_s << u""_s << u"profile"_s << u""_s;
    QTest::newRow("public project") << u"/o1-p/p1/ppe"_s << u"o1"_s << u"p1"_s << u"public-project"_s
                                    << u""_s;
    QTest::newRow("public organisation")
        << u"/o1-p"_s << u"o1"_s << u""_s << u"public-organisation"_s << u""_s;
    // A minted id may itself end in "-p" (one in 4,096 do): its screens are not public.
    QTest::newRow("organisation id ending in -p")
        << u"/4NxZsNsXkwsPRprerBm-p/p1/documents"_s << u"4NxZsNsXkwsPRprerBm-p"_s << u"p1"_s << u"project"_s
        << u""_s;
    // The same id with one more "-p" and a portal screen is read as public-project, and only the
    // last "-p" is cut, so the organisation id keeps its own trailing "-p".
    QTest::newRow("public pages of such an organisation")
        << u"/4NxZsNsXkwsPRprerBm-p-p/p1/ppe"_s << u"4NxZsNsXkwsPRprerBm-p"_s << u"p1"_s
        << u"public-project"_s << u""_s;
}

// idsOf, sectionFor and redirectFor are each checked on the same path, so all three must agree on
// where the portal marker is cut.
void TestFrameRules::addressesAndRedirects()
{
    QFETCH(QString, path);
    QFETCH(QString, organisation);
    QFETCH(QString, project);
    QFETCH(QString, section);
    QFETCH(QString, redirect);
    const routes::RouteIds ids = routes::idsOf(path);
    QCOMPARE(ids.organisationId, organisation);
    QCOMPARE(ids.projectId, project);
    QCOMPARE(routes::sectionFor(path), section);
    QCOMPARE(routes::redirectFor(path), redirect);
}

// Frames are carried as plain ints in the column and compared as ints. An unverified user on an
// ordinary address gets Bare, while the public project portal gets Public even when unverified.
void TestFrameRules::frameChoice_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("verified");
    QTest::addColumn<int>("frame");
    const int full = int(routes::Frame::Full), bare = int(routes::Frame::Bare),
              pub = int(routes::Frame::Public);
    QTest::newRow("dashboard") << u"/dashboard"_s << true << full;
    QTest::newRow("unverified") << u"/dashboard"_s << false << bare;
    QTest::newRow("sign-in step") << u"/auth/verify-email?email=a"_s << true << bare;
    QTest::newRow("onboarding") << u"/onboarding/step-2"_s << true << bare;
    QTest::newRow("viewer") << u"/o/p/documents/d1/view"_s << true << bare;
    QTest::newRow("office") << u"/o/p/documents/d1/office"_s << true << bare;
    QTest::newRow("fullscreen") << u"/o/p/program?fullscreen=1"_s << true << bare;
    // The same address is Full without the query and Bare with inline=1, so query parameters take
    // part in the choice.
    QTest::newRow("inline add-org") << u"/add-org?inline=1"_s << true << bare;
    QTest::newRow("add-org") << u"/add-org"_s << true << full;
    QTest::newRow("public page") << u"/public/forms/x"_s << true << bare;
    QTest::newRow("public project") << u"/o-p/p/inductions/register"_s << false << pub;
}

void TestFrameRules::frameChoice()
{
    QFETCH(QString, address);
    QFETCH(bool, verified);
    QFETCH(int, frame);
    QCOMPARE(int(routes::frameFor(address, verified, false)), frame);
    // This runs in every row with the same fixed inputs: the third argument turns an address that
    // is otherwise Full for a verified user into Bare.
    QCOMPARE(routes::frameFor(u"/dashboard"_s, true, true), routes::Frame::Bare); // a route error
}

// The placeholder patterns are added before the literal ones, so the match has to rank a literal
// segment above a placeholder regardless of insertion order. "/o1/p1/contracts/register" would
// also fit the contractId pattern added earlier, yet must reach register.qml.
void TestFrameRules::routeTablePrefersLiterals()
{
    routes::RouteTable table;
    table.add(u"/{organisationId}/{projectId}/dashboard"_s, QUrl(u"qrc:/project.qml"_s));
    table.add(u"/{organisationId}/dashboard"_s, QUrl(u"qrc:/organisation.qml"_s));
    table.add(u"/{organisationId}/{projectId}/contracts/{contractId}"_s, QUrl(u"qrc:/contract.qml"_s));
    table.add(u"/{organisationId}/{projectId}/contracts/register"_s, QUrl(u"qrc:/register.qml"_s));

    // Two segments fit only the organisation pattern, so the three-segment project pattern is
    // never considered here.
    QCOMPARE(table.match(u"/o1/dashboard"_s).page, QUrl(u"qrc:/organisation.qml"_s));
    const auto project = table.match(u"/o1/p1/dashboard"_s);
    QCOMPARE(project.page, QUrl(u"qrc:/project.qml"_s));
    QCOMPARE(project.params.value(u"projectId"_s).toString(), u"p1"_s);
    QCOMPARE(table.match(u"/o1/p1/contracts/register"_s).page, QUrl(u"qrc:/register.qml"_s));
    QCOMPARE(table.match(u"/o1/p1/contracts/c9"_s).params.value(u"contractId"_s).toString(), u"c9"_s);
    // An organisation screen is never taken for a project.
    QVERIFY(!table.match(u"/o1/directory/dashboard"_s).found);
    // A known project prefix with a third segment that no route names gives found false rather
    // than a partial match.
    QVERIFY(!table.match(u"/o1/p1/unknown"_s).found);
}

// A missing or null map grants everything. An empty map grants nothing, and so does a module
// listed with an empty permission list, so module access needs at least one permission in the
// module's list. A view permission alone grants the module but not manage.
void TestFrameRules::permissionTests_data()
{
    QTest::addColumn<QVariant>("map");
    QTest::addColumn<bool>("module");
    QTest::addColumn<bool>("manage");
    const QVariantMap viewOnly = mapOf({{u"inspections"_s, {u"can_view_inspections"_s}}});
    QTest::newRow("missing map") << QVariant() << true << true;
    // QVariant::fromValue(nullptr) is a valid variant holding std::nullptr_t, unlike the invalid
    // QVariant() of the row above; both must read as a missing map.
    QTest::newRow("null map") << QVariant::fromValue(nullptr) << true << true;
    QTest::newRow("empty map") << QVariant(QVariantMap()) << false << false;
    QTest::newRow("view only") << QVariant(viewOnly) << true << false;
    QTest::newRow("empty list") << QVariant(mapOf({{u"inspections"_s, {}}})) << false << false;
    QTest::newRow("manager") << QVariant(mapOf({{u"inspections"_s,
                                                 {u"can_view_inspections"_s, u"can_manage_inspections"_s}}}))
                             << true << true;
}

// hasModuleAccess looks only at the module, while hasPermission needs the named permission inside
// that module's list.
void TestFrameRules::permissionTests()
{
    QFETCH(QVariant, map);
    QFETCH(bool, module);
    QFETCH(bool, manage);
    QCOMPARE(access::hasModuleAccess(map, u"inspections"_s), module);
    QCOMPARE(access::hasPermission(map, u"inspections"_s, u"can_manage_inspections"_s), manage);
}

// Each row composes one sidebar and compares its whole outline. A missing map shows every project
// entry. An empty map leaves only the two dashboard entries. A guest with host 0 holding
// documents, procurement, reports and settings permissions sees only Documents beyond the
// dashboard, so in this composition those other three add nothing for a non-host.
void TestFrameRules::sidebarComposition_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QVariant>("permissions");
    QTest::addColumn<int>("host"); // -1 unknown
    QTest::addColumn<bool>("organisationAccess");
    QTest::addColumn<QString>("expected");

    const QString allProject =
        u"Dashboard: Project Dashboard, My Items, Reports | Project Management: Directory, Mail, AI Chat, "
        "Documents, Site Diary, Site Messages, Meetings, Whiteboard, Photos | Contract Management: "
        "Procurement, "
        "Contracts | Quality & Safety: Inspections, Incidents, Observations, Safety Data Sheets, Permits, "
        "Submittals, Method Statements | Resource Management: Program, Bookings, Equipment, Inductions, "
        "Timesheets | Project Settings: Settings, Tools, Permissions"_s;
    // Permissions under Project Settings comes from the entry the permissions module registers, so
    // this row depends on initTestCase having run.
    QTest::newRow("project, missing map") << u"project"_s << QVariant() << -1 << false << allProject;
    QTest::newRow("project, empty map") << u"project"_s << QVariant(QVariantMap()) << 1 << false
                                        << u"Dashboard: Project Dashboard, My Items"_s;
    QTest::newRow("project, guest")
        << u"project"_s
        << QVariant(mapOf({{u"documents"_s, {u"can_view_documents"_s}},
                           {u"procurement"_s, {u"can_view_procurement"_s}},
                           {u"reports"_s, {u"can_view_reports"_s}},
                           {u"settings"_s, {u"can_view_settings"_s}}}))
        << 0 << false << u"Dashboard: Project Dashboard, My Items | Project Management: Documents"_s;
    // With organisation access and host 1, the map decides the Organisation Tools and Organisation
    // Settings entries. Without organisation access and with a missing map, a different set
    // appears, including User Applications.
    QTest::newRow("organisation, member with access")
        << u"organisation"_s
        << QVariant(mapOf({{u"directory"_s, {u"can_view_directory"_s}},
                           {u"tenders"_s, {u"can_manage_tenders"_s}},
                           {u"settings"_s, {u"can_view_settings"_s}},
                           {u"permissions"_s, {u"can_view_permissions"_s}}}))
        << 1 << true
        << u"Dashboard: Organisation Dashboard | Organisation Tools: Directory, Estimating, Tenders, "
           u"Equipment, "
           "Permits, Method Statements, Cashflow | Organisation Settings: Settings, Permissions"_s;
    QTest::newRow("organisation, no organisation access")
        << u"organisation"_s << QVariant() << -1 << false
        << u"Dashboard: Organisation Dashboard, Reports | Organisation Tools: Directory, Documents, "
           u"Whiteboard | "
           "Organisation Settings: Settings, Tools, Permissions, User Applications"_s;
    QTest::newRow("root") << u"root"_s << QVariant() << -1 << false << u"Dashboard: My Dashboard"_s;
    QTest::newRow("settings") << u"settings"_s << QVariant() << -1 << false
                              << u"Account: Profile, Preferences, Security & Access, Personal Documents | "
                                 "Settings: Mail"_s;
    // The profile section composes no groups at all, so the outline is the empty string.
    QTest::newRow("profile") << u"profile"_s << QVariant() << -1 << false << u""_s;
    // Portal sidebars end with an untitled group holding the portal home links. A public
    // organisation has only the organisation portal link.
    QTest::newRow("public project")
        << u"public-project"_s << QVariant() << -1 << false
        << u"Site Access: New Induction, Sign In / Sign Out, PPE Requirements, Permits, Safety Data Sheets, "
           u"Contact Us | : Organisation Portal, Project Portal"_s;
    QTest::newRow("public organisation")
        << u"public-organisation"_s << QVariant() << -1 << false << u": Organisation Portal"_s;
}

// Item URLs are built from input.prefix, so the prefix is picked per section to match the expected
// addresses. The user and route organisation ids are both "o1", which keeps the organisation
// settings group that a mismatch removes.
void TestFrameRules::sidebarComposition()
{
    QFETCH(int, host);
    QFETCH(QString, section);
    QFETCH(QVariant, permissions);
    QFETCH(bool, organisationAccess);
    QFETCH(QString, expected);
    sidebar::Input input;
    input.section = section;
    input.prefix = section == u"project"               ? u"/o1/p1"_s
                   : section == u"public-project"      ? u"/o1-p/p1"_s
                   : section == u"public-organisation" ? u"/o1-p"_s
                                                       : u"/o1"_s;
    input.permissions = permissions;
    // -1 leaves isHostOrganisation at its default, which is how the "unknown" host state of the
    // column reaches compose.
    if (host >= 0)
        input.isHostOrganisation = host == 1;
    input.organisationAccess = organisationAccess;
    input.hasUser = true;
    input.userOrganisationId = u"o1"_s;
    input.routeOrganisationId = u"o1"_s;
    QCOMPARE(outline(sidebar::compose(input)), expected);
}

// A portal's home links are active on their own address, not on every page under it.
void TestFrameRules::portalLinksAreActiveOnTheirOwnAddress()
{
    sidebar::Input input;
    input.section = u"public-project"_s;
    input.prefix = u"/o1-p/p1"_s;
    input.routeOrganisationId = u"o1"_s;
    // No user or permissions are set; portal links are composed from the section, prefix and route
    // organisation alone.
    const auto groups = sidebar::compose(input);
    // activeKeys returns only keys, so the titles are recovered by walking toVariant of the same
    // groups, whose items carry matching "key" values; both must come from the same list for the
    // keys to line up.
    const auto activeTitles = [&](const QString &path) {
        QStringList titles;
        const QVariantMap keys = sidebar::activeKeys(groups, path);
        for (const QVariant &g : sidebar::toVariant(groups))
            for (const QVariant &i : g.toMap().value(u"items"_s).toList())
                if (keys.contains(i.toMap().value(u"key"_s).toString()))
                    titles << i.toMap().value(u"title"_s).toString();
        return titles;
    };
    // "/o1-p/p1/ppe" lies under the project portal's address, yet only PPE Requirements is active,
    // so the portal home link matches its exact address only.
    QCOMPARE(activeTitles(u"/o1-p/p1/ppe"_s), QStringList{u"PPE Requirements"_s});
    QCOMPARE(activeTitles(u"/o1-p/p1"_s), QStringList{u"Project Portal"_s});
    QCOMPARE(activeTitles(u"/o1-p"_s), QStringList{u"Organisation Portal"_s});
}

// Known ids map to "setup/" plus the id. Anything else falls back to the general page, including
// the path-like "../admin", so an arbitrary id does not become part of the help path.
void TestFrameRules::setupItemsHaveTheirHelpPages()
{
    QCOMPARE(setup::helpPage(u"project-code"_s), u"setup/project-code"_s);
    QCOMPARE(setup::helpPage(u"date-of-birth"_s), u"setup/date-of-birth"_s);
    // Ids the client does not know yet, and anything else, get the general page.
    QCOMPARE(setup::helpPage(u"site-induction"_s), u"getting-started"_s);
    QCOMPARE(setup::helpPage(u"../admin"_s), u"getting-started"_s);
}

// isHostOrganisation is true and no map is set, which grants every entry. Group 0 is Dashboard
// with My Items at index 1, and group 3 is Quality & Safety with Inspections at 0 and Observations
// at 2, following the full project outline above.
void TestFrameRules::sidebarBadgesAndPrefixes()
{
    sidebar::Input input;
    input.section = u"project"_s;
    input.prefix = u"/o1/p1"_s;
    input.isHostOrganisation = true;
    input.counts.openObservations = 3;
    // Without the My Items screen's own count, the first argument, 10, is the badge.
    input.counts.myItems = sidebar::myItemsBadge(10, 4, std::nullopt);
    const auto groups = sidebar::compose(input);
    const sidebar::Item myItems = groups.at(0).items.at(1);
    QCOMPARE(myItems.url, u"/o1/p1/my-items"_s);
    QCOMPARE(myItems.badge, 10);
    // With a screen count of 1, the same 10 and 4 give 7, not 10.
    QCOMPARE(sidebar::myItemsBadge(10, 4, 1), 7); // the My Items screen's own count replaces the service's
    const sidebar::Item inspections = groups.at(3).items.at(0);
    QCOMPARE(inspections.url, u"/o1/p1/inspections/register"_s);
    // The inline note counts Plans and the Legacy entry among the six; the Legacy one is last,
    // which the next check relies on.
    QCOMPARE(inspections.children.size(),
             6); // Plans (missing map grants it) and Legacy dashboard for the host
    QCOMPARE(inspections.children.last().marker, u"Legacy"_s);
    // The Observations badge is the openObservations count set above, 3.
    QCOMPARE(groups.at(3).items.at(2).badge, 3);
    // Counts over 99 are capped as "99+"; 99 itself is shown in full.
    QCOMPARE(sidebar::bottomBarBadgeText(100), u"99+"_s);
    QCOMPARE(sidebar::bottomBarBadgeText(99), u"99"_s);

    // Organisation settings: danger when something is overdue, warning when only upcoming.
    sidebar::Input organisation;
    organisation.section = u"organisation"_s;
    organisation.prefix = u"/o1"_s;
    organisation.counts.complianceOverdue = 1;
    organisation.counts.complianceUpcoming = 2;
    // Organisation Settings is the last group and its Settings item comes first there.
    const sidebar::Item settings = sidebar::compose(organisation).last().items.first();
    // The badge adds overdue and upcoming, 1 + 2 = 3, and any overdue item makes the tone danger.
    QCOMPARE(settings.badge, 3);
    QCOMPARE(settings.badgeTone, u"danger"_s);
    // With overdue back at zero the same 2 upcoming give warning.
    organisation.counts.complianceOverdue = 0;
    QCOMPARE(sidebar::compose(organisation).last().items.first().badgeTone, u"warning"_s);
    // Someone else's organisation shows no settings group.
    organisation.hasUser = true;
    organisation.userOrganisationId = u"o2"_s;
    organisation.routeOrganisationId = u"o1"_s;
    QVERIFY(!outline(sidebar::compose(organisation)).contains(u"Organisation Settings"_s));
}

void TestFrameRules::activeItemRule()
{
    // The parent's URL equals its "All" child's URL, and "Register detail" lies under it, so both
    // children prefix-match the detail address.
    sidebar::Item parent(u"Inspections"_s, u"/o/p/inspections/register"_s);
    parent.children = {{u"All"_s, u"/o/p/inspections/register"_s},
                       {u"Register detail"_s, u"/o/p/inspections/register/item"_s},
                       {u"Plans"_s, u"/o/p/inspections/plans"_s}};
    // An exact sub-item wins over the prefix match of its sibling.
    QVERIFY(sidebar::isChildActive(parent, parent.children.at(1), u"/o/p/inspections/register/item"_s));
    QVERIFY(!sidebar::isChildActive(parent, parent.children.at(0), u"/o/p/inspections/register/item"_s));
    // Without an exact match, prefixes decide.
    QVERIFY(sidebar::isChildActive(parent, parent.children.at(2), u"/o/p/inspections/plans/3"_s));
    QVERIFY(sidebar::isActive(parent, u"/o/p/inspections/plans/3"_s));
    // Matching needs a segment boundary: "/o/p/mail" does not match "/o/p/mailbox" but matches
    // "/o/p/mail/inbox".
    QVERIFY(!sidebar::matchesPath(u"/o/p/mail"_s, u"/o/p/mailbox"_s));
    QVERIFY(sidebar::matchesPath(u"/o/p/mail"_s, u"/o/p/mail/inbox"_s));

    // QML gets the entries without their active state, which comes as keys: moving
    // between screens changes the keys only, so the drawn entries are kept.
    const QList<sidebar::Group> groups{{u"Dashboard"_s, {{u"Project Dashboard"_s, u"/o/p/dashboard"_s}}},
                                       {u"Quality & Safety"_s, {parent}}};
    // Keys are "group.item", and children add ".child", so Inspections in group 1, item 0 is "1.0"
    // and its "Register detail" child is "1.0.1".
    QCOMPARE(
        sidebar::toVariant(groups).at(1).toMap().value(u"items"_s).toList().at(0).toMap().value(u"key"_s),
        u"1.0"_s);
    // Both the active parent and its active child appear, each mapped to true.
    QCOMPARE(sidebar::activeKeys(groups, u"/o/p/inspections/register/item"_s),
             (QVariantMap{{u"1.0"_s, true}, {u"1.0.1"_s, true}}));
    QCOMPARE(sidebar::activeKeys(groups, u"/o/p/dashboard"_s), (QVariantMap{{u"0.0"_s, true}}));
    // A path that matches no entry gives an empty map, not keys mapped to false.
    QVERIFY(sidebar::activeKeys(groups, u"/o/p/mail"_s).isEmpty());
}

// An empty reference and a placeholder name both give an empty URL. Absolute URLs pass through
// unchanged. A leading-slash path is appended to the base. Keys starting with "organisations/" or
// "projects/" get their own image route with any query kept. Any other key goes to the
// organisations image route.
void TestFrameRules::imageUrls_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("url");
    const QString base = u"https://svc.example"_s;
    QTest::newRow("none") << u""_s << u""_s;
    QTest::newRow("placeholder") << u"Building"_s << u""_s;
    QTest::newRow("absolute") << u"https://cdn.example/a.png"_s << u"https://cdn.example/a.png"_s;
    QTest::newRow("service path") << u"/api/projects/image/projects/p/logo.png"_s
                                  << base + u"/api/projects/image/projects/p/logo.png"_s;
    QTest::newRow("organisation key") << u"organisations/o/logo.png?t=5"_s
                                      << base + u"/api/organisations/image/organisations/o/logo.png?t=5"_s;
    QTest::newRow("project key") << u"projects/p/logo.png"_s
                                 << base + u"/api/projects/image/projects/p/logo.png"_s;
    QTest::newRow("bare key") << u"logo.png"_s << base + u"/api/organisations/image/logo.png"_s;
}

void TestFrameRules::imageUrls()
{
    QFETCH(QString, reference);
    QFETCH(QString, url);
    QCOMPARE(imageUrl(reference, u"https://svc.example"_s), url);
}

// setHeader takes the projects, then the organisations. Only o1 is listed as an organisation, yet
// two appear, so o2 is added from project p2.
void TestFrameRules::storeKeepsFreshLogos()
{
    OrgProjectStore store;
    store.setHeader({project(u"p1"_s, u"o1"_s, u"projects/p1.png"_s), project(u"p2"_s, u"o2"_s, u""_s)},
                    {QVariantMap{{u"id"_s, u"o1"_s}, {u"logo"_s, u"organisations/o1.png"_s}}});
    QCOMPARE(store.organisations().size(), 2);
    QCOMPARE(store.organisations().first().name, u"O1"_s);
    QCOMPARE(store.organisations().first().logo, u"organisations/o1.png"_s);

    // A fresh upload patched in place survives an older header.
    QVERIFY(store.updateProject(u"p1"_s, {{u"logo"_s, u"projects/p1.png?t=99"_s}}));
    QVERIFY(store.updateOrganisation(u"o1"_s, {{u"logo"_s, u"organisations/o1.png?t=99"_s}}));
    // This header lists only p1, and afterwards the store holds one project, so the project list
    // is replaced while the "?t=99" logos patched in place are kept.
    store.setHeader({project(u"p1"_s, u"o1"_s, u"projects/p1.png"_s)},
                    {QVariantMap{{u"id"_s, u"o1"_s}, {u"logo"_s, u"organisations/o1.png"_s}}});
    QCOMPARE(store.project(u"p1"_s).value(u"logo"_s).toString(), u"projects/p1.png?t=99"_s);
    QCOMPARE(store.organisations().first().logo, u"organisations/o1.png?t=99"_s);
    QCOMPARE(store.projects().size(), 1);

    // "refresh logos" replaces logos only.
    store.refreshLogos({{u"projects"_s, QVariantList{project(u"p1"_s, u"o1"_s, u"projects/new.png"_s)}}});
    QCOMPARE(store.project(u"p1"_s).value(u"logo"_s).toString(), u"projects/new.png"_s);
    // Patching an unknown project id returns false.
    QVERIFY(!store.updateProject(u"nope"_s, {{u"name"_s, u"x"_s}}));
}

// withRecent puts the newest query first and moves a repeat to the front instead of adding it
// twice. Traced: pump; crane, pump; pump, crane; then a1, b2, c3 and d4 push crane out as the
// sixth entry, leaving five.
void TestFrameRules::searchRules()
{
    QStringList recent;
    for (const QString &q : {u"pump"_s, u"crane"_s, u"pump"_s, u"a1"_s, u"b2"_s, u"c3"_s, u"d4"_s})
        recent = search::withRecent(recent, q);
    QCOMPARE(recent, (QStringList{u"d4"_s, u"c3"_s, u"b2"_s, u"a1"_s, u"pump"_s}));

    const auto titles = [](const QVariantList &hits) {
        QStringList out;
        for (const QVariant &h : hits)
            out << h.toMap().value(u"title"_s).toString();
        return out;
    };
    // Matching ignores case, since "PASSWORD" finds the security entry.
    QCOMPARE(titles(search::settingsMatches(u"PASSWORD"_s)), QStringList{u"Security & Access"_s});
    QCOMPARE(titles(search::settingsMatches(u"mail signature"_s)), QStringList{u"Mail Settings"_s});
    // A query of only spaces gives no hits.
    QVERIFY(search::settingsMatches(u"  "_s).isEmpty());

    // Categories keep the answer's order, not alphabetical; unknown ones keep their name; empty ones go.
    const QByteArray body = R"({"results":{"mail":[{"id":"1","title":"RFI 12","url":"/mail/1"}],)"
                            R"("directory":[{"id":"2","title":"Priya Shah","url":"/directory?user=2"}],)"
                            R"("widgets":[{"id":"3","title":"W"}],"photos":[]}})";
    // The empty photos list is dropped, leaving three groups. Known categories get display
    // headings, while "widgets" keeps its raw name.
    const QVariantList groups = search::groupsFrom(body);
    QCOMPARE(groups.size(), 3);
    QCOMPARE(groups.at(0).toMap().value(u"heading"_s).toString(), u"Mail"_s);
    QCOMPARE(groups.at(1).toMap().value(u"heading"_s).toString(), u"Directory"_s);
    QCOMPARE(groups.at(2).toMap().value(u"heading"_s).toString(), u"widgets"_s);
    // A body that is not JSON gives an empty list.
    QVERIFY(search::groupsFrom("not json").isEmpty());
}

// Three organisations with 7, 0 and 7 projects make 14 in all. The page footer "11-14 of 14" on
// page 2 of 2 implies ten projects per page.
void TestFrameRules::detailedDashboardPages()
{
    QVariantList organisations;
    for (int o = 0; o < 3; ++o) {
        QVariantList projects;
        for (int p = 0; p < (o == 1 ? 0 : 7); ++p)
            projects.append(QVariantMap{{u"projectId"_s, u"p%1-%2"_s.arg(o).arg(p)}});
        organisations.append(
            QVariantMap{{u"id"_s, u"o%1"_s.arg(o)}, {u"name"_s, u"O%1"_s.arg(o)}, {u"projects"_s, projects}});
    }
    // Page 2 holds only the last four projects of the third organisation, so it has one group.
    const dashboard::Page second = dashboard::detailedPage(organisations, 2);
    QCOMPARE(second.total, 14);
    QCOMPARE(second.pages, 2);
    QCOMPARE(dashboard::footerText(second), u"Showing 11-14 of 14 projects"_s);
    QCOMPARE(second.groups.size(), 1);
    const dashboard::Page first = dashboard::detailedPage(organisations, 1);
    QCOMPARE(first.groups.size(), 2); // seven of O0, three of O2
    QCOMPARE(first.groups.at(1).toMap().value(u"projects"_s).toList().size(), 3);
    // Page 9 is past the end and is clamped to page 2, whose first project is number 11.
    QCOMPARE(dashboard::detailedPage(organisations, 9).first, 11); // clamped to the last page
    // One organisation with seven projects fits on a single page, and then the footer text is
    // empty.
    QCOMPARE(dashboard::footerText(dashboard::detailedPage(organisations.mid(0, 1), 1)), QString());
}

// Opens the store inside a scope so it is closed before the file is reopened. It then overwrites
// the file with 8192 'x' bytes, which cannot be read as a database. Reopening loses the old values
// but still accepts writes, and moves the damaged file aside under a "store.sqlite.corrupt-" name.
void TestFrameRules::localStoreSurvivesDamage()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"store.sqlite"_s);
    {
        LocalStore store(file);
        QVERIFY(store.setValue(u"theme"_s, u"dark"_s));
        QVERIFY(store.setValue(u"wendox:swr:a"_s, u"1"_s));
        // keys filters by prefix, so "theme" is not returned.
        QCOMPARE(store.keys(u"wendox:swr:"_s), QStringList{u"wendox:swr:a"_s});
    }
    QCOMPARE(LocalStore(file).value(u"theme"_s), std::optional<QString>(u"dark"_s));
    // The file is created with no group or other read permission.
    QCOMPARE(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    QFile damaged(file);
    QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write(QByteArray(8192, 'x'));
    damaged.close();
    LocalStore reopened(file);
    QCOMPARE(reopened.value(u"theme"_s), std::nullopt);
    QVERIFY(reopened.setValue(u"theme"_s, u"light"_s));
    QVERIFY(!QDir(dir.path()).entryList({u"store.sqlite.corrupt-*"_s}).isEmpty());
}

QTEST_GUILESS_MAIN(TestFrameRules)
#include "tst_framerules.moc"
