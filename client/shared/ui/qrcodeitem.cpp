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
    Q_EMIT textChanged();
    update();
}

void QrCodeItem::setMargin(int margin)
{
    if (margin == m_margin)
        return;
    m_margin = margin;
    Q_EMIT textChanged();
    update();
}

void QrCodeItem::paint(QPainter *painter)
{
    const int side = int(std::min(width(), height()));
    if (m_text.isEmpty() || side <= 0)
        return;
    const QImage image = qrCodeImage(m_text, side, m_margin, QrErrorCorrection::Medium);
    if (!image.isNull())
        painter->drawImage(QPointF(0, 0), image);
}

} // namespace wendox
