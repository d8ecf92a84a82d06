/*
 * Turns chart data, a style and a pixel size into a ChartLayout of placed texts, bars, shapes,
 * lines, markers and hover points. `layoutChart` runs a Builder that keeps a shrinking `area`: the
 * title takes its top, the legend its bottom, then exactly one of pie, gauge, horizontal or
 * cartesian fills the rest and records the plot rectangle. Each point holds either a hit box or an
 * index into `shapes`. `pointAt` chooses among those points, and `toolTip` formats the chosen one
 * from the copy of the data kept in the layout. Text widths are measured through a per-thread
 * cache keyed by font.
 */
#include "charts/chartlayout.h"

#include "charts/chartrules.h"

#include <QFontMetricsF>
#include <QHash>
#include <QLocale>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace wendox {

// The palette wraps around: with 5 colours, series 7 gets colour 2. An empty palette gives every
// series the muted text colour.
QColor ChartStyle::seriesColor(qsizetype index) const
{
    if (seriesColors.isEmpty())
        return mutedText;
    return seriesColors.at(index % seriesColors.size());
}

namespace {

// Margin on all four sides of the chart; `cos45` projects the width and height of labels tilted by
// 45 degrees.
constexpr qreal padding = 8;
constexpr qreal cos45 = 0.70710678118654752;

// `line` marks a series drawn as a line: its key becomes a thin rounded bar instead of a square
// swatch.
struct LegendEntry {
    QString text;
    QColor color;
    bool line = false;
};

// Texts of one size, measured once.
struct Type {
    // The members are initialised in declaration order, so `font` is sized and made bold before
    // `metrics` and `key` are built from it.
    QFont font;
    QFontMetricsF metrics;
    qreal size;
    QString key;

    Type(QFont f, qreal pixels, bool bold)
        : font(init(std::move(f), pixels, bold))
        , metrics(font)
        , size(pixels)
        , key(font.key())
    {}
    static QFont init(QFont f, qreal pixels, bool bold)
    {
        // The pixel size is rounded and kept at 1 or more, so a tiny or negative requested size
        // still makes a usable font.
        f.setPixelSize(std::max(1, qRound(pixels)));
        f.setBold(bold);
        return f;
    }
    // Widths are remembered per font: a chart redrawn (hovered, resized,
    // updated) measures the same labels again and again, and shaping text is
    // the dearest part of a layout.
    qreal width(const QString &text) const
    {
        // The cache is thread_local, so it needs no lock, and it is split by font key. A font's
        // map is cleared wholesale once it passes 20000 texts, which bounds memory at the cost of
        // re-measuring.
        thread_local QHash<QString, QHash<QString, qreal>> cache;
        QHash<QString, qreal> &widths = cache[key];
        if (const auto it = widths.constFind(text); it != widths.cend())
            return *it;
        if (widths.size() > 20000)
            widths.clear();
        const qreal w = metrics.horizontalAdvance(text);
        widths.insert(text, w);
        return w;
    }
    // The text cut with an ellipsis to fit the width (as it is when it fits).
    QString elided(const QString &text, qreal available) const
    {
        // Measuring first through the cache spares `elidedText` for every label that already fits.
        return width(text) <= available ? text : metrics.elidedText(text, Qt::ElideRight, available);
    }
    qreal height() const { return metrics.height(); }
};

// Holds references to the data and style, so it must not outlive them; `layoutChart` uses it as a
// temporary. The three text sizes are the style's size for general text, one pixel smaller for
// labels, and two larger in bold for the title and big numbers.
class Builder {
public:
    Builder(const ChartData &data, const ChartStyle &style, QSizeF size)
        : d(data)
        , s(style)
        , normal(style.font, style.fontSize, false)
        , small(style.font, style.fontSize - 1, false)
        , bold(style.font, style.fontSize + 2, true)
    {
        L.size = size;
        L.font = style.font;
        L.data = data;
        // For example, a 300×200 chart starts with an area of 284×184 at (8, 8). Very small sizes
        // can give a negative area, which `build` catches with its 16-pixel check.
        area = QRectF(padding, padding, size.width() - 2 * padding, size.height() - 2 * padding);
    }

    ChartLayout build();

private:
    // Computes the baseline point from the measured width and the font's ascent and descent.
    // Centred vertically with ascent 10, descent 3 and a box centred at y 50, the baseline sits at
    // 53.5. The origin and angle stay zero unless the caller tilts the text.
    static ChartText placed(const Type &type, const QString &t, const QRectF &box, int flags,
                            const QColor &color)
    {
        const qreal w = type.width(t);
        qreal x = box.left();
        if (flags & Qt::AlignRight)
            x = box.right() - w;
        else if (flags & Qt::AlignHCenter)
            x = box.center().x() - w / 2;
        const qreal ascent = type.metrics.ascent();
        const qreal descent = type.metrics.descent();
        qreal y = box.top() + ascent;
        if (flags & Qt::AlignBottom)
            y = box.bottom() - descent;
        else if (flags & Qt::AlignVCenter)
            y = box.center().y() + (ascent - descent) / 2;
        return ChartText{t, box, flags, QPointF(x, y), QPointF(), 0, type.font.bold(), type.size, color};
    }
    void text(const Type &type, const QString &t, const QRectF &box, int flags, const QColor &color)
    {
        L.texts.append(placed(type, t, box, flags, color));
    }
    bool hasData() const;
    void title();
    void noData();
    qreal legend(const QList<LegendEntry> &entries); // returns its height, placed at the bottom
    void cartesian();
    void horizontal();
    void pie();
    void gauge();
    QList<int> primarySeries() const;
    QList<int> secondSeries() const;
    std::pair<double, double> extent(const QList<int> &series) const;
    // Values map to y = yOrigin + value × yScale; category c to x = xOrigin + c × slot.
    void lineSeries(int index, double yOrigin, double yScale, double xOrigin, qreal slot, double baseline,
                    bool fill);

