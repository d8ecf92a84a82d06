/*
 * Drives the template side sheet. `openNew` and `openTemplate` reset the state, bump a counter and
 * start `opening`, which fetches the scope's permission catalogue and, for an existing template,
 * its granted permissions. From these it builds the matrix rows and the selection. Presets, ticks,
 * toggles and group actions change only the in-memory fields and selection, and view mode refuses
 * them. `saveTemplate` posts a new template or puts an existing one, then emits `saved` with the
 * record, the granted catalogue ids and the host-only names. `removeTemplate` deletes and emits
 * `removed`. Each coroutine drops its results if the visit taken before its await no longer holds.
 */
#include "templateeditor.h"

#include "permissionsapi.h"
#include "transport.h"

#include <QJsonArray>

namespace wendox {

using namespace permissions;

namespace {

// Picks the message for a failed reply. A reply that reached the server and carried bytes but gave
// an empty body gets the log-in hint. Otherwise the body's "error" text is used, or the fallback
// when that is empty.
QString errorOf(const JsonAnswer &answer, const QString &fallback)
{
    if (answer.reached && answer.body.isEmpty() && !answer.bytes.isEmpty())
        return QStringLiteral("Server returned an invalid response format. You may need to log in again.");
    const QString error = answer.body.value(QStringLiteral("error")).toString();
    return error.isEmpty() ? fallback : error;
}

} // namespace

TemplateEditor::TemplateEditor(QObject *parent)
    : ScreenController(parent)
{}

// Nothing to load up front: fetching starts from `opening`, which `openNew` and `openTemplate`
// call once the scope and record are known.
QCoro::Task<> TemplateEditor::load()
{
    co_return;
}

QString TemplateEditor::title() const
{
    if (m_mode == u"create")
        return m_scope == u"project" ? QStringLiteral("Add Project Template")
                                     : QStringLiteral("Add Organisation Template");
    return m_mode == u"edit" ? QStringLiteral("Edit Permission Template")
                             : QStringLiteral("View Permission Template");
}

QString TemplateEditor::subtitle() const
{
    // A project template made at organisation level (`m_organisationLevel`) is described as
    // belonging to the organisation, not the project.
    if (m_mode == u"create")
        return m_scope == u"project" && !m_organisationLevel
                   ? QStringLiteral("Create a new permission template for this project.")
                   : QStringLiteral("Create a new permission template for this organisation.");
    return m_mode == u"edit"
               ? QStringLiteral("Update the template name, description, and configure permissions.")
               : QStringLiteral("View the permissions configured for this template.");
}

// The preset list depends on both the scope and the loaded catalogue. `choosePreset` rebuilds the
// same list, so an index taken from here is only meaningful while the catalogue stays unchanged.
QVariantList TemplateEditor::presets() const
{
    QVariantList out;
    for (const Preset &p :
         permissions::presets(m_scope == u"project" ? Scope::Project : Scope::Organisation, m_catalogue))
        out.append(QVariantMap{{QStringLiteral("name"), p.name},
                               {QStringLiteral("description"), p.description},
                               {QStringLiteral("icon"), p.icon}});
    return out;
}

void TemplateEditor::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    Q_EMIT changed();
}

void TemplateEditor::setDescription(const QString &description)
{
    if (description == m_description)
        return;
    m_description = description;
    Q_EMIT changed();
}

void TemplateEditor::setIcon(const QString &icon)
{
    if (icon == m_icon)
        return;
    m_icon = icon;
    Q_EMIT changed();
}

// Groups follow the order of `permissions::groups()`, and a group with no visible rows is left
// out. Every row yields exactly ColumnCount cells: an empty cell name marks a column the row
// lacks, and "ticked" tests whether the selection holds that name.
QVariantList TemplateEditor::groupsShown() const
{
    QVariantList out;
    for (const QString &group : permissions::groups()) {
        QVariantList rows;
        for (const Row &r : m_rows) {
            if (r.group != group)
                continue;
            QVariantList cells;
            for (int c = 0; c < ColumnCount; ++c)
                cells.append(QVariantMap{{QStringLiteral("exists"), !r.cells.at(c).isEmpty()},
                                         {QStringLiteral("ticked"), m_selection.contains(r.cells.at(c))},
                                         {QStringLiteral("name"), r.cells.at(c)}});
            rows.append(QVariantMap{{QStringLiteral("key"), r.key},
                                    {QStringLiteral("label"), r.label},
                                    {QStringLiteral("tooltip"), r.tooltip},
                                    {QStringLiteral("hostOnly"), isHostOnlyRow(r, m_catalogue)},
                                    {QStringLiteral("toggle"), r.isToggle()},
                                    {QStringLiteral("on"), r.isToggle() && m_selection.contains(r.toggle)},
                                    {QStringLiteral("cells"), cells}});
        }
        if (!rows.isEmpty())
            out.append(QVariantMap{{QStringLiteral("title"), group}, {QStringLiteral("rows"), rows}});
    }
    return out;
}

