import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// Everything around a signed-in screen (and a public portal's): the sidebar, the offline and archived
// banners, the screen of the address, the search and contact dialogs. Below
// 768 pixels the sidebar becomes an overlay and a bottom bar appears.
Item {
    id: root

    property ToastHost toasts: null
    property bool overlayOpen: false
    readonly property bool narrow: width < 768
    readonly property bool publicFrame: Router.frame === "public"
    readonly property string pageTitle: content.item && content.item.pageTitle ? content.item.pageTitle : ""

    objectName: "appFrame"

    // Wide: the sidebar stands left of the screen. Narrow: it lies over the
    // screen while opened from the bottom bar's "More".
    ColumnLayout {
        x: root.narrow ? 0 : root.publicFrame || Appearance.sidebarOpen ? sidebar.width : rail.width
        width: root.width - x
        height: root.height
        spacing: 0

        Rectangle {
            objectName: "offlineBanner"
            Layout.fillWidth: true
            visible: !NetworkStatus.isOnline
            implicitHeight: 32
            color: Theme.danger

            AppLabel {
                anchors.centerIn: parent
                text: "You're offline"
                color: "white"
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }
        Rectangle {
            objectName: "archivedBanner"
            Layout.fillWidth: true
            visible: Router.projectId !== "" && Navigation.isArchived
            implicitHeight: 32
            color: Theme.dark ? "#422006" : "#fef3c7"

            AppLabel {
                anchors.centerIn: parent
                text: "This project is archived and read-only"
                color: Theme.dark ? "#fde68a" : "#92400e"
                font.pixelSize: 13
                font.weight: Font.Medium
            }
        }
        Loader {
            id: content

            objectName: "contentLoader"
            Layout.fillWidth: true
            Layout.fillHeight: true
            source: Router.pageFound ? Router.page : "NotAvailablePage.qml"
            onLoaded: if (item.toasts !== undefined) item.toasts = root.toasts
        }
        Rectangle {
            id: bottomBar

            objectName: "bottomBar"
            Layout.fillWidth: true
            visible: root.narrow && !root.publicFrame
            implicitHeight: 64
            color: Theme.surface

            Rectangle { width: parent.width; height: 1; color: Theme.border }
            RowLayout {
                anchors.fill: parent
                spacing: 0

                Repeater {
                    model: Router.projectId !== "" ? ["Dashboard", "Mail", "Search", "AI Chat", "More"]
                         : Router.organisationId !== "" ? ["Dashboard", "Search", "Directory", "More"]
                         : ["Dashboard", "Search", "More"]

                    delegate: ToolButton {
                        id: barEntry

                        required property string modelData

                        objectName: "bottomBar:" + modelData
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        text: modelData
                        font.pixelSize: 12
                        onClicked: {
                            if (modelData === "Search")
                                GlobalSearch.open = true;
                            else if (modelData === "More")
                                root.overlayOpen = true;
                            else
                                Router.push(Navigation.prefixed(modelData === "Dashboard" ? "/dashboard"
                                                                : modelData === "Mail" ? "/mail"
                                                                : modelData === "AI Chat" ? "/chat" : "/directory"));
                        }

                        contentItem: AppText {
                            text: barEntry.text
                            font: barEntry.font
                            color: Theme.text
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        // The project's overdue mail, once the service has counted it.
                        Rectangle {
                            objectName: "bottomBarBadge:" + barEntry.modelData
                            visible: barEntry.modelData === "Mail" && Navigation.mailBadgeText !== ""
                            x: parent.width / 2 + 14
                            y: 10
                            width: Math.max(18, badgeText.implicitWidth + 8)
                            height: 18
                            radius: 9
                            color: Theme.danger

                            AppLabel {
                                id: badgeText

                                anchors.centerIn: parent
                                text: Navigation.mailBadgeText
                                color: "white"
                                font.pixelSize: 11
                                font.weight: Font.DemiBold
                            }
                        }
                    }
                }
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        visible: root.narrow && root.overlayOpen
        color: Theme.overlay

        TapHandler {
            onTapped: root.overlayOpen = false
        }
    }
    // The closed sidebar leaves a rail with the way back and the search.
    Rectangle {
        id: rail

        objectName: "sidebarRail"
        width: 48
        height: root.height
        visible: !root.publicFrame && !root.narrow && !Appearance.sidebarOpen
        color: Theme.sidebarBackground

        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: Theme.border
        }
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 12
            spacing: 8

            ToolButton {
                id: openSidebar

                objectName: "openSidebar"
                text: "\u00bb"
                font.pixelSize: 18
                Accessible.name: "Open sidebar"
                onClicked: Appearance.sidebarOpen = true

                background: Rectangle {
                    radius: Theme.radius
                    color: openSidebar.hovered ? Theme.surfaceMuted : "transparent"
                }
                contentItem: AppText {
                    text: openSidebar.text
                    font: openSidebar.font
                    color: Theme.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
            ToolButton {
                id: railSearch

                text: "\u2315"
                font.pixelSize: 16
                Accessible.name: "Search"
                onClicked: GlobalSearch.open = true

                background: Rectangle {
                    radius: Theme.radius
                    color: railSearch.hovered ? Theme.surfaceMuted : "transparent"
                }
                contentItem: AppText {
                    text: railSearch.text
                    font: railSearch.font
                    color: Theme.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }
    Sidebar {
        id: sidebar

        height: root.height
        // The public portals always show their links beside a wide screen.
        visible: root.publicFrame ? !root.narrow : root.narrow ? root.overlayOpen : Appearance.sidebarOpen
        onContactRequested: kind => { root.overlayOpen = false; contact.make().openFor(kind); }
        onJoinRequested: { root.overlayOpen = false; join.make().open(); }
        onCloseRequested: {
            if (root.narrow)
                root.overlayOpen = false;
            else
                Appearance.sidebarOpen = false;
        }
    }
    // The dialogs are made when first opened.
    LazyPopup {
        needed: GlobalSearch.open
        sourceComponent: Component {
            SearchDialog {}
        }
    }
    LazyPopup {
        id: contact

        sourceComponent: Component {
            ContactDialog {}
        }
    }
    LazyPopup {
        id: join

        sourceComponent: Component {
            JoinOrganisationDialog {
                toasts: root.toasts
            }
        }
    }
    Shortcut {
        sequences: ["Ctrl+B"]
        context: Qt.ApplicationShortcut
        onActivated: Appearance.sidebarOpen = !Appearance.sidebarOpen
    }
    Binding {
        target: Navigation
        property: "bottomBarShown"
        value: root.narrow && !root.publicFrame
    }
    Connections {
        target: Navigation

        function onToastRequested(kind, message) { if (root.toasts) root.toasts.show(kind, message); }
    }
    Connections {
        target: Router

        // A new screen is drawn; the overlaid sidebar closes.
        function onAddressChanged() { root.overlayOpen = false; }
    }
}