    const ChartData &d;
    const ChartStyle &s;
    Type normal;
    Type small;
    Type bold;
    ChartLayout L;
    QRectF area;
};

// A gauge needs only its first value, and a pie or donut needs at least one cell from `pieCells`.
// Other kinds need one present value among the first categories.size() values of any series;
// values past the last category never count.
bool Builder::hasData() const
{
    if (d.series.isEmpty())
        return false;
    if (d.kind == ChartKind::Gauge)
        return !d.series.first().values.isEmpty() && !d.series.first().values.first().isMissing();
    if (d.categories.isEmpty())
        return false;
    if (d.kind == ChartKind::Pie || d.kind == ChartKind::Donut)
        return !pieCells(d.series.first()).isEmpty();
    for (const ChartSeries &series : d.series) {
        for (qsizetype i = 0; i < series.values.size() && i < d.categories.size(); ++i) {
            if (!series.values[i].isMissing())
                return true;
        }
    }
    return false;
}

void Builder::title()
{
    // Without a title the area keeps its full height. With one, the title is elided to the width
    // and the area loses the bold line height plus 8.
    if (d.title.isEmpty())
        return;
    const qreal h = bold.height();
    text(bold, bold.elided(d.title, area.width()), QRectF(area.left(), area.top(), area.width(), h),
         Qt::AlignLeft | Qt::AlignVCenter, s.text);
    area.setTop(area.top() + h + 8);
}

void Builder::noData()
{
    // The plot is the whole remaining area, so the "no data" text centres in the space below any
    // title.
    L.empty = true;
    L.plot = area;
    text(normal, s.noDataText, area, Qt::AlignCenter, s.mutedText);
}

// Wraps entries greedily. Each entry is a 10-pixel key, a 6-pixel gap and its text, and the text
// is elided so one entry always fits a row. A new row starts when the current one is not empty and
// another gap plus entry would pass the area's width. The block sits at the bottom, and the area
// loses its height plus 6.
qreal Builder::legend(const QList<LegendEntry> &entries)
{
    if (entries.isEmpty())
        return 0;
    constexpr qreal key = 10;
    constexpr qreal keyGap = 6;
    constexpr qreal entryGap = 16;
    const qreal rowHeight = small.height() + 6;
    // Rows that wrap: entries in order, as many on a row as fit.
    struct Placed {
        int entry;
        qreal width;
        QString text;
    };
    // Starting with one empty row keeps `rows.last()` valid for the first entry.
    QList<QList<Placed>> rows(1);
    qreal rowWidth = 0;
    for (int i = 0; i < entries.size(); ++i) {
        const QString t = small.elided(entries[i].text, area.width() - key - keyGap);
        const qreal w = key + keyGap + small.width(t);
        if (!rows.last().isEmpty() && rowWidth + entryGap + w > area.width()) {
            rows.append(QList<Placed>());
            rowWidth = 0;
        }
        rowWidth += (rows.last().isEmpty() ? 0 : entryGap) + w;
        rows.last().append(Placed{i, w, t});
    }
    const qreal height = rows.size() * rowHeight;
    qreal y = area.bottom() - height;
    for (const QList<Placed> &row : rows) {
        // Starting at minus the gap cancels the gap counted before the first entry. Entries 60 and
        // 40 wide give −16 + 76 + 56 = 116, which is then centred in the width.
        qreal total = -entryGap;
        for (const Placed &p : row)
            total += p.width + entryGap;
        qreal x = area.left() + (area.width() - total) / 2;
        for (const Placed &p : row) {
            const LegendEntry &e = entries[p.entry];
            const qreal cy = y + rowHeight / 2;
            if (e.line) {
                ChartShape sw;
                sw.path.addRoundedRect(QRectF(x, cy - 1.5, key, 3), 1.5, 1.5);
                sw.fill = e.color;
                L.shapes.append(sw);
            } else {
                L.swatches.append(ChartBar{QRectF(x, cy - key / 2, key, key), e.color});
            }
            text(small, p.text, QRectF(x + key + keyGap, y, p.width - key - keyGap + 1, rowHeight),
                 Qt::AlignLeft | Qt::AlignVCenter, s.text);
            x += p.width + entryGap;
        }
        y += rowHeight;
    }
    area.setBottom(area.bottom() - height - 6);
    return height;
}

// Series are split by `lineOnSecondAxis`: these indices feed the left axis and the bars, the
// others a right-hand axis.
QList<int> Builder::primarySeries() const
{
    QList<int> list;
    for (int i = 0; i < d.series.size(); ++i) {
        if (!d.series[i].lineOnSecondAxis)
            list.append(i);
    }
    return list;
}

QList<int> Builder::secondSeries() const
{
    QList<int> list;
    for (int i = 0; i < d.series.size(); ++i) {
        if (d.series[i].lineOnSecondAxis)
            list.append(i);
    }
    return list;
}

// Takes the minimum and maximum over present values within the category count. With no such value,
// lo stays +∞ above hi at −∞, and {0, 0} is returned.
std::pair<double, double> Builder::extent(const QList<int> &series) const
{
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const int i : series) {
        const QList<ChartValue> &values = d.series[i].values;
        for (qsizetype c = 0; c < values.size() && c < d.categories.size(); ++c) {
            if (values[c].isMissing())
                continue;
            lo = std::min(lo, values[c].number());
            hi = std::max(hi, values[c].number());
        }
    }
    if (lo > hi)
        return {0, 0};
    return {lo, hi};
}

