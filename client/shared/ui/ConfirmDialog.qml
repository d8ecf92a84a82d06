import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Asks before an action. `confirmed` fires on the confirm button; a caller
// whose action takes time sets `running` at once, which keeps the dialog open
// (no Esc, no outside click, no cancel) with the confirm button busy, and
// closes it when the work is done. Without `running` it closes itself.
AppDialog {
    id: control

    property string text
    property string confirmText: qsTr("Confirm")
    property string cancelText: qsTr("Cancel")
    property bool destructive: false
    property bool running: false

    signal confirmed
    signal cancelled

    function cancel() {
        if (running)
            return;
        cancelled();
        close();
    }

    description: text
    // The text sits in the header; the body is empty.
    topPadding: 0
    bottomPadding: Theme.spacingLg
    closable: !running
    onRejected: cancelled()

    footer: RowLayout {
        spacing: Theme.spacingSm

        Item {
            Layout.fillWidth: true
            Layout.leftMargin: 24
        }
        AppButton {
            objectName: control.objectName + "Cancel"
            Layout.bottomMargin: 24
            variant: "outline"
            text: control.cancelText
            enabled: !control.running
            onClicked: control.cancel()
        }
        AppButton {
            objectName: control.objectName + "Confirm"
            Layout.bottomMargin: 24
            Layout.rightMargin: 24
            variant: control.destructive ? "destructive" : "primary"
            text: control.confirmText
            busy: control.running
            onClicked: {
                control.confirmed();
                if (!control.running)
                    control.accept();
            }
        }
    }
}