QStringList TemplateEditor::columnLabels() const
{
    QStringList out;
    for (int c = 0; c < ColumnCount; ++c)
        out.append(columnLabel(c));
    return out;
}

QStringList TemplateEditor::columnTooltips() const
{
    QStringList out;
    for (int c = 0; c < ColumnCount; ++c)
        out.append(columnTooltip(c));
    return out;
}

// The catalogue stays empty until `opening` succeeds, so a failed or pending load blocks saving.
// `m_saving` and `m_deleting` also stop a second submit while a request is in flight.
bool TemplateEditor::canSave() const
{
    return m_mode != u"view" && !m_choosingPreset && !m_loading && !m_saving && !m_deleting &&
           !m_name.trimmed().isEmpty() && !m_catalogue.isEmpty();
}

QString TemplateEditor::saveText() const
{
    if (m_saving)
        return m_mode == u"create" ? QStringLiteral("Creating...") : QStringLiteral("Saving...");
    return m_mode == u"create" ? QStringLiteral("Create Template") : QStringLiteral("Save Changes");
}

// Any scope other than "organisation" falls back to "project". Incrementing `m_opening` makes any
// `opening` still awaiting see a newer counter and discard its results.
void TemplateEditor::reset(const QString &scope)
{
    m_scope = scope == u"organisation" ? scope : QStringLiteral("project");
    m_catalogue = {};
    m_rows.clear();
    m_selection.clear();
    m_name.clear();
    m_description.clear();
    m_icon = QStringLiteral("Users");
    m_loadError.clear();
    m_saving = false;
    m_deleting = false;
    ++m_opening;
}

// Clearing the record means `opening` fetches only the catalogue and `canDelete` stays false.
// `m_choosingPreset` makes the sheet show the presets first.
void TemplateEditor::openNew(const QString &scope, bool organisationLevel)
{
    reset(scope);
    m_mode = QStringLiteral("create");
    m_organisationLevel = organisationLevel;
    m_inherited = false;
    m_record.clear();
    m_choosingPreset = true;
    opening();
}

// An inherited template is always opened read-only, whatever `readOnly` says. The scope comes from
// the record, and a record without an icon gets "Users".
void TemplateEditor::openTemplate(const QVariantMap &record, bool readOnly, bool inherited)
{
    reset(record.value(QStringLiteral("scope")).toString());
    m_record = record;
    m_inherited = inherited;
    m_mode = readOnly || inherited ? QStringLiteral("view") : QStringLiteral("edit");
    m_choosingPreset = false;
    m_name = record.value(QStringLiteral("name")).toString();
    m_description = record.value(QStringLiteral("description")).toString();
    m_icon = record.value(QStringLiteral("icon"), QStringLiteral("Users")).toString();
    opening();
}

// Without a transport nothing is fetched and `m_loading` is never set. The counter captured here
// is compared after each await, so a newer open or reset wins.
QCoro::Task<> TemplateEditor::opening()
{
    const std::shared_ptr<Transport> t = transport();
    if (!t)
        co_return;
    const int opening = m_opening;
    const Visit visit = this->visit();
    m_loading = true;
    Q_EMIT changed();
    auto catalogueCall = fetchJson(*t, api::cataloguePath(m_scope));
    const QString templateId = m_record.value(QStringLiteral("id")).toString();
    JsonAnswer granted;
    const JsonAnswer catalogue = co_await std::move(catalogueCall);
    // The granted list is fetched only after the catalogue succeeded, while this open is still
    // current and only for an existing template. A new template leaves `granted`
    // default-constructed.
    if (visit && opening == m_opening && catalogue.succeeded() && !templateId.isEmpty()) {
        auto grantedCall = fetchJson(*t, api::templatePermissionsPath(templateId));
        granted = co_await std::move(grantedCall);
    }
    if (!visit || opening != m_opening)
        co_return;
    m_loading = false;
    // When the catalogue succeeds but the granted list fails (for example, for an existing
    // template), the message comes from the granted reply, with "Failed to fetch template
    // permissions" as the fallback.
    if (!catalogue.succeeded() || (!templateId.isEmpty() && !granted.succeeded())) {
        m_loadError = templateId.isEmpty()
                          ? errorOf(catalogue, QStringLiteral("Failed to fetch %1 permissions").arg(m_scope))
                          : errorOf(catalogue.succeeded() ? granted : catalogue,
                                    QStringLiteral("Failed to fetch template permissions"));
        toast(QStringLiteral("error"), m_loadError);
        Q_EMIT changed();
        co_return;
    }
    m_catalogue = Catalogue::fromJson(catalogue.body.value(QStringLiteral("permissions")).toArray());
    m_rows = visibleRows(m_catalogue);
    // For a new template the array is empty and nothing is selected. Entries whose "value" is
    // false, or whose id is not in the catalogue, are skipped. The selection maps a permission's
    // name to its view access level, which defaults to "all".
    for (const QJsonValue &value : granted.body.value(QStringLiteral("templatePermissions")).toArray()) {
        const QJsonObject entry = value.toObject();
        if (!entry.value(QStringLiteral("value")).toBool())
            continue;
        const Permission *p = m_catalogue.byId(entry.value(QStringLiteral("permissionId")).toString());
        if (p)
            m_selection.insert(
                p->name, entry.value(QStringLiteral("viewAccessLevel")).toString(QStringLiteral("all")));
    }
    Q_EMIT changed();
}

