#include "permissions.h"

#include <algorithm>
#include <cctype>

namespace wendox::service {

namespace {

std::vector<Permission> organisationCatalogue()
{
    return {
        {"can_view_directory", "directory", false},
        {"can_add_people", "directory", false},
        {"can_remove_people", "directory", false},
        {"can_view_documents", "documents", false},
        {"can_upload_documents", "documents", false},
        {"can_delete_documents", "documents", false},
        {"can_view_whiteboards", "whiteboard", false},
        {"can_edit_whiteboards", "whiteboard", false},
        {"can_delete_whiteboards", "whiteboard", false},
        {"can_manage_tenders", "tenders", false},
        {"can_view_settings", "settings", false},
        {"can_manage_settings", "settings", false},
        {"can_view_tools", "tools", false},
        {"can_manage_tools", "tools", false},
        {"can_manage_accounting_integration", "integrations", false},
        {"can_view_permissions", "permissions", false},
        {"can_manage_permissions", "permissions", false},
        {"can_view_user_applications", "user_applications", false},
        {"can_manage_user_applications", "user_applications", false},
        {"can_view_billing", "billing", false},
        {"can_manage_billing", "billing", false},
        {"can_create_projects", "project_management", true},
        {"can_delete_projects", "project_management", true},
        {"can_view_reports", "reports", true},
        {"can_manage_reports", "reports", true},
        {"can_delete_reports", "reports", true},
    };
}

std::vector<Permission> projectCatalogue()
{
    return {
        {"can_view_directory", "directory", false},
        {"can_add_people", "directory", false},
        {"can_remove_people", "directory", false},
        {"can_view_mail", "mail", false},
        {"can_send_mail", "mail", false},
        {"can_delete_mail", "mail", false},
        {"can_manage_mail_templates", "mail", false},
        {"can_use_ai_chat", "ai_chat", false},
        {"can_view_documents", "documents", false},
        {"can_upload_documents", "documents", false},
        {"can_delete_documents", "documents", false},
        {"can_register_documents", "documents", false},
        {"can_view_site_diary", "site_diary", false},
        {"can_create_site_diary", "site_diary", false},
        {"can_manage_site_diary", "site_diary", false},
        {"can_delete_site_diary", "site_diary", false},
        {"can_view_site_messages", "site_messages", false},
        {"can_create_site_messages", "site_messages", false},
        {"can_manage_site_messages", "site_messages", false},
        {"can_delete_site_messages", "site_messages", false},
        {"can_view_meetings", "meetings", false},
        {"can_create_meetings", "meetings", false},
        {"can_edit_meetings", "meetings", false},
        {"can_delete_meetings", "meetings", false},
        {"can_manage_meeting_actions", "meetings", false},
        {"can_view_whiteboards", "whiteboard", false},
        {"can_edit_whiteboards", "whiteboard", false},
        {"can_delete_whiteboards", "whiteboard", false},
        {"can_view_photos", "photos", false},
        {"can_upload_photos", "photos", false},
        {"can_manage_photos", "photos", false},
        {"can_delete_photos", "photos", false},
        {"can_view_procurement", "procurement", false},
        {"can_create_procurement", "procurement", false},
        {"can_edit_procurement", "procurement", false},
        {"can_delete_procurement", "procurement", false},
        {"can_view_contracts", "contracts", false},
        {"can_create_contracts", "contracts", false},
        {"can_edit_contracts", "contracts", false},
        {"can_delete_contracts", "contracts", false},
        {"can_manage_budget", "contracts", false},
        {"can_submit_progress_claims", "contracts", false},
        {"can_approve_progress_claims", "contracts", false},
        {"can_submit_variations", "contracts", false},
        {"can_approve_variations", "contracts", false},
        {"can_approve_contract_execution", "contracts", false},
        {"can_view_payments", "contracts", false},
        {"can_manage_payments", "contracts", false},
        {"can_delete_payments", "contracts", false},
        {"can_view_direct_costs", "contracts", true},
        {"can_create_direct_costs", "contracts", true},
        {"can_manage_direct_costs", "contracts", true},
        {"can_delete_direct_costs", "contracts", true},
        {"can_view_inspections", "inspections", false},
        {"can_execute_inspections", "inspections", false},
        {"can_manage_inspections", "inspections", false},
        {"can_delete_inspections", "inspections", false},
        {"can_view_incidents", "incidents", false},
        {"can_create_incidents", "incidents", false},
        {"can_manage_incidents", "incidents", false},
        {"can_delete_incidents", "incidents", false},
        {"can_view_observations", "observations", false},
        {"can_create_observations", "observations", false},
        {"can_manage_observations", "observations", false},
        {"can_delete_observations", "observations", false},
        {"can_resolve_observations", "observations", false},
        {"can_view_sds", "sds", false},
        {"can_create_sds", "sds", false},
        {"can_manage_sds", "sds", false},
        {"can_delete_sds", "sds", false},
        {"can_view_permits", "permits", false},
        {"can_create_permits", "permits", false},
        {"can_manage_permits", "permits", false},
        {"can_delete_permits", "permits", false},
        {"can_view_submittals", "submittals", false},
        {"can_create_submittals", "submittals", false},
        {"can_manage_submittals", "submittals", false},
        {"can_delete_submittals", "submittals", false},
        {"can_review_submittals", "submittals", false},
        {"can_view_method_statements", "method_statements", false},
        {"can_create_method_statements", "method_statements", false},
        {"can_manage_method_statements", "method_statements", false},
        {"can_delete_method_statements", "method_statements", false},
        {"can_view_program", "program", false},
        {"can_create_program", "program", false},
        {"can_manage_program", "program", false},
        {"can_delete_program", "program", false},
        {"can_view_cashflow", "program", true},
        {"can_manage_cashflow", "program", true},
        {"can_view_bookings", "bookings", false},
        {"can_create_bookings", "bookings", false},
        {"can_manage_bookings", "bookings", false},
        {"can_delete_bookings", "bookings", false},
        {"can_approve_bookings", "bookings", false},
        {"can_view_equipment", "equipment", false},
        {"can_create_equipment", "equipment", false},
        {"can_manage_equipment", "equipment", false},
        {"can_delete_equipment", "equipment", false},
        {"can_view_inductions", "inductions", false},
        {"can_create_inductions", "inductions", false},
        {"can_manage_inductions", "inductions", false},
        {"can_delete_inductions", "inductions", false},
        {"can_view_timesheets", "timesheets", false},
        {"can_create_timesheets", "timesheets", false},
        {"can_manage_timesheets", "timesheets", false},
        {"can_delete_timesheets", "timesheets", false},
        {"can_view_permissions", "permissions", false},
        {"can_manage_permissions", "permissions", false},
        {"can_view_reports", "reports", true},
        {"can_manage_reports", "reports", true},
        {"can_delete_reports", "reports", true},
        {"can_view_settings", "settings", false},
        {"can_manage_settings", "settings", false},
        {"can_view_tools", "tools", false},
        {"can_manage_tools", "tools", false},
    };
}

} // namespace

const std::vector<Permission> &permissionCatalogue(Scope scope)
{
    static const std::vector<Permission> organisation = organisationCatalogue();
    static const std::vector<Permission> project = projectCatalogue();
    return scope == Scope::Organisation ? organisation : project;
}

bool isKnownPermission(Scope scope, std::string_view name)
{
    const auto &all = permissionCatalogue(scope);
    return std::any_of(all.begin(), all.end(), [&](const Permission &p) { return p.name == name; });
}

bool isOwnerTemplate(std::string_view templateName)
{
    std::string lower(templateName);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("owner") != std::string::npos;
}

PermissionMap permissionMap(Scope scope, const std::set<std::string> &granted, bool ownerTemplate,
                            bool hostUser)
{
    PermissionMap map;
    for (const Permission &p : permissionCatalogue(scope)) {
        if (p.hostOnly && !hostUser)
            continue;
        if (ownerTemplate || granted.count(std::string(p.name)))
            map[std::string(p.module)].emplace_back(p.name);
    }
    return map;
}

bool hasPermission(const PermissionMap &map, std::string_view module, std::string_view permission)
{
    const auto it = map.find(std::string(module));
    return it != map.end() && std::find(it->second.begin(), it->second.end(), permission) != it->second.end();
}

nlohmann::json toJson(const PermissionMap &map)
{
    nlohmann::json out = nlohmann::json::object();
    for (const auto &[module, names] : map)
        out[module] = names;
    return out;
}

} // namespace wendox::service
