#pragma once

#include "charts/chartlayout.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace wendox {

// The drawing surface of the kit's Chart: the chart laid out by the chart kit
// and painted here, with the point under the pointer (or the one the arrow
// keys moved to) exposed for the tool tip. Chart.qml gives it the theme.
//
// series: a list of {name, values, line}: values are numbers, or texts of
// exact decimals ("1234.56"); null is a missing value; `line` draws the
// series as a line on the second axis of a Bar chart.
class ChartCanvas : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY dataChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY dataChanged)
    Q_PROPERTY(QStringList categories READ categories WRITE setCategories NOTIFY dataChanged)
    Q_PROPERTY(QVariantList series READ series WRITE setSeries NOTIFY dataChanged)
    // "currency", "percentage" or "" (plain), as a measure's format.
    Q_PROPERTY(QString valueFormat READ valueFormat WRITE setValueFormat NOTIFY dataChanged)
    Q_PROPERTY(QString secondValueFormat READ secondValueFormat WRITE setSecondValueFormat NOTIFY dataChanged)
    Q_PROPERTY(QString currency READ currency WRITE setCurrency NOTIFY dataChanged)
    Q_PROPERTY(int decimalPlaces READ decimalPlaces WRITE setDecimalPlaces NOTIFY dataChanged)
    Q_PROPERTY(double gaugeMin READ gaugeMin WRITE setGaugeMin NOTIFY dataChanged)
    // Numbers, or undefined for none.
    Q_PROPERTY(QVariant gaugeMax READ gaugeMax WRITE setGaugeMax NOTIFY dataChanged)
    Q_PROPERTY(QVariant gaugeWarnAt READ gaugeWarnAt WRITE setGaugeWarnAt NOTIFY dataChanged)
    Q_PROPERTY(QVariant gaugeDangerAt READ gaugeDangerAt WRITE setGaugeDangerAt NOTIFY dataChanged)
    Q_PROPERTY(bool gaugeInverse READ gaugeInverse WRITE setGaugeInverse NOTIFY dataChanged)

    Q_PROPERTY(QVariantList colors READ colors WRITE setColors NOTIFY styleChanged)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY styleChanged)
    Q_PROPERTY(QColor mutedTextColor READ mutedTextColor WRITE setMutedTextColor NOTIFY styleChanged)
    Q_PROPERTY(QColor gridColor READ gridColor WRITE setGridColor NOTIFY styleChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY styleChanged)
    Q_PROPERTY(QColor normalColor READ normalColor WRITE setNormalColor NOTIFY styleChanged)
    Q_PROPERTY(QColor warningColor READ warningColor WRITE setWarningColor NOTIFY styleChanged)
    Q_PROPERTY(QColor dangerColor READ dangerColor WRITE setDangerColor NOTIFY styleChanged)
    Q_PROPERTY(QColor focusColor READ focusColor WRITE setFocusColor NOTIFY styleChanged)
    Q_PROPERTY(int fontPixelSize READ fontPixelSize WRITE setFontPixelSize NOTIFY styleChanged)

    Q_PROPERTY(bool empty READ isEmpty NOTIFY layoutChanged)
    Q_PROPERTY(bool tiltedLabels READ tiltedLabels NOTIFY layoutChanged)
    Q_PROPERTY(int pointCount READ pointCount NOTIFY layoutChanged)
    // The hovered or focused point, -1 for none.
    Q_PROPERTY(int currentPoint READ currentPoint WRITE setCurrentPoint NOTIFY currentPointChanged)
    Q_PROPERTY(QString toolTipText READ toolTipText NOTIFY currentPointChanged)
    Q_PROPERTY(QPointF toolTipPosition READ toolTipPosition NOTIFY currentPointChanged)

