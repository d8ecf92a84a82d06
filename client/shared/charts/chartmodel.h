#pragma once

#include "decimal.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cmath>
#include <limits>
#include <optional>

namespace wendox {

// The kinds a chart can be drawn as. A Bar chart with a series drawn as a line
// on the second axis is the combined bar + cumulative line of the cashflow.
enum class ChartKind { Bar, StackedBar, HorizontalBar, Line, Area, Pie, Donut, Gauge };

// "Bar", "Stacked Bar", "Horizontal Bar", "Line", "Area", "Pie", "Donut",
// "Gauge"; nothing for any other name.
std::optional<ChartKind> chartKindFromName(QStringView name);
QString chartKindName(ChartKind kind);

// How values read on axes and in tool tips.
enum class ChartValueFormat { Plain, Currency, Percentage };

// One value of a series: a double to draw with and, for values that came as
// exact decimals, their exact text, so a tool tip shows the amount as it was
// and never a binary neighbour of it. A missing value is no value at all (a
// gap in a line), not zero.
class ChartValue {
public:
    ChartValue() = default;
    ChartValue(double value)
        : m_number(std::isfinite(value) ? value : std::numeric_limits<double>::quiet_NaN())
    {}
    template <int P>
    ChartValue(Decimal<P> value)
    {
        if (value.isValid()) {
            m_exact = value.toString();
            m_number = m_exact.toDouble();
        }
    }
    // "1234.56" is exact; anything that does not read as a finite number is missing.
    static ChartValue fromText(const QString &text);

    bool isMissing() const { return std::isnan(m_number); }
    double number() const { return m_number; }
    // The exact decimal text, empty for values that came as doubles.
    const QString &exactText() const { return m_exact; }

private:
    double m_number = std::numeric_limits<double>::quiet_NaN();
    QString m_exact;
};

struct ChartSeries {
    QString name;
    QList<ChartValue> values; // one per category; fewer means missing at the end
    // Drawn as a line over the bars of a Bar chart, against the second value
    // axis on the right.
    bool lineOnSecondAxis = false;
};

struct ChartGauge {
    double min = 0;
    std::optional<double> max; // max(100, ⌈value × 1.2⌉) when not given
    std::optional<double> warnAt;
    std::optional<double> dangerAt;
    bool lowerIsBetter = false;
};

struct ChartData {
    ChartKind kind = ChartKind::Bar;
    QString title;
    QStringList categories;
    QList<ChartSeries> series;
    ChartValueFormat format = ChartValueFormat::Plain;
    QString currency = QStringLiteral("AUD");
    int decimalPlaces = 2; // for plain and percentage values in tool tips
    // The second axis's own format (the cumulative line of a cashflow is money too).
    ChartValueFormat secondFormat = ChartValueFormat::Plain;
    ChartGauge gauge;
};

// The running total of a series: the cumulative curve of a cashflow. Missing
// values add nothing but stay missing; exact values stay exact.
ChartSeries cumulativeSeries(const ChartSeries &series, const QString &name);

} // namespace wendox
