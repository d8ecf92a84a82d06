/*
 * Checks the chart kit's rule functions against tables of inputs and expected results, and for
 * several rules confirms that `layoutChart` applies the same rule to what it lays out. Most checks
 * pair a `_data` slot, whose columns `QFETCH` reads back by name, with a slot that calls one rule
 * and compares. Tilt, gauge colour, pie cells, stacking and empty data are then laid out with a
 * default or chosen `ChartStyle` and size, and the resulting texts, shapes, points and bars are
 * inspected. The last check paints one line chart twice, with and without a clip, and compares the
 * two images pixel by pixel.
 */
#include "charts/chartlayout.h"
#include "charts/chartpainter.h"
#include "charts/chartrules.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QTest>

using namespace wendox;
using namespace Qt::StringLiterals;

// These declarations let `QTest::addColumn` and `QFETCH` carry the kit's own types, and
// `std::optional<double>`, as table columns.
Q_DECLARE_METATYPE(wendox::ChartValueFormat)
Q_DECLARE_METATYPE(wendox::GaugeLevel)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(wendox::ChartValue)
Q_DECLARE_METATYPE(wendox::ChartData)

// The chart kit's rules in tables, and the layout's use of them.
class TestChartRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void niceTicks_data();
    void niceTicks();
    void secondAxisSharesTheGrid_data();
    void secondAxisSharesTheGrid();
    void labelCutting_data();
    void labelCutting();
    void labelTilt_data();
    void labelTilt();
    void gaugeMaximum_data();
    void gaugeMaximum();
    void gaugeColour_data();
    void gaugeColour();
    void pieDrawsNonZeroCellsOnly();
    void stackedSumsKeepNegativePartsapart();
    void axisTexts_data();
    void axisTexts();
    void toolTipsAreExact_data();
    void toolTipsAreExact();
    void cumulativeStaysExact();
    void emptyDataSaysNoData_data();
    void emptyDataSaysNoData();
    void crowdedLabelsAreThinned();
    void linesIntoImagesMatchQtStroke();
};

// Each row gives a data range, whether zero must be on the axis, the smallest step allowed, and
// the expected ticks. For example, 0 to 7 with five ticks asked gives step 2 and ends at 8, past
// the data, and -350 to 1,200 gives step 500 from -500 to 1,500.
void TestChartRules::niceTicks_data()
{
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<bool>("zero");
    QTest::addColumn<double>("minStep");
    QTest::addColumn<QList<double>>("ticks");

    QTest::newRow("0 to 7") << 0.0 << 7.0 << true << 0.0 << QList<double>{0, 2, 4, 6, 8};
    QTest::newRow("0 to 1,000,000") << 0.0 << 1e6 << true << 0.0 << QList<double>{0, 2e5, 4e5, 6e5, 8e5, 1e6};
    QTest::newRow("-350 to 1,200") << -350.0 << 1200.0 << true << 0.0
                                   << QList<double>{-500, 0, 500, 1000, 1500};
    // An all-zero range still gets an axis of 0 to 1; a minimum step of 1 cuts it to the two ticks
    // 0 and 1.
    QTest::newRow("all zero") << 0.0 << 0.0 << true << 0.0 << QList<double>{0, 0.2, 0.4, 0.6, 0.8, 1};
    QTest::newRow("all zero, whole dollars") << 0.0 << 0.0 << true << 1.0 << QList<double>{0, 1};
    // The rows expect a lone value to take in zero even with zero not asked for: 42 gives 0 to 50
    // in tens, and -3 gives -3 to 0.
    QTest::newRow("a single value") << 42.0 << 42.0 << false << 0.0 << QList<double>{0, 10, 20, 30, 40, 50};
    QTest::newRow("a single negative value") << -3.0 << -3.0 << false << 0.0 << QList<double>{-3, -2, -1, 0};
    // Without zero, the axis stays near the data: 1,020 to 1,090 runs from 1,020 to 1,100 in
    // twenties.
    QTest::newRow("zero left out") << 1020.0 << 1090.0 << false << 0.0
                                   << QList<double>{1020, 1040, 1060, 1080, 1100};
    QTest::newRow("tiny") << 0.0 << 0.0013 << true << 0.0 << QList<double>{0, 0.0005, 0.001, 0.0015};
    // A range of half a dollar with a minimum step of 1 gets a step of 1, so the ticks are 0 and
    // 1.
    QTest::newRow("cents in whole dollars") << 0.0 << 0.5 << true << 1.0 << QList<double>{0, 1};
    // The tolerance in the check below is tight enough to catch a tick computed as
    // 0.6000000000000001 by repeated addition.
    QTest::newRow("tenths do not drift") << 0.0 << 0.7 << true << 0.0 << QList<double>{0, 0.2, 0.4, 0.6, 0.8};
}

