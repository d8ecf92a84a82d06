// Permission templates: the catalogue, the organisation's and the project's
// templates with their ticks, and who holds which template. The permission
// maps themselves are computed in core from what is stored here.
#include "core/crypto.h"
#include "core/service.h"
#include "modules.h"

#include <map>
#include <regex>

namespace wendox::service {

namespace {

// SQLite's current UTC time as ISO-8601 text with milliseconds; it is pasted into SQL text, not
// bound, so SQLite evaluates it when the statement runs.
constexpr const char *nowSql = "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";
// Name and description limits are checked with characterCount on trimmed text, so a 100-character
// name passes and a 101-character one is refused; the view level limit is checked on the text as
// sent.
constexpr size_t maxNameCharacters = 100;
constexpr size_t maxDescriptionCharacters = 1000;
constexpr size_t maxViewLevelCharacters = 32;
constexpr const char *userIdMissing = "User ID is missing";
constexpr const char *fullAccessFixed = "The full-access template cannot be changed or deleted";

// One row of permission_templates as read back; projectId is empty both for organisation templates
// and for base project templates, which isBaseTemplate marks.
struct Template {
    std::string id;
    std::string name;
    std::string description;
    std::string icon;
    // Matches readTemplate, which maps every stored scope text other than "organisation" to
    // Project.
    Scope scope = Scope::Project;
    std::string organisationId;
    std::optional<std::string> projectId;
    bool isBaseTemplate = false;
    bool isFullAccess = false;
    std::string dateCreated;
};

// The column order is the contract with readTemplate's indices 0 to 9; adding or moving a column
// here means changing both together.
constexpr const char *templateColumns = "id, name, description, icon, scope, organisation_id, project_id,"
                                        " is_base_template, is_full_access, created_at";

Template readTemplate(const Statement &s)
{
    // is_base_template and is_full_access are stored as integers, and any non-zero value reads as
    // true.
    return {s.text(0),
            s.text(1),
            s.text(2),
            s.text(3),
            s.text(4) == "organisation" ? Scope::Organisation : Scope::Project,
            s.text(5),
            s.optionalText(6),
            s.integer(7) != 0,
            s.integer(8) != 0,
            s.text(9)};
}

json toJson(const Template &t)
{
    // A template with no project sends projectId as JSON null through nullable.
    return {{"id", t.id},
            {"name", t.name},
            {"description", t.description},
            {"icon", t.icon},
            {"scope", scopeName(t.scope)},
            {"organisationId", t.organisationId},
            {"projectId", nullable(t.projectId)},
            {"isBaseTemplate", t.isBaseTemplate},
            {"isFullAccess", t.isFullAccess},
            {"dateCreated", t.dateCreated}};
}

// Looks a template up by id alone, whatever its organisation or scope; callers that need it to
// belong to a place compare organisationId, scope and projectId themselves, as the assign handlers
// do.
std::optional<Template> templateById(Connection &db, const std::string &id)
{
    auto s =
        db.query(std::string("SELECT ") + templateColumns + " FROM permission_templates WHERE id = ?", id);
    if (!s.step())
        return std::nullopt;
    return readTemplate(s);
}

// `where` is pasted into the SQL and uses numbered parameters (?1, ?2) bound from args in order;
// sorting by lower(name), then created_at, then id gives a repeatable case-insensitive list even
// when names tie.
template <typename... Args>
std::vector<Template> templates(Connection &db, const std::string &where, const Args &...args)
{
    std::vector<Template> out;
    auto s = db.query(std::string("SELECT ") + templateColumns + " FROM permission_templates WHERE " + where +
                          " ORDER BY lower(name), created_at, id",
                      args...);
    while (s.step())
        out.push_back(readTemplate(s));
    return out;
}

// An organisation's templates of its own scope.
std::vector<Template> organisationTemplates(Connection &db, const std::string &organisationId)
{
    return templates(db, "organisation_id = ?1 AND scope = 'organisation'", organisationId);
}

// An organisation's base project templates, inherited by each of its projects.
std::vector<Template> baseProjectTemplates(Connection &db, const std::string &organisationId)
{
    return templates(db, "organisation_id = ?1 AND scope = 'project' AND project_id IS NULL", organisationId);
}

std::vector<Template> ownProjectTemplates(Connection &db, const std::string &organisationId,
                                          const std::string &projectId)
{
    return templates(db, "organisation_id = ?1 AND scope = 'project' AND project_id = ?2", organisationId,
                     projectId);
}

// A permission's tick in one template; readFields keeps the "all" view level when a submitted
// entry gives none.
struct Value {
    bool value = false;
    std::string viewAccessLevel = "all";
};

// Stored values of a template by permission id; a full-access template holds every entry of its scope.
std::map<std::string, Value> storedValues(Connection &db, const Template &t)
{
    std::map<std::string, Value> values;
    // A full-access template ignores its template_permissions rows entirely, so stored rows can
    // never narrow it.
    if (t.isFullAccess) {
        for (const Permission &p : permissionCatalogue(t.scope))
            values[p.id] = Value{true, "all"};
        return values;
    }
    auto s = db.query("SELECT permission_id, value, view_access_level FROM template_permissions"
                      " WHERE template_id = ?",
                      t.id);
    // Rows naming a permission the catalogue does not know, or one of the other scope, are
    // dropped, so the map holds only ids of the template's own scope.
    while (s.step()) {
        const Permission *p = permissionById(s.text(0));
        if (p && p->scope == t.scope)
            values[p->id] = Value{s.integer(1) != 0, s.text(2)};
    }
    return values;
}

// One row per catalogue entry of the scope, one item per template.
json rowsJson(Scope scope, const std::vector<Template> &list,
              const std::vector<std::map<std::string, Value>> &values)
{
    // `values[i]` must belong to `list[i]`; a permission missing from a template's map shows as
    // false. Example: three catalogue entries and two templates give three rows of two items each.
    json rows = json::array();
    for (const Permission &p : permissionCatalogue(scope)) {
        json items = json::array();
        for (size_t i = 0; i < list.size(); ++i) {
            const auto it = values[i].find(p.id);
            items.push_back({{"templateId", list[i].id},
                             {"templateName", list[i].name},
                             {"value", it != values[i].end() && it->second.value},
                             {"isBaseTemplate", list[i].isBaseTemplate}});
        }
        rows.push_back({{"id", p.id}, {"templates", items}});
    }
    return rows;
}

json catalogueJson(Scope scope)
{
    json list = json::array();
    for (const Permission &p : permissionCatalogue(scope))
        list.push_back(toJson(p));
    return list;
}

std::string fullName(const std::string &first, const std::string &last)
{
    // trimmed drops the joining space when a part is empty: "Ann" and "" give "Ann", not "Ann ".
    return trimmed(first + " " + last);
}

void projectCatalogue(Context &ctx)
{
    // The catalogue endpoints need only a signed-in user; they list a scope's permissions, never a
    // template's values.
    ctx.reply(success({{"permissions", catalogueJson(Scope::Project)}}));
}

void organisationCatalogue(Context &ctx)
{
    ctx.reply(success({{"permissions", catalogueJson(Scope::Organisation)}}));
}

void projectPermissions(Context &ctx)
{
    const ProjectAccess &project = ctx.project();
    // Base templates come first, then the project's own, each group in templates()' name order;
    // `values` is filled in that same order so rowsJson can pair them by index.
    std::vector<Template> list = baseProjectTemplates(*ctx.db, project.organisationId);
    for (Template &own : ownProjectTemplates(*ctx.db, project.organisationId, project.id))
        list.push_back(std::move(own));

    json templatesJson = json::array();
    json hostOnly = json::object();
    std::vector<std::map<std::string, Value>> values;
    for (const Template &t : list) {
        templatesJson.push_back(toJson(t));
        values.push_back(storedValues(*ctx.db, t));
        // hostOnly maps each template id to the names of host-only permissions it ticks true; the
        // count() check guards at(), which would throw for an absent id.
        json names = json::array();
        for (const Permission &p : permissionCatalogue(Scope::Project))
            if (p.hostOnly && values.back().count(p.id) && values.back().at(p.id).value)
                names.push_back(p.name);
        hostOnly[t.id] = names;
    }

    json users = json::array();
    // A member is a guest when the organisation they belong through differs from the project's;
    // the LEFT JOIN keeps members without a template, whose template id and name come back null.
    auto s = ctx.db->query("SELECT u.id, u.first_name, u.last_name, u.email, o.name,"
                           " pm.organisation_id <> p.organisation_id, t.id, t.name, u.avatar_url"
                           " FROM project_members pm JOIN projects p ON p.id = pm.project_id"
                           " JOIN users u ON u.id = pm.user_id"
                           " JOIN organisations o ON o.id = pm.organisation_id"
                           " LEFT JOIN permission_templates t ON t.id = pm.template_id"
                           " WHERE pm.project_id = ? ORDER BY o.name, u.first_name, u.last_name, u.id",
                           project.id);
    while (s.step())
        users.push_back({{"id", s.text(0)},
                         {"name", fullName(s.text(1), s.text(2))},
                         {"email", s.text(3)},
                         {"organisationName", s.text(4)},
                         {"isGuest", s.integer(5) != 0},
                         {"currentTemplateId", nullable(s.optionalText(6))},
                         {"currentTemplateName", nullable(s.optionalText(7))},
                         {"avatarUrl", nullable(s.optionalText(8))}});

    // canManagePermissions reports the project's own flag; the route itself requires only
    // can_view_permissions.
    ctx.reply(success({{"templates", templatesJson},
                       {"rows", rowsJson(Scope::Project, list, values)},
                       {"canManagePermissions",
                        hasPermission(project.permissions, "permissions", "can_manage_permissions")},
                       {"projectUsers", users},
                       {"templateHostOnly", hostOnly}}));
}

void organisationPermissions(Context &ctx)
{
    const OrganisationAccess &org = ctx.organisation();
    // The organisation's own templates fill the grid; its base project templates travel beside
    // them as a flat list with one entry per stored value.
    const std::vector<Template> own = organisationTemplates(*ctx.db, org.id);
    const std::vector<Template> base = baseProjectTemplates(*ctx.db, org.id);

    json templatesJson = json::array();
    std::vector<std::map<std::string, Value>> values;
    for (const Template &t : own) {
        templatesJson.push_back(toJson(t));
        values.push_back(storedValues(*ctx.db, t));
    }
    json projectTemplatesJson = json::array();
    json projectValues = json::array();
    for (const Template &t : base) {
        projectTemplatesJson.push_back(toJson(t));
        // For a full-access base template storedValues yields the whole project catalogue, so
        // every project permission appears here as true.
        for (const auto &[permissionId, v] : storedValues(*ctx.db, t))
            projectValues.push_back(
                {{"permissionTemplateId", t.id}, {"permissionId", permissionId}, {"value", v.value}});
    }

    json users = json::array();
    auto s =
        ctx.db->query("SELECT u.id, u.first_name, u.last_name, u.email, o.name, t.id, t.name, u.avatar_url"
                      " FROM organisation_members m JOIN users u ON u.id = m.user_id"
                      " JOIN organisations o ON o.id = m.organisation_id"
                      " LEFT JOIN permission_templates t ON t.id = m.template_id"
                      " WHERE m.organisation_id = ? ORDER BY u.first_name, u.last_name, u.id",
                      org.id);
    // Unlike the project list, members carry no guest flag and are ordered by name only.
    while (s.step())
        users.push_back({{"id", s.text(0)},
                         {"name", fullName(s.text(1), s.text(2))},
                         {"email", s.text(3)},
                         {"organisationName", s.text(4)},
                         {"currentTemplateId", nullable(s.optionalText(5))},
                         {"currentTemplateName", nullable(s.optionalText(6))},
                         {"avatarUrl", nullable(s.optionalText(7))}});

    // showProjectTemplates follows org.hostsProjects; the project template data is computed and
    // sent either way.
    ctx.reply(success(
        {{"rows", rowsJson(Scope::Organisation, own, values)},
         {"templates", templatesJson},
         {"projectTemplates", projectTemplatesJson},
         {"projectPermissions", catalogueJson(Scope::Project)},
         {"projectTemplatePermissions", projectValues},
         {"organisationUsers", users},
         {"canManagePermissions", hasPermission(org.permissions, "permissions", "can_manage_permissions")},
         {"showProjectTemplates", org.hostsProjects}}));
}

Template pathTemplate(Context &ctx)
{
    // The router resolved it to find where it lives; it still exists in this request's view.
    const std::optional<Template> t = templateById(*ctx.db, ctx.param("templateId"));
    if (!t)
        throw HttpError(404, "Template not found");
    return *t;
}

void templatePermissions(Context &ctx)
{
    const Template t = pathTemplate(ctx);
    // Only permissions with a stored value are listed, in catalogue order; a full-access template
    // therefore lists its scope's whole catalogue, all true with view level "all".
    const std::map<std::string, Value> values = storedValues(*ctx.db, t);
    json list = json::array();
    for (const Permission &p : permissionCatalogue(t.scope)) {
        const auto it = values.find(p.id);
        if (it == values.end())
            continue;
        list.push_back(
            {{"permissionId", p.id},
             {"value", it->second.value},
             {"viewAccessLevel", it->second.viewAccessLevel},
             {"permission", {{"name", p.name}, {"description", p.description}, {"category", p.module}}}});
    }
    ctx.reply(success({{"templatePermissions", list}}));
}

// The fields a create or an edit may carry; the full-access flag is never among them.
struct TemplateFields {
    // An absent optional means the body did not carry that field, so an edit leaves it as stored;
    // permissions present but empty means clear every tick.
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> icon;
    std::optional<std::map<std::string, Value>> permissions;
};

// Reads only the fields present in the body and validates each; the first problem throws a form
// error naming its field before anything is written.
TemplateFields readFields(const json &body, Scope scope)
{
    TemplateFields fields;
    // name is optional here: createTemplate demands it beforehand, while updateTemplate lets it be
    // left out.
    if (body.contains("name")) {
        const std::string name = trimmed(textField(body, "name"));
        if (name.empty())
            throw formError("name", "Template name is required");
        if (characterCount(name) > maxNameCharacters)
            throw formError("name", "Template name must be at most 100 characters");
        fields.name = name;
    }
    // An empty description is kept as "" and so does clear a stored one on edit; only an absent
    // field is skipped.
    if (body.contains("description")) {
        const std::string description = trimmed(textField(body, "description"));
        if (characterCount(description) > maxDescriptionCharacters)
            throw formError("description", "Description must be at most 1000 characters");
        fields.description = description;
    }
    // A null icon counts as absent, so an edit cannot clear it. The pattern allows a letter then
    // up to 49 letters or digits: "Eye" passes, "9Eye" and "eye-open" fail.
    if (body.contains("icon") && !body["icon"].is_null()) {
        static const std::regex iconName("[A-Za-z][A-Za-z0-9]{0,49}");
        const std::string icon = textField(body, "icon");
        if (!std::regex_match(icon, iconName))
            throw formError("icon", "Invalid icon");
        fields.icon = icon;
    }
    if (body.contains("permissions")) {
        if (!body["permissions"].is_array())
            throw formError("permissions", "Permissions must be a list");
        // Entries are keyed by permission id, so a repeated id keeps the last one:
        // [{"id":"a"},{"id":"a","value":false}] stores a as false.
        std::map<std::string, Value> values;
        for (const json &item : body["permissions"]) {
            if (!item.is_object() || !item.contains("id") || !item["id"].is_string())
                throw formError("permissions", "Each permission needs an id");
            const std::string id = item["id"].get<std::string>();
            const Permission *p = permissionById(id);
            if (!p)
                throw formError("permissions", "Unknown permission \"" + id + "\"");
            if (p->scope != scope)
                throw formError("permissions",
                                "\"" + id + "\" is not a permission of the " + scopeName(scope) + " scope");
            Value v;
            // A missing or null value means ticked, so listing a permission is enough to grant it.
            if (item.contains("value") && !item["value"].is_null()) {
                if (!item["value"].is_boolean())
                    throw formError("permissions", "The value of \"" + id + "\" must be true or false");
                v.value = item["value"].get<bool>();
            } else {
                v.value = true;
            }
            // The 32-character cap is checked first; an empty level then leaves the default "all".
            const std::string level = textField(item, "viewAccessLevel");
            if (characterCount(level) > maxViewLevelCharacters)
                throw formError("permissions", "Invalid view level of \"" + id + "\"");
            if (!level.empty())
                v.viewAccessLevel = level;
            values[p->id] = v;
        }
        fields.permissions = std::move(values);
    }
    return fields;
}

// Replaces a template's ticks wholesale, deleting all rows and inserting each entry; an empty map
// leaves none. Both callers run it inside a transaction together with the template row's own
// write.
void storeValues(Connection &db, const std::string &templateId, const std::map<std::string, Value> &values)
{
    db.run("DELETE FROM template_permissions WHERE template_id = ?", templateId);
    for (const auto &[permissionId, v] : values)
        db.run("INSERT INTO template_permissions (template_id, permission_id, value, view_access_level)"
               " VALUES (?, ?, ?, ?)",
               templateId, permissionId, v.value, v.viewAccessLevel);
}

// Makes a template of the route's scope; a scope in the body is optional but must name that same
// scope, so a body cannot turn one route's template into the other kind.
void createTemplate(Context &ctx, Scope scope)
{
    const json body =
        ctx.body({"name", "description", "icon", "organisationId", "projectId", "scope", "permissions"});
    if (body.contains("scope") && !body["scope"].is_null() && textField(body, "scope") != scopeName(scope))
        throw formError("scope", std::string("Scope must be ") + scopeName(scope));
    // Checked before readFields, which treats name as optional for edits.
    if (!body.contains("name"))
        throw formError("name", "Template name is required");
    const TemplateFields fields = readFields(body, scope);
    // The router checked the place: a project's own template, or one of the organisation.
    const std::optional<std::string> projectId =
        ctx.hasProject() ? std::optional<std::string>(ctx.project().id) : std::nullopt;
    // The project comes from the request context the router set up, not from the body's projectId;
    // an organisation template made inside a project is refused.
    if (scope == Scope::Organisation && projectId)
        throw formError("projectId", "An organisation template belongs to no project");
    // With a project, the organisation is the project's own; otherwise it is the routed
    // organisation.
    const std::string organisationId = projectId ? ctx.project().organisationId : ctx.organisation().id;

    const std::string id = randomId();
    ctx.db->transaction([&] {
        // is_full_access is always 0 here, and is_base_template is set exactly for a project-scope
        // template made without a project; a missing description becomes "" and a missing icon
        // "Users".
        ctx.db->run(
            std::string("INSERT INTO permission_templates (id, organisation_id, project_id, scope, name,"
                        " description, icon, is_base_template, is_full_access, created_at)"
                        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ") +
                nowSql + ")",
            id, organisationId, projectId, scopeName(scope), *fields.name, fields.description.value_or(""),
            fields.icon.value_or("Users"), scope == Scope::Project && !projectId);
        // A body without permissions creates a template with no ticks.
        storeValues(*ctx.db, id, fields.permissions.value_or(std::map<std::string, Value>{}));
    });
    ctx.reply(success({{"templateId", id}}));
}

void updateTemplate(Context &ctx)
{
    const Template t = pathTemplate(ctx);
    // A full-access template is refused before its body is read, so no field of it can be edited.
    if (t.isFullAccess)
        throw HttpError(403, fullAccessFixed);
    const TemplateFields fields =
        readFields(ctx.body({"name", "description", "icon", "permissions"}), t.scope);
    ctx.db->transaction([&] {
        // A field the body did not carry binds as nothing, and coalesce then keeps the stored
        // column, so only supplied fields change.
        ctx.db->run("UPDATE permission_templates SET name = coalesce(?, name),"
                    " description = coalesce(?, description), icon = coalesce(?, icon) WHERE id = ?",
                    fields.name, fields.description, fields.icon, t.id);
        // Leaving permissions out keeps the ticks; an empty list clears them all.
        if (fields.permissions)
            storeValues(*ctx.db, t.id, *fields.permissions);
    });
    ctx.reply(success());
}

// Members who held it keep their membership with no template (an empty map).
void deleteTemplate(Context &ctx)
{
    const Template t = pathTemplate(ctx);
    if (t.isFullAccess)
        throw HttpError(403, fullAccessFixed);
    ctx.db->run("DELETE FROM permission_templates WHERE id = ?", t.id);
    ctx.reply(success());
}

// The user id of an assignment body: required, an identifier.
std::string assignedUser(const json &body, const char *field)
{
    // A missing, null or empty user id is a plain 400 rather than a form error; any other value
    // must pass isValidIdentifier.
    if (!body.contains(field) || body[field].is_null() ||
        (body[field].is_string() && body[field].get<std::string>().empty()))
        throw HttpError(400, userIdMissing);
    const std::string userId = textField(body, field);
    if (!isValidIdentifier(userId))
        throw formError(field, texts::invalidIdentifier);
    return userId;
}

void assignProjectTemplate(Context &ctx)
{
    const json body = ctx.body({"userId", "templateId", "projectId"});
    const std::string userId = assignedUser(body, "userId");
    const std::optional<std::string> templateId = optionalId(body, "templateId");
    const ProjectAccess &project = ctx.project();
    // Without a templateId no ownership check is needed; the update below then stores no template
    // for the member.
    if (templateId) {
        // The project's own templates and those its organisation lets every project inherit.
        const std::optional<Template> t = templateById(*ctx.db, *templateId);
        // Accepted only when the template is project-scope, of the project's organisation, and
        // either the project's own (its projectId matches) or a base template (no projectId and
        // isBaseTemplate); another project's template gets 403.
        if (!t || t->scope != Scope::Project || t->organisationId != project.organisationId ||
            (t->projectId ? *t->projectId != project.id : !t->isBaseTemplate))
            throw HttpError(403, "This template does not belong to this project");
    }
    const int changed =
        ctx.db->run("UPDATE project_members SET template_id = ? WHERE project_id = ? AND user_id = ?",
                    templateId, project.id, userId);
    // The row count doubles as the membership check: zero rows means the user is not a member, and
    // nothing was changed.
    if (changed == 0)
        throw HttpError(403, "This person is not a member of this project");
    ctx.reply(success());
}

void assignOrganisationTemplate(Context &ctx)
{
    const json body = ctx.body({"organisationUserId", "templateId", "organisationId"});
    const std::string userId = assignedUser(body, "organisationUserId");
    const std::optional<std::string> templateId = optionalId(body, "templateId");
    const OrganisationAccess &org = ctx.organisation();
    if (templateId) {
        const std::optional<Template> t = templateById(*ctx.db, *templateId);
        // Only organisation-scope templates of this same organisation may be assigned here.
        if (!t || t->scope != Scope::Organisation || t->organisationId != org.id)
            throw HttpError(403, "This template does not belong to this organisation");
    }
    // The membership lookup, the last-full-access guard and the update share one transaction; a
    // throw from the guard leaves the assignment as it was.
    ctx.db->transaction([&] {
        auto s = ctx.db->query("SELECT t.is_full_access FROM organisation_members m"
                               " LEFT JOIN permission_templates t ON t.id = m.template_id"
                               " WHERE m.organisation_id = ? AND m.user_id = ?",
                               org.id, userId);
        // No membership row for this user in this organisation means 403 before any change.
        if (!s.step())
            throw HttpError(403, "This person is not a member of this organisation");
        // Refused only when this member holds full access, at most one member has it, and the new
        // template is not full access; no templateId matches no template, so removing it counts
        // too. Example: the sole holder moved to another template gets 403; with two holders the
        // count is 2 and it proceeds.
        const bool holdsFullAccess = !s.isNull(0) && s.integer(0) != 0;
        // Someone must always be able to run the organisation.
        if (holdsFullAccess &&
            ctx.db->scalar("SELECT count(*) FROM organisation_members m JOIN permission_templates t"
                           " ON t.id = m.template_id WHERE m.organisation_id = ? AND t.is_full_access = 1",
                           org.id) <= 1 &&
            ctx.db->scalar("SELECT count(*) FROM permission_templates WHERE id = ? AND is_full_access = 1",
                           templateId) == 0)
            throw HttpError(403, "The organisation's last person with full access keeps it");
        // With no templateId this stores no template, leaving the member without one.
        ctx.db->run(
            "UPDATE organisation_members SET template_id = ? WHERE organisation_id = ? AND user_id = ?",
            templateId, org.id, userId);
    });
    ctx.reply(success());
}

// Where a template lives, for routes carrying {templateId}: its organisation, its project if any,
// and a third value true only for a project template without a project; an unknown id gives
// nothing.
std::optional<Place> templatePlace(Connection &db, const std::string &templateId)
{
    const std::optional<Template> t = templateById(db, templateId);
    if (!t)
        return std::nullopt;
    return Place{t->organisationId, t->projectId, t->scope == Scope::Project && !t->projectId};
}

// With no project in the place (?2 null) every template without a project matches, organisation
// and base project ones alike; inside a project, project-scope templates that are base or its own.
// At most 20 hits, by case-insensitive name then id.
json templateHits(Connection &db, const Place &place, const std::string &q)
{
    json hits = json::array();
    auto s = db.query("SELECT id, name, scope FROM permission_templates"
                      " WHERE organisation_id = ?1 AND name LIKE ?3 ESCAPE '\\'"
                      " AND (CASE WHEN ?2 IS NULL THEN project_id IS NULL"
                      "      ELSE scope = 'project' AND (project_id IS NULL OR project_id = ?2) END)"
                      " ORDER BY lower(name), id LIMIT 20",
                      place.organisationId, place.projectId, containsPattern(q));
    while (s.step())
        hits.push_back(
            {{"id", s.text(0)},
             {"title", s.text(1)},
             {"subtitle", s.text(2) == "organisation" ? "Organisation template" : "Project template"},
             {"category", "permissions"},
             {"url", "/permissions"}});
    return hits;
}

// The demo project has one template of its own beside the inherited ones.
void seedTemplates(Connection &db)
{
    // Seeding does nothing unless the demo project exists; the template it adds is a project one,
    // not a base template, with a fixed created_at.
    auto s = db.query("SELECT id, organisation_id FROM projects WHERE name = 'Riverside Apartments'");
    if (!s.step())
        return;
    const std::string projectId = s.text(0);
    const std::string id = randomId();
    db.run(
        "INSERT INTO permission_templates (id, organisation_id, project_id, scope, name, description, icon,"
        " is_base_template, created_at) VALUES (?, ?, ?, 'project', 'Site Visitor',"
        " 'Sees the drawings and the programme on a site visit', 'Eye', 0, '2026-11-02T08:00:00.000Z')",
        id, s.text(1), projectId);
    // Each named permission is looked up in the project catalogue and ticked with value 1.
    for (const char *name :
         {"can_view_directory", "can_view_documents", "can_view_photos", "can_view_program"})
        db.run("INSERT INTO template_permissions (template_id, permission_id, value) VALUES (?, ?, 1)", id,
               findPermission(Scope::Project, name)->id);
}

} // namespace

void registerPermissionTemplates(Service &service)
{
    // The index's columns follow the filters templates() applies: organisation, then scope, then
    // project.
    service.migrations({"permissiontemplates",
                        {
                            // 1: templates are listed per organisation and project.
                            R"sql(
CREATE INDEX permission_templates_place ON permission_templates(organisation_id, scope, project_id);
)sql",
                        }});
    // Lets the router find where a path's {templateId} lives through templatePlace, which
    // pathTemplate then relies on.
    service.resolve("templateId", templatePlace);
    service.seed(seedTemplates);
    service.search({"permissions", "permissions", "can_view_permissions", templateHits});

