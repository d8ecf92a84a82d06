import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// Stands where the application frame will be: who is signed in, where the
// window would go, and the way out.
Rectangle {
    objectName: "signedInPlaceholder"
    color: Theme.background

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(420, parent.width - 32)
        spacing: 12

        Label {
            objectName: "signedInName"
            Layout.alignment: Qt.AlignHCenter
            text: Session.userName
            color: Theme.text
            font.pixelSize: Theme.titleFontSize
            font.weight: Font.DemiBold
        }
        Label {
            objectName: "signedInAddress"
            Layout.alignment: Qt.AlignHCenter
            text: Session.address
            color: Theme.mutedText
        }
        AppButton {
            objectName: "signOutButton"
            Layout.alignment: Qt.AlignHCenter
            variant: "secondary"
            text: "Sign out"
            onClicked: Session.startSignOut()
        }
    }
}
