/*
 * Drives the organisation and project permissions screens. load() starts a screen fetch, and each
 * dataChanged from the screen goes to apply(), which decodes templates, per-template granted
 * permission sets, host-only names and users. The getters turn that state into variant lists for
 * the view. assignTemplate() sends one PUT per user and marks the user busy until the answer
 * comes. templateSaved() and templateDeleted() patch the same state after edits made elsewhere,
 * and they and a successful assignment invalidate the screen key and emit changed().
 */
#include "permissionscontroller.h"

#include "permissionmatrix.h"
#include "permissionsapi.h"
#include "transport.h"

#include <QJsonArray>
#include <QPointer>

namespace wendox {

namespace {

// A missing or non-string key reads as an empty string, which the id checks below treat as absent.
QString text(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString();
}

QString invalidFormatText()
{
    return QStringLiteral("Server returned an invalid response format. You may need to log in again.");
}

} // namespace

PermissionsController::PermissionsController(QObject *parent)
    : ScreenController(parent)
{
    // Connected in the constructor, so every data update of the screen is decoded by apply()
    // before the view is told.
    connect(screen(), &ScreenLoad::dataChanged, this, [this] { apply(screen()->data()); });
}

void PermissionsController::setScope(const QString &scope)
{
    // Only the two known scopes are accepted; any other value, or the current scope, is ignored
    // and changed() is not emitted.
    if (scope == m_scope || (scope != u"project" && scope != u"organisation"))
        return;
    m_scope = scope;
    Q_EMIT changed();
}

QString PermissionsController::screenKey() const
{
    // The key depends on the scope and the current ids, so invalidate(screenKey()) only reaches
    // the screen that was loaded if scope and ids have not changed since.
    return isProject() ? permissions::api::projectScreenKey(projectId())
                       : permissions::api::organisationScreenKey(organisationId());
}

QCoro::Task<> PermissionsController::load()
{
    ScreenData *loader = screenData();
    // Without a screen data loader nothing is fetched and the current state stays as it is.
    if (!loader)
        co_return;
    const QString path = isProject() ? permissions::api::projectScreenPath(organisationId(), projectId())
                                     : permissions::api::organisationScreenPath(organisationId());
    // The empty value passed to start(): no templates, no rows and no right to manage, so apply()
    // on it gives an empty screen on which assignTemplate() refuses to send.
    const QJsonObject empty{{QStringLiteral("templates"), QJsonArray()},
                            {QStringLiteral("rows"), QJsonArray()},
                            {QStringLiteral("canManagePermissions"), false}};
    auto loading = screen()->start(loader, {screenKey(),
                                            loader->endpoint(path),
                                            empty,
                                            {},
                                            QStringLiteral("Failed to fetch %1 permissions").arg(m_scope)});
    co_await std::move(loading);
}

PermissionsController::Template PermissionsController::templateOf(const QJsonObject &o)
{
    // The icon falls back to "Users" when it is absent or not a string; the raw object is kept
    // beside the decoded fields.
    return {text(o, "id"),
            text(o, "name"),
            text(o, "description"),
            o.value(QStringLiteral("icon")).toString(QStringLiteral("Users")),
            text(o, "scope"),
            o.value(QStringLiteral("isBaseTemplate")).toBool(),
            o.value(QStringLiteral("isFullAccess")).toBool(),
            o};
}

void PermissionsController::apply(const QJsonObject &data)
{
    // Rebuilds every collection from this one payload by replacing it, not merging it, so patches
    // made by templateSaved() or assignTemplate() last only until the next payload.
    const auto templatesOf = [](const QJsonValue &value) {
        QList<Template> out;
        for (const QJsonValue &t : value.toArray()) {
            Template decoded = templateOf(t.toObject());
            // Templates without an id are dropped.
            if (!decoded.id.isEmpty())
                out.append(std::move(decoded));
        }
        return out;
    };
    m_templates = templatesOf(data.value(QStringLiteral("templates")));
    m_projectTemplates = templatesOf(data.value(QStringLiteral("projectTemplates")));
    m_canManage = data.value(QStringLiteral("canManagePermissions")).toBool();
    m_showProjectTemplates = data.value(QStringLiteral("showProjectTemplates")).toBool();

    m_granted.clear();
    const QJsonArray rows = data.value(QStringLiteral("rows")).toArray();
    // The row count is the denominator of the main template cards and counts every row, even one
    // that no template grants.
    m_rowCount = int(rows.size());
    // Each row is one permission. A template gets it only when its entry has value true, so
    // m_granted maps a template id to its permission ids; false entries leave no trace.
    for (const QJsonValue &row : rows) {
        const QString permissionId = text(row.toObject(), "id");
        for (const QJsonValue &entry : row.toObject().value(QStringLiteral("templates")).toArray())
            if (entry.toObject().value(QStringLiteral("value")).toBool())
                m_granted[text(entry.toObject(), "templateId")].insert(permissionId);
    }
    m_projectGranted.clear();
    // Project templates on the organisation screen come as flat entries keyed by
    // permissionTemplateId, and their own denominator is the length of projectPermissions.
    m_projectPermissionCount = int(data.value(QStringLiteral("projectPermissions")).toArray().size());
    for (const QJsonValue &entry : data.value(QStringLiteral("projectTemplatePermissions")).toArray())
        if (entry.toObject().value(QStringLiteral("value")).toBool())
            m_projectGranted[text(entry.toObject(), "permissionTemplateId")].insert(
                text(entry.toObject(), "permissionId"));

    m_hostOnly.clear();
    const QJsonObject hostOnly = data.value(QStringLiteral("templateHostOnly")).toObject();
    // templateHostOnly maps a template id to its host-only permission names; non-string names
    // become empty strings.
    for (auto it = hostOnly.begin(); it != hostOnly.end(); ++it) {
        QStringList names;
        for (const QJsonValue &name : it.value().toArray())
            names.append(name.toString());
        m_hostOnly.insert(it.key(), names);
    }

    m_users.clear();
    // The user list is read under a scope-specific key, so a payload that lacks it for the current
    // scope gives no users.
    const QJsonArray users =
        data.value(isProject() ? QStringLiteral("projectUsers") : QStringLiteral("organisationUsers"))
            .toArray();
    for (const QJsonValue &value : users) {
        const QJsonObject u = value.toObject();
        User user{text(u, "id"),
                  text(u, "name"),
                  text(u, "email"),
                  text(u, "organisationName"),
                  text(u, "avatarUrl"),
                  u.value(QStringLiteral("isGuest")).toBool(),
                  text(u, "currentTemplateId"),
                  text(u, "currentTemplateName")};
        // Users without an id are dropped.
        if (!user.id.isEmpty())
            m_users.append(std::move(user));
    }
    Q_EMIT changed();
}

QVariantMap PermissionsController::card(const Template &t, const QHash<QString, QSet<QString>> &granted,
                                        int total) const
{
    // Worked example: 3 granted ids against 12 rows gives round(25) = 25. A template missing from
    // granted counts 0, and a total of 0 gives 0.
    const int percent = permissions::percentEnabled(int(granted.value(t.id).size()), total);
    return {{QStringLiteral("id"), t.id},
            {QStringLiteral("name"), t.name},
            {QStringLiteral("description"), t.description},
            {QStringLiteral("icon"), t.icon},
            {QStringLiteral("scope"), t.scope},
            {QStringLiteral("isBaseTemplate"), t.isBaseTemplate},
            {QStringLiteral("isFullAccess"), t.isFullAccess},
            {QStringLiteral("percent"), percent},
            {QStringLiteral("percentText"), permissions::percentText(percent)}};
}

QVariantList PermissionsController::inheritedTemplates() const
{
    QVariantList out;
    // Only a project screen has inherited cards. Base templates go here and ownTemplates() takes
    // the rest, so each template lands in exactly one list; on an organisation screen this is
    // empty and ownTemplates() has them all.
    if (isProject())
        for (const Template &t : m_templates)
            if (t.isBaseTemplate)
                out.append(card(t, m_granted, m_rowCount));
    return out;
}

QVariantList PermissionsController::ownTemplates() const
{
    QVariantList out;
    for (const Template &t : m_templates)
        if (!isProject() || !t.isBaseTemplate)
            out.append(card(t, m_granted, m_rowCount));
    return out;
}

QVariantList PermissionsController::projectTemplates() const
{
    QVariantList out;
    for (const Template &t : m_projectTemplates)
        out.append(card(t, m_projectGranted, m_projectPermissionCount));
    return out;
}

QVariantList PermissionsController::templateChoices() const
{
    QVariantList out;
    // Base templates are badged "Org"; the others are badged by the current scope.
    for (const Template &t : m_templates)
        out.append(QVariantMap{{QStringLiteral("id"), t.id},
                               {QStringLiteral("name"), t.name},
                               {QStringLiteral("badge"), t.isBaseTemplate ? QStringLiteral("Org")
                                                         : isProject()    ? QStringLiteral("Project")
                                                                          : QStringLiteral("Organisation")}});
    return out;
}

void PermissionsController::setSearch(const QString &search)
{
    if (search == m_search)
        return;
    m_search = search;
    Q_EMIT changed();
}

QVariantList PermissionsController::userGroups() const
{
    // Keeps users whose name, email or organisation name contains the trimmed search text,
    // ignoring case, and groups them by organisation in order of first appearance. For example,
    // users of B, A, B give the groups B then A; users with no organisation go under "Unknown
    // Organisation".
    const QString needle = m_search.trimmed();
    QList<QString> order;
    QHash<QString, QVariantList> groups;
    for (const User &u : m_users) {
        if (!needle.isEmpty() && !u.name.contains(needle, Qt::CaseInsensitive) &&
            !u.email.contains(needle, Qt::CaseInsensitive) &&
            !u.organisationName.contains(needle, Qt::CaseInsensitive))
            continue;
        const QString title =
            u.organisationName.isEmpty() ? QStringLiteral("Unknown Organisation") : u.organisationName;
        if (!groups.contains(title))
            order.append(title);
        // The warning is built only for guests on a project screen, from the host-only names
        // stored for their current template.
        const QString warning = isProject() && u.isGuest
                                    ? permissions::hostOnlyWarning(m_hostOnly.value(u.templateId))
                                    : QString();
        // busy mirrors a pending assignment of this user.
        groups[title].append(
            QVariantMap{{QStringLiteral("id"), u.id},
                        {QStringLiteral("name"), u.name.isEmpty() ? QStringLiteral("Unknown User") : u.name},
                        {QStringLiteral("email"), u.email.isEmpty() ? QStringLiteral("No email") : u.email},
                        {QStringLiteral("initials"), permissions::initials(u.name)},
                        {QStringLiteral("avatarUrl"), u.avatarUrl},
                        {QStringLiteral("templateId"), u.templateId},
                        {QStringLiteral("templateName"), u.templateName},
                        {QStringLiteral("warning"), warning},
                        {QStringLiteral("busy"), m_assigning.contains(u.id)}});
    }
    QVariantList out;
    for (const QString &title : order)
        out.append(
            QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("users"), groups.value(title)}});
    return out;
}

