#include "charts/chartpainter.h"

#include <QPainter>

namespace wendox {

void paintChart(QPainter &painter, const ChartLayout &layout)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const ChartLine &l : layout.gridLines) {
        painter.setPen(QPen(l.color, l.width));
        painter.drawLine(l.line);
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    for (const ChartShape &a : layout.areas) {
        painter.setBrush(a.fill);
        painter.drawPath(a.path);
    }
    // Bars are axis-aligned: crisp edges without antialiasing.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const ChartBar &b : layout.bars)
        painter.fillRect(b.rect, b.color);
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const ChartShape &sh : layout.shapes) {
        painter.setPen(sh.stroke.isValid() ? QPen(sh.stroke, sh.strokeWidth) : QPen(Qt::NoPen));
        painter.setBrush(sh.fill);
        painter.drawPath(sh.path);
    }
    painter.setBrush(Qt::NoBrush);
    for (const ChartPolyline &pl : layout.lines) {
        painter.setPen(QPen(pl.color, pl.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(pl.points);
    }
    for (const ChartShape &m : layout.markers) {
        painter.setPen(m.stroke.isValid() ? QPen(m.stroke, m.strokeWidth) : QPen(Qt::NoPen));
        painter.setBrush(m.fill);
        painter.drawPath(m.path);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const ChartLine &l : layout.axisLines) {
        painter.setPen(QPen(l.color, l.width));
        painter.drawLine(l.line);
    }
    for (const ChartBar &b : layout.swatches)
        painter.fillRect(b.rect, b.color);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    QFont font = layout.font;
    for (const ChartText &t : layout.texts) {
        font.setPixelSize(std::max(1, qRound(t.size)));
        font.setBold(t.bold);
        painter.setFont(font);
        painter.setPen(t.color);
        if (t.angle == 0) {
            painter.drawText(t.box, t.flags, t.text);
            continue;
        }
        painter.save();
        painter.translate(t.origin);
        painter.rotate(t.angle);
        painter.drawText(t.box, t.flags, t.text);
        painter.restore();
    }
    painter.restore();
}

QImage renderChartImage(const ChartData &data, const ChartStyle &style, QSizeF size, qreal scale)
{
    const QSize pixels = (size * scale).toSize();
    if (pixels.isEmpty())
        return QImage();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(style.background);
    const ChartLayout layout = layoutChart(data, style, size);
    QPainter painter(&image);
    paintChart(painter, layout);
    painter.end();
    return image;
}

} // namespace wendox