// Missing values break the series into runs, and each run becomes its own polyline. A filled run
// is closed down to the baseline at 22% opacity. Markers appear only when categories are at least
// 12 pixels apart. Every point's hit box is a full-height column one slot wide, read from
// `L.plot`, so the plot must be set before this runs.
void Builder::lineSeries(int index, double yOrigin, double yScale, double xOrigin, qreal slot,
                         double baseline, bool fill)
{
    const QColor color = s.seriesColor(index);
    const QList<ChartValue> &values = d.series[index].values;
    const qsizetype n = std::min(values.size(), d.categories.size());
    const bool markers = slot >= 12;
    QPolygonF run;
    auto flush = [&] {
        if (run.isEmpty())
            return;
        if (fill && run.size() > 1) {
            ChartShape a;
            QPolygonF poly = run;
            poly.append(QPointF(run.last().x(), baseline));
            poly.append(QPointF(run.first().x(), baseline));
            a.path.addPolygon(poly);
            a.path.closeSubpath();
            a.fill = color;
            a.fill.setAlphaF(0.22f);
            L.areas.append(a);
        }
        if (run.size() == 1 && !markers) {
            // A lone point between gaps still shows, as a dot.
            ChartShape m;
            m.path.addEllipse(run.first(), 2.5, 2.5);
            m.fill = color;
            L.markers.append(m);
        }
        L.lines.append(ChartPolyline{run, color, 2});
        run.clear();
    };
    run.reserve(n);
    for (qsizetype c = 0; c < n; ++c) {
        if (values[c].isMissing()) {
            flush();
            continue;
        }
        // The caller passes y(0) as `yOrigin` and y(1) − y(0) as `yScale`, so this linear form
        // reproduces the axis mapping. The first category sits at `xOrigin`.
        const QPointF p(xOrigin + double(c) * slot, yOrigin + values[c].number() * yScale);
        run.append(p);
        if (markers) {
            ChartShape m;
            m.path.addEllipse(p, 3.5, 3.5);
            m.fill = color;
            m.stroke = s.background;
            m.strokeWidth = 1.5;
            L.markers.append(m);
        }
        ChartPoint pt;
        pt.series = index;
        pt.category = int(c);
        pt.anchor = p;
        pt.hitBox = QRectF(p.x() - slot / 2, L.plot.top(), slot, L.plot.height());
        L.points.append(pt);
    }
    flush();
}

