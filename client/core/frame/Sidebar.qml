import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// The left column of the frame: the organisation and project switcher, the
// search button, the navigation groups of the current section, the setup
// pills and the user menu. A public portal's has only its links.
Rectangle {
    id: root

    readonly property bool publicFrame: Router.frame === "public"

    signal contactRequested(string kind)
    signal joinRequested()
    signal closeRequested()

    objectName: "sidebar"
    implicitWidth: 256
    color: Theme.sidebarBackground

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Theme.border
    }
    ColumnLayout {
        anchors.fill: parent
        anchors.rightMargin: 1
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 8
            visible: !root.publicFrame
            spacing: 2

            OrgProjectSwitcher {
                Layout.fillWidth: true
                onJoinRequested: root.joinRequested()
            }
            ToolButton {
                id: closeSidebar

                objectName: "closeSidebar"
                implicitWidth: 28
                text: "\u00ab"
                font.pixelSize: 16
                Accessible.name: "Close sidebar"
                onClicked: root.closeRequested()

                background: Rectangle {
                    radius: Theme.radius
                    color: closeSidebar.hovered ? Theme.surfaceMuted : "transparent"
                }
                contentItem: AppText {
                    text: closeSidebar.text
                    font: closeSidebar.font
                    color: Theme.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
        AbstractButton {
            id: searchButton

            objectName: "sidebarSearchButton"
            visible: !root.publicFrame
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.bottomMargin: 12
            implicitHeight: 32
            Accessible.name: "Search"
            onClicked: GlobalSearch.open = true

            background: Rectangle {
                radius: Theme.radius
                color: Theme.surface
                border.color: searchButton.visualFocus ? Theme.focus : Theme.border
                border.width: searchButton.visualFocus ? 2 : 1
            }
            contentItem: RowLayout {
                spacing: 8

                AppLabel {
                    Layout.leftMargin: 10
                    text: "\u2315"
                    color: Theme.mutedText
                    font.pixelSize: 15
                }
                AppLabel {
                    objectName: "sidebarSearchLabel"
                    Layout.fillWidth: true
                    // The shortcut as this system writes it: Cmd on macOS, Ctrl elsewhere.
                    text: Qt.platform.os === "osx" ? "Search (\u2318K)" : "Search (Ctrl+K)"
                    color: Theme.mutedText
                    font.pixelSize: 13
                }
            }
        }
        Flickable {
            id: navigation

            Layout.fillWidth: true
            Layout.topMargin: root.publicFrame ? 12 : 0
            Layout.fillHeight: true
            contentHeight: groups.implicitHeight + 12
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            ColumnLayout {
                id: groups

                objectName: "sidebarGroups"
                x: 8
                width: navigation.width - 16
                spacing: 14

                Repeater {
                    model: Navigation.sidebarGroups

                    delegate: ColumnLayout {
                        required property var modelData

                        objectName: "sidebarGroup:" + modelData.title
                        Layout.fillWidth: true
                        spacing: 1

                        AppLabel {
                            Layout.leftMargin: 10
                            Layout.bottomMargin: 4
                            visible: text !== ""
                            text: modelData.title
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            font.letterSpacing: 0.4
                            color: Theme.mutedText
                        }
                        Repeater {
                            model: modelData.items

                            delegate: SidebarItem {
                                required property var modelData

                                Layout.fillWidth: true
                                entry: modelData
                            }
                        }
                    }
                }
            }
        }
        SetupPills {
            visible: !root.publicFrame
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
        }
        Rectangle {
            visible: !root.publicFrame
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.border
        }
        UserMenu {
            visible: !root.publicFrame
            Layout.fillWidth: true
            Layout.margins: 8
            onContactRequested: kind => root.contactRequested(kind)
        }
    }
}
