import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// Support, Feedback and Refer & Earn: one form, its texts by `kind`.
AppDialog {
    id: root

    property alias kind: form.kind

    function openFor(kind) {
        form.kind = kind;
        form.reset();
        open();
    }

    objectName: "contactDialog"
    title: form.title
    width: Math.min(480, parent ? parent.width - 32 : 480)

    ContactForm {
        id: form

        onStateChanged: if (sent) closeTimer.restart()
    }
    Timer {
        id: closeTimer

        interval: 2000
        onTriggered: {
            root.close();
            form.reset();
        }
    }

    ColumnLayout {
        width: parent.width
        spacing: 12

        AppLabel {
            objectName: "contactThanks"
            Layout.fillWidth: true
            visible: form.sent
            text: form.thanksText
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: Theme.success
            topPadding: 16
            bottomPadding: 16
        }
        AppTextField {
            objectName: "contactEmail"
            Layout.fillWidth: true
            visible: !form.sent
            label: "Email (we'll respond here)"
            text: form.email
            readOnly: true
        }
        AppTextField {
            objectName: "contactSubject"
            Layout.fillWidth: true
            visible: !form.sent
            label: form.subjectLabel
            placeholderText: form.subjectPlaceholder
            text: form.subject
            onTextChanged: form.subject = text
        }
        AppTextArea {
            objectName: "contactMessage"
            Layout.fillWidth: true
            visible: !form.sent
            label: "Message"
            placeholderText: form.messagePlaceholder
            text: form.message
            onTextChanged: form.message = text
        }
        AppLabel {
            objectName: "contactError"
            Layout.fillWidth: true
            visible: form.error !== ""
            text: form.error
            wrapMode: Text.Wrap
            color: Theme.danger
            font.pixelSize: 13
        }
        AppButton {
            objectName: "contactSubmit"
            Layout.fillWidth: true
            visible: !form.sent
            enabled: form.canSubmit
            text: form.submitting ? "Sending..." : form.submitText
            onClicked: form.submit()
        }
    }
}
