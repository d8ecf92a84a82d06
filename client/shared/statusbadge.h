#pragma once

#include <QString>
#include <QStringView>

namespace wendox {

enum class BadgeStyle { Default, Secondary, Destructive, Warning, Success, Outline };

// "default", "secondary", "destructive", "warning", "success", "outline".
QString badgeStyleName(BadgeStyle style);

// The badge of a free status text, compared lower-cased with underscores read
// as spaces ("IN_PROGRESS" is "in progress"): approved, active, completed,
// verified are default; submitted, in progress, under review, ongoing are
// secondary; overdue, rejected, missing are destructive; anything else outline.
BadgeStyle statusBadgeStyle(QStringView status);

} // namespace wendox
