import QtQuick
import QtQuick.Controls

// A dark tool tip shown after half a second of hovering. Put it inside the
// control it explains and bind it to the control's hover:
//
//   AppButton {
//       size: "icon"; glyph: "\u2699"
//       AppToolTip { text: qsTr("Settings"); visible: parent.hovered }
//   }
//
// (For controls that are not hover-enabled, set hoverEnabled: true, or use a
// HoverHandler and bind to its `hovered`.)
ToolTip {
    id: control

    delay: 500
    timeout: -1
    padding: 6
    leftPadding: 8
    rightPadding: 8
    font.pixelSize: Theme.smallFontSize

    contentItem: AppText {
        text: control.text
        font: control.font
        color: Theme.dark ? "#111827" : "#f9fafb"
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        radius: Theme.radiusSm
        color: Theme.dark ? "#e5e7eb" : "#111827"
    }
}
