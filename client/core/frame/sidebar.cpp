/*
 * Builds the sidebar's groups of links for the current section and hands them to QML as maps with
 * place keys, along with the set of keys active on a path. compose returns a fixed menu for the
 * settings and public portal sections, nothing for profile and admin, and otherwise a dashboard
 * group followed by sectionGroups. sectionGroups merges the placeholder table with the module
 * catalogue's entries, sorts them by group position and then by order, and drops entries that the
 * host, primary-organisation, organisation-access or module-permission rules exclude. toVariant
 * and activeKeys walk the same groups with the same index keys, so a key from one names the same
 * item in the other.
 */
#include "sidebar.h"

#include "access.h"
#include "catalogue/modulecatalogue.h"

#include <QVariantMap>

namespace wendox::sidebar {

namespace {

// Lets entry() and the sub-item lambda take plain C literals and turn them into QString as UTF-8.
QString text(const char *value)
{
    return QString::fromUtf8(value);
}

// The organisation scope's module keys: only these are tested against an
// organisation's map; the other organisation tools hang on organisation access.
bool isOrganisationModule(const QString &key)
{
    // Built once on first call; contains() scans these twelve keys in turn.
    static const QStringList keys{
        QStringLiteral("directory"),          QStringLiteral("documents"),
        QStringLiteral("whiteboard"),         QStringLiteral("tenders"),
        QStringLiteral("settings"),           QStringLiteral("tools"),
        QStringLiteral("integrations"),       QStringLiteral("permissions"),
        QStringLiteral("user_applications"),  QStringLiteral("billing"),
        QStringLiteral("project_management"), QStringLiteral("reports"),
    };
    return keys.contains(key);
}

// Adds up only the direct sub-items' badges; a parent with at least one sub-item left shows this
// total instead of its own badge.
int sumOfChildren(const Item &item)
{
    int sum = 0;
    for (const Item &child : item.children)
        sum += child.badge;
    return sum;
}

// Reports is added only when the organisation counts as host and the reports module is allowed.
// The project section also gets My Items with counts.myItems as its badge, and any section other
// than project or organisation gets only My Dashboard.
Group dashboardGroup(const Input &in, bool hasAccess)
{
    Group group{QStringLiteral("Dashboard"), {}};
    // An unknown host flag counts as host, so the Reports link is shown while the flag is missing.
    const bool host = in.isHostOrganisation.value_or(true);
    const bool reports = host && hasAccess;
    if (in.section == u"project") {
        group.items.append({QStringLiteral("Project Dashboard"), in.prefix + QStringLiteral("/dashboard")});
        group.items.append(
            {QStringLiteral("My Items"), in.prefix + QStringLiteral("/my-items"), in.counts.myItems});
        if (reports)
            group.items.append({QStringLiteral("Reports"), in.prefix + QStringLiteral("/reports")});
    } else if (in.section == u"organisation") {
        group.items.append(
            {QStringLiteral("Organisation Dashboard"), in.prefix + QStringLiteral("/dashboard")});
        if (reports)
            group.items.append({QStringLiteral("Reports"), in.prefix + QStringLiteral("/reports")});
    } else {
        // Uses the bare path, without in.prefix, unlike the other dashboard links.
        group.items.append({QStringLiteral("My Dashboard"), QStringLiteral("/dashboard")});
    }
    return group;
}

using Section = SidebarEntry::Section;

// The groups of each section, in drawing order.
const QStringList &groupOrder(Section section)
{
    // A group missing from these lists gets index -1 from indexOf in sectionGroups, so its entries
    // sort ahead of every listed group.
    static const QStringList project{
        QStringLiteral("Project Management"), QStringLiteral("Contract Management"),
        QStringLiteral("Quality & Safety"),   QStringLiteral("Resource Management"),
        QStringLiteral("Project Settings"),
    };
    static const QStringList organisation{QStringLiteral("Organisation Tools"),
                                          QStringLiteral("Organisation Settings")};
    // Any section other than Project gets the organisation order.
    return section == Section::Project ? project : organisation;
}

// Fills only the table columns; hostOnly, primaryOrganisationOnly, needsOrganisationAccess,
// marker, badgeKey and children are left untouched here and set by the pass in placeholderEntries.
SidebarEntry entry(Section section, const char *group, int order, const char *title, const char *url,
                   const char *moduleKey)
{
    SidebarEntry e;
    e.section = section;
    e.group = text(group);
    e.order = order;
    e.title = text(title);
    e.url = text(url);
    e.moduleKey = text(moduleKey);
    return e;
}

// Entries of the modules this version does not build yet; they open "Not
// available in this version". A module's own entries come from the catalogue.
const QList<SidebarEntry> &placeholderEntries()
{
    // Built once by an immediately invoked lambda on the first call, so the returned reference and
    // the addresses of its entries stay valid for later calls; sectionGroups keeps pointers to
    // them.
    static const QList<SidebarEntry> entries = [] {
        const Section p = Section::Project;
        const Section o = Section::Organisation;
        // Order only counts within a group, because sectionGroups sorts by group position first.
        // For example, a catalogue entry with order 15 in Project Management falls between
        // Directory (10) and Mail (20).
        QList<SidebarEntry> out{
            entry(p, "Project Management", 10, "Directory", "/directory", "directory"),
            entry(p, "Project Management", 20, "Mail", "/mail", "mail"),
            entry(p, "Project Management", 30, "AI Chat", "/chat", "ai_chat"),
            entry(p, "Project Management", 40, "Documents", "/documents", "documents"),
            entry(p, "Project Management", 50, "Site Diary", "/sitediary", "site_diary"),
            entry(p, "Project Management", 60, "Site Messages", "/site-messages", "site_messages"),
            entry(p, "Project Management", 70, "Meetings", "/meetings", "meetings"),
            entry(p, "Project Management", 80, "Whiteboard", "/whiteboard", "whiteboard"),
            entry(p, "Project Management", 90, "Photos", "/photos", "photos"),
            entry(p, "Contract Management", 10, "Procurement", "/procurement", "procurement"),
            entry(p, "Contract Management", 20, "Contracts", "/contracts", "contracts"),
            entry(p, "Quality & Safety", 10, "Inspections", "/inspections/register", "inspections"),
            entry(p, "Quality & Safety", 20, "Incidents", "/incidents/register", "incidents"),
            entry(p, "Quality & Safety", 30, "Observations", "/observations", "observations"),
            entry(p, "Quality & Safety", 40, "Safety Data Sheets", "/sds", "sds"),
            entry(p, "Quality & Safety", 50, "Permits", "/permits", "permits"),
            entry(p, "Quality & Safety", 60, "Submittals", "/submittals", "submittals"),
            entry(p, "Quality & Safety", 70, "Method Statements", "/method-statements", "method_statements"),
            entry(p, "Resource Management", 10, "Program", "/program", "program"),
            entry(p, "Resource Management", 20, "Bookings", "/bookings", "bookings"),
            entry(p, "Resource Management", 30, "Equipment", "/equipment", "equipment"),
            entry(p, "Resource Management", 40, "Inductions", "/inductions", "inductions"),
            entry(p, "Resource Management", 50, "Timesheets", "/timesheets", "timesheets"),
            entry(p, "Project Settings", 10, "Settings", "/settings", "settings"),
            entry(p, "Project Settings", 20, "Tools", "/tools", "tools"),
            entry(o, "Organisation Tools", 10, "Directory", "/directory", "directory"),
            entry(o, "Organisation Tools", 20, "Documents", "/documents", "documents"),
            entry(o, "Organisation Tools", 30, "Estimating", "/estimating", ""),
            entry(o, "Organisation Tools", 40, "Tenders", "/tenders", "tenders"),
            entry(o, "Organisation Tools", 50, "Whiteboard", "/whiteboard", "whiteboard"),
            entry(o, "Organisation Tools", 60, "Equipment", "/equipment/register", "equipment"),
            entry(o, "Organisation Tools", 70, "Permits", "/permits/register", "permits"),
            entry(o, "Organisation Tools", 80, "Method Statements", "/method-statements/register",
                  "method_statements"),
            entry(o, "Organisation Tools", 90, "Cashflow", "/cashflow", ""),
            entry(o, "Organisation Settings", 10, "Settings", "/settings", "settings"),
            entry(o, "Organisation Settings", 20, "Tools", "/tools", "tools"),
            entry(o, "Organisation Settings", 40, "User Applications", "/user-applications",
                  "user_applications"),
        };
        // Sets the flags by group and key. Procurement and all of Project Settings are host-only,
        // and all of Organisation Settings needs the user's primary organisation. In Organisation
        // Tools, the keyless entries (Estimating, Cashflow) and tenders, equipment, permits and
        // method_statements need organisation access.
        for (SidebarEntry &e : out) {
            const QString key = e.moduleKey;
            if (e.section == p && (key == u"procurement" || e.group == u"Project Settings"))
                e.hostOnly = true;
            if (e.section == o && e.group == u"Organisation Settings")
                e.primaryOrganisationOnly = true;
            if (e.section == o && e.group == u"Organisation Tools")
                e.needsOrganisationAccess = key.isEmpty() || key == u"tenders" || key == u"equipment" ||
                                            key == u"permits" || key == u"method_statements";
            if (e.title == u"Estimating")
                e.marker = QStringLiteral("Soon");
            if (key == u"observations")
                e.badgeKey = QStringLiteral("openObservations");
            if (key == u"submittals")
                e.badgeKey = QStringLiteral("pendingSubmittalReviews");
            // Only the organisation Settings entry carries the compliance badge; the project
            // Settings entry has the same key but no badge.
            if (e.section == o && key == u"settings")
                e.badgeKey = QStringLiteral("compliance");
            if (key == u"user_applications")
                e.badgeKey = QStringLiteral("pendingApplications");
            // Only the project Inspections entry has this key, so only it gets sub-items. Plans is
            // checked against can_manage_inspections in the inspections module, and Dashboard is
            // host-only and marked Legacy.
            if (key == u"inspections") {
                const auto child = [](const char *title, const char *url, const char *permission = "",
                                      bool hostOnly = false, const char *marker = "") {
                    return SidebarChild{text(title), text(url), text(permission), hostOnly, text(marker)};
                };
                e.children = {child("All Inspections", "/inspections/register"),
                              child("My Inspections", "/inspections/my-inspections"),
                              child("My Items", "/inspections/my-items"),
                              child("Locations", "/inspections/locations"),
                              child("Plans", "/inspections/plans", "can_manage_inspections"),
                              child("Dashboard", "/inspections/dashboard", "", true, "Legacy")};
            }
        }
        return out;
    }();
    return entries;
}

// Maps a badge key to its count; an empty or unknown key leaves the item's badge and tone as they
// were.
void applyBadge(Item &item, const QString &badgeKey, const Counts &counts)
{
    if (badgeKey == u"openObservations")
        item.badge = counts.openObservations;
    else if (badgeKey == u"pendingSubmittalReviews")
        item.badge = counts.pendingSubmittalReviews;
    else if (badgeKey == u"pendingApplications")
        item.badge = counts.pendingApplications;
    else if (badgeKey == u"compliance") {
        item.badge = counts.complianceOverdue + counts.complianceUpcoming;
        // The tone follows the worse count. Overdue 2 and upcoming 3 give 5 in danger, overdue 0
        // and upcoming 3 give 3 in warning, and both 0 give 0 with no tone.
        item.badgeTone = counts.complianceOverdue > 0    ? QStringLiteral("danger")
                         : counts.complianceUpcoming > 0 ? QStringLiteral("warning")
                                                         : QString();
    }
}

// Returns the groups for one section with entries filtered for this user and route, sub-items
// filtered by their own permission, and badges set from in.counts.
QList<Group> sectionGroups(const Input &in, Section section)
{
    const bool host = in.isHostOrganisation.value_or(true);
    // When the primary flag is unknown, the route counts as primary if there is no user, no
    // organisation in the route, or the user's organisation equals the route's. For example, user
    // organisation "a" on route "b" is not primary, so Organisation Settings is hidden.
    const bool primary = in.isUsersPrimaryOrganisation.value_or(
        !in.hasUser || in.routeOrganisationId.isEmpty() || in.userOrganisationId == in.routeOrganisationId);
    // An empty key (Estimating, Cashflow) always passes. In the organisation section, keys outside
    // isOrganisationModule, such as equipment or permits, also pass here and depend only on
    // needsOrganisationAccess, while tenders needs both.
    const auto has = [&](const QString &key) {
        if (key.isEmpty())
            return true;
        // Organisation tools outside the organisation scope hang on organisation access alone.
        if (section == Section::Organisation && !isOrganisationModule(key))
            return true;
        return access::hasModuleAccess(in.permissions, key);
    };

    // Placeholders are gathered before catalogue entries, so stable_sort keeps a placeholder ahead
    // of a catalogue entry with the same group and order.
    QList<const SidebarEntry *> entries;
    for (const QList<SidebarEntry> *source :
         {&placeholderEntries(), &ModuleCatalogue::instance().sidebarEntries()})
        for (const SidebarEntry &e : *source)
            if (e.section == section)
                entries.append(&e);
    const QStringList &order = groupOrder(section);
    // Orders by the group's position in groupOrder, then by the entry's order within the group.
    std::stable_sort(entries.begin(), entries.end(), [&](const SidebarEntry *a, const SidebarEntry *b) {
        const qsizetype ga = order.indexOf(a->group);
        const qsizetype gb = order.indexOf(b->group);
        return ga != gb ? ga < gb : a->order < b->order;
    });

    QList<Group> groups;
    for (const SidebarEntry *e : std::as_const(entries)) {
        // An entry is dropped if any one rule fails. Its sub-items are then never looked at.
        if ((e->hostOnly && !host) || (e->primaryOrganisationOnly && !primary) ||
            (e->needsOrganisationAccess && !in.organisationAccess) || !has(e->moduleKey))
            continue;
        Item item{e->title, in.prefix + e->url};
        item.marker = e->marker;
        // A sub-item's permission is checked within the parent entry's module key, and host-only
        // sub-items disappear outside the host organisation.
        for (const SidebarChild &child : e->children) {
            if ((child.hostOnly && !host) ||
                (!child.permission.isEmpty() &&
                 !access::hasPermission(in.permissions, e->moduleKey, child.permission)))
                continue;
            Item sub{child.title, in.prefix + child.url};
            sub.marker = child.marker;
            item.children.append(sub);
        }
        // The entry's own badge is set first and then replaced by the sub-items' sum whenever any
        // sub-item survived; if every sub-item was filtered out, the entry keeps its own badge.
        applyBadge(item, e->badgeKey, in.counts);
        if (!item.children.isEmpty())
            item.badge = sumOfChildren(item);
        // Sorting put each group's entries next to each other, so each group title opens one
        // Group. A group whose entries were all dropped is never created.
        if (groups.isEmpty() || groups.last().title != e->group)
            groups.append({e->group, {}});
        groups.last().items.append(item);
    }
    return groups;
}

} // namespace

// Settings gets a fixed account menu with unprefixed addresses, profile and admin get no sidebar,
// and public sections get portal links. Every other section gets the dashboard group, plus section
// groups only for project and organisation.
QList<Group> compose(const Input &in)
{
    if (in.section == u"settings")
        return {
            {QStringLiteral("Account"),
             {{QStringLiteral("Profile"), QStringLiteral("/settings/account/profile")},
              {QStringLiteral("Preferences"), QStringLiteral("/settings/account/preferences")},
              {QStringLiteral("Security & Access"), QStringLiteral("/settings/account/security")},
              {QStringLiteral("Personal Documents"), QStringLiteral("/settings/account/documents")}}},
            {QStringLiteral("Settings"), {{QStringLiteral("Mail"), QStringLiteral("/settings/tools/mail")}}}};
    if (in.section == u"profile" || in.section == u"admin")
        return {};
    // Public pages show the project's Site Access links under the prefix, then an untitled group
    // of portal homes.
    if (in.section == u"public-project" || in.section == u"public-organisation") {
        const bool project = in.section == u"public-project";
        QList<Group> groups;
        const auto at = [&](const char *path) {
            return in.prefix + text(path);
        };
        if (project)
            groups.append({QStringLiteral("Site Access"),
                           {{QStringLiteral("New Induction"), at("/inductions/register")},
                            {QStringLiteral("Sign In / Sign Out"), at("/inductions/sign-in")},
                            {QStringLiteral("PPE Requirements"), at("/ppe")},
                            {QStringLiteral("Permits"), at("/permits/register")},
                            {QStringLiteral("Safety Data Sheets"), at("/sds")},
                            {QStringLiteral("Contact Us"), at("/contact")}}});
        // The portals' own links, under no heading.
        Group portals{
            QString(),
            {{QStringLiteral("Organisation Portal"), u'/' + in.routeOrganisationId + QStringLiteral("-p")}}};
        // The Organisation Portal address is "/" plus the route organisation id plus "-p", so
        // "acme" gives "/acme-p". The Project Portal is the bare prefix.
        if (project)
            portals.items.append({QStringLiteral("Project Portal"), in.prefix});
        // Exact, so a portal home is not active on the addresses under it, such as the project
        // portal's /sds, which begins with the same prefix.
        for (Item &portal : portals.items)
            portal.exact = true;
        groups.append(portals);
        return groups;
    }

    QList<Group> groups;
    // Reports access is read from the same permissions map that filters the section's modules.
    groups.append(dashboardGroup(in, access::hasModuleAccess(in.permissions, QStringLiteral("reports"))));
    if (in.section == u"project")
        groups.append(sectionGroups(in, SidebarEntry::Section::Project));
    else if (in.section == u"organisation")
        groups.append(sectionGroups(in, SidebarEntry::Section::Organisation));
    return groups;
}

// Swaps the compliance part of actionRequired for the reported figure. actionRequired 10,
// complianceUnmet 4 and reported 1 give 10 - 4 + 1 = 7; with no report the result is 10.
int myItemsBadge(int actionRequired, int complianceUnmet, std::optional<int> reportedCompliance)
{
    return actionRequired - complianceUnmet + reportedCompliance.value_or(complianceUnmet);
}

// 100 and above show as "99+", 99 shows as "99", and zero or negative values are printed as they
// are.
QString bottomBarBadgeText(int value)
{
    return value > 99 ? QStringLiteral("99+") : QString::number(value);
}

// The required "/" keeps siblings apart: "/p/photos" matches "/p/photos/12" but not
// "/p/photos-old".
bool matchesPath(const QString &url, const QString &path)
{
    return path == url || path.startsWith(url + u'/');
}

// If any sibling's url equals the path, only exact matches are active; otherwise prefix matching
// applies. With sub-items "/a" and "/a/b" on path "/a/b", only "/a/b" is active, although "/a"
// matches by prefix.
bool isChildActive(const Item &parent, const Item &child, const QString &path)
{
    const bool someExact = std::any_of(parent.children.cbegin(), parent.children.cend(),
                                       [&](const Item &c) { return c.url == path; });
    return someExact ? child.url == path : matchesPath(child.url, path);
}

// The item's own url is tested exactly or by prefix according to its exact flag; failing that, the
// item is active if any sub-item is active under isChildActive.
bool isActive(const Item &item, const QString &path)
{
    if (item.exact ? item.url == path : matchesPath(item.url, path))
        return true;
    return std::any_of(item.children.cbegin(), item.children.cend(),
                       [&](const Item &child) { return isChildActive(item, child, path); });
}

namespace {

// Leaves out sub-items; toVariant adds them as a separate "children" list.
QVariantMap itemMap(const Item &item, const QString &key)
{
    return {{QStringLiteral("title"), item.title},   {QStringLiteral("url"), item.url},
            {QStringLiteral("badge"), item.badge},   {QStringLiteral("badgeTone"), item.badgeTone},
            {QStringLiteral("marker"), item.marker}, {QStringLiteral("key"), key}};
}

// Keys are built from list indexes, for example group 1, item 0 gives "1.0".
QString keyOf(qsizetype group, qsizetype item)
{
    return QStringLiteral("%1.%2").arg(group).arg(item);
}

// The third sub-item of that item gives "1.0.2".
QString keyOf(qsizetype group, qsizetype item, qsizetype child)
{
    return QStringLiteral("%1.%2.%3").arg(group).arg(item).arg(child);
}

} // namespace

// Every item map gets a "children" list, empty when the item has none, so QML can read the field
// without checking for it.
QVariantList toVariant(const QList<Group> &groups)
{
    QVariantList out;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        QVariantList items;
        for (qsizetype i = 0; i < groups.at(g).items.size(); ++i) {
            const Item &item = groups.at(g).items.at(i);
            QVariantMap map = itemMap(item, keyOf(g, i));
            QVariantList children;
            for (qsizetype c = 0; c < item.children.size(); ++c)
                children.append(itemMap(item.children.at(c), keyOf(g, i, c)));
            map.insert(QStringLiteral("children"), children);
            items.append(map);
        }
        out.append(
            QVariantMap{{QStringLiteral("title"), groups.at(g).title}, {QStringLiteral("items"), items}});
    }
    return out;
}

// A parent and its active sub-item both appear, the parent through isActive and the child through
// isChildActive; inactive keys are simply absent rather than set to false.
QVariantMap activeKeys(const QList<Group> &groups, const QString &path)
{
    QVariantMap out;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        for (qsizetype i = 0; i < groups.at(g).items.size(); ++i) {
            const Item &item = groups.at(g).items.at(i);
            if (isActive(item, path))
                out.insert(keyOf(g, i), true);
            for (qsizetype c = 0; c < item.children.size(); ++c)
                if (isChildActive(item, item.children.at(c), path))
                    out.insert(keyOf(g, i, c), true);
        }
    }
    return out;
}

} // namespace wendox::sidebar
