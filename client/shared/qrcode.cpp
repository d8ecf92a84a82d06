/*
 * Builds QR codes with libqrencode and delivers them as an image, a PNG, a one-page PDF sheet or a
 * print view. qrCodeImage is the core: it encodes the text's UTF-8 bytes and maps each output
 * pixel to a module, so the code fills the requested width exactly inside a white quiet zone of
 * marginModules. The sheet and the print view each use a 300-pixel code with a 2-module margin and
 * arrange the heading, optional sublabel, code and address around it. qrPrintViewImage renders the
 * print view at an integer scale.
 */
#include "qrcode.h"

#include "pdfdocument.h"

#include <QBuffer>
#include <QPainter>
#include <QTextOption>
#include <QUrl>
#include <memory>
#include <qrencode.h>

namespace wendox {

namespace {

// Maps the enum onto libqrencode's levels; a value outside the four falls back to medium.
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

// Deleter that lets the unique_ptr release the encoder's result with QRcode_free on every return
// path.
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
    // Example: a 25-module code with a 2-module margin needs 29 modules, so widthPx must be at
    // least 29 or some module would get no pixel.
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
            // Only the lowest bit of each module byte marks a dark module; the other bits carry
            // libqrencode's own flags.
            if (mx >= 0 && mx < code->width && (row[mx] & 1))
                line[x] = 0;
        }
    }
    return image;
}

// Encodes the text only to learn the symbol's width; 0 means it cannot be encoded or the margin is
// negative.
int qrCodeModuleCount(const QString &text, int marginModules, QrErrorCorrection level)
{
    if (marginModules < 0)
        return 0;
    const QByteArray utf8 = text.toUtf8();
    const std::unique_ptr<QRcode, QrCodeFree> code(QRcode_encodeData(
        int(utf8.size()), reinterpret_cast<const unsigned char *>(utf8.constData()), 0, toLevel(level)));
    return code ? code->width + 2 * marginModules : 0;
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
    // Texts wrap within 20 mm of each side.
    const double textWidth = doc.pageWidth() - 40;

    double y = 30;
    doc.setFont(PdfFontStyle::Bold, 22);
    doc.setTextGrey(0);
    // wrappedText returns the y after the heading's last line, so a long heading pushes everything
    // below it down.
    y = doc.wrappedText(centre, y, heading, textWidth, 9, PdfAlign::Center);

    if (!sheet.sublabel.isEmpty()) {
        doc.setFont(PdfFontStyle::Normal, 12);
        doc.setTextGrey(100);
        y = doc.wrappedText(centre, y, sheet.sublabel, textWidth, 6, PdfAlign::Center);
        y += 6;
    }

    const double size = 150;
    doc.image(code, QRectF(centre - size / 2, y, size, size));
    // 150 mm of code plus an 8 mm gap down to the caption's baseline.
    y += 158;

    doc.setFont(PdfFontStyle::Normal, 11);
    doc.setTextGrey(80);
    doc.text(centre, y, QStringLiteral("Scan to access"), PdfAlign::Center);
    y += 8;

    // A long address is wrapped rather than run off the page.
    doc.setFont(PdfFontStyle::Normal, 9);
    doc.setTextGrey(150);
    const QUrl url(sheet.address);
    // Only an http or https address becomes a link, and every wrapped line links to the whole
    // address.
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

QString qrPrintTitle(const QrSheet &sheet)
{
    return QStringLiteral("QR Code - %1").arg(sheet.label.isEmpty() ? sheet.title : sheet.label);
}

bool drawQrPrintView(QPainter &painter, const QrSheet &sheet)
{
    const QImage code = qrCodeImage(sheet.address, 300, 2);
    if (code.isNull())
        return false;

    const double width = qrPrintViewSize.width();
    const double padding = 20;
    const double textWidth = width - 2 * padding;
    const QString heading = sheet.label.isEmpty() ? sheet.title : sheet.label;

    QFont labelFont(QStringLiteral("Sans Serif"));
    labelFont.setPixelSize(24);
    labelFont.setBold(true);
    QFont sublabelFont(labelFont);
    sublabelFont.setBold(false);
    sublabelFont.setPixelSize(14);
    QFont addressFont(sublabelFont);
    addressFont.setPixelSize(11);

    // Measure first so the whole column can be centred on the page.
    struct Block {
        QFont font;
        QColor colour;
        QString text;
        QTextOption::WrapMode wrap;
        double gapAfter;
        QRectF box;
    };
    QList<Block> before;
    if (!heading.isEmpty())
        before.append(
            {labelFont, QColor(0, 0, 0), heading, QTextOption::WrapAtWordBoundaryOrAnywhere, 8, {}});
    if (!sheet.sublabel.isEmpty())
        before.append({sublabelFont,
                       QColor(102, 102, 102),
                       sheet.sublabel,
                       QTextOption::WrapAtWordBoundaryOrAnywhere,
                       8,
                       {}});
    // An address has no spaces to break at: wrap it anywhere.
    Block address{addressFont, QColor(153, 153, 153), sheet.address, QTextOption::WrapAnywhere, 0, {}};

    // The 10000-high column is only for measuring, so no text is clipped while its height is
    // found.
    const QRectF column(padding, 0, textWidth, 10000);
    const auto option = [](const Block &b) {
        QTextOption o(Qt::AlignHCenter);
        o.setWrapMode(b.wrap);
        return o;
    };
    double total = 0;
    for (Block &b : before) {
        painter.setFont(b.font);
        b.box = painter.boundingRect(column, b.text, option(b));
        total += b.box.height() + b.gapAfter;
    }
    const double codeSide = 300;
    const double codeGap = 12;
    // 8 is the gap above the code and codeGap the gap below it, matching the steps taken while
    // drawing.
    total += 8 + codeSide + codeGap;
    painter.setFont(address.font);
    address.box = painter.boundingRect(column, address.text, option(address));
    total += address.box.height();

    // Centres the column vertically but never starts above the padding when the column is taller
    // than the view.
    double y = std::max(padding, (qrPrintViewSize.height() - total) / 2);
    // save and restore leave the caller's font and pen as they were.
    painter.save();
    for (const Block &b : std::as_const(before)) {
        painter.setFont(b.font);
        painter.setPen(b.colour);
        painter.drawText(QRectF(padding, y, textWidth, b.box.height()), b.text, option(b));
        y += b.box.height() + b.gapAfter;
    }
    y += 8;
    painter.drawImage(QRectF((width - codeSide) / 2, y, codeSide, codeSide), code);
    y += codeSide + codeGap;
    painter.setFont(address.font);
    painter.setPen(address.colour);
    painter.drawText(QRectF(padding, y, textWidth, address.box.height()), address.text, option(address));
    painter.restore();
    return true;
}

QImage qrPrintViewImage(const QrSheet &sheet, int scale)
{
    // An address that cannot be encoded gives a null image before any painting; scale multiplies
    // the view's size so text and code stay sharp.
    if (scale < 1 || qrCodeModuleCount(sheet.address, 2) == 0)
        return QImage();
    QImage image(qrPrintViewSize * scale, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    if (!drawQrPrintView(painter, sheet))
        return QImage();
    return image;
}

} // namespace wendox
