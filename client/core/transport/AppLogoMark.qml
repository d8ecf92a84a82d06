import QtQuick

// The application's mark: a "W" drawn in one stroke, in the given colour.
Canvas {
    id: mark

    property color color: "#1a1a1f"

    objectName: "appLogoMark"
    implicitWidth: 48
    implicitHeight: 48
    onColorChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d");
        const w = width;
        const h = height;
        ctx.reset();
        ctx.lineWidth = Math.max(2, w / 10);
        ctx.lineJoin = "round";
        ctx.lineCap = "round";
        ctx.strokeStyle = mark.color;
        ctx.beginPath();
        ctx.moveTo(w * 0.12, h * 0.2);
        ctx.lineTo(w * 0.32, h * 0.8);
        ctx.lineTo(w * 0.5, h * 0.38);
        ctx.lineTo(w * 0.68, h * 0.8);
        ctx.lineTo(w * 0.88, h * 0.2);
        ctx.stroke();
    }
}