// The order matters. The legend shrinks the area first. The label band fixes the plot's height,
// which sets the number of ticks. The tick texts' widths then fix the plot's left and right edges,
// and only then are grid, labels, bars and lines placed.
void Builder::cartesian()
{
    const int n = int(d.categories.size());
    const QList<int> primary = primarySeries();
    const QList<int> second = secondSeries();
    const bool stacked = d.kind == ChartKind::StackedBar;
    const bool bars = d.kind == ChartKind::Bar || stacked;

    QList<LegendEntry> entries;
    // A single series gets no legend. Keys are drawn as lines for non-bar charts, and for
    // second-axis series even in bar charts.
    if (d.series.size() > 1) {
        for (int i = 0; i < d.series.size(); ++i)
            entries.append(
                LegendEntry{d.series[i].name, s.seriesColor(i), !bars || d.series[i].lineOnSecondAxis});
    }
    legend(entries);

    // Category labels: cut, then tilted by the rule; their band is known
    // before the value axis, which needs the plot's height.
    QStringList labels;
    const bool tilted = labelsTilted(d.categories);
    L.tiltedLabels = tilted;
    // Tilted labels are a line height apart at least: with more categories
    // than that allows, every k-th is shown, and only those are measured.
    int every = 1;
    // Estimates the slot as 80% of the area's width per category and asks for 1.15 line heights
    // per label. For example, line height 14, width 400 and 100 categories give 16.1 / 3.2 ≈ 5.03,
    // so every 6th label is kept. The −1e-9 stops rounding error from pushing an exact quotient up
    // a step.
    if (tilted)
        every = std::max(1, int(std::ceil(small.height() * 1.15 / (area.width() * 0.8 / n) - 1e-9)));
    labels.resize(n);
    qreal widest = 0;
    // Only every k-th label is cut and measured; the rest stay empty strings and are never drawn.
    for (int c = 0; c < n; c += every) {
        labels[c] = cutLabel(d.categories[c]);
        widest = std::max(widest, small.width(labels[c]));
    }
    const qreal lineH = small.height();
    qreal band = lineH + 6;
    qreal tiltedWidth = widest;
    if (tilted) {
        band = widest * cos45 + lineH * cos45 + 6;
        const qreal cap = area.height() * 0.4;
        if (band > cap) {
            band = cap;
            tiltedWidth = std::max(0.0, (cap - 6) / cos45 - lineH);
        }
    }

    // Half a normal line is left above the plot, so the tick label centred on the top grid line
    // stays inside the area.
    QRectF plot(area.left(), area.top() + normal.height() / 2, area.width(),
                area.height() - band - normal.height() / 2);

    // Value axes.
    double lo = 0;
    double hi = 0;
    // Stacked extents start from 0, so the axis always includes zero and covers the largest
    // positive and negative stacks.
    if (stacked) {
        const QList<StackExtent> ext = stackExtents(d.series, n);
        for (const StackExtent &e : ext) {
            lo = std::min(lo, e.negative);
            hi = std::max(hi, e.positive);
        }
    } else {
        std::tie(lo, hi) = extent(primary);
    }
    // One tick per 44 pixels of plot height, with at least 2; a 200-pixel plot asks for 4.
    const int target = std::max(2, int(plot.height() / 44));
    // Bars and areas are drawn from zero, so their scale must include it; plain lines may start
    // above zero.
    const bool zero = bars || d.kind == ChartKind::Area;
    const NiceScale scale = niceScale(lo, hi, target, zero, d.format == ChartValueFormat::Currency ? 1 : 0);
    QStringList tickTexts;
    qreal tickWidth = 0;
    for (const double t : scale.ticks) {
        tickTexts.append(axisText(t, d.format, d.currency, scale.step));
        tickWidth = std::max(tickWidth, small.width(tickTexts.last()));
    }
    std::optional<NiceScale> scale2;
    QStringList tickTexts2;
    qreal tickWidth2 = 0;
    if (!second.isEmpty()) {
        const auto [lo2, hi2] = extent(second);
        // The second scale is aligned to the primary one and draws no grid lines of its own. Its
        // tick texts are placed at the y of its own ticks on the right.
        scale2 = alignedScale(lo2, hi2, scale, d.secondFormat == ChartValueFormat::Currency ? 1 : 0);
        for (const double t : scale2->ticks) {
            tickTexts2.append(axisText(t, d.secondFormat, d.currency, scale2->step));
            tickWidth2 = std::max(tickWidth2, small.width(tickTexts2.last()));
        }
    }
    // The left edge makes room for the widest tick text plus 8; the right edge does the same only
    // when a second axis exists.
    plot.setLeft(area.left() + tickWidth + 8);
    plot.setRight(area.right() - (scale2 ? tickWidth2 + 8 : 0));
    if (tilted) {
        // The first label runs down and to the left of its category.
        const qreal slotGuess = plot.width() / std::max(1, n);
        // A tilted first label reaches left of its category by its projected length minus half a
        // slot. The slot is only estimated here because the final one depends on this edge. The
        // plot moves right only when that reach would cross the area's left edge.
        const qreal reach = (std::min(widest, tiltedWidth) + lineH / 2) * cos45 - slotGuess / 2;
        plot.setLeft(std::max(plot.left(), area.left() + reach));
    }
    L.plot = plot;

    auto yOf = [&](const NiceScale &sc, double v) {
        // Maps a value linearly onto the plot: `sc.min` falls on the bottom edge and `sc.max` on
        // the top.
        return plot.bottom() - (v - sc.min) / (sc.max - sc.min) * plot.height();
    };
    auto y = [&](double v) {
        return yOf(scale, v);
    };
    // `n` is at least 1 here because `hasData` requires categories. Each category is centred in
    // its slot.
    const qreal slot = plot.width() / n;
    auto x = [&](int c) {
        return plot.left() + slot * (c + 0.5);
    };

    for (int i = 0; i < scale.ticks.size(); ++i) {
        const double t = scale.ticks[i];
        const qreal ty = y(t);
        L.gridLines.append(ChartLine{QLineF(plot.left(), ty, plot.right(), ty), s.grid, 1});
        text(small, tickTexts[i], QRectF(area.left(), ty - lineH / 2, plot.left() - 6 - area.left(), lineH),
             Qt::AlignRight | Qt::AlignVCenter, s.mutedText);
    }
    if (scale2) {
        for (int i = 0; i < scale2->ticks.size(); ++i) {
            const qreal ty = yOf(*scale2, scale2->ticks[i]);
            text(small, tickTexts2[i],
                 QRectF(plot.right() + 6, ty - lineH / 2, area.right() - plot.right() - 6, lineH),
                 Qt::AlignLeft | Qt::AlignVCenter, s.mutedText);
        }
    }
    QColor axis = s.mutedText;
    axis.setAlphaF(0.6f);
    // The axis line sits at zero when zero is on the scale, otherwise at the nearer end: a 10 to
    // 50 scale puts it at 10, the bottom.
    const double baseValue = std::clamp(0.0, scale.min, scale.max);
    L.axisLines.append(ChartLine{QLineF(plot.left(), y(baseValue), plot.right(), y(baseValue)), axis, 1});

    // Labels: every k-th when they would overlap.
    const qreal need = tilted ? lineH * 1.15 : widest + 8;
    // `fits` is how many slots one label needs. `every` is then rounded up to a multiple of the
    // step used for measuring, so only measured labels are drawn. For example, a step of 3 with
    // fits 4 gives 3 × 2 = 6.
    const int fits = std::max(1, int(std::ceil(need / slot - 1e-9)));
    // A multiple of the measured step, so only measured labels are shown.
    every *= (fits + every - 1) / every;
    for (int c = 0; c < n; c += every) {
        if (tilted) {
            const QString t = small.elided(labels[c], tiltedWidth);
            const qreal w = small.width(t) + 1;
            ChartText label =
                placed(small, t, QRectF(-w, -lineH / 2, w, lineH), Qt::AlignRight | Qt::AlignVCenter, s.text);
            // The text box lies left of the origin and is right-aligned. Rotating by −45 degrees
            // about a point a quarter line right of the category, just below the plot, makes the
            // label run down and to the left.
            label.origin = QPointF(x(c) + lineH * 0.25, plot.bottom() + 6);
            label.angle = -45;
            L.texts.append(label);
        } else {
            // An upright label may use the width of all the slots it stands for.
            const qreal w = slot * every;
            text(small, small.elided(labels[c], w), QRectF(x(c) - w / 2, plot.bottom() + 4, w, lineH),
                 Qt::AlignHCenter | Qt::AlignTop, s.text);
        }
    }

    if (bars) {
        const qreal zeroY = y(baseValue);
        // Positive values stack upward from 0 through `up`, and negative ones downward through
        // `down`; zeros and missing values add no bar. Values 3, −2 and 4 give bars from 0 to 3, 0
        // to −2 and 3 to 7. Only primary series stack, and second-axis series are drawn afterwards
        // as lines.
        if (stacked) {
            const qreal bw = std::max(1.0, slot * 0.62);
            for (int c = 0; c < n; ++c) {
                double up = 0;
                double down = 0;
                for (const int si : primary) {
                    const QList<ChartValue> &values = d.series[si].values;
                    if (c >= values.size() || values[c].isMissing() || values[c].number() == 0)
                        continue;
                    const double v = values[c].number();
                    double &base = v > 0 ? up : down;
                    const qreal y0 = y(base);
                    const qreal y1 = y(base + v);
                    base += v;
                    const QRectF r(x(c) - bw / 2, std::min(y0, y1), bw, std::abs(y1 - y0));
                    L.bars.append(ChartBar{r, s.seriesColor(si)});
                    L.points.append(ChartPoint{si, c, QPointF(r.center().x(), v > 0 ? r.top() : r.bottom()),
                                               r.adjusted(0, -2, 0, 2), -1, true});
                }
            }
        } else {
            // A group takes 80% of the slot for several series and 62% for one, shared equally,
            // with a 1-pixel inset each side once a bar passes 6 pixels. A 50-pixel slot with 2
            // series gives a 40-pixel group and bars 18 pixels wide.
            const int nb = std::max<int>(1, int(primary.size()));
            const qreal group = std::max(1.0, slot * (nb > 1 ? 0.8 : 0.62));
            const qreal bw = group / nb;
            const qreal inset = bw > 6 ? 1 : 0;
            for (int c = 0; c < n; ++c) {
                for (int k = 0; k < primary.size(); ++k) {
                    const int si = primary[k];
                    const QList<ChartValue> &values = d.series[si].values;
                    if (c >= values.size() || values[c].isMissing())
                        continue;
                    const double v = values[c].number();
                    // The value is clamped to the scale, so a bar never runs past the plot. The
                    // hover anchor sits at the bar's outer end: the top for positive values, the
                    // bottom for negative ones.
                    const qreal y1 = y(std::clamp(v, scale.min, scale.max));
                    const QRectF r(x(c) - group / 2 + bw * k + inset, std::min(zeroY, y1), bw - 2 * inset,
                                   std::abs(y1 - zeroY));
                    L.bars.append(ChartBar{r, s.seriesColor(si)});
                    L.points.append(ChartPoint{si, c, QPointF(r.center().x(), v >= 0 ? r.top() : r.bottom()),
                                               r.adjusted(0, -3, 0, 3), -1, true});
                }
            }
        }
    } else {
        const double base = std::clamp(0.0, scale.min, scale.max);
        // Every point of every line at once: growing the list series by series
        // copies it again each time.
        qsizetype total = L.points.size();
        // The count covers both axes' series, so a single reserve serves both passes of
        // `lineSeries`.
        for (const int si : primary)
            total += std::min(d.series[si].values.size(), d.categories.size());
        for (const int si : second)
            total += std::min(d.series[si].values.size(), d.categories.size());
        L.points.reserve(total);
        // Only an Area chart fills, down to the y of the clamped zero baseline.
        for (const int si : primary)
            lineSeries(si, y(0), y(1) - y(0), x(0), slot, y(base), d.kind == ChartKind::Area);
    }
    if (scale2) {
        auto y2 = [&](double v) {
            return yOf(*scale2, v);
        };
        // Second-axis lines are never filled, so the baseline passed here is not used.
        for (const int si : second)
            lineSeries(si, y2(0), y2(1) - y2(0), x(0), slot, 0, false);
    }
}

