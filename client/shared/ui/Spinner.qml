import QtQuick

// A small turning arc for busy buttons and loading rows.
Item {
    id: root

    property color color: Theme.mutedText
    property real lineWidth: 2
    property bool running: visible

    implicitWidth: 16
    implicitHeight: 16

    Canvas {
        id: arc

        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            ctx.lineWidth = root.lineWidth;
            ctx.lineCap = "round";
            ctx.strokeStyle = root.color;
            const r = Math.min(width, height) / 2 - root.lineWidth;
            ctx.beginPath();
            ctx.arc(width / 2, height / 2, r, 0, Math.PI * 1.5);
            ctx.stroke();
        }
        Connections {
            target: root
            function onColorChanged() { arc.requestPaint(); }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 800
            loops: Animation.Infinite
            running: root.running
        }
    }
}
