import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Ui

// Template cards in rows, an optional card to add one, and the empty state.
ColumnLayout {
    id: grid

    property var templates: []
    property string badge
    property bool locked: false
    property string fallbackDescription
    property bool canAdd: false
    property string addTitle: "Add New Template"
    property string addText: "Create a new permission template"
    property string emptyTitle
    property string emptyText
    property string emptyActionText

    signal opened(var record)
    signal addRequested

    spacing: Theme.spacingLg

    Flow {
        Layout.fillWidth: true
        spacing: Theme.spacingLg
        visible: grid.templates.length > 0 || grid.canAdd

        Repeater {
            model: grid.templates

            delegate: TemplateCard {
                required property var modelData

                width: Math.max(260, Math.min(340, (grid.width - 2 * Theme.spacingLg) / 3))
                record: modelData
                badge: grid.badge
                locked: grid.locked
                fallbackDescription: grid.fallbackDescription
                onClicked: if (opens) grid.opened(modelData)
            }
        }
        AbstractButton {
            objectName: grid.objectName + "AddCard"
            visible: grid.canAdd
            width: Math.max(260, Math.min(340, (grid.width - 2 * Theme.spacingLg) / 3))
            height: 128
            hoverEnabled: true
            Accessible.name: grid.addTitle
            onClicked: grid.addRequested()

            background: Rectangle {
                radius: Theme.radiusLg
                color: parent.hovered ? Theme.surfaceHover : "transparent"
                border.width: parent.visualFocus ? Theme.focusWidth : 1
                border.color: parent.visualFocus ? Theme.focus : Theme.inputBorder
            }
            contentItem: ColumnLayout {
                spacing: Theme.spacingXs

                Item { Layout.fillHeight: true }
                AppText {
                    Layout.alignment: Qt.AlignHCenter
                    text: "+"
                    color: Theme.primary
                    font.pixelSize: 24
                }
                AppLabel {
                    Layout.alignment: Qt.AlignHCenter
                    text: grid.addTitle
                    color: Theme.text
                    font.weight: Font.DemiBold
                }
                AppLabel {
                    Layout.alignment: Qt.AlignHCenter
                    text: grid.addText
                    color: Theme.mutedText
                    font.pixelSize: Theme.smallFontSize
                }
                Item { Layout.fillHeight: true }
            }
        }
    }
    EmptyState {
        objectName: "templatesEmpty"
        Layout.fillWidth: true
        visible: grid.templates.length === 0 && !grid.canAdd
        title: grid.emptyTitle
        description: grid.emptyText
        actionText: grid.emptyActionText
        onAction: grid.addRequested()
    }
}
