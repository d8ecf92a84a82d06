import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A panel that slides in from the right over a dimmed window: title,
// subtitle, scrolling content and an optional footer (a Component, e.g. the
// form's buttons). Esc, a click outside and the close button close it unless
// `locked` (work in flight).
Drawer {
    id: control

    property string title
    property string subtitle
    property bool locked: false
    property Component footer: null
    default property alias content: body.data

    edge: Qt.RightEdge
    width: Math.min(480, parent ? parent.width - 48 : 480)
    height: parent ? parent.height : 600
    modal: true
    // Opened by the screen only, never by a swipe from the window's edge. A
    // non-interactive drawer ignores Esc and outside clicks, which is what
    // `locked` wants.
    interactive: !locked
    dragMargin: 0
    padding: 0
    closePolicy: locked ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        color: Theme.surface

        Rectangle {
            width: 1
            height: parent.height
            color: Theme.border
        }
    }
    Overlay.modal: Rectangle {
        color: Theme.overlay
    }

    contentItem: ColumnLayout {
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: Theme.spacingXl
            Layout.bottomMargin: Theme.spacingLg
            spacing: Theme.spacingMd

            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingXs

                AppLabel {
                    objectName: control.objectName + "Title"
                    Layout.fillWidth: true
                    text: control.title
                    color: Theme.text
                    font.pixelSize: Theme.largeFontSize
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }
                AppLabel {
                    Layout.fillWidth: true
                    visible: control.subtitle !== ""
                    text: control.subtitle
                    color: Theme.mutedText
                    font.pixelSize: Theme.fontSize
                    wrapMode: Text.Wrap
                }
            }
            AppButton {
                objectName: control.objectName + "Close"
                Layout.alignment: Qt.AlignTop
                variant: "ghost"
                size: "icon"
                glyph: "\u2715"
                visible: !control.locked
                Accessible.name: qsTr("Close")
                onClicked: control.close()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.border
        }
        ScrollView {
            id: scroller

            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            contentHeight: body.implicitHeight + 2 * Theme.spacingLg
            clip: true

            ColumnLayout {
                id: body

                x: Theme.spacingXl
                y: Theme.spacingLg
                width: scroller.availableWidth - 2 * Theme.spacingXl
                spacing: Theme.spacingLg
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            visible: control.footer !== null
            color: Theme.border
        }
        Loader {
            Layout.fillWidth: true
            Layout.margins: Theme.spacingLg
            Layout.leftMargin: Theme.spacingXl
            Layout.rightMargin: Theme.spacingXl
            active: control.footer !== null
            visible: active
            sourceComponent: control.footer
        }
    }
}