QString PermissionsController::emptyUsersText() const
{
    if (!m_search.trimmed().isEmpty())
        return QStringLiteral("No users found matching the search criteria.");
    return isProject() ? QStringLiteral("No users found in this project.")
                       : QStringLiteral("No users found in this organization.");
}

void PermissionsController::assign(const QString &userId, const QString &templateId)
{
    // The returned task and its boolean are not kept.
    assignTemplate(userId, templateId);
}

QCoro::Task<bool> PermissionsController::assignTemplate(QString userId, QString templateId)
{
    // Returns false without a request when userId is empty (after a toast), when there is no
    // transport, when the same user already has a pending assignment, or when the payload did not
    // grant the right to manage.
    if (userId.isEmpty()) {
        toast(QStringLiteral("error"), QStringLiteral("User ID is missing"));
        co_return false;
    }
    const std::shared_ptr<Transport> t = transport();
    if (!t || m_assigning.contains(userId) || !m_canManage)
        co_return false;
    // Taken before the await; if it no longer holds afterwards, no state is touched.
    const Visit visit = this->visit();
    QJsonObject body{
        {QStringLiteral("templateId"), templateId.isEmpty() ? QJsonValue() : QJsonValue(templateId)}};
    // Project and organisation requests name the user and container fields differently.
    if (isProject()) {
        body.insert(QStringLiteral("userId"), userId);
        body.insert(QStringLiteral("projectId"), projectId());
    } else {
        body.insert(QStringLiteral("organisationUserId"), userId);
        body.insert(QStringLiteral("organisationId"), organisationId());
    }
    // Set before sending, so a second call for this user is refused and the row shows busy while
    // waiting.
    m_assigning.insert(userId);
    Q_EMIT changed();
    auto sending =
        fetchJson(*t, permissions::api::userTemplatePath(m_scope), jsonSend(QStringLiteral("PUT"), body));
    const JsonAnswer answer = co_await std::move(sending);
    if (!visit)
        co_return false;
    m_assigning.remove(userId);
    if (!answer.succeeded()) {
        // A failure is read as JSON unless the server was reached and sent non-empty bytes that
        // gave no object. That case shows the invalid-format text; otherwise the body's error
        // field is shown, or a generic message when it is empty.
        const bool json = !answer.reached || !answer.body.isEmpty() || answer.bytes.isEmpty();
        const QString error = !json ? invalidFormatText() : text(answer.body, "error");
        toast(QStringLiteral("error"),
              error.isEmpty() ? QStringLiteral("Failed to update user template") : error);
        // The flag stays set until a later assignment succeeds.
        m_assignmentFailed = true;
        Q_EMIT changed();
        co_return false;
    }
    m_assignmentFailed = false;
    // Patches the user locally. The name is looked up only in m_templates, so it stays empty for
    // null or for an id not found there.
    for (User &u : m_users) {
        if (u.id != userId)
            continue;
        u.templateId = templateId;
        u.templateName.clear();
        for (const Template &tpl : std::as_const(m_templates))
            if (tpl.id == templateId)
                u.templateName = tpl.name;
    }
    invalidate(screenKey());
    toast(QStringLiteral("success"), QStringLiteral("User template updated successfully"));
    Q_EMIT changed();
    co_return true;
}

