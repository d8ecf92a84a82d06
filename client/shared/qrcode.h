#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

class QPainter;

namespace wendox {

enum class QrErrorCorrection { Low, Medium, Quartile, High };

// A QR code of the text (as UTF-8), black on white, exactly widthPx pixels
// square including a quiet zone of marginModules modules on each side. Modules
// are spread over the pixels as evenly as the width allows. A null image when
// the text does not fit in a QR code or the width is too small to draw one
// pixel per module.
QImage qrCodeImage(const QString &text, int widthPx, int marginModules,
                   QrErrorCorrection level = QrErrorCorrection::Medium);

// Modules across the code of the text including the margin on both sides; 0
// when the text does not fit in a QR code.
int qrCodeModuleCount(const QString &text, int marginModules,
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

// The print view of the QR code dialog, laid out in its own 400 × 600 pixels:
// the label (or title) 24 px bold, the sublabel 14 px grey, the code 300 × 300
// and the address 11 px grey, centred one below the other.
inline constexpr QSize qrPrintViewSize{400, 600};
// Its title: "QR Code - {label or title}".
QString qrPrintTitle(const QrSheet &sheet);
// Draws the view at the painter's origin in view pixels (scale the painter to
// fit it on a page). False, with nothing drawn, when no code can be made.
bool drawQrPrintView(QPainter &painter, const QrSheet &sheet);
// The view as an image of qrPrintViewSize × scale; null when no code can be made.
QImage qrPrintViewImage(const QrSheet &sheet, int scale = 1);

} // namespace wendox
