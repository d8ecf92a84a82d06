import QtQuick
import QtQuick.Controls

// One entry of an AppMenu: text, an optional check mark (checkable), the
// shortcut as text on the right, a sub-menu arrow, and a red `destructive`
// look for actions that delete.
MenuItem {
    id: control

    property string shortcutText
    property bool destructive: false

    readonly property color foreground: !enabled ? Theme.disabledText : destructive ? Theme.danger : Theme.text

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 32
    leftPadding: 28
    rightPadding: Theme.spacingSm
    font.pixelSize: Theme.fontSize
    hoverEnabled: true

    indicator: AppText {
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        visible: control.checkable
        text: control.checked ? "\u2713" : ""
        color: control.foreground
        font.pixelSize: Theme.fontSize
        font.bold: true
    }
    arrow: AppText {
        x: control.width - width - Theme.spacingSm
        anchors.verticalCenter: parent.verticalCenter
        visible: control.subMenu !== null
        text: "\u203a"
        color: Theme.mutedText
        font.pixelSize: Theme.mediumFontSize
    }
    contentItem: Item {
        implicitWidth: label.implicitWidth + (shortcut.visible ? shortcut.implicitWidth + 24 : 0)
                       + (control.subMenu ? 16 : 0)
        implicitHeight: label.implicitHeight

        AppText {
            id: label

            anchors.left: parent.left
            anchors.right: shortcut.visible ? shortcut.left : parent.right
            anchors.rightMargin: shortcut.visible ? 16 : (control.subMenu ? 16 : 0)
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: control.font
            color: control.foreground
            elide: Text.ElideRight
        }
        AppText {
            id: shortcut

            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: text !== ""
            text: control.shortcutText
            color: Theme.mutedText
            font.pixelSize: Theme.smallFontSize
            font.letterSpacing: 0.5
        }
    }
    background: Rectangle {
        implicitWidth: 192
        implicitHeight: 32
        radius: Theme.radiusSm
        color: control.highlighted && control.enabled
               ? (control.destructive ? Theme.dangerSoft : Theme.surfaceMuted) : "transparent"
    }
}
