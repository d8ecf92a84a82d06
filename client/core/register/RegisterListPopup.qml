import QtQuick
import QtQuick.Controls
import Wendox.Ui

// A drop-down of the register's toolbar holding one searchable list
// (RegisterValueList): columns to filter or group by, or columns to show.
Popup {
    id: root

    property alias entries: values.entries
    property alias checkable: values.checkable
    property alias searchPlaceholderText: values.searchPlaceholderText
    property alias emptyText: values.emptyText
    readonly property alias list: values

    signal picked(var value)

    padding: Theme.spacingXs
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onAboutToShow: values.reset()
    onOpened: values.focusSearch()

    background: Rectangle {
        radius: Theme.radius
        color: Theme.surface
        border.color: Theme.border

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

    contentItem: RegisterValueList {
        id: values

        objectName: root.objectName + "List"
        implicitWidth: 260
        onPicked: (value) => root.picked(value)
    }
}
