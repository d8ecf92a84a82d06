import QtQuick
import QtQuick.Layouts
import Wendox.Ui

// Every kind of chart with awkward data, for looking at both palettes and for
// the page tests: negative values, one category, 60 categories, long labels,
// huge and tiny values, zero cells and no data at all.
Rectangle {
    id: gallery

    function setDark(dark) { Theme.dark = dark; }

    readonly property var months: ["Jul 2025", "Aug 2025", "Sep 2025", "Oct 2025", "Nov 2025", "Dec 2025",
                                   "Jan 2026", "Feb 2026", "Mar 2026", "Apr 2026", "May 2026", "Jun 2026"]
    readonly property var difference: ["-12345.67", "-8200.00", "4100.50", "15890.25", "22000.00", "-3100.75",
                                       "9050.00", "18100.10", "26000.00", "-4000.00", "12500.00", "30100.99"]
    readonly property var weeks: {
        var list = [];
        for (var i = 1; i <= 60; ++i)
            list.push("Week " + i);
        return list;
    }
    function wave(phase, scale, offset) {
        var list = [];
        for (var i = 0; i < 60; ++i)
            list.push(Math.round((Math.sin(i / 6 + phase) * scale + offset) * 100) / 100);
        return list;
    }
    function running(values) {
        var list = [];
        var total = 0;
        for (var i = 0; i < values.length; ++i) {
            total += Number(values[i]);
            list.push(Math.round(total * 100) / 100);
        }
        return list;
    }

    width: 1600
    height: 1000
    color: Theme.background

    component ChartCard: Rectangle {
        id: card

        property alias title: heading.text
        default property alias content: body.data

        Layout.fillWidth: true
        Layout.fillHeight: true
        radius: Theme.radiusLg
        color: Theme.surface
        border.color: Theme.border

        AppLabel {
            id: heading

            x: Theme.spacingLg
            y: Theme.spacingMd
            width: parent.width - 2 * Theme.spacingLg
            color: Theme.text
            font.pixelSize: Theme.fontSize
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        Item {
            id: body

            anchors.fill: parent
            anchors.topMargin: Theme.spacingMd + heading.height + Theme.spacingSm
            anchors.margins: Theme.spacingSm
        }
    }

    GridLayout {
        anchors.fill: parent
        anchors.margins: Theme.spacingLg
        columns: 4
        rowSpacing: Theme.spacingLg
        columnSpacing: Theme.spacingLg

        ChartCard {
            title: "Monthly difference (negative months)"
            Chart {
                objectName: "differenceChart"
                anchors.fill: parent
                kind: "Bar"
                valueFormat: "currency"
                categories: gallery.months
                series: [{ name: "Difference (Revenue – Cost)", values: gallery.difference }]
            }
        }
        ChartCard {
            title: "Stacked Bar, 60 categories"
            Chart {
                objectName: "stackedChart"
                anchors.fill: parent
                kind: "Stacked Bar"
                categories: gallery.weeks
                series: [{ name: "Actual", values: gallery.wave(0, 40, 60) },
                         { name: "Pending", values: gallery.wave(1, 20, 10) },
                         { name: "Credits", values: gallery.wave(2, 15, -18) }]
            }
        }
        ChartCard {
            title: "Horizontal Bar, long labels"
            Chart {
                objectName: "horizontalChart"
                anchors.fill: parent
                kind: "Horizontal Bar"
                valueFormat: "percentage"
                categories: ["Mechanical services rough-in, level 3", "Electrical", "Hydraulic services and drainage",
                             "Fire", "Structural steel erection and bolting"]
                series: [{ name: "Complete", values: [82.5, 100, 45.25, 12, 67] }]
            }
        }
        ChartCard {
            title: "Line, huge values"
            Chart {
                objectName: "lineChart"
                anchors.fill: parent
                kind: "Line"
                valueFormat: "currency"
                categories: gallery.months
                series: [{ name: "Contract sum", values: [1.2e9, 1.25e9, 1.31e9, 1.33e9, 1.4e9, 1.38e9,
                                                         1.45e9, 1.52e9, 1.6e9, 1.61e9, 1.7e9, 1.82e9] },
                         { name: "Certified", values: [0.2e9, 0.31e9, 0.4e9, 0.52e9, null, 0.7e9,
                                                      0.81e9, 0.93e9, 1.02e9, 1.1e9, 1.24e9, 1.3e9] }]
            }
        }
        ChartCard {
            title: "Area, tiny values"
            Chart {
                objectName: "areaChart"
                anchors.fill: parent
                kind: "Area"
                decimalPlaces: 4
                categories: gallery.months
                series: [{ name: "Drift (mm)", values: [0, 0.0002, 0.0003, 0.0005, 0.0004, 0.0007,
                                                        0.0009, 0.0008, 0.0011, 0.0012, 0.0012, 0.0013] }]
            }
        }
        ChartCard {
            title: "Cashflow: bars and the running balance"
            Chart {
                objectName: "cashflowChart"
                anchors.fill: parent
                kind: "Bar"
                valueFormat: "currency"
                secondValueFormat: "currency"
                categories: gallery.months
                series: [{ name: "Difference (Revenue – Cost)", values: gallery.difference },
                         { name: "Running Balance (cumulative)", values: gallery.running(gallery.difference),
                           line: true }]
            }
        }
        ChartCard {
            title: "Pie with zero cells"
            Chart {
                objectName: "pieChart"
                anchors.fill: parent
                kind: "Pie"
                decimalPlaces: 0
                categories: ["Open", "Closed", "Overdue — no approved claim", "Draft", "Under review", "Rejected"]
                series: [{ name: "Claims", values: [14, 0, 3, 0, 7, 2] }]
            }
        }
        ChartCard {
            title: "Donut, money"
            Chart {
                objectName: "donutChart"
                anchors.fill: parent
                kind: "Donut"
                valueFormat: "currency"
                categories: ["Preliminaries", "Concrete", "Structural steel", "Facade", "Services", "Fit-out"]
                series: [{ name: "Budget", values: ["420000.00", "1250000.50", "980000.00", "760000.00",
                                                    "1410000.25", "530000.00"] }]
            }
        }
        ChartCard {
            title: "Gauge, higher is better"
            Chart {
                objectName: "gaugeChart"
                anchors.fill: parent
                kind: "Gauge"
                valueFormat: "percentage"
                decimalPlaces: 1
                gaugeWarnAt: 80
                gaugeDangerAt: 50
                categories: ["Inspections passed"]
                series: [{ name: "Inspections passed", values: [72.5] }]
            }
        }
        ChartCard {
            title: "Gauge, lower is better, no max"
            Chart {
                objectName: "inverseGaugeChart"
                anchors.fill: parent
                kind: "Gauge"
                decimalPlaces: 0
                gaugeWarnAt: 60
                gaugeDangerAt: 100
                gaugeInverse: true
                categories: ["Open observations"]
                series: [{ name: "Open observations", values: [130] }]
            }
        }
        ChartCard {
            title: "One category"
            Chart {
                objectName: "singleChart"
                anchors.fill: parent
                kind: "Bar"
                valueFormat: "currency"
                categories: ["Variation 001"]
                series: [{ name: "Approved", values: ["48250.00"] }]
            }
        }
        ChartCard {
            title: "No data"
            Chart {
                objectName: "emptyChart"
                anchors.fill: parent
                kind: "Line"
                categories: []
                series: []
            }
        }
    }
}
