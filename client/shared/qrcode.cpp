#include "qrcode.h"

#include "pdfdocument.h"

#include <QBuffer>
#include <QUrl>
#include <memory>
#include <qrencode.h>

namespace wendox {

namespace {

QRecLevel toLevel(QrErrorCorrection level)
{
    switch (level) {
    case QrErrorCorrection::Low:
        return QR_ECLEVEL_L;
    case QrErrorCorrection::Medium:
        return QR_ECLEVEL_M;
    case QrErrorCorrection::Quartile:
        return QR_ECLEVEL_Q;
    case QrErrorCorrection::High:
        return QR_ECLEVEL_H;
    }
    return QR_ECLEVEL_M;
}

struct QrCodeFree {
    void operator()(QRcode *code) const { QRcode_free(code); }
};

} // namespace

QImage qrCodeImage(const QString &text, int widthPx, int marginModules, QrErrorCorrection level)
{
    if (marginModules < 0 || widthPx <= 0)
        return QImage();
    const QByteArray utf8 = text.toUtf8();
    // Byte mode keeps every character as it is (the other modes would need
    // upper-case letters or digits only).
    const std::unique_ptr<QRcode, QrCodeFree> code(QRcode_encodeData(
        int(utf8.size()), reinterpret_cast<const unsigned char *>(utf8.constData()), 0, toLevel(level)));
    if (!code)
        return QImage();
    const int modules = code->width + 2 * marginModules;
    if (widthPx < modules)
        return QImage();

    QImage image(widthPx, widthPx, QImage::Format_Grayscale8);
    image.fill(255);
    // Pixel p belongs to module p × modules / width: every module gets the
    // floor or the ceiling of width / modules pixels.
    QList<int> moduleOf(widthPx);
    for (int p = 0; p < widthPx; ++p)
        moduleOf[p] = int(qint64(p) * modules / widthPx) - marginModules;
    for (int y = 0; y < widthPx; ++y) {
        const int my = moduleOf[y];
        if (my < 0 || my >= code->width)
            continue;
        uchar *line = image.scanLine(y);
        const unsigned char *row = code->data + qsizetype(my) * code->width;
        for (int x = 0; x < widthPx; ++x) {
            const int mx = moduleOf[x];
            if (mx >= 0 && mx < code->width && (row[mx] & 1))
                line[x] = 0;
        }
    }
    return image;
}

QByteArray qrCodePng(const QString &text, int widthPx, int marginModules, QrErrorCorrection level)
{
    const QImage image = qrCodeImage(text, widthPx, marginModules, level);
    if (image.isNull())
        return QByteArray();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return QByteArray();
    return out;
}

QByteArray qrSheetPdf(const QrSheet &sheet)
{
    // The dialog's own code: 300 px with a margin of 2 modules.
    const QImage code = qrCodeImage(sheet.address, 300, 2);
    if (code.isNull())
        return QByteArray();

    PdfDocument doc(PdfPageSize::A4Portrait);
    const QString heading = sheet.label.isEmpty() ? sheet.title : sheet.label;
    doc.setTitle(heading);
    const double centre = doc.pageWidth() / 2;
    const double textWidth = doc.pageWidth() - 40;

    double y = 30;
    doc.setFont(PdfFontStyle::Bold, 22);
    doc.setTextGrey(0);
    y = doc.wrappedText(centre, y, heading, textWidth, 9, PdfAlign::Center);

    if (!sheet.sublabel.isEmpty()) {
        doc.setFont(PdfFontStyle::Normal, 12);
        doc.setTextGrey(100);
        y = doc.wrappedText(centre, y, sheet.sublabel, textWidth, 6, PdfAlign::Center);
        y += 6;
    }

    const double size = 150;
    doc.image(code, QRectF(centre - size / 2, y, size, size));
    y += 158;

    doc.setFont(PdfFontStyle::Normal, 11);
    doc.setTextGrey(80);
    doc.text(centre, y, QStringLiteral("Scan to access"), PdfAlign::Center);
    y += 8;

    // A long address is wrapped rather than run off the page.
    doc.setFont(PdfFontStyle::Normal, 9);
    doc.setTextGrey(150);
    const QUrl url(sheet.address);
    const bool linkable =
        url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
    for (const QString &line : doc.splitText(sheet.address, textWidth)) {
        if (linkable)
            doc.textLink(centre, y, line, url, PdfAlign::Center);
        else
            doc.text(centre, y, line, PdfAlign::Center);
        y += 4;
    }
    return doc.finish();
}

} // namespace wendox
