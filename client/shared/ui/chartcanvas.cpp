/*
 * A QML painted item holds the chart's data and style, and each setter that changes one of them
 * goes through changed(), which marks the cached layout stale. layout() rebuilds that cache
 * lazily, when it is stale or the item's size differs from the size it was built for. Painting,
 * hit testing, the tool tip and key navigation all read the cache. The current point is an index
 * into it, so a change to data, style or size resets the current point to -1.
 */
#include "chartcanvas.h"

#include "charts/chartpainter.h"

#include <QJSValue>
#include <QKeyEvent>
#include <QPainter>

namespace wendox {

namespace {

// Values from QML can arrive wrapped in a QJSValue, so it is unwrapped first. Undefined, null,
// non-numeric text and NaN or infinite numbers all give no value.
std::optional<double> optionalNumber(const QVariant &value)
{
    QVariant v = value;
    if (v.metaType() == QMetaType::fromType<QJSValue>())
        v = v.value<QJSValue>().toVariant();
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// An empty QVariant stands for no value, so a value cleared in a setter reads back the same way
// from the getter.
QVariant fromOptional(const std::optional<double> &value)
{
    return value ? QVariant(*value) : QVariant();
}

// Any other name, the empty one included, is plain.
ChartValueFormat formatFromName(const QString &name)
{
    if (name == u"currency")
        return ChartValueFormat::Currency;
    if (name == u"percentage")
        return ChartValueFormat::Percentage;
    return ChartValueFormat::Plain;
}

// Plain gives the empty string, matching the "" that the property documents.
QString formatName(ChartValueFormat format)
{
    switch (format) {
    case ChartValueFormat::Currency:
        return QStringLiteral("currency");
    case ChartValueFormat::Percentage:
        return QStringLiteral("percentage");
    case ChartValueFormat::Plain:
        break;
    }
    return QString();
}

// Text is kept as text, so exact decimals survive. Every numeric type becomes a double. Anything
// else, null and bool included, becomes a default ChartValue.
ChartValue valueOf(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QString:
        return ChartValue::fromText(v.toString());
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return ChartValue(v.toDouble());
    default:
        return ChartValue();
    }
}

} // namespace

// Hover events must be accepted for the hover handlers below to fire.
ChartCanvas::ChartCanvas(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setAcceptHoverEvents(true);
    setFlag(ItemIsFocusScope, false);
}

// The current point is cleared because its index belongs to the old layout. layoutChanged is
// emitted in every case, because empty, tiltedLabels and pointCount are all read from the layout.
void ChartCanvas::changed(bool data)
{
    m_dirty = true;
    if (m_current >= 0) {
        m_current = -1;
        Q_EMIT currentPointChanged();
    }
    if (data)
        Q_EMIT dataChanged();
    else
        Q_EMIT styleChanged();
    Q_EMIT layoutChanged();
    update();
}

void ChartCanvas::setKind(const QString &kind)
{
    // An unknown name falls back to Bar, so setting one while the kind is already Bar changes
    // nothing.
    const ChartKind k = chartKindFromName(kind).value_or(ChartKind::Bar);
    if (k == m_data.kind)
        return;
    m_data.kind = k;
    changed(true);
}

void ChartCanvas::setTitle(const QString &title)
{
    if (title == m_data.title)
        return;
    m_data.title = title;
    changed(true);
}

void ChartCanvas::setCategories(const QStringList &categories)
{
    if (categories == m_data.categories)
        return;
    m_data.categories = categories;
    changed(true);
}

// The list is kept exactly as given so the getter returns it unchanged. The parsed series are
// rebuilt from scratch, and a missing key gives an empty name, no second axis or no values.
void ChartCanvas::setSeries(const QVariantList &series)
{
    if (series == m_series)
        return;
    m_series = series;
    m_data.series.clear();
    for (const QVariant &entry : series) {
        const QVariantMap map = entry.toMap();
        ChartSeries s;
        s.name = map.value(QStringLiteral("name")).toString();
        s.lineOnSecondAxis = map.value(QStringLiteral("line")).toBool();
        const QVariantList values = map.value(QStringLiteral("values")).toList();
        s.values.reserve(values.size());
        for (const QVariant &v : values)
            s.values.append(valueOf(v));
        m_data.series.append(s);
    }
    changed(true);
}

QString ChartCanvas::valueFormat() const
{
    return formatName(m_data.format);
}

void ChartCanvas::setValueFormat(const QString &format)
{
    // The comparison is on the parsed format, so switching between "" and any unknown name emits
    // nothing.
    if (formatFromName(format) == m_data.format)
        return;
    m_data.format = formatFromName(format);
    changed(true);
}

QString ChartCanvas::secondValueFormat() const
{
    return formatName(m_data.secondFormat);
}

void ChartCanvas::setSecondValueFormat(const QString &format)
{
    if (formatFromName(format) == m_data.secondFormat)
        return;
    m_data.secondFormat = formatFromName(format);
    changed(true);
}

void ChartCanvas::setCurrency(const QString &currency)
{
    if (currency == m_data.currency)
        return;
    m_data.currency = currency;
    changed(true);
}

void ChartCanvas::setDecimalPlaces(int places)
{
    if (places == m_data.decimalPlaces)
        return;
    m_data.decimalPlaces = places;
    changed(true);
}

void ChartCanvas::setGaugeMin(double min)
{
    if (min == m_data.gauge.min)
        return;
    m_data.gauge.min = min;
    changed(true);
}

QVariant ChartCanvas::gaugeMax() const
{
    return fromOptional(m_data.gauge.max);
}

void ChartCanvas::setGaugeMax(const QVariant &max)
{
    // There is no equality check here, so every assignment re-lays out the chart and clears the
    // current point, even one that sets the same value.
    m_data.gauge.max = optionalNumber(max);
    changed(true);
}

QVariant ChartCanvas::gaugeWarnAt() const
{
    return fromOptional(m_data.gauge.warnAt);
}

void ChartCanvas::setGaugeWarnAt(const QVariant &value)
{
    m_data.gauge.warnAt = optionalNumber(value);
    changed(true);
}

QVariant ChartCanvas::gaugeDangerAt() const
{
    return fromOptional(m_data.gauge.dangerAt);
}

void ChartCanvas::setGaugeDangerAt(const QVariant &value)
{
    m_data.gauge.dangerAt = optionalNumber(value);
    changed(true);
}

void ChartCanvas::setGaugeInverse(bool inverse)
{
    if (inverse == m_data.gauge.lowerIsBetter)
        return;
    m_data.gauge.lowerIsBetter = inverse;
    changed(true);
}

QVariantList ChartCanvas::colors() const
{
    QVariantList list;
    for (const QColor &c : m_style.seriesColors)
        list.append(c);
    return list;
}

void ChartCanvas::setColors(const QVariantList &colors)
{
    QList<QColor> list;
    for (const QVariant &v : colors) {
        // Strings are parsed as colour names. Entries that are not valid colours are dropped, and
        // the comparison is made on the filtered list.
        const QColor c =
            v.typeId() == QMetaType::QString ? QColor::fromString(v.toString()) : v.value<QColor>();
        if (c.isValid())
            list.append(c);
    }
    if (list == m_style.seriesColors)
        return;
    m_style.seriesColors = list;
    changed(false);
}

void ChartCanvas::setStyleColor(QColor &slot, const QColor &color)
{
    if (slot == color)
        return;
    slot = color;
    changed(false);
}

// The focus ring is drawn outside the layout, so neither the layout nor the current point is
// touched.
void ChartCanvas::setFocusColor(const QColor &c)
{
    if (c == m_focusColor)
        return;
    m_focusColor = c;
    Q_EMIT styleChanged();
    update();
}

void ChartCanvas::setFontPixelSize(int size)
{
    // Sizes of zero or below are ignored, and the comparison is against the rounded stored size.
    if (size <= 0 || size == fontPixelSize())
        return;
    m_style.fontSize = size;
    changed(false);
}

// This is const but fills the mutable cache. The size check also catches resizes that did not pass
// through geometryChange with a different size.
const ChartLayout &ChartCanvas::layout() const
{
    if (m_dirty || m_layout.size != size()) {
        m_layout = layoutChart(m_data, m_style, size());
        m_dirty = false;
    }
    return m_layout;
}

void ChartCanvas::setCurrentPoint(int index)
{
    // An out-of-range index means none: with 3 points, 5 becomes -1. pointCount() may rebuild the
    // layout first.
    if (index < -1 || index >= pointCount())
        index = -1;
    if (index == m_current)
        return;
    m_current = index;
    Q_EMIT currentPointChanged();
    update();
}

QPointF ChartCanvas::toolTipPosition() const
{
    return pointPosition(m_current);
}

QPointF ChartCanvas::pointPosition(int index) const
{
    const ChartLayout &l = layout();
    if (index < 0 || index >= l.points.size())
        return QPointF();
    return l.points[index].anchor;
}

// This is a linear search over the drawn points and returns -1 when the pair has no point.
int ChartCanvas::pointIndex(int series, int category) const
{
    const ChartLayout &l = layout();
    for (int i = 0; i < l.points.size(); ++i) {
        if (l.points[i].series == series && l.points[i].category == category)
            return i;
    }
    return -1;
}

// The image is rendered afresh from data and style at the item's size, not from the cached layout,
// so the focus ring is not in it.
QImage ChartCanvas::toImage(qreal scale) const
{
    return renderChartImage(m_data, m_style, size(), scale);
}

bool ChartCanvas::saveImage(const QString &path, qreal scale) const
{
    const QImage image = toImage(scale);
    // A null image returns false without writing anything.
    return !image.isNull() && image.save(path, "PNG");
}

void ChartCanvas::paint(QPainter *painter)
{
    const ChartLayout &l = layout();
    paintChart(*painter, l);
    // The ring is drawn only with active focus, so a hover alone shows the tool tip without a
    // ring.
    if (hasActiveFocus() && m_current >= 0 && m_current < l.points.size()) {
        // The keyboard's point, ringed.
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(m_focusColor, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(l.points[m_current].anchor, 6, 6);
    }
}

void ChartCanvas::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Only a real size change invalidates the layout. Unlike changed(), this emits neither
    // dataChanged nor styleChanged.
    if (newGeometry.size() != oldGeometry.size()) {
        m_dirty = true;
        if (m_current >= 0) {
            m_current = -1;
            Q_EMIT currentPointChanged();
        }
        Q_EMIT layoutChanged();
    }
}

void ChartCanvas::hoverEnterEvent(QHoverEvent *event)
{
    setCurrentPoint(layout().pointAt(event->position()));
}

void ChartCanvas::hoverMoveEvent(QHoverEvent *event)
{
    setCurrentPoint(layout().pointAt(event->position()));
}

// While focused, the keyboard's point survives the pointer leaving.
void ChartCanvas::hoverLeaveEvent(QHoverEvent *event)
{
    Q_UNUSED(event)
    if (!hasActiveFocus())
        setCurrentPoint(-1);
}

void ChartCanvas::keyPressEvent(QKeyEvent *event)
{
    const int count = pointCount();
    // Ignored keys propagate to the parent items, here and in the cases below.
    if (count == 0) {
        event->ignore();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        // From no point, Right starts at the first point, and it stops at the last. With 3 points,
        // -1 goes to 0, and 2 stays 2.
        setCurrentPoint(m_current < 0 ? 0 : std::min(m_current + 1, count - 1));
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        // From no point, Left starts at the last point, and it stops at the first.
        setCurrentPoint(m_current < 0 ? count - 1 : std::max(m_current - 1, 0));
        break;
    case Qt::Key_Home:
        setCurrentPoint(0);
        break;
    case Qt::Key_End:
        setCurrentPoint(count - 1);
        break;
    case Qt::Key_Escape:
        // With no point, Escape is left for the parent items to handle.
        if (m_current < 0) {
            event->ignore();
            return;
        }
        setCurrentPoint(-1);
        break;
    default:
        event->ignore();
        return;
    }
    event->accept();
}

// Losing focus always clears the point, even while the pointer still hovers over it.
void ChartCanvas::focusOutEvent(QFocusEvent *event)
{
    QQuickPaintedItem::focusOutEvent(event);
    setCurrentPoint(-1);
}

} // namespace wendox