    // These two check the permission in the place the router resolved, unlike the routes below
    // that name a fixed scope.
    const Requirement view = Requirement::permissionInPlace("permissions", "can_view_permissions");
    const Requirement manage = Requirement::permissionInPlace("permissions", "can_manage_permissions");
    service.get("/api/permissions/project", Requirement::signedIn(), projectCatalogue);
    service.get("/api/permissions/organisation", Requirement::signedIn(), organisationCatalogue);
    service.get("/api/project/{organisationId}/{projectId}/permissions",
                Requirement::permission(Scope::Project, "permissions", "can_view_permissions"),
                projectPermissions);
    service.get("/api/organisation/{organisationId}/permissions",
                Requirement::permission(Scope::Organisation, "permissions", "can_view_permissions"),
                organisationPermissions);
    service.get("/api/permissions/template/{templateId}/permissions", view, templatePermissions);
    // A project template is made in the body's project, or (without one) as a base template of the
    // organisation.
    service.post("/api/permissions/template/project", manage,
                 [](Context &ctx) { createTemplate(ctx, Scope::Project); });
    // Organisation templates need the organisation-scope manage permission itself, not the
    // in-place check used for project templates.
    service.post("/api/permissions/template/organisation",
                 Requirement::permission(Scope::Organisation, "permissions", "can_manage_permissions"),
                 [](Context &ctx) { createTemplate(ctx, Scope::Organisation); });
    service.put("/api/permissions/template/{templateId}", manage, updateTemplate);
    service.del("/api/permissions/template/{templateId}", manage, deleteTemplate);
    service.put("/api/permissions/project/user-template",
                Requirement::permission(Scope::Project, "permissions", "can_manage_permissions"),
                assignProjectTemplate);
    service.put("/api/permissions/organisation/user-template",
                Requirement::permission(Scope::Organisation, "permissions", "can_manage_permissions"),
                assignOrganisationTemplate);
}

} // namespace wendox::service
