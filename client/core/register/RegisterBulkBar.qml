import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// The register's bulk actions for the selected rows, shown in the table's
// footer while rows are selected: one icon button per action with its label as
// tool tip, and the confirmation of deleting actions, which stays open while
// the requests run.
Item {
    id: root

    property var tableModel: null
    property BulkActions actions: null
    property var toasts: null
    property string pendingAction

    function trigger(action) {
        if (!root.actions)
            return;
        if (!action.confirm) {
            root.actions.run(action.id);
            return;
        }
        const texts = root.actions.confirmation(action.id);
        root.pendingAction = action.id;
        confirm.title = texts.title;
        confirm.text = texts.text;
        confirm.idleText = texts.confirmText;
        confirm.runningText = texts.runningText;
        confirm.open();
    }

    implicitWidth: bar.implicitWidth
    implicitHeight: bar.implicitHeight
    visible: root.tableModel !== null && root.tableModel.selectedCount > 0 && bar.count > 0

    // The actions work on this table's selection, whichever of the two is set first.
    Binding {
        target: root.actions
        property: "tableModel"
        value: root.tableModel
        when: root.actions !== null && root.tableModel !== null
    }

    Connections {
        target: root.actions
        function onToastRequested(kind, message) {
            if (root.toasts)
                root.toasts.show(kind, message);
        }
        function onFinished(close) {
            if (close)
                confirm.close();
        }
    }

    RowLayout {
        id: bar

        readonly property int count: buttons.count

        spacing: Theme.spacingXs

        Repeater {
            id: buttons

            model: root.actions ? root.actions.actions : []

            delegate: AppButton {
                required property var modelData

                objectName: "bulk_" + modelData.id
                variant: modelData.id === "delete" ? "ghost" : "outline"
                size: "icon"
                glyph: modelData.icon
                enabled: root.actions !== null && !root.actions.running
                Accessible.name: modelData.label
                onClicked: root.trigger(modelData)

                AppToolTip {
                    text: parent.modelData.label
                    visible: parent.hovered
                }
            }
        }
    }

    ConfirmDialog {
        id: confirm

        property string idleText
        property string runningText

        objectName: "bulkConfirm"
        destructive: true
        running: root.actions !== null && root.actions.running
        confirmText: running ? runningText : idleText
        onConfirmed: root.actions.run(root.pendingAction)
    }
}
