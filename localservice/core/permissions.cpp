/*
 * Holds the fixed permission catalogue of each scope and turns a template's ticks into the
 * permissions a user holds. Each scope's list is written as Entry rows, which catalogue turns into
 * Permission records with a scope-prefixed id and their position as index. Both lists are built on
 * first use into function-local statics, and the id index points into those same objects, so every
 * pointer and view handed out stays valid for the life of the process. permissionMap reads a
 * Grants vector by position, so inserting or reordering rows changes which tick means which
 * permission, while ids stay tied to names.
 */
#include "permissions.h"

#include <algorithm>
#include <unordered_map>

namespace wendox::service {

namespace {

// One row of a catalogue list as written in the source; its texts are string literals, so the
// views copied from them never dangle.
struct Entry {
    std::string_view name;
    std::string_view module;
    // When true, permissionMap drops this permission for users outside the host organisation even
    // if it is ticked.
    bool hostOnly;
    std::string_view description;
};

// Turns rows into Permissions, prefixing each id with "org-" or "prj-" so a name present in both
// scopes gets two distinct ids, e.g. org-can_view_documents and prj-can_view_documents.
std::vector<Permission> catalogue(Scope scope, std::initializer_list<Entry> entries)
{
    std::vector<Permission> out;
    // out.size() is read while the new element is built, before push_back adds it, so the first
    // row gets index 0, the second 1, and index always equals the element's position.
    for (const Entry &e : entries)
        out.push_back({std::string(scope == Scope::Organisation ? "org-" : "prj-") + std::string(e.name),
                       e.name, e.module, e.description, scope, e.hostOnly, out.size()});
    return out;
}

// Organisation rows in Grants order; a row inserted mid-list shifts the meaning of every tick
// after it in existing Grants vectors.
std::vector<Permission> organisationCatalogue()
{
    // The rows marked true here (creating and deleting projects, and the three report permissions)
    // are withheld from users outside the host organisation.
    return catalogue(
        Scope::Organisation,
        {
            {"can_view_directory", "directory", false, "See the organisation's directory of people."},
            {"can_add_people", "directory", false, "Invite people into the organisation."},
            {"can_remove_people", "directory", false, "Remove people from the organisation."},
            {"can_view_documents", "documents", false, "Open the organisation's document library."},
            {"can_upload_documents", "documents", false, "Upload documents to the organisation's library."},
            {"can_delete_documents", "documents", false, "Delete documents from the organisation's library."},
            {"can_view_whiteboards", "whiteboard", false, "Open the organisation's whiteboards."},
            {"can_edit_whiteboards", "whiteboard", false,
             "Draw on and change the organisation's whiteboards."},
            {"can_delete_whiteboards", "whiteboard", false, "Delete the organisation's whiteboards."},
            {"can_manage_tenders", "tenders", false, "Run the organisation's tenders and invite bidders."},
            {"can_view_settings", "settings", false, "See the organisation's details and settings."},
            {"can_manage_settings", "settings", false, "Change the organisation's details and settings."},
            {"can_view_tools", "tools", false,
             "See the organisation's mail, document, contract and budget set-up."},
            {"can_manage_tools", "tools", false,
             "Change the organisation's mail, document, contract and budget set-up."},
            {"can_manage_accounting_integration", "integrations", false,
             "Connect the organisation to its accounting system and run the link."},
            {"can_view_permissions", "permissions", false,
             "See the organisation's permission templates and who holds them."},
            {"can_manage_permissions", "permissions", false,
             "Create, change and assign the organisation's permission templates."},
            {"can_view_user_applications", "user_applications", false,
             "See requests from people to join the organisation."},
            {"can_manage_user_applications", "user_applications", false,
             "Approve or reject requests to join the organisation."},
            {"can_view_billing", "billing", false, "See the organisation's plan and invoices."},
            {"can_manage_billing", "billing", false, "Change the organisation's plan and payment details."},
            {"can_create_projects", "project_management", true,
             "Create projects hosted by the organisation."},
            {"can_delete_projects", "project_management", true,
             "Delete projects hosted by the organisation."},
            {"can_view_reports", "reports", true, "Open the organisation's reports and dashboards."},
            {"can_manage_reports", "reports", true,
             "Create and change the organisation's reports and dashboards."},
            {"can_delete_reports", "reports", true, "Delete the organisation's reports and dashboards."},
        });
}

// Project rows in Grants order; names such as can_view_documents also occur in the organisation
// list, but here they are separate entries with prj- ids and their own positions.
std::vector<Permission> projectCatalogue()
{
    // Host-only rows in this list are the direct-cost, cashflow and report permissions.
    return catalogue(
        Scope::Project,
        {
            {"can_view_directory", "directory", false, "See the people working on the project."},
            {"can_add_people", "directory", false, "Invite people and organisations into the project."},
            {"can_remove_people", "directory", false, "Remove people from the project."},
            {"can_view_mail", "mail", false, "Read the project's mail."},
            {"can_send_mail", "mail", false, "Compose and send project mail."},
            {"can_delete_mail", "mail", false, "Permanently remove sent mail and drafts."},
            {"can_manage_mail_templates", "mail", false, "Create and change the project's mail templates."},
            {"can_use_ai_chat", "ai_chat", false, "Ask the AI assistant about the project's records."},
            {"can_view_documents", "documents", false, "Open the project's documents."},
            {"can_upload_documents", "documents", false, "Upload documents to the project."},
            {"can_delete_documents", "documents", false, "Delete the project's documents."},
            {"can_register_documents", "documents", false, "Register documents with numbers and revisions."},
            {"can_view_site_diary", "site_diary", false, "Read the project's site diary."},
            {"can_create_site_diary", "site_diary", false, "Write site diary entries."},
            {"can_manage_site_diary", "site_diary", false, "Change site diary entries."},
            {"can_delete_site_diary", "site_diary", false, "Delete site diary entries."},
            {"can_view_site_messages", "site_messages", false, "Read the project's site messages."},
            {"can_create_site_messages", "site_messages", false, "Post site messages."},
            {"can_manage_site_messages", "site_messages", false, "Change site messages."},
            {"can_delete_site_messages", "site_messages", false, "Delete site messages."},
            {"can_view_meetings", "meetings", false, "See the project's meetings and minutes."},
            {"can_create_meetings", "meetings", false, "Schedule meetings."},
            {"can_edit_meetings", "meetings", false, "Change meetings and their minutes."},
            {"can_delete_meetings", "meetings", false, "Delete meetings."},
            {"can_manage_meeting_actions", "meetings", false, "Assign and close the actions of meetings."},
            {"can_view_whiteboards", "whiteboard", false, "Open the project's whiteboards."},
            {"can_edit_whiteboards", "whiteboard", false, "Draw on and change the project's whiteboards."},
            {"can_delete_whiteboards", "whiteboard", false, "Delete the project's whiteboards."},
            {"can_view_photos", "photos", false, "See the project's photos."},
            {"can_upload_photos", "photos", false, "Upload photos to the project."},
            {"can_manage_photos", "photos", false, "Change and organise the project's photos."},
            {"can_delete_photos", "photos", false, "Delete the project's photos."},
            {"can_view_procurement", "procurement", false,
             "See the project's procurement packages and tenders."},
            {"can_create_procurement", "procurement", false, "Create procurement packages."},
            {"can_edit_procurement", "procurement", false, "Change procurement packages and award tenders."},
            {"can_delete_procurement", "procurement", false, "Delete procurement packages."},
            {"can_view_contracts", "contracts", false, "See the project's contracts."},
            {"can_create_contracts", "contracts", false, "Create contracts."},
            {"can_edit_contracts", "contracts", false, "Change contracts."},
            {"can_delete_contracts", "contracts", false, "Delete contracts."},
            {"can_manage_budget", "contracts", false, "Set and change the project's budget."},
            {"can_submit_progress_claims", "contracts", false, "Submit progress claims against contracts."},
            {"can_approve_progress_claims", "contracts", false, "Assess and approve progress claims."},
            {"can_submit_variations", "contracts", false, "Submit variations against contracts."},
            {"can_approve_variations", "contracts", false, "Approve or reject variations."},
            {"can_approve_contract_execution", "contracts", false, "Approve contracts for execution."},
            {"can_view_payments", "contracts", false, "See the project's payments."},
            {"can_manage_payments", "contracts", false, "Record and change payments."},
            {"can_delete_payments", "contracts", false, "Delete payments."},
            {"can_view_direct_costs", "contracts", true, "See the project's direct costs."},
            {"can_create_direct_costs", "contracts", true, "Record direct costs."},
            {"can_manage_direct_costs", "contracts", true, "Change direct costs."},
            {"can_delete_direct_costs", "contracts", true, "Delete direct costs."},
            {"can_view_inspections", "inspections", false, "See the project's inspections."},
            {"can_execute_inspections", "inspections", false,
             "Carry out inspections and record their results."},
            {"can_manage_inspections", "inspections", false, "Schedule and change inspections."},
            {"can_delete_inspections", "inspections", false, "Delete inspections."},
            {"can_view_incidents", "incidents", false, "See the project's incidents and injuries."},
            {"can_create_incidents", "incidents", false, "Report incidents and injuries."},
            {"can_manage_incidents", "incidents", false, "Investigate and change incident reports."},
            {"can_delete_incidents", "incidents", false, "Delete incident reports."},
            {"can_view_observations", "observations", false, "See the project's observations."},
            {"can_create_observations", "observations", false, "Raise observations."},
            {"can_manage_observations", "observations", false, "Change and assign observations."},
            {"can_delete_observations", "observations", false, "Delete observations."},
            {"can_resolve_observations", "observations", false,
             "Mark observations assigned to you as resolved."},
            {"can_view_sds", "sds", false, "See the project's safety data sheets."},
            {"can_create_sds", "sds", false, "Add safety data sheets."},
            {"can_manage_sds", "sds", false, "Change safety data sheets."},
            {"can_delete_sds", "sds", false, "Delete safety data sheets."},
            {"can_view_permits", "permits", false, "See the project's permits to work."},
            {"can_create_permits", "permits", false, "Request permits to work."},
            {"can_manage_permits", "permits", false, "Approve, change and close permits to work."},
            {"can_delete_permits", "permits", false, "Delete permits to work."},
            {"can_view_submittals", "submittals", false, "See the project's submittals."},
            {"can_create_submittals", "submittals", false, "Submit items for review."},
            {"can_manage_submittals", "submittals", false, "Change submittals and their workflow."},
            {"can_delete_submittals", "submittals", false, "Delete submittals."},
            {"can_review_submittals", "submittals", false, "Review submittals and give a response."},
            {"can_view_method_statements", "method_statements", false,
             "See the project's method statements."},
            {"can_create_method_statements", "method_statements", false, "Write method statements."},
            {"can_manage_method_statements", "method_statements", false,
             "Approve and change method statements."},
            {"can_delete_method_statements", "method_statements", false, "Delete method statements."},
            {"can_view_program", "program", false, "See the project's programme schedule."},
            {"can_create_program", "program", false, "Add tasks to the programme schedule."},
            {"can_manage_program", "program", false, "Change the programme schedule."},
            {"can_delete_program", "program", false, "Delete tasks from the programme schedule."},
            {"can_view_cashflow", "program", true, "See the project's cashflow forecast."},
            {"can_manage_cashflow", "program", true, "Change the project's cashflow forecast."},
            {"can_view_bookings", "bookings", false,
             "See the project's bookings of hoists, cranes and areas."},
            {"can_create_bookings", "bookings", false, "Request bookings."},
            {"can_manage_bookings", "bookings", false, "Change bookings."},
            {"can_delete_bookings", "bookings", false, "Delete bookings."},
            {"can_approve_bookings", "bookings", false, "Approve or decline booking requests."},
            {"can_view_equipment", "equipment", false, "See the project's equipment register."},
            {"can_create_equipment", "equipment", false, "Add equipment to the register."},
            {"can_manage_equipment", "equipment", false, "Change equipment records and their checks."},
            {"can_delete_equipment", "equipment", false, "Delete equipment records."},
            {"can_view_inductions", "inductions", false,
             "See the project's inductions and who completed them."},
            {"can_create_inductions", "inductions", false, "Create inductions."},
            {"can_manage_inductions", "inductions", false, "Change inductions and their records."},
            {"can_delete_inductions", "inductions", false, "Delete inductions."},
            {"can_view_timesheets", "timesheets", false, "See the project's timesheets."},
            {"can_create_timesheets", "timesheets", false, "Enter timesheets."},
            {"can_manage_timesheets", "timesheets", false, "Change and approve timesheets."},
            {"can_delete_timesheets", "timesheets", false, "Delete timesheets."},
            {"can_view_permissions", "permissions", false,
             "See the project's permission templates and who holds them."},
            {"can_manage_permissions", "permissions", false,
             "Create, change and assign the project's permission templates."},
            {"can_view_reports", "reports", true, "Open the project's reports and dashboards."},
            {"can_manage_reports", "reports", true,
             "Create and change the project's reports and dashboards."},
            {"can_delete_reports", "reports", true, "Delete the project's reports and dashboards."},
            {"can_view_settings", "settings", false, "See the project's details and settings."},
            {"can_manage_settings", "settings", false, "Change the project's details and settings."},
            {"can_view_tools", "tools", false,
             "See the project's mail, document, contract and budget set-up."},
            {"can_manage_tools", "tools", false,
             "Change the project's mail, document, contract and budget set-up."},
        });
}

} // namespace

// Builds each scope's list once and returns a reference to the same vector on every call; nothing
// changes the vectors afterwards, so element addresses and id strings stay fixed.
const std::vector<Permission> &permissionCatalogue(Scope scope)
{
    // Function-local statics are initialised once even under concurrent first calls, and both
    // lists are built on the first call whatever scope is asked for.
    static const std::vector<Permission> organisation = organisationCatalogue();
    static const std::vector<Permission> project = projectCatalogue();
    // Any scope other than Organisation gets the project list.
    return scope == Scope::Organisation ? organisation : project;
}

// Linear search by bare name within one scope, returning a pointer into the static list or
// nullptr; the scope is needed because the same name can match in both lists.
const Permission *findPermission(Scope scope, std::string_view name)
{
    const auto &all = permissionCatalogue(scope);
    // Names are compared by text content, and the first matching entry wins.
    const auto it = std::find_if(all.begin(), all.end(), [&](const Permission &p) { return p.name == name; });
    // &*it points into the static vector, so the result outlives this call.
    return it == all.end() ? nullptr : &*it;
}

// Looks up a scoped id such as prj-can_view_mail across both catalogues through a hash index built
// on the first call; unknown ids, including bare names without the prefix, give nullptr.
const Permission *permissionById(std::string_view id)
{
    // Keys are views of the id strings held in the static vectors; those vectors are built once
    // and never changed, so the views keep pointing at live strings.
    static const std::unordered_map<std::string_view, const Permission *> byId = [] {
        std::unordered_map<std::string_view, const Permission *> index;
        // Calling permissionCatalogue here makes both lists exist before the index takes views of
        // them; emplace keeps the first entry for a key, so a repeated id would resolve to its
        // earlier permission.
        for (Scope scope : {Scope::Organisation, Scope::Project})
            for (const Permission &p : permissionCatalogue(scope))
                index.emplace(p.id, &p);
        return index;
    }();
    const auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
}

// True only for a bare name present in the given scope's list; a scoped id such as
// org-can_add_people is not a name and gives false.
bool isKnownPermission(Scope scope, std::string_view name)
{
    return findPermission(scope, name) != nullptr;
}

// Scope text sent in a Permission's JSON; any scope other than Organisation reads as project.
const char *scopeName(Scope scope)
{
    return scope == Scope::Organisation ? "organisation" : "project";
}

// Walks the scope's catalogue and the ticks side by side by position, filing each granted name
// under its module. Ticks beyond the catalogue are ignored, and catalogue entries beyond the ticks
// count as not granted. Example: organisation scope, granted {true, false, true}, hostUser false
// gives {directory: [can_view_directory, can_remove_people]}.
PermissionMap permissionMap(Scope scope, const Grants &granted, bool hostUser)
{
    // std::map orders modules by key, while names inside a module keep catalogue order because
    // they are appended during the walk.
    PermissionMap map;
    const auto &catalogue = permissionCatalogue(scope);
    // Both bounds are needed: the catalogue bound stops the read when Grants is longer, and the
    // Grants bound stops it when Grants is shorter.
    for (size_t i = 0; i < catalogue.size() && i < granted.size(); ++i) {
        const Permission &p = catalogue[i];
        // A host-only tick counts only for host users: a ticked project can_view_direct_costs is
        // dropped when hostUser is false and kept when it is true.
        if (granted[i] && (hostUser || !p.hostOnly))
            map[p.module].push_back(p.name);
    }
    // Modules with no granted permission have no key in the map at all.
    return map;
}

// The name must be filed under the given module; can_manage_budget sits under contracts, so asking
// for it under any other module gives false.
bool hasPermission(const PermissionMap &map, std::string_view module, std::string_view permission)
{
    const auto it = map.find(module);
    // Both lookups compare string_view contents, so callers may pass any string with the right
    // text.
    return it != map.end() && std::find(it->second.begin(), it->second.end(), permission) != it->second.end();
}

// Emits one JSON array per module in the map's key order; an empty map gives {} rather than null.
nlohmann::json toJson(const PermissionMap &map)
{
    nlohmann::json out = nlohmann::json::object();
    for (const auto &[module, names] : map) {
        // Starting from an explicit array keeps the value an array even if a module's list were
        // empty.
        nlohmann::json list = nlohmann::json::array();
        for (std::string_view name : names)
            list.push_back(name);
        // The module view is converted to std::string to serve as the object key, and the array is
        // moved in.
        out[std::string(module)] = std::move(list);
    }
    return out;
}

// Sends the module under the key category and the scope as text, e.g. id org-can_add_people, name
// can_add_people, category directory, scope organisation, hostOnly false, plus the description;
// the index is not sent.
nlohmann::json toJson(const Permission &p)
{
    return {{"id", p.id},
            {"name", p.name},
            {"description", p.description},
            {"category", p.module},
            {"scope", scopeName(p.scope)},
            {"hostOnly", p.hostOnly}};
}

} // namespace wendox::service
