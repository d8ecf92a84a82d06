import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Permissions
import Wendox.Ui

// A project's permission templates (inherited from the organisation and its
// own) and who holds which.
Rectangle {
    id: root

    property var toasts: null
    readonly property string pageTitle: "Permissions"
    readonly property var tabKeys: ["org", "project", "users"]
    // The tab is part of the address ("?tab=users"), so Back and a link bring it back.
    readonly property int tab: {
        const index = tabKeys.indexOf(Router.address.length > 0 ? Router.queryValue("tab") : "");
        return index >= 0 ? index : 1;
    }

    objectName: "projectPermissionsPage"
    color: Theme.background

    PermissionsController {
        id: controller

        scope: "project"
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
                text: "Project Permissions"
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
                    id: tabs

                    objectName: "permissionsTabs"
                    Layout.fillWidth: true
                    tabs: ["Org Templates", "Project Templates", "User Assignments"]
                    currentIndex: root.tab
                    onCurrentIndexChanged: if (currentIndex !== root.tab)
                        Router.replace(Router.path + "?tab=" + root.tabKeys[currentIndex])
                }
                AppButton {
                    objectName: "addTemplate"
                    visible: root.tab === 1 && controller.canManage && controller.screen.state === "ready"
                    text: "Add Template"
                    glyph: "+"
                    onClicked: editorSheet.openNew("project", false)
                }
            }
            PermissionsLoadStatus {
                Layout.fillWidth: true
                controller: controller
                failureText: "Failed to load."
            }
            StackLayout {
                Layout.fillWidth: true
                visible: controller.screen.state === "ready"
                currentIndex: root.tab

                TemplateGrid {
                    objectName: "orgTemplatesTab"
                    templates: controller.inheritedTemplates
                    badge: "Org"
                    locked: true
                    fallbackDescription: "Organisation-level template (read-only)"
                    emptyTitle: "No inherited organisation templates"
                    emptyText: "Organisation-level templates appear here once defined by your host organisation."
                    onOpened: (record) => editorSheet.openTemplate(record, true, true)
                }
                TemplateGrid {
                    objectName: "projectTemplatesTab"
                    templates: controller.ownTemplates
                    badge: "Project"
                    canAdd: controller.canManage
                    emptyTitle: "No Project Permissions found"
                    emptyText: "No permission templates have been created yet."
                    onOpened: (record) => editorSheet.openTemplate(record, !controller.canManage, false)
                    onAddRequested: editorSheet.openNew("project", false)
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
