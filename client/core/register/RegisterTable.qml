import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// The table every register screen shows: the toolbar (search, filters,
// grouping, columns, views, reset, export, the register's buttons), filter
// and grouping chips, the header with its sort and text boxes, the body of
// group and data rows, and the footer with the selection, bulk actions and
// paging. The state lives in `tableModel` (a RegisterTableModel the screen
// sets up); this page draws it, changes it and keeps the address in step.
Rectangle {
    id: root

    property QtObject tableModel: null
    property var toasts: null
    // Slots the screen fills; each item gets `tableModel` (and `toasts`) set.
    property Component viewsMenu: null
    property Component bulkBar: null
    // An archived project's registers change nothing: no bulk actions are offered.
    property bool readOnly: Router.projectId !== "" && Navigation.isArchived
    property Component headerActions: null
    // The actions cell of each data row; its item gets `rowId` and `row` set.
    property Component rowActions: null
    // While the first data loads: a skeleton instead of "No results.".
    property bool loading: false
    // The screen's data could not be loaded (tagged "unavailable").
    property bool unavailable: false
    property bool retrying: false
    // Whether the state is read from and written to the window's address.
    property bool syncAddress: true
    readonly property int rowHeight: 44
    readonly property int groupIndent: 24

    readonly property var options: tableModel ? tableModel.options : ({})
    readonly property var columns: tableModel ? tableModel.columns : []
    readonly property var shownColumns: tableModel ? tableModel.shownColumns : []
    readonly property bool fixedViewport: !!options.fixedViewport
    readonly property var columnWidths: {
        const shown = shownColumns;
        let fixed = 0;
        let automatic = 0;
        for (let i = 0; i < shown.length; ++i) {
            if (shown[i].width > 0)
                fixed += shown[i].width;
            else
                ++automatic;
        }
        const share = automatic > 0 ? Math.max(140, (body.width - fixed) / automatic) : 0;
        return shown.map(c => c.width > 0 ? c.width : share);
    }
    readonly property real contentWidth: columnWidths.reduce((sum, w) => sum + w, 0)
    readonly property bool hasTextBoxes: shownColumns.some(c => c.textBox)
    readonly property var emptyBody: {
        if (!tableModel)
            return { "kind": "" };
        // Read for their change signals: the body follows the view and the state.
        tableModel.filteredCount;
        tableModel.chips;
        tableModel.search;
        return tableModel.emptyBodyFor(unavailable);
    }

    // The address (path and query) last written or read; another one for this
    // path comes from outside (back, forward, a link) and is read again.
    property string ownPath
    property string knownAddress
    property bool writingAddress: false
    property bool searchOpen: false
    property QtObject openedModel: null

    signal retry
    // A click on a data row outside its selection cell (Enter on the current row).
    signal rowActivated(string rowId, int row)
    // A link cell was clicked (or Enter pressed on it).
    signal linkActivated(string rowId, string columnId)

    component PageSizeItem: AppMenuItem {
        required property int size

        objectName: "registerPageSize" + size
        text: String(size)
        checkable: true
        checked: root.tableModel !== null && root.tableModel.pageSize === size
        onTriggered: root.tableModel.setPageSize(size)
    }

    function openModel() {
        if (tableModel && tableModel !== openedModel) {
            openedModel = tableModel;
            openAddress();
        }
    }
    function openAddress() {
        if (!tableModel || !syncAddress)
            return;
        ownPath = Router.path;
        tableModel.restoreAddressQuery(Router.query);
        knownAddress = Router.address;
        searchField.text = tableModel.search;
        searchOpen = searchField.text !== "";
    }
    function writeAddress() {
        if (!tableModel || !syncAddress || Router.path !== ownPath)
            return;
        const next = tableModel.addressWith(Router.address);
        if (next === Router.address)
            return;
        writingAddress = true;
        Router.replace(next);
        writingAddress = false;
        knownAddress = Router.address;
    }
    function resetAll() {
        searchTimer.stop();
        searchField.text = "";
        tableModel.reset();
        // Reset also drops the address's other parameters.
        if (syncAddress && Router.path === ownPath) {
            writingAddress = true;
            Router.replace(tableModel.addressWith(Router.path));
            writingAddress = false;
            knownAddress = Router.address;
        }
    }
    function columnLabel(id) {
        for (let i = 0; i < columns.length; ++i) {
            if (columns[i].id === id)
                return columns[i].label;
        }
        return id;
    }
    function groupLabel(id) {
        for (let i = 0; i < columns.length; ++i) {
            if (columns[i].id === id)
                return columns[i].groupLabel;
        }
        return id;
    }
    function openFilter(columnId, anchor) {
        const p = anchor.mapToItem(toolbar, 0, anchor.height + 4);
        filterPopup.openFor(columnId, columnLabel(columnId), Math.max(0, Math.min(p.x, root.width - 320)), p.y);
    }
    function openList(popup, anchor) {
        const p = anchor.mapToItem(toolbar, 0, anchor.height + 4);
        popup.x = Math.max(0, Math.min(p.x, root.width - popup.implicitWidth - 8));
        popup.y = p.y;
        popup.open();
    }
    function activateLine(line) {
        const item = body.itemAtIndex(line);
        if (!item)
            return;
        if (item.isGroup)
            tableModel.toggleExpanded(line);
        else
            root.rowActivated(item.rowId, line);
    }
    function slotReady(item) {
        if ("tableModel" in item)
            item.tableModel = Qt.binding(() => root.tableModel);
        if ("toasts" in item)
            item.toasts = Qt.binding(() => root.toasts);
    }

    objectName: "registerTable"
    color: Theme.surface
    border.color: Theme.border
    radius: Theme.radius
    implicitWidth: 900
    implicitHeight: 600
    onTableModelChanged: openModel()
    Component.onCompleted: openModel()

    Binding {
        target: root.tableModel
        property: "currency"
        value: Navigation.currency
        when: root.tableModel !== null
    }
    Connections {
        target: root.tableModel

        function onStateChanged() {
            // A search being typed writes the address once it pauses.
            if (!searchTimer.running)
                root.writeAddress();
        }
    }
    Connections {
        target: Router

        function onAddressChanged() {
            if (!root.writingAddress && root.syncAddress && Router.path === root.ownPath
                    && Router.address !== root.knownAddress) {
                root.openAddress();
            }
        }
    }
    Timer {
        id: searchTimer

        interval: 300
        onTriggered: root.writeAddress()
    }
    Timer {
        id: searchCloseTimer

        interval: 150
        onTriggered: if (searchField.text === "" && !searchField.activeFocus) root.searchOpen = false
    }
    RegisterExporter {
        id: exporter

        onFailed: (message) => { if (root.toasts) root.toasts.error(message); }
    }
    // An answer that could not be read leaves the rows shown as they were;
    // without rows the body says so instead.
    Connections {
        target: root.tableModel

        function onErrorChanged() {
            if (root.tableModel.error !== "" && body.count > 0 && root.toasts)
                root.toasts.error(root.tableModel.error);
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 1
        spacing: 0

        // --- Toolbar
        Item {
            id: toolbar

            Layout.fillWidth: true
            implicitHeight: toolbarColumn.implicitHeight + 2 * Theme.spacingMd
            z: 2

            ColumnLayout {
                id: toolbarColumn

                x: Theme.spacingMd
                y: Theme.spacingMd
                width: parent.width - 2 * Theme.spacingMd
                spacing: Theme.spacingSm

                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.spacingSm

                    AppButton {
                        id: searchButton

                        objectName: "registerSearchButton"
                        visible: !root.searchOpen && (root.options.searchColumn || "") !== ""
                        variant: "outline"
                        size: "sm"
                        glyph: "\u2315"
                        text: "Search"
                        onClicked: {
                            root.searchOpen = true;
                            searchField.forceActiveFocus();
                        }
                    }
                    TextField {
                        id: searchField

                        objectName: "registerSearch"
                        visible: root.searchOpen
                        Layout.preferredWidth: 260
                        implicitHeight: Theme.controlHeightSm
                        leftPadding: 28
                        rightPadding: 28
                        placeholderText: "Search"
                        placeholderTextColor: Theme.mutedText
                        color: Theme.text
                        font.pixelSize: Theme.smallFontSize + 1
                        selectByMouse: true
                        Accessible.name: "Search"
                        onTextEdited: {
                            searchTimer.restart();
                            root.tableModel.setSearch(text);
                        }
                        onActiveFocusChanged: {
                            if (!activeFocus && text === "")
                                searchCloseTimer.restart();
                        }
                        Keys.onEscapePressed: (event) => {
                            event.accepted = true;
                            if (text !== "") {
                                text = "";
                                searchTimer.restart();
                                root.tableModel.setSearch("");
                            }
                            root.searchOpen = false;
                            searchButton.forceActiveFocus();
                        }

                        background: Rectangle {
                            radius: Theme.radius
                            color: Theme.surface
                            border.width: searchField.activeFocus ? 2 : 1
                            border.color: searchField.activeFocus ? Theme.focus : Theme.inputBorder

                            AppText {
                                x: 9
                                anchors.verticalCenter: parent.verticalCenter
                                text: "\u2315"
                                color: Theme.mutedText
                                font.pixelSize: Theme.fontSize
                            }
                        }
                        AppButton {
                            objectName: "registerSearchClear"
                            anchors.right: parent.right
                            anchors.rightMargin: 2
                            anchors.verticalCenter: parent.verticalCenter
                            width: 24
                            height: 24
                            visible: searchField.text !== ""
                            variant: "ghost"
                            size: "icon"
                            glyph: "\u00d7"
                            focusPolicy: Qt.NoFocus
                            Accessible.name: "Clear search"
                            onClicked: {
                                searchField.text = "";
                                searchTimer.restart();
                                root.tableModel.setSearch("");
                                searchField.forceActiveFocus();
                            }
                        }
                    }
                    AppButton {
                        id: addFilterButton

                        objectName: "registerAddFilter"
                        variant: "outline"
                        size: "sm"
                        glyph: "+"
                        text: "Add Filter"
                        onClicked: {
                            addFilterPopup.entries = root.columns.filter(c => c.filterable)
                                .map(c => ({ "value": c.id, "label": c.label, "checked": c.filtered }));
                            root.openList(addFilterPopup, addFilterButton);
                        }
                    }
                    AppButton {
                        id: groupByButton

                        objectName: "registerGroupBy"
                        visible: root.columns.some(c => c.groupable)
                        variant: "outline"
                        size: "sm"
                        glyph: "\u2261"
                        text: "Group By"
                        onClicked: {
                            groupPopup.entries = root.columns.filter(c => c.groupable)
                                .map(c => ({ "value": c.id, "label": c.groupLabel, "checked": c.grouped }));
                            root.openList(groupPopup, groupByButton);
                        }
                    }
                    AppButton {
                        id: expandAllButton

                        objectName: "registerExpandAll"
                        visible: root.tableModel && root.tableModel.grouped
                        variant: "outline"
                        size: "icon"
                        implicitHeight: Theme.controlHeightSm
                        implicitWidth: Theme.controlHeightSm
                        glyph: root.tableModel && root.tableModel.allGroupsExpanded ? "\u229f" : "\u229e"
                        Accessible.name: tip.text
                        onClicked: root.tableModel.toggleAllExpanded()

                        AppToolTip {
                            id: tip

                            objectName: "registerExpandAllTip"
                            text: root.tableModel && root.tableModel.allGroupsExpanded ? "Collapse all" : "Expand all"
                            visible: expandAllButton.hovered || expandAllButton.visualFocus
                        }
                    }
                    AppButton {
                        id: columnsButton

                        objectName: "registerColumns"
                        variant: "outline"
                        size: "sm"
                        glyph: "\u25a5"
                        text: "Columns"
                        onClicked: root.openList(columnsPopup, columnsButton)
                    }
                    Loader {
                        objectName: "registerViewsSlot"
                        active: root.viewsMenu !== null && root.tableModel !== null
                        visible: active
                        sourceComponent: root.viewsMenu
                        onLoaded: root.slotReady(item)
                    }
                    AppButton {
                        objectName: "registerReset"
                        visible: root.tableModel && root.tableModel.resetVisible
                        variant: "ghost"
                        size: "sm"
                        glyph: "\u00d7"
                        text: "Reset"
                        onClicked: root.resetAll()
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    Spinner {
                        visible: root.tableModel && root.tableModel.busy
                        width: 16
                        height: 16
                    }
                    AppButton {
                        id: exportButton

                        objectName: "registerExport"
                        variant: "outline"
                        size: "sm"
                        glyph: exporter.exporting ? "" : "\u2913"
                        text: exporter.exporting ? "Exporting\u2026" : "Export"
                        busy: exporter.exporting
                        onClicked: exportMenu.popup(exportButton, 0, exportButton.height + 4)

                        AppMenu {
                            id: exportMenu

                            objectName: "registerExportMenu"

                            AppMenuItem {
                                objectName: "registerExportCsv"
                                text: "CSV"
                                onTriggered: exporter.exportCsv(root.tableModel)
                            }
                            AppMenuItem {
                                objectName: "registerExportPdf"
                                text: "PDF"
                                onTriggered: exporter.exportPdf(root.tableModel)
                            }
                        }
                    }
                    Loader {
                        objectName: "registerHeaderActions"
                        active: root.headerActions !== null
                        visible: active
                        sourceComponent: root.headerActions
                        onLoaded: root.slotReady(item)
                    }
                }

                // Filter and grouping chips.
                Flow {
                    Layout.fillWidth: true
                    visible: chipRepeater.count > 0 || groupChipRepeater.count > 0
                    spacing: Theme.spacingSm

                    Repeater {
                        id: chipRepeater

                        model: root.tableModel ? root.tableModel.chips : []

                        delegate: AbstractButton {
                            id: chip

                            required property var modelData
                            required property int index

                            objectName: "registerChip_" + modelData.columnId
                            implicitHeight: 28
                            implicitWidth: implicitContentWidth + leftPadding + rightPadding
                            leftPadding: 10
                            rightPadding: 10
                            topPadding: 0
                            bottomPadding: 0
                            hoverEnabled: true
                            Accessible.name: modelData.label + ": " + modelData.text
                            onClicked: root.openFilter(modelData.columnId, chip)
                            Keys.onReturnPressed: root.openFilter(modelData.columnId, chip)
                            Keys.onEnterPressed: root.openFilter(modelData.columnId, chip)

                            background: Rectangle {
                                radius: 14
                                color: chip.hovered ? Theme.infoSoft : Theme.primarySoft
                                border.width: chip.visualFocus ? 2 : 1
                                border.color: chip.visualFocus ? Theme.focus : Theme.infoSoft
                            }
                            contentItem: Row {
                                spacing: 6

                                AppText {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: chip.modelData.label
                                    color: Theme.infoSoftText
                                    font.pixelSize: Theme.smallFontSize
                                    font.weight: Font.DemiBold
                                }
                                AppText {
                                    objectName: "registerChipText_" + chip.modelData.columnId
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: chip.modelData.text
                                    color: Theme.infoSoftText
                                    font.pixelSize: Theme.smallFontSize
                                }
                                AppText {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "\u25be"
                                    color: Theme.infoSoftText
                                    font.pixelSize: Theme.smallFontSize
                                }
                            }
                        }
                    }
                    Repeater {
                        id: groupChipRepeater

                        model: root.columns.filter(c => c.grouped).map(c => c.id)

                        delegate: Rectangle {
                            id: groupChip

                            required property string modelData

                            objectName: "registerGroupChip_" + modelData
                            implicitHeight: 28
                            implicitWidth: groupRow.implicitWidth + 16
                            radius: 14
                            color: Theme.surfaceMuted
                            border.color: Theme.border

                            Row {
                                id: groupRow

                                x: 10
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 4

                                AppText {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: root.groupLabel(groupChip.modelData)
                                    color: Theme.text
                                    font.pixelSize: Theme.smallFontSize
                                }
                                AppButton {
                                    objectName: "registerGroupChipRemove_" + groupChip.modelData
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 20
                                    height: 20
                                    variant: "ghost"
                                    size: "icon"
                                    glyph: "\u00d7"
                                    Accessible.name: "Remove grouping by " + root.groupLabel(groupChip.modelData)
                                    onClicked: root.tableModel.toggleGrouping(groupChip.modelData)
                                }
                            }
                        }
                    }
                }
            }

            RegisterListPopup {
                id: addFilterPopup

                objectName: "registerAddFilterPopup"
                onPicked: (value) => {
                    close();
                    root.openFilter(value, addFilterButton);
                }
            }
            RegisterListPopup {
                id: groupPopup

                objectName: "registerGroupPopup"
                onPicked: (value) => {
                    close();
                    root.tableModel.toggleGrouping(value);
                }
            }
            RegisterListPopup {
                id: columnsPopup

                objectName: "registerColumnsPopup"
                checkable: true
                entries: root.columns.map(c => ({ "value": c.id, "label": c.label, "checked": c.visible }))
                onPicked: (value) => {
                    const column = root.columns.find(c => c.id === value);
                    if (column)
                        root.tableModel.setColumnVisible(value, !column.visible);
                }
            }
            RegisterFilterPopup {
                id: filterPopup

                tableModel: root.tableModel
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.border
        }

        // --- Header and body
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            ListView {
                id: body

                objectName: "registerBody"
                anchors.fill: parent
                model: root.tableModel
                contentWidth: Math.max(width, root.contentWidth)
                flickableDirection: Flickable.AutoFlickIfNeeded
                boundsBehavior: Flickable.StopAtBounds
                headerPositioning: ListView.OverlayHeader
                // In fixed-viewport mode about twelve rows beyond each edge stay made.
                cacheBuffer: 12 * root.rowHeight
                reuseItems: true
                activeFocusOnTab: count > 0
                keyNavigationEnabled: true
                currentIndex: -1
                highlightMoveDuration: 0
                ScrollBar.vertical: ScrollBar {}
                ScrollBar.horizontal: ScrollBar {}
                Keys.onPressed: (event) => {
                    if (currentIndex < 0)
                        return;
                    if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                        event.accepted = true;
                        root.activateLine(currentIndex);
                    } else if (event.key === Qt.Key_Space && root.options.selectable) {
                        event.accepted = true;
                        root.tableModel.toggleSelected(currentIndex);
                    }
                }
                onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0

                header: Rectangle {
                    z: 3
                    width: Math.max(body.width, root.contentWidth)
                    height: headerRow.height + (root.hasTextBoxes ? boxRow.height : 0) + 1
                    color: Theme.surfaceMuted

                    Row {
                        id: headerRow

                        height: 40

                        Repeater {
                            model: root.shownColumns

                            delegate: AbstractButton {
                                id: headerCell

                                required property var modelData
                                required property int index

                                objectName: "registerHeader_" + modelData.id
                                width: root.columnWidths[index] || 0
                                height: headerRow.height
                                enabled: modelData.sortable
                                hoverEnabled: true
                                focusPolicy: modelData.sortable ? Qt.StrongFocus : Qt.NoFocus
                                Accessible.name: modelData.header
                                onClicked: root.tableModel.toggleSort(modelData.id)
                                Keys.onReturnPressed: root.tableModel.toggleSort(modelData.id)
                                Keys.onEnterPressed: root.tableModel.toggleSort(modelData.id)

                                background: Rectangle {
                                    color: headerCell.hovered ? Theme.surfaceHover : "transparent"
                                    border.width: headerCell.visualFocus ? 2 : 0
                                    border.color: Theme.focus
                                }
                                contentItem: Item {
                                    Row {
                                        x: Theme.spacingMd
                                        width: parent.width - 2 * Theme.spacingMd
                                        anchors.verticalCenter: parent.verticalCenter
                                        spacing: 4
                                        layoutDirection: headerCell.modelData.number ? Qt.RightToLeft : Qt.LeftToRight

                                        AppText {
                                            width: Math.min(implicitWidth, parent.width - 14)
                                            text: headerCell.modelData.id === "select" || headerCell.modelData.id === "actions"
                                                  ? "" : headerCell.modelData.header
                                            color: Theme.mutedText
                                            font.pixelSize: Theme.smallFontSize + 1
                                            font.weight: Font.Medium
                                            elide: Text.ElideRight
                                        }
                                        AppText {
                                            visible: headerCell.modelData.sortable
                                            text: headerCell.modelData.sort === "asc" ? "\u25b2"
                                                  : headerCell.modelData.sort === "desc" ? "\u25bc" : "\u21c5"
                                            color: headerCell.modelData.sort !== "" ? Theme.text : Theme.disabledText
                                            font.pixelSize: 10
                                            anchors.verticalCenter: parent.verticalCenter
                                        }
                                    }
                                }
                            }
                        }
                    }
                    Row {
                        id: boxRow

                        y: headerRow.height
                        height: root.hasTextBoxes ? 38 : 0
                        visible: root.hasTextBoxes

                        Repeater {
                            model: root.shownColumns

                            delegate: Item {
                                id: boxCell

                                required property var modelData
                                required property int index

                                width: root.columnWidths[index] || 0
                                height: boxRow.height

                                TextField {
                                    id: box

                                    objectName: "registerColumnText_" + boxCell.modelData.id
                                    visible: boxCell.modelData.textBox
                                    anchors.fill: parent
                                    anchors.leftMargin: Theme.spacingSm
                                    anchors.rightMargin: Theme.spacingSm
                                    anchors.topMargin: 2
                                    anchors.bottomMargin: 6
                                    leftPadding: 8
                                    rightPadding: 8
                                    placeholderText: "Filter..."
                                    placeholderTextColor: Theme.disabledText
                                    color: Theme.text
                                    font.pixelSize: Theme.smallFontSize
                                    selectByMouse: true
                                    Accessible.name: "Filter " + boxCell.modelData.header
                                    Component.onCompleted: {
                                        const f = root.tableModel.filterOf(boxCell.modelData.id);
                                        text = f.kind === "text" ? f.text : "";
                                    }
                                    onTextEdited: boxTimer.restart()
                                    Keys.onEscapePressed: (event) => {
                                        if (text === "") {
                                            event.accepted = false;
                                            return;
                                        }
                                        text = "";
                                        boxTimer.restart();
                                    }

                                    Timer {
                                        id: boxTimer

                                        interval: 300
                                        onTriggered: root.tableModel.setColumnText(boxCell.modelData.id, box.text)
                                    }
                                    background: Rectangle {
                                        radius: Theme.radiusSm
                                        color: Theme.surface
                                        border.width: box.activeFocus ? 2 : 1
                                        border.color: box.activeFocus ? Theme.focus : Theme.inputBorder
                                    }
                                }
                            }
                        }
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: Theme.border
                    }
                }

                delegate: Rectangle {
                    id: line

                    required property var model
                    required property int index
                    readonly property bool isGroup: !!model.isGroup
                    readonly property string rowId: model.rowId || ""
                    readonly property int depth: model.depth || 0
                    readonly property var cells: model.cells || []
                    readonly property int checkState: model.checkState || 0

                    objectName: "registerLine" + index
                    width: Math.max(body.width, root.contentWidth)
                    height: root.rowHeight
                    color: {
                        if (checkState === Qt.Checked && !isGroup)
                            return Theme.primarySoft;
                        if (hover.hovered || ListView.isCurrentItem && body.activeFocus)
                            return Theme.surfaceHover;
                        return isGroup ? Theme.surfaceMuted : Theme.surface;
                    }

                    HoverHandler {
                        id: hover
                    }
                    TapHandler {
                        onTapped: {
                            body.currentIndex = line.index;
                            root.activateLine(line.index);
                        }
                    }

                    Row {
                        anchors.fill: parent

                        Repeater {
                            model: root.shownColumns

                            delegate: Item {
                                id: cell

                                required property var modelData
                                required property int index
                                // The first column that shows data: group rows put their label there.
                                readonly property bool firstData: index === root.shownColumns.findIndex(
                                                                      c => c.id !== "select" && c.id !== "actions")

                                width: root.columnWidths[index] || 0
                                height: line.height
                                clip: !line.isGroup || !cell.firstData

                                // Only the cells that need more than a text make it.
                                Loader {
                                    anchors.centerIn: parent
                                    active: cell.modelData.id === "select" && !!root.options.selectable

                                    sourceComponent: AppCheckBox {
                                        objectName: "registerSelect" + line.index
                                        padding: 0
                                        focusPolicy: Qt.NoFocus
                                        tristate: line.isGroup
                                        checkState: line.checkState
                                        nextCheckState: function() { return checkState; }
                                        Accessible.name: line.isGroup ? "Select group" : "Select row"
                                        onClicked: root.tableModel.toggleSelected(line.index)
                                    }
                                }
                                Loader {
                                    anchors.centerIn: parent
                                    active: cell.modelData.id === "actions" && !line.isGroup && root.rowActions !== null
                                    sourceComponent: root.rowActions
                                    onLoaded: {
                                        if ("rowId" in item)
                                            item.rowId = Qt.binding(() => line.rowId);
                                        if ("row" in item)
                                            item.row = Qt.binding(() => line.index);
                                    }
                                }
                                // Group label: arrow, value and count, indented per level.
                                Loader {
                                    x: Theme.spacingSm + line.depth * root.groupIndent
                                    anchors.verticalCenter: parent.verticalCenter
                                    active: line.isGroup && cell.firstData

                                    sourceComponent: Row {
                                        spacing: 6

                                        AppText {
                                            objectName: "registerGroupArrow" + line.index
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: 14
                                            text: line.model.expanded ? "\u25be" : "\u25b8"
                                            color: Theme.mutedText
                                            font.pixelSize: Theme.fontSize
                                        }
                                        AppText {
                                            objectName: "registerGroupValue" + line.index
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: line.model.groupValue || ""
                                            color: Theme.text
                                            font.pixelSize: Theme.fontSize
                                            font.weight: Font.DemiBold
                                        }
                                        AppText {
                                            objectName: "registerGroupCount" + line.index
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: "(" + line.model.groupCount + ")"
                                            color: Theme.mutedText
                                            font.pixelSize: Theme.fontSize
                                        }
                                    }
                                }
                                // Statuses, people and tags draw more than a text (data rows only).
                                readonly property string format: line.isGroup ? "text" : cell.modelData.format || "text"
                                readonly property string value: line.cells[cell.index] || ""
                                readonly property bool drawn: (format === "status" || format === "person"
                                                               || format === "tags") && value !== ""

                                AppText {
                                    objectName: "registerCell" + line.index + ":" + cell.modelData.id
                                    visible: cell.modelData.id !== "select" && cell.modelData.id !== "actions"
                                             && !(line.isGroup && cell.firstData) && !cell.drawn
                                    x: Theme.spacingMd + (cell.firstData ? line.depth * root.groupIndent : 0)
                                    width: parent.width - x - Theme.spacingMd
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: cell.value
                                    color: cell.format === "link" ? Theme.primary : Theme.text
                                    font.pixelSize: Theme.fontSize - 1
                                    font.weight: line.isGroup ? Font.Medium : Font.Normal
                                    font.underline: cell.format === "link" && linkArea.containsMouse
                                    horizontalAlignment: cell.modelData.number ? Text.AlignRight : Text.AlignLeft
                                    elide: Text.ElideRight

                                    MouseArea {
                                        id: linkArea

                                        anchors.fill: parent
                                        enabled: cell.format === "link" && cell.value !== ""
                                        hoverEnabled: enabled
                                        cursorShape: Qt.PointingHandCursor
                                        onClicked: root.linkActivated(line.rowId, cell.modelData.id)
                                    }
                                }
                                Loader {
                                    x: Theme.spacingMd + (cell.firstData ? line.depth * root.groupIndent : 0)
                                    width: parent.width - x - Theme.spacingMd
                                    anchors.verticalCenter: parent.verticalCenter
                                    active: cell.drawn

                                    sourceComponent: cell.format === "status" ? statusCell
                                                   : cell.format === "person" ? personCell : tagsCell
                                }
                                Component {
                                    id: statusCell

                                    Item {
                                        implicitHeight: badge.implicitHeight

                                        AppBadge {
                                            id: badge

                                            objectName: "registerBadge" + line.index + ":" + cell.modelData.id
                                            width: Math.min(implicitWidth, parent.width)
                                            text: cell.value
                                            badgeStyle: Formats.statusBadgeStyle(cell.value)
                                        }
                                    }
                                }
                                Component {
                                    id: personCell

                                    Row {
                                        spacing: 8

                                        Avatar {
                                            anchors.verticalCenter: parent.verticalCenter
                                            size: "xs"
                                            name: cell.value
                                        }
                                        AppText {
                                            objectName: "registerPerson" + line.index + ":" + cell.modelData.id
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: parent.width - 28
                                            text: cell.value
                                            color: Theme.text
                                            font.pixelSize: Theme.fontSize - 1
                                            elide: Text.ElideRight
                                        }
                                    }
                                }
                                Component {
                                    id: tagsCell

                                    Row {
                                        spacing: 4
                                        clip: true

                                        Repeater {
                                            model: (line.model.cellValues || [])[cell.index] || []

                                            delegate: AppBadge {
                                                required property string modelData

                                                text: modelData
                                                badgeStyle: "secondary"
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: Theme.border
                    }
                }
            }

            // What the body shows without rows.
            Item {
                x: 0
                y: body.headerItem ? body.headerItem.height : 0
                width: parent.width
                height: parent.height - y
                visible: body.count === 0

                SkeletonTable {
                    objectName: "registerSkeleton"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    visible: root.loading && root.emptyBody.kind !== "offline"
                    rows: 8
                    columns: 6
                    rowHeight: root.rowHeight
                }
                EmptyState {
                    objectName: "registerSearchPrompt"
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 32, 460)
                    visible: !root.loading && root.emptyBody.kind === "searchPrompt"
                    glyph: "\u2315"
                    title: root.emptyBody.title || ""
                    description: root.emptyBody.text || ""
                }
                OfflinePanel {
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 32, 460)
                    visible: root.emptyBody.kind === "offline"
                    compact: true
                    retrying: root.retrying
                    onRetry: root.retry()
                }
                AppLabel {
                    objectName: "registerError"
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 40
                    visible: !root.loading && !!root.tableModel && root.tableModel.error !== ""
                    text: root.tableModel ? root.tableModel.error : ""
                    color: Theme.danger
                    font.pixelSize: Theme.fontSize
                }
                AppLabel {
                    objectName: "registerEmpty"
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 40
                    visible: !root.loading && (root.emptyBody.kind === "noMatches" || root.emptyBody.kind === "noResults")
                    text: root.emptyBody.text || ""
                    color: Theme.mutedText
                    font.pixelSize: Theme.fontSize
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.border
        }

        // --- Footer
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: Theme.spacingSm
            Layout.leftMargin: Theme.spacingMd
            spacing: Theme.spacingSm

            AppLabel {
                objectName: "registerSelection"
                visible: !!root.options.selectable
                text: root.tableModel ? root.tableModel.selectionText : ""
                color: Theme.mutedText
                font.pixelSize: Theme.smallFontSize + 1
            }
            Loader {
                objectName: "registerBulkSlot"
                active: root.bulkBar !== null && !root.readOnly && root.tableModel !== null
                        && root.tableModel.selectedCount > 0
                visible: active
                sourceComponent: root.bulkBar
                onLoaded: root.slotReady(item)
            }
            Item {
                Layout.fillWidth: true
                implicitHeight: Theme.controlHeightSm
            }
            RowLayout {
                visible: !root.fixedViewport
                spacing: Theme.spacingSm

                AppLabel {
                    text: "Rows per page"
                    color: Theme.text
                    font.pixelSize: Theme.smallFontSize + 1
                    font.weight: Font.Medium
                }
                AppButton {
                    id: sizeButton

                    objectName: "registerPageSize"
                    variant: "outline"
                    size: "sm"
                    text: (root.tableModel ? root.tableModel.pageSize : 50) + "  \u25be"
                    Accessible.name: "Rows per page"
                    onClicked: sizeMenu.popup(sizeButton, 0, -sizeMenu.implicitHeight - 4)

                    AppMenu {
                        id: sizeMenu

                        objectName: "registerPageSizeMenu"

                        PageSizeItem { size: 20 }
                        PageSizeItem { size: 50 }
                        PageSizeItem { size: 100 }
                        PageSizeItem { size: 200 }
                        PageSizeItem { size: 500 }
                    }
                }
                AppLabel {
                    objectName: "registerPageText"
                    Layout.leftMargin: Theme.spacingSm
                    text: root.tableModel ? root.tableModel.pageText : ""
                    color: Theme.text
                    font.pixelSize: Theme.smallFontSize + 1
                    font.weight: Font.Medium
                }
                AppButton {
                    objectName: "registerFirstPage"
                    variant: "outline"
                    size: "icon"
                    implicitWidth: Theme.controlHeightSm
                    implicitHeight: Theme.controlHeightSm
                    glyph: "\u00ab"
                    enabled: root.tableModel && root.tableModel.page > 1
                    Accessible.name: "Go to first page"
                    onClicked: root.tableModel.setPage(1)
                }
                AppButton {
                    objectName: "registerPreviousPage"
                    variant: "outline"
                    size: "icon"
                    implicitWidth: Theme.controlHeightSm
                    implicitHeight: Theme.controlHeightSm
                    glyph: "\u2039"
                    enabled: root.tableModel && root.tableModel.page > 1
                    Accessible.name: "Go to previous page"
                    onClicked: root.tableModel.setPage(root.tableModel.page - 1)
                }
                AppButton {
                    objectName: "registerNextPage"
                    variant: "outline"
                    size: "icon"
                    implicitWidth: Theme.controlHeightSm
                    implicitHeight: Theme.controlHeightSm
                    glyph: "\u203a"
                    enabled: root.tableModel && root.tableModel.page < root.tableModel.pageCount
                    Accessible.name: "Go to next page"
                    onClicked: root.tableModel.setPage(root.tableModel.page + 1)
                }
                AppButton {
                    objectName: "registerLastPage"
                    variant: "outline"
                    size: "icon"
                    implicitWidth: Theme.controlHeightSm
                    implicitHeight: Theme.controlHeightSm
                    glyph: "\u00bb"
                    enabled: root.tableModel && root.tableModel.page < root.tableModel.pageCount
                    Accessible.name: "Go to last page"
                    onClicked: root.tableModel.setPage(root.tableModel.pageCount)
                }
            }
        }
    }
}
