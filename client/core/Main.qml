import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

ApplicationWindow {
    id: window

    // Set by the shell for a further window: its label and the address it opens on.
    property string windowLabel: "main"
    property string startAddress: ""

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

    // The window draws its own bar: menus, back and forward, the tabs, the drag
    // region and the window buttons.
    header: TitleBar {
        window: window
        tabs: desktopTabs
        zoom: windowZoom
        // Screens drawn bare (a document view, full screen) keep the tabs and
        // shortcuts, so nobody is trapped in them; an unverified account has neither.
        signedIn: Session.status === Session.SignedIn && Router.verifiedUser
        toasts: toastHost
        onReloadScreens: Navigation.reloadApp()
        onReloadWindow: {
            screenLoader.active = false;
            screenLoader.active = true;
        }
    }

    // Tabs keep their own addresses and histories; only the main window's strip is kept.
    DesktopTabs {
        id: desktopTabs

        property bool started: false

        windowLabel: window.windowLabel
        onHideWindowRequested: window.hide()
    }
    WindowZoom {
        id: windowZoom
    }
    Connections {
        target: Session

        // The strip follows the signed-in frame: it starts with the first
        // sign-in (a window opened on "/" or a sign-in screen takes the stored
        // active tab) and lets go of the router when the session ends. The
        // frame is made once the strip has chosen the address.
        function onStatusChanged() {
            if (Session.status === Session.SignedIn && !desktopTabs.started) {
                desktopTabs.account = Session.user.id || "";
                desktopTabs.router = Router;
                desktopTabs.init(tabStart.opened);
                desktopTabs.started = true;
            } else if (Session.status === Session.SignedOut && desktopTabs.started) {
                desktopTabs.router = null;
                desktopTabs.account = "";
                desktopTabs.started = false;
                // The next account starts at its own start screen.
                tabStart.opened = "/";
            }
        }
    }
    QtObject {
        id: tabStart

        // The address the window was opened on, before sign-in moved it.
        property string opened: "/"
    }
    // Each navigation names its tab 50 ms after the screen is drawn.
    Timer {
        id: tabTitleTimer

        interval: 50
        onTriggered: if (desktopTabs.started)
                         desktopTabs.updateActiveTab(Router.address, screenLoader.item && screenLoader.item.pageTitle
                                                                     ? screenLoader.item.pageTitle : "")
    }
    Connections {
        target: Router

        function onAddressChanged() { tabTitleTimer.restart(); }
    }

    Binding {
        target: Theme
        property: "dark"
        value: Appearance.dark
    }
    Component.onCompleted: {
        if (window.startAddress !== "")
            Router.replace(window.startAddress);
        tabStart.opened = Router.address;
        Session.startCheck();
        // Signed in from the kept layout, the frame is there before the window's first frame.
        if (Session.status !== Session.Checking)
            startupOverlay.removeNow();
        // One check per process, from the main window.
        if (window.windowLabel === "main")
            UpdateController.scheduleUpdateCheck();
    }

    // Made when an update check first starts.
    LazyPopup {
        needed: UpdateController.status !== "idle"
        sourceComponent: Component {
            UpdateDialog {}
        }
    }
    // Without system decorations the window is resized from its edges and corners.
    Item {
        parent: window.Overlay.overlay
        anchors.fill: parent
        z: 1000
        visible: window.visibility === Window.Windowed

        component ResizeEdge: Item {
            required property int edges
            required property int cursor

            HoverHandler {
                cursorShape: parent.cursor
            }
            DragHandler {
                target: null
                onActiveChanged: if (active) window.startSystemResize(parent.edges)
            }
        }

        ResizeEdge { edges: Qt.LeftEdge; cursor: Qt.SizeHorCursor; x: 0; y: 6; width: 5; height: parent.height - 12 }
        ResizeEdge { edges: Qt.RightEdge; cursor: Qt.SizeHorCursor; x: parent.width - 5; y: 6; width: 5; height: parent.height - 12 }
        ResizeEdge { edges: Qt.TopEdge; cursor: Qt.SizeVerCursor; x: 6; y: 0; width: parent.width - 12; height: 4 }
        ResizeEdge { edges: Qt.BottomEdge; cursor: Qt.SizeVerCursor; x: 6; y: parent.height - 5; width: parent.width - 12; height: 5 }
        ResizeEdge { edges: Qt.TopEdge | Qt.LeftEdge; cursor: Qt.SizeFDiagCursor; x: 0; y: 0; width: 6; height: 6 }
        ResizeEdge { edges: Qt.TopEdge | Qt.RightEdge; cursor: Qt.SizeBDiagCursor; x: parent.width - 6; y: 0; width: 6; height: 6 }
        ResizeEdge { edges: Qt.BottomEdge | Qt.LeftEdge; cursor: Qt.SizeBDiagCursor; x: 0; y: parent.height - 6; width: 6; height: 6 }
        ResizeEdge { edges: Qt.BottomEdge | Qt.RightEdge; cursor: Qt.SizeFDiagCursor; x: parent.width - 6; y: parent.height - 6; width: 6; height: 6 }
    }

    // Signed in with a verified account, the frame draws the address's screen;
    // sign-in screens, viewers and full-screen addresses are drawn bare.
    Loader {
        id: screenLoader

        objectName: "screenLoader"
        // Zoom scales the whole screen; the layout gets the room of the scaled size.
        width: parent.width / windowZoom.factor
        height: parent.height / windowZoom.factor
        scale: windowZoom.factor
        transformOrigin: Item.TopLeft
        sourceComponent: Session.status === Session.Checking ? null
                         : Session.status === Session.Failed ? rootFailure
                         : Router.errorStatus !== 0 ? routeError
                         // The public portals need no account.
                         : Router.frame === "public" && Session.status !== Session.SignedIn ? frame
                         : Session.status === Session.SignedIn && Router.frame !== "bare"
                           ? (desktopTabs.started ? frame : null) : barePage
    }
    Component {
        id: rootFailure

        RootFailurePage {
            onReload: Session.retryStart()
        }
    }
    // An address that cannot be shown: the error page in place of the frame.
    Component {
        id: routeError

        RootErrorPage {
            status: Router.errorStatus
            desktop: true
            onGoHome: Router.push("/")
            onGoBack: Router.canGoBack ? Router.back() : Router.push("/")
        }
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
                toastHost.show("error", "You're offline", "Some features may be unavailable");
            // One notification per change: the main window's (its engine lives while it is hidden).
            if (!window.active && window.windowLabel === "main")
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
