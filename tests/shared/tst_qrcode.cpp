// QR images, checked by decoding them with an independent reader (zxing-cpp).

#include "qrcode.h"

#include <QTest>
#include <ZXing/ReadBarcode.h>

using namespace wendox;
using namespace Qt::StringLiterals;

// Registers the error-correction enum with Qt's meta-type system so it can be a QTest data column
// and be read back with QFETCH.
Q_DECLARE_METATYPE(wendox::QrErrorCorrection)

namespace {

// What the independent reader returned; both strings stay empty when it found no code, so a failed
// decode shows up as a QCOMPARE mismatch.
struct Decoded {
    QString text;
    QString level;
};

// Hands the image to zxing-cpp as 8-bit luminance, limited to QR codes and without its
// extra-effort search, so a code that only decodes with difficulty fails the test.
Decoded decode(const QImage &image)
{
    // The grey copy must outlive the view below, which only points at its bits; the stride is
    // passed on because Qt pads each scan line to a multiple of four bytes.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    const ZXing::Result result = ZXing::ReadBarcode(
        view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode).setTryHarder(false));
    if (!result.isValid())
        return {};
    // ecLevel gives the correction level as a letter such as "M", which the tests compare with
    // their levelName column.
    return {QString::fromStdString(result.text()), QString::fromStdString(result.ecLevel())};
}

struct Border {
    int top = -1;    // white rows above the code
    int left = -1;   // white columns left of its top-left finder pattern
    int bottom = -1; // white rows below it
    int finder = 0;  // width of the finder pattern's top edge: 7 modules
};

// Measures the quiet zone in pixels: the first black pixel in the topmost dark row is the top-left
// corner of the top-left finder pattern, and the run of black from there is its seven-module top
// edge. Only pure black (grey 0) counts, which decodesBack checks every pixel for before
// measuring.
Border border(const QImage &image)
{
    Border b;
    for (int y = 0; y < image.height() && b.top < 0; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) == 0) {
                b.top = y;
                b.left = x;
                // Counts black pixels up to the first non-black one or the right edge; with
                // modules of 10 pixels the finder comes to 70.
                while (x < image.width() && qGray(image.pixel(x, y)) == 0) {
                    ++b.finder;
                    ++x;
                }
                break;
            }
    for (int y = image.height() - 1; y >= 0 && b.bottom < 0; --y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) == 0) {
                b.bottom = image.height() - 1 - y;
                break;
            }
    return b;
}

} // namespace

class TestQrCode : public QObject {
    Q_OBJECT

private slots:
    void decodesBack_data();
    void decodesBack();
    void refusesWhatCannotBeDrawn_data();
    void refusesWhatCannotBeDrawn();
    void printView_data();
    void printView();
};

void TestQrCode::decodesBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("margin");
    QTest::addColumn<QrErrorCorrection>("level");
    QTest::addColumn<QString>("levelName");

    QTest::newRow("dialog: address, 300 px, margin 2")
        << u"https://app.example.com/org123-p/proj456/permits"_s << 300 << 2 << QrErrorCorrection::Medium
        << u"M"_s;
    QTest::newRow("enrolment: 240 px, margin 1, level M")
        << u"wendox://enrol?code=ABCD-1234&device=x"_s << 240 << 1 << QrErrorCorrection::Medium << u"M"_s;
    QTest::newRow("non-Latin text in UTF-8")
        << u"Baustelle Süd – 東京 现场 ✓"_s << 300 << 2 << QrErrorCorrection::Quartile << u"Q"_s;
    QTest::newRow("long text, high correction")
        << QString(400, u'x') << 600 << 4 << QrErrorCorrection::High << u"H"_s;
    QTest::newRow("low correction") << u"0123456789"_s << 101 << 0 << QrErrorCorrection::Low << u"L"_s;
}

void TestQrCode::decodesBack()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(int, margin);
    QFETCH(QrErrorCorrection, level);
    QFETCH(QString, levelName);

    const QImage image = qrCodeImage(text, width, margin, level);
    QCOMPARE(image.size(), QSize(width, width));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int g = qGray(image.pixel(x, y));
            // Only pure black or white is allowed, with no grey edges, which the border measure
            // also relies on.
            QVERIFY(g == 0 || g == 255);
        }

    // The border is the margin in modules, a module being width / modules
    // pixels rounded either way.
    const Border b = border(image);
    QCOMPARE(b.left, b.top);
    // The bottom may differ by a pixel because modules are rounded to whole pixels.
    QVERIFY(qAbs(b.bottom - b.top) <= 1);
    // Expected border: margin modules of finder/7 pixels each. With finder 70 and margin 2 that is
    // 20, and anything from 17 to 23 passes, a pixel of rounding per module plus one.
    QVERIFY2(qAbs(b.top - margin * b.finder / 7.0) <= margin + 1, qPrintable(QString::number(b.top)));

    // zxing needs a quiet zone to find the code: add one when there is none.
    QImage framed(width + 40, width + 40, QImage::Format_Grayscale8);
    framed.fill(255);
    for (int y = 0; y < width; ++y)
        for (int x = 0; x < width; ++x)
            framed.setPixel(x + 20, y + 20, image.pixel(x, y));
    // Images with a margin are decoded as drawn; only margin 0 is read from the framed copy with
    // its 20-pixel white border.
    const Decoded decoded = decode(margin >= 1 ? image : framed);
    QCOMPARE(decoded.text, text);
    QCOMPARE(decoded.level, levelName);

    // The PNG must hold the same pixels as qrCodeImage with the same arguments; both are converted
    // to grey so their image formats don't affect the comparison.
    const QByteArray png = qrCodePng(text, width, margin, level);
    QVERIFY(png.startsWith("\x89PNG"));
    QCOMPARE(QImage::fromData(png).convertToFormat(QImage::Format_Grayscale8),
             image.convertToFormat(QImage::Format_Grayscale8));
}

