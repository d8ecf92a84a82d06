#pragma once

#include "charts/chartlayout.h"

#include <QImage>

class QPainter;

namespace wendox {

// Paints a laid-out chart in its own coordinates (the painter's transform
// places and scales it). On a QPdfWriter everything stays vector and the
// texts stay text.
void paintChart(QPainter &painter, const ChartLayout &layout);

// The chart as a PNG-ready image: laid out at `size` and drawn at `scale`
// pixels per layout unit (2 for a sharp image in mail), on the style's
// background.
QImage renderChartImage(const ChartData &data, const ChartStyle &style, QSizeF size, qreal scale = 1);

} // namespace wendox