void TestChartRules::niceTicks()
{
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(bool, zero);
    QFETCH(double, minStep);
    QFETCH(QList<double>, ticks);
    // Five is the number of ticks asked for; the tables show the result may hold one more or one
    // fewer.
    const NiceScale s = niceScale(low, high, 5, zero, minStep);
    QCOMPARE(s.ticks.size(), ticks.size());
    // Ticks are compared within 1e-12 of their own size, with a floor of 1 so that ticks near zero
    // are compared absolutely.
    for (qsizetype i = 0; i < ticks.size(); ++i)
        QVERIFY2(qAbs(s.ticks[i] - ticks[i]) <= 1e-12 * std::max(1.0, qAbs(ticks[i])),
                 qPrintable(u"tick %1 is %2, expected %3"_s.arg(i).arg(s.ticks[i]).arg(ticks[i])));
    // The scale's minimum must be exactly the first tick; its maximum is held to the same
    // tolerance as the ticks.
    QCOMPARE(s.min, ticks.first());
    QVERIFY(qAbs(s.max - ticks.last()) <= 1e-12 * std::max(1.0, qAbs(ticks.last())));
}

// Every expected row has four ticks with zero second, as on the first axis, so both axes share
// grid lines. For example, -20,545.67 to 113,903.7 needs step 100,000 to cover it with zero in
// that place, giving -100,000 to 200,000.
void TestChartRules::secondAxisSharesTheGrid_data()
{
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<QList<double>>("ticks");
    // The first axis: -20,000 to 40,000 in steps of 20,000.
    QTest::newRow("cumulative above and below") << -20545.67 << 113903.7 << QList<double>{-1e5, 0, 1e5, 2e5};
    QTest::newRow("cumulative deep below") << -90000.0 << 5000.0 << QList<double>{-1e5, 0, 1e5, 2e5};
    QTest::newRow("all positive") << 0.0 << 30000.0 << QList<double>{-2e4, 0, 2e4, 4e4};
    // All zero with a minimum step of 1 gives the smallest grid of that shape, -1 to 2.
    QTest::newRow("all zero") << 0.0 << 0.0 << QList<double>{-1, 0, 1, 2};
}

void TestChartRules::secondAxisSharesTheGrid()
{
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(QList<double>, ticks);
    // Three ticks are asked for with zero included and a minimum step of 1, and the result has
    // four.
    const NiceScale primary = niceScale(-12345.67, 30100.99, 3, true, 1);
    QCOMPARE(primary.ticks, (QList<double>{-20000, 0, 20000, 40000}));
    // `alignedScale` gets the first axis's scale and fits the second range to its grid.
    const NiceScale second = alignedScale(low, high, primary, 1);
    QCOMPARE(second.ticks, ticks);
    // However the grid is chosen, the second scale must still cover the data range.
    QVERIFY(second.min <= low && second.max >= high);
}

