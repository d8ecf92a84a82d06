import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// The user's start screen: every organisation with its projects, as a list,
// as tiles or in detail (ten projects a page).
Rectangle {
    id: root

    readonly property string pageTitle: "Dashboard"
    property var toasts: null
    readonly property var active: Navigation.activeOrganisation

    component ProjectMark: Rectangle {
        property string name
        property string logo
        property int size: 36

        implicitWidth: size
        implicitHeight: size
        radius: 8
        color: Theme.dark ? "#1e293b" : "#eef2ff"

        Image {
            id: image

            anchors.fill: parent
            anchors.margins: 3
            fillMode: Image.PreserveAspectFit
            source: Navigation.imageUrl(parent.logo)
            visible: status === Image.Ready
        }
        AppLabel {
            anchors.centerIn: parent
            visible: !image.visible
            text: parent.name.split(" ").filter(w => w.length > 0).slice(0, 2).map(w => w.charAt(0)).join("").toUpperCase()
            font.pixelSize: parent.size * 0.36
            font.weight: Font.DemiBold
            color: Theme.dark ? "#c7d2fe" : "#4338ca"
        }
    }
    component ArchivedBadge: Rectangle {
        implicitWidth: archivedText.implicitWidth + 12
        implicitHeight: 20
        radius: 10
        color: Theme.surfaceMuted
        border.color: Theme.border

        AppLabel {
            id: archivedText

            anchors.centerIn: parent
            text: "Archived"
            font.pixelSize: 11
            color: Theme.mutedText
        }
    }
    component OrganisationHeader: RowLayout {
        required property var organisation

        Layout.fillWidth: true
        spacing: 12

        ProjectMark {
            name: organisation.name
            logo: organisation.photoUrl || ""
            size: 32
        }
        AppLabel {
            Layout.fillWidth: true
            text: organisation.name
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: Theme.text
            elide: Text.ElideRight
        }
        AppLabel {
            text: organisation.projects.length === 1 ? "1 project" : organisation.projects.length + " projects"
            font.pixelSize: 12
            color: Theme.mutedText
        }
        AppButton {
            objectName: "createProject"
            visible: root.active && root.active.id === organisation.id && root.active.canCreateProjects
            variant: "secondary"
            text: "Create Project"
            onClicked: Router.push("/add-project")
        }
    }
    function subtitleOf(project) {
        return [project.code || "", [project.city || "", project.state || ""].filter(s => s).join(", ")]
            .filter(s => s).join("  \u00b7  ");
    }
    function projectAddress(project, organisation) {
        return "/" + (project.organisationId || organisation.id) + "/" + project.projectId + "/dashboard";
    }
    function open(project, organisation) {
        Router.follow(projectAddress(project, organisation), project.name || "");
    }

    objectName: "dashboardPage"
    color: Theme.background

    DashboardController {
        id: controller

        onToastRequested: (kind, message) => { if (root.toasts) root.toasts.show(kind, message); }
        Component.onCompleted: reload()
    }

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

                ColumnLayout {
                    spacing: 2

                    AppLabel {
                        objectName: "dashboardTitle"
                        text: "Organisations & Projects"
                        font.pixelSize: Theme.titleFontSize
                        font.weight: Font.DemiBold
                        color: Theme.text
                    }
                    AppLabel {
                        text: "Welcome back" + (Session.user.firstName ? ", " + Session.user.firstName : "")
                              + ". Pick up where you left off."
                        font.pixelSize: 13
                        color: Theme.mutedText
                    }
                }
                Item {
                    Layout.fillWidth: true
                }
                // The view modes as one segmented control.
                Rectangle {
                    implicitWidth: modes.implicitWidth + 6
                    implicitHeight: 34
                    radius: Theme.radius
                    color: Theme.surfaceMuted

                    Row {
                        id: modes

                        anchors.centerIn: parent
                        spacing: 2

                        Repeater {
                            model: [["List", "list"], ["Tile", "tile"], ["Detailed", "detailed"]]

                            delegate: AbstractButton {
                                id: mode

                                required property var modelData

                                objectName: "viewMode:" + modelData[1]
                                width: 78
                                height: 28
                                enabled: !controller.changingMode
                                checked: controller.viewMode === modelData[1]
                                Accessible.name: modelData[0]
                                onClicked: controller.setViewMode(modelData[1])

                                background: Rectangle {
                                    radius: Theme.radius - 1
                                    color: mode.checked ? Theme.surface : "transparent"
                                    border.width: mode.visualFocus ? 2 : (mode.checked ? 1 : 0)
                                    border.color: mode.visualFocus ? Theme.focus : Theme.border
                                }
                                contentItem: AppLabel {
                                    text: mode.modelData[0]
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    font.pixelSize: 13
                                    font.weight: mode.checked ? Font.DemiBold : Font.Normal
                                    color: mode.checked ? Theme.text : Theme.mutedText
                                }
                            }
                        }
                    }
                }
            }

            // Loading: the shape of what is coming.
            CachedBanner {
                Layout.fillWidth: true
                load: controller.screen
            }
            Repeater {
                model: controller.loading ? 3 : 0

                delegate: Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 120
                    radius: 10
                    color: Theme.surfaceMuted
                    opacity: 0.7
                }
            }
            ScreenStatus {
                objectName: "dashboardStatus"
                Layout.fillWidth: true
                load: controller.screen
                skeleton: false
            }
            ColumnLayout {
                objectName: "dashboardError"
                Layout.fillWidth: true
                visible: controller.screen.state === "ready" && controller.error !== ""
                spacing: 10

                AppLabel {
                    text: controller.error
                    color: Theme.danger
                    font.pixelSize: 13
                }
                AppButton {
                    variant: "secondary"
                    text: "Retry"
                    onClicked: controller.reload()
                }
            }

            // List and tile modes: one card per organisation.
            Repeater {
                model: controller.viewMode === "detailed" || controller.screen.state !== "ready" ? []
                                                                                                : controller.organisations

                delegate: Rectangle {
                    id: card

                    required property var modelData

                    objectName: "organisationCard:" + modelData.name
                    Layout.fillWidth: true
                    implicitHeight: cardBody.implicitHeight + 32
                    radius: 10
                    color: Theme.surface
                    border.color: Theme.border

                    ColumnLayout {
                        id: cardBody

                        x: 16
                        y: 16
                        width: parent.width - 32
                        spacing: 12

                        OrganisationHeader {
                            organisation: card.modelData
                        }
                        AppLabel {
                            objectName: "noHostedProjects"
                            visible: card.modelData.projects.length === 0
                            text: "No hosted projects"
                            font.pixelSize: 13
                            color: Theme.mutedText
                        }
                        // List mode
                        ColumnLayout {
                            Layout.fillWidth: true
                            visible: controller.viewMode === "list"
                            spacing: 0

                            Repeater {
                                model: controller.viewMode === "list" ? card.modelData.projects : []

                                delegate: ItemDelegate {
                                    id: row

                                    required property var modelData
                                    required property int index

                                    objectName: "projectRow:" + modelData.name
                                    Layout.fillWidth: true
                                    implicitHeight: 52
                                    onClicked: root.open(modelData, card.modelData)

                                    LinkTap {
                                        address: root.projectAddress(row.modelData, card.modelData)
                                        title: row.modelData.name || ""
                                    }

                                    background: Rectangle {
                                        color: row.hovered ? Theme.surfaceMuted : "transparent"
                                        radius: Theme.radius
                                        Rectangle {
                                            visible: row.index > 0
                                            width: parent.width
                                            height: 1
                                            color: Theme.border
                                        }
                                    }
                                    contentItem: RowLayout {
                                        spacing: 12
                                        opacity: row.modelData.isArchived ? 0.65 : 1

                                        ProjectMark {
                                            name: row.modelData.name
                                            logo: row.modelData.logo || ""
                                        }
                                        ColumnLayout {
                                            Layout.fillWidth: true
                                            spacing: 1

                                            AppLabel {
                                                Layout.fillWidth: true
                                                text: row.modelData.name
                                                font.pixelSize: 14
                                                font.weight: Font.Medium
                                                color: Theme.text
                                            }
                                            AppLabel {
                                                Layout.fillWidth: true
                                                visible: text !== ""
                                                text: root.subtitleOf(row.modelData)
                                                font.pixelSize: 12
                                                color: Theme.mutedText
                                            }
                                        }
                                        ArchivedBadge {
                                            visible: row.modelData.isArchived
                                        }
                                        AppLabel {
                                            text: "\u203a"
                                            font.pixelSize: 18
                                            color: Theme.mutedText
                                        }
                                    }
                                }
                            }
                        }
                        // Tile mode
                        Flow {
                            Layout.fillWidth: true
                            visible: controller.viewMode === "tile"
                            spacing: 12

                            Repeater {
                                model: controller.viewMode === "tile" ? card.modelData.projects : []

                                delegate: AbstractButton {
                                    id: tile

                                    required property var modelData

                                    objectName: "projectTile:" + modelData.name
                                    width: 220
                                    height: 132
                                    Accessible.name: modelData.name
                                    onClicked: root.open(modelData, card.modelData)

                                    LinkTap {
                                        address: root.projectAddress(tile.modelData, card.modelData)
                                        title: tile.modelData.name || ""
                                    }

                                    background: Rectangle {
                                        radius: 10
                                        color: tile.hovered ? Theme.surfaceMuted : Theme.surface
                                        border.color: tile.visualFocus ? Theme.focus : Theme.border
                                        border.width: tile.visualFocus ? 2 : 1
                                    }
                                    contentItem: ColumnLayout {
                                        spacing: 6
                                        opacity: tile.modelData.isArchived ? 0.65 : 1

                                        ProjectMark {
                                            Layout.margins: 4
                                            name: tile.modelData.name
                                            logo: tile.modelData.logo || ""
                                            size: 44
                                        }
                                        AppLabel {
                                            Layout.fillWidth: true
                                            Layout.leftMargin: 4
                                            text: tile.modelData.name
                                            elide: Text.ElideRight
                                            font.pixelSize: 14
                                            font.weight: Font.Medium
                                            color: Theme.text
                                        }
                                        RowLayout {
                                            Layout.leftMargin: 4
                                            Layout.fillWidth: true

                                            AppLabel {
                                                Layout.fillWidth: true
                                                text: root.subtitleOf(tile.modelData)
                                                elide: Text.ElideRight
                                                font.pixelSize: 12
                                                color: Theme.mutedText
                                            }
                                            ArchivedBadge {
                                                visible: tile.modelData.isArchived
                                            }
                                        }
                                        Item { Layout.fillHeight: true }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // Detailed mode: the projects of this page under their organisations.
            Rectangle {
                objectName: "detailedTable"
                Layout.fillWidth: true
                visible: controller.viewMode === "detailed" && controller.screen.state === "ready" && controller.error === ""
                implicitHeight: detailed.implicitHeight + 2
                radius: 10
                color: Theme.surface
                border.color: Theme.border

                ColumnLayout {
                    id: detailed

                    x: 1
                    y: 1
                    width: parent.width - 2
                    spacing: 0

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.margins: 12
                        spacing: 12

                        AppLabel { Layout.preferredWidth: 320; text: "Project"; font.pixelSize: 12; font.weight: Font.DemiBold; color: Theme.mutedText }
                        AppLabel { Layout.preferredWidth: 120; text: "Code"; font.pixelSize: 12; font.weight: Font.DemiBold; color: Theme.mutedText }
                        AppLabel { Layout.fillWidth: true; text: "Location"; font.pixelSize: 12; font.weight: Font.DemiBold; color: Theme.mutedText }
                        AppLabel { Layout.preferredWidth: 90; text: "Status"; font.pixelSize: 12; font.weight: Font.DemiBold; color: Theme.mutedText }
                    }
                    Repeater {
                        model: controller.viewMode === "detailed" ? controller.detailedGroups : []

                        delegate: ColumnLayout {
                            id: group

                            required property var modelData

                            Layout.fillWidth: true
                            spacing: 0

                            Rectangle {
                                Layout.fillWidth: true
                                implicitHeight: 30
                                color: Theme.surfaceMuted

                                AppLabel {
                                    x: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: group.modelData.name
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                    color: Theme.text
                                }
                            }
                            Repeater {
                                model: group.modelData.projects

                                delegate: ItemDelegate {
                                    id: line

                                    required property var modelData

                                    Layout.fillWidth: true
                                    implicitHeight: 40
                                    onClicked: root.open(modelData, group.modelData)

                                    LinkTap {
                                        address: root.projectAddress(line.modelData, group.modelData)
                                        title: line.modelData.name || ""
                                    }
                                    background: Rectangle {
                                        color: line.hovered ? Theme.surfaceMuted : "transparent"
                                        Rectangle { width: parent.width; height: 1; color: Theme.border }
                                    }
                                    contentItem: RowLayout {
                                        spacing: 12

                                        AppLabel { Layout.preferredWidth: 320; text: line.modelData.name; elide: Text.ElideRight; font.pixelSize: 13; color: Theme.text }
                                        AppLabel { Layout.preferredWidth: 120; text: line.modelData.code || "\u2014"; font.pixelSize: 13; color: Theme.mutedText }
                                        AppLabel { Layout.fillWidth: true; text: [line.modelData.city || "", line.modelData.state || ""].filter(s => s).join(", ") || "\u2014"; elide: Text.ElideRight; font.pixelSize: 13; color: Theme.mutedText }
                                        AppLabel { Layout.preferredWidth: 90; text: line.modelData.isArchived ? "Archived" : "Active"; font.pixelSize: 13; color: line.modelData.isArchived ? Theme.mutedText : Theme.success }
                                    }
                                }
                            }
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.margins: 10
                        visible: controller.pageCount > 1

                        AppLabel {
                            objectName: "detailedFooter"
                            Layout.fillWidth: true
                            text: controller.footerText
                            font.pixelSize: 12
                            color: Theme.mutedText
                        }
                        AppButton {
                            variant: "secondary"
                            text: "Previous"
                            enabled: controller.page > 1
                            onClicked: controller.page = controller.page - 1
                        }
                        AppButton {
                            variant: "secondary"
                            text: "Next"
                            enabled: controller.page < controller.pageCount
                            onClicked: controller.page = controller.page + 1
                        }
                    }
                }
            }
        }
    }
}
