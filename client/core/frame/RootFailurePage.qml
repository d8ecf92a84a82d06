import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// The whole window when its root context could not be made (the first check
// found no usable service and nothing kept): what happened, and "Reload".
Rectangle {
    id: page

    signal reload

    objectName: "rootFailurePage"
    color: Theme.background

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 440)
        spacing: 10

        Label {
            objectName: "rootFailureTitle"
            Layout.alignment: Qt.AlignHCenter
            text: "Something went wrong"
            textFormat: Text.PlainText
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: Theme.text
        }
        Label {
            objectName: "rootFailureText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "The app failed to load. Please try again."
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: Theme.mutedText
        }
        AppButton {
            objectName: "rootFailureReload"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            text: "Reload"
            focus: true
            onClicked: page.reload()
            Keys.onReturnPressed: page.reload()
        }
    }
}
