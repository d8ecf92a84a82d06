/*
 * Draws a QR code of the item's text as one cached image whose side is the smaller of the item's
 * width and height. A new text or margin recomputes the module count, and these setters and size
 * changes call refresh. refresh rebuilds the image, sets the failed and ready flags, and emits
 * statusChanged only when a flag changes. paint only copies the image.
 */
#include "qrcodeitem.h"

#include "qrcode.h"

#include <QPainter>

namespace wendox {

QrCodeItem::QrCodeItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

void QrCodeItem::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_modules = text.isEmpty() ? 0 : qrCodeModuleCount(text, m_margin);
    Q_EMIT textChanged();
    refresh();
}

void QrCodeItem::setMargin(int margin)
{
    if (margin == m_margin)
        return;
    m_margin = margin;
    m_modules = m_text.isEmpty() ? 0 : qrCodeModuleCount(m_text, m_margin);
    Q_EMIT textChanged();
    refresh();
}

int QrCodeItem::side() const
{
    return int(std::min(width(), height()));
}

void QrCodeItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        refresh();
}

void QrCodeItem::refresh()
{
    const bool wasFailed = m_failed;
    const bool wasReady = m_ready;
    m_image = QImage();
    // An item not laid out yet has no size: only a text that can never be a
    // code counts as failed then.
    m_failed = !m_text.isEmpty() && (m_modules == 0 || (side() > 0 && side() < m_modules));
    if (!m_failed && !m_text.isEmpty() && side() > 0)
        m_image = qrCodeImage(m_text, side(), m_margin, QrErrorCorrection::Medium);
    m_ready = !m_text.isEmpty() && !m_failed;
    if (wasFailed != m_failed || wasReady != m_ready)
        Q_EMIT statusChanged();
    update();
}

void QrCodeItem::paint(QPainter *painter)
{
    if (!m_image.isNull())
        painter->drawImage(QPointF(0, 0), m_image);
}

} // namespace wendox
