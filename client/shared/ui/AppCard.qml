import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A bordered surface with an optional title and description, the caller's
// content, and an optional footer (a Component, laid out right-aligned).
Pane {
    id: control

    property string title
    property string description
    property Component footer: null
    default property alias content: body.data

    padding: Theme.spacingXl
    topPadding: Theme.spacingXl - 4

    background: Rectangle {
        radius: Theme.radiusLg
        color: Theme.surface
        border.color: Theme.border
    }

    contentItem: ColumnLayout {
        spacing: Theme.spacingLg

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingXs
            visible: control.title !== "" || control.description !== ""

            AppLabel {
                objectName: control.objectName + "Title"
                Layout.fillWidth: true
                visible: control.title !== ""
                text: control.title
                color: Theme.text
                font.pixelSize: Theme.largeFontSize
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
            }
            AppLabel {
                Layout.fillWidth: true
                visible: control.description !== ""
                text: control.description
                color: Theme.mutedText
                font.pixelSize: Theme.fontSize
                wrapMode: Text.Wrap
            }
        }
        ColumnLayout {
            id: body

            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: Theme.spacingMd
        }
        Loader {
            Layout.alignment: Qt.AlignRight
            active: control.footer !== null
            visible: active
            sourceComponent: control.footer
        }
    }
}
