#include "sidebar.h"

#include "access.h"

#include <QVariantMap>

namespace wendox::sidebar {

namespace {

struct Entry {
    const char *title;
    const char *url;
    const char *moduleKey;
};

QString text(const char *value)
{
    return QString::fromUtf8(value);
}

// The organisation scope's module keys: only these are tested against an
// organisation's map; the other organisation tools hang on organisation access.
bool isOrganisationModule(const QString &key)
{
    static const QStringList keys{
        QStringLiteral("directory"),          QStringLiteral("documents"),
        QStringLiteral("whiteboard"),         QStringLiteral("tenders"),
        QStringLiteral("settings"),           QStringLiteral("tools"),
        QStringLiteral("integrations"),       QStringLiteral("permissions"),
        QStringLiteral("user_applications"),  QStringLiteral("billing"),
        QStringLiteral("project_management"), QStringLiteral("reports"),
    };
    return keys.contains(key);
}

int sumOfChildren(const Item &item)
{
    int sum = 0;
    for (const Item &child : item.children)
        sum += child.badge;
    return sum;
}

Group dashboardGroup(const Input &in, bool hasAccess)
{
    Group group{QStringLiteral("Dashboard"), {}};
    const bool host = in.isHostOrganisation.value_or(true);
    const bool reports = host && hasAccess;
    if (in.section == u"project") {
        group.items.append({QStringLiteral("Project Dashboard"), in.prefix + QStringLiteral("/dashboard")});
        group.items.append(
            {QStringLiteral("My Items"), in.prefix + QStringLiteral("/my-items"), in.counts.myItems});
        if (reports)
            group.items.append({QStringLiteral("Reports"), in.prefix + QStringLiteral("/reports")});
    } else if (in.section == u"organisation") {
        group.items.append(
            {QStringLiteral("Organisation Dashboard"), in.prefix + QStringLiteral("/dashboard")});
        if (reports)
            group.items.append({QStringLiteral("Reports"), in.prefix + QStringLiteral("/reports")});
    } else {
        group.items.append({QStringLiteral("My Dashboard"), QStringLiteral("/dashboard")});
    }
    return group;
}

QList<Group> projectGroups(const Input &in)
{
    const auto has = [&](const QString &key) {
        return access::hasModuleAccess(in.permissions, key);
    };
    const bool host = in.isHostOrganisation.value_or(true);
    struct GroupSpec {
        const char *title;
        std::vector<Entry> entries;
    };
    static const std::vector<GroupSpec> specs{
        {"Project Management",
         {{"Directory", "/directory", "directory"},
          {"Mail", "/mail", "mail"},
          {"AI Chat", "/chat", "ai_chat"},
          {"Documents", "/documents", "documents"},
          {"Site Diary", "/sitediary", "site_diary"},
          {"Site Messages", "/site-messages", "site_messages"},
          {"Meetings", "/meetings", "meetings"},
          {"Whiteboard", "/whiteboard", "whiteboard"},
          {"Photos", "/photos", "photos"}}},
        {"Contract Management",
         {{"Procurement", "/procurement", "procurement"}, {"Contracts", "/contracts", "contracts"}}},
        {"Quality & Safety",
         {{"Inspections", "/inspections/register", "inspections"},
          {"Incidents", "/incidents/register", "incidents"},
          {"Observations", "/observations", "observations"},
          {"Safety Data Sheets", "/sds", "sds"},
          {"Permits", "/permits", "permits"},
          {"Submittals", "/submittals", "submittals"},
          {"Method Statements", "/method-statements", "method_statements"}}},
        {"Resource Management",
         {{"Program", "/program", "program"},
          {"Bookings", "/bookings", "bookings"},
          {"Equipment", "/equipment", "equipment"},
          {"Inductions", "/inductions", "inductions"},
          {"Timesheets", "/timesheets", "timesheets"}}},
    };
    QList<Group> groups;
    for (const GroupSpec &spec : specs) {
        Group group{text(spec.title), {}};
        for (const Entry &entry : spec.entries) {
            const QString key = text(entry.moduleKey);
            if (!has(key) || (key == u"procurement" && !host))
                continue;
            Item item{text(entry.title), in.prefix + text(entry.url)};
            if (key == u"observations")
                item.badge = in.counts.openObservations;
            else if (key == u"submittals")
                item.badge = in.counts.pendingSubmittalReviews;
            else if (key == u"inspections") {
                const QString base = in.prefix + QStringLiteral("/inspections");
                item.children = {{QStringLiteral("All Inspections"), base + QStringLiteral("/register")},
                                 {QStringLiteral("My Inspections"), base + QStringLiteral("/my-inspections")},
                                 {QStringLiteral("My Items"), base + QStringLiteral("/my-items")},
                                 {QStringLiteral("Locations"), base + QStringLiteral("/locations")}};
                if (access::hasPermission(in.permissions, key, QStringLiteral("can_manage_inspections")))
                    item.children.append({QStringLiteral("Plans"), base + QStringLiteral("/plans")});
                if (host) {
                    Item legacy{QStringLiteral("Dashboard"), base + QStringLiteral("/dashboard")};
                    legacy.marker = QStringLiteral("Legacy");
                    item.children.append(legacy);
                }
                item.badge = sumOfChildren(item);
            }
            group.items.append(item);
        }
        if (!group.items.isEmpty())
            groups.append(group);
    }
    if (host) {
        Group settings{QStringLiteral("Project Settings"), {}};
        for (const Entry &entry :
             {Entry{"Settings", "/settings", "settings"}, Entry{"Tools", "/tools", "tools"},
              Entry{"Permissions", "/permissions", "permissions"}})
            if (has(text(entry.moduleKey)))
                settings.items.append({text(entry.title), in.prefix + text(entry.url)});
        if (!settings.items.isEmpty())
            groups.append(settings);
    }
    return groups;
}

QList<Group> organisationGroups(const Input &in)
{
    const auto has = [&](const QString &key) {
        return !isOrganisationModule(key) || access::hasModuleAccess(in.permissions, key);
    };
    struct Tool {
        Entry entry;
        bool needsOrganisationAccess;
    };
    static const std::vector<Tool> tools{
        {{"Directory", "/directory", "directory"}, false},
        {{"Documents", "/documents", "documents"}, false},
        {{"Estimating", "/estimating", ""}, true},
        {{"Tenders", "/tenders", "tenders"}, true},
        {{"Whiteboard", "/whiteboard", "whiteboard"}, false},
        {{"Equipment", "/equipment/register", "equipment"}, true},
        {{"Permits", "/permits/register", "permits"}, true},
        {{"Method Statements", "/method-statements/register", "method_statements"}, true},
        {{"Cashflow", "/cashflow", ""}, true},
    };
    QList<Group> groups;
    Group toolGroup{QStringLiteral("Organisation Tools"), {}};
    for (const Tool &tool : tools) {
        const QString key = text(tool.entry.moduleKey);
        if ((tool.needsOrganisationAccess && !in.organisationAccess) || (!key.isEmpty() && !has(key)))
            continue;
        Item item{text(tool.entry.title), in.prefix + text(tool.entry.url)};
        if (item.title == u"Estimating")
            item.marker = QStringLiteral("Soon");
        toolGroup.items.append(item);
    }
    if (!toolGroup.items.isEmpty())
        groups.append(toolGroup);

    const bool primary = in.isUsersPrimaryOrganisation.value_or(
        !in.hasUser || in.routeOrganisationId.isEmpty() || in.userOrganisationId == in.routeOrganisationId);
    if (primary) {
        Group settings{QStringLiteral("Organisation Settings"), {}};
        if (has(QStringLiteral("settings"))) {
            Item item{QStringLiteral("Settings"), in.prefix + QStringLiteral("/settings")};
            item.badge = in.counts.complianceOverdue + in.counts.complianceUpcoming;
            item.badgeTone = in.counts.complianceOverdue > 0    ? QStringLiteral("danger")
                             : in.counts.complianceUpcoming > 0 ? QStringLiteral("warning")
                                                                : QString();
            settings.items.append(item);
        }
        if (has(QStringLiteral("tools")))
            settings.items.append({QStringLiteral("Tools"), in.prefix + QStringLiteral("/tools")});
        if (has(QStringLiteral("permissions")))
            settings.items.append(
                {QStringLiteral("Permissions"), in.prefix + QStringLiteral("/permissions")});
        if (has(QStringLiteral("user_applications")))
            settings.items.append({QStringLiteral("User Applications"),
                                   in.prefix + QStringLiteral("/user-applications"),
                                   in.counts.pendingApplications});
        if (!settings.items.isEmpty())
            groups.append(settings);
    }
    return groups;
}

} // namespace

QList<Group> compose(const Input &in)
{
    if (in.section == u"settings")
        return {
            {QStringLiteral("Account"),
             {{QStringLiteral("Profile"), QStringLiteral("/settings/account/profile")},
              {QStringLiteral("Preferences"), QStringLiteral("/settings/account/preferences")},
              {QStringLiteral("Security & Access"), QStringLiteral("/settings/account/security")},
              {QStringLiteral("Personal Documents"), QStringLiteral("/settings/account/documents")}}},
            {QStringLiteral("Settings"), {{QStringLiteral("Mail"), QStringLiteral("/settings/tools/mail")}}}};
    if (in.section == u"profile" || in.section == u"admin")
        return {};
    if (in.section == u"public-project" || in.section == u"public-organisation") {
        if (in.section == u"public-organisation")
            return {};
        const auto at = [&](const char *path) {
            return in.prefix + text(path);
        };
        return {{QStringLiteral("Site Access"),
                 {{QStringLiteral("New Induction"), at("/inductions/register")},
                  {QStringLiteral("Sign In / Sign Out"), at("/inductions/sign-in")},
                  {QStringLiteral("PPE Requirements"), at("/ppe")},
                  {QStringLiteral("Permits"), at("/permits/register")},
                  {QStringLiteral("Safety Data Sheets"), at("/sds")},
                  {QStringLiteral("Contact Us"), at("/contact")}}}};
    }

    QList<Group> groups;
    groups.append(dashboardGroup(in, access::hasModuleAccess(in.permissions, QStringLiteral("reports"))));
    if (in.section == u"project")
        groups.append(projectGroups(in));
    else if (in.section == u"organisation")
        groups.append(organisationGroups(in));
    return groups;
}

int myItemsBadge(int actionRequired, int complianceUnmet, std::optional<int> reportedCompliance)
{
    return actionRequired - complianceUnmet + reportedCompliance.value_or(complianceUnmet);
}

QString bottomBarBadgeText(int value)
{
    return value > 99 ? QStringLiteral("99+") : QString::number(value);
}

bool matchesPath(const QString &url, const QString &path)
{
    return path == url || path.startsWith(url + u'/');
}

bool isChildActive(const Item &parent, const Item &child, const QString &path)
{
    const bool someExact = std::any_of(parent.children.cbegin(), parent.children.cend(),
                                       [&](const Item &c) { return c.url == path; });
    return someExact ? child.url == path : matchesPath(child.url, path);
}

bool isActive(const Item &item, const QString &path)
{
    if (matchesPath(item.url, path))
        return true;
    return std::any_of(item.children.cbegin(), item.children.cend(),
                       [&](const Item &child) { return isChildActive(item, child, path); });
}

namespace {

QVariantMap itemMap(const Item &item, const QString &key)
{
    return {{QStringLiteral("title"), item.title},   {QStringLiteral("url"), item.url},
            {QStringLiteral("badge"), item.badge},   {QStringLiteral("badgeTone"), item.badgeTone},
            {QStringLiteral("marker"), item.marker}, {QStringLiteral("key"), key}};
}

QString keyOf(qsizetype group, qsizetype item)
{
    return QStringLiteral("%1.%2").arg(group).arg(item);
}

QString keyOf(qsizetype group, qsizetype item, qsizetype child)
{
    return QStringLiteral("%1.%2.%3").arg(group).arg(item).arg(child);
}

} // namespace

QVariantList toVariant(const QList<Group> &groups)
{
    QVariantList out;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        QVariantList items;
        for (qsizetype i = 0; i < groups.at(g).items.size(); ++i) {
            const Item &item = groups.at(g).items.at(i);
            QVariantMap map = itemMap(item, keyOf(g, i));
            QVariantList children;
            for (qsizetype c = 0; c < item.children.size(); ++c)
                children.append(itemMap(item.children.at(c), keyOf(g, i, c)));
            map.insert(QStringLiteral("children"), children);
            items.append(map);
        }
        out.append(
            QVariantMap{{QStringLiteral("title"), groups.at(g).title}, {QStringLiteral("items"), items}});
    }
    return out;
}

QVariantMap activeKeys(const QList<Group> &groups, const QString &path)
{
    QVariantMap out;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        for (qsizetype i = 0; i < groups.at(g).items.size(); ++i) {
            const Item &item = groups.at(g).items.at(i);
            if (isActive(item, path))
                out.insert(keyOf(g, i), true);
            for (qsizetype c = 0; c < item.children.size(); ++c)
                if (isChildActive(item, item.children.at(c), path))
                    out.insert(keyOf(g, i, c), true);
        }
    }
    return out;
}

} // namespace wendox::sidebar
