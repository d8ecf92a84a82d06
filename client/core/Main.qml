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
    title: screenLoader.item && screenLoader.item.pageTitle ? screenLoader.item.pageTitle + " | " + AppInfo.productName
                                                            : AppInfo.productName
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

    Binding {
        target: Theme
        property: "dark"
        value: Appearance.dark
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

    // Signed in with a verified account, the frame draws the address's screen;
    // sign-in screens, viewers and full-screen addresses are drawn bare.
    Loader {
        id: screenLoader

        objectName: "screenLoader"
        anchors.fill: parent
        sourceComponent: Session.status === Session.Checking ? null
                         : Session.status === Session.SignedIn && Router.frame !== "bare" ? frame : barePage
    }
    Component {
        id: frame

        AppFrame {
            toasts: toastHost
        }
    }
    Component {
        id: barePage

        Loader {
            // Signed out, only the sign-in screens are open.
            readonly property string pageTitle: item && item.pageTitle ? item.pageTitle : ""
            readonly property bool signInAddress: Router.path === "/auth" || Router.path.startsWith("/auth/")
                                                  || Router.path === "/login" || Router.path === "/register"

            source: Session.status === Session.SignedOut && !signInAddress ? "session/SignInPage.qml"
                  : Router.pageFound ? Router.page : "frame/NotAvailablePage.qml"
            onLoaded: if (item.toasts !== undefined) item.toasts = toastHost
        }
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
    // Network changes after start: a toast, and a system notification while
    // the window is in the background.
    Connections {
        target: NetworkStatus

        function onChangedOnline(online) {
            if (online)
                toastHost.show("success", "You're back online");
            else
                toastHost.show("error", "You're offline — Some features may be unavailable");
            if (!window.active)
                SystemNotifier.notify(online ? "Network Restored" : "Network Lost",
                                      online ? "You're back online" : "You're offline — some features may be unavailable");
        }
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
