import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// /auth/reset-password?token=…: a new password from the e-mailed link.
AuthCard {
    id: page

    property ToastHost toasts: null
    property int loadingToast: 0

    objectName: "resetPasswordPage"
    heading: "Reset your password"
    description: "Enter your new password below."

    ResetPasswordForm {
        id: resetForm

        session: Session
        onToastRequested: (kind, message) => { if (page.toasts) page.toasts.show(kind, message); }
        onSubmittingChanged: {
            if (!page.toasts)
                return;
            if (submitting)
                page.loadingToast = page.toasts.show("loading", "Resetting password...");
            else
                page.toasts.dismiss(page.loadingToast);
        }
    }

    PasswordField {
        objectName: "newPasswordField"
        Layout.fillWidth: true
        label: "New Password"
        errorText: resetForm.errors.password || ""
        field.onTextEdited: resetForm.password = field.text
    }
    PasswordField {
        objectName: "confirmPasswordField"
        Layout.fillWidth: true
        label: "Confirm Password"
        errorText: resetForm.errors.confirmPassword || ""
        field.onTextEdited: resetForm.confirmPassword = field.text
        onAccepted: resetForm.submit()
    }
    AppButton {
        objectName: "resetPasswordSubmit"
        Layout.fillWidth: true
        enabled: !resetForm.submitting
        text: resetForm.submitting ? "Resetting Password..." : "Reset Password"
        onClicked: resetForm.submit()
    }
}
