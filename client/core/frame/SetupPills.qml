import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// Up to three set-up pills (project, organisation, profile), each opening its
// checklist panel.
ColumnLayout {
    id: root

    spacing: 4
    visible: Navigation.setupPills.length > 0
    Layout.bottomMargin: visible ? 8 : 0

    Repeater {
        model: Navigation.setupPills

        delegate: AbstractButton {
            id: pill

            required property var modelData

            objectName: "setupPill:" + modelData.kind
            Layout.fillWidth: true
            implicitHeight: 26
            Accessible.name: modelData.label
            onClicked: lazyPanel.make().open()

            background: Rectangle {
                radius: 13
                color: pill.hovered ? Theme.surfaceMuted : Theme.surface
                border.color: pill.visualFocus ? Theme.focus : Theme.border
                border.width: pill.visualFocus ? 2 : 1
            }
            contentItem: RowLayout {
                spacing: 8

                Rectangle {
                    Layout.leftMargin: 10
                    implicitWidth: 8
                    implicitHeight: 8
                    radius: 4
                    color: pill.modelData.progress.percentage >= 80 ? Theme.success : Theme.primary
                }
                AppLabel {
                    Layout.fillWidth: true
                    text: pill.modelData.label
                    font.pixelSize: 12
                    color: Theme.text
                }
                AppLabel {
                    objectName: "setupPillCount:" + pill.modelData.kind
                    Layout.rightMargin: 10
                    text: pill.modelData.progress.completedCount + "/" + pill.modelData.progress.totalCount
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Theme.mutedText
                }
            }

            // Made when first opened.
            LazyPopup {
                id: lazyPanel

                sourceComponent: Component {
                    Popup {
                        id: panel

                        readonly property var items: pill.modelData.progress.items || []
                        // The item the detail card shows: the hovered or focused one, at first the next to do.
                        property int selected: {
                            for (let i = 0; i < items.length; ++i)
                                if (!items[i].completed)
                                    return i;
                            return items.length > 0 ? 0 : -1;
                        }
                        readonly property var selectedItem: selected >= 0 && selected < items.length ? items[selected] : null

                        function go(url) {
                            panel.close();
                            Router.push(Navigation.prefixed(url));
                        }

                        objectName: "setupPanel:" + pill.modelData.kind
                        parent: Overlay.overlay
                        x: 264
                        y: Math.max(8, (parent ? parent.height : 600) - height - 16)
                        width: 340
                        padding: 16
                        modal: false
                        focus: true

                        background: Rectangle {
                            radius: 10
                            color: Theme.surface
                            border.color: Theme.border
                        }
                        ColumnLayout {
                            width: parent.width
                            spacing: 10

                            AppLabel {
                                objectName: "setupHeading"
                                text: pill.modelData.progress.percentage >= 80 ? "Looking good!"
                                    : pill.modelData.progress.percentage >= 40 ? "Keep it up!" : "Let's get started"
                                font.pixelSize: 16
                                font.weight: Font.DemiBold
                                color: Theme.text
                            }
                            AppLabel {
                                text: pill.modelData.label + " \u00b7 " + pill.modelData.progress.completedCount + " of "
                                      + pill.modelData.progress.totalCount + " done"
                                font.pixelSize: 12
                                color: Theme.mutedText
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 3

                                Repeater {
                                    model: pill.modelData.progress.totalCount

                                    delegate: Rectangle {
                                        required property int index

                                        Layout.fillWidth: true
                                        implicitHeight: 6
                                        radius: 3
                                        color: index < pill.modelData.progress.completedCount ? Theme.success : Theme.surfaceMuted
                                    }
                                }
                            }
                            Repeater {
                                model: panel.items

                                delegate: ItemDelegate {
                                    id: item

                                    required property var modelData
                                    required property int index

                                    objectName: "setupItem:" + modelData.id
                                    Layout.fillWidth: true
                                    implicitHeight: 34
                                    onHoveredChanged: if (hovered) panel.selected = index
                                    onActiveFocusChanged: if (activeFocus) panel.selected = index
                                    onClicked: panel.go(modelData.url)

                                    background: Rectangle {
                                        radius: Theme.radius
                                        color: item.hovered || panel.selected === item.index ? Theme.surfaceMuted : "transparent"
                                        border.color: item.visualFocus ? Theme.focus : "transparent"
                                    }
                                    contentItem: RowLayout {
                                        spacing: 8

                                        AppLabel {
                                            text: item.modelData.completed ? "\u2714" : "\u25cb"
                                            color: item.modelData.completed ? Theme.success : Theme.mutedText
                                        }
                                        AppLabel {
                                            Layout.fillWidth: true
                                            text: item.modelData.label
                                            elide: Text.ElideRight
                                            font.pixelSize: 13
                                            font.strikeout: item.modelData.completed
                                            color: item.modelData.completed ? Theme.mutedText : Theme.text
                                        }
                                    }
                                }
                            }
                            // What the item is about, where it is done, and its help page.
                            Rectangle {
                                objectName: "setupDetail"
                                Layout.fillWidth: true
                                visible: panel.selectedItem !== null
                                implicitHeight: detail.implicitHeight + 24
                                radius: Theme.radius
                                color: Theme.surfaceMuted

                                ColumnLayout {
                                    id: detail

                                    x: 12
                                    y: 12
                                    width: parent.width - 24
                                    spacing: 6

                                    AppLabel {
                                        objectName: "setupDetailTitle"
                                        Layout.fillWidth: true
                                        text: panel.selectedItem ? panel.selectedItem.label : ""
                                        font.pixelSize: 13
                                        font.weight: Font.DemiBold
                                        color: Theme.text
                                    }
                                    AppLabel {
                                        Layout.fillWidth: true
                                        text: panel.selectedItem ? panel.selectedItem.description : ""
                                        wrapMode: Text.Wrap
                                        font.pixelSize: 12
                                        color: Theme.mutedText
                                    }
                                    RowLayout {
                                        spacing: 8

                                        AppButton {
                                            objectName: "setupGoToSettings"
                                            text: panel.selectedItem && panel.selectedItem.completed ? "Revisit settings"
                                                                                                      : "Go to settings"
                                            onClicked: panel.go(panel.selectedItem.url)
                                        }
                                        AppButton {
                                            objectName: "setupLearnMore"
                                            variant: "secondary"
                                            text: "Learn more"
                                            onClicked: Session.openHelp(Navigation.setupHelpPage(panel.selectedItem.id))
                                        }
                                    }
                                }
                            }
                            AppButton {
                                objectName: "markAllComplete"
                                Layout.fillWidth: true
                                variant: "secondary"
                                text: "Mark all as complete"
                                onClicked: {
                                    panel.close();
                                    Navigation.dismissSetup(pill.modelData.kind);
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
