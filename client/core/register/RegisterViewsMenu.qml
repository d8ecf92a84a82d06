import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// The saved-views menu of a register table's toolbar: the views in their
// groups with a search, each with its own menu (rename, update, delete), and
// "Save current view" / "Clear view". The table places it through its slot.
Item {
    id: root

    property var tableModel: null
    property SavedViews views: null
    property var toasts: null
    readonly property bool hasViews: root.views !== null && root.views.groups.length > 0

    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    Connections {
        target: root.views
        function onToastRequested(kind, message) {
            if (root.toasts)
                root.toasts.show(kind, message);
        }
        function onContextChanged() { root.views.load(); }
    }
    // The views apply to this table, whichever of the two is set first.
    Binding {
        target: root.views
        property: "tableModel"
        value: root.tableModel
        when: root.views !== null && root.tableModel !== null
    }
    onViewsChanged: if (root.views) root.views.load()
    Component.onCompleted: if (root.views) root.views.load()

    AppButton {
        id: button

        objectName: "viewsButton"
        variant: "outline"
        size: "sm"
        text: qsTr("Views")
        enabled: root.views !== null
        onClicked: popup.opened ? popup.close() : popup.open()
    }

    Popup {
        id: popup

        objectName: "viewsPopup"
        y: button.height + 4
        width: 280
        padding: Theme.spacingXs
        focus: true
        onOpened: {
            if (root.views)
                root.views.filter = "";
            search.field.forceActiveFocus();
        }

        background: Rectangle {
            radius: Theme.radius
            color: Theme.surface
            border.color: Theme.border
        }

        contentItem: ColumnLayout {
            spacing: 2

            AppTextField {
                id: search

                objectName: "viewsSearch"
                Layout.fillWidth: true
                Layout.margins: Theme.spacingXs
                placeholderText: qsTr("Search views...")
                onTextChanged: if (root.views) root.views.filter = text
            }

            AppText {
                objectName: "viewsEmpty"
                Layout.fillWidth: true
                Layout.margins: Theme.spacingSm
                visible: !root.hasViews
                text: qsTr("No saved views.")
                color: Theme.mutedText
                font.pixelSize: Theme.fontSize
                horizontalAlignment: Text.AlignHCenter
            }

            Flickable {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(280, groups.implicitHeight)
                visible: root.hasViews
                clip: true
                contentHeight: groups.implicitHeight
                boundsBehavior: Flickable.StopAtBounds

                Column {
                    id: groups

                    width: parent.width

                    Repeater {
                        model: root.views ? root.views.groups : []

                        delegate: Column {
                            id: group

                            required property var modelData

                            width: groups.width

                            AppText {
                                leftPadding: Theme.spacingSm
                                topPadding: Theme.spacingXs
                                bottomPadding: 2
                                text: group.modelData.title
                                color: Theme.mutedText
                                font.pixelSize: Theme.smallFontSize
                                font.bold: true
                            }

                            Repeater {
                                model: group.modelData.views

                                delegate: ItemDelegate {
                                    id: viewRow

                                    required property var modelData

                                    objectName: "view_" + modelData.name
                                    width: groups.width
                                    height: 32
                                    leftPadding: 28
                                    rightPadding: 36
                                    hoverEnabled: true
                                    onClicked: {
                                        root.views.apply(modelData.id);
                                        popup.close();
                                    }

                                    background: Rectangle {
                                        radius: Theme.radiusSm
                                        color: viewRow.hovered || viewRow.visualFocus ? Theme.surfaceMuted
                                                                                      : "transparent"
                                    }
                                    contentItem: AppText {
                                        text: viewRow.modelData.name
                                        color: Theme.text
                                        font.pixelSize: Theme.fontSize
                                        elide: Text.ElideRight
                                        verticalAlignment: Text.AlignVCenter
                                    }
                                    AppText {
                                        x: 8
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: viewRow.modelData.active ? "\u2713" : ""
                                        color: Theme.text
                                        font.bold: true
                                        font.pixelSize: Theme.fontSize
                                    }
                                    AppButton {
                                        objectName: "viewMenu_" + viewRow.modelData.name
                                        anchors.right: parent.right
                                        anchors.rightMargin: 2
                                        anchors.verticalCenter: parent.verticalCenter
                                        variant: "ghost"
                                        size: "icon"
                                        height: 28
                                        width: 28
                                        glyph: "\u22ef"
                                        onClicked: viewMenu.popup(this, 0, height)

                                        AppMenu {
                                            id: viewMenu

                                            AppMenuItem {
                                                objectName: "viewRename"
                                                text: qsTr("Rename")
                                                onTriggered: {
                                                    popup.close();
                                                    renameDialog.openFor(viewRow.modelData.id,
                                                                         viewRow.modelData.name);
                                                }
                                            }
                                            AppMenuItem {
                                                objectName: "viewUpdate"
                                                text: qsTr("Update to current")
                                                onTriggered: root.views.updateToCurrent(viewRow.modelData.id)
                                            }
                                            AppMenuSeparator {}
                                            AppMenuItem {
                                                objectName: "viewDelete"
                                                text: qsTr("Delete")
                                                destructive: true
                                                onTriggered: root.views.remove(viewRow.modelData.id)
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            AppMenuSeparator {
                Layout.fillWidth: true
            }
            AppMenuItem {
                objectName: "saveCurrentView"
                Layout.fillWidth: true
                text: qsTr("Save current view")
                onClicked: {
                    popup.close();
                    saveDialog.openDialog();
                }
            }
            AppMenuItem {
                objectName: "clearView"
                Layout.fillWidth: true
                text: qsTr("Clear view")
                onClicked: {
                    root.views.clearView();
                    popup.close();
                }
            }
        }
    }

    RegisterSaveViewDialog {
        id: saveDialog

        objectName: "saveViewDialog"
        views: root.views
    }

    RegisterRenameViewDialog {
        id: renameDialog

        objectName: "renameViewDialog"
        views: root.views
    }
}
