import QtQuick
import QtQuick.Layouts
import Wendox.Core

// Everything a screen shows in place of its rows while it has none to show:
// the skeleton, the "Not available offline" panel or the error. A page puts
// it where its rows go and shows its rows only when `load.state` is "ready".
ColumnLayout {
    id: root

    property ScreenLoad load: null
    property bool compact: false
    // List screens show a table-shaped skeleton; others may give their own.
    property bool skeleton: true

    objectName: "screenStatus"
    visible: load !== null && load.state !== "ready"
    spacing: 0

    ScreenSkeleton {
        Layout.fillWidth: true
        visible: root.skeleton && root.load !== null && root.load.state === "loading"
    }
    OfflinePanel {
        Layout.fillWidth: true
        visible: root.load !== null && root.load.state === "notAvailable"
        compact: root.compact
        retrying: root.load !== null && root.load.retrying
        onRetry: root.load.retry()
    }
    ErrorPanel {
        Layout.fillWidth: true
        visible: root.load !== null && root.load.state === "error"
        compact: root.compact
        message: root.load ? root.load.error : ""
        busy: root.load !== null && root.load.busy
        onRetry: root.load.reload()
    }
}
