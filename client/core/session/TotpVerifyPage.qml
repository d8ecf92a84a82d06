import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// /auth/totp-verify: the second factor, from the authenticator app or a backup code.
AuthCard {
    id: page

    property ToastHost toasts: null

    objectName: "totpVerifyPage"
    heading: "Two-factor authentication"
    description: totpForm.backupMode ? "Enter one of your single-use backup codes."
                                     : "Enter the 6-digit code from your authenticator app."

    TotpVerifyForm {
        id: totpForm

        session: Session
        onToastRequested: (kind, message) => { if (page.toasts) page.toasts.show(kind, message); }
        onBackupModeChanged: codeField.code = ""
    }

    CodeField {
        id: codeField

        objectName: "totpCode"
        Layout.alignment: Qt.AlignHCenter
        visible: !totpForm.backupMode
        focus: true
        hasError: !!totpForm.errors.code
        onCodeChanged: totpForm.code = code
        onCompleted: totpForm.submit()
    }
    AppTextField {
        id: backupField

        objectName: "backupCode"
        Layout.fillWidth: true
        visible: totpForm.backupMode
        placeholderText: "XXXX-XXXX-XXXX-XXXX"
        field.inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        text: totpForm.backupCode
        onTextChanged: totpForm.backupCode = text
        field.onAccepted: totpForm.submit()
    }
    AppText {
        objectName: "totpCodeError"
        Layout.fillWidth: true
        visible: text.length > 0
        text: totpForm.errors.code || ""
        color: Theme.danger
        font.pixelSize: Theme.smallFontSize
        wrapMode: Text.Wrap
    }
    AppButton {
        objectName: "totpSubmit"
        Layout.fillWidth: true
        enabled: !totpForm.submitting
        busy: totpForm.submitting
        text: totpForm.submitting ? "Verifying..." : totpForm.backupMode ? "Use backup code" : "Verify"
        onClicked: totpForm.submit()
    }
    AppButton {
        objectName: "totpSwitchMode"
        Layout.alignment: Qt.AlignHCenter
        variant: "link"
        text: totpForm.backupMode ? "Use your authenticator app instead" : "Use a backup code instead"
        onClicked: totpForm.backupMode = !totpForm.backupMode
    }
    AppButton {
        objectName: "totpLostAccess"
        Layout.alignment: Qt.AlignHCenter
        variant: "link"
        text: "Lost access to your authenticator?"
        onClicked: Router.push("/auth/mfa-support")
    }
}