// Each row can't be drawn: text beyond what a code holds, fewer pixels than modules, or a negative
// margin.
void TestQrCode::refusesWhatCannotBeDrawn_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("margin");

    QTest::newRow("more than a code holds") << QString(3000, u'x') << 300 << 2;
    QTest::newRow("fewer pixels than modules") << u"https://example.com"_s << 20 << 2;
    QTest::newRow("negative margin") << u"https://example.com"_s << 300 << -1;
}

void TestQrCode::refusesWhatCannotBeDrawn()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(int, margin);
    // Refusal is signalled by a null image and an empty PNG, here with the default error
    // correction.
    QVERIFY(qrCodeImage(text, width, margin).isNull());
    QVERIFY(qrCodePng(text, width, margin).isEmpty());
}

void TestQrCode::printView_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("sublabel");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("printTitle"); // empty: nothing can be printed

    const QString address = u"https://app.example.com/public/org-1/proj-2/permits?token=abc"_s;
    QTest::newRow("label and sublabel")
        << u"Permits"_s << u"Riverside Towers"_s << u"Scan to view the permits register"_s << address
        << u"QR Code - Riverside Towers"_s;
    QTest::newRow("title when there is no label")
        << u"Site sign-in"_s << QString() << QString() << address << u"QR Code - Site sign-in"_s;
    QTest::newRow("long texts wrap")
        << u"t"_s << u"A project name that is much too long for one line of the view"_s << QString(200, u's')
        << address + QString(120, u'x')
        << u"QR Code - A project name that is much too long for one line of the view"_s;
    // An address too long for a code still gets a print title from its label, "QR Code - l", but
    // no view.
    QTest::newRow("address too long for a code")
        << u"t"_s << u"l"_s << QString() << QString(3000, u'x') << QString();
}

void TestQrCode::printView()
{
    QFETCH(QString, title);
    QFETCH(QString, label);
    QFETCH(QString, sublabel);
    QFETCH(QString, address);
    QFETCH(QString, printTitle);

    const QrSheet sheet{title, label, sublabel, address};
    QCOMPARE(qrPrintTitle(sheet), printTitle.isEmpty() ? u"QR Code - l"_s : printTitle);
    const QImage view = qrPrintViewImage(sheet, 2);
    if (printTitle.isEmpty()) {
        QVERIFY(view.isNull());
        return;
    }
    // The view has a fixed 800 by 1200 size whatever the length of its texts, so the wrapping row
    // is checked too.
    QCOMPARE(view.size(), QSize(800, 1200));
    view.save(QStringLiteral(WENDOX_SAMPLE_DIR "/qr-print-view-") +
              QString::fromLatin1(QTest::currentDataTag()).left(4) + u".png"_s);
    // The code, 300 view pixels with its margin, is centred across the view.
    const QImage grey = view.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::Result found =
        ZXing::ReadBarcode(ZXing::ImageView(grey.constBits(), grey.width(), grey.height(),
                                            ZXing::ImageFormat::Lum, int(grey.bytesPerLine())),
                           ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    QVERIFY(found.isValid());
    QCOMPARE(QString::fromStdString(found.text()), address);
    const ZXing::Position corners = found.position();
    const int left = std::min(corners.topLeft().x, corners.bottomLeft().x);
    const int right = std::max(corners.topRight().x, corners.bottomRight().x);
    // The code's centre must lie within 3 pixels of 400, the middle of the 800-pixel-wide view.
    QVERIFY2(qAbs((left + right) / 2 - 400) <= 3, qPrintable(u"%1..%2"_s.arg(left).arg(right)));
    QVERIFY2(right - left > 480 && right - left < 600, qPrintable(u"%1..%2"_s.arg(left).arg(right)));
    // Nothing is drawn in the view's side padding.
    for (int y = 0; y < view.height(); ++y)
        for (int x : {0, 39, 761, 799})
            QCOMPARE(qGray(view.pixel(x, y)), 255);
}

QTEST_MAIN(TestQrCode)
#include "tst_qrcode.moc"
