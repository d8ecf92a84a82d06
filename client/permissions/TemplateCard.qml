import QtQuick
import "TemplateIcons.js" as TemplateIcons
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Ui

// One permission template: its icon, name, scope badge, description and the
// share of permissions it enables. Full-access templates do not open.
AbstractButton {
    id: card

    property var record: ({})
    property string badge
    property bool locked: false
    property string fallbackDescription

    readonly property bool opens: !record.isFullAccess

    objectName: "templateCard_" + (record.name || "")
    implicitWidth: 300
    implicitHeight: column.implicitHeight + 2 * Theme.spacingLg
    hoverEnabled: opens
    enabled: true
    focusPolicy: opens ? Qt.StrongFocus : Qt.NoFocus
    Accessible.name: record.name || ""

    background: Rectangle {
        radius: Theme.radiusLg
        color: card.hovered ? Theme.surfaceHover : Theme.surface
        border.width: card.visualFocus ? Theme.focusWidth : 1
        border.color: card.visualFocus ? Theme.focus : Theme.border
    }
    contentItem: Item {}

    ColumnLayout {
        id: column

        x: Theme.spacingLg
        y: Theme.spacingLg
        width: card.width - 2 * Theme.spacingLg
        spacing: Theme.spacingSm

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            Rectangle {
                implicitWidth: 32
                implicitHeight: 32
                radius: Theme.radius
                color: Theme.primarySoft

                AppText {
                    anchors.centerIn: parent
                    text: TemplateIcons.glyph(card.record.icon)
                    color: Theme.primary
                    font.pixelSize: 16
                }
            }
            AppLabel {
                objectName: "templateCardName"
                Layout.fillWidth: true
                text: card.record.name || ""
                font.pixelSize: Theme.mediumFontSize
                font.weight: Font.DemiBold
                color: Theme.text
                elide: Text.ElideRight
            }
            // A small padlock: the template is read-only here.
            Item {
                objectName: "templateCardLock"
                visible: card.locked
                implicitWidth: 12
                implicitHeight: 14
                Accessible.name: "Read-only"

                Rectangle {
                    x: 2
                    width: 8
                    height: 9
                    radius: 4
                    color: "transparent"
                    border.width: 1.5
                    border.color: Theme.mutedText
                }
                Rectangle {
                    y: 5
                    width: 12
                    height: 9
                    radius: 2
                    color: Theme.mutedText
                }
            }
            AppBadge {
                visible: card.badge !== ""
                text: card.badge
                badgeStyle: "secondary"
            }
        }
        AppLabel {
            objectName: "templateCardDescription"
            Layout.fillWidth: true
            text: card.record.isFullAccess ? "Full access over every module"
                                           : (card.record.description || card.fallbackDescription)
            color: Theme.mutedText
            font.pixelSize: Theme.smallFontSize
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            visible: text !== ""
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 6
            radius: 3
            color: Theme.neutralSoft

            Rectangle {
                width: parent.width * Math.max(0, Math.min(100, card.record.percent || 0)) / 100
                height: parent.height
                radius: 3
                color: Theme.primary
            }
        }
        AppLabel {
            objectName: "templateCardPercent"
            text: card.record.percentText || ""
            color: Theme.mutedText
            font.pixelSize: Theme.smallFontSize
        }
    }
}
