import QtQuick
import QtQuick.Controls

MenuSeparator {
    topPadding: Theme.spacingXs
    bottomPadding: Theme.spacingXs
    leftPadding: 0
    rightPadding: 0

    contentItem: Rectangle {
        implicitWidth: 180
        implicitHeight: 1
        color: Theme.border
    }
}
