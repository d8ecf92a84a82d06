import QtQuick
import QtQuick.Controls

// One button in three looks: "primary" (filled), "secondary" (outlined) and
// "link" (text only, underlined on hover).
Button {
    id: control

    property string variant: "primary"

    readonly property bool isLink: variant === "link"

    implicitHeight: isLink ? contentItem.implicitHeight : Theme.controlHeight
    padding: isLink ? 0 : 8
    leftPadding: isLink ? 0 : 16
    rightPadding: isLink ? 0 : 16
    font.pixelSize: isLink ? Theme.smallFontSize + 1 : Theme.fontSize
    font.weight: isLink ? Font.Normal : Font.Medium
    opacity: enabled ? 1 : 0.5
    Accessible.name: text

    contentItem: Text {
        text: control.text
        font.pixelSize: control.font.pixelSize
        font.weight: control.font.weight
        font.underline: control.isLink && control.hovered
        color: control.variant === "primary" ? Theme.primaryText : control.isLink ? Theme.primary : Theme.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        visible: !control.isLink
        radius: Theme.radius
        color: control.variant === "primary" ? (control.down || control.hovered ? Theme.primaryHover : Theme.primary)
                                             : (control.down || control.hovered ? Theme.surfaceMuted : Theme.surface)
        border.width: control.variant === "secondary" ? 1 : (control.visualFocus ? 2 : 0)
        border.color: control.visualFocus ? Theme.focus : Theme.inputBorder
    }
}
