import QtQuick
import Wendox.Core

// The middle button on a link: the address opens in a background tab named by
// the link's text. Placed inside the link's item, which it covers. The handler
// sits on an item of its own: on the link itself it would make the link take
// every button, so a middle click would also follow it.
Item {
    id: root

    required property string address
    property string title: ""

    anchors.fill: parent

    TapHandler {
        acceptedButtons: Qt.MiddleButton
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: Router.openInBackground(root.address, root.title)
    }
}
