#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace wendox {

class BulkActions;

// A sub-item of a sidebar entry.
struct SidebarChild {
    QString title;
    QString url;        // relative to the section's prefix
    QString permission; // shown only with this permission of the entry's module; empty: always
    bool hostOnly = false;
    QString marker; // "Legacy"
};

// One item of the sidebar. Entries are drawn in the order of their group and
// then of `order`; a group with no entry left is not drawn.
struct SidebarEntry {
    enum class Section { Project, Organisation };
    Section section = Section::Project;
    QString group; // "Project Management", "Organisation Settings", ...
    int order = 0;
    QString title;
    QString url;       // relative to the section's prefix: "/permissions"
    QString moduleKey; // tested against the section's permission map; empty: always shown
    // Shown to users of the project's host organisation only.
    bool hostOnly = false;
    // Organisation tools that need the organisation's own registers (not a guest's view of it).
    bool needsOrganisationAccess = false;
    // Shown only in the user's own organisation (its settings).
    bool primaryOrganisationOnly = false;
    // The count drawn beside it: "openObservations", "pendingSubmittalReviews",
    // "compliance", "pendingApplications"; the sum of the children's when it has children.
    QString badgeKey;
    QString marker; // "Soon"
    QList<SidebarChild> children;
};

// What global search shows for one category of hits.
struct SearchProvider {
    QString category; // the `type` of a hit the service returns
    QString heading;
    QString moduleKey;
};

// A register's own bulk actions and the flows behind them.
struct RegisterHooks {
    using Hook = std::function<void(BulkActions &actions, const QList<QJsonObject> &rows)>;
    struct Action {
        QString id;
        QString label;
        QString icon;
        bool confirm = false;
        Hook hook;
    };
    QHash<QString, Hook> hooks; // fill the register's declared hook actions
    QList<Action> actions;      // actions of the module's own
};

// What the subsystems add to the application: addresses and their pages,
// sidebar entries, search headings and register hooks. The application fills
// it once before its first window; a test fills it with the module under test.
// Core reads only this: it never names a subsystem.
class ModuleCatalogue {
public:
    struct Route {
        QString pattern; // "/{organisationId}/{projectId}/permissions"
        QUrl page;
        QString module; // who added it, for the conflict check
    };

    // The catalogue of this process.
    static ModuleCatalogue &instance();

    void addRoute(const QString &module, const QString &pattern, const QUrl &page);
    void addSidebarEntry(SidebarEntry entry);
    void addSearchProvider(SearchProvider provider);
    // Hooks of a register; a register id belongs to one module.
    void addRegister(const QString &module, const QString &registerId, RegisterHooks hooks);

    const QList<Route> &routes() const { return m_routes; }
    const QList<SidebarEntry> &sidebarEntries() const { return m_sidebar; }
    const QList<SearchProvider> &searchProviders() const { return m_search; }
    const RegisterHooks *registerHooks(const QString &registerId) const;
    QStringList registerIds() const { return m_registers.keys(); }

    // Two modules claiming one address or one register id, as texts; empty when none.
    QStringList conflicts() const { return m_conflicts; }

    void clear();

private:
    struct Register {
        QString module;
        RegisterHooks hooks;
    };
    QList<Route> m_routes;
    QList<SidebarEntry> m_sidebar;
    QList<SearchProvider> m_search;
    QHash<QString, Register> m_registers;
    QStringList m_conflicts;
};

} // namespace wendox
