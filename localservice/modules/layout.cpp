#include "core/service.h"
#include "modules.h"

namespace wendox::service {

namespace {

json nullable(const std::optional<std::string> &value)
{
    return value ? json(*value) : json(nullptr);
}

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
    auto s = db.query("SELECT p.id, p.organisation_id, o.name, p.name, p.logo, p.archived_at IS NOT NULL"
                      " FROM project_members pm JOIN projects p ON p.id = pm.project_id"
                      " JOIN organisations o ON o.id = p.organisation_id"
                      " WHERE pm.user_id = ? AND (?2 IS NULL OR p.organisation_id = ?2)"
                      " ORDER BY p.name",
                      user.id, organisationId);
    while (s.step())
        list.push_back({{"projectId", s.text(0)},
                        {"organisationId", s.text(1)},
                        {"organisationName", s.text(2)},
                        {"name", s.text(3)},
                        {"logo", nullable(s.optionalText(4))},
                        {"isArchived", s.integer(5) != 0}});
    return list;
}

void appLayout(Context &ctx)
{
    const User &user = ctx.user();
    json organisations = json::array();
    auto s =
        ctx.db->query("SELECT o.id, o.name, o.logo FROM organisation_members m"
                      " JOIN organisations o ON o.id = m.organisation_id WHERE m.user_id = ? ORDER BY o.name",
                      user.id);
    while (s.step())
        organisations.push_back(
            {{"id", s.text(0)}, {"name", s.text(1)}, {"logo", nullable(s.optionalText(2))}});

    const OrganisationAccess active = requireOrganisation(*ctx.db, user, user.organisationId);
    ctx.reply(success({
        {"id", user.id},
        {"user", userJson(user)},
        {"header",
         {{"organisations", organisations},
          {"projects", projectsJson(*ctx.db, user, std::nullopt)},
          {"userActiveOrganisation",
           {{"id", active.id},
            {"name", active.name},
            {"logo", nullable(active.logo)},
            {"canCreateProjects",
             hasPermission(active.permissions, "project_management", "can_create_projects")}}}}},
        {"userSetupProgress", nullptr},
    }));
}

void organisationLayout(Context &ctx)
{
    const User &user = ctx.user();
    const OrganisationAccess &org = ctx.organisation();
    json answer = {
        {"user", userJson(user)},
        {"organisation", {{"id", org.id}, {"name", org.name}, {"logo", nullable(org.logo)}}},
        {"projects", projectsJson(*ctx.db, user, org.id)},
        {"isUsersPrimaryOrganisation", user.organisationId == org.id},
        {"isHostOrganisation", user.organisationId == org.id && org.hostsProjects},
        {"orgPermissions", toJson(org.permissions)},
        {"pendingApplicationsCount", 0},
        {"organisationPermissionTemplates", json::array()},
        {"complianceBadgeCounts", {{"overdueCount", 0}, {"upcomingCount", 0}}},
        {"orgSetupProgress", nullptr},
    };
    if (org.isMember) {
        answer["organisationAccess"] = {{"organisationId", org.id},
                                        {"userId", user.id},
                                        {"templateId", nullable(org.templateId)},
                                        {"templateName", nullable(org.templateName)}};
        auto s = ctx.db->query("SELECT id, name, description, icon, scope, is_base_template, created_at"
                               " FROM permission_templates WHERE organisation_id = ? AND project_id IS NULL"
                               " ORDER BY scope, name",
                               org.id);
        while (s.step())
            answer["organisationPermissionTemplates"].push_back({{"id", s.text(0)},
                                                                 {"name", s.text(1)},
                                                                 {"description", s.text(2)},
                                                                 {"icon", s.text(3)},
                                                                 {"scope", s.text(4)},
                                                                 {"organisationId", org.id},
                                                                 {"isBaseTemplate", s.integer(5) != 0},
                                                                 {"dateCreated", s.text(6)}});
    }
    ctx.reply(success(answer));
}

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
          {"archivedAt", nullable(p.archivedAt)}}},
        {"projectAccess",
         {{"projectId", p.id},
          {"userId", user.id},
          {"templateId", p.templateId},
          {"templateName", p.templateName},
          {"isGuest", !p.hostUser}}},
        {"isHostOrganisation", p.hostUser},
        {"projectPermissions", toJson(p.permissions)},
        {"projectSetupProgress", nullptr},
    }));
}

void badgeCounts(Context &ctx)
{
    ctx.reply(success({{"openObservationCount", 0},
                       {"pendingSubmittalReviewCount", 0},
                       {"myItemsActionRequiredCount", 0},
                       {"complianceUnmetCount", 0}}));
}

} // namespace

void registerLayout(Service &service)
{
    service.get("/api/layout", Access::SignedIn, appLayout);
    service.get("/api/organisation/{organisationId}/layout", Access::SignedIn, organisationLayout);
    service.get("/api/project/{organisationId}/{projectId}/layout", Access::SignedIn, projectLayout);
    service.get("/api/project/{organisationId}/{projectId}/badge-counts", Access::SignedIn, badgeCounts);
}

} // namespace wendox::service
