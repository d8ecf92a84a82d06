import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "DateMath.js" as DateMath

// One month of days, Monday first, for the date pickers. `cursor` is the day
// the keyboard is on and decides the month shown: arrows move a day or a
// week, PageUp/PageDown a month, Enter or Space picks. Days outside
// [minimumDate, maximumDate] cannot be picked.
FocusScope {
    id: root

    property string cursor: DateMath.today()
    property string selected
    property string rangeFrom
    property string rangeTo
    property string minimumDate
    property string maximumDate
    readonly property string todayIso: DateMath.today()
    readonly property var cursorDate: DateMath.parse(cursor)
    readonly property int year: cursorDate.getFullYear()
    readonly property int month: cursorDate.getMonth()
    readonly property var days: DateMath.monthDays(year, month)

    signal picked(string day)

    function move(days) { cursor = DateMath.clamp(DateMath.addDays(cursor, days), minimumDate, maximumDate); }
    function moveMonths(months) {
        cursor = DateMath.clamp(DateMath.addMonths(cursor, months), minimumDate, maximumDate);
    }
    function pick(day) {
        if (DateMath.inRange(day, minimumDate, maximumDate)) {
            cursor = day;
            picked(day);
        }
    }

    implicitWidth: 7 * 36
    implicitHeight: column.implicitHeight
    activeFocusOnTab: true
    Keys.onPressed: (event) => {
        switch (event.key) {
        case Qt.Key_Left:
            move(-1);
            break;
        case Qt.Key_Right:
            move(1);
            break;
        case Qt.Key_Up:
            move(-7);
            break;
        case Qt.Key_Down:
            move(7);
            break;
        case Qt.Key_PageUp:
            moveMonths(-1);
            break;
        case Qt.Key_PageDown:
            moveMonths(1);
            break;
        case Qt.Key_Return:
        case Qt.Key_Enter:
        case Qt.Key_Space:
            pick(cursor);
            break;
        default:
            return;
        }
        event.accepted = true;
    }

    ColumnLayout {
        id: column

        width: parent.width
        spacing: Theme.spacingSm

        RowLayout {
            Layout.fillWidth: true

            AppButton {
                objectName: root.objectName + "Previous"
                variant: "ghost"
                size: "icon"
                glyph: "\u2039"
                focusPolicy: Qt.NoFocus
                Accessible.name: qsTr("Previous month")
                onClicked: root.moveMonths(-1)
            }
            AppLabel {
                objectName: root.objectName + "Title"
                Layout.fillWidth: true
                text: DateMath.monthTitle(root.year, root.month)
                color: Theme.text
                font.pixelSize: Theme.fontSize
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
            }
            AppButton {
                objectName: root.objectName + "Next"
                variant: "ghost"
                size: "icon"
                glyph: "\u203a"
                focusPolicy: Qt.NoFocus
                Accessible.name: qsTr("Next month")
                onClicked: root.moveMonths(1)
            }
        }
        Grid {
            Layout.fillWidth: true
            columns: 7

            Repeater {
                model: DateMath.weekdays

                delegate: AppLabel {
                    required property string modelData

                    width: root.width / 7
                    height: 24
                    text: modelData
                    color: Theme.mutedText
                    font.pixelSize: Theme.smallFontSize
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
            Repeater {
                model: root.days

                delegate: AbstractButton {
                    id: cell

                    required property string modelData

                    readonly property bool inMonth: DateMath.parse(modelData).getMonth() === root.month
                    readonly property bool allowed: DateMath.inRange(modelData, root.minimumDate, root.maximumDate)
                    readonly property bool isSelected: modelData === root.selected || modelData === root.rangeFrom
                                                       || modelData === root.rangeTo
                    readonly property bool inRange: root.rangeFrom !== "" && root.rangeTo !== ""
                                                    && modelData > root.rangeFrom && modelData < root.rangeTo
                    readonly property bool isCursor: modelData === root.cursor

                    width: root.width / 7
                    height: 34
                    enabled: allowed
                    focusPolicy: Qt.NoFocus
                    hoverEnabled: true
                    Accessible.name: DateMath.display(modelData)
                    onClicked: root.pick(modelData)

                    contentItem: AppText {
                        text: DateMath.parse(cell.modelData).getDate()
                        color: cell.isSelected ? Theme.primaryText
                                               : !cell.allowed ? Theme.disabledText
                                               : cell.inMonth ? Theme.text : Theme.mutedText
                        font.pixelSize: Theme.fontSize
                        font.weight: cell.modelData === root.todayIso ? Font.Bold : Font.Normal
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        opacity: cell.allowed ? 1 : 0.6
                    }
                    background: Item {
                        Rectangle {
                            anchors.fill: parent
                            anchors.topMargin: 2
                            anchors.bottomMargin: 2
                            visible: cell.inRange
                            color: Theme.primarySoft
                        }
                        Rectangle {
                            anchors.centerIn: parent
                            width: 32
                            height: 30
                            radius: Theme.radius
                            color: cell.isSelected ? Theme.primary
                                                   : cell.hovered && cell.allowed ? Theme.surfaceMuted : "transparent"
                            border.width: cell.isCursor && root.activeFocus ? Theme.focusWidth
                                                                            : cell.modelData === root.todayIso ? 1 : 0
                            border.color: cell.isCursor && root.activeFocus ? Theme.focus : Theme.inputBorder
                        }
                        // Today's marker: a dot under the number.
                        Rectangle {
                            anchors.horizontalCenter: parent.horizontalCenter
                            anchors.bottom: parent.bottom
                            anchors.bottomMargin: 5
                            visible: cell.modelData === root.todayIso
                            width: 4
                            height: 4
                            radius: 2
                            color: cell.isSelected ? Theme.primaryText : Theme.primary
                        }
                    }
                }
            }
        }
    }
}
