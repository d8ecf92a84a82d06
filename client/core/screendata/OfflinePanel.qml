import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// In place of a screen's rows when the service could not be reached and no
// copy was kept: what to do, and "Retry".
ColumnLayout {
    id: root

    property bool compact: false
    property bool online: NetworkStatus.isOnline
    property bool retrying: false

    signal retry

    objectName: "offlinePanel"
    spacing: compact ? Theme.spacingXs : Theme.spacingSm

    Item {
        Layout.preferredHeight: root.compact ? 0 : Theme.spacingLg * 2
    }
    Rectangle {
        Layout.alignment: Qt.AlignHCenter
        visible: !root.compact
        implicitWidth: 48
        implicitHeight: 48
        radius: 24
        color: Theme.surfaceMuted

        AppText {
            anchors.centerIn: parent
            text: "\u26a0"
            color: Theme.mutedText
            font.pixelSize: 22
        }
    }
    AppLabel {
        objectName: "offlinePanelTitle"
        Layout.fillWidth: true
        text: "Not available offline"
        color: Theme.text
        font.pixelSize: root.compact ? Theme.fontSize : Theme.mediumFontSize
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
    }
    AppLabel {
        objectName: "offlinePanelText"
        Layout.fillWidth: true
        Layout.maximumWidth: 420
        Layout.alignment: Qt.AlignHCenter
        text: root.online ? "This hasn't been saved for offline use yet. Retry to load it now."
                          : "Connect to the internet to load these items."
        color: Theme.mutedText
        font.pixelSize: Theme.fontSize
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    AppButton {
        objectName: "offlinePanelRetry"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: root.compact ? 0 : Theme.spacingSm
        variant: "secondary"
        size: root.compact ? "sm" : "default"
        text: root.retrying ? "Retrying\u2026" : "Retry"
        busy: root.retrying
        onClicked: if (!root.retrying) root.retry()
    }
    Item {
        Layout.preferredHeight: root.compact ? 0 : Theme.spacingLg * 2
    }
}
