import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A labelled text field with its error line below. `field` is the inner
// TextField, for focus and input settings.
ColumnLayout {
    id: root

    property string label
    property string errorText
    property alias text: input.text
    property alias placeholderText: input.placeholderText
    property alias echoMode: input.echoMode
    property alias readOnly: input.readOnly
    property alias field: input
    // False for secrets: the edit menu then offers no Cut or Copy.
    property bool copyAllowed: true
    property Component trailing: null

    signal accepted

    spacing: 6

    AppLabel {
        visible: root.label !== ""
        text: root.label
        color: Theme.text
        font.pixelSize: Theme.fontSize
        font.weight: Font.Medium
    }
    TextField {
        id: input

        objectName: root.objectName + "Input"
        Layout.fillWidth: true
        implicitHeight: Theme.controlHeight
        rightPadding: root.trailing ? 60 : 10
        leftPadding: 10
        color: Theme.text
        placeholderTextColor: Theme.mutedText
        font.pixelSize: Theme.fontSize
        selectByMouse: true
        // The selection outlives the edit menu taking focus, so Copy has something to copy.
        persistentSelection: true
        Accessible.name: root.label
        Keys.onMenuPressed: editMenu.openAt(input.cursorRectangle.x, input.cursorRectangle.y + input.cursorRectangle.height)
        onAccepted: root.accepted()

        background: Rectangle {
            radius: Theme.radius
            color: Theme.surface
            border.width: input.activeFocus ? 2 : 1
            border.color: root.errorText !== "" ? Theme.danger : input.activeFocus ? Theme.focus : Theme.inputBorder
        }
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: (point) => editMenu.openAt(point.position.x, point.position.y)
        }
        TextEditMenu {
            id: editMenu

            objectName: root.objectName + "Menu"
            target: input
            copyAllowed: root.copyAllowed
        }

        Loader {
            id: trailingLoader

            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: root.trailing
        }
    }
    AppLabel {
        objectName: root.objectName + "Error"
        Layout.fillWidth: true
        visible: root.errorText !== ""
        text: root.errorText
        color: Theme.danger
        font.pixelSize: Theme.smallFontSize
        wrapMode: Text.Wrap
    }
}
