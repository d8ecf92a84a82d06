import QtQuick

// The desktop splash over the whole window until the frame has mounted: the
// logo over a small spinner, in the theme's colours. The frame calls dismiss();
// if it never does, the overlay goes anyway after forceAfter milliseconds.
Rectangle {
    id: overlay

    // The stored theme: "light", "dark" or "system" (absent means "system").
    property string theme: "system"
    property bool systemPrefersDark: false
    // Shown only inside the desktop shell.
    property bool desktop: true
    property int forceAfter: 20000
    readonly property string resolvedTheme: theme === "" ? "system" : theme
    readonly property bool dark: resolvedTheme === "dark" || (resolvedTheme === "system" && systemPrefersDark)
    property bool dismissing: false

    // After the fade, when the overlay is gone.
    signal removed

    function dismiss() {
        if (dismissing)
            return;
        dismissing = true;
        opacity = 0;
        removeTimer.start();
    }

    // The frame was there before anything was drawn: nothing to fade from.
    function removeNow() {
        dismissing = true;
        removeTimer.stop();
        remove();
    }

    function remove() {
        if (!visible)
            return;
        visible = false;
        removed();
    }

    objectName: "startupOverlay"
    anchors.fill: parent
    z: 99999
    visible: desktop
    color: dark ? "#1a1a1f" : "#ffffff"

    Behavior on opacity {
        NumberAnimation {
            duration: 200
        }
    }

    Timer {
        id: removeTimer

        objectName: "overlayRemoveTimer"
        interval: 200
        onTriggered: overlay.remove()
    }

    Timer {
        objectName: "overlayForceTimer"
        interval: overlay.forceAfter
        running: overlay.desktop
        onTriggered: overlay.dismiss()
    }

    // Nothing under the overlay takes input while it is shown.
    MouseArea {
        objectName: "overlayInputBlocker"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    Column {
        anchors.centerIn: parent
        spacing: 16

        AppLogoMark {
            objectName: "overlayLogo"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48
            height: 48
            color: overlay.dark ? "#ffffff" : "#1a1a1f"
        }

        Canvas {
            id: spinner

            objectName: "overlaySpinner"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 20
            height: 20
            onPaint: {
                const ctx = getContext("2d");
                const r = width / 2 - 1;
                ctx.reset();
                ctx.lineWidth = 2;
                ctx.strokeStyle = overlay.dark ? "rgba(255, 255, 255, 0.2)" : "rgba(26, 26, 31, 0.15)";
                ctx.beginPath();
                ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI);
                ctx.stroke();
                // The ring's top quarter in the accent colour.
                ctx.strokeStyle = "#646cff";
                ctx.beginPath();
                ctx.arc(width / 2, height / 2, r, -0.75 * Math.PI, -0.25 * Math.PI);
                ctx.stroke();
            }

            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 700
                loops: Animation.Infinite
                running: overlay.visible
            }
        }
    }
}