// Categories run down the left and values along the bottom. Labels get at most 40% of the area's
// width, and the plot leaves a text line plus 6 pixels below for the tick texts. The scale asks
// for one tick per 90 pixels of width, always including zero.
void Builder::horizontal()
{
    const int n = int(d.categories.size());
    const QList<int> primary = primarySeries();
    QList<LegendEntry> entries;
    if (primary.size() > 1) {
        for (const int i : primary)
            entries.append(LegendEntry{d.series[i].name, s.seriesColor(i), false});
    }
    legend(entries);

    const qreal lineH = small.height();
    qreal widest = 0;
    QStringList labels;
    for (const QString &c : d.categories) {
        labels.append(cutLabel(c));
        widest = std::max(widest, small.width(labels.last()));
    }
    const qreal labelWidth = std::min(widest, area.width() * 0.4);

    const auto [lo, hi] = extent(primary);
    QRectF plot(area.left() + labelWidth + 8, area.top(), 0, area.height() - lineH - 6);
    plot.setRight(area.right());
    const int target = std::max(2, int(plot.width() / 90));
    const NiceScale scale = niceScale(lo, hi, target, true, d.format == ChartValueFormat::Currency ? 1 : 0);
    QStringList tickTexts;
    for (const double t : scale.ticks)
        tickTexts.append(axisText(t, d.format, d.currency, scale.step));
    // The last tick's text is centred on the plot's right edge.
    plot.setRight(area.right() - small.width(tickTexts.last()) / 2);
    // The right edge was pulled in by half the last tick text's width, so that text, centred on
    // the edge, stays inside the area.
    L.plot = plot;

    auto x = [&](double v) {
        return plot.left() + (v - scale.min) / (scale.max - scale.min) * plot.width();
    };
    const qreal slot = plot.height() / n;
    auto yc = [&](int c) {
        return plot.top() + slot * (c + 0.5);
    };

    for (int i = 0; i < scale.ticks.size(); ++i) {
        const qreal tx = x(scale.ticks[i]);
        L.gridLines.append(ChartLine{QLineF(tx, plot.top(), tx, plot.bottom()), s.grid, 1});
        const qreal w = small.width(tickTexts[i]) + 2;
        text(small, tickTexts[i], QRectF(tx - w / 2, plot.bottom() + 4, w, lineH),
             Qt::AlignHCenter | Qt::AlignTop, s.mutedText);
    }
    QColor axis = s.mutedText;
    axis.setAlphaF(0.6f);
    const double base = std::clamp(0.0, scale.min, scale.max);
    L.axisLines.append(ChartLine{QLineF(x(base), plot.top(), x(base), plot.bottom()), axis, 1});

    // When rows are closer than 1.1 text lines, only every k-th category is labelled.
    const int every = std::max(1, int(std::ceil(lineH * 1.1 / slot - 1e-9)));
    for (int c = 0; c < n; c += every) {
        text(small, small.elided(labels[c], labelWidth),
             QRectF(area.left(), yc(c) - lineH / 2, labelWidth, lineH), Qt::AlignRight | Qt::AlignVCenter,
             s.text);
    }

    const int nb = std::max<int>(1, int(primary.size()));
    const qreal group = std::max(1.0, slot * (nb > 1 ? 0.8 : 0.62));
    const qreal bh = group / nb;
    const qreal inset = bh > 6 ? 1 : 0;
    for (int c = 0; c < n; ++c) {
        for (int k = 0; k < primary.size(); ++k) {
            const int si = primary[k];
            const QList<ChartValue> &values = d.series[si].values;
            if (c >= values.size() || values[c].isMissing())
                continue;
            const double v = values[c].number();
            const qreal x1 = x(v);
            // Bars run from the axis at the clamped zero to the value, to the right for positive
            // values and to the left for negative ones. They are grouped and inset exactly as
            // vertical grouped bars are.
            const QRectF r(std::min(x(base), x1), yc(c) - group / 2 + bh * k + inset, std::abs(x1 - x(base)),
                           bh - 2 * inset);
            L.bars.append(ChartBar{r, s.seriesColor(si)});
            L.points.append(ChartPoint{si, c, QPointF(v >= 0 ? r.right() : r.left(), r.center().y()),
                                       r.adjusted(-3, 0, 3, 0), -1, true});
        }
    }
}

