/*
 * Registers the permissions module with the catalogue: a project route and an organisation route
 * (each mapped to its QML page), a search provider, and one sidebar entry per section. The `page`
 * lambda prefixes each QML file name with the module's qrc folder.
 */
#include "permissionsmodule.h"

#include "catalogue/modulecatalogue.h"

namespace wendox {

void registerPermissions(ModuleCatalogue &catalogue)
{
    const QString module = QStringLiteral("permissions");
    const auto page = [](const char *file) {
        return QUrl(QStringLiteral("qrc:/Wendox/Permissions/") + QLatin1String(file));
    };
    catalogue.addRoute(module, QStringLiteral("/{organisationId}/{projectId}/permissions"),
                       page("ProjectPermissionsPage.qml"));
    catalogue.addRoute(module, QStringLiteral("/{organisationId}/permissions"),
                       page("OrganisationPermissionsPage.qml"));

    catalogue.addSearchProvider({QStringLiteral("permissions"), QStringLiteral("Permissions"), module});

    SidebarEntry project;
    project.section = SidebarEntry::Section::Project;
    project.group = QStringLiteral("Project Settings");
    project.order = 30;
    project.title = QStringLiteral("Permissions");
    project.url = QStringLiteral("/permissions");
    project.moduleKey = QStringLiteral("permissions");
    project.hostOnly = true;
    catalogue.addSidebarEntry(project);

    // The organisation entry copies the project entry, so it keeps the order, title, url and
    // module key. It is open to non-hosts but limited to the primary organisation.
    SidebarEntry organisation = project;
    organisation.section = SidebarEntry::Section::Organisation;
    organisation.group = QStringLiteral("Organisation Settings");
    organisation.hostOnly = false;
    organisation.primaryOrganisationOnly = true;
    catalogue.addSidebarEntry(organisation);
}

} // namespace wendox
