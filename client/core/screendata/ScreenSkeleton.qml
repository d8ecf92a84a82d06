import QtQuick
import Wendox.Ui

// What a list screen shows before its first data: eight rows of six columns.
SkeletonTable {
    objectName: "screenSkeleton"
    rows: 8
    columns: 6
}