// A ring segment (or a pie slice when inner is 0), angles in degrees
// counter-clockwise from three o'clock, sweeping clockwise.
QPainterPath ringSegment(QPointF centre, qreal outer, qreal inner, qreal start, qreal sweep)
{
    // Qt counts angles counter-clockwise, so the negative sweep runs clockwise. For a ring, the
    // outer arc goes clockwise, `arcTo` draws a straight line to the inner arc's start, and the
    // inner arc runs back. Closing the path joins the two ends.
    QPainterPath path;
    const QRectF o(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer);
    // A slice starts at the centre, and closing the path draws its second straight edge back
    // there.
    if (inner <= 0) {
        path.moveTo(centre);
        path.arcTo(o, start, -sweep);
        path.closeSubpath();
        return path;
    }
    const QRectF i(centre.x() - inner, centre.y() - inner, 2 * inner, 2 * inner);
    path.arcMoveTo(o, start);
    path.arcTo(o, start, -sweep);
    path.arcTo(i, start - sweep, sweep);
    path.closeSubpath();
    return path;
}

// Uses only the first series. Colours follow a cell's position among the cells, not its category
// index. Slices start at 90 degrees (twelve o'clock) and run clockwise in proportion to value:
// values 30 and 10 sweep 270 and 90 degrees. A single cell takes the full circle and has no border
// stroke.
void Builder::pie()
{
    const ChartSeries &series = d.series.first();
    const QList<int> cells = pieCells(series);
    QList<LegendEntry> entries;
    double total = 0;
    for (int j = 0; j < cells.size(); ++j) {
        entries.append(LegendEntry{cutLabel(d.categories.value(cells[j])), s.seriesColor(j), false});
        total += series.values[cells[j]].number();
    }
    legend(entries);
    // The radius is half the shorter side minus 2, never below 4 pixels. A donut's hole is 58% of
    // it.
    const qreal radius = std::max(4.0, std::min(area.width(), area.height()) / 2 - 2);
    const QPointF centre = area.center();
    L.plot = QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    const bool donut = d.kind == ChartKind::Donut;
    const qreal inner = donut ? radius * 0.58 : 0;
    qreal angle = 90;
    for (int j = 0; j < cells.size(); ++j) {
        const double v = series.values[cells[j]].number();
        const qreal sweep = cells.size() == 1 ? 360 : 360 * v / total;
        ChartShape slice;
        slice.path = ringSegment(centre, radius, inner, angle, sweep);
        slice.fill = s.seriesColor(j);
        slice.stroke = cells.size() > 1 ? s.background : QColor();
        slice.strokeWidth = 1.5;
        L.shapes.append(slice);
        const qreal mid = qDegreesToRadians(angle - sweep / 2);
        const qreal r = donut ? (radius + inner) / 2 : radius * 0.66;
        // The anchor sits at the slice's mid-angle, in the middle of a donut's ring or two thirds
        // out on a pie. Sine is negated because screen y grows downward. The point is hit-tested
        // against the slice just added.
        L.points.append(ChartPoint{0, cells[j], centre + QPointF(std::cos(mid) * r, -std::sin(mid) * r),
                                   QRectF(), int(L.shapes.size()) - 1, true});
        angle -= sweep;
    }
    if (donut) {
        const QString t = axisText(total, d.format, d.currency, 1);
        // As large as fits across the hole, up to twice the text size.
        qreal size = std::min(s.fontSize * 2, inner * 0.45);
        // Starts at twice the text size, or 45% of the hole if smaller, and shrinks one pixel at a
        // time until the total fits 1.7 × the inner radius. It stops at the style's size, where
        // elision takes over.
        for (; size > s.fontSize; size -= 1) {
            if (Type(s.font, size, true).width(t) <= inner * 1.7)
                break;
        }
        Type big(s.font, size, true);
        const qreal h = big.height();
        text(big, big.elided(t, inner * 1.7),
             QRectF(centre.x() - inner, centre.y() - h / 2 - small.height() / 2, 2 * inner, h),
             Qt::AlignCenter, s.text);
        text(small, QStringLiteral("Total"),
             QRectF(centre.x() - inner, centre.y() + h / 2 - small.height() / 2, 2 * inner, small.height()),
             Qt::AlignCenter, s.mutedText);
    }
}

