import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core

ApplicationWindow {
    id: window

    objectName: "mainWindow"
    width: 1200
    height: 800
    minimumWidth: 800
    minimumHeight: 600
    visible: true
    title: AppInfo.productName
    color: "#f6f7f9"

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
