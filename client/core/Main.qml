import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

ApplicationWindow {
    id: window

    readonly property string windowLabel: "main"

    objectName: "mainWindow"
    width: 1200
    height: 800
    minimumWidth: 800
    minimumHeight: 600
    visible: true
    flags: Qt.Window | Qt.FramelessWindowHint
    title: AppInfo.productName
    color: Theme.background

    // The window draws its own bar: drag to move, double-click to maximize, and the window buttons.
    header: Rectangle {
        objectName: "titleBar"
        height: 36
        color: Theme.surface

        DragHandler {
            target: null
            onActiveChanged: if (active) window.startSystemMove()
        }
        TapHandler {
            onDoubleTapped: window.visibility === Window.Maximized ? window.showNormal() : window.showMaximized()
        }
        Label {
            objectName: "productName"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: AppInfo.productName
            font.weight: Font.DemiBold
            color: Theme.text
        }
        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            height: parent.height

            ToolButton {
                objectName: "minimizeButton"
                height: parent.height
                width: 46
                background: Rectangle {
                    color: parent.hovered ? Theme.border : "transparent"
                }
                text: "\u2013"
                onClicked: window.showMinimized()
            }
            ToolButton {
                objectName: "maximizeButton"
                height: parent.height
                width: 46
                background: Rectangle {
                    color: parent.hovered ? Theme.border : "transparent"
                }
                text: window.visibility === Window.Maximized ? "\u2750" : "\u25a1"
                onClicked: window.visibility === Window.Maximized ? window.showNormal() : window.showMaximized()
            }
            ToolButton {
                objectName: "closeButton"
                height: parent.height
                width: 46
                background: Rectangle {
                    color: parent.hovered ? Theme.border : "transparent"
                }
                text: "\u2715"
                onClicked: window.close()
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
    }

    Component.onCompleted: {
        Session.startCheck();
        if (Session.status !== Session.Checking)
            startupOverlay.dismiss();
        UpdateController.scheduleUpdateCheck();
    }

    UpdateDialog {
        id: updateDialog
    }

    // Until the frame exists: the sign-in screen when signed out, otherwise a
    // stand-in that names the user and the address the frame would show.
    Loader {
        objectName: "screenLoader"
        anchors.fill: parent
        sourceComponent: Session.status === Session.Checking ? null
                         : Session.path === "/auth/reset-password" ? resetPasswordScreen
                         : Session.path === "/auth/mfa-support" ? mfaSupportScreen
                         : Session.path === "/auth/verify-email" ? verifyEmailScreen
                         : Session.status === Session.SignedOut || Session.path === "/auth" ? signInScreen
                         : signedInScreen
    }
    Component {
        id: resetPasswordScreen

        ResetPasswordPage {
            toasts: toastHost
        }
    }
    Component {
        id: verifyEmailScreen

        VerifyEmailPage {
            toasts: toastHost
        }
    }
    Component {
        id: mfaSupportScreen

        MfaSupportPage {}
    }
    Component {
        id: signInScreen

        SignInPage {
            toasts: toastHost
        }
    }
    Component {
        id: signedInScreen

        SignedInPlaceholder {}
    }
    // The splash over the whole window (bar included) until the session check has
    // decided what to show.
    StartupOverlay {
        id: startupOverlay

        parent: window.Overlay.overlay
        theme: Theme.dark ? "dark" : "light"
    }
    ToastHost {
        id: toastHost

        objectName: "toastHost"
    }
    Connections {
        target: Session

        function onToastRequested(kind, message) { toastHost.show(kind, message); }
        function onStatusChanged() {
            if (Session.status !== Session.Checking)
                startupOverlay.dismiss();
        }
    }
}
