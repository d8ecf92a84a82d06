/*
 * Keeps the header's flat project list (each a variant map) and a per-organisation logo table, and
 * derives the grouped organisation list from them. After every change, regroup rebuilds that list.
 * setHeader replaces the projects but keeps logos whose URL carries "?t=", while refreshLogos
 * overwrites logos outright. updateProject and updateOrganisation patch one entry in place.
 */
#include "orgprojectstore.h"

namespace wendox {

namespace {

const QString projectIdKey = QStringLiteral("projectId");
const QString organisationIdKey = QStringLiteral("organisationId");
const QString logoKey = QStringLiteral("logo");

// A logo counts as fresh when its URL carries a "?t=" query; a header reload never replaces such a
// logo.
bool isFresh(const QString &logo)
{
    return logo.contains(QStringLiteral("?t="));
}

} // namespace

// The held logo wins only when fresh; otherwise the incoming one is used, even when it is empty.
QString OrgProjectStore::keptLogo(const QString &held, const QString &incoming) const
{
    return isFresh(held) ? held : incoming;
}

void OrgProjectStore::setHeader(const QVariantList &projects, const QVariantList &organisations)
{
    // Captured before m_projects is cleared, since the incoming list replaces it whole.
    QHash<QString, QString> heldProjectLogos;
    for (const QVariant &p : std::as_const(m_projects)) {
        const QVariantMap project = p.toMap();
        heldProjectLogos.insert(project.value(projectIdKey).toString(), project.value(logoKey).toString());
    }
    m_projects.clear();
    for (const QVariant &p : projects) {
        QVariantMap project = p.toMap();
        const QString id = project.value(projectIdKey).toString();
        // With a held logo of "a.png?t=5" and an incoming "a.png", the held one stays; with a held
        // "a.png", the incoming value is taken.
        if (const auto held = heldProjectLogos.constFind(id);
            held != heldProjectLogos.cend() && isFresh(*held))
            project.insert(logoKey, *held);
        m_projects.append(project);
    }
    // The logo table is never cleared, so organisations missing from this header keep their
    // entries.
    for (const QVariant &o : organisations) {
        const QVariantMap organisation = o.toMap();
        const QString id = organisation.value(QStringLiteral("id")).toString();
        m_organisationLogos.insert(
            id, keptLogo(m_organisationLogos.value(id), organisation.value(logoKey).toString()));
    }
    regroup();
}

void OrgProjectStore::refreshProjects(const QVariantMap &headerData)
{
    setHeader(headerData.value(QStringLiteral("projects")).toList(),
              headerData.value(QStringLiteral("organisations")).toList());
}

void OrgProjectStore::refreshLogos(const QVariantMap &headerData)
{
    // Unlike setHeader, this step overwrites every logo given, fresh or not, including empty ones.
    for (const QVariant &o : headerData.value(QStringLiteral("organisations")).toList()) {
        const QVariantMap organisation = o.toMap();
        m_organisationLogos.insert(organisation.value(QStringLiteral("id")).toString(),
                                   organisation.value(logoKey).toString());
    }
    QHash<QString, QString> logos;
    for (const QVariant &p : headerData.value(QStringLiteral("projects")).toList()) {
        const QVariantMap project = p.toMap();
        logos.insert(project.value(projectIdKey).toString(), project.value(logoKey).toString());
    }
    // Projects absent from the header keep their logo, and projects only in the header are not
    // added.
    for (QVariant &p : m_projects) {
        QVariantMap project = p.toMap();
        const auto logo = logos.constFind(project.value(projectIdKey).toString());
        if (logo == logos.cend())
            continue;
        project.insert(logoKey, *logo);
        p = project;
    }
    regroup();
}

bool OrgProjectStore::updateProject(const QString &projectId, const QVariantMap &fields)
{
    // Only the first project with the id is changed; when none matches, nothing is regrouped and
    // false is returned.
    for (QVariant &p : m_projects) {
        QVariantMap project = p.toMap();
        if (project.value(projectIdKey).toString() != projectId)
            continue;
        // The fields are merged in, and given keys replace the project's existing values.
        project.insert(fields);
        p = project;
        regroup();
        return true;
    }
    return false;
}

bool OrgProjectStore::updateOrganisation(const QString &organisationId, const QVariantMap &fields)
{
    bool found = false;
    // m_organisations holds only organisations that have at least one project, so an organisation
    // without projects yields false even if its logo is known.
    for (Organisation &organisation : m_organisations) {
        if (organisation.id != organisationId)
            continue;
        found = true;
        // The logo goes into the table, and regroup then copies it into the group.
        if (fields.contains(logoKey))
            m_organisationLogos.insert(organisationId, fields.value(logoKey).toString());
        if (fields.contains(QStringLiteral("name"))) {
            // The group's name comes from its projects' organisation name.
            const QString name = fields.value(QStringLiteral("name")).toString();
            for (QVariant &p : m_projects) {
                QVariantMap project = p.toMap();
                if (project.value(organisationIdKey).toString() == organisationId) {
                    project.insert(QStringLiteral("organisationName"), name);
                    p = project;
                }
            }
        }
    }
    if (found)
        regroup();
    return found;
}

void OrgProjectStore::regroup()
{
    m_organisations.clear();
    // Maps an organisation id to its position, so groups appear in the order of their first
    // project, and each group's name comes from that first project. Projects without an
    // organisationId fall into one group with an empty id.
    QHash<QString, qsizetype> index;
    for (const QVariant &p : std::as_const(m_projects)) {
        const QVariantMap project = p.toMap();
        const QString id = project.value(organisationIdKey).toString();
        auto at = index.constFind(id);
        if (at == index.cend()) {
            at = index.insert(id, m_organisations.size());
            m_organisations.append({id,
                                    project.value(QStringLiteral("organisationName")).toString(),
                                    m_organisationLogos.value(id),
                                    {}});
        }
        m_organisations[*at].projects.append(project);
    }
}

QVariantList OrgProjectStore::organisationsAsVariant() const
{
    QVariantList list;
    for (const Organisation &organisation : m_organisations)
        list.append(QVariantMap{{QStringLiteral("id"), organisation.id},
                                {QStringLiteral("name"), organisation.name},
                                {logoKey, organisation.logo},
                                {QStringLiteral("projects"), organisation.projects}});
    return list;
}

QVariantMap OrgProjectStore::project(const QString &projectId) const
{
    // A linear search that returns the first match, or an empty map when no project has the id.
    for (const QVariant &p : m_projects)
        if (p.toMap().value(projectIdKey).toString() == projectId)
            return p.toMap();
    return {};
}

} // namespace wendox