// Labels of up to 20 characters are kept; longer ones are cut to 18 characters plus an ellipsis,
// so "Formwork and falsewor" (21) becomes "Formwork and false…".
void TestChartRules::labelCutting_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("shown");
    QTest::newRow("short") << u"Concrete"_s << u"Concrete"_s;
    QTest::newRow("exactly 20") << u"Formwork and falsewo"_s << u"Formwork and falsewo"_s;
    QTest::newRow("21 cut to 18 and an ellipsis") << u"Formwork and falsewor"_s << u"Formwork and false…"_s;
    QTest::newRow("long") << u"Mechanical services rough-in, level 3"_s << u"Mechanical service…"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestChartRules::labelCutting()
{
    QFETCH(QString, label);
    QFETCH(QString, shown);
    QCOMPARE(cutLabel(label), shown);
}

// The rows fix the limits of the rule: five short labels stay flat and six tilt; a 10-character
// label stays flat and one of 11 tilts; no labels never tilt.
void TestChartRules::labelTilt_data()
{
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<bool>("tilted");
    QTest::newRow("five short") << QStringList{u"Jan"_s, u"Feb"_s, u"Mar"_s, u"Apr"_s, u"May"_s} << false;
    QTest::newRow("six short") << QStringList{u"Jan"_s, u"Feb"_s, u"Mar"_s, u"Apr"_s, u"May"_s, u"Jun"_s}
                               << true;
    QTest::newRow("one of 10 characters") << QStringList{u"Electrical"_s, u"Civil"_s} << false;
    QTest::newRow("one of 11 characters") << QStringList{u"Electricals"_s} << true;
    QTest::newRow("none") << QStringList() << false;
}

void TestChartRules::labelTilt()
{
    QFETCH(QStringList, labels);
    QFETCH(bool, tilted);
    QCOMPARE(labelsTilted(labels), tilted);

    // The layout tilts the category labels by the same rule, and turns them by 45°.
    if (labels.isEmpty())
        return;
    ChartData data;
    data.categories = labels;
    ChartSeries series;
    // Values of 1 to n give each category a non-zero value, so the layout draws a real chart.
    for (qsizetype i = 0; i < labels.size(); ++i)
        series.values.append(double(i + 1));
    data.series = {series};
    const ChartLayout layout = layoutChart(data, ChartStyle(), QSizeF(800, 400));
    QCOMPARE(layout.tiltedLabels, tilted);
    int turned = 0;
    // Each text that matches a category label counts if it is turned to -45°; when tilted, all of
    // them must be turned, otherwise none.
    for (const ChartText &t : layout.texts) {
        if (labels.contains(t.text))
            turned += t.angle == -45 ? 1 : 0;
    }
    QCOMPARE(turned, tilted ? int(labels.size()) : 0);
}

// Without a given maximum, the rows agree with rounding 1.2 times the value up, with a floor of
// 100: 130 × 1.2 = 156, 83.4 × 1.2 = 100.08 rounds up to 101, and 40 × 1.2 = 48 stays at 100, as
// does any negative value. A given maximum is used as it stands.
void TestChartRules::gaugeMaximum_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<std::optional<double>>("max");
    QTest::addColumn<double>("top");
    QTest::newRow("130 without max gives 156") << 130.0 << std::optional<double>() << 156.0;
    QTest::newRow("small values keep 100") << 40.0 << std::optional<double>() << 100.0;
    QTest::newRow("83.4 rounds up") << 83.4 << std::optional<double>() << 101.0;
    QTest::newRow("given max") << 130.0 << std::optional<double>(200.0) << 200.0;
    QTest::newRow("negative value") << -20.0 << std::optional<double>() << 100.0;
}

void TestChartRules::gaugeMaximum()
{
    QFETCH(double, value);
    QFETCH(std::optional<double>, max);
    QFETCH(double, top);
    QCOMPARE(wendox::gaugeMaximum(value, max), top);
}

