import QtQuick
import QtQuick.Controls

CheckBox {
    id: control

    spacing: 8
    font.pixelSize: Theme.fontSize

    indicator: Rectangle {
        x: control.leftPadding
        y: (control.height - height) / 2
        implicitWidth: 18
        implicitHeight: 18
        radius: 4
        color: control.checkState !== Qt.Unchecked ? Theme.primary : Theme.surface
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? Theme.focus : control.checkState !== Qt.Unchecked ? Theme.primary : Theme.inputBorder

        // A tick, or a dash when some of what the box stands for is chosen.
        AppText {
            anchors.centerIn: parent
            visible: control.checkState !== Qt.Unchecked
            text: control.checkState === Qt.PartiallyChecked ? "\u2212" : "\u2713"
            color: Theme.primaryText
            font.pixelSize: 13
            font.bold: true
        }
    }
    contentItem: AppText {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        font: control.font
        color: Theme.text
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
    }
}