// The maximum comes from `gaugeMaximum`. If it is not above the minimum (NaN included), it becomes
// the minimum plus 1, so the fraction never divides by zero. The half ring runs clockwise from
// nine o'clock through 180 degrees.
void Builder::gauge()
{
    const ChartSeries &series = d.series.first();
    const double value = series.values.first().number();
    const double min = d.gauge.min;
    double max = gaugeMaximum(value, d.gauge.max);
    if (!(max > min))
        max = min + 1;
    const qreal lineH = small.height();
    // The radius is limited by half the width and by the height left after a label line and 10
    // pixels. Placing the centre this way centres the semicircle, one radius tall, in the height
    // above the labels.
    const qreal radius = std::max(8.0, std::min(area.width() / 2 - 4, area.height() - lineH - 10));
    const QPointF centre(area.center().x(), area.top() + (area.height() - lineH - 6 + radius) / 2);
    const qreal thickness = radius * 0.24;
    const qreal inner = radius - thickness;
    L.plot = QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, radius);

    // Values outside the range are clamped, so the arc never passes either end of the track.
    auto fraction = [&](double v) {
        return std::clamp((v - min) / (max - min), 0.0, 1.0);
    };
    ChartShape track;
    track.path = ringSegment(centre, radius, inner, 180, 180);
    track.fill = s.grid;
    L.shapes.append(track);
    const int trackShape = int(L.shapes.size()) - 1;
    const GaugeLevel level = gaugeLevel(value, d.gauge);
    ChartShape arc;
    arc.path = ringSegment(centre, radius, inner, 180, 180 * fraction(value));
    arc.fill = level == GaugeLevel::Danger ? s.danger : level == GaugeLevel::Warning ? s.warning : s.normal;
    L.shapes.append(arc);
    // Threshold marks across the ring.
    for (const auto &mark : {d.gauge.warnAt, d.gauge.dangerAt}) {
        if (!mark)
            continue;
        // A mark at fraction 0.75 lands at 45 degrees. The line crosses the ring, reaching 3
        // pixels past its inner and outer edges.
        const qreal a = qDegreesToRadians(180 - 180 * fraction(*mark));
        const QPointF dir(std::cos(a), -std::sin(a));
        L.axisLines.append(
            ChartLine{QLineF(centre + dir * (inner - 3), centre + dir * (radius + 3)), s.text, 1.5});
    }
    // The value is shown exactly, in a bold size chosen like the donut total's (up to 2.4 × the
    // text size, fitting 1.8 × the inner radius), with its baseline resting on the centre line.
    const QString valueText = exactText(series.values.first(), d.format, d.currency, d.decimalPlaces);
    qreal size = std::min(s.fontSize * 2.4, inner * 0.5);
    for (; size > s.fontSize; size -= 1) {
        if (Type(s.font, size, true).width(valueText) <= inner * 1.8)
            break;
    }
    Type big(s.font, size, true);
    text(big, big.elided(valueText, inner * 1.8),
         QRectF(centre.x() - inner, centre.y() - big.height(), 2 * inner, big.height()),
         Qt::AlignHCenter | Qt::AlignBottom, s.text);
    // The minimum and maximum texts are centred under the ring's two ends, at ± (radius −
    // thickness / 2), each in a box as wide as the ring plus 40.
    const qreal endWidth = thickness + 40;
    text(small, axisText(min, d.format, d.currency, 1),
         QRectF(centre.x() - radius + thickness / 2 - endWidth / 2, centre.y() + 4, endWidth, lineH),
         Qt::AlignHCenter | Qt::AlignTop, s.mutedText);
    text(small, axisText(max, d.format, d.currency, 1),
         QRectF(centre.x() + radius - thickness / 2 - endWidth / 2, centre.y() + 4, endWidth, lineH),
         Qt::AlignHCenter | Qt::AlignTop, s.mutedText);
    if (!series.name.isEmpty())
        text(small, small.elided(series.name, 2 * inner),
             QRectF(centre.x() - inner, centre.y() + 4, 2 * inner, lineH), Qt::AlignHCenter | Qt::AlignTop,
             s.mutedText);
    // The single hover point is anchored at the top of the ring and hit-tested against the whole
    // track, so it shows whether the pointer is on the filled or empty part.
    L.points.append(ChartPoint{0, 0, centre - QPointF(0, radius), QRectF(), trackShape, true});
}

