import QtQuick
import Wendox.Ui

// A chart in the theme's colours: "Bar", "Stacked Bar", "Horizontal Bar",
// "Line", "Area", "Pie", "Donut" or "Gauge". Hovering a point (or moving to it
// with the arrow keys once the chart has focus) shows its category, series
// and exact value.
//
//   Chart {
//       kind: "Bar"; valueFormat: "currency"; currency: "AUD"
//       categories: ["Jan", "Feb"]
//       series: [{ name: "Revenue", values: ["1200.50", "980.00"] }]
//   }
ChartCanvas {
    id: chart

    implicitWidth: 480
    implicitHeight: 300
    activeFocusOnTab: !empty
    colors: Theme.chartColors
    textColor: Theme.text
    mutedTextColor: Theme.mutedText
    gridColor: Theme.border
    backgroundColor: Theme.surface
    normalColor: Theme.success
    warningColor: Theme.warning
    dangerColor: Theme.danger
    focusColor: Theme.focus
    fontPixelSize: Theme.smallFontSize

    AppToolTip {
        id: tip

        objectName: "chartToolTip"
        delay: 0
        text: chart.toolTipText
        visible: chart.toolTipText !== ""
        x: Math.max(0, Math.min(chart.toolTipPosition.x - width / 2, chart.width - width))
        y: chart.toolTipPosition.y - height - 10 >= 0 ? chart.toolTipPosition.y - height - 10
                                                      : chart.toolTipPosition.y + 12
    }
}
