import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// "Forgot password?": asks the service to e-mail reset instructions.
AppDialog {
    id: dialog

    required property SignInForm form

    objectName: "resetDialog"
    title: "Reset Password"
    description: "Enter your email address and we'll send you instructions to reset your password."
    onRejected: form.cancelReset()

    ColumnLayout {
        anchors.fill: parent
        spacing: 16

        AppTextField {
            objectName: "resetEmailField"
            Layout.fillWidth: true
            label: "Email"
            placeholderText: "name@example.com"
            text: dialog.form.resetEmail
            errorText: dialog.form.resetError
            field.onTextEdited: dialog.form.resetEmail = field.text
            onAccepted: dialog.form.requestReset()
        }
        AppLabel {
            objectName: "resetMessage"
            Layout.fillWidth: true
            visible: dialog.form.resetMessage !== ""
            text: dialog.form.resetMessage
            color: Theme.success
            wrapMode: Text.Wrap
        }
        AppButton {
            objectName: "resetSubmit"
            Layout.fillWidth: true
            enabled: dialog.form.canRequestReset
            text: dialog.form.resetSending ? "Sending..." : "Reset Password"
            onClicked: dialog.form.requestReset()
        }
    }
}
