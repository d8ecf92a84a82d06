import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A button that opens a searchable list. `model` is a JS array of
// { group, label, value, sublabel, dimmed }; rows keep the array's order and
// are shown under a header per group (in the order groups first appear).
// The search matches label and sublabel, ignoring case. Up/Down move the
// highlight, Enter picks it, Esc closes. `picked` fires with the value.
FocusScope {
    id: root

    property var model: []
    property var value: undefined
    property string placeholderText: qsTr("Select...")
    property string searchPlaceholderText: qsTr("Search...")
    property string emptyText: qsTr("No results found.")
    property int popupWidth: Math.max(width, 280)
    property int popupMaxHeight: 320
    readonly property string currentText: {
        const entry = entryFor(value);
        return entry ? entry.label : "";
    }
    readonly property alias opened: popup.opened
    readonly property alias searchText: search.text
    readonly property int filteredCount: rows.count
    readonly property alias highlightedIndex: list.currentIndex

    signal picked(var value, var entry)

    function entryFor(v) {
        if (v === undefined || !model)
            return null;
        for (let i = 0; i < model.length; ++i) {
            if (model[i].value === v)
                return model[i];
        }
        return null;
    }
    function open() {
        search.text = "";
        refilter();
        placePopup(44 + Math.min(popupMaxHeight, rows.count * 40) + 2 * Theme.spacingXs);
        popup.open();
    }
    function close() { popup.close(); }
    // Opens below the button, or above it when the window has more room there;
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
    function pick(row) {
        if (row < 0 || row >= rows.count)
            return;
        const entry = model[rows.get(row).sourceIndex];
        value = entry.value;
        popup.close();
        picked(entry.value, entry);
        button.forceActiveFocus();
    }
    function refilter() {
        const needle = search.text.trim().toLowerCase();
        const groups = [];
        const byGroup = {};
        const source = model || [];
        for (let i = 0; i < source.length; ++i) {
            const entry = source[i];
            const hay = ((entry.label || "") + "\n" + (entry.sublabel || "")).toLowerCase();
            if (needle !== "" && hay.indexOf(needle) < 0)
                continue;
            const group = entry.group || "";
            if (!(group in byGroup)) {
                byGroup[group] = [];
                groups.push(group);
            }
            byGroup[group].push(i);
        }
        rows.clear();
        let selected = -1;
        for (const group of groups) {
            for (const i of byGroup[group]) {
                if (source[i].value === value)
                    selected = rows.count;
                rows.append({
                    "sourceIndex": i,
                    "group": group,
                    "label": String(source[i].label || ""),
                    "sublabel": String(source[i].sublabel || ""),
                    "dimmed": !!source[i].dimmed
                });
            }
        }
        list.currentIndex = needle === "" && selected >= 0 ? selected : (rows.count > 0 ? 0 : -1);
        list.positionViewAtIndex(Math.max(0, list.currentIndex), ListView.Contain);
    }

    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight
    onModelChanged: if (popup.opened) refilter()

    ListModel {
        id: rows
    }

    AbstractButton {
        id: button

        objectName: root.objectName + "Button"
        anchors.fill: parent
        implicitWidth: 220
        implicitHeight: Theme.controlHeight
        focus: true
        hoverEnabled: true
        leftPadding: 10
        rightPadding: 28
        Accessible.role: Accessible.ComboBox
        Accessible.name: root.currentText !== "" ? root.currentText : root.placeholderText
        onClicked: popup.opened ? root.close() : root.open()
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Down || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                event.accepted = true;
                root.open();
            }
        }

        contentItem: AppText {
            text: root.currentText !== "" ? root.currentText : root.placeholderText
            color: root.currentText !== "" ? Theme.text : Theme.mutedText
            font.pixelSize: Theme.fontSize
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: Theme.radius
            color: button.hovered ? Theme.surfaceHover : Theme.surface
            border.width: button.visualFocus || popup.opened ? Theme.focusWidth : 1
            border.color: button.visualFocus || popup.opened ? Theme.focus : Theme.inputBorder

            AppText {
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                text: "\u25be"
                color: Theme.mutedText
                font.pixelSize: Theme.smallFontSize
            }
        }
    }

    Popup {
        id: popup

        objectName: root.objectName + "Popup"
        property bool above: false

        y: above ? -height - 4 : root.height + 4
        width: root.popupWidth
        padding: 0
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        onOpened: search.forceActiveFocus()

        background: Rectangle {
            radius: Theme.radius
            color: Theme.surface
            border.color: Theme.border
        }

        contentItem: ColumnLayout {
            spacing: 0

            TextField {
                id: search

                objectName: root.objectName + "Search"
                Layout.fillWidth: true
                implicitHeight: 40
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
                        list.currentIndex = Math.min(list.currentIndex + 1, rows.count - 1);
                        break;
                    case Qt.Key_Up:
                        list.currentIndex = Math.max(list.currentIndex - 1, rows.count > 0 ? 0 : -1);
                        break;
                    case Qt.Key_PageDown:
                        list.currentIndex = Math.min(list.currentIndex + 8, rows.count - 1);
                        break;
                    case Qt.Key_PageUp:
                        list.currentIndex = Math.max(list.currentIndex - 8, rows.count > 0 ? 0 : -1);
                        break;
                    case Qt.Key_Return:
                    case Qt.Key_Enter:
                        root.pick(list.currentIndex);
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
            AppLabel {
                objectName: root.objectName + "Empty"
                Layout.fillWidth: true
                Layout.margins: Theme.spacingLg
                visible: rows.count === 0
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
                Layout.preferredHeight: Math.min(contentHeight, root.popupMaxHeight)
                Layout.margins: Theme.spacingXs
                visible: rows.count > 0
                clip: true
                model: rows
                boundsBehavior: Flickable.StopAtBounds
                highlightMoveDuration: 0
                keyNavigationEnabled: false
                ScrollBar.vertical: ScrollBar {}
                onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)

                section.property: "group"
                section.criteria: ViewSection.FullString
                section.delegate: AppLabel {
                    required property string section

                    width: ListView.view.width
                    visible: section !== ""
                    height: section !== "" ? implicitHeight : 0
                    leftPadding: Theme.spacingSm
                    topPadding: Theme.spacingSm
                    bottomPadding: Theme.spacingXs
                    text: section
                    color: Theme.mutedText
                    font.pixelSize: Theme.smallFontSize
                    font.weight: Font.Medium
                }

                delegate: ItemDelegate {
                    id: row

                    required property int index
                    required property string label
                    required property string sublabel
                    required property bool dimmed
                    required property int sourceIndex

                    objectName: root.objectName + "Row" + index
                    width: ListView.view.width
                    implicitHeight: sublabel !== "" ? 44 : 32
                    leftPadding: Theme.spacingSm
                    rightPadding: Theme.spacingSm
                    highlighted: ListView.isCurrentItem
                    focusPolicy: Qt.NoFocus
                    hoverEnabled: true
                    onHoveredChanged: if (hovered) list.currentIndex = index
                    onClicked: root.pick(index)

                    contentItem: RowLayout {
                        spacing: Theme.spacingSm

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0

                            AppText {
                                Layout.fillWidth: true
                                text: row.label
                                color: row.dimmed ? Theme.mutedText : Theme.text
                                font.pixelSize: Theme.fontSize
                                elide: Text.ElideRight
                            }
                            AppText {
                                Layout.fillWidth: true
                                visible: row.sublabel !== ""
                                text: row.sublabel
                                color: Theme.mutedText
                                font.pixelSize: Theme.smallFontSize
                                elide: Text.ElideRight
                            }
                        }
                        AppText {
                            visible: root.model[row.sourceIndex] && root.model[row.sourceIndex].value === root.value
                            text: "\u2713"
                            color: Theme.primary
                            font.pixelSize: Theme.fontSize
                        }
                    }
                    background: Rectangle {
                        radius: Theme.radiusSm
                        color: row.highlighted ? Theme.surfaceMuted : "transparent"
                    }
                }
            }
        }
    }
}
