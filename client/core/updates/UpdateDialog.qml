import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// Follows the update state: opens for a found update, a manual check and its
// answers, and errors; closes when the state returns to idle.
Dialog {
    id: dialog

    readonly property string status: UpdateController.status
    readonly property var titles: ({
            "checking": qsTr("Checking for Updates"),
            "up_to_date": qsTr("You're Up to Date"),
            "ready": qsTr("Update Ready"),
            "downloading": qsTr("Downloading Update..."),
            "error": qsTr("Update Error")
        })

    // Opens for the states that need the user; closes when back to idle.
    function follow() {
        const s = UpdateController.status;
        if (s === "available" || s === "up_to_date" || s === "error" || (s === "checking" && UpdateController.manual))
            dialog.open();
        else if (s === "idle")
            dialog.close();
    }

    objectName: "updateDialog"
    parent: Overlay.overlay
    modal: true
    anchors.centerIn: parent
    width: 440
    title: titles[status] !== undefined ? titles[status] : qsTr("Update Available")

    // The style's header, as plain text.
    header: AppLabel {
        text: dialog.title
        visible: dialog.title !== ""
        elide: Text.ElideRight
        font.bold: true
        padding: 12
    }

    // Made by the first state change that is not idle: that state counts too.
    Component.onCompleted: follow()

    Connections {
        target: UpdateController
        function onStateChanged() { dialog.follow(); }
    }

    contentItem: ColumnLayout {
        spacing: 10

        AppLabel {
            objectName: "updateText"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            visible: dialog.status !== "available" && dialog.status !== "error"
            text: {
                switch (dialog.status) {
                case "checking":
                    return qsTr("Checking for updates...");
                case "up_to_date":
                    return qsTr("Wendox v%1 is the latest version.").arg(UpdateController.currentVersion);
                case "downloading":
                    return qsTr("Downloading update... %1%").arg(UpdateController.percent);
                case "ready":
                    return qsTr("The update has been downloaded and is ready to install. Wendox will restart to apply the update.");
                default:
                    return "";
                }
            }
        }
        MarkupLabel {
            id: availableText

            objectName: "updateAvailableText"
            Layout.fillWidth: true
            visible: dialog.status === "available"
            wrapMode: Text.WordWrap
            // The version comes from the update manifest.
            text: availableText.escaped(qsTr("A new version of Wendox is available:")) + " <b>v"
                  + availableText.escaped(UpdateController.version) + "</b> <font color=\"#6b7280\">"
                  + availableText.escaped(qsTr("(current: v%1)").arg(UpdateController.currentVersion)) + "</font>"
        }
        ScrollView {
            objectName: "releaseNotes"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(notes.implicitHeight, 160)
            visible: dialog.status === "available" && UpdateController.body !== ""
            AppLabel {
                id: notes
                width: dialog.availableWidth
                wrapMode: Text.WordWrap
                text: UpdateController.body
            }
        }
        ProgressBar {
            objectName: "updateProgress"
            Layout.fillWidth: true
            visible: dialog.status === "downloading"
            from: 0
            to: 100
            value: UpdateController.percent
        }
        AppLabel {
            objectName: "updateError"
            Layout.fillWidth: true
            visible: dialog.status === "error"
            wrapMode: Text.WordWrap
            color: "#dc2626"
            text: UpdateController.message
        }
        AppLabel {
            objectName: "pleaseWait"
            visible: dialog.status === "downloading"
            color: "#6b7280"
            text: qsTr("Please wait...")
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8

            AppButton {
                objectName: "cancelButton"
                variant: "secondary"
                visible: dialog.status === "checking"
                text: qsTr("Cancel")
                onClicked: dialog.close()
            }
            AppButton {
                objectName: "okButton"
                variant: "secondary"
                visible: dialog.status === "up_to_date"
                text: qsTr("OK")
                onClicked: dialog.close()
            }
            AppButton {
                objectName: "laterButton"
                variant: "secondary"
                visible: dialog.status === "available"
                text: qsTr("Later")
                onClicked: dialog.close()
            }
            AppButton {
                objectName: "updateButton"
                visible: dialog.status === "available"
                text: qsTr("Update & Restart")
                onClicked: UpdateController.downloadAndInstall()
            }
            AppButton {
                objectName: "restartButton"
                visible: dialog.status === "ready"
                text: qsTr("Restart Now")
                onClicked: UpdateController.relaunchApp()
            }
            AppButton {
                objectName: "closeButton"
                variant: "secondary"
                visible: dialog.status === "error"
                text: qsTr("Close")
                onClicked: dialog.close()
            }
            AppButton {
                objectName: "retryButton"
                visible: dialog.status === "error"
                text: qsTr("Retry")
                onClicked: UpdateController.downloadAndInstall()
            }
        }
    }
}
