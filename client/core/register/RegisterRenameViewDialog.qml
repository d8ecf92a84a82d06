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

    function openFor(id, name) {
        root.viewId = id;
        nameField.text = name;
        open();
        nameField.field.forceActiveFocus();
        nameField.field.selectAll();
    }
    function submit() {
        if (!root.views || nameField.text.trim() === "")
            return;
        root.views.rename(root.viewId, nameField.text);
        close();
    }

    title: qsTr("Rename View")

    contentItem: ColumnLayout {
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
            enabled: nameField.text.trim() !== ""
            onClicked: root.submit()
        }
    }
}