// An index out of range is ignored. A valid one overwrites the name, description, icon and the
// whole selection with the preset's.
void TemplateEditor::choosePreset(int index)
{
    const QList<Preset> all =
        permissions::presets(m_scope == u"project" ? Scope::Project : Scope::Organisation, m_catalogue);
    if (index < 0 || index >= all.size())
        return;
    const Preset &preset = all.at(index);
    m_name = preset.name;
    m_description = preset.description;
    m_icon = preset.icon;
    m_selection = selectionOf(preset, m_catalogue);
    m_choosingPreset = false;
    Q_EMIT changed();
}

void TemplateEditor::startBlank()
{
    m_name.clear();
    m_description.clear();
    m_icon = QStringLiteral("Users");
    m_selection.clear();
    m_choosingPreset = false;
    Q_EMIT changed();
}

// Only a new template can return to the preset list. The fields typed so far stay until a preset
// or a blank start replaces them.
void TemplateEditor::backToPresets()
{
    if (m_mode != u"create")
        return;
    m_choosingPreset = true;
    Q_EMIT changed();
}

// Returns a pointer into `m_rows`, which stays valid only until `opening` or `reset` replaces the
// rows.
const Row *TemplateEditor::rowOf(const QString &key) const
{
    for (const Row &r : m_rows)
        if (r.key == key)
            return &r;
    return nullptr;
}

// An unknown row key or view mode leaves the selection as it is. The effect of a tick on related
// cells is decided by `permissions::setCell`.
void TemplateEditor::setCell(const QString &rowKey, int column, bool ticked)
{
    const Row *r = rowOf(rowKey);
    if (!r || m_mode == u"view")
        return;
    permissions::setCell(m_selection, *r, column, ticked);
    Q_EMIT changed();
}

void TemplateEditor::setToggle(const QString &rowKey, bool on)
{
    const Row *r = rowOf(rowKey);
    if (!r || m_mode == u"view")
        return;
    permissions::setToggle(m_selection, *r, on);
    Q_EMIT changed();
}

void TemplateEditor::selectAll(const QString &group)
{
    if (m_mode == u"view")
        return;
    selectGroup(m_selection, m_rows, group);
    Q_EMIT changed();
}

void TemplateEditor::clearGroup(const QString &group)
{
    if (m_mode == u"view")
        return;
    permissions::clearGroup(m_selection, m_rows, group);
    Q_EMIT changed();
}

// The returned task is not awaited, so QML gets no result. Success or failure shows up through
// toasts, `changed` and `saved`.
void TemplateEditor::save()
{
    saveTemplate();
}

