import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Ui

// A person as registers show them on a click: who they are and what their
// project template lets them do. `user` carries name, email,
// organisationName, avatarUrl and projectPermissionTemplateId.
SideSheet {
    id: sheet

    property var user: ({})

    function show(person) {
        user = person || {};
        permissions.templateId = user.projectPermissionTemplateId || "";
        open();
    }

    objectName: "userDetailsSheet"
    title: user.name || "Unknown User"
    subtitle: user.email || ""

    UserPermissions {
        id: permissions
    }

    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: Theme.spacingMd

        RowLayout {
            spacing: Theme.spacingMd

            Avatar {
                name: sheet.user.name || ""
                source: sheet.user.avatarUrl || ""
                size: "lg"
            }
            AppLabel {
                text: sheet.user.organisationName || ""
                color: Theme.mutedText
            }
        }
        AppLabel {
            text: "Permissions"
            font.weight: Font.DemiBold
            color: Theme.text
        }
        Spinner {
            visible: permissions.loading
            running: visible
        }
        AppLabel {
            objectName: "userPermissionsError"
            visible: permissions.error !== ""
            text: permissions.error
            color: Theme.danger
        }
        AppLabel {
            objectName: "userPermissionsEmpty"
            visible: !permissions.loading && permissions.error === "" && permissions.groups.length === 0
            text: "No permissions configured"
            color: Theme.mutedText
        }
        Repeater {
            model: permissions.groups

            delegate: ColumnLayout {
                required property var modelData

                Layout.fillWidth: true
                spacing: 2

                AppLabel {
                    text: modelData.category
                    color: Theme.mutedText
                    font.pixelSize: Theme.smallFontSize
                    font.weight: Font.DemiBold
                    font.capitalization: Font.AllUppercase
                }
                Repeater {
                    model: modelData.permissions

                    delegate: AppLabel {
                        required property string modelData

                        Layout.fillWidth: true
                        text: "\u2022 " + modelData
                        color: Theme.text
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }
}
