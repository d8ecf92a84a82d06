/*
 * Parses in-app addresses into path, query, organisation id and project id, and derives from those
 * the redirect, the frame, the section and the sidebar prefix. idsOf is the shared step. A first
 * segment is an organisation unless it names a root screen, and a second segment is a project
 * unless it names an organisation screen. RouteTable matches a path against brace patterns with
 * the same segment count and prefers the pattern with the most literal segments. It rejects a
 * pattern whose id parameters idsOf does not confirm.
 */
#include "routes.h"

#include "ids.h"

#include <QSet>
#include <QUrlQuery>

namespace wendox::routes {

namespace {

// First path segments that are screens of their own, never an organisation id.
const QSet<QString> &rootScreens()
{
    static const QSet<QString> names{
        QStringLiteral("dashboard"),  QStringLiteral("settings"),   QStringLiteral("admin"),
        QStringLiteral("profile"),    QStringLiteral("reports"),    QStringLiteral("auth"),
        QStringLiteral("login"),      QStringLiteral("register"),   QStringLiteral("public"),
        QStringLiteral("onboarding"), QStringLiteral("add-org"),    QStringLiteral("add-project"),
        QStringLiteral("help"),       QStringLiteral("invitation"), QStringLiteral("not-found"),
    };
    return names;
}

// Second segments that are organisation screens, never a project id.
const QSet<QString> &organisationScreens()
{
    static const QSet<QString> names{
        QStringLiteral("dashboard"),
        QStringLiteral("reports"),
        QStringLiteral("directory"),
        QStringLiteral("documents"),
        QStringLiteral("estimating"),
        QStringLiteral("tenders"),
        QStringLiteral("whiteboard"),
        QStringLiteral("equipment"),
        QStringLiteral("permits"),
        QStringLiteral("method-statements"),
        QStringLiteral("cashflow"),
        QStringLiteral("settings"),
        QStringLiteral("tools"),
        QStringLiteral("permissions"),
        QStringLiteral("user-applications"),
        QStringLiteral("contact"),
        QStringLiteral("billing"),
        QStringLiteral("mail"),
    };
    return names;
}

QStringList segmentsOf(const QString &path)
{
    // Empty segments are skipped, so "//a/" gives ["a"] and "/" gives none.
    return path.split(u'/', Qt::SkipEmptyParts);
}

bool startsWithSegment(const QString &path, const QString &prefix)
{
    // Compares whole segments: "/auth" and "/auth/x" match, "/authors" does not.
    return path == prefix || path.startsWith(prefix + u'/');
}

} // namespace

QString pathOf(const QString &address)
{
    // Takes the text before the first '?' and then before any '#'. An empty result, as for "?x=1",
    // reads as "/".
    QString path = address.section(u'?', 0, 0).section(u'#', 0, 0);
    if (path.isEmpty())
        return QStringLiteral("/");
    return path;
}

QString queryOf(const QString &address)
{
    const qsizetype mark = address.indexOf(u'?');
    // The query leaves out the '?' and any fragment, and is empty when there is no '?'.
    return mark < 0 ? QString() : address.mid(mark + 1).section(u'#', 0, 0);
}

RouteIds idsOf(const QString &path)
{
    RouteIds ids;
    const QStringList parts = segmentsOf(path);
    if (parts.isEmpty() || rootScreens().contains(parts.first()))
        return ids;
    // Any first segment that is not a root screen is taken as an organisation id.
    ids.organisationId = parts.first();
    // Public pages add "-p" to the organisation's id. Minted ids have a fixed
    // length and may end in "-p" themselves, so a segment of exactly that
    // length is always an organisation's own.
    if (ids.organisationId.endsWith(QStringLiteral("-p")) && ids.organisationId.size() > 2 &&
        ids.organisationId.size() != idLength) {
        ids.isPublic = true;
        // "abc-p/xyz" gives organisation "abc" and project "xyz". On public pages the second
        // segment is always the project, even when it matches an organisation screen name.
        ids.organisationId.chop(2);
        if (parts.size() > 1)
            ids.projectId = parts.at(1);
        return ids;
    }
    if (parts.size() > 1 && !organisationScreens().contains(parts.at(1)))
        ids.projectId = parts.at(1);
    return ids;
}

QString redirectFor(const QString &path)
{
    // The bare root goes to the root dashboard.
    if (path == u"/" || path.isEmpty())
        return QStringLiteral("/dashboard");
    const QStringList parts = segmentsOf(path);
    const RouteIds ids = idsOf(path);
    // Root screens and public pages are never redirected.
    if (ids.organisationId.isEmpty() || ids.isPublic)
        return {};
    // "/o" and "/o/p" get "/dashboard" appended, while "/o/documents" has no project id and stays.
    // The path is rebuilt from its segments, so "/o/" gives "/o/dashboard".
    if (parts.size() == 1 || (parts.size() == 2 && !ids.projectId.isEmpty()))
        return u'/' + parts.join(u'/') + QStringLiteral("/dashboard");
    return {};
}

Frame frameFor(const QString &address, bool verifiedUser, bool routeError)
{
    const QString path = pathOf(address);
    const QUrlQuery query(queryOf(address));
    // Public pages get the public frame whatever the user or error state.
    if (idsOf(path).isPublic)
        return Frame::Public;
    if (!verifiedUser || routeError)
        return Frame::Bare;
    // The "/view" test matches anywhere in the path, not only as a whole segment.
    const bool bare =
        path.startsWith(QStringLiteral("/public/")) || startsWithSegment(path, QStringLiteral("/auth")) ||
        path.startsWith(QStringLiteral("/onboarding")) || path.contains(QStringLiteral("/view")) ||
        (path == u"/add-org" && query.hasQueryItem(QStringLiteral("inline"))) ||
        query.hasQueryItem(QStringLiteral("fullscreen")) || path.endsWith(QStringLiteral("/office"));
    return bare ? Frame::Bare : Frame::Full;
}

QString sectionFor(const QString &path)
{
    // These plain string prefix tests run before the ids are read.
    if (path.startsWith(QStringLiteral("/admin")))
        return QStringLiteral("admin");
    if (path.startsWith(QStringLiteral("/settings")))
        return QStringLiteral("settings");
    if (path.startsWith(QStringLiteral("/profile")))
        return QStringLiteral("profile");
    if (path.startsWith(QStringLiteral("/dashboard")) || path.startsWith(QStringLiteral("/reports")))
        return QStringLiteral("root");
    const RouteIds ids = idsOf(path);
    if (ids.isPublic)
        return ids.projectId.isEmpty() ? QStringLiteral("public-organisation")
                                       : QStringLiteral("public-project");
    if (!ids.projectId.isEmpty())
        return QStringLiteral("project");
    if (!ids.organisationId.isEmpty())
        return QStringLiteral("organisation");
    // Root screens not tested above, such as "/help", fall back to "root".
    return QStringLiteral("root");
}

QString sidebarPrefix(const QString &path)
{
    const RouteIds ids = idsOf(path);
    if (ids.organisationId.isEmpty())
        return {};
    // The "-p" that idsOf removed is put back, so sidebar links stay on the public pages.
    if (ids.isPublic)
        return u'/' + ids.organisationId + QStringLiteral("-p") +
               (ids.projectId.isEmpty() ? QString() : u'/' + ids.projectId);
    return u'/' + ids.organisationId + (ids.projectId.isEmpty() ? QString() : u'/' + ids.projectId);
}

void RouteTable::add(const QString &pattern, const QUrl &page)
{
    Route route;
    route.pattern = pattern;
    route.segments = segmentsOf(pattern);
    // The literal count is the specificity match() ranks by. A segment counts as a parameter only
    // when it starts with '{'.
    for (const QString &segment : std::as_const(route.segments))
        if (!segment.startsWith(u'{'))
            ++route.literals;
    route.page = page;
    m_routes.append(route);
}

QStringList RouteTable::patterns() const
{
    QStringList out;
    for (const Route &route : m_routes)
        out.append(route.pattern);
    return out;
}

RouteTable::Match RouteTable::match(const QString &path) const
{
    const QStringList parts = segmentsOf(path);
    Match best;
    int bestLiterals = -1;
    for (const Route &route : m_routes) {
        // Only routes with strictly more literals than the best so far are tried, so among equals
        // the first one added wins.
        if (route.segments.size() != parts.size() || route.literals <= bestLiterals)
            continue;
        QVariantMap params;
        bool matches = true;
        for (qsizetype i = 0; i < parts.size() && matches; ++i) {
            const QString &segment = route.segments.at(i);
            if (segment.startsWith(u'{'))
                params.insert(segment.mid(1, segment.size() - 2), parts.at(i));
            else
                matches = segment == parts.at(i);
        }
        if (!matches)
            continue;
        // "{projectId}" must be a project, "{organisationId}" an organisation.
        const RouteIds ids = idsOf(path);
        if (params.contains(QStringLiteral("projectId")) && ids.projectId.isEmpty())
            continue;
        if (params.contains(QStringLiteral("organisationId")) && ids.organisationId.isEmpty())
            continue;
        best = {route.page, route.pattern, params, true};
        bestLiterals = route.literals;
    }
    // found stays false when no route matched.
    return best;
}

} // namespace wendox::routes
