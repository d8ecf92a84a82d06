import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// The window's own title bar: the mark, the menus, back and forward, the tab
// strip, a drag region and the window buttons; and the desktop shortcuts.
Rectangle {
    id: root

    required property ApplicationWindow window
    required property DesktopTabs tabs
    required property WindowZoom zoom
    property bool signedIn: false
    property ToastHost toasts: null

    signal reloadScreens()
    signal reloadWindow()

    // The Edit menu acts on the text field that has the focus.
    function edit(operation) {
        const field = window.activeFocusItem;
        if (!field || typeof field[operation] !== "function")
            return;
        field[operation]();
    }
    function act(action) {
        if (action.startsWith("switchTab")) {
            tabs.switchByDigit(parseInt(action.substring(9)));
            return;
        }
        switch (action) {
        case "newTab": tabs.createTab(); break;
        case "newWindow": tabs.newWindow(); break;
        case "reopenClosedTab": tabs.reopenLastClosed(); break;
        case "closeTab": tabs.closeActiveTab(); break;
        case "nextTab": tabs.cycle(1); break;
        case "previousTab": tabs.cycle(-1); break;
        case "switchLastTab": tabs.switchByDigit(9); break;
        case "back": tabs.goBack(); break;
        case "forward": tabs.goForward(); break;
        case "settings": Router.push("/settings"); break;
        case "zoomIn": zoom.zoomIn(); break;
        case "zoomOut": zoom.zoomOut(); break;
        case "resetZoom": zoom.reset(); break;
        case "search": GlobalSearch.open = true; break;
        case "reloadWindow": root.reloadWindow(); break;
        case "quit": Qt.quit(); break;
        case "toggleFullScreen":
            window.visibility === Window.FullScreen ? window.showNormal() : window.showFullScreen();
            break;
        }
    }

    objectName: "titleBar"
    implicitHeight: 36
    color: Theme.surface

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.border
    }

    // Shortcuts act once per press, only while signed in (tabs belong to the signed-in frame).
    Repeater {
        model: root.signedIn ? root.tabs.shortcuts : []

        delegate: Item {
            required property var modelData

            Shortcut {
                sequence: modelData.sequence
                context: Qt.WindowShortcut
                autoRepeat: false
                onActivated: root.act(modelData.action)
            }
        }
    }

    component BarButton: ToolButton {
        id: barButton

        implicitHeight: root.height - 1
        implicitWidth: Math.max(36, contentItem.implicitWidth + 20)
        font.pixelSize: 13
        focusPolicy: Qt.TabFocus

        background: Rectangle {
            color: barButton.down ? Theme.border : barButton.hovered ? Theme.surfaceMuted : "transparent"
            border.width: barButton.visualFocus ? 2 : 0
            border.color: Theme.focus
        }
        contentItem: AppLabel {
            text: barButton.text
            font: barButton.font
            color: barButton.enabled ? Theme.text : Theme.mutedText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.bottomMargin: 1
        spacing: 0

        Rectangle {
            Layout.leftMargin: 10
            Layout.rightMargin: 6
            implicitWidth: 20
            implicitHeight: 20
            radius: 5
            color: Theme.primary

            AppLabel {
                anchors.centerIn: parent
                text: "W"
                color: "white"
                font.pixelSize: 12
                font.weight: Font.Bold
            }
        }
        AppLabel {
            objectName: "productName"
            visible: !root.signedIn
            text: AppInfo.productName
            font.weight: Font.DemiBold
            color: Theme.text
        }
        BarButton {
            id: fileButton

            objectName: "menuFile"
            visible: root.signedIn
            text: "File"
            onClicked: fileMenu.make().popup(fileButton, 0, fileButton.height)

            // Made when first opened.
            LazyPopup {
                id: fileMenu

                sourceComponent: Component {
                    AppMenu {
                        AppMenuItem { objectName: "menuNewWindow"; text: "New Window"; shortcutText: "Ctrl+N"; onTriggered: root.act("newWindow") }
                        AppMenuItem { text: "Settings"; shortcutText: "Ctrl+,"; onTriggered: root.act("settings") }
                        AppMenuSeparator {}
                        AppMenuItem { text: "Quit"; shortcutText: "Ctrl+Q"; onTriggered: root.act("quit") }
                    }
                }
            }
        }
        BarButton {
            id: editButton

            objectName: "menuEdit"
            visible: root.signedIn
            text: "Edit"
            onClicked: editMenu.make().popup(editButton, 0, editButton.height)

            // Made when first opened.
            LazyPopup {
                id: editMenu

                objectName: "editMenu"

                sourceComponent: Component {
                    AppMenu {
                        AppMenuItem { text: "Undo"; shortcutText: "Ctrl+Z"; onTriggered: root.edit("undo") }
                        AppMenuItem { text: "Redo"; shortcutText: "Ctrl+Shift+Z"; onTriggered: root.edit("redo") }
                        AppMenuSeparator {}
                        AppMenuItem { text: "Cut"; shortcutText: "Ctrl+X"; onTriggered: root.edit("cut") }
                        AppMenuItem { text: "Copy"; shortcutText: "Ctrl+C"; onTriggered: root.edit("copy") }
                        AppMenuItem { text: "Paste"; shortcutText: "Ctrl+V"; onTriggered: root.edit("paste") }
                        AppMenuItem { objectName: "menuSelectAll"; text: "Select All"; shortcutText: "Ctrl+A"; onTriggered: root.edit("selectAll") }
                    }
                }
            }
        }
        BarButton {
            id: viewButton

            objectName: "menuView"
            visible: root.signedIn
            text: "View"
            onClicked: viewMenu.make().popup(viewButton, 0, viewButton.height)

            // Made when first opened.
            LazyPopup {
                id: viewMenu

                sourceComponent: Component {
                    AppMenu {
                        AppMenuItem { text: "Reload"; shortcutText: "Ctrl+R"; onTriggered: root.reloadScreens() }
                        AppMenuSeparator {}
                        AppMenuItem { text: "Zoom In"; shortcutText: "Ctrl+="; enabled: root.zoom.factor < 2; onTriggered: root.zoom.zoomIn() }
                        AppMenuItem { text: "Zoom Out"; shortcutText: "Ctrl+-"; enabled: root.zoom.factor > 0.5; onTriggered: root.zoom.zoomOut() }
                        AppMenuItem { text: "Reset Zoom"; shortcutText: "Ctrl+0"; onTriggered: root.zoom.reset() }
                        AppMenuSeparator {}
                        AppMenuItem { text: "Toggle Fullscreen"; shortcutText: "F11"; onTriggered: root.act("toggleFullScreen") }
                    }
                }
            }
        }
        BarButton {
            id: helpButton

            objectName: "menuHelp"
            text: "Help"
            onClicked: helpMenu.make().popup(helpButton, 0, helpButton.height)

            // Made when first opened.
            LazyPopup {
                id: helpMenu

                sourceComponent: Component {
                    AppMenu {
                        AppMenuItem {
                            objectName: "menuCheckForUpdates"
                            text: "Check for Updates..."
                            onTriggered: UpdateController.manualCheckForUpdates()
                        }
                        AppMenuItem { text: "Search"; shortcutText: "Ctrl+K"; enabled: root.signedIn; onTriggered: GlobalSearch.open = true }
                        AppMenuItem { text: "Documentation"; onTriggered: Session.openHelp() }
                        AppMenuItem { objectName: "menuReportBug"; text: "Report a Bug"; onTriggered: Session.reportBug() }
                        AppMenuSeparator {}
                        AppMenuItem {
                            objectName: "menuAbout"
                            text: "About Wendox"
                            onTriggered: if (root.toasts) root.toasts.show("info", AppInfo.productName + " v" + AppInfo.version)
                        }
                    }
                }
            }
        }
        BarButton {
            objectName: "backButton"
            visible: root.signedIn
            enabled: root.tabs.canGoBack
            text: "\u2190"
            onClicked: root.tabs.goBack()

            AppToolTip {
                visible: parent.hovered
                text: "Back (Alt+Left)"
            }
        }
        BarButton {
            objectName: "forwardButton"
            visible: root.signedIn
            enabled: root.tabs.canGoForward
            text: "\u2192"
            onClicked: root.tabs.goForward()

            AppToolTip {
                visible: parent.hovered
                text: "Forward (Alt+Right)"
            }
        }
        ListView {
            id: strip

            objectName: "tabStrip"
            Layout.fillHeight: true
            Layout.leftMargin: 6
            Layout.preferredWidth: Math.min(contentWidth, root.width * 0.6)
            visible: root.signedIn
            orientation: ListView.Horizontal
            clip: true
            spacing: 2
            boundsBehavior: Flickable.StopAtBounds
            model: root.tabs.model
            currentIndex: root.tabs.activeIndex

            // A tab being dragged, and where it would land: before the tab under
            // the pointer, or after it when the pointer is over its right half.
            property int dragFrom: -1
            property int dropTarget: -1
            property bool dropAfter: false

            function trackDrop(scenePoint) {
                const p = strip.mapFromItem(null, scenePoint.x, scenePoint.y);
                const x = Math.max(0, Math.min(p.x, strip.width - 1)) + strip.contentX;
                const index = strip.indexAt(x, strip.height / 2);
                const item = index >= 0 ? strip.itemAtIndex(index) : null;
                strip.dropTarget = index;
                strip.dropAfter = item !== null && x - item.x > item.width / 2;
            }
            function finishDrop() {
                if (strip.dragFrom >= 0 && strip.dropTarget >= 0)
                    root.tabs.dropTab(strip.dragFrom, strip.dropTarget, strip.dropAfter);
                strip.dragFrom = -1;
                strip.dropTarget = -1;
            }

            // A vertical wheel scrolls the strip sideways.
            WheelHandler {
                onWheel: event => strip.flick(event.angleDelta.y * 8, 0)
            }
            Rectangle {
                objectName: "tabDropMarker"
                readonly property Item targetItem: strip.dropTarget >= 0 ? strip.itemAtIndex(strip.dropTarget) : null

                z: 2
                visible: strip.dragFrom >= 0 && targetItem !== null
                // Children of the strip live in its content, so no scroll offset applies.
                x: targetItem ? targetItem.x + (strip.dropAfter ? targetItem.width : 0) - 1 : 0
                y: 4
                width: 2
                height: strip.height - 8
                radius: 1
                color: Theme.primary
            }

            delegate: AbstractButton {
                id: tab

                required property int index
                required property string tabId
                required property string title
                required property string url
                required property bool active

                objectName: "tab:" + title
                width: Math.min(200, Math.max(110, tabLabel.implicitWidth + 44))
                height: strip.height
                Accessible.name: title
                onClicked: root.tabs.switchTo(tabId)
                opacity: strip.dragFrom === index ? 0.55 : 1

                TapHandler {
                    acceptedButtons: Qt.MiddleButton
                    onTapped: root.tabs.closeTab(tab.tabId)
                }
                // Dragging a tab along the strip moves it.
                DragHandler {
                    target: null
                    yAxis.enabled: false
                    onActiveChanged: {
                        if (active) {
                            strip.dragFrom = tab.index;
                            strip.trackDrop(centroid.scenePosition);
                        } else {
                            strip.finishDrop();
                        }
                    }
                    onCentroidChanged: if (active) strip.trackDrop(centroid.scenePosition)
                }
                background: Rectangle {
                    color: tab.active ? Theme.background : tab.hovered ? Theme.surfaceMuted : "transparent"
                    border.width: tab.visualFocus ? 2 : 0
                    border.color: Theme.focus

                    Rectangle {
                        visible: tab.active
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 2
                        color: Theme.primary
                    }
                }
                contentItem: RowLayout {
                    spacing: 4

                    AppLabel {
                        id: tabLabel

                        Layout.fillWidth: true
                        Layout.leftMargin: 10
                        text: tab.title
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        font.weight: tab.active ? Font.DemiBold : Font.Normal
                        color: tab.active ? Theme.text : Theme.mutedText
                    }
                    ToolButton {
                        id: closeTab

                        objectName: "closeTab:" + tab.title
                        implicitWidth: 20
                        implicitHeight: 20
                        Layout.rightMargin: 4
                        text: "\u00d7"
                        font.pixelSize: 13
                        focusPolicy: Qt.NoFocus
                        onClicked: root.tabs.closeTab(tab.tabId)

                        background: Rectangle {
                            radius: 4
                            color: closeTab.hovered ? Theme.border : "transparent"
                        }
                        contentItem: AppText {
                            text: closeTab.text
                            font: closeTab.font
                            color: Theme.text
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
                AppToolTip {
                    visible: parent.hovered
                    text: tab.title + "\n" + tab.url
                }
            }
        }
        BarButton {
            objectName: "newTabButton"
            visible: root.signedIn
            text: "+"
            onClicked: root.tabs.createTab()

            AppToolTip {
                visible: parent.hovered
                text: "New Tab (Ctrl+T)"
            }
        }
        // The empty rest of the bar moves the window; a double click maximises.
        Item {
            objectName: "dragRegion"
            Layout.fillWidth: true
            Layout.fillHeight: true

            DragHandler {
                target: null
                onActiveChanged: if (active) root.window.startSystemMove()
            }
            TapHandler {
                onDoubleTapped: root.window.visibility === Window.Maximized ? root.window.showNormal()
                                                                             : root.window.showMaximized()
            }
        }
        BarButton {
            objectName: "minimizeButton"
            text: "\u2013"
            onClicked: root.window.showMinimized()
        }
        BarButton {
            objectName: "maximizeButton"
            text: root.window.visibility === Window.Maximized ? "\u2750" : "\u25a1"
            onClicked: root.window.visibility === Window.Maximized ? root.window.showNormal() : root.window.showMaximized()

            AppToolTip {
                visible: parent.hovered
                text: root.window.visibility === Window.Maximized ? "Restore" : "Maximise"
            }
        }
        BarButton {
            objectName: "closeButton"
            text: "\u2715"
            onClicked: root.window.close()
        }
    }
}