// Lower is better: reaching the warn or danger threshold raises the level. Higher is better: only
// values strictly below a threshold raise it. Without thresholds the level is always Normal,
// whichever way is better.
void TestChartRules::gaugeColour_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<std::optional<double>>("warn");
    QTest::addColumn<std::optional<double>>("danger");
    QTest::addColumn<bool>("lowerIsBetter");
    QTest::addColumn<GaugeLevel>("level");
    const std::optional<double> none;
    QTest::newRow("no thresholds") << 5.0 << none << none << false << GaugeLevel::Normal;
    QTest::newRow("no thresholds, lower better") << 500.0 << none << none << true << GaugeLevel::Normal;
    // Lower is better: warn 70, danger 90.
    QTest::newRow("lower: below warn")
        << 69.0 << std::optional(70.0) << std::optional(90.0) << true << GaugeLevel::Normal;
    // At exactly 70 the level is already Warning, so for lower-is-better the thresholds count as
    // reached on equality.
    QTest::newRow("lower: at warn") << 70.0 << std::optional(70.0) << std::optional(90.0) << true
                                    << GaugeLevel::Warning;
    QTest::newRow("lower: at danger")
        << 90.0 << std::optional(70.0) << std::optional(90.0) << true << GaugeLevel::Danger;
    // Higher is better: danger below 50, warning below 80.
    QTest::newRow("higher: at warn") << 80.0 << std::optional(80.0) << std::optional(50.0) << false
                                     << GaugeLevel::Normal;
    QTest::newRow("higher: between") << 60.0 << std::optional(80.0) << std::optional(50.0) << false
                                     << GaugeLevel::Warning;
    // At exactly 50 the level is only Warning; Danger starts strictly below the danger threshold.
    QTest::newRow("higher: at danger")
        << 50.0 << std::optional(80.0) << std::optional(50.0) << false << GaugeLevel::Warning;
    QTest::newRow("higher: below danger")
        << 49.0 << std::optional(80.0) << std::optional(50.0) << false << GaugeLevel::Danger;
    // The same thresholds entered the other way round read the same.
    QTest::newRow("higher, swapped: between")
        << 60.0 << std::optional(50.0) << std::optional(80.0) << false << GaugeLevel::Warning;
    // With the thresholds swapped, the lower one still acts as danger: 85 is above both, so
    // Normal.
    QTest::newRow("higher, swapped: above")
        << 85.0 << std::optional(50.0) << std::optional(80.0) << false << GaugeLevel::Normal;
    // A single threshold raises the level on its own: with only a warn of 50, 10 is a Warning.
    QTest::newRow("higher, warn only: below")
        << 10.0 << std::optional(50.0) << none << false << GaugeLevel::Warning;
    // With only a danger of 50, 10 is Danger with no Warning step, and 60 is Normal.
    QTest::newRow("higher, danger only: below")
        << 10.0 << none << std::optional(50.0) << false << GaugeLevel::Danger;
    QTest::newRow("higher, danger only: above")
        << 60.0 << none << std::optional(50.0) << false << GaugeLevel::Normal;
}

void TestChartRules::gaugeColour()
{
    QFETCH(double, value);
    QFETCH(std::optional<double>, warn);
    QFETCH(std::optional<double>, danger);
    QFETCH(bool, lowerIsBetter);
    QFETCH(GaugeLevel, level);
    ChartGauge gauge;
    gauge.warnAt = warn;
    gauge.dangerAt = danger;
    gauge.lowerIsBetter = lowerIsBetter;
    // The rule is checked directly, then through a gauge layout built from the same settings.
    QCOMPARE(gaugeLevel(value, gauge), level);

    // The gauge's value arc is drawn in the level's colour.
    ChartData data;
    data.kind = ChartKind::Gauge;
    data.gauge = gauge;
    data.series = {ChartSeries{u"Score"_s, {value}, false}};
    ChartStyle style;
    const ChartLayout layout = layoutChart(data, style, QSizeF(400, 260));
    // A gauge lays out two shapes, the track first and then the value arc, so the arc is at index
    // 1.
    QCOMPARE(layout.shapes.size(), 2); // track, value
    // Each level maps to one of the style's colours, so the arc colour reveals which level the
    // layout chose.
    const QColor expected = level == GaugeLevel::Normal    ? style.normal
                            : level == GaugeLevel::Warning ? style.warning
                                                           : style.danger;
    QCOMPARE(layout.shapes[1].fill, expected);
}

