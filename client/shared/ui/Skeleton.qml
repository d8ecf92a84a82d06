import QtQuick

// A grey placeholder block that pulses while its content loads.
Rectangle {
    id: root

    property bool animated: true

    implicitWidth: 120
    implicitHeight: 14
    radius: Theme.radiusSm
    color: Theme.skeleton

    SequentialAnimation on opacity {
        running: root.animated && root.visible
        loops: Animation.Infinite
        alwaysRunToEnd: false

        NumberAnimation {
            from: 1
            to: 0.45
            duration: 900
            easing.type: Easing.InOutQuad
        }
        NumberAnimation {
            from: 0.45
            to: 1
            duration: 900
            easing.type: Easing.InOutQuad
        }
    }
}
