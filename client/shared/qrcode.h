#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace wendox {

enum class QrErrorCorrection { Low, Medium, Quartile, High };

// A QR code of the text (as UTF-8), black on white, exactly widthPx pixels
// square including a quiet zone of marginModules modules on each side. Modules
// are spread over the pixels as evenly as the width allows. A null image when
// the text does not fit in a QR code or the width is too small to draw one
// pixel per module.
QImage qrCodeImage(const QString &text, int widthPx, int marginModules,
                   QrErrorCorrection level = QrErrorCorrection::Medium);

// The same as PNG bytes; empty on failure.
QByteArray qrCodePng(const QString &text, int widthPx, int marginModules,
                     QrErrorCorrection level = QrErrorCorrection::Medium);

// The printable sheet of the QR code dialog: one A4 page with the label (or,
// without one, the title), the sublabel, the code of the address, "Scan to
// access" and the address. Returns the PDF, or nothing when no code could be
// made of the address.
struct QrSheet {
    QString title;
    QString label;
    QString sublabel;
    QString address;
};
QByteArray qrSheetPdf(const QrSheet &sheet);

} // namespace wendox
