/*
 * Registers the three dashboard routes, mapping the personal, organisation-level and project-level
 * dashboard paths to their QML pages in the frame's resource folder.
 */
#include "routes.h"

namespace wendox {

void registerFrameRoutes(routes::RouteTable &table)
{
    const auto page = [](const char *file) {
        return QUrl(QStringLiteral("qrc:/Wendox/Core/frame/") + QLatin1String(file));
    };
    table.add(QStringLiteral("/dashboard"), page("DashboardPage.qml"));
    table.add(QStringLiteral("/{organisationId}/dashboard"), page("OrganisationDashboardPage.qml"));
    table.add(QStringLiteral("/{organisationId}/{projectId}/dashboard"), page("ProjectDashboardPage.qml"));
}

} // namespace wendox
