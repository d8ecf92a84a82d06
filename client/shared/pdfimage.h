#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace wendox {

// Decodes an image (JPEG, PNG, GIF, BMP, WebP where Qt reads it), scales it so
// its longer side is at most maxSide pixels (never enlarging), lays
// transparent parts on white and encodes it as JPEG of the given quality
// (0 to 1). Reports put logos (400 px) and photos (600 px) through this to
// keep their PDFs small. Returns nothing for bytes that are not an image.
QByteArray redrawAsJpeg(QByteArrayView encoded, int maxSide, double quality = 0.85);

} // namespace wendox
