import QtQuick
import QtQuick.Controls
import Wendox.Ui

// A white area to sign in, 500 × 200 unless sized otherwise, drawn with a pen
// of 2.5. `toDataURL()` gives the signature as "data:image/png;base64,…" at
// the pad's size, or an empty text while nothing is drawn.
Item {
    id: pad

    property alias penWidth: canvas.penWidth
    property alias penColor: canvas.penColor
    readonly property bool isEmpty: canvas.isEmpty
    // Hides the clear button, e.g. while the signature is being saved.
    property bool readOnly: false

    // A stroke was finished.
    signal strokeEnded()

    function clear() {
        canvas.clear();
    }
    function toDataURL() {
        return canvas.toDataUrl();
    }

    implicitWidth: 500
    implicitHeight: 200

    SignatureCanvas {
        id: canvas

        objectName: pad.objectName + "Canvas"
        anchors.fill: parent
        enabled: !pad.readOnly
        onStrokeEnded: pad.strokeEnded()
    }
    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.color: Theme.inputBorder
        radius: Theme.radiusSm
    }
    AppButton {
        objectName: pad.objectName + "Clear"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.spacingXs
        visible: !pad.isEmpty && !pad.readOnly
        variant: "secondary"
        size: "sm"
        text: "Clear"
        onClicked: pad.clear()
    }
}
