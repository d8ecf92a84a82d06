import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A full-width strip above a screen's content: `kind` "danger", "warning" or
// "info", a text and an optional action (`actionText`, `action`).
Rectangle {
    id: root

    property string kind: "info"
    property string text
    property string actionText

    readonly property color accent: kind === "danger" ? Theme.danger : kind === "warning" ? Theme.warning : Theme.info
    readonly property color ink: kind === "danger" ? Theme.dangerSoftText
                                                   : kind === "warning" ? Theme.warningSoftText : Theme.infoSoftText

    signal action

    implicitWidth: 600
    implicitHeight: Math.max(40, row.implicitHeight + 2 * Theme.spacingSm)
    color: kind === "danger" ? Theme.dangerSoft : kind === "warning" ? Theme.warningSoft : Theme.infoSoft
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: root.accent
        opacity: 0.4
    }

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.leftMargin: Theme.spacingLg
        anchors.rightMargin: Theme.spacingLg
        spacing: Theme.spacingMd

        // A warning sign, or an "i" in a ring for information.
        Item {
            implicitWidth: 18
            implicitHeight: 18

            AppText {
                anchors.centerIn: parent
                visible: root.kind !== "info"
                text: "\u26a0"
                color: root.accent
                font.pixelSize: Theme.mediumFontSize
            }
            Rectangle {
                anchors.fill: parent
                visible: root.kind === "info"
                radius: width / 2
                color: "transparent"
                border.width: 1.5
                border.color: root.accent

                AppText {
                    anchors.centerIn: parent
                    text: "i"
                    color: root.accent
                    font.pixelSize: 11
                    font.bold: true
                }
            }
        }
        AppLabel {
            objectName: root.objectName + "Text"
            Layout.fillWidth: true
            text: root.text
            color: root.ink
            font.pixelSize: Theme.fontSize
            wrapMode: Text.Wrap
        }
        AppButton {
            objectName: root.objectName + "Action"
            visible: root.actionText !== ""
            variant: "outline"
            size: "sm"
            text: root.actionText
            onClicked: root.action()
        }
    }
}
