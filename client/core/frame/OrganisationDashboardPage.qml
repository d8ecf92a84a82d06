import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// An organisation's landing screen: its projects and the tools this user can open.
Rectangle {
    id: root

    readonly property var organisation: Navigation.organisationLayout.organisation || ({})
    readonly property var projects: Navigation.organisationLayout.projects || []
    readonly property string pageTitle: organisation.name || "Organisation Dashboard"
    // Offline on an organisation never opened here: nothing about it to show.
    readonly property bool unavailable: Navigation.organisationLoad.state === "notAvailable"
    property var toasts: null
    readonly property var tools: Navigation.sidebarGroups.filter(g => g.title === "Organisation Tools")

    objectName: "organisationDashboardPage"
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

            AppLabel {
                objectName: "organisationDashboardTitle"
                text: root.organisation.name || Navigation.switcherTitle
                font.pixelSize: Theme.titleFontSize
                font.weight: Font.DemiBold
                color: Theme.text
            }
            CachedBanner {
                Layout.fillWidth: true
                load: Navigation.organisationLoad
            }
            OfflinePanel {
                Layout.fillWidth: true
                visible: root.unavailable
                retrying: Navigation.organisationLoad.retrying
                onRetry: Navigation.organisationLoad.retry()
            }
            AppLabel {
                visible: !root.unavailable
                text: "Projects"
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.text
            }
            Rectangle {
                Layout.fillWidth: true
                visible: !root.unavailable
                implicitHeight: list.implicitHeight + 2
                radius: 10
                color: Theme.surface
                border.color: Theme.border

                ColumnLayout {
                    id: list

                    x: 1
                    y: 1
                    width: parent.width - 2
                    spacing: 0

                    AppLabel {
                        Layout.margins: 16
                        visible: root.projects.length === 0
                        text: "No hosted projects"
                        font.pixelSize: 13
                        color: Theme.mutedText
                    }
                    Repeater {
                        model: root.projects

                        delegate: ItemDelegate {
                            id: row

                            required property var modelData
                            required property int index

                            Layout.fillWidth: true
                            implicitHeight: 46
                            onClicked: Router.follow("/" + modelData.organisationId + "/" + modelData.projectId + "/dashboard",
                                                     modelData.name || "")

                            LinkTap {
                                address: "/" + row.modelData.organisationId + "/" + row.modelData.projectId + "/dashboard"
                                title: row.modelData.name || ""
                            }
                            background: Rectangle {
                                color: row.hovered ? Theme.surfaceMuted : "transparent"
                                Rectangle { visible: row.index > 0; width: parent.width; height: 1; color: Theme.border }
                            }
                            contentItem: RowLayout {
                                AppLabel {
                                    Layout.fillWidth: true
                                    leftPadding: 6
                                    text: row.modelData.name
                                    font.pixelSize: 14
                                    color: row.modelData.isArchived ? Theme.mutedText : Theme.text
                                }
                                AppLabel {
                                    text: row.modelData.isArchived ? "Archived" : "Active"
                                    font.pixelSize: 12
                                    color: row.modelData.isArchived ? Theme.mutedText : Theme.success
                                    rightPadding: 6
                                }
                            }
                        }
                    }
                }
            }
            AppLabel {
                visible: root.tools.length > 0 && !root.unavailable
                text: "Organisation Tools"
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.text
            }
            Flow {
                Layout.fillWidth: true
                spacing: 10

                Repeater {
                    model: root.tools.length > 0 && !root.unavailable ? root.tools[0].items : []

                    delegate: AbstractButton {
                        id: tile

                        required property var modelData

                        width: 200
                        height: 52
                        onClicked: Router.follow(modelData.url, modelData.title || "")

                        LinkTap {
                            address: tile.modelData.url
                            title: tile.modelData.title || ""
                        }
                        background: Rectangle {
                            radius: 10
                            color: tile.hovered ? Theme.surfaceMuted : Theme.surface
                            border.color: tile.visualFocus ? Theme.focus : Theme.border
                            border.width: tile.visualFocus ? 2 : 1
                        }
                        contentItem: AppLabel {
                            leftPadding: 12
                            text: tile.modelData.title + (tile.modelData.marker ? "  \u00b7  " + tile.modelData.marker : "")
                            verticalAlignment: Text.AlignVCenter
                            font.pixelSize: 13
                            color: Theme.text
                        }
                    }
                }
            }
        }
    }
}
