import QtQuick
import QtQuick.Controls

// A drop-down menu. Children are AppMenuItem, AppMenuSeparator, nested
// AppMenu (a sub-menu) or Action. Arrow keys move, Enter picks, Right opens a
// sub-menu, Left and Esc close.
//
//   AppMenu {
//       id: rowMenu
//       AppMenuItem { text: qsTr("Edit"); shortcutText: "Ctrl+E"; onTriggered: ... }
//       AppMenuItem { text: qsTr("Pinned"); checkable: true; checked: ... }
//       AppMenu { title: qsTr("Move to") ; AppMenuItem { text: ... } }
//       AppMenuSeparator {}
//       AppMenuItem { text: qsTr("Delete"); destructive: true }
//   }
//   AppButton { onClicked: rowMenu.popup(this, 0, height + 4) }
Menu {
    id: control

    topPadding: Theme.spacingXs
    bottomPadding: Theme.spacingXs
    leftPadding: Theme.spacingXs
    rightPadding: Theme.spacingXs
    overlap: Theme.spacingXs
    font.pixelSize: Theme.fontSize

    delegate: AppMenuItem {}

    background: Rectangle {
        implicitWidth: 200
        radius: Theme.radius
        color: Theme.surface
        border.color: Theme.border

        // A soft drop shadow, drawn as an offset frame behind the surface.
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: 2
            anchors.bottomMargin: -4
            anchors.leftMargin: -1
            anchors.rightMargin: -1
            radius: Theme.radius + 1
            color: Theme.shadow
        }
    }
}
