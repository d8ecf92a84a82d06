import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// What a list shows when it has nothing: a glyph in a soft circle, a title,
// a description and an optional action button (`actionText`, `action`).
ColumnLayout {
    id: root

    property string glyph: "\u2205"
    property string title
    property string description
    property string actionText

    signal action

    spacing: Theme.spacingSm

    Rectangle {
        Layout.alignment: Qt.AlignHCenter
        Layout.bottomMargin: Theme.spacingXs
        implicitWidth: 48
        implicitHeight: 48
        radius: 24
        color: Theme.surfaceMuted

        AppText {
            anchors.centerIn: parent
            text: root.glyph
            color: Theme.mutedText
            font.pixelSize: 22
        }
    }
    AppLabel {
        objectName: root.objectName + "Title"
        Layout.fillWidth: true
        text: root.title
        color: Theme.text
        font.pixelSize: Theme.mediumFontSize
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    AppLabel {
        Layout.fillWidth: true
        Layout.maximumWidth: 420
        Layout.alignment: Qt.AlignHCenter
        visible: root.description !== ""
        text: root.description
        color: Theme.mutedText
        font.pixelSize: Theme.fontSize
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    AppButton {
        objectName: root.objectName + "Action"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: Theme.spacingSm
        visible: root.actionText !== ""
        text: root.actionText
        onClicked: root.action()
    }
}
