/*
 * Looks up users and works out what a user may do in an organisation or project, reading the
 * database through Connection. Users come from an id or a session token through one shared column
 * list. Access checks load the organisation or project, the membership row and its permission
 * template, and throw HttpError 403 when there is no access. templateGrants reads a template's
 * ticks and keeps a process-wide copy per template keyed by its revision, so an unchanged template
 * is served from memory.
 */
#include "access.h"

#include "crypto.h"
#include "envelope.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace wendox::service {

namespace {

// The eighth column is true when the user must use a second factor but has none enabled; readUser
// reads the columns by these positions.
constexpr const char *userColumns =
    "u.id, u.email, u.first_name, u.last_name, u.organisation_id, u.avatar_url, u.verified,"
    " u.mfa_required AND NOT EXISTS (SELECT 1 FROM user_mfa m WHERE m.user_id = u.id AND m.enabled = 1)";

User readUser(const Statement &s)
{
    // Column order follows userColumns; integers become flags by comparison with zero.
    return User{s.text(0), s.text(1),         s.text(2),         s.text(3),
                s.text(4), s.optionalText(5), s.integer(6) != 0, s.integer(7) != 0};
}

} // namespace

// 1 to 64 characters, each an ASCII letter, digit, underscore or hyphen.
bool isValidIdentifier(std::string_view id)
{
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
    });
}

// 1 to 128 ASCII letters, digits, underscores, hyphens or dots, not starting with a dot, so no
// slash can appear and names such as . and .. are refused.
bool isSafeFileName(std::string_view name)
{
    return !name.empty() && name.size() <= 128 && name[0] != '.' &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-' || c == '.';
           });
}

std::optional<User> userById(Connection &db, const std::string &userId)
{
    auto s = db.query(std::string("SELECT ") + userColumns + " FROM users u WHERE u.id = ?", userId);
    if (!s.step())
        return std::nullopt;
    return readUser(s);
}

// The token is matched by its digest. Revoked sessions, ones still waiting for a second factor and
// expired ones find nothing; expires_at is compared as text with the current UTC time in the same
// ISO form with fractional seconds.
std::optional<User> userBySessionToken(Connection &db, const std::string &token)
{
    auto s = db.query(std::string("SELECT ") + userColumns +
                          " FROM sessions s JOIN users u ON u.id = s.user_id"
                          " WHERE s.token_digest = ? AND s.revoked_at IS NULL AND s.mfa_pending = 0"
                          " AND s.expires_at > strftime('%Y-%m-%dT%H:%M:%fZ', 'now')",
                      tokenDigest(token));
    if (!s.step())
        return std::nullopt;
    return readUser(s);
}

// True when the user has at least one enabled factor, whatever mfa_required says.
bool secondFactorEnabled(Connection &db, const std::string &userId)
{
    return db.scalar("SELECT count(*) FROM user_mfa WHERE user_id = ? AND enabled = 1", userId) > 0;
}

// Reads only the account's flag; an unknown user gives false.
bool secondFactorRequired(Connection &db, const std::string &userId)
{
    return db.scalar("SELECT count(*) FROM users WHERE id = ? AND mfa_required = 1", userId) > 0;
}

namespace {

// Ticks read for a template revision. Every request needs its template's ticks
// and they rarely change; the revision (bumped by triggers on any write) tells
// when a kept copy is stale.
class GrantsCache {
public:
    // A hit needs the same revision; any other revision misses, so the caller reads the ticks
    // again and keep replaces the entry. The grants are copied out under the lock.
    std::optional<Grants> find(const std::string &templateId, int64_t revision)
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(templateId);
        if (it == m_entries.end() || it->second.first != revision)
            return std::nullopt;
        return it->second.second;
    }
    void keep(const std::string &templateId, int64_t revision, const Grants &grants)
    {
        const std::lock_guard lock(m_mutex);
        // When full, the whole map is dropped rather than one entry evicted, so it never holds
        // more than 10000 templates.
        if (m_entries.size() >= maxEntries)
            m_entries.clear();
        m_entries[templateId] = {revision, grants};
    }

private:
    static constexpr size_t maxEntries = 10000;
    std::mutex m_mutex;
    std::unordered_map<std::string, std::pair<int64_t, Grants>> m_entries;
};

GrantsCache &grantsCache()
{
    // Function-local static, built once on first use and shared by every caller and thread; the
    // mutex guards each call.
    static GrantsCache cache;
    return cache;
}

} // namespace

