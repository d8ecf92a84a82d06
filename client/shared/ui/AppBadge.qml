import QtQuick
import QtQuick.Controls

// A small pill label. Styles: "default" (accent), "secondary" (grey),
// "success", "warning", "danger" (also called "destructive"), "info" (soft
// backgrounds) and "outline".
AppLabel {
    id: control

    property string badgeStyle: "default"

    readonly property color fill: {
        switch (badgeStyle) {
        case "secondary":
            return Theme.neutralSoft;
        case "success":
            return Theme.successSoft;
        case "warning":
            return Theme.warningSoft;
        case "danger":
        case "destructive":
            return Theme.dangerSoft;
        case "info":
            return Theme.infoSoft;
        case "outline":
            return "transparent";
        default:
            return Theme.primary;
        }
    }

    leftPadding: 8
    rightPadding: 8
    topPadding: 2
    bottomPadding: 2
    font.pixelSize: Theme.smallFontSize
    font.weight: Font.Medium
    elide: Text.ElideRight
    verticalAlignment: Text.AlignVCenter
    color: {
        switch (badgeStyle) {
        case "secondary":
        case "outline":
            return Theme.text;
        case "success":
            return Theme.successSoftText;
        case "warning":
            return Theme.warningSoftText;
        case "danger":
        case "destructive":
            return Theme.dangerSoftText;
        case "info":
            return Theme.infoSoftText;
        default:
            return Theme.primaryText;
        }
    }

    background: Rectangle {
        radius: height / 2
        color: control.fill
        border.width: control.badgeStyle === "outline" ? 1 : 0
        border.color: Theme.border
    }
}
