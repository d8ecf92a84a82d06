import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// /auth/verify-email?email=…: the code e-mailed to a new account.
AuthCard {
    id: page

    property ToastHost toasts: null

    objectName: "verifyEmailPage"
    heading: "Verify your email"
    description: "Enter the verification code sent to " + verifyForm.email

    VerifyEmailForm {
        id: verifyForm

        session: Session
        onToastRequested: (kind, message) => { if (page.toasts) page.toasts.show(kind, message); }
    }

    CodeField {
        id: codeField

        objectName: "verificationCode"
        Layout.alignment: Qt.AlignHCenter
        focus: true
        hasError: !!verifyForm.errors.token
        onCodeChanged: verifyForm.token = code
        onCompleted: verifyForm.submit()
    }
    AppText {
        objectName: "verificationCodeError"
        Layout.fillWidth: true
        visible: text.length > 0
        text: verifyForm.errors.token || ""
        color: Theme.danger
        font.pixelSize: Theme.smallFontSize
        wrapMode: Text.Wrap
    }
    AppButton {
        objectName: "verifyEmailSubmit"
        Layout.fillWidth: true
        enabled: !verifyForm.submitting
        text: "Verify Email"
        onClicked: verifyForm.submit()
    }
    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 4

        AppText {
            text: "Didn't receive the code?"
            color: Theme.mutedText
            font.pixelSize: Theme.smallFontSize
        }
        AppButton {
            objectName: "resendCodeLink"
            variant: "link"
            enabled: !verifyForm.resending
            text: verifyForm.resending ? "Sending..." : "Resend code"
            onClicked: verifyForm.resend()
        }
    }
    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 4

        AppText {
            text: "Wrong email?"
            color: Theme.mutedText
            font.pixelSize: Theme.smallFontSize
        }
        AppButton {
            objectName: "wrongEmailSignOut"
            variant: "link"
            text: "Sign out"
            onClicked: Session.startSignOut()
        }
    }
}
