import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Permissions
import Wendox.Ui

// Who holds which template: people grouped under their organisation, each
// with a chooser of the screen's templates.
ColumnLayout {
    id: root

    property PermissionsController controller: null

    readonly property var choices: {
        const out = [{ "value": "", "label": "None", "sublabel": "" }];
        const list = controller ? controller.templateChoices : [];
        for (const t of list)
            out.push({ "value": t.id, "label": t.name, "sublabel": t.badge });
        return out;
    }

    spacing: Theme.spacingMd

    AppLabel {
        text: "User Template Assignments"
        font.pixelSize: Theme.largeFontSize
        font.weight: Font.DemiBold
        color: Theme.text
    }
    AppLabel {
        text: root.controller && root.controller.scope === "project"
              ? "Assign permission templates to users in this project."
              : "Assign permission templates to users in this organisation."
        color: Theme.mutedText
    }
    Banner {
        objectName: "assignmentErrorBanner"
        Layout.fillWidth: true
        visible: root.controller !== null && root.controller.assignmentFailed
        kind: "danger"
        text: "There was an error loading or updating user permissions. Please try again or contact support if the issue persists."
    }
    AppTextField {
        objectName: "userSearch"
        Layout.preferredWidth: 360
        Layout.maximumWidth: 360
        placeholderText: "Search users..."
        onTextChanged: if (root.controller) root.controller.search = text
    }
    AppLabel {
        objectName: "usersEmpty"
        visible: root.controller !== null && root.controller.userGroups.length === 0
        text: root.controller ? root.controller.emptyUsersText : ""
        color: Theme.mutedText
        Layout.topMargin: Theme.spacingLg
    }
    Repeater {
        model: root.controller ? root.controller.userGroups : []

        delegate: ColumnLayout {
            id: group

            required property var modelData

            Layout.fillWidth: true
            spacing: 0

            AppLabel {
                text: group.modelData.title
                color: Theme.mutedText
                font.pixelSize: Theme.smallFontSize
                font.weight: Font.DemiBold
                font.capitalization: Font.AllUppercase
                Layout.topMargin: Theme.spacingMd
                Layout.bottomMargin: Theme.spacingSm
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: rows.implicitHeight
                radius: Theme.radiusLg
                color: Theme.surface
                border.color: Theme.border

                ColumnLayout {
                    id: rows

                    width: parent.width
                    spacing: 0

                    Repeater {
                        model: group.modelData.users

                        delegate: ColumnLayout {
                            id: row

                            required property var modelData
                            required property int index

                            objectName: "userRow_" + modelData.email
                            Layout.fillWidth: true
                            spacing: Theme.spacingXs

                            Rectangle {
                                visible: row.index > 0
                                Layout.fillWidth: true
                                implicitHeight: 1
                                color: Theme.border
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                Layout.margins: Theme.spacingMd
                                spacing: Theme.spacingMd

                                Avatar {
                                    name: row.modelData.name
                                    source: row.modelData.avatarUrl
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2

                                    AppLabel {
                                        text: row.modelData.name
                                        color: Theme.text
                                        font.weight: Font.Medium
                                        Layout.fillWidth: true
                                        elide: Text.ElideRight
                                    }
                                    AppLabel {
                                        text: row.modelData.email
                                        color: Theme.mutedText
                                        font.pixelSize: Theme.smallFontSize
                                        Layout.fillWidth: true
                                        elide: Text.ElideRight
                                    }
                                    AppLabel {
                                        objectName: "hostOnlyWarning"
                                        visible: text !== ""
                                        text: row.modelData.warning
                                        color: Theme.warningSoftText
                                        font.pixelSize: Theme.smallFontSize
                                        wrapMode: Text.Wrap
                                        Layout.fillWidth: true
                                    }
                                }
                                SearchablePicker {
                                    objectName: "templatePicker_" + row.modelData.email
                                    Layout.preferredWidth: 240
                                    model: root.choices
                                    value: row.modelData.templateId !== "" ? row.modelData.templateId : undefined
                                    placeholderText: "Select template"
                                    searchPlaceholderText: "Search templates..."
                                    emptyText: "No templates found."
                                    enabled: root.controller.canManage && !row.modelData.busy
                                    onPicked: (value) => root.controller.assign(row.modelData.id, value)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
