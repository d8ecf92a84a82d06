import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// The signed-in user at the bottom of the sidebar and their menu: help and
// contact dialogs, account and settings, the active organisation, the theme
// and logging out.
AbstractButton {
    id: root

    readonly property bool hasUser: Session.user.id !== undefined
    readonly property string fullName: [Session.user.firstName || "", Session.user.lastName || ""].join(" ").trim()

    signal contactRequested(string kind)

    objectName: "userMenuButton"
    implicitHeight: 44
    Accessible.name: fullName || "Guest"
    onClicked: hasUser ? menu.make().open() : Router.push("/auth")

    background: Rectangle {
        radius: Theme.radius
        color: root.hovered || menu.shown ? Theme.surfaceMuted : "transparent"
        border.width: root.visualFocus ? 2 : 0
        border.color: Theme.focus
    }
    contentItem: RowLayout {
        spacing: 10

        Avatar {
            Layout.leftMargin: 4
            name: root.fullName || "Guest"
            source: Navigation.imageUrl(Session.user.avatarUrl || "")
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0

            AppLabel {
                objectName: "userMenuName"
                Layout.fillWidth: true
                text: root.hasUser ? (root.fullName || "Guest") : "Sign in"
                elide: Text.ElideRight
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.text
            }
            AppLabel {
                Layout.fillWidth: true
                visible: root.hasUser
                text: Session.user.email || ""
                elide: Text.ElideRight
                font.pixelSize: 11
                color: Theme.mutedText
            }
        }
        AppLabel {
            Layout.rightMargin: 6
            text: "\u22ef"
            color: Theme.mutedText
        }
    }

    OrganisationMemberships {
        id: memberships
    }
    // Made when first opened.
    LazyPopup {
        id: menu

        sourceComponent: Component {
            AppMenu {
                objectName: "userMenu"
                y: -implicitHeight - 4
                width: root.width

                AppMenuItem { objectName: "menuHelp"; text: "Help"; onTriggered: Session.openHelp() }
                AppMenuItem { objectName: "menuSupport"; text: "Support"; onTriggered: root.contactRequested("support") }
                AppMenuItem { objectName: "menuFeedback"; text: "Feedback"; onTriggered: root.contactRequested("feedback") }
                AppMenuItem { objectName: "menuRefer"; text: "Refer & Earn"; onTriggered: root.contactRequested("refer") }
                AppMenuSeparator {}
                AppMenuItem { objectName: "menuAccount"; text: "Account"; onTriggered: Router.push("/settings/account/profile") }
                AppMenuItem { objectName: "menuSettings"; text: "Settings"; onTriggered: Router.push("/settings/tools") }
                AppMenu {
                    id: organisationsMenu

                    title: "Active Organisation"
                    onAboutToShow: memberships.load()

                    AppMenuItem {
                        visible: memberships.loading
                        height: visible ? implicitHeight : 0
                        enabled: false
                        text: "Loading organisations..."
                    }
                    AppMenuItem {
                        visible: !memberships.loading && memberships.rows.length === 0
                        height: visible ? implicitHeight : 0
                        enabled: false
                        text: "No organisations found"
                    }
                    Instantiator {
                        model: memberships.loading ? [] : memberships.rows
                        onObjectAdded: (index, object) => organisationsMenu.insertItem(index + 2, object)
                        // takeItem, not removeItem: the Instantiator owns and deletes its rows.
                        onObjectRemoved: (index, object) => organisationsMenu.takeItem(index + 2)

                        delegate: AppMenuItem {
                            required property var modelData
                            readonly property bool current: modelData.organisationId === Navigation.activeOrganisation.id

                            objectName: "organisationRow:" + modelData.name
                            text: modelData.name + (current ? "  \u00b7  Active" : "")
                            checkable: true
                            checked: current
                            enabled: !Navigation.switchingOrganisation
                            onTriggered: Navigation.switchOrganisation(modelData.organisationId)
                        }
                    }
                }
                AppMenu {
                    title: "Theme"

                    AppMenuItem {
                        objectName: "theme:light"
                        text: "Light"
                        checkable: true
                        checked: Appearance.menuMode === "light"
                        onTriggered: Appearance.mode = "light"
                    }
                    AppMenuItem {
                        objectName: "theme:dark"
                        text: "Dark"
                        checkable: true
                        checked: Appearance.menuMode === "dark"
                        onTriggered: Appearance.mode = "dark"
                    }
                    AppMenuItem {
                        objectName: "theme:system"
                        text: "System"
                        checkable: true
                        checked: Appearance.menuMode === "system"
                        onTriggered: Appearance.mode = "system"
                    }
                }
                AppMenuSeparator {}
                AppMenuItem { objectName: "menuLogOut"; text: "Log out"; onTriggered: Session.startSignOut() }
            }
        }
    }
}
