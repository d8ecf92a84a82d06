#pragma once

#include "charts/chartmodel.h"

#include <QColor>
#include <QFont>
#include <QLineF>
#include <QList>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace wendox {

// Colours and type of a chart. The series colours come from the theme; with
// none given every series is drawn in the muted text colour.
struct ChartStyle {
    QList<QColor> seriesColors;
    QColor text = QColor(0x11, 0x18, 0x27);
    QColor mutedText = QColor(0x6b, 0x72, 0x80);
    QColor grid = QColor(0xe5, 0xe7, 0xeb);
    QColor background = QColor(0xff, 0xff, 0xff); // slice gaps and marker rims
    QColor normal = QColor(0x16, 0xa3, 0x4a);
    QColor warning = QColor(0xd9, 0x77, 0x06);
    QColor danger = QColor(0xdc, 0x26, 0x26);
    QFont font;          // the family; sizes are set by the layout
    qreal fontSize = 12; // pixels of the layout
    QString noDataText = QStringLiteral("No data");

    QColor seriesColor(qsizetype index) const;
};

// A text placed by the layout: in `box` by `flags` (measured once, so it is
// drawn from its baseline), in a frame turned by `angle` degrees about
// `origin` (tilted category labels).
struct ChartText {
    QString text;
    QRectF box;
    int flags = 0;
    QPointF baseline; // where the text starts in the box, as placed by the flags
    QPointF origin;
    qreal angle = 0;
    bool bold = false;
    qreal size = 12;
    QColor color;
};

struct ChartBar {
    QRectF rect;
    QColor color;
};

struct ChartShape {
    QPainterPath path;
    QColor fill;
    QColor stroke; // invalid: no outline
    qreal strokeWidth = 0;
};

struct ChartPolyline {
    QPolygonF points;
    QColor color;
    qreal width = 2;
};

struct ChartLine {
    QLineF line;
    QColor color;
    qreal width = 1;
};

// One point a tool tip and the keyboard can reach: a bar, a line point, a
// slice or the gauge's value.
struct ChartPoint {
    int series = 0;
    int category = 0;
    QPointF anchor; // where the tool tip points
    QRectF hitBox;
    int shape = -1;     // slices and the gauge: hit inside this one of `shapes`
    bool solid = false; // bars, slices, the gauge: hit anywhere inside
};

// Everything a chart draws, in the coordinates of the size it was laid out
// for. Computed once by layoutChart(); the screen item, the PNG export and the
// PDF layer all paint this same list, so they cannot disagree.
struct ChartLayout {
    QSizeF size;
    QRectF plot; // the area inside the axes (the pie's or gauge's square)
    bool empty = false;
    bool tiltedLabels = false;

    QList<ChartLine> gridLines;
    QList<ChartShape> areas;
    QList<ChartBar> bars;
    QList<ChartShape> shapes; // slices, gauge arcs, legend swatches of lines
    QList<ChartPolyline> lines;
    QList<ChartShape> markers;
    QList<ChartLine> axisLines;
    QList<ChartBar> swatches; // legend keys
    QList<ChartText> texts;
    // In reading order: bars by category, then series; line points along
    // each line, the lines one after the other.
    QList<ChartPoint> points;
    QFont font;     // family of every text
    ChartData data; // what was laid out (shared, not copied)

    // The point under a position, or -1: a bar or slice under it, unless a
    // line point is nearer than a few pixels; else the nearest line point of
    // the category band under it.
    int pointAt(QPointF position) const;
    // "{category}\n{series}: {exact value}" (an unnamed series shows the value
    // alone, a category named as its series is not repeated; pies add the
    // share of the total). Made on
    // demand: a long line chart has thousands of points.
    QString toolTip(int point) const;
};

ChartLayout layoutChart(const ChartData &data, const ChartStyle &style, QSizeF size);

} // namespace wendox
