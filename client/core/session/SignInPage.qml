import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// /auth: sign-in and account creation, with the reset dialog and the
// identity-provider buttons.
Rectangle {
    id: page

    property alias form: signInForm
    property ToastHost toasts: null

    objectName: "signInPage"
    color: Theme.background

    SignInForm {
        id: signInForm

        session: Session
        onToastRequested: (kind, message) => { if (page.toasts) page.toasts.show(kind, message); }
        onResetFinished: resetDialog.close()
    }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, card.implicitHeight + 64)
        clip: true

        Rectangle {
            id: card

            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(32, (page.height - implicitHeight) / 2)
            width: 400
            implicitHeight: column.implicitHeight + 64
            radius: 12
            color: Theme.surface
            border.color: Theme.border

            ColumnLayout {
                id: column

                anchors.fill: parent
                anchors.margins: 32
                spacing: 16

                AppLogoMark {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 40
                    implicitHeight: 40
                    color: Theme.text
                }
                AppLabel {
                    objectName: "signInTitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: signInForm.mode === "signup" ? "Create an account" : "Log in to your account"
                    color: Theme.text
                    font.pixelSize: Theme.titleFontSize
                    font.weight: Font.DemiBold
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 4

                    AppLabel {
                        objectName: "modePrompt"
                        text: signInForm.mode === "signup" ? "Already have an account?" : "Don't have an account?"
                        color: Theme.mutedText
                        font.pixelSize: Theme.smallFontSize + 1
                    }
                    AppButton {
                        objectName: "modeSwitch"
                        variant: "link"
                        text: signInForm.mode === "signup" ? "Log in" : "Sign up"
                        onClicked: signInForm.switchMode()
                    }
                }
                Banner {
                    objectName: "providerError"
                    Layout.fillWidth: true
                    visible: signInForm.providerError !== ""
                    kind: "danger"
                    text: signInForm.providerError
                }
                AppTextField {
                    id: emailField

                    objectName: "emailField"
                    Layout.fillWidth: true
                    label: "Email"
                    placeholderText: "name@example.com"
                    text: signInForm.email
                    errorText: signInForm.emailError
                    field.inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                    field.onTextEdited: signInForm.email = field.text
                    onAccepted: passwordField.field.forceActiveFocus()
                }
                PasswordField {
                    id: passwordField

                    objectName: "passwordField"
                    Layout.fillWidth: true
                    label: "Password"
                    text: signInForm.password
                    errorText: signInForm.passwordError
                    field.onTextEdited: signInForm.password = field.text
                    onAccepted: signInForm.submit()
                }
                AppButton {
                    objectName: "forgotPasswordLink"
                    Layout.alignment: Qt.AlignRight
                    visible: signInForm.mode === "login"
                    variant: "link"
                    text: "Forgot password?"
                    onClicked: resetDialog.open()
                }
                AppButton {
                    objectName: "submitButton"
                    Layout.fillWidth: true
                    enabled: !signInForm.submitting
                    text: signInForm.submitting ? "Submitting..." : signInForm.mode === "signup" ? "Sign up" : "Log in"
                    onClicked: signInForm.submit()
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12

                    Rectangle {
                        Layout.fillWidth: true
                        height: 1
                        color: Theme.border
                    }
                    AppLabel {
                        objectName: "orDivider"
                        text: "OR"
                        color: Theme.mutedText
                        font.pixelSize: Theme.smallFontSize
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        height: 1
                        color: Theme.border
                    }
                }
                Repeater {
                    model: [
                        { "key": "google", "name": "Google" },
                        { "key": "microsoft", "name": "Microsoft" },
                        { "key": "apple", "name": "Apple" }
                    ]

                    delegate: ColumnLayout {
                        id: providerEntry

                        required property var modelData
                        // The account last used with this provider, offered in login mode.
                        readonly property var preview: signInForm.mode === "login"
                                                       ? signInForm.previews[modelData.key] : undefined

                        Layout.fillWidth: true
                        spacing: 2

                        AppButton {
                            objectName: "provider_" + providerEntry.modelData.key
                            Layout.fillWidth: true
                            variant: "secondary"
                            enabled: signInForm.startingProvider === ""
                            text: signInForm.startingProvider === providerEntry.modelData.key ? "Redirecting..."
                                : providerEntry.preview ? "Continue as " + (providerEntry.preview.name || "User")
                                : "Continue with " + providerEntry.modelData.name
                            onClicked: signInForm.startProvider(providerEntry.modelData.key)
                        }
                        RowLayout {
                            Layout.alignment: Qt.AlignHCenter
                            visible: providerEntry.preview !== undefined
                            spacing: 6

                            AppLabel {
                                objectName: "providerPreviewEmail_" + providerEntry.modelData.key
                                text: providerEntry.preview ? providerEntry.preview.email : ""
                                color: Theme.mutedText
                                font.pixelSize: Theme.smallFontSize
                            }
                            AppButton {
                                objectName: "useAnotherAccount_" + providerEntry.modelData.key
                                variant: "link"
                                enabled: signInForm.startingProvider === ""
                                text: "Use another account"
                                onClicked: signInForm.startProviderWithAnotherAccount(providerEntry.modelData.key)
                            }
                        }
                    }
                }
            }
        }
    }

    ResetPasswordDialog {
        id: resetDialog

        form: signInForm
    }
}
