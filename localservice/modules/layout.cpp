/*
 * Builds the JSON answers for the app's frame screens: the signed-in header, the organisation and
 * project layouts, the header refresh, the start dashboard and the per-project badge counts.
 * registerLayout binds each to a GET route. Each handler reads the user from the Context, queries
 * the database through ctx.db and replies with one success object. The organisation and project
 * handlers also read ctx.organisation() or ctx.project(). The set-up checklists are built in two
 * steps: SQL fragments from isFilled and isLogo turn each step into a 0/1 column, and
 * setupProgressJson turns those flags into items and a rounded percentage.
 */
#include "core/service.h"
#include "modules.h"

#include <map>

namespace wendox::service {

namespace {

// Copies the session user's fields into the shape every layout answer shares; avatarUrl goes
// through nullable, the same wrapper used here for every optional column.
json userJson(const User &user)
{
    return {{"id", user.id},
            {"organisationId", user.organisationId},
            {"firstName", user.firstName},
            {"lastName", user.lastName},
            {"email", user.email},
            {"avatarUrl", nullable(user.avatarUrl)},
            {"verified", user.verified}};
}

// Projects the user can open, optionally only those of one organisation.
json projectsJson(Connection &db, const User &user, const std::optional<std::string> &organisationId)
{
    json list = json::array();
    // The second bound value is referenced twice as ?2. When callers pass std::nullopt, as
    // appLayout and headerData do, the "?2 IS NULL" arm makes the filter pass, so all the user's
    // projects are listed. Archived projects are kept and only flagged.
    auto s = db.query("SELECT p.id, p.organisation_id, o.name, p.name, p.logo, p.archived_at IS NOT NULL"
                      " FROM project_members pm JOIN projects p ON p.id = pm.project_id"
                      " JOIN organisations o ON o.id = p.organisation_id"
                      " WHERE pm.user_id = ? AND (?2 IS NULL OR p.organisation_id = ?2)"
                      " ORDER BY p.name",
                      user.id, organisationId);
    // Column 5 is the 0/1 result of "archived_at IS NOT NULL", so integer(5) != 0 yields the
    // isArchived flag.
    while (s.step())
        list.push_back({{"projectId", s.text(0)},
                        {"organisationId", s.text(1)},
                        {"organisationName", s.text(2)},
                        {"name", s.text(3)},
                        {"logo", nullable(s.optionalText(4))},
                        {"isArchived", s.integer(5) != 0}});
    return list;
}

// Organisations the user belongs to, as the header lists them.
json memberOrganisationsJson(Connection &db, const User &user)
{
    json organisations = json::array();
    // Only direct organisation memberships count here. Organisations reached only through a
    // project show up in dashboard, not in this list.
    auto s = db.query("SELECT o.id, o.name, o.logo FROM organisation_members m"
                      " JOIN organisations o ON o.id = m.organisation_id WHERE m.user_id = ? ORDER BY o.name",
                      user.id);
    while (s.step())
        organisations.push_back(
            {{"id", s.text(0)}, {"name", s.text(1)}, {"logo", nullable(s.optionalText(2))}});
    return organisations;
}

// One checklist step. The text pointers are string literals written at each call site, so nothing
// here owns or frees them; only completed comes from the database.
struct SetupItem {
    const char *id;
    const char *label;
    const char *description;
    const char *url;
    const char *category;
    bool completed;
};

json setupProgressJson(const std::vector<SetupItem> &items)
{
    json list = json::array();
    int completed = 0;
    for (const SetupItem &item : items) {
        completed += item.completed ? 1 : 0;
        list.push_back({{"id", item.id},
                        {"label", item.label},
                        {"description", item.description},
                        {"completed", item.completed},
                        {"url", item.url},
                        {"category", item.category}});
    }
    const int total = static_cast<int>(items.size());
    // The percentage rounds half up in integer arithmetic. With 1 of 6 done, (100 + 3) / 6 = 17;
    // with 4 of 6, (400 + 3) / 6 = 67. An empty list reports 100 rather than dividing by zero.
    return {{"percentage", total == 0 ? 100 : (completed * 100 + total / 2) / total},
            {"completedCount", completed},
            {"totalCount", total},
            {"items", list}};
}

// A stored text counts as filled in when it has more than blanks; the logo
// placeholder "Building" stands for no logo.
constexpr const char *filled = "coalesce(trim(%), '') <> ''";

// Replaces the first '%' with the column name, so isFilled("city") yields "coalesce(trim(city),
// '') <> ''". NULL, empty and blank-only values all count as not filled. The result is spliced
// into SQL text, so only the literal column names used in this file are passed.
std::string isFilled(const std::string &column)
{
    std::string sql = filled;
    sql.replace(sql.find('%'), 1, column);
    return sql;
}

// The parentheses keep the two tests together as one select-list term. For example, a logo of
// 'Building' passes isFilled but fails the second test, so it reads as no logo.
std::string isLogo(const std::string &column)
{
    return "(" + isFilled(column) + " AND " + column + " <> 'Building')";
}

json userSetupProgress(Connection &db, const User &user)
{
    // A nonzero dismissed_profile_card hides the card: userSetupProgress then goes out as null.
    if (db.scalar("SELECT dismissed_profile_card FROM user_preferences WHERE user_id = ?", user.id) != 0)
        return nullptr;
    // Selects four 0/1 columns in a fixed order; the items below read them by index 0 to 3, so
    // both lists must change together.
    auto s =
        db.query("SELECT " + isFilled("first_name") + ", " + isFilled("last_name") + ", " +
                     isFilled("phone_number") + ", " + isFilled("date_of_birth") + " FROM users WHERE id = ?",
                 user.id);
    // No matching user row also yields null rather than an empty checklist.
    if (!s.step())
        return nullptr;
    constexpr const char *profile = "/settings/account/profile";
    return setupProgressJson({
        {"first-name", "First name", "Add your first name so people know who they work with", profile,
         "settings", s.integer(0) != 0},
        {"last-name", "Last name", "Add your last name", profile, "settings", s.integer(1) != 0},
        {"phone-number", "Phone number", "Add a phone number so your team can reach you on site", profile,
         "settings", s.integer(2) != 0},
        {"date-of-birth", "Date of birth", "Add your date of birth for inductions and site records", profile,
         "settings", s.integer(3) != 0},
    });
}

// Dismissals are keyed by user, scope and scope id, so one person hiding a checklist leaves it
// shown for everyone else.
bool setupDismissed(Connection &db, const User &user, const char *scope, const std::string &scopeId)
{
    return db.scalar("SELECT count(*) FROM setup_dismissals WHERE user_id = ? AND scope = ? AND scope_id = ?",
                     user.id, scope, scopeId) > 0;
}

// Only the organisation's own people who may change its settings complete its set-up.
json organisationSetupProgress(Connection &db, const User &user, const OrganisationAccess &org)
{
    // Three cases return null: the user is not a member, lacks can_manage_settings in settings, or
    // has dismissed this organisation's checklist. Only the dismissal costs a query, and it runs
    // last.
    if (!org.isMember || !hasPermission(org.permissions, "settings", "can_manage_settings") ||
        setupDismissed(db, user, "organisation", org.id))
        return nullptr;
    // The address test joins street1 AND city inside one select term, so there are six columns.
    // They are: business number, address, logo, more than one member, count of organisation
    // templates that are not full access, and count of project templates. The counts mean done
    // when nonzero.
    auto s = db.query("SELECT " + isFilled("business_number") + ", " + isFilled("street1") + " AND " +
                          isFilled("city") + ", " + isLogo("logo") +
                          ", (SELECT count(*) FROM organisation_members m WHERE m.organisation_id = o.id) > 1"
                          ", (SELECT count(*) FROM permission_templates t WHERE t.organisation_id = o.id"
                          "   AND t.scope = 'organisation' AND t.is_full_access = 0)"
                          ", (SELECT count(*) FROM permission_templates t WHERE t.organisation_id = o.id"
                          "   AND t.scope = 'project')"
                          " FROM organisations o WHERE o.id = ?",
                      org.id);
    // An unknown organisation id gives null, as the guards above do.
    if (!s.step())
        return nullptr;
    // Only steps whose settings are stored here are listed: the discipline,
    // mail prefix and the mail, document, contract, budget and procurement
    // settings join when their modules keep them.
    return setupProgressJson({
        {"business-number", "Business number", "Add the organisation's registered business number",
         "/settings", "settings", s.integer(0) != 0},
        {"office-address", "Office address", "Add the address of the organisation's office", "/settings",
         "settings", s.integer(1) != 0},
        {"logo-cover-photo", "Logo & cover photo", "Upload the organisation's logo", "/settings", "settings",
         s.integer(2) != 0},
        {"directory-users", "Directory users", "Invite the people of the organisation", "/directory", "tools",
         s.integer(3) != 0},
        {"org-permission-template", "Organisation permission template",
         "Create a permission template for the organisation's people", "/permissions", "permissions",
         s.integer(4) != 0},
        {"project-permission-template", "Project permission template",
         "Create a permission template for project teams", "/permissions", "permissions", s.integer(5) != 0},
    });
}

// Only the host organisation's people who may open the project's settings set it up.
json projectSetupProgress(Connection &db, const User &user, const ProjectAccess &project)
{
    // Any entry for the settings module in the project's permissions is enough here; no specific
    // permission inside it is checked.
    if (!project.hostUser || project.permissions.count("settings") == 0 ||
        setupDismissed(db, user, "project", project.id))
        return nullptr;
    // The dates step needs both start_date and end_date filled, and the value step needs a
    // positive value_cents. That makes six columns, read as indexes 0 to 5 below.
    auto s =
        db.query("SELECT " + isFilled("code") + ", " + isFilled("street1") + " AND " + isFilled("city") +
                     ", " + isLogo("logo") + ", " + isFilled("start_date") + " AND " + isFilled("end_date") +
                     ", value_cents IS NOT NULL AND value_cents > 0"
                     ", manager_user_id IS NOT NULL FROM projects WHERE id = ?",
                 project.id);
    if (!s.step())
        return nullptr;
    // The project's mail, document, contract, budget and procurement settings
    // join the list when their modules keep them.
    constexpr const char *settings = "/settings/project";
    return setupProgressJson({
        {"project-code", "Project code", "Give the project a short code used in numbering", settings,
         "settings", s.integer(0) != 0},
        {"project-address", "Project address", "Add the site address", settings, "settings",
         s.integer(1) != 0},
        {"project-logo-cover-photo", "Logo & cover photo", "Upload the project's logo", settings, "settings",
         s.integer(2) != 0},
        {"project-dates", "Project dates", "Set the start and completion dates", settings, "settings",
         s.integer(3) != 0},
        {"project-value", "Project value", "Enter the contract value of the project", settings, "settings",
         s.integer(4) != 0},
        {"project-manager", "Project manager", "Choose the project's manager", settings, "settings",
         s.integer(5) != 0},
    });
}

// Builds the signed-in frame: the user, the header's organisation and project lists, the active
// organisation with its create-projects right, and the profile checklist.
void appLayout(Context &ctx)
{
    const User &user = ctx.user();
    // The active organisation is always the user's own organisationId as passed to
    // requireOrganisation. canCreateProjects is judged from the permissions it returns.
    const OrganisationAccess active = requireOrganisation(*ctx.db, user, user.organisationId);
    ctx.reply(success({
        {"id", user.id},
        {"user", userJson(user)},
        {"header",
         {{"organisations", memberOrganisationsJson(*ctx.db, user)},
          {"projects", projectsJson(*ctx.db, user, std::nullopt)},
          {"userActiveOrganisation",
           {{"id", active.id},
            {"name", active.name},
            {"logo", nullable(active.logo)},
            {"canCreateProjects",
             hasPermission(active.permissions, "project_management", "can_create_projects")}}}}},
        {"userSetupProgress", userSetupProgress(*ctx.db, user)},
    }));
}

// Money is shown in it; "AUD" when the organisation has none.
std::string baseCurrency(Connection &db, const std::string &organisationId)
{
    auto s = db.query("SELECT base_currency FROM organisations WHERE id = ?", organisationId);
    // The currency code is read only when a row exists; an unknown organisation id falls back to
    // "AUD".
    return s.step() ? s.text(0) : std::string("AUD");
}

// Every caller gets the organisation's summary, its projects for this user and its permissions.
// Only members also get their access block and the organisation's templates.
void organisationLayout(Context &ctx)
{
    const User &user = ctx.user();
    const OrganisationAccess &org = ctx.organisation();
    // Requests to join are counted for those who decide on them.
    const int64_t pendingApplications =
        hasPermission(org.permissions, "user_applications", "can_manage_user_applications")
            ? ctx.db->scalar("SELECT count(*) FROM organisation_applications"
                             " WHERE organisation_id = ? AND status = 'pending'",
                             org.id)
            : 0;
    // organisationPermissionTemplates starts as an empty array, so non-members receive [] rather
    // than a missing key.
    json answer = {
        {"user", userJson(user)},
        {"organisation",
         {{"id", org.id},
          {"name", org.name},
          {"logo", nullable(org.logo)},
          {"baseCurrency", baseCurrency(*ctx.db, org.id)}}},
        {"projects", projectsJson(*ctx.db, user, org.id)},
        {"isUsersPrimaryOrganisation", user.organisationId == org.id},
        // Membership, not the organisation active in the user menu, makes a host.
        {"isHostOrganisation", org.isMember && org.hostsProjects},
        {"orgPermissions", toJson(org.permissions)},
        {"pendingApplicationsCount", pendingApplications},
        {"organisationPermissionTemplates", json::array()},
        {"orgSetupProgress", organisationSetupProgress(*ctx.db, user, org)},
    };
    if (org.isMember) {
        // templateId and templateName go through nullable, so a member with no template gets nulls
        // here.
        answer["organisationAccess"] = {{"organisationId", org.id},
                                        {"userId", user.id},
                                        {"templateId", nullable(org.templateId)},
                                        {"templateName", nullable(org.templateName)}};
        // "project_id IS NULL" keeps only organisation-level templates, sorted by scope and then
        // name. created_at sits at column 6 and is_full_access at 7, which is why the indexes
        // below are out of JSON order.
        auto s = ctx.db->query("SELECT id, name, description, icon, scope, is_base_template, created_at,"
                               " is_full_access FROM permission_templates"
                               " WHERE organisation_id = ? AND project_id IS NULL ORDER BY scope, name",
                               org.id);
        while (s.step())
            answer["organisationPermissionTemplates"].push_back({{"id", s.text(0)},
                                                                 {"name", s.text(1)},
                                                                 {"description", s.text(2)},
                                                                 {"icon", s.text(3)},
                                                                 {"scope", s.text(4)},
                                                                 {"organisationId", org.id},
                                                                 {"projectId", nullptr},
                                                                 {"isBaseTemplate", s.integer(5) != 0},
                                                                 {"isFullAccess", s.integer(7) != 0},
                                                                 {"dateCreated", s.text(6)}});
    }
    ctx.reply(success(answer));
}

// Reports the project, the user's access to it and the project checklist. isGuest and
// isHostOrganisation are both derived from hostUser, one as its negation.
void projectLayout(Context &ctx)
{
    const User &user = ctx.user();
    const ProjectAccess &p = ctx.project();
    ctx.reply(success({
        {"project",
         {{"id", p.id},
          {"organisationId", p.organisationId},
          {"name", p.name},
          {"code", nullable(p.code)},
          {"logo", nullable(p.logo)},
          {"archivedAt", nullable(p.archivedAt)},
          // The host organisation's: every amount in the project is in it.
          {"baseCurrency", baseCurrency(*ctx.db, p.organisationId)}}},
        {"projectAccess",
         {{"projectId", p.id},
          {"userId", user.id},
          {"templateId", nullable(p.templateId)},
          {"templateName", nullable(p.templateName)},
          {"isGuest", !p.hostUser}}},
        {"isHostOrganisation", p.hostUser},
        {"projectPermissions", toJson(p.permissions)},
        {"projectSetupProgress", projectSetupProgress(*ctx.db, user, p)},
    }));
}

// The header's lists again, for screens that changed projects or logos.
void headerData(Context &ctx)
{
    // Sends the same two lists as appLayout's header, with no organisation filter on the projects.
    const User &user = ctx.user();
    ctx.reply(success({{"organisations", memberOrganisationsJson(*ctx.db, user)},
                       {"projects", projectsJson(*ctx.db, user, std::nullopt)}}));
}

// The user's start screen: every organisation the user belongs to or works for
// with the projects the user can open there, the active organisation first
// (also when it hosts nothing yet).
void dashboard(Context &ctx)
{
    const User &user = ctx.user();
    json organisations = json::array();
    // Maps each organisation id to its index in the organisations array, so the second query can
    // attach each project to its organisation in one pass.
    std::map<std::string, size_t> position;
    // Lists organisations the user belongs to, works in through a project, or has as the active
    // one. Sorting on "o.id = ?2 DESC" puts the 1 of the active organisation before the 0 of every
    // other row; the rest follow by name and then id.
    auto orgs =
        ctx.db->query("SELECT o.id, o.name, o.logo FROM organisations o WHERE o.id = ?2"
                      " OR o.id IN (SELECT organisation_id FROM organisation_members WHERE user_id = ?1)"
                      " OR o.id IN (SELECT p.organisation_id FROM project_members pm"
                      "             JOIN projects p ON p.id = pm.project_id WHERE pm.user_id = ?1)"
                      " ORDER BY o.id = ?2 DESC, o.name, o.id",
                      user.id, user.organisationId);
    while (orgs.step()) {
        position[orgs.text(0)] = organisations.size();
        // photoUrl and logo both carry column 2, so the two keys always hold the same value.
        organisations.push_back({{"id", orgs.text(0)},
                                 {"name", orgs.text(1)},
                                 {"photoUrl", nullable(orgs.optionalText(2))},
                                 {"logo", nullable(orgs.optionalText(2))},
                                 {"isActive", orgs.text(0) == user.organisationId},
                                 {"projects", json::array()}});
    }
    // Projects arrive sorted by name and then id and are appended in that order, so each
    // organisation's list stays sorted.
    auto projects = ctx.db->query("SELECT p.id, p.organisation_id, p.name, p.logo, p.archived_at IS NOT NULL,"
                                  " p.code, p.city, p.state FROM project_members pm"
                                  " JOIN projects p ON p.id = pm.project_id WHERE pm.user_id = ?"
                                  " ORDER BY p.name, p.id",
                                  user.id);
    while (projects.step()) {
        const auto at = position.find(projects.text(1));
        // A project whose organisation has no entry in the map is dropped instead of creating a
        // new organisation entry.
        if (at == position.end())
            continue;
        organisations[at->second]["projects"].push_back({{"projectId", projects.text(0)},
                                                         {"organisationId", projects.text(1)},
                                                         {"name", projects.text(2)},
                                                         {"logo", nullable(projects.optionalText(3))},
                                                         {"isArchived", projects.integer(4) != 0},
                                                         {"code", nullable(projects.optionalText(5))},
                                                         {"city", nullable(projects.optionalText(6))},
                                                         {"state", nullable(projects.optionalText(7))}});
    }

    // These defaults are sent when the user has no user_preferences row.
    std::string viewMode = "list";
    bool dismissedProfileCard = false;
    auto prefs = ctx.db->query(
        "SELECT dashboard_view_mode, dismissed_profile_card FROM user_preferences WHERE user_id = ?",
        user.id);
    if (prefs.step()) {
        viewMode = prefs.text(0);
        dismissedProfileCard = prefs.integer(1) != 0;
    }
    ctx.reply(success({{"organisations", organisations},
                       {"user", userJson(user)},
                       {"userPreferences",
                        {{"dashboardViewMode", viewMode}, {"dismissedProfileCard", dismissedProfileCard}}}}));
}

// Only what a module counts from its records, for those who may see them.
void badgeCounts(Context &ctx, const std::vector<BadgeCounter> &counters)
{
    // Counts are taken for the requested project only; each counter gets the project's place and
    // the user's id.
    const ProjectAccess &project = ctx.project();
    const Place place{project.organisationId, project.id};
    json counts = success();
    // A counter whose view permission the user lacks adds no field at all, so its key is absent
    // from the answer rather than zero.
    for (const BadgeCounter &counter : counters)
        if (hasPermission(project.permissions, counter.module, counter.viewPermission))
            counts[counter.field] = counter.count(*ctx.db, place, ctx.user().id);
    ctx.reply(counts);
}

} // namespace

void registerLayout(Service &service)
{
    // Routes under /api/layout, /api/projects/info/header-data and /api/dashboard need only a
    // signed-in user. The organisation and project routes carry ids in their paths and require
    // membership.
    service.get("/api/layout", Requirement::signedIn(), appLayout);
    service.get("/api/organisation/{organisationId}/layout", Requirement::member(), organisationLayout);
    service.get("/api/project/{organisationId}/{projectId}/layout", Requirement::member(), projectLayout);
    // The lambda captures service by reference and reads badgeCounters() on every request, so
    // service must outlive its routes.
    service.get("/api/project/{organisationId}/{projectId}/badge-counts", Requirement::member(),
                [&service](Context &ctx) { badgeCounts(ctx, service.badgeCounters()); });
    service.get("/api/projects/info/header-data", Requirement::signedIn(), headerData);
    service.get("/api/dashboard", Requirement::signedIn(), dashboard);
}

} // namespace wendox::service
