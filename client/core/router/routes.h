#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

namespace wendox::routes {

// The ids an address names: "/{organisationId}/..." for organisation screens,
// "/{organisationId}/{projectId}/..." for project screens and
// "/{organisationId}-p/{projectId}/..." for the public project pages.
struct RouteIds {
    QString organisationId;
    QString projectId;
    bool isPublic = false;
};

QString pathOf(const QString &address);
QString queryOf(const QString &address);
RouteIds idsOf(const QString &path);

// Where the desktop sends "/", "/{o}" and "/{o}/{p}"; empty when the path stays.
QString redirectFor(const QString &path);

enum class Frame { Full, Public, Bare };
// The full frame needs a verified user and no route error; viewers, sign-in,
// onboarding and full-screen addresses are drawn bare.
Frame frameFor(const QString &address, bool verifiedUser, bool routeError);

// "root", "organisation", "project", "settings", "admin", "profile",
// "public-project" or "public-organisation".
QString sectionFor(const QString &path);

// What the sidebar's relative item URLs are prefixed with on this path.
QString sidebarPrefix(const QString &path);

// Address patterns name their parameters in braces; a literal segment wins
// over a parameter, so "/{organisationId}/dashboard" is never a project.
class RouteTable {
public:
    struct Match {
        QUrl page;
        QString pattern;
        QVariantMap params;
        bool found = false;
    };

    void add(const QString &pattern, const QUrl &page);
    Match match(const QString &path) const;
    int size() const { return int(m_routes.size()); }
    QStringList patterns() const;

private:
    struct Route {
        QString pattern;
        QStringList segments;
        int literals = 0;
        QUrl page;
    };
    QList<Route> m_routes;
};

} // namespace wendox::routes
