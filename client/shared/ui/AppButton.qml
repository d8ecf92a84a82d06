import QtQuick
import QtQuick.Controls

// The one button of every screen.
//   variant: "primary" (filled accent, the default), "secondary" (bordered
//            surface), "destructive", "outline" (bordered, see-through),
//            "ghost" (no frame until hovered), "link" (text only, underlined
//            on hover)
//   size:    "sm", "default" or "icon" (square, for a glyph or icon alone)
//   glyph:   an optional leading character; `icon.source` an optional image
//   busy:    shows a spinner and ignores presses until it turns false
//   Enter activates a focused button as Space does.
Button {
    id: control

    property string variant: "primary"
    property string size: "default"
    property string glyph
    property bool busy: false
    // Where the content sits when the button is wider than it: Qt.AlignHCenter or Qt.AlignLeft.
    property int alignment: Qt.AlignHCenter

    readonly property bool isLink: variant === "link"
    readonly property bool isIcon: size === "icon"
    readonly property bool filled: variant === "primary" || variant === "destructive"
    readonly property bool active: enabled && !busy
    readonly property color foreground: {
        if (variant === "primary" || variant === "destructive")
            return Theme.primaryText;
        if (isLink)
            return Theme.primary;
        return Theme.text;
    }
    readonly property int heightForSize: size === "sm" ? Theme.controlHeightSm : Theme.controlHeight

    implicitWidth: isIcon ? heightForSize : Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                                     implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: isLink ? contentItem.implicitHeight : heightForSize
    padding: isLink ? 0 : 6
    leftPadding: isLink || isIcon ? 0 : size === "sm" ? 12 : 16
    rightPadding: leftPadding
    topPadding: isLink ? 0 : 6
    bottomPadding: topPadding
    font.pixelSize: isLink ? Theme.smallFontSize + 1 : size === "sm" ? Theme.smallFontSize + 1 : Theme.fontSize
    font.weight: isLink ? Font.Normal : Font.Medium
    opacity: enabled ? (busy ? 0.75 : 1) : 0.5
    hoverEnabled: true
    Accessible.name: text !== "" ? text : ToolTip.text
    Keys.onPressed: (event) => {
        if (busy && (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)) {
            event.accepted = true;
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true;
            control.clicked();
        }
    }

    contentItem: Item {
        id: content

        // Room taken by the spinner, icon and glyph; the text gets the rest.
        readonly property real extras: (spinner.visible ? spinner.width + row.spacing : 0)
                                        + (image.visible ? image.width + row.spacing : 0)
                                        + (glyphText.visible ? glyphText.implicitWidth + row.spacing : 0)

        implicitWidth: extras + (label.visible ? label.implicitWidth : 0)
        implicitHeight: Math.max(label.implicitHeight, 16)

        Row {
            id: row

            anchors.verticalCenter: parent.verticalCenter
            x: control.alignment === Qt.AlignLeft ? 0 : Math.max(0, (parent.width - width) / 2)
            spacing: 6

            Spinner {
                id: spinner

                anchors.verticalCenter: parent.verticalCenter
                visible: control.busy
                width: 14
                height: 14
                color: control.foreground
            }
            Image {
                id: image

                anchors.verticalCenter: parent.verticalCenter
                visible: control.icon.source.toString() !== "" && !(control.busy && control.isIcon)
                source: control.icon.source
                sourceSize.width: 16
                sourceSize.height: 16
                width: 16
                height: 16
            }
            AppText {
                id: glyphText

                anchors.verticalCenter: parent.verticalCenter
                visible: control.glyph !== "" && !(control.busy && control.isIcon)
                text: control.glyph
                color: control.foreground
                font.pixelSize: control.isIcon ? 16 : control.font.pixelSize
            }
            AppText {
                id: label

                anchors.verticalCenter: parent.verticalCenter
                visible: text !== ""
                width: Math.max(0, Math.min(implicitWidth, content.width - content.extras))
                text: control.text
                font.pixelSize: control.font.pixelSize
                font.weight: control.font.weight
                font.underline: control.isLink && control.hovered
                color: control.foreground
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
        }
    }

    background: Rectangle {
        implicitHeight: control.heightForSize
        radius: Theme.radius
        visible: !control.isLink || control.visualFocus
        color: {
            if (control.isLink)
                return "transparent";
            const hot = control.active && (control.down || control.hovered);
            switch (control.variant) {
            case "primary":
                return hot ? Theme.primaryHover : Theme.primary;
            case "destructive":
                return hot ? Theme.destructiveHover : Theme.destructive;
            case "outline":
            case "ghost":
                return hot ? Theme.surfaceHover : "transparent";
            default:
                return hot ? Theme.surfaceMuted : Theme.surface;
            }
        }
        border.width: control.visualFocus ? Theme.focusWidth
                                          : (control.variant === "secondary" || control.variant === "outline" ? 1 : 0)
        border.color: control.visualFocus ? Theme.focus : Theme.inputBorder

        // A focused filled button keeps its fill: the ring sits just outside.
        Rectangle {
            visible: control.visualFocus && control.filled
            anchors.fill: parent
            anchors.margins: -3
            radius: Theme.radius + 3
            color: "transparent"
            border.width: Theme.focusWidth
            border.color: Theme.focus
        }
    }

    // Presses land here while busy, so the button cannot fire twice.
    MouseArea {
        anchors.fill: parent
        enabled: control.busy
        visible: control.busy
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        cursorShape: Qt.BusyCursor
    }
}