void PermissionsController::templateSaved(const QVariantMap &record, const QStringList &grantedIds,
                                          const QStringList &hostOnlyNames)
{
    // A record without an id is ignored.
    Template t = templateOf(QJsonObject::fromVariantMap(record));
    if (t.id.isEmpty())
        return;
    // On the organisation screen a project template belongs to the second list.
    const bool projectList = !isProject() && t.scope == u"project";
    QList<Template> &list = projectList ? m_projectTemplates : m_templates;
    QHash<QString, QSet<QString>> &granted = projectList ? m_projectGranted : m_granted;
    bool replaced = false;
    // Every entry with the same id is replaced; only when none matched is the template appended.
    for (Template &existing : list)
        if (existing.id == t.id) {
            existing = t;
            replaced = true;
        }
    if (!replaced)
        list.append(t);
    // The granted ids replace the old set wholesale and duplicates collapse, so the card's percent
    // follows this list.
    granted.insert(t.id, QSet<QString>(grantedIds.cbegin(), grantedIds.cend()));
    m_hostOnly.insert(t.id, hostOnlyNames);
    // Holders of the template take its new name.
    for (User &u : m_users)
        if (u.templateId == t.id)
            u.templateName = t.name;
    invalidate(screenKey());
    Q_EMIT changed();
}

void PermissionsController::templateDeleted(const QString &templateId)
{
    // The id is removed from both lists and every map, since the caller does not say which list
    // held it.
    const auto drop = [&](QList<Template> &list) {
        list.removeIf([&](const Template &t) { return t.id == templateId; });
    };
    drop(m_templates);
    drop(m_projectTemplates);
    m_granted.remove(templateId);
    m_projectGranted.remove(templateId);
    m_hostOnly.remove(templateId);
    // Its holders keep their membership without a template.
    for (User &u : m_users)
        if (u.templateId == templateId) {
            u.templateId.clear();
            u.templateName.clear();
        }
    invalidate(screenKey());
    Q_EMIT changed();
}

} // namespace wendox
