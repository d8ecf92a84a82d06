import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "DateMath.js" as DateMath

// A field showing a span of days ("1 Dec 2026 – 15 Dec 2026") that opens a
// calendar with the `presets` ({ label, from, to }) on its left. In the
// calendar the first pick sets the start and the second the end (the two are
// swapped when the end comes first); a preset sets both at once. `from` and
// `to` are "yyyy-MM-dd", empty for none.
FocusScope {
    id: root

    property string from
    property string to
    property string minimumDate
    property string maximumDate
    property var presets: []
    property string placeholderText: qsTr("Pick a date range")
    readonly property string displayText: from === "" ? ""
                                          : DateMath.display(from) + " \u2013 " + (to !== "" ? DateMath.display(to) : "")
    readonly property alias opened: popup.opened
    // The start picked in the open calendar, waiting for its end.
    property string pendingFrom

    signal picked(string from, string to)

    function open() {
        pendingFrom = "";
        const start = DateMath.parse(from) ? from : DateMath.today();
        calendar.cursor = DateMath.clamp(start, minimumDate, maximumDate);
        placePopup(popup.implicitHeight);
        popup.open();
    }
    function close() { popup.close(); }
    // Opens below the field, or above it when the window has more room there;
    // moved left when it would run past the window's right edge.
    function placePopup(neededHeight) {
        const win = root.Window.window;
        if (!win)
            return;
        const corner = root.mapToItem(null, 0, 0);
        const below = win.height - corner.y - root.height - 8;
        popup.above = neededHeight > below && corner.y - 8 > below;
        popup.x = Math.min(0, win.width - corner.x - popup.implicitWidth - 8);
    }
    function choose(start, end) {
        from = start;
        to = end;
        pendingFrom = "";
        popup.close();
        picked(start, end);
    }

    implicitWidth: 260
    implicitHeight: Theme.controlHeight

    AbstractButton {
        id: button

        objectName: root.objectName + "Button"
        anchors.fill: parent
        focus: true
        hoverEnabled: true
        leftPadding: 34
        rightPadding: 10
        Accessible.role: Accessible.ComboBox
        Accessible.name: root.displayText !== "" ? root.displayText : root.placeholderText
        onClicked: popup.opened ? root.close() : root.open()
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Down || event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                    || event.key === Qt.Key_Space) {
                event.accepted = true;
                root.open();
            }
        }

        contentItem: AppText {
            objectName: root.objectName + "Text"
            text: root.displayText !== "" ? root.displayText : root.placeholderText
            color: root.displayText !== "" ? Theme.text : Theme.mutedText
            font.pixelSize: Theme.fontSize
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: Theme.radius
            color: button.hovered ? Theme.surfaceHover : Theme.surface
            border.width: button.visualFocus || popup.opened ? Theme.focusWidth : 1
            border.color: button.visualFocus || popup.opened ? Theme.focus : Theme.inputBorder

            CalendarGlyph {
                x: 12
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    Popup {
        id: popup

        objectName: root.objectName + "Popup"
        property bool above: false

        y: above ? -height - 4 : root.height + 4
        padding: Theme.spacingMd
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        onOpened: calendar.forceActiveFocus()
        onClosed: button.forceActiveFocus()

        background: Rectangle {
            radius: Theme.radius
            color: Theme.surface
            border.color: Theme.border
        }

        contentItem: RowLayout {
            spacing: Theme.spacingMd

            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                visible: root.presets.length > 0
                spacing: 2

                Repeater {
                    model: root.presets

                    delegate: AppButton {
                        required property var modelData
                        required property int index

                        objectName: root.objectName + "Preset" + index
                        Layout.fillWidth: true
                        Layout.minimumWidth: 140
                        variant: "ghost"
                        size: "sm"
                        text: modelData.label
                        alignment: Qt.AlignLeft
                        onClicked: root.choose(modelData.from, modelData.to)
                    }
                }
            }
            Rectangle {
                Layout.fillHeight: true
                implicitWidth: 1
                visible: root.presets.length > 0
                color: Theme.border
            }
            CalendarMonth {
                id: calendar

                objectName: root.objectName + "Calendar"
                Layout.alignment: Qt.AlignTop
                focus: true
                rangeFrom: root.pendingFrom !== "" ? root.pendingFrom : root.from
                rangeTo: root.pendingFrom !== "" ? "" : root.to
                minimumDate: root.minimumDate
                maximumDate: root.maximumDate
                onPicked: (day) => {
                    if (root.pendingFrom === "") {
                        root.pendingFrom = day;
                    } else if (day < root.pendingFrom) {
                        root.choose(day, root.pendingFrom);
                    } else {
                        root.choose(root.pendingFrom, day);
                    }
                }
            }
        }
    }
}
