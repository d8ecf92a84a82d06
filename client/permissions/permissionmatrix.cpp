/*
 * Defines the permission matrix of the role editor: a fixed table of rows, each offering up to
 * four permissions under View, Add, Edit and Delete or a single toggle, grouped under five
 * headings. A Catalogue parsed from the service's JSON says which permissions exist; visibleRows
 * blanks the cells it lacks, and isHostOnlyRow flags rows from it. Edits go into a Selection keyed
 * by permission name, holding a view access level, through setCell, setToggle and the group
 * helpers; saveBody turns it into the service's array in catalogue order. Presets give named
 * starting selections for each scope, and selectionOf filters them against the catalogue.
 */
#include "permissionmatrix.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

namespace wendox::permissions {

namespace {

// The tables below are written as UTF-8 literals, and every row field passes through here.
QString text(const char *value)
{
    return QString::fromUtf8(value);
}

// Cells go in column order View, Add, Edit, Delete; an empty string marks a column the row does
// not offer.
Row row(const char *group, const char *key, const char *label, const char *view, const char *add,
        const char *edit, const char *del, const char *tooltip)
{
    Row r;
    r.group = text(group);
    r.key = text(key);
    r.label = text(label);
    r.cells = {text(view), text(add), text(edit), text(del)};
    r.tooltip = text(tooltip);
    return r;
}

Row toggleRow(const char *group, const char *key, const char *label, const char *permission,
              const char *tooltip)
{
    // The four cells stay empty; the single permission goes in toggle instead.
    Row r = row(group, key, label, "", "", "", "", tooltip);
    r.toggle = text(permission);
    return r;
}

} // namespace

QString scopeName(Scope scope)
{
    // Any scope other than Project names the organisation.
    return scope == Scope::Project ? QStringLiteral("project") : QStringLiteral("organisation");
}

Catalogue::Catalogue(QList<Permission> permissions)
    : m_permissions(std::move(permissions))
{}

// Entries without an id or a name are dropped, since the editor matches permissions by name and
// saves them by id. A non-object entry reads as an empty object and is dropped too; a missing
// description or category gives empty text, and a missing hostOnly gives false.
Catalogue Catalogue::fromJson(const QJsonArray &permissions)
{
    QList<Permission> out;
    for (const QJsonValue &value : permissions) {
        const QJsonObject o = value.toObject();
        Permission p{o.value(QStringLiteral("id")).toString(), o.value(QStringLiteral("name")).toString(),
                     o.value(QStringLiteral("description")).toString(),
                     o.value(QStringLiteral("category")).toString(),
                     o.value(QStringLiteral("hostOnly")).toBool()};
        if (!p.id.isEmpty() && !p.name.isEmpty())
            out.append(std::move(p));
    }
    return Catalogue(std::move(out));
}

// Linear search in catalogue order; with duplicate names the first wins. The pointer stays valid
// only while the catalogue's list is unchanged.
const Permission *Catalogue::byName(const QString &name) const
{
    for (const Permission &p : m_permissions)
        if (p.name == name)
            return &p;
    return nullptr;
}

// The same search by id.
const Permission *Catalogue::byId(const QString &id) const
{
    for (const Permission &p : m_permissions)
        if (p.id == id)
            return &p;
    return nullptr;
}

QString columnLabel(int column)
{
    // Indexed like Row::cells; QList::value gives an empty string for an out-of-range column.
    static const QStringList labels{QStringLiteral("View"), QStringLiteral("Add"), QStringLiteral("Edit"),
                                    QStringLiteral("Delete")};
    return labels.value(column);
}

QString columnTooltip(int column)
{
    // One tooltip per column in the same order as the labels, telling which verbs each column
    // gathers.
    static const QStringList tooltips{
        QStringLiteral("See and read this area without making any changes."),
        QStringLiteral(
            "Add new items. Covers Create, Upload, Submit, Send, Register and similar \"add something "
            "new\" actions."),
        QStringLiteral(
            "Change or manage existing items. Covers Edit, Manage, Approve, Review and Resolve actions."),
        QStringLiteral("Permanently remove items. Covers Delete and Remove actions."),
    };
    return tooltips.value(column);
}

QStringList Row::names() const
{
    // A toggle row gives its one permission; other rows give their non-empty cells in column
    // order, so a row with View and Delete gives two names and a fully blanked row gives none.
    if (isToggle())
        return {toggle};
    QStringList out;
    for (const QString &cell : cells)
        if (!cell.isEmpty())
            out.append(cell);
    return out;
}

const QStringList &groups()
{
    // The order groups appear in; a row's group must equal one of these strings exactly for the
    // group helpers to find it.
    static const QStringList names{QStringLiteral("Project Management"),
                                   QStringLiteral("Contract Management"), QStringLiteral("Quality & Safety"),
                                   QStringLiteral("Resource Management"), QStringLiteral("General / Other")};
    return names;
}

const QList<Row> &rows()
{
    // Built once on first use, in display order. Cells follow the column meanings in
    // columnTooltip, so submit and register sit under Add and approve, review or resolve under
    // Edit. ai_chat is the only toggle row. A permission the catalogue lacks stays in this table
    // and is blanked by visibleRows instead.
    static const QList<Row> all{
        row("Project Management", "directory", "Directory", "can_view_directory", "can_add_people", "",
            "can_remove_people",
            "The people of the project or organisation. Add = invite people; Delete = remove them."),
        row("Project Management", "mail", "Mail", "can_view_mail", "can_send_mail", "", "can_delete_mail",
            "Project mail correspondence. Add = compose and send mail; Delete = permanently remove sent mail "
            "and "
            "drafts."),
        row("Project Management", "mail_templates", "Mail templates", "", "", "can_manage_mail_templates", "",
            "The project's mail templates. Edit = create, change and remove templates."),
        toggleRow("Project Management", "ai_chat", "AI Chat", "can_use_ai_chat",
                  "The project's AI assistant, answering from the project's records."),
        row("Project Management", "documents", "Documents", "can_view_documents", "can_upload_documents", "",
            "can_delete_documents", "Drawings and documents. Add = upload files; Delete = remove them."),
        row("Project Management", "documents_register", "Register documents", "", "can_register_documents",
            "", "", "Adding uploaded documents to the controlled document register."),
        row("Project Management", "site_diary", "Site Diary", "can_view_site_diary", "can_create_site_diary",
            "can_manage_site_diary", "can_delete_site_diary", "Daily site diary entries."),
        row("Project Management", "site_messages", "Site Messages", "can_view_site_messages",
            "can_create_site_messages", "can_manage_site_messages", "can_delete_site_messages",
            "Messages broadcast to the people on site."),
        row("Project Management", "meetings", "Meetings", "can_view_meetings", "can_create_meetings",
            "can_edit_meetings", "can_delete_meetings",
            "Meetings and minutes. Note: meeting attendees get implicit view access regardless."),
        row("Project Management", "meeting_actions", "Meeting actions", "", "", "can_manage_meeting_actions",
            "", "The actions raised in meetings. Edit = assign, update and close them."),
        row("Project Management", "whiteboard", "Whiteboard", "can_view_whiteboards", "",
            "can_edit_whiteboards", "can_delete_whiteboards",
            "Shared whiteboards for sketching and planning."),
        row("Project Management", "photos", "Photos", "can_view_photos", "can_upload_photos",
            "can_manage_photos", "can_delete_photos", "The project's photo library."),
        row("Contract Management", "procurement", "Procurement", "can_view_procurement",
            "can_create_procurement", "can_edit_procurement", "can_delete_procurement",
            "Procurement packages and tenders."),
        row("Contract Management", "contracts", "Contracts", "can_view_contracts", "can_create_contracts",
            "can_edit_contracts", "can_delete_contracts", "Head contracts and subcontracts."),
        row("Contract Management", "budget", "Budget", "", "", "can_manage_budget", "",
            "The project budget. Edit = change budget lines."),
        row("Contract Management", "progress_claims", "Progress Claims", "", "can_submit_progress_claims",
            "can_approve_progress_claims", "",
            "Progress claims. Add = submit claims; Edit = assess and approve them."),
        row("Contract Management", "variations", "Variations", "", "can_submit_variations",
            "can_approve_variations", "",
            "Contract variations. Add = submit variations; Edit = approve them."),
        row("Contract Management", "contract_execution_approve", "Approve contract execution", "", "",
            "can_approve_contract_execution", "", "Approving a contract for execution."),
        row("Contract Management", "payments", "Payments", "can_view_payments", "", "can_manage_payments",
            "can_delete_payments", "Payment certificates and schedules."),
        row("Contract Management", "direct_costs", "Direct Costs", "can_view_direct_costs",
            "can_create_direct_costs", "can_manage_direct_costs", "can_delete_direct_costs",
            "Costs incurred outside contracts."),
        row("Quality & Safety", "inspections", "Inspections", "can_view_inspections",
            "can_execute_inspections", "can_manage_inspections", "can_delete_inspections",
            "Inspections and checklists. Add = carry out inspections; Edit = manage templates and plans."),
        row("Quality & Safety", "incidents", "Incidents", "can_view_incidents", "can_create_incidents",
            "can_manage_incidents", "can_delete_incidents", "Incident and injury reports."),
        row("Quality & Safety", "observations", "Observations", "can_view_observations",
            "can_create_observations", "can_manage_observations", "can_delete_observations",
            "Safety and quality observations."),
        row("Quality & Safety", "observations_resolve", "Resolve observations", "", "",
            "can_resolve_observations", "", "Closing out observations raised on site."),
        row("Quality & Safety", "sds", "Safety Data Sheets", "can_view_sds", "can_create_sds",
            "can_manage_sds", "can_delete_sds", "The register of safety data sheets."),
        row("Quality & Safety", "permits", "Permits", "can_view_permits", "can_create_permits",
            "can_manage_permits", "can_delete_permits", "Permits to work."),
        row("Quality & Safety", "submittals", "Submittals", "can_view_submittals", "can_create_submittals",
            "can_manage_submittals", "can_delete_submittals", "Submittals for review."),
        row("Quality & Safety", "submittals_review", "Review submittals", "", "", "can_review_submittals", "",
            "Reviewing and responding to submittals."),
        row("Quality & Safety", "method_statements", "Method Statements", "can_view_method_statements",
            "can_create_method_statements", "can_manage_method_statements", "can_delete_method_statements",
            "Safe work method statements."),
        row("Resource Management", "program", "Program", "can_view_program", "can_create_program",
            "can_manage_program", "can_delete_program", "The project programme."),
        row("Resource Management", "cashflow", "Cashflow", "can_view_cashflow", "", "can_manage_cashflow", "",
            "The project cashflow forecast."),
        row("Resource Management", "bookings", "Bookings", "can_view_bookings", "can_create_bookings",
            "can_manage_bookings", "can_delete_bookings",
            "Bookings of cranes, hoists, loading zones and the like."),
        row("Resource Management", "bookings_approve", "Approve bookings", "", "", "can_approve_bookings", "",
            "Approving or declining bookings."),
        row("Resource Management", "equipment", "Equipment", "can_view_equipment", "can_create_equipment",
            "can_manage_equipment", "can_delete_equipment", "The plant and equipment register."),
        row("Resource Management", "inductions", "Inductions", "can_view_inductions", "can_create_inductions",
            "can_manage_inductions", "can_delete_inductions", "Site inductions of workers and visitors."),
        row("Resource Management", "timesheets", "Timesheets", "can_view_timesheets", "can_create_timesheets",
            "can_manage_timesheets", "can_delete_timesheets", "Timesheets of the people on site."),
        row("General / Other", "permissions", "Roles & Permissions", "can_view_permissions", "",
            "can_manage_permissions", "", "Permission templates and who holds them."),
        row("General / Other", "billing", "Billing", "can_view_billing", "", "can_manage_billing", "",
            "The organisation's subscription and invoices."),
        row("General / Other", "accounting_integration", "Accounting integration", "", "",
            "can_manage_accounting_integration", "", "The connection to the accounting system."),
        row("General / Other", "reports", "Reports & Dashboards", "can_view_reports", "",
            "can_manage_reports", "can_delete_reports", "Reports and dashboards."),
        row("General / Other", "settings", "Settings", "can_view_settings", "", "can_manage_settings", "",
            "Settings and configurable lists."),
        row("General / Other", "tools", "Tools", "can_view_tools", "", "can_manage_tools", "",
            "Which tools are switched on and how they are set up."),
        row("General / Other", "tenders", "Tenders", "", "", "can_manage_tenders", "",
            "The organisation's tenders. Edit = create and manage tenders."),
        row("General / Other", "user_applications", "User Applications", "can_view_user_applications", "",
            "can_manage_user_applications", "", "Requests of people asking to join the organisation."),
        row("General / Other", "projects", "Projects", "", "can_create_projects", "", "can_delete_projects",
            "Creating and deleting the organisation's projects."),
    };
    return all;
}

QList<Row> visibleRows(const Catalogue &catalogue)
{
    QList<Row> out;
    // r is a copy, so blanking its cells never changes the static table.
    for (Row r : rows()) {
        if (r.isToggle()) {
            // A toggle row is shown whole or not at all, depending on its one permission.
            if (catalogue.contains(r.toggle))
                out.append(r);
            continue;
        }
        // Example: with can_view_mail and can_send_mail in the catalogue but not can_delete_mail,
        // the Mail row keeps View and Add and shows Delete blank.
        for (QString &cell : r.cells)
            if (!cell.isEmpty() && !catalogue.contains(cell))
                cell.clear();
        // A row left with no permission at all is not shown.
        if (!r.names().isEmpty())
            out.append(r);
    }
    return out;
}

bool isHostOnlyRow(const Row &row, const Catalogue &catalogue)
{
    // One host-only permission is enough to flag the whole row; names the catalogue lacks are
    // skipped.
    for (const QString &name : row.names())
        if (const Permission *p = catalogue.byName(name); p && p->hostOnly)
            return true;
    return false;
}

QString hostOnlyTooltip()
{
    return QStringLiteral("Host-organisation only — not available to guest organisations.");
}

void setCell(Selection &selection, const Row &row, int column, bool ticked)
{
    // Out-of-range columns and columns the row does not offer are ignored, so callers need not
    // check first.
    if (column < 0 || column >= ColumnCount || row.cells.at(column).isEmpty())
        return;
    // Columns are cumulative. Ticking a column also grants every offered column to its left, and
    // unticking removes it and every column to its right. On the Site Diary row, ticking Edit adds
    // view, create and manage; unticking Add then removes create, manage and delete, leaving view.
    if (ticked) {
        for (int c = 0; c <= column; ++c) {
            const QString &name = row.cells.at(c);
            // Existing entries are kept, so a view level already chosen is not reset to all.
            if (!name.isEmpty() && !selection.contains(name))
                selection.insert(name, QStringLiteral("all"));
        }
    } else {
        for (int c = column; c < ColumnCount; ++c)
            selection.remove(row.cells.at(c));
    }
}

void setToggle(Selection &selection, const Row &row, bool on)
{
    if (!row.isToggle())
        return;
    // Switching on keeps a level already stored for the permission and otherwise stores all.
    if (on)
        selection.insert(row.toggle, selection.value(row.toggle, QStringLiteral("all")));
    else
        selection.remove(row.toggle);
}

// Works from the visible rows, so it only adds permissions the catalogue has.
void selectGroup(Selection &selection, const QList<Row> &visible, const QString &group)
{
    for (const Row &r : visible) {
        if (r.group != group)
            continue;
        if (r.isToggle()) {
            setToggle(selection, r, true);
            continue;
        }
        // Ticking the rightmost offered column grants the whole row through setCell's leftward
        // fill; for the Budget row, whose only cell is Edit, that is can_manage_budget alone.
        for (int c = ColumnCount - 1; c >= 0; --c)
            if (!r.cells.at(c).isEmpty()) {
                setCell(selection, r, c, true);
                break;
            }
    }
}

void clearGroup(Selection &selection, const QList<Row> &visible, const QString &group)
{
    // Removes every name the group's visible rows carry, in any column; selected names in no
    // visible row of the group stay.
    for (const Row &r : visible)
        if (r.group == group)
            for (const QString &name : r.names())
                selection.remove(name);
}

QJsonArray saveBody(const Selection &selection, const Catalogue &catalogue)
{
    QJsonArray out;
    // Walks the catalogue rather than the selection, so entries follow catalogue order and names
    // the catalogue lacks are not sent. Unticked permissions are left out of the array instead of
    // being sent as false.
    for (const Permission &p : catalogue.permissions()) {
        const auto ticked = selection.constFind(p.name);
        if (ticked == selection.cend())
            continue;
        // Only view permissions carry their stored access level; every other entry, and a view
        // entry stored with an empty level, sends all.
        const bool view = p.name.startsWith(QStringLiteral("can_view_"));
        out.append(QJsonObject{{QStringLiteral("id"), p.id},
                               {QStringLiteral("value"), true},
                               {QStringLiteral("viewAccessLevel"),
                                view && !ticked->isEmpty() ? *ticked : QStringLiteral("all")}});
    }
    return out;
}

namespace {

QStringList every(const Catalogue &catalogue)
{
    // Every catalogue name, for the full-access presets, so they cover whatever the service lists.
    QStringList out;
    for (const Permission &p : catalogue.permissions())
        out.append(p.name);
    return out;
}

// "can_{verb}_{module}" for each verb.
QStringList verbs(const char *module, std::initializer_list<const char *> names)
{
    QStringList out;
    for (const char *verb : names)
        out.append(QStringLiteral("can_%1_%2").arg(text(verb), text(module)));
    return out;
}

QStringList viewCreateManage(std::initializer_list<const char *> modules)
{
    // Example: {"sds"} gives can_view_sds, can_create_sds and can_manage_sds.
    QStringList out;
    for (const char *module : modules)
        out += verbs(module, {"view", "create", "manage"});
    return out;
}

QStringList viewCreate(std::initializer_list<const char *> modules)
{
    // The same as viewCreateManage without manage.
    QStringList out;
    for (const char *module : modules)
        out += verbs(module, {"view", "create"});
    return out;
}

QStringList list(std::initializer_list<const char *> names)
{
    QStringList out;
    for (const char *name : names)
        out.append(text(name));
    return out;
}

} // namespace

QList<Preset> presets(Scope scope, const Catalogue &catalogue)
{
    // Preset names are not checked here; selectionOf drops those the catalogue lacks. Organisation
    // presets are fixed lists apart from the admin's, which takes every catalogue name.
    if (scope == Scope::Organisation)
        return {
            {QStringLiteral("Organisation Admin"),
             QStringLiteral("Full organisation access with all permissions enabled"), QStringLiteral("Crown"),
             every(catalogue)},
            {QStringLiteral("Office Manager"),
             QStringLiteral("Day-to-day organisation management and administration"),
             QStringLiteral("Briefcase"),
             list({"can_view_directory", "can_add_people", "can_remove_people", "can_view_documents",
                   "can_upload_documents", "can_delete_documents", "can_view_whiteboards",
                   "can_edit_whiteboards", "can_view_settings", "can_manage_settings", "can_view_tools",
                   "can_manage_tools", "can_view_permissions", "can_manage_permissions",
                   "can_view_user_applications", "can_manage_user_applications", "can_view_billing",
                   "can_create_projects", "can_view_reports"})},
            {QStringLiteral("Finance / Accounts"), QStringLiteral("Billing and financial oversight"),
             QStringLiteral("Key"),
             list({"can_view_directory", "can_view_billing", "can_manage_billing", "can_view_settings"})},
            {QStringLiteral("General Staff"),
             QStringLiteral("Basic organisation member with standard access"), QStringLiteral("Users"),
             list({"can_view_directory", "can_view_documents", "can_upload_documents"})},
        };

    // View Only takes each catalogue view permission except the four below, then adds AI chat.
    QStringList viewOnly;
    for (const Permission &p : catalogue.permissions()) {
        static const QStringList excluded{
            QStringLiteral("can_view_payments"), QStringLiteral("can_view_direct_costs"),
            QStringLiteral("can_view_timesheets"), QStringLiteral("can_view_cashflow")};
        if (p.name.startsWith(QStringLiteral("can_view_")) && !excluded.contains(p.name))
            viewOnly.append(p.name);
    }
    // Appended even when the catalogue lacks it; selectionOf drops it then.
    viewOnly.append(QStringLiteral("can_use_ai_chat"));

    // The Site Manager list; the modules added below get view, create and manage but no delete.
    QStringList site = list({"can_view_directory",     "can_add_people",         "can_view_documents",
                             "can_upload_documents",   "can_register_documents", "can_delete_documents",
                             "can_view_mail",          "can_send_mail",          "can_view_contracts",
                             "can_edit_contracts",     "can_view_photos",        "can_upload_photos",
                             "can_manage_photos",      "can_view_inspections",   "can_execute_inspections",
                             "can_manage_inspections", "can_approve_bookings",   "can_review_submittals",
                             "can_view_reports",       "can_view_whiteboards",   "can_edit_whiteboards"});
    // Twelve modules; a name that also appears in the fixed list would still be selected only
    // once, because selectionOf inserts into a keyed selection.
    site +=
        viewCreateManage({"sds", "equipment", "permits", "method_statements", "inductions", "site_diary",
                          "site_messages", "incidents", "observations", "bookings", "submittals", "program"});

    QStringList subcontractor =
        list({"can_view_directory", "can_view_documents", "can_upload_documents", "can_view_mail",
              "can_send_mail", "can_view_contracts", "can_submit_progress_claims", "can_submit_variations",
              "can_view_photos", "can_upload_photos", "can_view_site_messages", "can_view_inspections",
              "can_view_incidents", "can_view_observations", "can_resolve_observations",
              "can_view_submittals", "can_create_submittals", "can_view_program"});
    // Subcontractors can add in these seven modules but not manage them.
    subcontractor += viewCreate(
        {"sds", "equipment", "permits", "method_statements", "inductions", "site_diary", "bookings"});

    QStringList inspector =
        list({"can_view_directory", "can_view_documents", "can_upload_documents", "can_view_photos",
              "can_upload_photos", "can_view_sds", "can_create_sds", "can_manage_sds", "can_view_inspections",
              "can_execute_inspections", "can_view_submittals", "can_review_submittals", "can_view_program"});
    // Inspectors get view and create here; SDS is in the fixed list instead, with manage too.
    inspector += viewCreate({"equipment", "permits", "method_statements", "inductions", "site_diary",
                             "site_messages", "bookings", "incidents", "observations"});

    QStringList contractAdmin =
        list({"can_view_directory", "can_view_documents", "can_upload_documents", "can_register_documents",
              "can_view_mail", "can_send_mail", "can_manage_budget", "can_submit_progress_claims",
              "can_approve_progress_claims", "can_submit_variations", "can_approve_variations",
              "can_approve_contract_execution", "can_view_submittals", "can_create_submittals",
              "can_review_submittals", "can_view_program"});
    // Contract administrators get all four verbs, delete included, on procurement and contracts.
    contractAdmin += verbs("procurement", {"view", "create", "edit", "delete"});
    contractAdmin += verbs("contracts", {"view", "create", "edit", "delete"});

    // Project Manager shares the Crown icon with Organisation Admin and, like it, takes every
    // catalogue name.
    return {
        {QStringLiteral("Project Manager"),
         QStringLiteral("Full project control with all permissions enabled"), QStringLiteral("Crown"),
         every(catalogue)},
        {QStringLiteral("Site Manager"), QStringLiteral("On-site project management and coordination"),
         QStringLiteral("HardHat"), site},
        {QStringLiteral("Contract Administrator"),
         QStringLiteral("Contract management, claims, and procurement"), QStringLiteral("FileCheck"),
         contractAdmin},
        {QStringLiteral("Document Controller"),
         QStringLiteral("Document management and distribution specialist"), QStringLiteral("ClipboardCheck"),
         list({"can_view_directory", "can_view_documents", "can_upload_documents", "can_register_documents",
               "can_delete_documents", "can_view_mail", "can_send_mail", "can_view_submittals",
               "can_create_submittals", "can_review_submittals", "can_view_program",
               "can_view_whiteboards"})},
        {QStringLiteral("Subcontractor"), QStringLiteral("External trade partner with limited access"),
         QStringLiteral("Hammer"), subcontractor},
        {QStringLiteral("Design Consultant"),
         QStringLiteral("Architects, engineers, and design professionals"), QStringLiteral("Pencil"),
         list({"can_view_directory", "can_view_documents", "can_upload_documents", "can_register_documents",
               "can_view_mail", "can_send_mail", "can_view_whiteboards", "can_edit_whiteboards",
               "can_view_submittals", "can_review_submittals", "can_view_program"})},
        {QStringLiteral("Inspector / Superintendent"),
         QStringLiteral("Quality assurance and compliance oversight"), QStringLiteral("Shield"), inspector},
        {QStringLiteral("View Only"), QStringLiteral("Read-only observer with view permissions only"),
         QStringLiteral("Eye"), viewOnly},
    };
}

Selection selectionOf(const Preset &preset, const Catalogue &catalogue)
{
    // Every preset permission starts at level all; names the catalogue lacks are dropped, so
    // applying a preset never selects a permission the service does not list.
    Selection out;
    for (const QString &name : preset.permissions)
        if (catalogue.contains(name))
            out.insert(name, QStringLiteral("all"));
    return out;
}

const QStringList &iconNames()
{
    // Each icon a preset uses appears in this list.
    static const QStringList names{
        QStringLiteral("Users"),
        QStringLiteral("Crown"),
        QStringLiteral("Briefcase"),
        QStringLiteral("Key"),
        QStringLiteral("HardHat"),
        QStringLiteral("FileCheck"),
        QStringLiteral("ClipboardCheck"),
        QStringLiteral("Hammer"),
        QStringLiteral("Pencil"),
        QStringLiteral("Shield"),
        QStringLiteral("Eye"),
    };
    return names;
}

int percentEnabled(int enabled, int total)
{
    // A zero or negative total gives 0 rather than dividing by zero.
    if (total <= 0)
        return 0;
    // Rounds halves away from zero: 1 of 8 is 12.5 and shows 13; 2 of 3 shows 67.
    return int(std::lround(100.0 * enabled / total));
}

QString percentText(int percent)
{
    return QStringLiteral("%1% of permissions enabled").arg(percent);
}

QString initials(const QString &name)
{
    QString out;
    // Takes the first letter of up to two whitespace-separated words, upper-cased: "site office
    // team" gives "SO".
    for (const QString &word : name.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        out.append(word.at(0).toUpper());
        if (out.size() == 2)
            break;
    }
    // A blank or whitespace-only name gives "U".
    return out.isEmpty() ? QStringLiteral("U") : out;
}

QString hostOnlyWarning(const QStringList &names)
{
    // No names give an empty text.
    if (names.isEmpty())
        return {};
    // Example: two names a and b give "2 host-only permissions in this template (a, b) won't
    // apply"; a single name uses "permission".
    return QStringLiteral(
               "%1 host-only %2 in this template (%3) won't apply — this user is in a guest organisation.")
        .arg(names.size())
        .arg(names.size() == 1 ? QStringLiteral("permission") : QStringLiteral("permissions"))
        .arg(names.join(QStringLiteral(", ")));
}

} // namespace wendox::permissions
