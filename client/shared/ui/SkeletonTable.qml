import QtQuick

// A loading table: a header line and `rows` x `columns` pulsing cells.
Column {
    id: root

    property int rows: 5
    property int columns: 4
    property int rowHeight: 40

    spacing: 0

    Repeater {
        model: root.rows + 1

        delegate: Item {
            id: line

            required property int index

            width: root.width
            height: root.rowHeight

            Row {
                anchors.verticalCenter: parent.verticalCenter
                x: Theme.spacingMd
                spacing: Theme.spacingLg

                Repeater {
                    model: root.columns

                    delegate: Skeleton {
                        required property int index

                        width: (root.width - 2 * Theme.spacingMd - (root.columns - 1) * Theme.spacingLg) / root.columns
                               * (line.index === 0 ? 0.5 : (index === 0 ? 0.9 : 0.7))
                        height: line.index === 0 ? 10 : 14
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
}
