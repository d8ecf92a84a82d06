import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// "Rename View": a new name for one saved view.
AppDialog {
    id: root

    property SavedViews views: null
    property string viewId
    // Open until the service took the name: a failed rename keeps it.
    property bool renaming: false

    function openFor(id, name) {
        root.viewId = id;
        root.renaming = false;
        nameField.text = name;
        open();
        nameField.field.forceActiveFocus();
        nameField.field.selectAll();
    }
    function submit() {
        if (!root.views || root.renaming || nameField.text.trim() === "")
            return;
        root.renaming = true;
        root.views.rename(root.viewId, nameField.text);
    }

    title: qsTr("Rename View")

    contentItem: ColumnLayout {
        Connections {
            function onRenameFinished(renamed) {
                if (!root.renaming)
                    return;
                root.renaming = false;
                if (renamed)
                    root.close();
            }

            target: root.views
        }
        AppTextField {
            id: nameField

            objectName: root.objectName + "Name"
            Layout.fillWidth: true
            label: qsTr("Name")
            field.onAccepted: root.submit()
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
            text: qsTr("Rename")
            busy: root.renaming
            enabled: nameField.text.trim() !== "" && !root.renaming
            onClicked: root.submit()
        }
    }
}
