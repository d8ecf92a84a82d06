import QtQuick
import QtQuick.Controls
import Wendox.Core
import Wendox.Ui
import QtQuick.Layouts

// A QR code of one address with what it is for: the title, an optional
// description, label and sublabel, and the address itself (left out when the
// dialog offers to copy it). The code can be copied, printed, and saved as a
// PDF sheet when a file name is given ("{fileName}.pdf").
AppDialog {
    id: dialog

    property string url
    property string label
    property string sublabel
    property bool allowCopy: false
    property string fileName
    // A ToastHost for the failure of a download; without one it is only signalled.
    property var toastHost: null

    readonly property bool generating: url === ""
    readonly property bool failed: !generating && code.failed
    readonly property bool ready: !generating && !failed && code.ready
    property bool copied: false

    signal pdfSaved(string path)
    signal pdfFailed(string message)

    width: Math.min(440, parent ? parent.width - 32 : 440)

    QrCodeActions {
        id: actions

        onSaved: path => dialog.pdfSaved(path)
        onFailed: message => {
            if (dialog.toastHost)
                dialog.toastHost.error(message);
            dialog.pdfFailed(message);
        }
    }
    Timer {
        id: copiedTimer

        interval: 2000
        onTriggered: dialog.copied = false
    }

    onClosed: {
        copiedTimer.stop();
        copied = false;
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: Theme.spacingMd

        // White in both palettes: a code reads only dark on light.
        Rectangle {
            objectName: dialog.objectName + "CodeArea"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 300
            implicitHeight: 300
            color: dialog.ready ? "white" : Theme.surfaceMuted
            radius: dialog.ready ? 0 : Theme.radius

            QrCodeItem {
                id: code

                objectName: dialog.objectName + "Code"
                anchors.fill: parent
                visible: dialog.ready
                margin: 2
                text: dialog.url
                Accessible.name: dialog.label !== "" ? dialog.label : dialog.title
            }
            AppLabel {
                objectName: dialog.objectName + "Status"
                anchors.fill: parent
                anchors.margins: Theme.spacingLg
                visible: !dialog.ready
                text: dialog.failed ? "Failed to generate QR code" : "Generating..."
                color: dialog.failed ? Theme.danger : Theme.mutedText
                font.pixelSize: Theme.fontSize
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.Wrap
            }
        }
        AppLabel {
            objectName: dialog.objectName + "Label"
            Layout.fillWidth: true
            visible: dialog.label !== ""
            text: dialog.label
            color: Theme.text
            font.pixelSize: Theme.mediumFontSize
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        AppLabel {
            objectName: dialog.objectName + "Sublabel"
            Layout.fillWidth: true
            Layout.topMargin: -Theme.spacingSm
            visible: dialog.sublabel !== ""
            text: dialog.sublabel
            color: Theme.mutedText
            font.pixelSize: Theme.smallFontSize + 1
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        AppLabel {
            objectName: dialog.objectName + "Address"
            Layout.fillWidth: true
            visible: !dialog.allowCopy && dialog.url !== ""
            text: dialog.url
            color: Theme.mutedText
            font.family: Theme.monoFontFamily
            font.pixelSize: Theme.smallFontSize
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAnywhere
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: Theme.spacingXs
            spacing: Theme.spacingSm

            AppButton {
                objectName: dialog.objectName + "Copy"
                visible: dialog.allowCopy
                enabled: dialog.ready
                variant: "outline"
                size: "sm"
                glyph: dialog.copied ? "\u2713" : ""
                text: "Copy"
                onClicked: {
                    if (actions.copy(dialog.url)) {
                        dialog.copied = true;
                        copiedTimer.restart();
                    }
                }
            }
            AppButton {
                objectName: dialog.objectName + "Print"
                enabled: dialog.ready
                variant: "outline"
                size: "sm"
                text: "Print"
                onClicked: actions.print(dialog.title, dialog.label, dialog.sublabel, dialog.url)
            }
            AppButton {
                objectName: dialog.objectName + "Download"
                visible: dialog.fileName !== ""
                enabled: dialog.ready
                busy: actions.saving
                variant: "outline"
                size: "sm"
                text: "Download PDF"
                onClicked: actions.downloadPdf(dialog.title, dialog.label, dialog.sublabel, dialog.url,
                                               dialog.fileName)
            }
        }
    }
}
