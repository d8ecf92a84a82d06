import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// An address whose screen this version does not have yet: said plainly.
Rectangle {
    objectName: "notAvailablePage"
    color: Theme.background

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(440, parent.width - 48)
        spacing: 10

        AppLabel {
            Layout.alignment: Qt.AlignHCenter
            text: "\u25cc"
            font.pixelSize: 40
            color: Theme.mutedText
        }
        AppLabel {
            objectName: "notAvailableTitle"
            Layout.alignment: Qt.AlignHCenter
            text: "Not available in this version"
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: Theme.text
        }
        AppLabel {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "This screen (" + Router.path + ") is not available in this version of Wendox yet."
            font.pixelSize: 13
            color: Theme.mutedText
        }
        AppButton {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
            variant: "secondary"
            text: Router.canGoBack ? "Go back" : "Go to dashboard"
            onClicked: Router.canGoBack ? Router.back() : Router.push("/dashboard")
        }
    }
}