void TestChartRules::pieDrawsNonZeroCellsOnly()
{
    // Zero, missing and negative cells are dropped, so only cells 0 (3), 3 (5) and 5 (2) are kept.
    ChartSeries series{u"Count"_s, {3.0, 0.0, ChartValue(), 5.0, -2.0, 2.0}, false};
    QCOMPARE(pieCells(series), (QList<int>{0, 3, 5}));

    for (const ChartKind kind : {ChartKind::Pie, ChartKind::Donut}) {
        ChartData data;
        data.kind = kind;
        data.categories = {u"Open"_s, u"Closed"_s, u"Draft"_s, u"Approved"_s, u"Refunded"_s, u"Void"_s};
        data.series = {series};
        // Pie and donut alike lay out one shape and one point per kept cell. `toolTip` takes the
        // index of the drawn point, not of the category, so index 1 is "Approved", 5 of 3 + 5 + 2
        // = 10, giving 50.0%.
        const ChartLayout layout = layoutChart(data, ChartStyle(), QSizeF(500, 400));
        QCOMPARE(layout.shapes.size(), 3);
        QCOMPARE(layout.points.size(), 3);
        QStringList legend;
        // Only texts naming a category are collected, so the legend order can be compared with the
        // kept cells.
        for (const ChartText &t : layout.texts) {
            if (data.categories.contains(t.text))
                legend.append(t.text);
        }
        QCOMPARE(legend, (QStringList{u"Open"_s, u"Approved"_s, u"Void"_s}));
        // The slices share the circle by value: 3 + 5 + 2.
        QCOMPARE(layout.toolTip(1), u"Approved\nCount: 5.00 (50.0%)"_s);
    }
}

// Positive and negative parts of each category are summed apart, missing values count as nothing,
// and second-axis lines are left out. Category A: 100 + 20 = 120 above, -30 below; B: 40 above,
// -30 - 5 = -55 below; C: missing, 0 and -10 give 0 and -10.
void TestChartRules::stackedSumsKeepNegativePartsapart()
{
    const QList<ChartSeries> series{
        ChartSeries{u"Revenue"_s, {100.0, 40.0, ChartValue()}, false},
        ChartSeries{u"Cost"_s, {-30.0, -50.0, -10.0}, false},
        ChartSeries{u"Variations"_s, {20.0, -5.0, 0.0}, false},
        // Lines on the second axis are not part of the stack.
        ChartSeries{u"Balance"_s, {1000.0, 1000.0, 1000.0}, true},
    };
    // The second argument is the category count, and one extent comes back per category.
    const QList<StackExtent> ext = stackExtents(series, 3);
    QCOMPARE(ext.size(), 3);
    QCOMPARE(ext[0].positive, 120.0);
    QCOMPARE(ext[0].negative, -30.0);
    QCOMPARE(ext[1].positive, 40.0);
    QCOMPARE(ext[1].negative, -55.0);
    QCOMPARE(ext[2].positive, 0.0);
    QCOMPARE(ext[2].negative, -10.0);

    // Drawn: each part stacks from zero on its own side, so the bars of one
    // category meet without overlapping, and the stack spans its two sums.
    ChartData data;
    data.kind = ChartKind::StackedBar;
    data.categories = {u"A"_s, u"B"_s, u"C"_s};
    // Only the three stacked series are laid out; the second-axis balance is left off.
    data.series = series.mid(0, 3);
    const ChartLayout layout = layoutChart(data, ChartStyle(), QSizeF(600, 400));
    QRectF first;
    qreal covered = 0;
    // The union of category A's boxes is compared with the sum of their heights; if the two match,
    // the parts neither overlap nor leave gaps.
    for (const ChartPoint &p : layout.points) {
        if (p.category != 0)
            continue;
        // Each hit box is trimmed by 2 at top and bottom before it is measured.
        const QRectF r = p.hitBox.adjusted(0, 2, 0, -2);
        first = first.isNull() ? r : first.united(r);
        covered += r.height();
    }
    QVERIFY(qAbs(first.height() - covered) < 1e-6); // no overlap, no gap
    // 120 above the zero line, 30 below it.
    const qreal zeroY = layout.axisLines.first().line.y1();
    QVERIFY(qAbs((zeroY - first.top()) / (first.bottom() - zeroY) - 4) < 1e-6);
}

