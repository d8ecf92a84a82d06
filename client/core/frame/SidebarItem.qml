import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// One navigation entry: title, optional marker ("Soon", "Legacy") and badge;
// an entry with sub-items opens them below itself.
ColumnLayout {
    id: root

    required property var entry
    readonly property bool entryActive: Navigation.sidebarActive[entry.key] === true
    property bool expanded: entryActive

    // Arriving at the entry opens it and leaving closes it, whatever was clicked before.
    onEntryActiveChanged: expanded = entryActive

    component EntryButton: AbstractButton {
        id: button

        required property var entryData
        readonly property bool active: Navigation.sidebarActive[entryData.key] === true
        property int depth: 0
        property bool parentEntry: false
        property bool open: false

        objectName: "sidebarItem:" + (depth > 0 ? "sub:" : "") + entryData.title
        Layout.fillWidth: true
        implicitHeight: 30
        focusPolicy: Qt.StrongFocus
        Accessible.name: entryData.title

        LinkTap {
            address: button.entryData.url
            title: button.entryData.title
        }

        background: Rectangle {
            radius: Theme.radius
            color: button.active && !button.parentEntry ? Theme.surfaceMuted
                 : button.hovered ? Qt.rgba(Theme.border.r, Theme.border.g, Theme.border.b, 0.45) : "transparent"
            border.width: button.visualFocus ? 2 : 0
            border.color: Theme.focus

            Rectangle {
                visible: button.active && !button.parentEntry
                x: 0
                width: 3
                height: parent.height - 10
                anchors.verticalCenter: parent.verticalCenter
                radius: 2
                color: Theme.primary
            }
        }
        contentItem: RowLayout {
            spacing: 6

            Item { implicitWidth: 8 + button.depth * 14 }
            AppLabel {
                Layout.fillWidth: true
                text: button.entryData.title
                elide: Text.ElideRight
                font.pixelSize: 13
                font.weight: button.active ? Font.DemiBold : Font.Normal
                color: button.active ? Theme.text : Theme.mutedText
            }
            Rectangle {
                visible: button.entryData.marker !== ""
                radius: height / 2
                implicitWidth: markerText.implicitWidth + 10
                implicitHeight: 16
                color: Theme.surfaceMuted
                border.color: Theme.border

                AppLabel {
                    id: markerText

                    anchors.centerIn: parent
                    text: button.entryData.marker
                    font.pixelSize: 10
                    color: Theme.mutedText
                }
            }
            Rectangle {
                objectName: "sidebarBadge:" + button.entryData.title
                visible: button.entryData.badge !== undefined && button.entryData.badge !== 0
                radius: height / 2
                implicitWidth: Math.max(18, badgeText.implicitWidth + 10)
                implicitHeight: 18
                color: button.entryData.badgeTone === "warning" ? "#d97706"
                     : button.entryData.badgeTone === "danger" ? Theme.danger : Theme.primary

                AppLabel {
                    id: badgeText

                    anchors.centerIn: parent
                    text: button.entryData.badge
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: "white"
                }
            }
            AppLabel {
                visible: button.parentEntry
                text: button.open ? "\u25be" : "\u25b8"
                color: Theme.mutedText
                font.pixelSize: 11
                rightPadding: 6
            }
        }
    }

    spacing: 1

    EntryButton {
        entryData: root.entry
        parentEntry: root.entry.children.length > 0
        open: root.expanded
        onClicked: {
            if (parentEntry && active) {
                root.expanded = !root.expanded;
                return;
            }
            root.expanded = true;
            Router.follow(root.entry.url, root.entry.title);
        }
    }
    Repeater {
        model: root.expanded ? root.entry.children : []

        delegate: EntryButton {
            required property var modelData

            entryData: modelData
            depth: 1
            onClicked: Router.follow(modelData.url, modelData.title)
        }
    }
}
