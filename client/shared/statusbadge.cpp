/*
 * Maps badge styles to the lower-case names the UI uses, and picks a badge style for free-form
 * status text. Only Default, Secondary, Destructive and Outline ever come out of the status
 * lookup.
 */
#include "statusbadge.h"

namespace wendox {

QString badgeStyleName(BadgeStyle style)
{
    switch (style) {
    case BadgeStyle::Default:
        return QStringLiteral("default");
    case BadgeStyle::Secondary:
        return QStringLiteral("secondary");
    case BadgeStyle::Destructive:
        return QStringLiteral("destructive");
    case BadgeStyle::Warning:
        return QStringLiteral("warning");
    case BadgeStyle::Success:
        return QStringLiteral("success");
    case BadgeStyle::Outline:
        return QStringLiteral("outline");
    }
    // Reached only for a value outside the enum, which gets the same name as Outline.
    return QStringLiteral("outline");
}

BadgeStyle statusBadgeStyle(QStringView status)
{
    // The text is normalised once here, so "Under_Review" matches "under review" in the exact
    // comparisons below.
    const QString key = status.toString().toLower().replace(u'_', u' ');
    for (const QStringView s : {u"approved", u"active", u"completed", u"verified"}) {
        if (key == s)
            return BadgeStyle::Default;
    }
    for (const QStringView s : {u"submitted", u"in progress", u"under review", u"ongoing"}) {
        if (key == s)
            return BadgeStyle::Secondary;
    }
    for (const QStringView s : {u"overdue", u"rejected", u"missing"}) {
        if (key == s)
            return BadgeStyle::Destructive;
    }
    return BadgeStyle::Outline;
}

} // namespace wendox
