import QtQuick

// A dialog or menu made the first time it is needed instead of with the
// window: a window that builds every popup it might show starts slower. The
// popup is the Loader's component; make() makes it once and returns it.
//
//   LazyPopup {
//       id: contact
//       sourceComponent: Component { ContactDialog {} }
//   }
//   AppButton { onClicked: contact.make().openFor("support") }
Loader {
    // Makes the popup the first time this is true (a popup that opens itself
    // from a binding); it is kept afterwards.
    property bool needed: false
    // The popup is made and on screen.
    readonly property bool shown: item !== null && item.visible

    function make() {
        active = true;
        return item;
    }

    active: false
    onNeededChanged: if (needed) active = true
    Component.onCompleted: if (needed) active = true
}
