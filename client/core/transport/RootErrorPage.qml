import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The page shown for an error nothing else handled: the status, what it means,
// and two ways out. On the desktop it suggests updating and holds the update panel.
Rectangle {
    id: page

    property int status: 500
    property bool desktop: true
    // Where the update panel goes; filled by the updater's view.
    property alias updatePanel: updatePanelSlot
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

        Label {
            objectName: "errorStatus"
            Layout.alignment: Qt.AlignHCenter
            text: String(page.status)
            font.pixelSize: 72
            font.weight: Font.Bold
            color: "#111827"
        }
        Label {
            objectName: "errorTitle"
            Layout.alignment: Qt.AlignHCenter
            text: page.current[0]
            font.pixelSize: 24
            font.weight: Font.DemiBold
            color: "#111827"
        }
        Label {
            objectName: "errorDescription"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: page.current[1]
            color: "#4b5563"
        }
        Label {
            objectName: "errorUpdateHint"
            Layout.fillWidth: true
            visible: page.desktop
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "This may be resolved by updating to the latest version."
            color: "#6b7280"
            font.pixelSize: 13
        }
        Item {
            id: updatePanelSlot

            objectName: "errorUpdatePanel"
            Layout.fillWidth: true
            Layout.preferredHeight: childrenRect.height
            visible: page.desktop
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            spacing: 16

            Label {
                objectName: "errorGoHome"
                text: "<a href=\"/\">Go back home</a>"
                textFormat: Text.StyledText
                linkColor: "#646cff"
                onLinkActivated: page.goHome()

                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
            }
            Button {
                objectName: "errorGoBack"
                text: "Go back"
                onClicked: page.goBack()
            }
        }
    }
}
