import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// A project's landing screen: what the project is, the modules this user can
// open (with their counts), their access and the project's set-up progress.
Rectangle {
    id: root

    readonly property var project: Navigation.projectLayout.project || ({})
    readonly property var access: Navigation.projectLayout.projectAccess || ({})
    readonly property string pageTitle: project.name || "Project Dashboard"
    // Offline on a project never opened here: nothing about it to show.
    readonly property bool unavailable: Navigation.projectLoad.state === "notAvailable"
    property var toasts: null
    readonly property var moduleGroups: Navigation.sidebarGroups.filter(
        g => g.title !== "Dashboard" && g.title !== "Project Settings")

    objectName: "projectDashboardPage"
    color: Theme.background

    Flickable {
        id: flick

        anchors.fill: parent
        contentHeight: body.implicitHeight + 64
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: body

            x: 32
            y: 28
            width: Math.min(flick.width - 64, 1100)
            spacing: 20

            RowLayout {
                Layout.fillWidth: true
                spacing: 16

                Rectangle {
                    implicitWidth: 56
                    implicitHeight: 56
                    radius: 12
                    color: Theme.dark ? "#1e293b" : "#eef2ff"

                    Image {
                        id: logo

                        anchors.fill: parent
                        anchors.margins: 4
                        fillMode: Image.PreserveAspectFit
                        source: Navigation.imageUrl(root.project.logo || "")
                        visible: status === Image.Ready
                    }
                    AppLabel {
                        anchors.centerIn: parent
                        visible: !logo.visible
                        text: (root.project.name || "").split(" ").filter(w => w).slice(0, 2).map(w => w.charAt(0)).join("").toUpperCase()
                        font.pixelSize: 20
                        font.weight: Font.DemiBold
                        color: Theme.dark ? "#c7d2fe" : "#4338ca"
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2

                    AppLabel {
                        objectName: "projectDashboardTitle"
                        text: root.project.name || Navigation.switcherTitle
                        font.pixelSize: Theme.titleFontSize
                        font.weight: Font.DemiBold
                        color: Theme.text
                    }
                    AppLabel {
                        text: [root.project.code || "", Navigation.switcherSubtitle].filter(s => s).join("  \u00b7  ")
                        font.pixelSize: 13
                        color: Theme.mutedText
                    }
                }
                AppBadge {
                    objectName: "projectStatus"
                    visible: !root.unavailable
                    badgeStyle: Navigation.isArchived ? "secondary" : "success"
                    text: Navigation.isArchived ? "Archived" : "Active"
                }
            }

            CachedBanner {
                Layout.fillWidth: true
                load: Navigation.projectLoad
            }
            OfflinePanel {
                Layout.fillWidth: true
                visible: root.unavailable
                retrying: Navigation.projectLoad.retrying
                onRetry: Navigation.projectLoad.retry()
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 16
                visible: !root.unavailable

                Repeater {
                    // Counts show once the service has counted them.
                    model: {
                        const tiles = [["Your role", root.access.templateName || "\u2014"],
                                       ["Your organisation", root.access.isGuest ? "Guest" : "Host"]];
                        const counts = Navigation.badgeCounts;
                        if (counts.openObservationCount !== undefined)
                            tiles.push(["Open observations", String(counts.openObservationCount)]);
                        if (counts.pendingSubmittalReviewCount !== undefined)
                            tiles.push(["Submittals to review", String(counts.pendingSubmittalReviewCount)]);
                        return tiles;
                    }

                    delegate: Rectangle {
                        required property var modelData

                        Layout.fillWidth: true
                        implicitHeight: 76
                        radius: 10
                        color: Theme.surface
                        border.color: Theme.border

                        ColumnLayout {
                            anchors.fill: parent
                            anchors.margins: 14
                            spacing: 4

                            AppLabel {
                                text: modelData[0]
                                font.pixelSize: 12
                                color: Theme.mutedText
                            }
                            AppLabel {
                                Layout.fillWidth: true
                                text: modelData[1]
                                elide: Text.ElideRight
                                font.pixelSize: 18
                                font.weight: Font.DemiBold
                                color: Theme.text
                            }
                        }
                    }
                }
            }

            AppLabel {
                visible: !root.unavailable
                text: "Modules"
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.text
            }
            AppLabel {
                visible: root.moduleGroups.length === 0 && !root.unavailable
                text: "No modules are available to you in this project."
                font.pixelSize: 13
                color: Theme.mutedText
            }
            Repeater {
                model: root.unavailable ? [] : root.moduleGroups

                delegate: ColumnLayout {
                    id: group

                    required property var modelData

                    Layout.fillWidth: true
                    spacing: 8

                    AppLabel {
                        text: group.modelData.title
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: Theme.mutedText
                    }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 10

                        Repeater {
                            model: group.modelData.items

                            delegate: AbstractButton {
                                id: tile

                                required property var modelData

                                objectName: "moduleTile:" + modelData.title
                                width: 200
                                height: 56
                                Accessible.name: modelData.title
                                onClicked: Router.follow(modelData.url, modelData.title)

                                LinkTap {
                                    address: tile.modelData.url
                                    title: tile.modelData.title
                                }

                                background: Rectangle {
                                    radius: 10
                                    color: tile.hovered ? Theme.surfaceMuted : Theme.surface
                                    border.color: tile.visualFocus ? Theme.focus : Theme.border
                                    border.width: tile.visualFocus ? 2 : 1
                                }
                                contentItem: RowLayout {
                                    spacing: 10

                                    Rectangle {
                                        Layout.leftMargin: 4
                                        implicitWidth: 30
                                        implicitHeight: 30
                                        radius: 8
                                        color: Theme.dark ? "#1e293b" : "#f1f5f9"

                                        AppLabel {
                                            anchors.centerIn: parent
                                            text: tile.modelData.title.charAt(0)
                                            font.pixelSize: 14
                                            font.weight: Font.DemiBold
                                            color: Theme.primary
                                        }
                                    }
                                    AppLabel {
                                        Layout.fillWidth: true
                                        text: tile.modelData.title
                                        elide: Text.ElideRight
                                        font.pixelSize: 13
                                        font.weight: Font.Medium
                                        color: Theme.text
                                    }
                                    Rectangle {
                                        visible: tile.modelData.badge > 0
                                        Layout.rightMargin: 4
                                        implicitWidth: Math.max(20, count.implicitWidth + 10)
                                        implicitHeight: 20
                                        radius: 10
                                        color: Theme.primary

                                        AppLabel {
                                            id: count

                                            anchors.centerIn: parent
                                            text: tile.modelData.badge
                                            font.pixelSize: 11
                                            color: "white"
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
