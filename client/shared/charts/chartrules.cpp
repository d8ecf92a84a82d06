/*
 * Holds the numeric rules that charts are laid out and labelled by. niceScale rounds an interval
 * to a 1-2-5 step and widens the range to whole ticks. alignedScale builds a second axis that
 * keeps the first axis's counts of grid lines below and above zero. Values are read from text
 * keeping an exact decimal text, summed into running totals, filtered for pies or summed per
 * stack, and written back as text through the currency formatters or one fixed locale, which is
 * the only shared state.
 */
#include "charts/chartrules.h"

#include "currency.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace wendox {

namespace {

// 1, 2 or 5 times a power of ten, the smallest at or above raw.
double niceStep(double raw)
{
    // Example: raw 23 has power 10, passes over 10 and 20, and returns 50; raw 0.7 has power 0.1
    // and returns 1.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        // A little slack: 0.30000000000000004 / 0.1 must still pick 3 → 5, not overshoot.
        if (m * power >= raw * (1 - 1e-9))
            return m * power;
    }
    return 10 * power;
}

// Decimals needed to write multiples of step exactly (0.25 → 2).
int decimalsOf(double step)
{
    // Example for 0.25: neither 0.25 nor 2.5 is whole but 25 is, so two places; never more than
    // nine.
    int places = 0;
    while (places < 9 && std::abs(step * std::pow(10.0, places) - std::round(step * std::pow(10.0, places))) >
                             1e-9 * std::pow(10.0, places) * step)
        ++places;
    return places;
}

const QLocale &numberLocale()
{
    // Fixed, so numbers use comma grouping and a decimal point whatever the system locale is.
    static const QLocale locale(QLocale::English, QLocale::Australia);
    return locale;
}

} // namespace

ChartValue ChartValue::fromText(const QString &text)
{
    // Text that is not a finite double gives a default ChartValue with no exact text. Otherwise
    // the trimmed text is kept when either decimal parse accepts it.
    const Decimal<9> exact = Decimal<9>::fromString(text);
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return ChartValue();
    ChartValue value(number);
    // Values that read as an exact decimal keep their text for tool tips.
    if (exact.isValid() || Decimal<2>::fromString(text).isValid())
        value.m_exact = text.trimmed();
    return value;
}

std::optional<ChartKind> chartKindFromName(QStringView name)
{
    // Names are compared exactly and case-sensitively; chartKindName writes the same names back.
    static const std::pair<QStringView, ChartKind> names[] = {
        {u"Bar", ChartKind::Bar},
        {u"Stacked Bar", ChartKind::StackedBar},
        {u"Horizontal Bar", ChartKind::HorizontalBar},
        {u"Line", ChartKind::Line},
        {u"Area", ChartKind::Area},
        {u"Pie", ChartKind::Pie},
        {u"Donut", ChartKind::Donut},
        {u"Gauge", ChartKind::Gauge},
    };
    for (const auto &[text, kind] : names) {
        if (text == name)
            return kind;
    }
    return std::nullopt;
}

QString chartKindName(ChartKind kind)
{
    switch (kind) {
    case ChartKind::Bar:
        return QStringLiteral("Bar");
    case ChartKind::StackedBar:
        return QStringLiteral("Stacked Bar");
    case ChartKind::HorizontalBar:
        return QStringLiteral("Horizontal Bar");
    case ChartKind::Line:
        return QStringLiteral("Line");
    case ChartKind::Area:
        return QStringLiteral("Area");
    case ChartKind::Pie:
        return QStringLiteral("Pie");
    case ChartKind::Donut:
        return QStringLiteral("Donut");
    case ChartKind::Gauge:
        return QStringLiteral("Gauge");
    }
    return QString();
}

