import QtQuick
import "TemplateIcons.js" as TemplateIcons
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Permissions
import Wendox.Ui

// The permission template editor: presets first when creating, then the
// name, description, icon and the matrix; read-only for inherited templates
// and for people who cannot manage permissions.
SideSheet {
    id: sheet

    property alias editor: editor

    signal saved(var record, var grantedIds, var hostOnlyNames)
    signal removed(string templateId)

    function openNew(scope, organisationLevel) {
        editor.openNew(scope, organisationLevel);
        open();
    }
    function openTemplate(record, readOnly, inherited) {
        editor.openTemplate(record, readOnly, inherited);
        open();
    }

    objectName: "templateEditor"
    width: Math.min(720, parent ? parent.width - 48 : 720)
    title: editor.title
    subtitle: editor.subtitle
    locked: editor.saving || editor.deleting

    footer: Component {
        RowLayout {
            spacing: Theme.spacingSm

            AppButton {
                objectName: "backToPresets"
                visible: editor.mode === "create" && !editor.choosingPreset
                variant: "ghost"
                text: "Back to presets"
                onClicked: editor.backToPresets()
            }
            AppButton {
                objectName: "deleteTemplate"
                visible: editor.canDelete
                variant: "destructive"
                text: "Delete Template"
                enabled: !editor.saving
                onClicked: confirmDelete.open()
            }
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "cancelTemplate"
                variant: "secondary"
                text: editor.mode === "view" ? "Close" : "Cancel"
                enabled: !sheet.locked
                onClicked: sheet.close()
            }
            AppButton {
                objectName: "saveTemplate"
                visible: editor.mode !== "view" && !editor.choosingPreset
                text: editor.saveText
                busy: editor.saving
                enabled: editor.canSave
                onClicked: editor.save()
            }
        }
    }

    TemplateEditor {
        id: editor

        onSaved: (record, ids, hostOnly) => sheet.saved(record, ids, hostOnly)
        onRemoved: (templateId) => { confirmDelete.close(); sheet.removed(templateId); sheet.close(); }
    }

    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: Theme.spacingLg

        Spinner {
            Layout.alignment: Qt.AlignHCenter
            visible: editor.loading
            running: visible
        }
        AppLabel {
            objectName: "editorLoadError"
            Layout.fillWidth: true
            visible: editor.loadError !== ""
            text: editor.loadError
            color: Theme.danger
            wrapMode: Text.Wrap
        }
        Banner {
            objectName: "inheritedNotice"
            Layout.fillWidth: true
            visible: editor.inherited
            kind: "info"
            text: "Organisation-Level Template: This template is managed at the organisation level and cannot be modified from project permissions. To make changes, edit this template in the organisation permissions section."
        }

        // Presets.
        ColumnLayout {
            Layout.fillWidth: true
            visible: editor.choosingPreset && !editor.loading && editor.loadError === ""
            spacing: Theme.spacingMd

            AppLabel {
                Layout.fillWidth: true
                text: "Choose a preset to get started, or create a custom template from scratch."
                color: Theme.mutedText
                wrapMode: Text.Wrap
            }
            GridLayout {
                Layout.fillWidth: true
                columns: 2
                columnSpacing: Theme.spacingMd
                rowSpacing: Theme.spacingMd

                Repeater {
                    model: editor.presets.concat([{ "name": "Custom Template", "icon": "Pencil", "custom": true,
                                                    "description": "Start from scratch with a blank template" }])

                    delegate: presetCard
                }
            }
        }

        // The form.
        ColumnLayout {
            Layout.fillWidth: true
            visible: !editor.choosingPreset && !editor.loading && editor.loadError === ""
            spacing: Theme.spacingMd

            AppLabel { text: "Template Name"; color: Theme.text; font.weight: Font.Medium }
            AppTextField {
                objectName: "templateName"
                Layout.fillWidth: true
                text: editor.name
                readOnly: editor.mode === "view"
                onTextChanged: if (field.activeFocus) editor.name = text
            }
            AppLabel { text: "Description (Optional)"; color: Theme.text; font.weight: Font.Medium }
            AppTextArea {
                objectName: "templateDescription"
                Layout.fillWidth: true
                text: editor.description
                field.readOnly: editor.mode === "view"
                onTextChanged: if (field.activeFocus) editor.description = text
            }
            AppLabel { text: "Icon"; color: Theme.text; font.weight: Font.Medium }
            Flow {
                Layout.fillWidth: true
                spacing: Theme.spacingXs

                Repeater {
                    model: editor.icons

                    delegate: AbstractButton {
                        required property string modelData

                        objectName: "icon_" + modelData
                        width: 36
                        height: 36
                        enabled: editor.mode !== "view"
                        hoverEnabled: true
                        Accessible.name: modelData
                        onClicked: editor.icon = modelData

                        background: Rectangle {
                            radius: Theme.radius
                            color: editor.icon === parent.modelData ? Theme.primarySoft
                                                                    : parent.hovered ? Theme.surfaceHover : "transparent"
                            border.width: editor.icon === parent.modelData || parent.visualFocus ? 2 : 1
                            border.color: editor.icon === parent.modelData || parent.visualFocus ? Theme.primary : Theme.border
                        }
                        contentItem: AppText {
                            text: TemplateIcons.glyph(parent.modelData)
                            color: Theme.text
                            font.pixelSize: 16
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
            }
            PermissionMatrix {
                Layout.fillWidth: true
                Layout.topMargin: Theme.spacingMd
                editor: editor
            }
        }
    }

    Component {
        id: presetCard

        AbstractButton {
            id: preset

            required property var modelData
            required property int index

            objectName: "preset_" + modelData.name
            Layout.fillWidth: true
            implicitHeight: 76
            hoverEnabled: true
            Accessible.name: modelData.name
            onClicked: modelData.custom ? editor.startBlank() : editor.choosePreset(index)

            background: Rectangle {
                radius: Theme.radiusLg
                color: preset.hovered ? Theme.surfaceHover : Theme.surface
                border.width: preset.visualFocus ? Theme.focusWidth : 1
                border.color: preset.visualFocus ? Theme.focus : Theme.border
            }
            contentItem: RowLayout {
                spacing: Theme.spacingSm

                AppText {
                    Layout.leftMargin: Theme.spacingMd
                    text: TemplateIcons.glyph(preset.modelData.icon)
                    color: Theme.primary
                    font.pixelSize: 18
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.rightMargin: Theme.spacingMd
                    spacing: 2

                    AppLabel {
                        Layout.fillWidth: true
                        text: preset.modelData.name
                        color: Theme.text
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                    }
                    AppLabel {
                        Layout.fillWidth: true
                        text: preset.modelData.description
                        color: Theme.mutedText
                        font.pixelSize: Theme.smallFontSize
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }

    ConfirmDialog {
        id: confirmDelete

        objectName: "confirmDeleteTemplate"
        title: "Delete Template"
        text: editor.deleteQuestion()
        confirmText: "Delete"
        destructive: true
        running: editor.deleting
        onConfirmed: editor.remove()
    }
}
