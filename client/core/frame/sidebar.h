#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace wendox::sidebar {

struct Item {
    Item() = default;
    Item(QString itemTitle, QString itemUrl, int itemBadge = 0)
        : title(std::move(itemTitle))
        , url(std::move(itemUrl))
        , badge(itemBadge)
    {}

    QString title;
    QString url; // full: already prefixed with the organisation (and project)
    int badge = 0;
    QString badgeTone; // "", "danger" or "warning"
    QString marker;    // "Soon", "Legacy"
    // Active on its own address only, not on the addresses under it (a portal's home).
    bool exact = false;
    QList<Item> children;
};

struct Group {
    QString title;
    QList<Item> items;
};

struct Counts {
    int openObservations = 0;
    int pendingSubmittalReviews = 0;
    int myItems = 0;
    int complianceOverdue = 0;
    int complianceUpcoming = 0;
    int pendingApplications = 0;
};

struct Input {
    QString section;      // routes::sectionFor
    QString prefix;       // routes::sidebarPrefix
    QVariant permissions; // the section's map; invalid or null when missing
    std::optional<bool> isHostOrganisation;
    std::optional<bool> isUsersPrimaryOrganisation;
    bool hasUser = false;
    QString userOrganisationId;
    QString routeOrganisationId;
    bool organisationAccess = false;
    Counts counts;
};

// The groups in drawing order; a group with no item left is not drawn.
QList<Group> compose(const Input &input);

// My Items = actions required, with the compliance part replaced by what the
// My Items screen last reported for this project when it has run.
int myItemsBadge(int actionRequired, int complianceUnmet, std::optional<int> reportedCompliance);

// The sidebar and the bottom bar draw numbers differently.
QString bottomBarBadgeText(int value);

// Exact match or a prefix followed by "/".
bool matchesPath(const QString &url, const QString &path);
// A parent is active when it or a sub-item is; among sub-items an exact match
// wins over prefix matches.
bool isActive(const Item &item, const QString &path);
bool isChildActive(const Item &parent, const Item &child, const QString &path);

// For QML: groups of maps; each item has a `key` naming its place ("1.0", and
// "1.0.2" for a sub-item), so that the same groups on another path are equal
// and their entries are not made again.
QVariantList toVariant(const QList<Group> &groups);
// The keys of the items active on this path, each mapped to true.
QVariantMap activeKeys(const QList<Group> &groups, const QString &path);

} // namespace wendox::sidebar
