import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// The button at the top of the sidebar: where the user is, and a searchable
// list of everywhere they can go.
AbstractButton {
    id: root

    readonly property bool hasOrganisation: (Session.user.organisationId || "") !== ""
    readonly property var active: Navigation.activeOrganisation
    property string filter: ""

    signal joinRequested()

    function matches(text) {
        return filter.trim() === "" || text.toLowerCase().indexOf(filter.trim().toLowerCase()) >= 0;
    }
    function rows() {
        const out = [];
        if (!hasOrganisation) {
            out.push({ kind: "action", label: "Dashboard", url: "/dashboard" });
            out.push({ kind: "action", label: "Create Organisation", url: "/add-org" });
            out.push({ kind: "join", label: "Join Organisation" });
            return out;
        }
        if (matches("Dashboard"))
            out.push({ kind: "action", label: "Dashboard", url: "/dashboard" });
        if (active && active.id && matches(active.name))
            out.push({ kind: "organisation", label: active.name, url: "/" + active.id + "/dashboard", logo: active.logo || "" });
        const groups = Navigation.organisations;
        for (let g = 0; g < groups.length; ++g) {
            const projects = groups[g].projects.filter(p => matches(p.name) || matches(groups[g].name));
            if (projects.length === 0)
                continue;
            out.push({ kind: "heading", label: groups[g].name });
            for (const p of projects)
                out.push({ kind: "project", label: p.name + (p.isArchived ? " (Archived)" : ""), dimmed: p.isArchived,
                           url: "/" + p.organisationId + "/" + p.projectId + "/dashboard", logo: p.logo || "" });
        }
        if (active && active.canCreateProjects)
            out.push({ kind: "action", label: "Add project", url: "/add-project" });
        return out;
    }

    objectName: "orgProjectSwitcher"
    implicitHeight: 48
    Accessible.name: Navigation.switcherTitle
    onClicked: switcher.make().open()

    background: Rectangle {
        radius: Theme.radius
        color: root.hovered || switcher.shown ? Theme.surfaceMuted : "transparent"
        border.width: root.visualFocus ? 2 : 0
        border.color: Theme.focus
    }
    contentItem: RowLayout {
        spacing: 10

        Rectangle {
            Layout.leftMargin: 6
            implicitWidth: 32
            implicitHeight: 32
            radius: 8
            color: Theme.primary

            Image {
                id: logo

                anchors.fill: parent
                anchors.margins: 2
                fillMode: Image.PreserveAspectFit
                source: Navigation.imageUrl(Navigation.organisationLayout.organisation
                                            ? (Navigation.organisationLayout.organisation.logo || "") : "")
                visible: status === Image.Ready
            }
            AppLabel {
                anchors.centerIn: parent
                visible: !logo.visible
                text: Navigation.currentTitle !== "" ? Navigation.currentTitle.charAt(0).toUpperCase() : "\u25a6"
                color: "white"
                font.weight: Font.Bold
                font.pixelSize: 15
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0

            AppLabel {
                objectName: "switcherTitle"
                Layout.fillWidth: true
                text: !root.hasOrganisation && Router.path !== "/dashboard" ? "Create or join organisation"
                                                                           : Navigation.switcherTitle
                elide: Text.ElideRight
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.text
            }
            AppLabel {
                objectName: "switcherSubtitle"
                Layout.fillWidth: true
                visible: text !== "" && Router.projectId !== ""
                text: Navigation.switcherSubtitle
                elide: Text.ElideRight
                font.pixelSize: 12
                color: Theme.mutedText
            }
        }
        AppLabel {
            Layout.rightMargin: 8
            text: "\u21f5"
            color: Theme.mutedText
        }
    }

    // Made when first opened.
    LazyPopup {
        id: switcher

        sourceComponent: Component {
            Popup {
                id: popup

                objectName: "switcherPopup"
                y: root.height + 4
                width: Math.max(root.width, 280)
                height: Math.min(420, content.implicitHeight + 16)
                padding: 8
                focus: true
                onOpened: { root.filter = ""; search.forceActiveFocus(); list.currentIndex = 0; }

                background: Rectangle {
                    radius: 8
                    color: Theme.surface
                    border.color: Theme.border
                }
                ColumnLayout {
                    id: content

                    anchors.fill: parent
                    spacing: 6

                    TextField {
                        id: search

                        objectName: "switcherSearch"
                        Layout.fillWidth: true
                        visible: root.hasOrganisation
                        placeholderText: "Search projects..."
                        font.pixelSize: 13
                        color: Theme.text
                        placeholderTextColor: Theme.mutedText
                        onTextChanged: { root.filter = text; list.currentIndex = 0; }
                        Keys.onDownPressed: list.incrementCurrentIndex()
                        Keys.onUpPressed: list.decrementCurrentIndex()
                        Keys.onReturnPressed: if (list.currentItem) list.currentItem.clicked()

                        background: Rectangle {
                            radius: Theme.radius
                            color: Theme.surface
                            border.color: search.activeFocus ? Theme.focus : Theme.inputBorder
                        }
                    }
                    AppLabel {
                        visible: list.count === 0
                        Layout.alignment: Qt.AlignHCenter
                        Layout.margins: 12
                        text: "No projects found."
                        color: Theme.mutedText
                        font.pixelSize: 13
                    }
                    ListView {
                        id: list

                        objectName: "switcherList"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        implicitHeight: contentHeight
                        clip: true
                        model: popup.visible ? root.rows() : []
                        keyNavigationEnabled: true
                        highlightMoveDuration: 0

                        delegate: ItemDelegate {
                            id: row

                            required property var modelData
                            required property int index

                            objectName: "switcherRow:" + modelData.label
                            width: ListView.view.width
                            height: modelData.kind === "heading" ? 26 : 32
                            enabled: modelData.kind !== "heading"
                            highlighted: ListView.isCurrentItem
                            onClicked: {
                                popup.close();
                                if (modelData.kind === "join")
                                    root.joinRequested();
                                else
                                    Router.push(modelData.url);
                            }

                            background: Rectangle {
                                radius: Theme.radius
                                color: row.highlighted || row.hovered ? Theme.surfaceMuted : "transparent"
                            }
                            contentItem: AppLabel {
                                text: row.modelData.label
                                elide: Text.ElideRight
                                leftPadding: row.modelData.kind === "project" ? 12 : 0
                                font.pixelSize: row.modelData.kind === "heading" ? 11 : 13
                                font.weight: row.modelData.kind === "heading" || row.modelData.kind === "organisation"
                                             ? Font.DemiBold : Font.Normal
                                color: row.modelData.kind === "heading" || row.modelData.dimmed ? Theme.mutedText
                                     : row.modelData.kind === "action" && row.modelData.label === "Add project" ? Theme.primary
                                     : Theme.text
                                opacity: row.modelData.dimmed ? 0.7 : 1
                            }
                        }
                    }
                }
            }
        }
    }
}
