#pragma once

#include "charts/chartmodel.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace wendox {

// A value axis with "nice" ticks: steps of 1, 2 or 5 times a power of ten,
// running from the first tick at or below the smallest value to the first at
// or above the largest.
struct NiceScale {
    double min = 0;
    double max = 1;
    double step = 0.2;
    QList<double> ticks;
};

// At most about targetTicks intervals over [low, high]. zeroIncluded widens the
// range to take in zero (bars grow from zero). All values equal: a range of
// one step around them (0 to 1 when they are all zero). minStep keeps the
// step from going below it (1 for money written in whole dollars, so no two
// ticks read the same).
NiceScale niceScale(double low, double high, int targetTicks, bool zeroIncluded, double minStep = 0);

// A second axis drawn on the first one's grid lines: the same number of
// ticks below and above zero, with a nice step of its own large enough for
// [low, high]. The first axis's independent scale when its grid cannot hold
// them (values above zero on an axis that ends at zero).
NiceScale alignedScale(double low, double high, const NiceScale &primary, double minStep = 0);

// Category labels over 20 characters are cut to 18 and "…".
QString cutLabel(const QString &label);
// Tilted 45° with more than five categories or any label over 10 characters.
bool labelsTilted(const QStringList &labels);

// The gauge's top: the given maximum, else max(100, ⌈value × 1.2⌉).
double gaugeMaximum(double value, const std::optional<double> &max);

enum class GaugeLevel { Normal, Warning, Danger };
// Without thresholds, normal. Lower is better: danger at or above the danger
// value, warning at or above the warning value, else normal. Higher is
// better: normal at or above the higher of the two thresholds, warning at or
// above the lower one, else danger, whichever way round they were entered;
// with one threshold, normal at or above it, else its own level.
GaugeLevel gaugeLevel(double value, const ChartGauge &gauge);

// Pie and donut cells that can be drawn: the indexes of the positive values.
QList<int> pieCells(const ChartSeries &series);

// Stacked bars: per category the sum of the positive parts (top) and of the
// negative parts (bottom), stacked separately from zero.
struct StackExtent {
    double positive = 0;
    double negative = 0;
};
QList<StackExtent> stackExtents(const QList<ChartSeries> &series, qsizetype categories);

// Texts of values: axes write money in whole units of the currency and
// percentages with "%"; tool tips write the value exactly (money with two
// decimals, from the exact decimal when there is one).
QString axisText(double value, ChartValueFormat format, const QString &currency, double step);
QString exactText(const ChartValue &value, ChartValueFormat format, const QString &currency,
                  int decimalPlaces);

} // namespace wendox
