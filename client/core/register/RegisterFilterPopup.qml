import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Ui

// Edits one column filter of a register: the value list, the number slider
// or the calendar with its presets, whichever the column takes, and "Clear
// filter" while the filter is active. Changes apply at once; Esc or "Done"
// closes.
Popup {
    id: root

    property QtObject tableModel: null
    property string columnId
    property string label
    property string kind: "values"
    property var filter: ({ "kind": "" })
    property var slider: ({ "min": 0, "max": 100, "step": 1 })
    // The calendar's first pick, waiting for the second.
    property string pendingFrom
    readonly property var presetDays: [7, 14, 30, 90, 365]

    function openFor(column, columnLabel, x0, y0) {
        columnId = column;
        label = columnLabel;
        kind = tableModel.filterKindName(column);
        pendingFrom = "";
        if (kind === "numberRange")
            slider = tableModel.slider(column);
        refresh();
        if (kind === "values")
            values.reset();
        x = x0;
        y = y0;
        open();
    }
    function refresh() {
        if (!tableModel || columnId === "")
            return;
        filter = tableModel.filterOf(columnId);
        if (kind === "values") {
            const chosen = filter.kind === "values" ? filter.values : [];
            const list = tableModel.distinctValues(columnId, "");
            const entries = [];
            for (let i = 0; i < list.length; ++i)
                entries.push({ "value": list[i].text, "label": list[i].text, "count": list[i].count,
                               "checked": chosen.indexOf(list[i].text) >= 0 });
            values.entries = entries;
            values.allState = tableModel.allValuesState(columnId);
        } else if (kind === "numberRange" && !range.pressed) {
            const s = tableModel.slider(columnId);
            // Both at once: setting one end alone is held back by the other.
            range.setValues(filter.min !== undefined ? filter.min : s.min,
                            filter.max !== undefined ? filter.max : s.max);
        }
    }
    function numberText(value) {
        return tableModel ? tableModel.sliderText(columnId, value) : String(value);
    }
    function applyRange() {
        tableModel.setNumberRange(columnId, range.first.value, range.second.value);
    }

    objectName: "registerFilterPopup"
    padding: Theme.spacingSm
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onOpened: {
        if (kind === "values")
            values.focusSearch();
        else if (kind === "numberRange")
            range.forceActiveFocus();
        else
            calendar.forceActiveFocus();
    }

    Connections {
        target: root.opened ? root.tableModel : null

        function onStateChanged() { root.refresh(); }
    }

    background: Rectangle {
        radius: Theme.radius
        color: Theme.surface
        border.color: Theme.border

        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: 2
            anchors.bottomMargin: -4
            anchors.leftMargin: -1
            anchors.rightMargin: -1
            radius: Theme.radius + 1
            color: Theme.shadow
        }
    }

    contentItem: ColumnLayout {
        spacing: Theme.spacingSm

        AppLabel {
            objectName: "registerFilterTitle"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingXs
            Layout.topMargin: Theme.spacingXs
            text: root.label
            color: Theme.text
            font.pixelSize: Theme.fontSize
            font.weight: Font.DemiBold
        }
        AppLabel {
            Layout.leftMargin: Theme.spacingXs
            visible: root.kind === "values" && root.filter.kind === "values"
            text: "Select values..."
            color: Theme.mutedText
            font.pixelSize: Theme.smallFontSize
        }

        RegisterValueList {
            id: values

            objectName: "registerFilterValues"
            Layout.preferredWidth: 280
            visible: root.kind === "values"
            checkable: true
            searchPlaceholderText: "Search values..."
            emptyText: "No values found."
            allText: "Select all"
            onPicked: (value) => root.tableModel.toggleFilterValue(root.columnId, value)
            onPickedAll: root.tableModel.toggleAllFilterValues(root.columnId)
        }

        ColumnLayout {
            Layout.preferredWidth: 300
            Layout.margins: Theme.spacingSm
            visible: root.kind === "numberRange"
            spacing: Theme.spacingSm

            RangeSlider {
                id: range

                objectName: "registerFilterSlider"
                Layout.fillWidth: true
                from: root.slider.min
                to: root.slider.max
                stepSize: root.slider.step
                snapMode: RangeSlider.SnapAlways
                first.onPressedChanged: if (!first.pressed) root.applyRange()
                second.onPressedChanged: if (!second.pressed) root.applyRange()
                Keys.onReleased: (event) => {
                    if (event.key === Qt.Key_Left || event.key === Qt.Key_Right || event.key === Qt.Key_Up
                            || event.key === Qt.Key_Down)
                        root.applyRange();
                }

                background: Rectangle {
                    x: range.leftPadding
                    y: range.topPadding + range.availableHeight / 2 - height / 2
                    implicitWidth: 200
                    implicitHeight: 4
                    width: range.availableWidth
                    height: implicitHeight
                    radius: 2
                    color: Theme.neutralSoft

                    Rectangle {
                        x: range.first.visualPosition * parent.width
                        width: range.second.visualPosition * parent.width - x
                        height: parent.height
                        radius: 2
                        color: Theme.primary
                    }
                }
                first.handle: Rectangle {
                    x: range.leftPadding + range.first.visualPosition * (range.availableWidth - width)
                    y: range.topPadding + range.availableHeight / 2 - height / 2
                    implicitWidth: 18
                    implicitHeight: 18
                    radius: 9
                    color: Theme.surface
                    border.width: range.first.handle.activeFocus ? 3 : 2
                    border.color: range.first.handle.activeFocus ? Theme.focus : Theme.primary
                }
                second.handle: Rectangle {
                    x: range.leftPadding + range.second.visualPosition * (range.availableWidth - width)
                    y: range.topPadding + range.availableHeight / 2 - height / 2
                    implicitWidth: 18
                    implicitHeight: 18
                    radius: 9
                    color: Theme.surface
                    border.width: range.second.handle.activeFocus ? 3 : 2
                    border.color: range.second.handle.activeFocus ? Theme.focus : Theme.primary
                }
            }
            RowLayout {
                Layout.fillWidth: true

                AppLabel {
                    objectName: "registerFilterSliderMin"
                    text: root.numberText(range.first.value)
                    color: Theme.mutedText
                    font.pixelSize: Theme.smallFontSize
                }
                Item { Layout.fillWidth: true }
                AppLabel {
                    objectName: "registerFilterSliderMax"
                    text: root.numberText(range.second.value)
                    color: Theme.mutedText
                    font.pixelSize: Theme.smallFontSize
                }
            }
        }

        RowLayout {
            visible: root.kind === "dateRange"
            spacing: Theme.spacingMd

            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                spacing: 2

                Repeater {
                    model: root.presetDays

                    delegate: AppButton {
                        required property int modelData
                        required property int index

                        objectName: "registerFilterPreset" + index
                        Layout.fillWidth: true
                        Layout.minimumWidth: 130
                        variant: "ghost"
                        size: "sm"
                        alignment: Qt.AlignLeft
                        text: "Last " + modelData + " days"
                        onClicked: root.tableModel.setDateRangeLastDays(root.columnId, modelData)
                    }
                }
            }
            Rectangle {
                Layout.fillHeight: true
                implicitWidth: 1
                color: Theme.border
            }
            CalendarMonth {
                id: calendar

                objectName: "registerFilterCalendar"
                Layout.alignment: Qt.AlignTop
                rangeFrom: root.pendingFrom !== "" ? root.pendingFrom : (root.filter.start || "")
                rangeTo: root.pendingFrom !== "" ? "" : (root.filter.end || "")
                onPicked: (day) => {
                    if (root.pendingFrom === "") {
                        root.pendingFrom = day;
                        return;
                    }
                    const from = day < root.pendingFrom ? day : root.pendingFrom;
                    const to = day < root.pendingFrom ? root.pendingFrom : day;
                    root.pendingFrom = "";
                    root.tableModel.setDateRangeDays(root.columnId, from, to);
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.border
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            AppButton {
                objectName: "registerFilterClear"
                visible: root.filter.kind !== ""
                variant: "ghost"
                size: "sm"
                text: "Clear filter"
                onClicked: {
                    root.tableModel.removeFilter(root.columnId);
                    root.close();
                }
            }
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "registerFilterDone"
                variant: "secondary"
                size: "sm"
                text: "Done"
                onClicked: root.close()
            }
        }
    }
}
