import QtQuick
import QtQuick.Controls

// Six cells for a one-time code. Typing the sixth character submits by
// itself (`completed`); a seventh cannot be entered. Pasting fills the cells.
FocusScope {
    id: root

    readonly property int length: 6
    property bool digitsOnly: true
    property alias code: input.text
    property bool hasError: false

    signal completed(string code)

    function clear() { input.clear(); }

    implicitWidth: cells.implicitWidth
    implicitHeight: cells.implicitHeight
    activeFocusOnTab: true

    TextInput {
        id: input

        objectName: root.objectName + "Input"
        // Kept out of sight: the cells draw what it holds.
        width: 1
        height: 1
        opacity: 0
        focus: true
        maximumLength: root.length
        inputMethodHints: root.digitsOnly ? Qt.ImhDigitsOnly : Qt.ImhNoPredictiveText
        validator: RegularExpressionValidator {
            regularExpression: root.digitsOnly ? /[0-9]{0,6}/ : /[A-Za-z0-9]{0,6}/
        }
        onTextEdited: if (text.length === root.length) root.completed(text)
    }

    Row {
        id: cells

        spacing: 8

        Repeater {
            model: root.length

            delegate: Rectangle {
                required property int index

                readonly property bool current: input.activeFocus && (input.text.length === index
                                                                      || (index === root.length - 1 && input.text.length === root.length))

                objectName: "codeCell" + index
                width: 44
                height: 52
                radius: Theme.radius
                color: Theme.surface
                border.width: current ? 2 : 1
                border.color: root.hasError ? Theme.danger : current ? Theme.focus : Theme.inputBorder

                AppText {
                    anchors.centerIn: parent
                    text: input.text.charAt(parent.index)
                    color: Theme.text
                    font.pixelSize: 22
                    font.weight: Font.Medium
                }
            }
        }
    }
    MouseArea {
        anchors.fill: cells
        onClicked: input.forceActiveFocus()
    }
}
