import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Ui

// A load that failed: the error's message and a way to try again.
ColumnLayout {
    id: root

    property string message
    property bool compact: false
    property bool busy: false

    signal retry

    objectName: "errorPanel"
    spacing: compact ? Theme.spacingXs : Theme.spacingSm

    Item {
        Layout.preferredHeight: root.compact ? 0 : Theme.spacingLg
    }
    AppLabel {
        objectName: "errorPanelText"
        Layout.fillWidth: true
        text: root.message
        color: Theme.danger
        font.pixelSize: Theme.fontSize
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    AppButton {
        objectName: "errorPanelRetry"
        Layout.alignment: Qt.AlignHCenter
        variant: "secondary"
        size: root.compact ? "sm" : "default"
        text: "Retry"
        busy: root.busy
        onClicked: root.retry()
    }
    Item {
        Layout.preferredHeight: root.compact ? 0 : Theme.spacingLg
    }
}
