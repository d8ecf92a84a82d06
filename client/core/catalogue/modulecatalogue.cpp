/*
 * Collects what subsystems register in one process-wide instance: routes, sidebar entries, search
 * providers and register hooks. A clash between modules is recorded as text and never rejected.
 * Routes clash when their patterns match once parameter names are erased, and registers clash on
 * equal ids.
 */
#include "modulecatalogue.h"

#include <QRegularExpression>

namespace wendox {

namespace {

// Parameter names do not change which addresses a pattern takes.
QString addressShape(const QString &pattern)
{
    // "/{organisationId}/{projectId}/x" and "/{a}/{b}/x" both become "/{}/{}/x", so they count as
    // one address.
    static const QRegularExpression parameter(QStringLiteral("\\{[^}]*\\}"));
    QString shape = pattern;
    shape.replace(parameter, QStringLiteral("{}"));
    return shape;
}

} // namespace

ModuleCatalogue &ModuleCatalogue::instance()
{
    static ModuleCatalogue catalogue;
    return catalogue;
}

void ModuleCatalogue::addRoute(const QString &module, const QString &pattern, const QUrl &page)
{
    const QString shape = addressShape(pattern);
    for (const Route &route : std::as_const(m_routes))
        if (addressShape(route.pattern) == shape)
            m_conflicts.append(
                QStringLiteral("%1 and %2 both claim the address %3").arg(route.module, module, pattern));
    // A clashing route is still added, so both claimants stay in routes() in the order they were
    // added.
    m_routes.append({pattern, page, module});
}

void ModuleCatalogue::addSidebarEntry(SidebarEntry entry)
{
    m_sidebar.append(std::move(entry));
}

void ModuleCatalogue::addSearchProvider(SearchProvider provider)
{
    m_search.append(std::move(provider));
}

void ModuleCatalogue::addRegister(const QString &module, const QString &registerId, RegisterHooks hooks)
{
    if (const auto found = m_registers.constFind(registerId); found != m_registers.cend())
        m_conflicts.append(
            QStringLiteral("%1 and %2 both claim the register %3").arg(found->module, module, registerId));
    // insert replaces the earlier entry, so the later module's hooks are the ones registerHooks
    // returns.
    m_registers.insert(registerId, {module, std::move(hooks)});
}

const RegisterHooks *ModuleCatalogue::registerHooks(const QString &registerId) const
{
    const auto found = m_registers.constFind(registerId);
    return found == m_registers.cend() ? nullptr : &found->hooks;
}

void ModuleCatalogue::clear()
{
    *this = ModuleCatalogue();
}

} // namespace wendox
