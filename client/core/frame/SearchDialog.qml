import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// The global search: results grouped by category as the service orders them,
// the recent searches while the query is empty; arrows and Enter choose.
Popup {
    id: root

    // Hits and headings flattened for one keyboard-driven list.
    readonly property var rows: {
        const out = [];
        if (GlobalSearch.query.trim() === "") {
            for (const q of GlobalSearch.recent)
                out.push({ kind: "recent", title: q });
            return out;
        }
        for (const group of GlobalSearch.groups) {
            out.push({ kind: "heading", title: group.heading });
            for (const hit of group.hits)
                out.push({ kind: "hit", title: hit.title, subtitle: hit.subtitle || "", hit: hit });
        }
        return out;
    }

    function activate(row) {
        if (!row)
            return;
        if (row.kind === "recent")
            field.text = row.title;
        else if (row.kind === "hit")
            GlobalSearch.choose(row.hit);
    }

    objectName: "searchDialog"
    parent: Overlay.overlay
    x: Math.round((parent.width - width) / 2)
    y: 80
    width: Math.min(600, parent.width - 48)
    height: Math.min(460, column.implicitHeight + 2)
    padding: 0
    modal: true
    focus: true
    visible: GlobalSearch.open
    onOpened: { field.text = GlobalSearch.query; field.forceActiveFocus(); }
    onClosed: GlobalSearch.open = false

    background: Rectangle {
        radius: 12
        color: Theme.surface
        border.color: Theme.border
    }
    Overlay.modal: Rectangle {
        color: Theme.overlay
    }

    ColumnLayout {
        id: column

        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 4
            spacing: 6

            AppLabel {
                Layout.leftMargin: 12
                text: "\u2315"
                font.pixelSize: 18
                color: Theme.mutedText
            }
            TextField {
                id: field

                objectName: "searchField"
                Layout.fillWidth: true
                placeholderText: "Search projects, people, documents..."
                font.pixelSize: 15
                color: Theme.text
                placeholderTextColor: Theme.mutedText
                background: Item {}
                onTextChanged: { GlobalSearch.query = text; list.currentIndex = -1; }
                Keys.onDownPressed: {
                    let i = list.currentIndex + 1;
                    while (i < root.rows.length && root.rows[i].kind === "heading") ++i;
                    if (i < root.rows.length) list.currentIndex = i;
                }
                Keys.onUpPressed: {
                    let i = list.currentIndex - 1;
                    while (i >= 0 && root.rows[i].kind === "heading") --i;
                    if (i >= 0) list.currentIndex = i;
                }
                Keys.onReturnPressed: {
                    let i = list.currentIndex;
                    if (i < 0) { i = 0; while (i < root.rows.length && root.rows[i].kind === "heading") ++i; }
                    root.activate(root.rows[i]);
                }
                Keys.onEscapePressed: root.close()
            }
            AppLabel {
                Layout.rightMargin: 12
                text: "Esc"
                font.pixelSize: 11
                color: Theme.mutedText
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.border
        }
        AppLabel {
            objectName: "searchStatus"
            Layout.fillWidth: true
            Layout.margins: 16
            visible: text !== ""
            horizontalAlignment: Text.AlignHCenter
            text: GlobalSearch.emptyText !== "" ? GlobalSearch.emptyText
                : (GlobalSearch.query.trim() === "" && GlobalSearch.recent.length === 0 ? "Type at least two characters to search." : "")
            color: Theme.mutedText
            font.pixelSize: 13
        }
        AppLabel {
            Layout.leftMargin: 16
            Layout.topMargin: 10
            visible: GlobalSearch.query.trim() === "" && GlobalSearch.recent.length > 0
            text: "Recent Searches"
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Theme.mutedText
        }
        ListView {
            id: list

            objectName: "searchResults"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 6
            implicitHeight: Math.min(contentHeight, 360)
            clip: true
            currentIndex: -1
            model: root.rows

            delegate: ItemDelegate {
                id: row

                required property var modelData
                required property int index

                objectName: "searchRow:" + modelData.title
                width: ListView.view.width
                height: modelData.kind === "heading" ? 28 : (modelData.subtitle ? 46 : 34)
                enabled: modelData.kind !== "heading"
                highlighted: ListView.isCurrentItem && modelData.kind !== "heading"
                onClicked: root.activate(modelData)

                background: Rectangle {
                    radius: Theme.radius
                    color: row.highlighted || row.hovered ? Theme.surfaceMuted : "transparent"
                }
                contentItem: ColumnLayout {
                    spacing: 1

                    AppLabel {
                        Layout.fillWidth: true
                        text: row.modelData.kind === "recent" ? "\u21ba  " + row.modelData.title : row.modelData.title
                        elide: Text.ElideRight
                        font.pixelSize: row.modelData.kind === "heading" ? 11 : 13
                        font.weight: row.modelData.kind === "heading" ? Font.DemiBold : Font.Normal
                        color: row.modelData.kind === "heading" ? Theme.mutedText : Theme.text
                    }
                    AppLabel {
                        Layout.fillWidth: true
                        visible: (row.modelData.subtitle || "") !== ""
                        text: row.modelData.subtitle || ""
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: Theme.mutedText
                    }
                }
            }
        }
    }
}
