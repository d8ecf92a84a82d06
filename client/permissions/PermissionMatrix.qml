import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Permissions
import Wendox.Ui

// The editor's matrix: groups of rows, each with up to four columns (View,
// Add, Edit, Delete) or one on/off toggle.
ColumnLayout {
    id: root

    property TemplateEditor editor: null
    readonly property bool editable: editor !== null && editor.mode !== "view"
    readonly property int cellWidth: 52

    spacing: Theme.spacingLg

    Repeater {
        model: root.editor ? root.editor.groups : []

        delegate: ColumnLayout {
            id: group

            required property var modelData

            objectName: "matrixGroup_" + modelData.title
            Layout.fillWidth: true
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.bottomMargin: Theme.spacingXs
                spacing: Theme.spacingSm

                AppLabel {
                    Layout.fillWidth: true
                    text: group.modelData.title
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
                AppButton {
                    objectName: "selectAll_" + group.modelData.title
                    visible: root.editable
                    variant: "link"
                    size: "sm"
                    text: "Select all"
                    onClicked: root.editor.selectAll(group.modelData.title)
                }
                AppButton {
                    objectName: "clear_" + group.modelData.title
                    visible: root.editable
                    variant: "link"
                    size: "sm"
                    text: "Clear"
                    onClicked: root.editor.clearGroup(group.modelData.title)
                }
            }
            // Column headings with their tool tips.
            RowLayout {
                Layout.fillWidth: true
                spacing: 0

                Item { Layout.fillWidth: true }
                Repeater {
                    model: root.editor ? root.editor.columnLabels : []

                    delegate: AppLabel {
                        required property string modelData
                        required property int index

                        Layout.preferredWidth: root.cellWidth
                        horizontalAlignment: Text.AlignHCenter
                        text: modelData
                        color: Theme.mutedText
                        font.pixelSize: Theme.smallFontSize

                        HoverHandler { id: headingHover }
                        AppToolTip {
                            visible: headingHover.hovered
                            text: root.editor.columnTooltips[parent.index]
                        }
                    }
                }
            }
            Repeater {
                model: group.modelData.rows

                delegate: Rectangle {
                    id: row

                    required property var modelData

                    objectName: "matrixRow_" + modelData.key
                    Layout.fillWidth: true
                    implicitHeight: 36
                    color: rowHover.hovered ? Theme.surfaceHover : "transparent"
                    radius: Theme.radiusSm

                    HoverHandler { id: rowHover }

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: Theme.spacingSm
                        spacing: Theme.spacingSm

                        AppLabel {
                            text: row.modelData.label
                            color: Theme.text

                            HoverHandler { id: labelHover }
                            AppToolTip {
                                visible: labelHover.hovered
                                text: row.modelData.tooltip
                            }
                        }
                        AppBadge {
                            objectName: "hostOnlyBadge"
                            visible: row.modelData.hostOnly
                            text: "Host only"
                            badgeStyle: "warning"

                            HoverHandler { id: badgeHover }
                            AppToolTip {
                                visible: badgeHover.hovered
                                text: root.editor.hostOnlyTooltip
                            }
                        }
                        Item { Layout.fillWidth: true }
                        Switch {
                            objectName: "toggle_" + row.modelData.key
                            visible: row.modelData.toggle
                            enabled: root.editable
                            checked: row.modelData.on
                            Layout.preferredWidth: 4 * root.cellWidth
                            Accessible.name: row.modelData.label
                            onToggled: root.editor.setToggle(row.modelData.key, checked)
                        }
                        Repeater {
                            model: row.modelData.toggle ? [] : row.modelData.cells

                            delegate: Item {
                                required property var modelData
                                required property int index

                                Layout.preferredWidth: root.cellWidth
                                implicitHeight: 32

                                AppCheckBox {
                                    objectName: "cell_" + row.modelData.key + "_" + parent.index
                                    anchors.centerIn: parent
                                    visible: parent.modelData.exists
                                    enabled: root.editable
                                    checked: parent.modelData.ticked
                                    Accessible.name: row.modelData.label + " " + root.editor.columnLabels[parent.index]
                                    onToggled: root.editor.setCell(row.modelData.key, parent.index, checked)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
