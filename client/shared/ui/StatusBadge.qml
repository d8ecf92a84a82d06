import QtQuick

// A badge for a record's status; `status` picks the style, so a screen maps
// its states to "success", "warning", "danger"... in one place.
AppBadge {
    id: badge

    property alias status: badge.badgeStyle
}