ChartSeries cumulativeSeries(const ChartSeries &series, const QString &name)
{
    ChartSeries out;
    out.name = name;
    out.lineOnSecondAxis = series.lineOnSecondAxis;
    // Exact while every value so far was exact and fits four places.
    Decimal<4> exact;
    bool exactSoFar = true;
    double running = 0;
    // Missing values stay missing and leave the total alone. Once a value lacks exact text or the
    // four-place sum turns invalid, every later total comes from the double sum, which has counted
    // all values, so the totals do not jump. Example: 1.5, missing, 2.25 gives 1.5, missing, 3.75.
    for (const ChartValue &v : series.values) {
        if (v.isMissing()) {
            out.values.append(ChartValue());
            continue;
        }
        running += v.number();
        if (exactSoFar && !v.exactText().isEmpty()) {
            exact += Decimal<4>::fromString(v.exactText());
            exactSoFar = exact.isValid();
        } else {
            exactSoFar = false;
        }
        out.values.append(exactSoFar ? ChartValue(exact) : ChartValue(running));
    }
    return out;
}

NiceScale niceScale(double low, double high, int targetTicks, bool zeroIncluded, double minStep)
{
    // Non-finite bounds become zero, which the one-value rule below turns into 0 to max(1,
    // minStep).
    if (!std::isfinite(low) || !std::isfinite(high)) {
        low = 0;
        high = 0;
    }
    if (low > high)
        std::swap(low, high);
    if (zeroIncluded) {
        low = std::min(low, 0.0);
        high = std::max(high, 0.0);
    }
    if (low == high) {
        // One value: a range from zero to it (or one unit above zero), so a
        // single bar or point has a scale that means something.
        if (low == 0)
            high = std::max(1.0, minStep);
        else if (low > 0)
            low = 0;
        else
            high = 0;
    }
    targetTicks = std::max(1, targetTicks);
    // Example: 0 to 87 with 5 ticks gives a raw step of 17.4 and a step of 20; first is 0 and last
    // is ceil(4.35) = 5, so the ticks run from 0 to 100. A minStep above the nice step is rounded
    // up again, so 3 becomes 5.
    double step = std::max(niceStep((high - low) / targetTicks), minStep);
    if (minStep > 0)
        step = niceStep(step);
    NiceScale s;
    s.step = step;
    // The slack keeps 1,000,000 / 200,000 from landing just past a whole tick.
    const double first = std::floor(low / step + 1e-9);
    const double last = std::ceil(high / step - 1e-9);
    s.min = first * step;
    s.max = last * step;
    for (double i = first; i <= last; ++i) {
        const double tick = i * step;
        s.ticks.append(std::abs(tick) < step * 1e-9 ? 0.0 : tick);
    }
    return s;
}

NiceScale alignedScale(double low, double high, const NiceScale &primary, double minStep)
{
    low = std::min(low, 0.0);
    high = std::max(high, 0.0);
    // The second axis keeps the primary's counts of grid lines under and over zero, so both zeros
    // share one line.
    const double below = std::round(-primary.min / primary.step); // grid lines under zero
    const double above = std::round(primary.max / primary.step);
    // Falls back when a side that holds values has no grid lines, or when the primary range leaves
    // out zero.
    if ((high > 0 && above <= 0) || (low < 0 && below <= 0) || primary.min > 0 || primary.max < 0)
        return niceScale(low, high, int(primary.ticks.size()) - 1, true, minStep);
    // need is the smallest step that fits both ends. Example: a primary from -20 to 100 by 20
    // gives below 1 and above 5; values from -3 to 40 need max(8, 3) = 8, which rounds to a nice
    // 10, so the ticks run from -10 to 50.
    double need = 0;
    if (high > 0)
        need = std::max(need, high / above);
    if (low < 0)
        need = std::max(need, -low / below);
    double step = need > 0 ? niceStep(need) : 1;
    if (step < minStep)
        step = niceStep(minStep);
    NiceScale s;
    s.step = step;
    s.min = -below * step;
    s.max = above * step;
    for (double i = -below; i <= above; ++i)
        s.ticks.append(i == 0 ? 0.0 : i * step);
    return s;
}

QString cutLabel(const QString &label)
{
    if (label.size() > 20)
        return label.left(18) + QChar(0x2026);
    return label;
}

bool labelsTilted(const QStringList &labels)
{
    return labels.size() > 5 ||
           std::any_of(labels.begin(), labels.end(), [](const QString &l) { return l.size() > 10; });
}