// The step decides the decimals: whole steps give whole numbers, 0.5 gives "2.5%" and 0.2 gives
// "0.6". AUD shows as "$" with the minus sign before it; EUR shows its code and a no-break space.
void TestChartRules::axisTexts_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<ChartValueFormat>("format");
    QTest::addColumn<QString>("currency");
    QTest::addColumn<double>("step");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole dollars") << 1200000.0 << ChartValueFormat::Currency << u"AUD"_s << 200000.0
                                   << u"$1,200,000"_s;
    QTest::newRow("negative dollars")
        << -500.0 << ChartValueFormat::Currency << u"AUD"_s << 500.0 << u"-$500"_s;
    QTest::newRow("euro") << 2500.0 << ChartValueFormat::Currency << u"EUR"_s << 500.0 << u"EUR\u00A02,500"_s;
    QTest::newRow("zero") << 0.0 << ChartValueFormat::Currency << u"AUD"_s << 1.0 << u"$0"_s;
    QTest::newRow("percentage") << 40.0 << ChartValueFormat::Percentage << QString() << 20.0 << u"40%"_s;
    QTest::newRow("percentage in halves")
        << 2.5 << ChartValueFormat::Percentage << QString() << 0.5 << u"2.5%"_s;
    QTest::newRow("plain thousands") << 15000.0 << ChartValueFormat::Plain << QString() << 5000.0
                                     << u"15,000"_s;
    QTest::newRow("plain tenths") << 0.6 << ChartValueFormat::Plain << QString() << 0.2 << u"0.6"_s;
}

void TestChartRules::axisTexts()
{
    QFETCH(double, value);
    QFETCH(ChartValueFormat, format);
    QFETCH(QString, currency);
    QFETCH(double, step);
    QFETCH(QString, text);
    QCOMPARE(axisText(value, format, currency, step), text);
}

// Tooltips round the exact value to two decimals. "1.005" given as text becomes $1.01. Missing
// values and text that is not a number give an empty string.
void TestChartRules::toolTipsAreExact_data()
{
    QTest::addColumn<ChartValue>("value");
    QTest::addColumn<ChartValueFormat>("format");
    QTest::addColumn<QString>("text");
    QTest::newRow("money from an exact decimal")
        << ChartValue(Money::fromString(u"1234567.89")) << ChartValueFormat::Currency << u"$1,234,567.89"_s;
    QTest::newRow("money text") << ChartValue::fromText(u"1.005"_s) << ChartValueFormat::Currency
                                << u"$1.01"_s;
    QTest::newRow("negative cents") << ChartValue(-0.5) << ChartValueFormat::Currency << u"-$0.50"_s;
    QTest::newRow("percentage") << ChartValue(12.345) << ChartValueFormat::Percentage << u"12.35%"_s;
    QTest::newRow("missing") << ChartValue() << ChartValueFormat::Currency << QString();
    QTest::newRow("not a number") << ChartValue::fromText(u"abc"_s) << ChartValueFormat::Plain << QString();
}

