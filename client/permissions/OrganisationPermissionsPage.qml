import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Permissions
import Wendox.Ui

// An organisation's permission templates, the project templates its projects
// inherit, and who holds which organisation template.
Rectangle {
    id: root

    property var toasts: null
    readonly property string pageTitle: "Permissions"
    readonly property var tabKeys: controller.showProjectTemplates ? ["organisation", "project", "users"]
                                                                   : ["organisation", "users"]
    readonly property var tabTitles: controller.showProjectTemplates
                                     ? ["Organisation Templates", "Project Templates", "User Assignments"]
                                     : ["Organisation Templates", "User Assignments"]
    // The tab is part of the address ("?tab=project"), so Back and a link bring it back.
    readonly property string tabKey: {
        const key = Router.address.length > 0 ? Router.queryValue("tab") : "";
        return tabKeys.indexOf(key) >= 0 ? key : "organisation";
    }

    objectName: "organisationPermissionsPage"
    color: Theme.background

    PermissionsController {
        id: controller

        scope: "organisation"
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
            spacing: Theme.spacingLg

            AppLabel {
                objectName: "permissionsTitle"
                text: "Organisation Permissions"
                font.pixelSize: Theme.titleFontSize
                font.weight: Font.DemiBold
                color: Theme.text
            }
            CachedBanner {
                Layout.fillWidth: true
                load: controller.screen
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingMd

                AppTabBar {
                    id: tabBar

                    objectName: "permissionsTabs"
                    Layout.fillWidth: true
                    tabs: root.tabTitles
                    currentIndex: root.tabKeys.indexOf(root.tabKey)
                    // The tabs are made again when the project-templates tab comes or goes; the
                    // bar then points at the address's tab again.
                    onCountChanged: currentIndex = Qt.binding(() => root.tabKeys.indexOf(root.tabKey))
                    onCurrentIndexChanged: if (currentIndex >= 0 && root.tabKeys[currentIndex] !== root.tabKey)
                        Router.replace(Router.path + "?tab=" + root.tabKeys[currentIndex])
                }
                AppButton {
                    objectName: "addTemplate"
                    visible: root.tabKey === "organisation" && controller.canManage
                             && controller.screen.state === "ready"
                    text: "Add Template"
                    glyph: "+"
                    onClicked: editorSheet.openNew("organisation", false)
                }
                AppButton {
                    objectName: "addProjectTemplate"
                    visible: root.tabKey === "project" && controller.canManage
                             && controller.screen.state === "ready"
                    text: "Add Project Permission Template"
                    glyph: "+"
                    onClicked: editorSheet.openNew("project", true)
                }
            }
            PermissionsLoadStatus {
                Layout.fillWidth: true
                controller: controller
                failureText: "Unable to load permissions."
            }
            StackLayout {
                Layout.fillWidth: true
                visible: controller.screen.state === "ready"
                currentIndex: root.tabKeys.indexOf(root.tabKey) === root.tabKeys.length - 1 ? 2
                              : root.tabKey === "project" ? 1 : 0

                TemplateGrid {
                    objectName: "organisationTemplatesTab"
                    templates: controller.ownTemplates
                    badge: "Organisation"
                    emptyTitle: "No Organisation Permissions found"
                    emptyText: "No permission templates have been created yet."
                    onOpened: (record) => editorSheet.openTemplate(record, !controller.canManage, false)
                }
                TemplateGrid {
                    objectName: "organisationProjectTemplatesTab"
                    templates: controller.projectTemplates
                    badge: "Project"
                    emptyTitle: "No Project Permission Templates found"
                    emptyText: ""
                    emptyActionText: controller.canManage ? "Click here to Add" : ""
                    onOpened: (record) => editorSheet.openTemplate(record, !controller.canManage, false)
                    onAddRequested: editorSheet.openNew("project", true)
                }
                UserAssignments {
                    objectName: "userAssignmentsTab"
                    controller: controller
                }
            }
        }
    }

    TemplateEditorSheet {
        id: editorSheet

        onSaved: (record, ids, hostOnly) => controller.templateSaved(record, ids, hostOnly)
        onRemoved: (templateId) => controller.templateDeleted(templateId)
    }
}
