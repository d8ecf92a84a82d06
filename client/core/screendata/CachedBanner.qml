import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// One muted line above rows taken from an offline copy, with its age.
RowLayout {
    id: root

    property ScreenLoad load: null
    property bool compact: false
    // Advanced by the timer so the age stays true while the screen is open.
    property double now: Date.now()

    objectName: "cachedBanner"
    visible: load !== null && load.offline === "cached" && load.state === "ready"
    spacing: Theme.spacingXs

    Timer {
        interval: 30000
        repeat: true
        running: root.visible
        onTriggered: root.now = Date.now()
    }
    Item {
        Layout.preferredHeight: root.compact ? 0 : Theme.spacingXs
    }
    AppText {
        text: "\u25f7"
        color: Theme.mutedText
        font.pixelSize: root.compact ? 11 : 12
    }
    AppLabel {
        objectName: "cachedBannerText"
        Layout.fillWidth: true
        text: root.load ? root.load.cachedLine(root.load.cachedAt, root.now) : ""
        color: Theme.mutedText
        font.pixelSize: root.compact ? 11 : 12
        elide: Text.ElideRight
    }
}