void TestChartRules::toolTipsAreExact()
{
    QFETCH(ChartValue, value);
    QFETCH(ChartValueFormat, format);
    QFETCH(QString, text);
    // Every row is formatted in AUD with two decimals.
    QCOMPARE(exactText(value, format, u"AUD"_s, 2), text);
}

// Ten months of 0.10 add up to exactly 1.0000. The missing eleventh month stays missing in the
// running series, and the twelfth carries on from the last total: 1.00 - 2.00 = -1.00.
void TestChartRules::cumulativeStaysExact()
{
    ChartSeries monthly{u"Net"_s, {}, false};
    for (int i = 0; i < 10; ++i)
        monthly.values.append(ChartValue(Money::fromString(u"0.10")));
    monthly.values.append(ChartValue());
    monthly.values.append(ChartValue(Money::fromString(u"-2.00")));
    const ChartSeries running = cumulativeSeries(monthly, u"Running"_s);
    QCOMPARE(running.values.size(), 12);
    QCOMPARE(running.values[9].exactText(), u"1.0000"_s); // ten times 0.1 is exactly 1
    QVERIFY(running.values[10].isMissing());
    QCOMPARE(exactText(running.values[11], ChartValueFormat::Currency, u"AUD"_s, 2), u"-$1.00"_s);
}

// The rows cover no data at all, values that are all missing, a pie whose cells are all zero (so
// no cell is kept), and a gauge whose series has no value.
void TestChartRules::emptyDataSaysNoData_data()
{
    QTest::addColumn<ChartData>("data");
    ChartData none;
    QTest::newRow("nothing") << none;
    ChartData missing;
    missing.categories = {u"A"_s, u"B"_s};
    missing.series = {ChartSeries{u"S"_s, {ChartValue(), ChartValue()}, false}};
    QTest::newRow("all missing") << missing;
    ChartData zeroPie;
    zeroPie.kind = ChartKind::Pie;
    zeroPie.categories = {u"A"_s, u"B"_s};
    zeroPie.series = {ChartSeries{u"S"_s, {0.0, 0.0}, false}};
    QTest::newRow("pie of zeros") << zeroPie;
    ChartData gauge;
    gauge.kind = ChartKind::Gauge;
    gauge.series = {ChartSeries{u"S"_s, {}, false}};
    QTest::newRow("gauge without value") << gauge;
}

void TestChartRules::emptyDataSaysNoData()
{
    QFETCH(ChartData, data);
    // An empty layout sets `empty`, has no points or bars, and holds "No data" as its only text.
    const ChartLayout layout = layoutChart(data, ChartStyle(), QSizeF(400, 300));
    QVERIFY(layout.empty);
    QVERIFY(layout.points.isEmpty());
    QVERIFY(layout.bars.isEmpty());
    QCOMPARE(layout.texts.size(), 1);
    QCOMPARE(layout.texts.first().text, u"No data"_s);
    // All zero is data: bars of no height on a 0 to 1 axis.
    ChartData zeros = data;
    zeros.kind = ChartKind::Bar;
    zeros.categories = {u"A"_s, u"B"_s};
    zeros.series = {ChartSeries{u"S"_s, {0.0, 0.0}, false}};
    QVERIFY(!layoutChart(zeros, ChartStyle(), QSizeF(400, 300)).empty);
}

