import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// /auth/mfa-support: asks support for help after losing the second factor.
AuthCard {
    id: page

    objectName: "mfaSupportPage"
    heading: supportForm.sent ? "Request received" : "Contact support"
    description: supportForm.sent
                 ? "We've received your request and will be in touch at " + supportForm.email + " as soon as possible."
                 : "Lost access to your authenticator app and backup codes? Fill in the form below and our support team will help you recover access."

    SupportRequestForm {
        id: supportForm

        session: Session
    }

    AppLabel {
        objectName: "supportFormError"
        Layout.fillWidth: true
        visible: !supportForm.sent && (supportForm.errors.form || "") !== ""
        text: supportForm.errors.form || ""
        color: Theme.danger
        wrapMode: Text.Wrap
    }
    AppTextField {
        objectName: "supportEmailField"
        Layout.fillWidth: true
        visible: !supportForm.sent
        label: "Email address"
        placeholderText: "name@example.com"
        errorText: supportForm.errors.email || ""
        field.onTextEdited: supportForm.email = field.text
    }
    AppTextField {
        objectName: "supportNameField"
        Layout.fillWidth: true
        visible: !supportForm.sent
        label: "Full name"
        placeholderText: "Your name"
        errorText: supportForm.errors.name || ""
        field.onTextEdited: supportForm.name = field.text
    }
    AppTextArea {
        objectName: "supportMessageField"
        Layout.fillWidth: true
        visible: !supportForm.sent
        label: "What happened?"
        lines: 4
        placeholderText: "Briefly describe how you lost access and any other details that will help us verify your identity."
        errorText: supportForm.errors.message || ""
        field.onTextChanged: supportForm.message = field.text
    }
    AppButton {
        objectName: "supportSubmit"
        Layout.fillWidth: true
        visible: !supportForm.sent
        enabled: !supportForm.submitting
        text: supportForm.submitting ? "Sending..." : "Send request"
        onClicked: supportForm.submit()
    }
    AppButton {
        objectName: "backToSignIn"
        visible: !supportForm.sent
        variant: "link"
        text: "Back to sign in"
        onClicked: Session.navigate("/auth/totp-verify")
    }
    MarkupLabel {
        objectName: "supportSignOutNote"
        Layout.fillWidth: true
        visible: supportForm.sent
        text: "In the meantime, <a href=\"signout\">sign out</a> and wait for our response."
        color: Theme.mutedText
        linkColor: Theme.primary
        wrapMode: Text.Wrap
        onLinkActivated: Session.startSignOut()
    }
}
