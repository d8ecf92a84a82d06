import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Ui

// The centred card the sign-in screens are drawn on, with a heading and a text.
Rectangle {
    id: page

    property string heading
    property string description
    default property alias content: column.data

    color: Theme.background

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, card.implicitHeight + 64)
        clip: true

        Rectangle {
            id: card

            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(32, (page.height - implicitHeight) / 2)
            width: 420
            implicitHeight: header.implicitHeight + column.implicitHeight + 88
            radius: 12
            color: Theme.surface
            border.color: Theme.border

            ColumnLayout {
                id: header

                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.margins: 32
                spacing: 8

                AppLabel {
                    objectName: "authHeading"
                    Layout.fillWidth: true
                    text: page.heading
                    color: Theme.text
                    font.pixelSize: Theme.titleFontSize
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }
                AppLabel {
                    objectName: "authDescription"
                    Layout.fillWidth: true
                    visible: page.description !== ""
                    text: page.description
                    color: Theme.mutedText
                    font.pixelSize: Theme.fontSize
                    wrapMode: Text.Wrap
                }
            }
            ColumnLayout {
                id: column

                anchors.top: header.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.margins: 32
                anchors.topMargin: 24
                spacing: 16
            }
        }
    }
}