Grants templateGrants(Connection &db, Scope scope, const std::string &templateId)
{
    // Grants holds one flag per catalogue permission of the scope.
    const size_t size = permissionCatalogue(scope).size();
    auto t = db.query("SELECT is_full_access, revision FROM permission_templates WHERE id = ? AND scope = ?",
                      templateId, scopeName(scope));
    // A missing template, or one of another scope, grants nothing.
    if (!t.step())
        return Grants(size, false);
    // Full-access templates grant everything without reading ticks or the cache.
    if (t.integer(0) != 0)
        return Grants(size, true);
    const int64_t revision = t.integer(1);
    if (auto kept = grantsCache().find(templateId, revision))
        return std::move(*kept);
    Grants granted(size, false);
    auto s = db.query("SELECT permission_id FROM template_permissions WHERE template_id = ? AND value = 1",
                      templateId);
    while (s.step())
        if (const Permission *p = permissionById(s.view(0)); p && p->scope == scope)
            granted[p->index] = true;
    // Kept under the revision read with the template row above.
    grantsCache().keep(templateId, revision, granted);
    return granted;
}

OrganisationAccess requireOrganisation(Connection &db, const User &user, const std::string &organisationId)
{
    auto org =
        db.query("SELECT id, name, logo, hosts_projects FROM organisations WHERE id = ?", organisationId);
    // An unknown organisation gets the same 403 as one without access.
    if (!org.step())
        throw HttpError(403, texts::noOrganisationAccess);
    OrganisationAccess access;
    access.id = org.text(0);
    access.name = org.text(1);
    access.logo = org.optionalText(2);
    access.hostsProjects = org.integer(3) != 0;

    auto member = db.query("SELECT t.id, t.name FROM organisation_members m"
                           " LEFT JOIN permission_templates t ON t.id = m.template_id"
                           " WHERE m.organisation_id = ? AND m.user_id = ?",
                           organisationId, user.id);
    // For members the template join is LEFT, so a member without a template still passes with no
    // permissions set.
    if (member.step()) {
        access.isMember = true;
        access.templateId = member.optionalText(0);
        access.templateName = member.optionalText(1);
        if (access.templateId)
            access.permissions = permissionMap(Scope::Organisation,
                                               templateGrants(db, Scope::Organisation, *access.templateId),
                                               access.hostsProjects);
        return access;
    }
    // A non-member with a membership in any of the organisation's projects passes as a guest with
    // only the organisation's details filled.
    const bool guest =
        db.scalar("SELECT count(*) FROM project_members pm JOIN projects p ON p.id = pm.project_id"
                  " WHERE p.organisation_id = ? AND pm.user_id = ?",
                  organisationId, user.id) > 0;
    if (!guest)
        throw HttpError(403, texts::noOrganisationAccess);
    return access;
}

ProjectAccess requireProject(Connection &db, const User &user, const std::string &organisationId,
                             const std::string &projectId)
{
    // One query demands the user's membership and the project's organisation, so an unknown
    // project, one in another organisation and one without membership all end in the same 403. The
    // ninth column is true when the membership row's organisation is the project's own.
    auto s = db.query("SELECT p.id, p.organisation_id, p.name, p.code, p.logo, p.archived_at, t.id, t.name,"
                      " pm.organisation_id = p.organisation_id"
                      " FROM projects p"
                      " JOIN project_members pm ON pm.project_id = p.id AND pm.user_id = ?"
                      " LEFT JOIN permission_templates t ON t.id = pm.template_id"
                      " WHERE p.id = ? AND p.organisation_id = ?",
                      user.id, projectId, organisationId);
    if (!s.step())
        throw HttpError(403, texts::noProjectAccess);
    ProjectAccess access;
    access.id = s.text(0);
    access.organisationId = s.text(1);
    access.name = s.text(2);
    access.code = s.optionalText(3);
    access.logo = s.optionalText(4);
    access.archivedAt = s.optionalText(5);
    access.templateId = s.optionalText(6);
    access.templateName = s.optionalText(7);
    access.hostUser = s.integer(8) != 0;
    if (access.templateId)
        access.permissions = permissionMap(
            Scope::Project, templateGrants(db, Scope::Project, *access.templateId), access.hostUser);
    return access;
}

std::string projectOrganisation(Connection &db, const std::string &projectId)
{
    auto s = db.query("SELECT organisation_id FROM projects WHERE id = ?", projectId);
    if (!s.step())
        throw HttpError(403, texts::noProjectAccess);
    return s.text(0);
}

bool holdsInAnyProject(Connection &db, const User &user, const std::string &organisationId,
                       std::string_view module, std::string_view permission)
{
    std::vector<std::string> projects;
    auto s = db.query("SELECT p.id FROM project_members pm JOIN projects p ON p.id = pm.project_id"
                      " WHERE pm.user_id = ? AND p.organisation_id = ?",
                      user.id, organisationId);
    while (s.step())
        projects.push_back(s.text(0));
    // The ids are all read before any check, so each requireProject query runs after this
    // statement has been stepped through; any_of stops at the first project whose permissions hold
    // the one asked for.
    return std::any_of(projects.begin(), projects.end(), [&](const std::string &projectId) {
        return hasPermission(requireProject(db, user, organisationId, projectId).permissions, module,
                             permission);
    });
}

} // namespace wendox::service
