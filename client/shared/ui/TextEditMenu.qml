import QtQuick
import QtQuick.Controls

// The edit menu of a text field or area (right click or the Menu key).
// `copyAllowed` false leaves out Cut and Copy, for secrets.
AppMenu {
    id: menu

    property Item target
    property bool copyAllowed: true

    readonly property bool editable: target !== null && !target.readOnly && target.enabled
    readonly property bool hasSelection: target !== null && target.selectedText !== ""

    function openAt(x, y) {
        target.forceActiveFocus();
        popup(target, x, y);
    }

    onClosed: if (target) target.forceActiveFocus()

    AppMenuItem {
        objectName: menu.objectName + "Undo"
        text: qsTr("Undo")
        shortcutText: "Ctrl+Z"
        enabled: menu.editable && menu.target.canUndo
        onTriggered: menu.target.undo()
    }
    AppMenuItem {
        objectName: menu.objectName + "Redo"
        text: qsTr("Redo")
        shortcutText: "Ctrl+Shift+Z"
        enabled: menu.editable && menu.target.canRedo
        onTriggered: menu.target.redo()
    }
    AppMenuSeparator {}
    AppMenuItem {
        objectName: menu.objectName + "Cut"
        text: qsTr("Cut")
        shortcutText: "Ctrl+X"
        visible: menu.copyAllowed
        height: visible ? implicitHeight : 0
        enabled: menu.copyAllowed && menu.editable && menu.hasSelection
        onTriggered: menu.target.cut()
    }
    AppMenuItem {
        objectName: menu.objectName + "Copy"
        text: qsTr("Copy")
        shortcutText: "Ctrl+C"
        visible: menu.copyAllowed
        height: visible ? implicitHeight : 0
        enabled: menu.copyAllowed && menu.hasSelection
        onTriggered: menu.target.copy()
    }
    AppMenuItem {
        objectName: menu.objectName + "Paste"
        text: qsTr("Paste")
        shortcutText: "Ctrl+V"
        enabled: menu.editable && menu.target.canPaste
        onTriggered: menu.target.paste()
    }
    AppMenuItem {
        objectName: menu.objectName + "Delete"
        text: qsTr("Delete")
        enabled: menu.editable && menu.hasSelection
        onTriggered: menu.target.remove(menu.target.selectionStart, menu.target.selectionEnd)
    }
    AppMenuSeparator {}
    AppMenuItem {
        objectName: menu.objectName + "SelectAll"
        text: qsTr("Select All")
        shortcutText: "Ctrl+A"
        enabled: menu.target !== null && menu.target.length > 0 && menu.target.selectedText.length < menu.target.length
        onTriggered: menu.target.selectAll()
    }
}
