/*
 * Builds the address table from core's routes plus those a module catalogue contributes, and lists
 * the clashes between them. To check for clashes it builds a separate table of core routes only
 * and compares each module route with those.
 */
#include "catalogue/modulecatalogue.h"
#include "router.h"

#include <QRegularExpression>

namespace wendox {

void registerSessionRoutes(routes::RouteTable &table);
void registerFrameRoutes(routes::RouteTable &table);

void registerCoreRoutes(routes::RouteTable &table)
{
    registerSessionRoutes(table);
    registerFrameRoutes(table);
}

void registerRoutes(routes::RouteTable &table, const ModuleCatalogue &catalogue)
{
    registerCoreRoutes(table);
    // Module routes are added after core's. match() replaces its best only on strictly more
    // literals, so core's route wins a tie.
    for (const ModuleCatalogue::Route &route : catalogue.routes())
        table.add(route.pattern, route.page);
}

QStringList routeConflicts(const ModuleCatalogue &catalogue)
{
    static const QRegularExpression parameter(QStringLiteral("\\{[^}]*\\}"));
    // Each brace parameter becomes "{}", so patterns that differ only in parameter names clash:
    // "/{organisationId}/x" and "/{o}/x".
    const auto shape = [](QString pattern) {
        return pattern.replace(parameter, QStringLiteral("{}"));
    };
    routes::RouteTable core;
    registerCoreRoutes(core);
    // Clashes between modules come from the catalogue itself; this adds module-against-core ones,
    // one entry per clashing pair.
    QStringList conflicts = catalogue.conflicts();
    for (const ModuleCatalogue::Route &route : catalogue.routes())
        for (const QString &pattern : core.patterns())
            if (shape(pattern) == shape(route.pattern))
                conflicts.append(QStringLiteral("%1 claims the core address %2").arg(route.module, pattern));
    return conflicts;
}

} // namespace wendox
