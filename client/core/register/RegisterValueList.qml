import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Ui

// A searchable list of the register's toolbar: columns to filter or group by,
// columns to show, or a column's values. `entries` is a JS array of
// { value, label, count, checked }; the search narrows it by label, ignoring
// case. With `checkable` each entry has a check box and picking keeps the
// list open; `allText` adds a first entry whose state is `allState`
// (Qt.Unchecked, Qt.PartiallyChecked or Qt.Checked). Up/Down move, Enter
// picks.
ColumnLayout {
    id: root

    property var entries: []
    property bool checkable: false
    property string searchPlaceholderText: "Find column..."
    property string emptyText: "No columns found."
    property string allText
    property int allState: Qt.Unchecked
    property int maxListHeight: 300
    readonly property alias searchText: search.text
    // The entries the search keeps (drawn from `rows`).
    property var shown: []
    readonly property int shownCount: shown.length

    signal picked(var value)
    signal pickedAll

    function refilter() {
        const needle = search.text.trim().toLowerCase();
        const kept = [];
        const source = entries || [];
        for (let i = 0; i < source.length; ++i) {
            if (needle === "" || String(source[i].label).toLowerCase().indexOf(needle) >= 0)
                kept.push(source[i]);
        }
        // The same entries with other ticks (a value was chosen): updated in
        // place, so the list keeps its place and highlight.
        let same = kept.length === rows.count;
        for (let i = 0; same && i < kept.length; ++i)
            same = rows.get(i).value === String(kept[i].value);
        if (same) {
            for (let i = 0; i < kept.length; ++i) {
                if (rows.get(i).ticked !== !!kept[i].checked)
                    rows.setProperty(i, "ticked", !!kept[i].checked);
            }
        } else {
            rows.clear();
            for (let i = 0; i < kept.length; ++i)
                rows.append({ "value": String(kept[i].value), "label": String(kept[i].label),
                              "count": kept[i].count !== undefined ? kept[i].count : -1,
                              "ticked": !!kept[i].checked });
        }
        shown = kept;
        if (list.currentIndex >= kept.length || list.currentIndex < 0)
            list.currentIndex = kept.length > 0 ? 0 : -1;
    }
    function reset() {
        search.text = "";
        refilter();
        list.currentIndex = root.shown.length > 0 ? 0 : -1;
    }
    function focusSearch() { search.forceActiveFocus(); }

    spacing: 0
    onEntriesChanged: refilter()
    Component.onCompleted: refilter()

    ListModel {
        id: rows
    }

    TextField {
        id: search

        objectName: root.objectName + "Search"
        Layout.fillWidth: true
        implicitHeight: 38
        leftPadding: 32
        rightPadding: 10
        placeholderText: root.searchPlaceholderText
        placeholderTextColor: Theme.mutedText
        color: Theme.text
        font.pixelSize: Theme.fontSize
        selectByMouse: true
        onTextChanged: root.refilter()
        Keys.onPressed: (event) => {
            switch (event.key) {
            case Qt.Key_Down:
                list.currentIndex = Math.min(list.currentIndex + 1, root.shown.length - 1);
                break;
            case Qt.Key_Up:
                list.currentIndex = Math.max(list.currentIndex - 1, root.shown.length > 0 ? 0 : -1);
                break;
            case Qt.Key_Return:
            case Qt.Key_Enter:
                if (list.currentIndex >= 0)
                    root.picked(root.shown[list.currentIndex].value);
                break;
            default:
                return;
            }
            event.accepted = true;
        }

        background: Item {
            AppText {
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                text: "\u2315"
                color: Theme.mutedText
                font.pixelSize: Theme.mediumFontSize
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.border
            }
        }
    }
    ItemDelegate {
        id: allEntry

        objectName: root.objectName + "All"
        Layout.fillWidth: true
        Layout.topMargin: Theme.spacingXs
        visible: root.allText !== "" && root.shown.length > 0 && search.text.trim() === ""
        implicitHeight: 32
        leftPadding: Theme.spacingSm
        hoverEnabled: true
        onClicked: root.pickedAll()

        contentItem: RowLayout {
            spacing: Theme.spacingSm

            AppCheckBox {
                objectName: root.objectName + "AllBox"
                padding: 0
                focusPolicy: Qt.NoFocus
                tristate: true
                checkState: root.allState
                nextCheckState: function() { return checkState; }
                onClicked: root.pickedAll()
            }
            AppText {
                Layout.fillWidth: true
                text: root.allText
                color: Theme.text
                font.pixelSize: Theme.fontSize
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
        }
        background: Rectangle {
            radius: Theme.radiusSm
            color: allEntry.hovered ? Theme.surfaceMuted : "transparent"
        }
    }
    AppLabel {
        objectName: root.objectName + "Empty"
        Layout.fillWidth: true
        Layout.margins: Theme.spacingLg
        visible: root.shown.length === 0
        text: root.emptyText
        color: Theme.mutedText
        font.pixelSize: Theme.fontSize
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    ListView {
        id: list

        objectName: root.objectName + "List"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(contentHeight, root.maxListHeight)
        Layout.margins: Theme.spacingXs
        visible: root.shown.length > 0
        clip: true
        model: rows
        boundsBehavior: Flickable.StopAtBounds
        highlightMoveDuration: 0
        keyNavigationEnabled: false
        reuseItems: true
        ScrollBar.vertical: ScrollBar {}
        onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)

        delegate: ItemDelegate {
            id: entry

            required property string value
            required property string label
            required property int count
            required property bool ticked
            required property int index

            objectName: root.objectName + "Row" + index
            width: ListView.view.width
            implicitHeight: 32
            leftPadding: Theme.spacingSm
            rightPadding: Theme.spacingSm
            highlighted: ListView.isCurrentItem
            focusPolicy: Qt.NoFocus
            hoverEnabled: true
            onHoveredChanged: if (hovered) list.currentIndex = index
            onClicked: root.picked(value)

            contentItem: RowLayout {
                spacing: Theme.spacingSm

                AppCheckBox {
                    visible: root.checkable
                    padding: 0
                    focusPolicy: Qt.NoFocus
                    checked: entry.ticked
                    nextCheckState: function() { return checkState; }
                    onClicked: root.picked(entry.value)
                }
                AppText {
                    Layout.fillWidth: true
                    text: entry.label
                    color: Theme.text
                    font.pixelSize: Theme.fontSize
                    elide: Text.ElideRight
                }
                AppText {
                    visible: entry.count >= 0
                    text: entry.count >= 0 ? entry.count : ""
                    color: Theme.mutedText
                    font.pixelSize: Theme.smallFontSize
                }
                AppText {
                    visible: !root.checkable && entry.ticked
                    text: "\u2713"
                    color: Theme.primary
                    font.pixelSize: Theme.fontSize
                }
            }
            background: Rectangle {
                radius: Theme.radiusSm
                color: entry.highlighted ? Theme.surfaceMuted : "transparent"
            }
        }
    }
}