// Creating adds the organisation, the scope, and a project id only for a project template made in
// the route's project. With `organisationLevel` the project id is JSON null. Creating POSTs to the
// create path, and editing PUTs to the template's own path.
QCoro::Task<bool> TemplateEditor::saveTemplate()
{
    const std::shared_ptr<Transport> t = transport();
    if (!t || !canSave())
        co_return false;
    const Visit visit = this->visit();
    const bool creating = m_mode == u"create";
    const QJsonArray permissions = saveBody(m_selection, m_catalogue);
    QJsonObject body{{QStringLiteral("name"), m_name.trimmed()},
                     {QStringLiteral("description"), m_description.trimmed()},
                     {QStringLiteral("icon"), m_icon},
                     {QStringLiteral("permissions"), permissions}};
    if (creating) {
        const bool inProject = m_scope == u"project" && !m_organisationLevel;
        body.insert(QStringLiteral("organisationId"), organisationId());
        body.insert(QStringLiteral("projectId"), inProject ? QJsonValue(projectId()) : QJsonValue());
        body.insert(QStringLiteral("scope"), m_scope);
    }
    m_saving = true;
    Q_EMIT changed();
    const QString templateId = m_record.value(QStringLiteral("id")).toString();
    auto sending = creating
                       ? fetchJson(*t, api::createTemplatePath(m_scope), jsonPost(body))
                       : fetchJson(*t, api::templatePath(templateId), jsonSend(QStringLiteral("PUT"), body));
    const JsonAnswer answer = co_await std::move(sending);
    if (!visit)
        co_return false;
    m_saving = false;
    if (!answer.succeeded()) {
        toast(QStringLiteral("error"),
              errorOf(answer, creating ? QStringLiteral("Failed to create %1 template").arg(m_scope)
                                       : QStringLiteral("Failed to update template")));
        Q_EMIT changed();
        co_return false;
    }
    // A created template's record is rebuilt from the returned "templateId". `isBaseTemplate` is
    // true only for a project template made at organisation level.
    QVariantMap record = m_record;
    if (creating) {
        record = {{QStringLiteral("id"), answer.body.value(QStringLiteral("templateId")).toString()},
                  {QStringLiteral("scope"), m_scope},
                  {QStringLiteral("organisationId"), organisationId()},
                  {QStringLiteral("isBaseTemplate"), m_scope == u"project" && m_organisationLevel},
                  {QStringLiteral("isFullAccess"), false}};
    }
    record.insert(QStringLiteral("name"), m_name.trimmed());
    record.insert(QStringLiteral("description"), m_description.trimmed());
    record.insert(QStringLiteral("icon"), m_icon);
    // The ids and host-only names come from the permissions array that was sent, so the listener
    // sees exactly what the server stored. Host-only names are the catalogue names of entries
    // flagged hostOnly.
    QStringList ids;
    QStringList hostOnly;
    for (const QJsonValue &p : permissions) {
        const QString id = p.toObject().value(QStringLiteral("id")).toString();
        ids.append(id);
        if (const Permission *entry = m_catalogue.byId(id); entry && entry->hostOnly)
            hostOnly.append(entry->name);
    }
    toast(QStringLiteral("success"),
          creating
              ? QStringLiteral("%1 template created successfully")
                    .arg(m_scope == u"project" ? QStringLiteral("Project") : QStringLiteral("Organisation"))
              : QStringLiteral("Template updated successfully"));
    // After a create the mode becomes "edit" and the record holds the new id. A second save then
    // PUTs instead of creating a duplicate, and `canDelete` turns true.
    m_record = record;
    m_mode = QStringLiteral("edit");
    Q_EMIT changed();
    Q_EMIT saved(record, ids, hostOnly);
    co_return true;
}

QString TemplateEditor::deleteQuestion() const
{
    return QStringLiteral(
               "Are you sure you want to delete \"%1\"? This action cannot be undone. Users assigned to "
               "this template will need to be reassigned to a different template.")
        .arg(m_record.value(QStringLiteral("name")).toString());
}

void TemplateEditor::remove()
{
    removeTemplate();
}

// The id is read before the await so `removed` names the deleted template even if the record
// changes meanwhile. `canDelete` needs edit mode and a record, and `m_deleting` blocks a second
// request.
QCoro::Task<bool> TemplateEditor::removeTemplate()
{
    const std::shared_ptr<Transport> t = transport();
    const QString templateId = m_record.value(QStringLiteral("id")).toString();
    if (!t || !canDelete() || m_deleting)
        co_return false;
    const Visit visit = this->visit();
    m_deleting = true;
    Q_EMIT changed();
    FetchInit init;
    init.method = QStringLiteral("DELETE");
    auto sending = fetchJson(*t, api::templatePath(templateId), init);
    const JsonAnswer answer = co_await std::move(sending);
    if (!visit)
        co_return false;
    m_deleting = false;
    Q_EMIT changed();
    if (!answer.succeeded()) {
        toast(QStringLiteral("error"), errorOf(answer, QStringLiteral("Failed to delete template")));
        co_return false;
    }
    toast(QStringLiteral("success"), QStringLiteral("Template deleted successfully"));
    Q_EMIT removed(templateId);
    co_return true;
}

} // namespace wendox
