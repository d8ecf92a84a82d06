import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "DateMath.js" as DateMath

// A field showing the chosen day ("15 Dec 2026") that opens a month calendar.
// `value` is "yyyy-MM-dd", empty for none; `minimumDate`/`maximumDate` (same
// form, empty for no limit) bound what can be picked. Enter, Space or Down
// opens; in the calendar arrows move, Enter picks, Esc closes.
FocusScope {
    id: root

    property string value
    property string minimumDate
    property string maximumDate
    property string placeholderText: qsTr("Pick a date")
    property bool clearable: false
    readonly property string displayText: DateMath.display(value)
    readonly property alias opened: popup.opened

    signal picked(string day)

    function open() {
        const start = DateMath.parse(value) ? value : DateMath.today();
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

    implicitWidth: 200
    implicitHeight: Theme.controlHeight

    AbstractButton {
        id: button

        objectName: root.objectName + "Button"
        anchors.fill: parent
        focus: true
        hoverEnabled: true
        leftPadding: 34
        rightPadding: root.clearable && root.value !== "" ? 30 : 10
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
    AppButton {
        objectName: root.objectName + "Clear"
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        visible: root.clearable && root.value !== ""
        variant: "ghost"
        size: "icon"
        width: 26
        height: 26
        glyph: "\u2715"
        focusPolicy: Qt.NoFocus
        Accessible.name: qsTr("Clear")
        onClicked: {
            root.value = "";
            root.picked("");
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

        contentItem: CalendarMonth {
            id: calendar

            objectName: root.objectName + "Calendar"
            focus: true
            selected: root.value
            minimumDate: root.minimumDate
            maximumDate: root.maximumDate
            onPicked: (day) => {
                root.value = day;
                popup.close();
                root.picked(day);
            }
        }
    }
}
