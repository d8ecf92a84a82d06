import QtQuick

// A round picture of a person: the image at `source` when it loads, else the
// initials of `name` on a colour that always comes out the same for a name.
// `size`: "xs" 20, "sm" 24, "md" 32 (default), "lg" 40, "xl" 56.
Item {
    id: root

    property url source
    property string name
    property string size: "md"

    readonly property int diameter: ({ "xs": 20, "sm": 24, "md": 32, "lg": 40, "xl": 56 })[size] || 32
    readonly property string initials: {
        const words = name.trim().split(/\s+/).filter((w) => w.length > 0);
        if (words.length === 0)
            return "?";
        const first = words[0].charAt(0);
        const last = words.length > 1 ? words[words.length - 1].charAt(0) : "";
        return (first + last).toUpperCase();
    }
    readonly property color tint: {
        const palette = ["#2563eb", "#7c3aed", "#db2777", "#dc2626", "#ea580c", "#ca8a04", "#16a34a", "#0d9488",
                         "#0891b2", "#4f46e5"];
        let hash = 0;
        for (let i = 0; i < name.length; ++i)
            hash = (hash * 31 + name.charCodeAt(i)) % 2147483647;
        return palette[hash % palette.length];
    }
    readonly property bool showsImage: picture.status === Image.Ready

    implicitWidth: diameter
    implicitHeight: diameter
    Accessible.role: Accessible.Graphic
    Accessible.name: name

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        visible: !root.showsImage
        color: root.tint

        AppText {
            anchors.centerIn: parent
            text: root.initials
            color: "#ffffff"
            font.pixelSize: Math.round(root.diameter * 0.4)
            font.weight: Font.DemiBold
        }
    }
    // Loads the picture; the canvas draws it clipped to a circle.
    Image {
        id: picture

        visible: false
        source: root.source
        sourceSize.width: root.diameter * 2
        sourceSize.height: root.diameter * 2
        asynchronous: true
        onStatusChanged: if (status === Image.Ready) round.requestPaint()
    }
    Canvas {
        id: round

        anchors.fill: parent
        visible: root.showsImage
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            ctx.beginPath();
            ctx.arc(width / 2, height / 2, width / 2, 0, 2 * Math.PI);
            ctx.closePath();
            ctx.clip();
            ctx.drawImage(picture, 0, 0, width, height);
        }
        onWidthChanged: requestPaint()
    }
}
