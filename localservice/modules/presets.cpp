// Saved views of the register tables ("presets"): a person's own views, views
// shared with the members of a project, and views an organisation's
// administrators share with the whole organisation.
#include "core/crypto.h"
#include "core/service.h"
#include "modules.h"

#include <algorithm>
#include <httplib.h>

namespace wendox::service {

namespace {

// This SQLite expression is put into statement text rather than bound. It gives the current UTC
// time as text with fractional seconds, so created_at and updated_at sort as strings in time
// order.
constexpr const char *nowSql = "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";
// Both limits count characters through characterCount. The name's error text repeats the 100, so
// it must change with this value.
constexpr size_t maxNameCharacters = 100;
constexpr size_t maxTableKeyCharacters = 100;

constexpr const char *viewNotFound = "View not found";

// The name is trimmed before both checks, so "   " fails as empty. Surrounding spaces are neither
// stored nor counted toward the limit.
std::string nameField(const json &body)
{
    if (!body.contains("name") || !body["name"].is_string())
        throw formError("name", "Name is required");
    const std::string name = trimmed(body["name"].get<std::string>());
    if (name.empty())
        throw formError("name", "Name is required");
    if (characterCount(name) > maxNameCharacters)
        throw formError("name", "Name must be at most 100 characters");
    return name;
}

// A missing or null config stores "{}", and any other non-object, such as an array or a string, is
// refused. The object is kept as its dumped JSON text, which toJson parses back.
std::string configField(const json &body)
{
    if (!body.contains("config") || body["config"].is_null())
        return "{}";
    if (!body["config"].is_object())
        throw formError("config", "Config must be an object");
    return body["config"].dump();
}

// Holds one row of data_table_presets. organisationId and projectId are empty for views saved
// outside any organisation or project, and config holds JSON text.
struct Preset {
    std::string id;
    std::string name;
    std::string scope;
    std::string tableKey;
    std::optional<std::string> organisationId;
    std::optional<std::string> projectId;
    std::string createdBy;
    std::string config;
    std::string createdAt;
    std::string updatedAt;
};

// readPreset reads the columns by index in this order, so the two must change together.
constexpr const char *presetColumns = "id, name, scope, table_key, organisation_id, project_id, created_by,"
                                      " config, created_at, updated_at";

Preset readPreset(const Statement &s)
{
    return {s.text(0),         s.text(1), s.text(2), s.text(3), s.optionalText(4),
            s.optionalText(5), s.text(6), s.text(7), s.text(8), s.text(9)};
}

json toJson(const Preset &p)
{
    return {{"id", p.id},
            {"name", p.name},
            {"scope", p.scope},
            {"tableKey", p.tableKey},
            {"organisationId", nullable(p.organisationId)},
            {"projectId", nullable(p.projectId)},
            {"createdBy", p.createdBy},
            {"config", json::parse(p.config)},
            {"createdAt", p.createdAt},
            {"updatedAt", p.updatedAt}};
}

// Returns nothing when no row has the id. No access check is made here, so callers apply canSee or
// canChange.
std::optional<Preset> presetById(Connection &db, const std::string &id)
{
    auto s = db.query(std::string("SELECT ") + presetColumns + " FROM data_table_presets WHERE id = ?", id);
    if (!s.step())
        return std::nullopt;
    return readPreset(s);
}

// Administering an organisation is managing its settings as one of its members.
bool administers(Connection &db, const User &user, const std::string &organisationId)
{
    try {
        const OrganisationAccess org = requireOrganisation(db, user, organisationId);
        return org.isMember && hasPermission(org.permissions, "settings", "can_manage_settings");
    } catch (const HttpError &) {
        return false;
    }
}

// Any HttpError from requireOrganisation, such as for an unknown organisation, counts as not a
// member instead of reaching the client.
bool memberOfOrganisation(Connection &db, const User &user, const std::string &organisationId)
{
    try {
        return requireOrganisation(db, user, organisationId).isMember;
    } catch (const HttpError &) {
        return false;
    }
}

// Membership means requireProject accepts the caller for this organisation and project; any
// HttpError it throws reads as no.
bool memberOfProject(Connection &db, const User &user, const std::string &organisationId,
                     const std::string &projectId)
{
    try {
        requireProject(db, user, organisationId, projectId);
        return true;
    } catch (const HttpError &) {
        return false;
    }
}

// The creator sees their own view whatever its scope. Otherwise project views need project
// membership and organisation views need organisation membership, and another person's user-scope
// view stays hidden. createPreset stores both ids on every project view and the organisation id on
// every organisation view, and the dereferences here rely on that.
bool canSee(Connection &db, const User &user, const Preset &p)
{
    if (p.createdBy == user.id)
        return true;
    if (p.scope == "project")
        return memberOfProject(db, user, *p.organisationId, *p.projectId);
    if (p.scope == "organisation")
        return memberOfOrganisation(db, user, *p.organisationId);
    return false;
}

// Beyond the creator, only administrators of the view's organisation may change a shared view.
// User-scope views stay with their creator, and a view without an organisation has no
// administrator.
bool canChange(Connection &db, const User &user, const Preset &p)
{
    if (p.createdBy == user.id)
        return true;
    return p.scope != "user" && p.organisationId && administers(db, user, *p.organisationId);
}

// The view named in the path, when the caller may change it. A view the
// caller cannot see reads as not found, so nothing tells whether it exists.
Preset changeablePreset(Context &ctx)
{
    const std::optional<Preset> preset = presetById(*ctx.db, ctx.param("id"));
    // A stranger's private view gives 404. A member who sees someone else's project view but does
    // not administer the organisation gets 403.
    if (!preset || (!canSee(*ctx.db, ctx.user(), *preset) && !canChange(*ctx.db, ctx.user(), *preset)))
        throw HttpError(404, viewNotFound);
    if (!canChange(*ctx.db, ctx.user(), *preset))
        throw HttpError(403, "Only the creator of a view or an organisation administrator can change it");
    return *preset;
}

// The caller's own views of this place, the views shared with the project
// and those shared with the organisation, by scope and then by name.
void listPresets(Context &ctx)
{
    const User &user = ctx.user();
    const std::string tableKey = queryParam(ctx, "tableKey");
    if (tableKey.empty())
        throw formError("tableKey", "Table key is required");
    const std::string organisationId = queryParam(ctx, "organisationId");
    const std::string projectId = queryParam(ctx, "projectId");
    // Ids are checked for form before any lookup. A project without its organisation is refused
    // because the project check needs both ids.
    if ((!organisationId.empty() && !isValidIdentifier(organisationId)) ||
        (!projectId.empty() && !isValidIdentifier(projectId)))
        throw HttpError(400, texts::invalidIdentifier);
    if (!projectId.empty() && organisationId.empty())
        throw formError("organisationId", "Organisation is required");

    bool organisationMember = false;
    bool projectMember = false;
    // requireOrganisation and requireProject throw for callers they do not accept, so asking for
    // an unreachable place fails the whole request. organisationMember only opens the
    // organisation-shared clause, so a caller who is accepted but not a member still gets their
    // own views.
    if (!organisationId.empty())
        organisationMember = requireOrganisation(*ctx.db, user, organisationId).isMember;
    if (!projectId.empty()) {
        requireProject(*ctx.db, user, organisationId, projectId);
        projectMember = true;
    }
    // Empty query values become NULL so that "organisation_id IS ?3" matches views saved with no
    // organisation; IS, unlike =, treats two NULLs as equal.
    const auto optional = [](const std::string &id) {
        return id.empty() ? std::nullopt : std::optional<std::string>(id);
    };
    // The bindings are ?1 table key, ?2 caller, ?3 organisation, ?4 project, and ?5 and ?6 the
    // membership flags that switch the shared clauses on or off. Own views must match the place
    // exactly, so one saved in a project does not show at organisation level. Organisation views
    // come first (0), then project views (1), then own views (2), each ordered by case-insensitive
    // name, then creation time, then id.
    auto s = ctx.db->query(
        std::string("SELECT ") + presetColumns +
            " FROM data_table_presets WHERE table_key = ?1 AND ("
            "   (scope = 'user' AND created_by = ?2 AND organisation_id IS ?3 AND project_id IS ?4)"
            "   OR (scope = 'project' AND ?6 AND project_id = ?4)"
            "   OR (scope = 'organisation' AND ?5 AND organisation_id = ?3))"
            " ORDER BY CASE scope WHEN 'organisation' THEN 0 WHEN 'project' THEN 1 ELSE 2 END,"
            " lower(name), created_at, id",
        tableKey, user.id, optional(organisationId), optional(projectId), organisationMember, projectMember);
    json presets = json::array();
    while (s.step())
        presets.push_back(toJson(readPreset(s)));
    ctx.reply(success({{"data", presets}}));
}

void createPreset(Context &ctx)
{
    // The body's organisationId and projectId pass the same access check as ids in a path.
    const json body = ctx.body({"name", "scope", "tableKey", "organisationId", "projectId", "config"});
    const User &user = ctx.user();
    const std::string name = nameField(body);
    // A missing or null scope defaults to "user". A non-string scope becomes empty and fails the
    // check below.
    std::string scope = "user";
    if (body.contains("scope") && !body["scope"].is_null())
        scope = body["scope"].is_string() ? body["scope"].get<std::string>() : std::string();
    if (scope != "user" && scope != "project" && scope != "organisation")
        throw formError("scope", "Scope must be user, project or organisation");
    // The key must hold more than spaces, but it is stored as given, untrimmed, and listPresets
    // compares it exactly.
    if (!body.contains("tableKey") || !body["tableKey"].is_string() ||
        trimmed(body["tableKey"].get<std::string>()).empty())
        throw formError("tableKey", "Table key is required");
    const std::string tableKey = body["tableKey"].get<std::string>();
    if (characterCount(tableKey) > maxTableKeyCharacters)
        throw formError("tableKey", "Table key is too long");
    const std::optional<std::string> organisationId = optionalId(body, "organisationId");
    std::optional<std::string> projectId = optionalId(body, "projectId");
    const std::string config = configField(body);
    // This is checked before the scope rules, so a project id without an organisation is refused
    // for every scope.
    if (projectId && !organisationId)
        throw formError("organisationId", "Organisation is required");

    if (scope == "organisation") {
        if (!organisationId)
            throw formError("organisationId", "Organisation is required");
        if (!administers(*ctx.db, user, *organisationId))
            throw HttpError(403, "Only organisation administrators can share views with the organisation");
        projectId.reset(); // shared with the whole organisation, whichever project it was saved in
    } else if (scope == "project" && !projectId) {
        throw formError("projectId", "Project is required");
    }

    const std::string id = randomId();
    ctx.db->run(std::string("INSERT INTO data_table_presets (id, name, scope, table_key, organisation_id,"
                            " project_id, created_by, config, created_at, updated_at)"
                            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ") +
                    nowSql + ", " + nowSql + ")",
                id, name, scope, tableKey, organisationId, projectId, user.id, config);
    // The row is read back so the reply carries the stored timestamps and the config as parsed
    // JSON.
    ctx.reply(success({{"data", toJson(*presetById(*ctx.db, id))}}));
}

void updatePreset(Context &ctx)
{
    const json body = ctx.body({"name", "config"});
    // This is checked before the access check, so an empty body gets 400 even for an unknown id.
    if (!body.contains("name") && !body.contains("config"))
        throw HttpError(400, "Nothing to change");
    const Preset preset = changeablePreset(ctx);
    const std::optional<std::string> name =
        body.contains("name") ? std::optional<std::string>(nameField(body)) : std::nullopt;
    const std::optional<std::string> config =
        body.contains("config") ? std::optional<std::string>(configField(body)) : std::nullopt;
    // An absent field binds NULL, and coalesce then keeps the stored value. A config sent as null
    // is not absent: configField turns it into "{}", which resets the view's config. updated_at
    // changes on every call.
    ctx.db->run(std::string("UPDATE data_table_presets SET name = coalesce(?, name),"
                            " config = coalesce(?, config), updated_at = ") +
                    nowSql + " WHERE id = ?",
                name, config, preset.id);
    ctx.reply(success({{"data", toJson(*presetById(*ctx.db, preset.id))}}));
}

void deletePreset(Context &ctx)
{
    // Deleting follows the same 404 and 403 rules as updating, and the reply carries only the
    // deleted id.
    const Preset preset = changeablePreset(ctx);
    ctx.db->run("DELETE FROM data_table_presets WHERE id = ?", preset.id);
    ctx.reply(success({{"data", {{"id", preset.id}}}}));
}

} // namespace

void registerPresets(Service &service)
{
    // Every route needs a signed-in user; each handler decides any finer access itself.
    service.get("/api/data-table-presets", Requirement::signedIn(), listPresets);
    service.post("/api/data-table-presets", Requirement::signedIn(), createPreset);
    service.patch("/api/data-table-presets/{id}", Requirement::signedIn(), updatePreset);
    service.del("/api/data-table-presets/{id}", Requirement::signedIn(), deletePreset);
}

} // namespace wendox::service