ChartLayout Builder::build()
{
    title();
    // A title is still drawn when the rest is empty. The 16-pixel check also catches sizes too
    // small to lay out a plot.
    if (!hasData() || area.width() < 16 || area.height() < 16) {
        noData();
        return L;
    }
    switch (d.kind) {
    case ChartKind::Pie:
    case ChartKind::Donut:
        pie();
        break;
    case ChartKind::Gauge:
        gauge();
        break;
    case ChartKind::HorizontalBar:
        horizontal();
        break;
    // Every kind not handled above is laid out on category and value axes.
    default:
        cartesian();
        break;
    }
    return L;
}

} // namespace

ChartLayout layoutChart(const ChartData &data, const ChartStyle &style, QSizeF size)
{
    return Builder(data, style, size).build();
}

// Shape-bound points are hit by their path, the others by their box. The lowest score wins, an
// equal score keeps the earlier point, and −1 means nothing was hit. A line point 4 pixels away
// beats a bar, but one 10 pixels away loses to it.
int ChartLayout::pointAt(QPointF position) const
{
    int best = -1;
    qreal bestScore = std::numeric_limits<qreal>::infinity();
    for (int i = 0; i < points.size(); ++i) {
        const ChartPoint &p = points[i];
        const bool hit = p.shape < 0 ? p.hitBox.contains(position) : shapes[p.shape].path.contains(position);
        if (!hit)
            continue;
        // A solid shape under the pointer counts as 6 pixels away, so a line
        // point drawn over a bar still wins when the pointer is on it.
        const qreal score = p.solid ? 6 : QLineF(p.anchor, position).length();
        if (score < bestScore) {
            bestScore = score;
            best = i;
        }
    }
    return best;
}

// An index out of range gives an empty text, and `value()` falls back to defaults for a missing
// series or value. A second-axis series uses the second format. A pie or donut adds the share of
// the total of its cells, to one decimal: 25 of 200 gives " (12.5%)".
QString ChartLayout::toolTip(int index) const
{
    if (index < 0 || index >= points.size())
        return QString();
    const ChartPoint &p = points[index];
    const ChartSeries &series = data.series.value(p.series);
    const ChartValue value = series.values.value(p.category);
    const ChartValueFormat format = series.lineOnSecondAxis ? data.secondFormat : data.format;
    QString v = exactText(value, format, data.currency, data.decimalPlaces);
    if (data.kind == ChartKind::Pie || data.kind == ChartKind::Donut) {
        double total = 0;
        for (const int c : pieCells(series))
            total += series.values[c].number();
        if (total > 0)
            v += QStringLiteral(" (%1%)").arg(
                QLocale(QLocale::English, QLocale::Australia).toString(value.number() / total * 100, 'f', 1));
    }
    const bool named = !series.name.isEmpty();
    const QString second = named ? series.name + QStringLiteral(": ") + v : v;
    const QString category = data.categories.value(p.category);
    // The category line is left out when it is empty or repeats the series name. Otherwise the tip
    // reads as the category, then a new line with the name and the value.
    if (category.isEmpty() || category == series.name)
        return second;
    return category + QLatin1Char('\n') + second;
}

} // namespace wendox
