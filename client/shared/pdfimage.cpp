/*
 * Turns encoded image bytes into a JPEG of bounded size. The reader decodes the image, applies any
 * stored orientation and shrinks it during decoding when the size is known. The result is painted
 * over white so that transparency flattens, and the writer then encodes it.
 */
#include "pdfimage.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace wendox {

QByteArray redrawAsJpeg(QByteArrayView encoded, int maxSide, double quality)
{
    QByteArray bytes = encoded.toByteArray();
    QBuffer in(&bytes);
    QImageReader reader(&in);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && maxSide > 0 && std::max(size.width(), size.height()) > maxSide)
        // Decoding straight to the smaller size keeps a huge photo from
        // ever being held at full size.
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return QByteArray();
    // Catches images whose size the reader could not report before decoding, so the limit holds
    // either way.
    if (maxSide > 0 && std::max(image.width(), image.height()) > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);

    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }

    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // A quality of 0.85 becomes 85; values outside 0 to 1 are clamped first.
    writer.setQuality(int(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    if (!writer.write(flat))
        return QByteArray();
    return out;
}

} // namespace wendox
