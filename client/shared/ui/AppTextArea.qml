import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A labelled text area of `lines` lines with its error line below.
ColumnLayout {
    id: root

    property string label
    property string errorText
    property int lines: 4
    property alias text: input.text
    property alias placeholderText: input.placeholderText
    property alias field: input
    // False for secrets: the edit menu then offers no Cut or Copy.
    property bool copyAllowed: true

    spacing: 6

    AppLabel {
        visible: root.label !== ""
        text: root.label
        color: Theme.text
        font.pixelSize: Theme.fontSize
        font.weight: Font.Medium
    }
    TextArea {
        id: input

        objectName: root.objectName + "Input"
        Layout.fillWidth: true
        Layout.preferredHeight: root.lines * font.pixelSize * 1.5 + topPadding + bottomPadding
        color: Theme.text
        placeholderTextColor: Theme.mutedText
        font.pixelSize: Theme.fontSize
        wrapMode: TextEdit.Wrap
        selectByMouse: true
        // The selection outlives the edit menu taking focus, so Copy has something to copy.
        persistentSelection: true
        padding: 10
        Accessible.name: root.label
        Keys.onMenuPressed: editMenu.openAt(input.cursorRectangle.x, input.cursorRectangle.y + input.cursorRectangle.height)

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
