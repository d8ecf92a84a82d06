import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A modal dialog centred on the window, with a title, a description and the
// caller's content; it dims what is behind it.
Dialog {
    id: control

    property string description
    // False while the dialog must stay open (work in flight): hides the close
    // button and ignores Esc and clicks outside.
    property bool closable: true

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(440, parent ? parent.width - 32 : 440)
    modal: true
    padding: 24
    topPadding: 20
    closePolicy: closable ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.NoAutoClose

    background: Rectangle {
        radius: Theme.radiusLg
        color: Theme.surface
        border.color: Theme.border
    }
    header: ColumnLayout {
        spacing: 6

        AppLabel {
            objectName: control.objectName + "Title"
            Layout.fillWidth: true
            Layout.topMargin: 24
            Layout.leftMargin: 24
            Layout.rightMargin: 48
            text: control.title
            color: Theme.text
            font.pixelSize: Theme.largeFontSize
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        AppLabel {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            visible: control.description !== ""
            text: control.description
            color: Theme.mutedText
            font.pixelSize: Theme.fontSize
            wrapMode: Text.Wrap
        }
    }
    Overlay.modal: Rectangle {
        color: Theme.overlay
    }

    AbstractButton {
        objectName: control.objectName + "Close"
        parent: control.background
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 12
        visible: control.closable
        implicitWidth: 24
        implicitHeight: 24
        Accessible.name: qsTr("Close")
        onClicked: control.reject()

        contentItem: AppText {
            text: "\u2715"
            color: Theme.mutedText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: null
    }
}