// Values `i % 7 - 2` cycle from -2 to 4 and are zero when `i % 7 == 2`, for i = 2, 9, …, 58, nine
// times, so 60 parts leave 51 bars.
void TestChartRules::crowdedLabelsAreThinned()
{
    // 60 categories in a narrow chart: labels stay apart instead of piling up.
    ChartData data;
    data.kind = ChartKind::StackedBar;
    ChartSeries s{u"S"_s, {}, false};
    for (int i = 0; i < 60; ++i) {
        data.categories.append(u"Week %1"_s.arg(i + 1));
        s.values.append(double(i % 7) - 2);
    }
    data.series = {s};
    // At 1,600 wide every one of the 60 labels is kept; at 360 some are dropped, and at both
    // widths neighbouring labels must be at least one line height apart.
    for (const qreal width : {1600.0, 360.0}) {
        const ChartLayout layout = layoutChart(data, ChartStyle(), QSizeF(width, 300));
        QList<QPointF> origins;
        for (const ChartText &t : layout.texts) {
            // With more than five categories the labels are tilted, so the texts with a nonzero
            // angle are the category labels.
            if (t.angle != 0)
                origins.append(t.origin);
        }
        QVERIFY(!origins.isEmpty());
        // Spacing is measured against the line height of the layout's font at 11 pixels.
        QFont labelFont = layout.font;
        labelFont.setPixelSize(11);
        for (qsizetype i = 1; i < origins.size(); ++i)
            QVERIFY2(origins[i].x() - origins[i - 1].x() >= QFontMetricsF(labelFont).height(),
                     qPrintable(u"labels %1 and %2 overlap at width %3"_s.arg(i - 1).arg(i).arg(width)));
        if (width >= 1600)
            QCOMPARE(origins.size(), 60);
        QCOMPARE(layout.bars.size(), 51); // the nine zero parts draw nothing
    }
}

void TestChartRules::linesIntoImagesMatchQtStroke()
{
    // Lines drawn into images take a quicker way than the painter's stroke
    // (which PDFs keep). Both must put the same line in the same place: a
    // clip on the painter forces the painter's own stroke for comparison.
    ChartData data;
    data.kind = ChartKind::Line;
    ChartSeries zigzag{u"A"_s, {}, false};
    ChartSeries steep{u"B"_s, {}, false};
    for (int i = 0; i < 40; ++i) {
        data.categories.append(QString::number(i));
        // The first series zigzags between 30 + i and 10 + i; the second climbs as i² / 20 and has
        // a gap at 20.
        zigzag.values.append(double(i % 2 ? 10 : 30) + i);
        steep.values.append(i == 20 ? ChartValue() : ChartValue(double(i * i) / 20));
    }
    data.series = {zigzag, steep};
    ChartStyle style;
    style.seriesColors = {QColor(0x25, 0x63, 0xeb), QColor(0xdb, 0x27, 0x77)};
    const ChartLayout layout = layoutChart(data, style, QSizeF(500, 300));
    // A 1,000 × 600 image at device pixel ratio 2 is 500 × 300 in logical units, the size the
    // layout was made for.
    auto render = [&](bool clipped) {
        QImage image(1000, 600, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::white);
        QPainter painter(&image);
        // The clip covers the whole chart, so it hides nothing.
        if (clipped)
            painter.setClipRect(QRectF(0, 0, 500, 300));
        paintChart(painter, layout);
        return image;
    };
    const QImage fast = render(false);
    const QImage qt = render(true);
    qint64 total = 0;
    int worst = 0;
    // Each pixel's difference is its largest channel difference; the worst is kept, and the sum
    // gives the mean.
    for (int y = 0; y < fast.height(); ++y) {
        for (int x = 0; x < fast.width(); ++x) {
            const QColor a = fast.pixelColor(x, y);
            const QColor b = qt.pixelColor(x, y);
            const int d =
                std::max({qAbs(a.red() - b.red()), qAbs(a.green() - b.green()), qAbs(a.blue() - b.blue())});
            total += d;
            worst = std::max(worst, d);
        }
    }
    // Edges may be shaded a little differently; the lines are the same.
    QVERIFY2(worst < 128, qPrintable(u"a pixel differs by %1"_s.arg(worst)));
    // Over 600,000 pixels, a mean below 0.5 allows a total difference of less than 300,000.
    QVERIFY2(double(total) / (fast.width() * fast.height()) < 0.5,
             qPrintable(u"mean difference %1"_s.arg(double(total) / (fast.width() * fast.height()))));
}

QTEST_MAIN(TestChartRules)
#include "tst_chartrules.moc"
