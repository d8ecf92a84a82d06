import QtQuick

// A small line drawing of a calendar page, for the date fields.
Item {
    id: root

    property color color: Theme.mutedText

    implicitWidth: 14
    implicitHeight: 14

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 2
        radius: 2
        color: "transparent"
        border.width: 1.5
        border.color: root.color
    }
    Rectangle {
        x: 1
        y: 5
        width: parent.width - 2
        height: 1.5
        color: root.color
    }
    Rectangle {
        x: 3.5
        width: 1.5
        height: 4
        color: root.color
    }
    Rectangle {
        x: parent.width - 5
        width: 1.5
        height: 4
        color: root.color
    }
}
