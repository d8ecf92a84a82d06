import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core

ApplicationWindow {
    id: window

    readonly property string windowLabel: "main"

    objectName: "mainWindow"
    width: 1200
    height: 800
    minimumWidth: 800
    minimumHeight: 600
    visible: true
    flags: Qt.Window | Qt.FramelessWindowHint
    title: AppInfo.productName
    color: "#f6f7f9"

    // The window draws its own bar: drag to move, double-click to maximize, and the window buttons.
    header: Rectangle {
        objectName: "titleBar"
        height: 36
        color: "#ffffff"

        DragHandler {
            target: null
            onActiveChanged: if (active) window.startSystemMove()
        }
        TapHandler {
            onDoubleTapped: window.visibility === Window.Maximized ? window.showNormal() : window.showMaximized()
        }
        Label {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: AppInfo.productName
            font.weight: Font.DemiBold
            color: "#111827"
        }
        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            height: parent.height

            ToolButton {
                objectName: "minimizeButton"
                height: parent.height
                text: "\u2013"
                onClicked: window.showMinimized()
            }
            ToolButton {
                objectName: "maximizeButton"
                height: parent.height
                text: window.visibility === Window.Maximized ? "\u2750" : "\u25a1"
                onClicked: window.visibility === Window.Maximized ? window.showNormal() : window.showMaximized()
            }
            ToolButton {
                objectName: "closeButton"
                height: parent.height
                text: "\u2715"
                onClicked: window.close()
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: "#e5e7eb"
        }
    }

    Component.onCompleted: UpdateController.scheduleUpdateCheck()

    UpdateDialog {
        id: updateDialog
    }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 12

        Label {
            objectName: "productName"
            Layout.alignment: Qt.AlignHCenter
            text: AppInfo.productName
            font.pixelSize: 40
            font.weight: Font.DemiBold
            color: "#111827"
        }
        Label {
            objectName: "versionLabel"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Version %1").arg(AppInfo.version)
            color: "#4b5563"
        }
        Label {
            objectName: "serviceLabel"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Service: %1").arg(AppInfo.serviceBaseUrl.toString())
            color: "#6b7280"
        }
    }
}
