import QtQuick
import QtQuick.Layouts
import Wendox.Core
import Wendox.Permissions
import Wendox.Ui

// What a permission screen shows while it has nothing to show: the skeleton,
// the offline panel (also for a 503), or its failure with "Retry", which runs
// the screen's loads again.
ColumnLayout {
    id: root

    property PermissionsController controller: null
    property string failureText
    readonly property var load: controller ? controller.screen : null
    readonly property bool offline: load !== null && (load.state === "notAvailable"
                                                      || (load.state === "error" && load.errorStatus === 503))

    visible: load !== null && load.state !== "ready"
    spacing: 0

    ScreenSkeleton {
        Layout.fillWidth: true
        visible: root.load !== null && root.load.state === "loading"
    }
    OfflinePanel {
        Layout.fillWidth: true
        visible: root.offline
        retrying: root.load !== null && root.load.busy
        onRetry: root.controller.reload()
    }
    ErrorPanel {
        objectName: "permissionsLoadError"
        Layout.fillWidth: true
        visible: root.load !== null && root.load.state === "error" && !root.offline
        message: root.failureText
        busy: root.load !== null && root.load.busy
        onRetry: root.controller.reload()
    }
}
