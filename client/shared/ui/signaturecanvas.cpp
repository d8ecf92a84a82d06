/*
 * Records mouse strokes as lists of points and paints them as smoothed curves. A press starts a
 * new stroke, moves add points at least minimumStep apart, and a release or a lost grab ends the
 * stroke. The same drawStrokes routine paints the item and renders toImage, and toDataUrl encodes
 * that image as a PNG. strokesChanged fires only when the list goes from empty to non-empty or
 * back, which is what isEmpty follows.
 */
#include "signaturecanvas.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace wendox {

namespace {

// Points closer than this to the previous one add nothing but jitter.
constexpr qreal minimumStep = 0.75;

// A curve through the points: straight to the first midpoint, then quadratic
// segments with each point as the control and the midpoints as the ends, so
// the line turns smoothly instead of in corners.
QPainterPath smoothPath(const QList<QPointF> &points)
{
    // Needs at least two points; drawStrokes sends one-point strokes to the dot branch instead.
    // For points A, B, C the path starts at A, goes by a quadratic to the midpoint of B and C with
    // B as control, then runs straight to C.
    QPainterPath path(points.first());
    if (points.size() == 2) {
        path.lineTo(points.last());
        return path;
    }
    for (qsizetype i = 1; i + 1 < points.size(); ++i) {
        const QPointF mid = (points[i] + points[i + 1]) / 2;
        path.quadTo(points[i], mid);
    }
    path.lineTo(points.last());
    return path;
}

} // namespace

SignatureCanvas::SignatureCanvas(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    setAntialiasing(true);
    setFillColor(Qt::white);
}

void SignatureCanvas::setPenWidth(qreal width)
{
    // Zero or negative widths are ignored, so the pen and the dot radius stay above zero.
    if (qFuzzyCompare(width, m_penWidth) || width <= 0)
        return;
    m_penWidth = width;
    Q_EMIT penChanged();
    update();
}

void SignatureCanvas::setPenColor(const QColor &color)
{
    if (color == m_penColor)
        return;
    m_penColor = color;
    Q_EMIT penChanged();
    update();
}

void SignatureCanvas::clear()
{
    // Reset even on an empty canvas, so moves from a press still held after a clear add no points.
    m_drawing = false;
    if (m_strokes.isEmpty())
        return;
    m_strokes.clear();
    Q_EMIT strokesChanged();
    update();
}

void SignatureCanvas::drawStrokes(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_penColor, m_penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const QList<QPointF> &stroke : m_strokes) {
        if (stroke.size() == 1) {
            // A tap leaves a dot of the pen's width.
            painter.save();
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_penColor);
            painter.drawEllipse(stroke.first(), m_penWidth / 2, m_penWidth / 2);
            painter.restore();
        } else {
            painter.drawPath(smoothPath(stroke));
        }
    }
}

void SignatureCanvas::paint(QPainter *painter)
{
    drawStrokes(*painter);
}

QImage SignatureCanvas::toImage() const
{
    // Rounded to whole pixels; a zero width or height gives a null image, as an empty canvas does.
    const QSize size(qRound(width()), qRound(height()));
    if (m_strokes.isEmpty() || size.isEmpty())
        return QImage();
    // Filled white in a format without alpha, so the PNG has the same white ground the item paints
    // on.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    drawStrokes(painter);
    painter.end();
    return image;
}

QString SignatureCanvas::toDataUrl() const
{
    const QImage image = toImage();
    if (image.isNull())
        return QString();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return QString();
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

void SignatureCanvas::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_drawing = true;
    m_strokes.append(QList<QPointF>{event->position()});
    // Only the first stroke changes isEmpty, so later strokes don't signal again.
    if (m_strokes.size() == 1)
        Q_EMIT strokesChanged();
    update();
    event->accept();
}

void SignatureCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_drawing || m_strokes.isEmpty())
        return;
    QList<QPointF> &stroke = m_strokes.last();
    const QPointF p = event->position();
    const QPointF step = p - stroke.last();
    // Squared lengths avoid a square root: a move of 0.5 along x gives 0.25, below 0.5625, and is
    // dropped.
    if (QPointF::dotProduct(step, step) < minimumStep * minimumStep)
        return;
    stroke.append(p);
    update();
}

void SignatureCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_drawing)
        return;
    // The release position becomes a last point, through the same minimum-step filter.
    mouseMoveEvent(event);
    m_drawing = false;
    Q_EMIT strokeEnded();
}

void SignatureCanvas::mouseUngrabEvent()
{
    // When another item takes the grab, the stroke ends without a final point.
    if (m_drawing) {
        m_drawing = false;
        Q_EMIT strokeEnded();
    }
}

} // namespace wendox
