import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// The page shown for an error nothing else handled: the status, what it means,
// and two ways out. On the desktop it suggests updating and holds the update panel.
Rectangle {
    id: page

    property int status: 500
    property bool desktop: true
    property alias updatePanel: updatePanel
    readonly property var texts: ({
            "404": ["Page Not Found", "The page you're looking for doesn't exist."],
            "403": ["Access Denied", "You don't have permission to access this resource."],
            "410": ["Link Expired", "This link has expired and is no longer accessible."],
            "500": ["Server Error", "Something went wrong. Please try again later."],
            "503": ["Connection Error", "Unable to connect to the server. Please check your internet connection."]
        })
    readonly property var current: texts[String(status)] || ["Something went wrong", "Please try again or contact support if the problem persists."]

    // "Go back home" leads to "/"; "Go back" goes one step back in the history.
    signal goHome
    signal goBack

    objectName: "rootErrorPage"
    color: "#f6f7f9"

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        spacing: 12

        AppLabel {
            objectName: "errorStatus"
            Layout.alignment: Qt.AlignHCenter
            text: String(page.status)
            font.pixelSize: 72
            font.weight: Font.Bold
            color: "#111827"
        }
        AppLabel {
            objectName: "errorTitle"
            Layout.alignment: Qt.AlignHCenter
            text: page.current[0]
            font.pixelSize: 24
            font.weight: Font.DemiBold
            color: "#111827"
        }
        AppLabel {
            objectName: "errorDescription"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: page.current[1]
            color: "#4b5563"
        }
        AppLabel {
            objectName: "errorUpdateHint"
            Layout.fillWidth: true
            visible: page.desktop
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "This may be resolved by updating to the latest version."
            color: "#6b7280"
            font.pixelSize: 13
        }
        // The update panel: idle until "Check for updates", then it follows the
        // update state (the same operations as the update dialog).
        ColumnLayout {
            id: updatePanel

            // Its own view of the state; the page may be shown long after a check ran.
            property string status: "idle"
            property string version: ""
            property string message: ""
            property bool following: false

            function follow() {
                status = UpdateController.status;
                version = UpdateController.version;
                message = UpdateController.message;
            }
            function fail(text) {
                status = "error";
                message = text;
            }
            function check() {
                if (!UpdateController.supported) {
                    fail(qsTr("Could not check for updates."));
                    return;
                }
                following = true;
                UpdateController.checkForUpdates(true);
            }

            objectName: "errorUpdatePanel"
            Layout.fillWidth: true
            visible: page.desktop
            spacing: 8

            Connections {
                target: UpdateController
                enabled: updatePanel.following
                function onStateChanged() {
                    updatePanel.follow();
                }
            }
            AppLabel {
                objectName: "updatePanelText"
                Layout.fillWidth: true
                visible: text !== ""
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: "#374151"
                text: {
                    switch (updatePanel.status) {
                    case "checking":
                        return qsTr("Checking for updates...");
                    case "available":
                        return qsTr("Version %1 is available.").arg(updatePanel.version);
                    case "downloading":
                        return qsTr("Downloading update...");
                    case "ready":
                        return qsTr("Update ready. Restart to apply.");
                    case "up_to_date":
                        return qsTr("You're on the latest version.");
                    default:
                        return "";
                    }
                }
            }
            AppLabel {
                objectName: "updatePanelError"
                Layout.fillWidth: true
                visible: updatePanel.status === "error" && updatePanel.message !== ""
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: "#dc2626"
                font.pixelSize: 12
                text: updatePanel.message
            }
            AppButton {
                objectName: "updatePanelCheck"
                variant: "secondary"
                Layout.alignment: Qt.AlignHCenter
                visible: updatePanel.status === "idle" || updatePanel.status === "error"
                text: qsTr("Check for updates")
                onClicked: updatePanel.check()
            }
            AppButton {
                objectName: "updatePanelInstall"
                Layout.alignment: Qt.AlignHCenter
                visible: updatePanel.status === "available"
                text: qsTr("Download and install")
                onClicked: {
                    if (!UpdateController.downloadAndInstall())
                        updatePanel.fail(qsTr("Update installation failed."));
                }
            }
            AppButton {
                objectName: "updatePanelRestart"
                Layout.alignment: Qt.AlignHCenter
                visible: updatePanel.status === "ready"
                text: qsTr("Restart now")
                onClicked: UpdateController.relaunchApp()
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            spacing: 16

            MarkupLabel {
                objectName: "errorGoHome"
                text: "<a href=\"/\">Go back home</a>"
                linkColor: "#646cff"
                onLinkActivated: page.goHome()

                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
            }
            AppButton {
                objectName: "errorGoBack"
                variant: "secondary"
                text: "Go back"
                onClicked: page.goBack()
            }
        }
    }
}
