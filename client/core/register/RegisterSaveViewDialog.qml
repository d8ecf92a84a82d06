import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// "Save View": a name and who sees the view. Inside a project the view can be
// shared with its members, inside an organisation with everyone in it.
AppDialog {
    id: root

    property SavedViews views: null
    property string scope: "user"
    // Open until the service took the view: a failed save keeps the name typed.
    property bool saving: false

    function openDialog() {
        nameField.text = "";
        root.scope = "user";
        root.saving = false;
        open();
        nameField.field.forceActiveFocus();
    }
    function submit() {
        if (!root.views || root.saving || nameField.text.trim() === "")
            return;
        root.saving = true;
        root.views.save(nameField.text, root.scope);
    }

    title: qsTr("Save View")
    description: qsTr("Save the current table configuration as a reusable view.")

    contentItem: ColumnLayout {
        spacing: Theme.spacingMd

        Connections {
            function onSaveFinished(saved) {
                if (!root.saving)
                    return;
                root.saving = false;
                if (saved)
                    root.close();
            }

            target: root.views
        }

        AppTextField {
            id: nameField

            objectName: root.objectName + "Name"
            Layout.fillWidth: true
            label: qsTr("Name")
            placeholderText: qsTr("e.g. My overdue items")
            field.onAccepted: root.submit()
        }

        AppLabel {
            text: qsTr("Visibility")
            color: Theme.text
            font.pixelSize: Theme.fontSize
            font.weight: Font.Medium
        }
        Column {
            Layout.fillWidth: true
            spacing: 2

            Repeater {
                model: root.views ? root.views.visibilityOptions : []

                delegate: RadioButton {
                    id: scopeOption

                    required property var modelData

                    objectName: root.objectName + "Scope_" + modelData.scope
                    text: modelData.text
                    checked: root.scope === modelData.scope
                    font.pixelSize: Theme.fontSize
                    onToggled: if (checked) root.scope = modelData.scope

                    contentItem: AppText {
                        leftPadding: scopeOption.indicator.width + scopeOption.spacing
                        text: scopeOption.text
                        font: scopeOption.font
                        color: Theme.text
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }
    }

    footer: RowLayout {
        spacing: Theme.spacingSm

        Item {
            Layout.fillWidth: true
        }
        AppButton {
            objectName: root.objectName + "Cancel"
            Layout.bottomMargin: 24
            variant: "outline"
            text: qsTr("Cancel")
            onClicked: root.close()
        }
        AppButton {
            objectName: root.objectName + "Save"
            Layout.bottomMargin: 24
            Layout.rightMargin: 24
            text: qsTr("Save")
            busy: root.saving
            enabled: nameField.text.trim() !== "" && !root.saving
            onClicked: root.submit()
        }
    }
}
