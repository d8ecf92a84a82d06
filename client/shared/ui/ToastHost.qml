import QtQuick
import QtQuick.Controls

// Toasts at the top centre of the window, newest at the bottom, each with a
// close button and, when given, a description under its title. Kinds:
// "success", "error", "info" and "loading" (stays until dismissed or replaced).
Item {
    id: host

    property int duration: 4000
    property int nextId: 1

    // Shows a toast and returns its id, for dismiss().
    function show(kind, message, description) {
        const id = nextId++;
        toasts.append({ "toastId": id, "kind": kind, "message": message, "description": description || "" });
        return id;
    }
    function success(message) { return show("success", message); }
    function error(message) { return show("error", message); }
    function info(message) { return show("info", message); }
    function dismiss(id) {
        for (let i = 0; i < toasts.count; ++i) {
            if (toasts.get(i).toastId === id) {
                toasts.remove(i);
                return;
            }
        }
    }
    function clear() { toasts.clear(); }

    anchors.fill: parent
    z: 1000

    ListModel {
        id: toasts
    }

    Column {
        anchors.top: parent.top
        anchors.topMargin: 16
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8

        Repeater {
            model: toasts

            delegate: Rectangle {
                id: toast

                required property int toastId
                required property string kind
                required property string message
                required property string description

                objectName: "toast"
                width: Math.min(420, host.width - 32)
                height: Math.max(44, texts.implicitHeight + 24)
                radius: 8
                color: Theme.surface
                border.color: kind === "error" ? Theme.danger : kind === "success" ? Theme.success : Theme.border

                Rectangle {
                    id: mark

                    anchors.left: parent.left
                    anchors.leftMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    radius: 9
                    color: toast.kind === "error" ? Theme.danger : toast.kind === "success" ? Theme.success : Theme.info

                    AppText {
                        anchors.centerIn: parent
                        text: toast.kind === "error" ? "!" : toast.kind === "success" ? "\u2713" : toast.kind === "loading" ? "\u2026" : "i"
                        color: Theme.primaryText
                        font.pixelSize: 11
                        font.bold: true
                    }
                }
                Column {
                    id: texts

                    anchors.left: mark.right
                    anchors.leftMargin: 10
                    anchors.right: closeButton.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2

                    AppText {
                        objectName: "toastText"
                        width: parent.width
                        text: toast.message
                        color: Theme.text
                        font.pixelSize: Theme.fontSize
                        font.weight: toast.description !== "" ? Font.DemiBold : Font.Normal
                        wrapMode: Text.Wrap
                    }
                    AppText {
                        objectName: "toastDescription"
                        width: parent.width
                        visible: toast.description !== ""
                        text: toast.description
                        color: Theme.mutedText
                        font.pixelSize: Theme.smallFontSize
                        wrapMode: Text.Wrap
                    }
                }
                AbstractButton {
                    id: closeButton

                    objectName: "toastClose"
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: 20
                    implicitHeight: 20
                    Accessible.name: qsTr("Close")
                    onClicked: host.dismiss(toast.toastId)

                    contentItem: AppText {
                        text: "\u2715"
                        color: Theme.mutedText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: null
                }
                Timer {
                    running: toast.kind !== "loading"
                    interval: host.duration
                    onTriggered: host.dismiss(toast.toastId)
                }
            }
        }
    }
}
