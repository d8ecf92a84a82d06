#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

namespace wendox {

// The client-wide list of organisations and projects behind the switcher:
// the flat `projects` of a header and the same projects grouped by
// organisation. A logo with a cache-busting "?t=" already held wins over the
// header's logo for the same organisation or project, so a fresh upload is
// not undone by an older header.
class OrgProjectStore {
public:
    struct Organisation {
        QString id;
        QString name;
        QString logo;
        QVariantList projects;
    };

    // Rebuilds both lists from a header (`projects`, optionally `organisations` for their logos).
    void setHeader(const QVariantList &projects, const QVariantList &organisations = {});
    // From /api/projects/info/header-data: everything, or only the logos.
    void refreshProjects(const QVariantMap &headerData);
    void refreshLogos(const QVariantMap &headerData);
    // Patches one entry in place; false when there is none with that id.
    bool updateProject(const QString &projectId, const QVariantMap &fields);
    bool updateOrganisation(const QString &organisationId, const QVariantMap &fields);

    const QVariantList &projects() const { return m_projects; }
    const QList<Organisation> &organisations() const { return m_organisations; }
    QVariantList organisationsAsVariant() const;
    QVariantMap project(const QString &projectId) const;

private:
    void regroup();
    QString keptLogo(const QString &held, const QString &incoming) const;

    QVariantList m_projects;
    QList<Organisation> m_organisations;
    QHash<QString, QString> m_organisationLogos;
};

} // namespace wendox
