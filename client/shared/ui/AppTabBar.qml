import QtQuick
import QtQuick.Controls

// Underlined tabs over a hairline. `tabs` is a list of titles, or of
// { title, count } for a count after the title. Left/Right move between tabs.
TabBar {
    id: control

    property var tabs: []

    spacing: Theme.spacingLg
    font.pixelSize: Theme.fontSize

    background: Item {
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
    }

    Repeater {
        model: control.tabs

        delegate: TabButton {
            id: tab

            required property var modelData
            required property int index

            readonly property string title: typeof modelData === "string" ? modelData : modelData.title
            readonly property var count: typeof modelData === "string" ? undefined : modelData.count

            objectName: control.objectName + "Tab" + index
            width: implicitWidth
            implicitHeight: 40
            leftPadding: 2
            rightPadding: 2
            hoverEnabled: true
            text: title
            Keys.onLeftPressed: {
                control.decrementCurrentIndex();
                control.currentItem.forceActiveFocus(Qt.TabFocusReason);
            }
            Keys.onRightPressed: {
                control.incrementCurrentIndex();
                control.currentItem.forceActiveFocus(Qt.TabFocusReason);
            }

            contentItem: Row {
                spacing: 6

                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: tab.title
                    color: tab.checked || tab.hovered ? Theme.text : Theme.mutedText
                    font.pixelSize: Theme.fontSize
                    font.weight: tab.checked ? Font.DemiBold : Font.Medium
                }
                AppBadge {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: tab.count !== undefined
                    badgeStyle: "secondary"
                    text: tab.count !== undefined ? String(tab.count) : ""
                }
            }
            background: Item {
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 2
                    color: tab.checked ? Theme.primary : "transparent"
                }
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: -2
                    anchors.bottomMargin: 4
                    visible: tab.visualFocus
                    radius: Theme.radiusSm
                    color: "transparent"
                    border.width: Theme.focusWidth
                    border.color: Theme.focus
                }
            }
        }
    }
}
