import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// /auth/totp-setup: enrol the authenticator app, then keep the backup codes.
AuthCard {
    id: page

    property ToastHost toasts: null

    objectName: "totpSetupPage"
    heading: setup.step === "unavailable" ? "MFA not available"
           : setup.step === "backup" ? "Save your backup codes" : "Set up two-factor"
    description: setup.step === "unavailable" ? "Two-factor authentication is not enabled in this environment."
               : setup.step === "backup"
                 ? "Each code can be used once to sign in if you lose access to your authenticator app. They will not be shown again."
               : setup.step === "loading" ? ""
               : "Scan the QR code with your authenticator app, then enter the 6-digit code to confirm."

    TotpSetup {
        id: setup

        session: Session
        onToastRequested: (kind, message) => { if (page.toasts) page.toasts.show(kind, message); }
        Component.onCompleted: start()
    }

    Spinner {
        Layout.alignment: Qt.AlignHCenter
        visible: setup.step === "loading"
        running: visible
    }
    AppButton {
        objectName: "backToDashboard"
        Layout.fillWidth: true
        visible: setup.step === "unavailable"
        text: "Back to dashboard"
        onClicked: Router.push("/dashboard")
    }

    // Enrolment
    Rectangle {
        objectName: "forcedNotice"
        Layout.fillWidth: true
        visible: setup.step === "enrol" && setup.forced
        implicitHeight: notice.implicitHeight + 20
        radius: Theme.radius
        color: Theme.warningSoft
        border.color: Theme.warning

        ColumnLayout {
            id: notice

            x: 10
            y: 10
            width: parent.width - 20
            spacing: 2

            AppLabel {
                text: "Two-factor is required for your account"
                font.weight: Font.DemiBold
                color: Theme.warningSoftText
            }
            AppLabel {
                Layout.fillWidth: true
                text: "Your account requires MFA. Complete enrolment to continue."
                wrapMode: Text.Wrap
                color: Theme.warningSoftText
            }
        }
    }
    Rectangle {
        Layout.alignment: Qt.AlignHCenter
        visible: setup.step === "enrol"
        implicitWidth: 240
        implicitHeight: 240
        color: "white"

        QrCodeItem {
            objectName: "totpQrCode"
            anchors.fill: parent
            text: setup.otpauthUri
            Accessible.name: "QR code containing your TOTP enrolment URI"
        }
    }
    AppLabel {
        Layout.fillWidth: true
        visible: setup.step === "enrol"
        text: "Can't scan the QR code? Enter this secret manually:"
        wrapMode: Text.Wrap
        color: Theme.mutedText
        font.pixelSize: Theme.smallFontSize
    }
    RowLayout {
        Layout.fillWidth: true
        visible: setup.step === "enrol"

        AppLabel {
            objectName: "totpSecret"
            Layout.fillWidth: true
            text: setup.groupedSecret
            font.family: "monospace"
            font.pixelSize: 15
            color: Theme.text
            wrapMode: Text.Wrap
        }
        AppButton {
            objectName: "copySecret"
            variant: "secondary"
            size: "sm"
            text: "Copy"
            onClicked: setup.copySecret()
        }
    }
    PasswordField {
        id: enrolPassword

        objectName: "enrolPassword"
        Layout.fillWidth: true
        visible: setup.step === "enrol" && setup.passwordRequired
        label: "Password"
        errorText: setup.passwordError
        onAccepted: if (enrolCode.code.length === 6) setup.confirm(enrolPassword.text, enrolCode.code)
    }
    CodeField {
        id: enrolCode

        objectName: "enrolCode"
        Layout.alignment: Qt.AlignHCenter
        visible: setup.step === "enrol"
        hasError: setup.codeError !== ""
        // Submits by itself once the password it needs is there.
        onCompleted: code => {
            if (!setup.passwordRequired || enrolPassword.text.length > 0)
                setup.confirm(enrolPassword.text, code);
        }
    }
    AppText {
        objectName: "enrolCodeError"
        Layout.fillWidth: true
        visible: setup.step === "enrol" && text.length > 0
        text: setup.codeError
        color: Theme.danger
        font.pixelSize: Theme.smallFontSize
        wrapMode: Text.Wrap
    }
    AppButton {
        objectName: "enableTwoFactor"
        Layout.fillWidth: true
        visible: setup.step === "enrol"
        enabled: !setup.verifying && enrolCode.code.length === 6
                 && (!setup.passwordRequired || enrolPassword.text.length > 0)
        busy: setup.verifying
        text: setup.verifying ? "Verifying..." : "Enable two-factor"
        onClicked: setup.confirm(enrolPassword.text, enrolCode.code)
    }
    AppButton {
        objectName: "cancelSetup"
        Layout.alignment: Qt.AlignHCenter
        visible: setup.step === "enrol" && !setup.forced
        variant: "link"
        text: "Cancel"
        onClicked: Router.push("/settings/account/security")
    }

    // Backup codes
    GridLayout {
        objectName: "backupCodes"
        Layout.alignment: Qt.AlignHCenter
        visible: setup.step === "backup"
        columns: 2
        columnSpacing: 24
        rowSpacing: 6

        Repeater {
            model: setup.backupCodes

            delegate: AppLabel {
                required property string modelData

                text: modelData
                font.family: "monospace"
                font.pixelSize: 14
                color: Theme.text
            }
        }
    }
    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        visible: setup.step === "backup"
        spacing: 8

        AppButton {
            objectName: "copyBackupCodes"
            variant: "secondary"
            text: "Copy"
            onClicked: setup.copyBackupCodes()
        }
        AppButton {
            objectName: "downloadBackupCodes"
            variant: "secondary"
            text: "Download"
            onClicked: setup.downloadBackupCodes()
        }
    }
    AppCheckBox {
        objectName: "savedCodes"
        Layout.fillWidth: true
        visible: setup.step === "backup"
        text: "I have saved these codes somewhere safe."
        checked: setup.savedConfirmed
        onToggled: setup.savedConfirmed = checked
    }
    AppButton {
        objectName: "continueAfterBackup"
        Layout.fillWidth: true
        visible: setup.step === "backup"
        enabled: setup.savedConfirmed && !setup.continuing
        text: setup.continuing ? "Continuing..." : "Continue"
        onClicked: setup.finish()
    }
}