public:
    explicit ChartCanvas(QQuickItem *parent = nullptr);

    QString kind() const { return chartKindName(m_data.kind); }
    void setKind(const QString &kind);
    QString title() const { return m_data.title; }
    void setTitle(const QString &title);
    QStringList categories() const { return m_data.categories; }
    void setCategories(const QStringList &categories);
    QVariantList series() const { return m_series; }
    void setSeries(const QVariantList &series);
    QString valueFormat() const;
    void setValueFormat(const QString &format);
    QString secondValueFormat() const;
    void setSecondValueFormat(const QString &format);
    QString currency() const { return m_data.currency; }
    void setCurrency(const QString &currency);
    int decimalPlaces() const { return m_data.decimalPlaces; }
    void setDecimalPlaces(int places);
    double gaugeMin() const { return m_data.gauge.min; }
    void setGaugeMin(double min);
    QVariant gaugeMax() const;
    void setGaugeMax(const QVariant &max);
    QVariant gaugeWarnAt() const;
    void setGaugeWarnAt(const QVariant &value);
    QVariant gaugeDangerAt() const;
    void setGaugeDangerAt(const QVariant &value);
    bool gaugeInverse() const { return m_data.gauge.lowerIsBetter; }
    void setGaugeInverse(bool inverse);

    QVariantList colors() const;
    void setColors(const QVariantList &colors);
    QColor textColor() const { return m_style.text; }
    void setTextColor(const QColor &c) { setStyleColor(m_style.text, c); }
    QColor mutedTextColor() const { return m_style.mutedText; }
    void setMutedTextColor(const QColor &c) { setStyleColor(m_style.mutedText, c); }
    QColor gridColor() const { return m_style.grid; }
    void setGridColor(const QColor &c) { setStyleColor(m_style.grid, c); }
    QColor backgroundColor() const { return m_style.background; }
    void setBackgroundColor(const QColor &c) { setStyleColor(m_style.background, c); }
    QColor normalColor() const { return m_style.normal; }
    void setNormalColor(const QColor &c) { setStyleColor(m_style.normal, c); }
    QColor warningColor() const { return m_style.warning; }
    void setWarningColor(const QColor &c) { setStyleColor(m_style.warning, c); }
    QColor dangerColor() const { return m_style.danger; }
    void setDangerColor(const QColor &c) { setStyleColor(m_style.danger, c); }
    QColor focusColor() const { return m_focusColor; }
    void setFocusColor(const QColor &c);
    int fontPixelSize() const { return qRound(m_style.fontSize); }
    void setFontPixelSize(int size);

    bool isEmpty() const { return layout().empty; }
    bool tiltedLabels() const { return layout().tiltedLabels; }
    int pointCount() const { return int(layout().points.size()); }
    int currentPoint() const { return m_current; }
    void setCurrentPoint(int index);
    QString toolTipText() const { return layout().toolTip(m_current); }
    QPointF toolTipPosition() const;

    // Where a point is drawn (its tool tip's anchor), in item coordinates;
    // the index of the point of a series and category, -1 when not drawn.
    Q_INVOKABLE QPointF pointPosition(int index) const;
    Q_INVOKABLE int pointIndex(int series, int category) const;
    // The chart at its current size as an image, `scale` pixels per item pixel.
    Q_INVOKABLE QImage toImage(qreal scale = 2) const;
    // The same saved as PNG; false when it could not be written.
    Q_INVOKABLE bool saveImage(const QString &path, qreal scale = 2) const;

    const ChartLayout &layout() const;
    const ChartData &data() const { return m_data; }
    const ChartStyle &style() const { return m_style; }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void dataChanged();
    void styleChanged();
    void layoutChanged();
    void currentPointChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void hoverEnterEvent(QHoverEvent *event) override;
    void hoverMoveEvent(QHoverEvent *event) override;
    void hoverLeaveEvent(QHoverEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void setStyleColor(QColor &slot, const QColor &color);
    void changed(bool data);

    ChartData m_data;
    ChartStyle m_style;
    QVariantList m_series;
    QColor m_focusColor = QColor(0x25, 0x63, 0xeb);
    int m_current = -1;
    mutable ChartLayout m_layout;
    mutable bool m_dirty = true;
};

} // namespace wendox