double gaugeMaximum(double value, const std::optional<double> &max)
{
    if (max)
        return *max;
    // value × 12 / 10 with the rounding noise of the product taken off, so
    // 130 gives 156 and not 157.
    double top = value * 12 / 10;
    // Example: 90 gives 108; 50 gives 60, which is raised to 100.
    const double nearest = std::round(top);
    if (std::abs(top - nearest) < 1e-9 * std::max(1.0, std::abs(top)))
        top = nearest;
    return std::max(100.0, std::ceil(top));
}

GaugeLevel gaugeLevel(double value, const ChartGauge &gauge)
{
    const auto &warn = gauge.warnAt;
    const auto &danger = gauge.dangerAt;
    if (!warn && !danger)
        return GaugeLevel::Normal;
    // Danger is checked first and the thresholds are not reordered: with warn 80 and danger 60, a
    // value of 70 is Danger.
    if (gauge.lowerIsBetter) {
        if (danger && value >= *danger)
            return GaugeLevel::Danger;
        if (warn && value >= *warn)
            return GaugeLevel::Warning;
        return GaugeLevel::Normal;
    }
    // Example with warn 50 and danger 30, or the two swapped: 60 is Normal, 40 is Warning, 20 is
    // Danger.
    if (warn && danger) {
        if (value >= std::max(*warn, *danger))
            return GaugeLevel::Normal;
        if (value >= std::min(*warn, *danger))
            return GaugeLevel::Warning;
        return GaugeLevel::Danger;
    }
    if (value >= (warn ? *warn : *danger))
        return GaugeLevel::Normal;
    return warn ? GaugeLevel::Warning : GaugeLevel::Danger;
}

QList<int> pieCells(const ChartSeries &series)
{
    QList<int> cells;
    // Zero, negative and missing values are left out; the indexes stay those of the full series.
    for (int i = 0; i < series.values.size(); ++i) {
        const ChartValue &v = series.values[i];
        if (!v.isMissing() && v.number() > 0)
            cells.append(i);
    }
    return cells;
}

QList<StackExtent> stackExtents(const QList<ChartSeries> &series, qsizetype categories)
{
    QList<StackExtent> extents(categories);
    // Series flagged lineOnSecondAxis are skipped. Values past categories are ignored, and a
    // category that no series reaches keeps 0 and 0.
    for (const ChartSeries &s : series) {
        if (s.lineOnSecondAxis)
            continue;
        for (qsizetype c = 0; c < categories && c < s.values.size(); ++c) {
            const ChartValue &v = s.values[c];
            if (v.isMissing())
                continue;
            (v.number() >= 0 ? extents[c].positive : extents[c].negative) += v.number();
        }
    }
    return extents;
}

QString axisText(double value, ChartValueFormat format, const QString &currency, double step)
{
    // Money ignores step. Other formats take the step's decimals, so with step 0.25 the tick 0.5
    // reads 0.50; the % is appended without scaling the value.
    switch (format) {
    case ChartValueFormat::Currency:
        return formatCurrencyWhole(value, currency);
    case ChartValueFormat::Percentage:
        return numberLocale().toString(value, 'f', decimalsOf(step)) + QLatin1Char('%');
    case ChartValueFormat::Plain:
        break;
    }
    return numberLocale().toString(value, 'f', decimalsOf(step));
}

QString exactText(const ChartValue &value, ChartValueFormat format, const QString &currency,
                  int decimalPlaces)
{
    if (value.isMissing())
        return QString();
    // Money prefers the exact text, so it rounds from the decimal digits rather than from the
    // double. Other formats use the double, with places clamped to 0 through 9.
    if (format == ChartValueFormat::Currency)
        return value.exactText().isEmpty() ? formatCurrency(value.number(), currency)
                                           : formatCurrency(value.exactText(), currency);
    const int places = std::clamp(decimalPlaces, 0, 9);
    QString text = numberLocale().toString(value.number(), 'f', places);
    if (format == ChartValueFormat::Percentage)
        text += QLatin1Char('%');
    return text;
}

} // namespace wendox
