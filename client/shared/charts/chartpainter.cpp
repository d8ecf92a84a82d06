#include "charts/chartpainter.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPolygonF>
#include <QStaticText>
#include <cmath>
#include <limits>

namespace wendox {

namespace {

// Qt's raster engine strokes a wide antialiased polyline as one outline and
// fills it, which costs tens of milliseconds for a 500-point series. Lines
// into an image are drawn here instead: each pixel near a segment takes the
// coverage of a round-capped band of the pen's width around it. Only for
// plain images without clipping and with a translate-and-scale transform;
// everything else (PDFs above all) keeps the painter's vector stroke.
bool fastStrokeApplies(const QPainter &painter)
{
    const QPaintDevice *device = painter.device();
    if (!device || device->devType() != QInternal::Image || painter.hasClipping())
        return false;
    const auto *image = static_cast<const QImage *>(device);
    if (image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32)
        return false;
    const QTransform t = painter.deviceTransform();
    return t.type() <= QTransform::TxScale && qFuzzyCompare(t.m11(), t.m22()) && t.m11() > 0 &&
           painter.compositionMode() == QPainter::CompositionMode_SourceOver && painter.opacity() == 1;
}

void strokeIntoImage(QImage &image, const QTransform &transform, const QPolygonF &points, const QColor &color,
                     qreal width)
{
    const qreal half = width * transform.m11() / 2;
    const QPolygonF p = transform.map(points);
    const int w = image.width();
    const int h = image.height();
    const quint32 alpha = quint32(color.alpha());
    const quint32 red = (quint32(color.red()) * alpha + 127) / 255;
    const quint32 green = (quint32(color.green()) * alpha + 127) / 255;
    const quint32 blue = (quint32(color.blue()) * alpha + 127) / 255;
    // Premultiplied ARGB times a / 255, two channels at a time.
    auto byteMul = [](quint32 x, quint32 a) {
        quint32 t = (x & 0xff00ff) * a;
        t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
        x = ((x >> 8) & 0xff00ff) * a;
        x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
        return x | t;
    };
    const quint32 source = (alpha << 24) | (red << 16) | (green << 8) | blue;
    auto blend = [&](quint32 *pixel, qreal coverage) {
        if (coverage >= 1 && alpha == 255) {
            *pixel = source;
            return;
        }
        const quint32 s = byteMul(source, quint32(coverage * 255 + 0.5));
        *pixel = s + byteMul(*pixel, 255 - (s >> 24));
    };
    const qreal reach = half + 0.5;
    uchar *bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const qsizetype n = p.size();
    for (qsizetype i = 0; i + 1 < n || (n == 1 && i == 0); ++i) {
        const QPointF a = p[i];
        const QPointF b = n == 1 ? a : p[i + 1];
        const qreal dx = b.x() - a.x();
        const qreal dy = b.y() - a.y();
        const qreal lengthSquared = dx * dx + dy * dy;
        const qreal length = std::sqrt(lengthSquared);
        const qreal ux = length > 0 ? dx / length : 1;
        const qreal uy = length > 0 ? dy / length : 0;
        const qreal inverseUx = ux != 0 ? 1 / ux : 0;
        const qreal inverseUy = uy != 0 ? 1 / uy : 0;
        const int y0 = std::max(0, int(std::floor(std::min(a.y(), b.y()) - reach)));
        const int y1 = std::min(h - 1, int(std::ceil(std::max(a.y(), b.y()) + reach)));
        for (int y = y0; y <= y1; ++y) {
            // The round-capped band is convex: each row meets it in one
            // stretch, the union of the two end discs and the straight part.
            const qreal py = y + 0.5 - a.y();
            qreal left = std::numeric_limits<qreal>::infinity();
            qreal right = -left;
            // The end discs by their bounds: a pixel or two too many at
            // most, which the distance below turns away.
            auto disc = [&](qreal cx, qreal cy) {
                if (std::abs(y + 0.5 - cy) >= reach)
                    return;
                left = std::min(left, cx - reach);
                right = std::max(right, cx + reach);
            };
            disc(a.x(), a.y());
            disc(b.x(), b.y());
            // Straight part: |perpendicular| < reach and 0 <= t <= 1, both
            // linear in x along the row.
            qreal lo = -std::numeric_limits<qreal>::infinity();
            qreal hi = -lo;
            bool any = true;
            auto within = [&](qreal slope, qreal inverseSlope, qreal offset, qreal from, qreal to) {
                // from <= offset + slope * (x - a.x) <= to
                if (std::abs(slope) < 1e-12) {
                    any = any && offset >= from && offset <= to;
                    return;
                }
                qreal x0 = a.x() + (from - offset) * inverseSlope;
                qreal x1 = a.x() + (to - offset) * inverseSlope;
                if (x0 > x1)
                    std::swap(x0, x1);
                lo = std::max(lo, x0);
                hi = std::min(hi, x1);
            };
            within(uy, inverseUy, -py * ux, -reach, reach);
            within(ux, inverseUx, py * uy, 0, length);
            if (any && lo <= hi) {
                left = std::min(left, lo);
                right = std::max(right, hi);
            }
            if (left > right)
                continue;
            const int from = std::max(0, int(std::ceil(left - 0.5)));
            const int to = std::min(w - 1, int(std::floor(right - 0.5)));
            auto *row = reinterpret_cast<quint32 *>(bits + qsizetype(y) * stride);
            // Along and across the segment, both step by a constant per pixel.
            qreal px = from + 0.5 - a.x();
            qreal along = px * ux + py * uy;
            qreal across = px * uy - py * ux;
            for (int x = from; x <= to; ++x, px += 1, along += ux, across += uy) {
                qreal distance;
                if (along < 0) {
                    // The start of every segment but the first is the end
                    // cap of the one before: drawn once.
                    if (i > 0)
                        continue;
                    distance = std::sqrt(px * px + py * py);
                } else if (along > length) {
                    distance = std::sqrt((px - dx) * (px - dx) + (py - dy) * (py - dy));
                } else {
                    distance = std::abs(across);
                }
                if (distance < reach)
                    blend(row + x, std::min(1.0, reach - distance));
            }
        }
        if (n == 1)
            break;
    }
}

} // namespace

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
    const bool fast = fastStrokeApplies(painter);
    for (const ChartPolyline &pl : layout.lines) {
        if (fast) {
            strokeIntoImage(*static_cast<QImage *>(painter.device()), painter.deviceTransform(), pl.points,
                            pl.color, pl.width);
            continue;
        }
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
    int fontSize = -1;
    bool fontBold = false;
    qreal ascent = 0;
    QString fontKey;
    for (const ChartText &t : layout.texts) {
        const int size = std::max(1, qRound(t.size));
        if (size != fontSize || t.bold != fontBold) {
            fontSize = size;
            fontBold = t.bold;
            font.setPixelSize(size);
            font.setBold(t.bold);
            painter.setFont(font);
            ascent = QFontMetricsF(font).ascent();
            fontKey = font.key();
        }
        painter.setPen(t.color);
        const QTransform before = painter.transform();
        if (t.angle != 0) {
            painter.translate(t.origin);
            painter.rotate(t.angle);
        }
        if (fast) {
            // Into images, texts laid out once and kept: redraws only place
            // their glyphs.
            thread_local QHash<QString, QStaticText> cache;
            const QString key = fontKey + QChar(0x1f) + t.text;
            auto it = cache.find(key);
            if (it == cache.end()) {
                if (cache.size() > 4000)
                    cache.clear();
                QStaticText laidOut(t.text);
                laidOut.setTextFormat(Qt::PlainText);
                laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
                laidOut.prepare(QTransform(), font);
                it = cache.insert(key, laidOut);
            }
            painter.drawStaticText(t.baseline - QPointF(0, ascent), *it);
        } else {
            painter.drawText(t.baseline, t.text);
        }
        if (t.angle != 0)
            painter.setTransform(before);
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
