// The QR code dialog offscreen: what it shows for an address, copying with
// its tick, and the PDF sheet saved through a recording transport. The code
// on screen is read back with zxing-cpp.

#include "faketransport.h"
#include "pdftools.h"
#include "platform.h"
#include "quickitems.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <ZXing/ReadBarcode.h>

// Registers the statically linked Wendox.Core QML plugin for the window built in load.
Q_IMPORT_QML_PLUGIN(Wendox_CorePlugin)

using namespace wendox;
using namespace Qt::StringLiterals;
using wendox::test::findItem;

namespace {

// The address given to the dialogs; the decoded code, the copied text, the shown address and the
// sheet's last line are all compared against it.
const QString address = u"https://app.example.com/public/org-1/proj-2/permits?token=Zx81"_s;

// Keeps what was saved; fails the write when told to.
class RecordingTransport : public test::FakeTransport {
public:
    // The default path the dialog passed to chooseSavePath; it stays empty until the dialog asks.
    QString suggested;
    // The bytes of the last successful write, later parsed as the PDF sheet.
    QByteArray written;
    // When true, writeFile fails with "Disk full" and keeps nothing.
    bool failWrite = false;

    QString serviceBaseUrl() const override { return u"https://service.test"_s; }
    // Every service request fails with "offline".
    QCoro::Task<Result<ServiceResponse>> send(ServiceRequest) override
    {
        co_return Result<ServiceResponse>::failure(u"offline"_s);
    }
    // Records the suggested name and answers as if the user picked it under /home/user/, so a save
    // of Gate 3.pdf lands at /home/user/Gate 3.pdf.
    QCoro::Task<Result<QString>> chooseSavePath(QString defaultPath, QList<FileFilter>) override
    {
        suggested = defaultPath;
        co_return u"/home/user/"_s + defaultPath;
    }
    QCoro::Task<Result<void>> writeFile(QString, QByteArray bytes) override
    {
        if (failWrite)
            co_return Result<void>::failure(u"Disk full"_s);
        written = bytes;
        co_return Result<void>();
    }
};

// Reads a QR code from an image with zxing-cpp and returns its text. When no code is found it
// returns an empty string, so a failed read shows up as an empty actual value in the compare.
QString decode(const QImage &image)
{
    // Converted to 8-bit grey so the buffer matches the one-byte-per-pixel Lum format handed to
    // zxing.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::Result result =
        ZXing::ReadBarcode(ZXing::ImageView(grey.constBits(), grey.width(), grey.height(),
                                            ZXing::ImageFormat::Lum, int(grey.bytesPerLine())),
                           ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    return result.isValid() ? QString::fromStdString(result.text()) : QString();
}

// Searches the item tree depth first for an item whose text property equals text. An item whose
// isVisible is false doesn't match, though its children are still searched.
bool showsText(QQuickItem *root, const QString &text)
{
    if (root->isVisible() && root->property("text").toString() == text)
        return true;
    const QList<QQuickItem *> children = root->childItems();
    return std::any_of(children.begin(), children.end(), [&](QQuickItem *c) { return showsText(c, text); });
}

} // namespace

// Each test builds a window through load, which also opens the dialog; cleanup removes the window,
// the engine and any installed transport.
class TestQrCodeDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void shows_data();
    void shows();
    void copyShowsTickForTwoSeconds();
    void downloadsSheet_data();
    void downloadsSheet();

private:
    bool load(const QByteArray &dialog);
    QQuickItem *item(const QString &name) const;
    void click(const QString &name);
    QImage grab(const QString &file);

    QQmlEngine *m_engine = nullptr;
    std::unique_ptr<QQuickWindow> m_window;
};

void TestQrCodeDialog::init()
{
    // Any warning naming a qrc: URL, a .qml file, a TypeError, a ReferenceError or a binding loop
    // fails the test.
    QTest::failOnWarning(QRegularExpression(u"qrc:|\\.qml|TypeError|ReferenceError|Binding loop"_s));
    m_engine = new QQmlEngine(this);
    m_engine->addImportPath(u"qrc:/"_s);
}

void TestQrCodeDialog::cleanup()
{
    // Whatever the test showed, no text read its text as markup.
    const QStringList markup = wendox::test::markupTextsInWindows();
    // The markup list is taken before the window goes; the check comes last, so a failure still
    // leaves everything torn down.
    m_window.reset();
    delete m_engine;
    m_engine = nullptr;
    // Clears the transport so a recording transport installed by downloadsSheet does not carry
    // over into the next test.
    installTransport(nullptr);
    QVERIFY2(markup.isEmpty(), qPrintable(markup.join(u'\n')));
}

// A window holding the dialog (objectName "qr"), opened.
bool TestQrCodeDialog::load(const QByteArray &dialog)
{
    // The dialog snippet is spliced between the window's properties and its ToastHost, so a
    // snippet can refer to the host by its id toastHost, as the failing download row does.
    QQmlComponent component(m_engine);
    component.setData(R"(
import QtQuick
import Wendox.Core
import Wendox.Ui
Window {
    width: 520; height: 720
    color: Theme.background
    property alias toasts: toastHost
    )" + dialog + R"(
    ToastHost { id: toastHost; objectName: "toasts" }
})",
                      QUrl(u"qrc:/test/Window.qml"_s));
    std::unique_ptr<QObject> object(component.create());
    if (!object) {
        qWarning() << component.errors();
        return false;
    }
    m_window.reset(qobject_cast<QQuickWindow *>(object.release()));
    if (!m_window)
        return false;
    m_window->show();
    if (!QTest::qWaitForWindowExposed(static_cast<QWindow *>(m_window.get())))
        return false;
    // The dialog is found by the objectName qr, which every snippet sets; without it, load returns
    // false.
    QObject *qr = m_window->findChild<QObject *>(u"qr"_s);
    if (!qr)
        return false;
    // Opens the dialog and waits until its opened property turns true, then waits for polish, so
    // geometry is settled before the tests read it.
    QMetaObject::invokeMethod(qr, "open");
    return QTest::qWaitFor([qr] { return qr->property("opened").toBool(); }) &&
           QQuickTest::qWaitForPolish(m_window.get());
}

QQuickItem *TestQrCodeDialog::item(const QString &name) const
{
    // Looks among QObject children first, then walks the visual tree from the content item; a name
    // found in neither stops the whole run through qFatal.
    auto *found = m_window->findChild<QQuickItem *>(name);
    if (!found)
        found = findItem(m_window->contentItem(), name);
    if (!found)
        qFatal("no item named %s", qPrintable(name));
    return found;
}

// Waits for polish so the target's geometry is current and refuses hidden or disabled targets. It
// then clicks the centre in scene coordinates: an item at (100, 600) sized 80 by 40 is clicked at
// (140, 620).
void TestQrCodeDialog::click(const QString &name)
{
    QVERIFY(QQuickTest::qWaitForPolish(m_window.get()));
    QQuickItem *target = item(name);
    QVERIFY2(target->isVisible() && target->isEnabled(), qPrintable(name));
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
}

QImage TestQrCodeDialog::grab(const QString &file)
{
    // Gives the window 50 ms to render pending changes before the grab.
    QTest::qWait(50);
    const QImage image = m_window->grabWindow();
    // An empty file name grabs without saving.
    if (!file.isEmpty())
        image.save(QStringLiteral(WENDOX_SCREENSHOT_DIR "/") + file);
    return image;
}

void TestQrCodeDialog::shows_data()
{
    QTest::addColumn<QByteArray>("dialog");
    QTest::addColumn<QString>("status");    // empty: the code is shown
    QTest::addColumn<QString>("shownText"); // the address under the code, when shown
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("screenshot");

    // A QML property line holding the shared address, appended to the rows that need it.
    const QByteArray url = "url: \"" + address.toUtf8() + "\"; ";
    QTest::newRow("address under the code")
        << QByteArray(
               "QrCodeDialog { objectName: \"qr\"; title: \"Site sign-in\"; description: \"Workers scan "
               "this at the gate.\"; label: \"Gate 3\"; " +
               url + "}")
        << QString() << address << QStringList{u"Print"_s} << u"qr-dialog-address.png"_s;
    // With allowCopy the address text under the code is hidden, and Copy and Download appear next
    // to Print.
    QTest::newRow("copying offered: address hidden, PDF named")
        << QByteArray("QrCodeDialog { objectName: \"qr\"; title: \"Permits\"; label: \"Riverside Towers\"; "
                      "sublabel: \"Scan to open\"; allowCopy: true; fileName: \"Riverside - Permits\"; " +
                      url + "}")
        << QString() << QString() << QStringList{u"Copy"_s, u"Print"_s, u"Download"_s} << QString();
    QTest::newRow("public register preset")
        << QByteArray(
               "PublicRegisterQrCodeDialog { objectName: \"qr\"; title: \"Permits Register\"; projectName: "
               "\"Riverside Towers\"; scanInstruction: \"Scan to view the current permits\"; " +
               url + "}")
        << QString() << QString() << QStringList{u"Copy"_s, u"Print"_s, u"Download"_s}
        << u"qr-dialog-public-register.png"_s;
    // Without a url the status reads Generating..., and all three buttons are shown but disabled.
    QTest::newRow("no address yet")
        << QByteArray(
               "QrCodeDialog { objectName: \"qr\"; title: \"Permits\"; allowCopy: true; fileName: \"x\" }")
        << u"Generating..."_s << QString() << QStringList{u"Copy"_s, u"Print"_s, u"Download"_s} << QString();
    // Three thousand extra characters are more than a QR code can hold. The status reports the
    // failure, the full address is still shown, and only Print is visible, disabled.
    QTest::newRow("address too long for a code")
        << QByteArray("QrCodeDialog { objectName: \"qr\"; title: \"Permits\"; url: \"https://x.test/" +
                      QByteArray(3000, 'a') + "\" }")
        << u"Failed to generate QR code"_s << u"https://x.test/"_s + QString(3000, u'a')
        << QStringList{u"Print"_s} << u"qr-dialog-failed.png"_s;
}

void TestQrCodeDialog::shows()
{
    QFETCH(QByteArray, dialog);
    QFETCH(QString, status);
    QFETCH(QString, shownText);
    QFETCH(QStringList, buttons);
    QFETCH(QString, screenshot);
    QVERIFY(load(dialog));

    // An empty status column means the code is ready: the status is hidden and the code is shown.
    const bool ready = status.isEmpty();
    QCOMPARE(item(u"qrStatus"_s)->isVisible(), !ready);
    if (!ready)
        QCOMPARE(item(u"qrStatus"_s)->property("text").toString(), status);
    QCOMPARE(item(u"qrCode"_s)->isVisible(), ready);
    QCOMPARE(item(u"qrAddress"_s)->isVisible(), !shownText.isEmpty());
    if (!shownText.isEmpty())
        QCOMPARE(item(u"qrAddress"_s)->property("text").toString(), shownText);
    // All three buttons are checked on every row, so a button missing from the row's list must be
    // hidden.
    for (const QString &button : {u"Copy"_s, u"Print"_s, u"Download"_s}) {
        QQuickItem *b = item(u"qr"_s + button);
        QCOMPARE(b->isVisible(), buttons.contains(button));
        // Nothing to copy, print or save without a code.
        QCOMPARE(b->isEnabled(), ready);
    }

    // Rows with an empty screenshot name grab without saving.
    const QImage shot = grab(screenshot);
    if (ready) {
        // The code on screen is 300 px and reads back as the address.
        QCOMPARE(item(u"qrCode"_s)->width(), 300.0);
        QCOMPARE(item(u"qrCode"_s)->height(), 300.0);
        // The whole window grab is decoded, so the code must be readable from the screen as it is
        // drawn.
        QCOMPARE(decode(shot), address);
    }
}

void TestQrCodeDialog::copyShowsTickForTwoSeconds()
{
    QVERIFY(load("QrCodeDialog { objectName: \"qr\"; title: \"Permits\"; allowCopy: true; url: \"" +
                 address.toUtf8() + "\" }"));
    // Seeds the clipboard so the compare below proves that the copy replaced it.
    QGuiApplication::clipboard()->setText(u"before"_s);
    QCOMPARE(item(u"qrCopy"_s)->property("glyph").toString(), QString());
    click(u"qrCopy"_s);
    QCOMPARE(QGuiApplication::clipboard()->text(), address);
    // The tick glyph U+2713 appears while the label stays Copy.
    QCOMPARE(item(u"qrCopy"_s)->property("glyph").toString(), u"\u2713"_s);
    QCOMPARE(item(u"qrCopy"_s)->property("text").toString(), u"Copy"_s);
    // After 1.7 s the tick is still there, and it must be gone within one more second, so it lasts
    // between 1.7 and 2.7 s.
    QTest::qWait(1700);
    QCOMPARE(item(u"qrCopy"_s)->property("glyph").toString(), u"\u2713"_s);
    QTRY_COMPARE_WITH_TIMEOUT(item(u"qrCopy"_s)->property("glyph").toString(), QString(), 1000);
}

void TestQrCodeDialog::downloadsSheet_data()
{
    QTest::addColumn<QByteArray>("dialog");
    QTest::addColumn<bool>("failWrite");
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QStringList>("sheetLines"); // the sheet's text, top to bottom

    const QByteArray url = "url: \"" + address.toUtf8() + "\"; ";
    // The preset suggests "projectName - title.pdf" and prints the project name, the instruction,
    // a fixed Scan to access line and the address.
    QTest::newRow("public register preset")
        << QByteArray(
               "PublicRegisterQrCodeDialog { objectName: \"qr\"; title: \"Permits Register\"; "
               "projectName: \"Riverside Towers\"; scanInstruction: \"Scan to view the current permits\"; " +
               url + "}")
        << false << u"Riverside Towers - Permits Register.pdf"_s
        << QStringList{u"Riverside Towers"_s, u"Scan to view the current permits"_s, u"Scan to access"_s,
                       address};
    // Without a label the title heads the sheet, and fileName gives the suggested name.
    QTest::newRow("title when there is no label")
        << QByteArray("QrCodeDialog { objectName: \"qr\"; title: \"Site sign-in\"; fileName: \"Gate 3\"; " +
                      url + "}")
        << false << u"Gate 3.pdf"_s << QStringList{u"Site sign-in"_s, u"Scan to access"_s, address};
    // toastHost is wired to the window's host so the error toast can be checked; no sheet is read
    // for this row.
    QTest::newRow("write fails: an error toast")
        << QByteArray(
               "QrCodeDialog { objectName: \"qr\"; title: \"Permits\"; fileName: \"Permits\"; toastHost: "
               "toastHost; " +
               url + "}")
        << true << u"Permits.pdf"_s << QStringList();
}

void TestQrCodeDialog::downloadsSheet()
{
    QFETCH(QByteArray, dialog);
    QFETCH(bool, failWrite);
    QFETCH(QString, suggested);
    QFETCH(QStringList, sheetLines);

    // The transport is installed before the window loads, and cleanup removes it.
    const auto transport = std::make_shared<RecordingTransport>();
    transport->failWrite = failWrite;
    installTransport(transport);
    QVERIFY(load(dialog));
    QObject *qr = m_window->findChild<QObject *>(u"qr"_s);
    // Old-style SIGNAL strings reach signals declared in QML by name.
    QSignalSpy saved(qr, SIGNAL(pdfSaved(QString)));
    QSignalSpy failed(qr, SIGNAL(pdfFailed(QString)));
    click(u"qrDownload"_s);
    // Exactly one outcome is expected: one pdfSaved or one pdfFailed.
    QTRY_COMPARE(saved.size() + failed.size(), 1);
    QCOMPARE(transport->suggested, suggested);
    if (failWrite) {
        // The dialog reports its own message, not the transport's Disk full text.
        QCOMPARE(failed.first().first().toString(), u"Failed to download PDF"_s);
        QTRY_VERIFY(showsText(item(u"toasts"_s), u"Failed to download PDF"_s));
        // The Download button leaves its busy state after the failure.
        QCOMPARE(item(u"qrDownload"_s)->property("busy").toBool(), false);
        return;
    }
    // The saved path is the one chooseSavePath returned.
    QCOMPARE(saved.first().first().toString(), u"/home/user/"_s + suggested);
    const QList<test::PdfTextPage> pages = test::pdfText(transport->written);
    // The sheet must be a single page.
    QCOMPARE(pages.size(), 1);
    QStringList lines;
    for (const test::PdfTextLine &line : pages[0].lines)
        lines.append(line.text);
    QCOMPARE(lines, sheetLines);
    // The first five characters of the data tag name the file, giving qr-sheet-publi.pdf and
    // qr-sheet-title.pdf; the failing row returned earlier and writes none.
    QFile out(QStringLiteral(WENDOX_SCREENSHOT_DIR "/qr-sheet-") +
              QString::fromLatin1(QTest::currentDataTag()).left(5) + u".pdf"_s);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(transport->written);
}

QTEST_MAIN(TestQrCodeDialog)
#include "tst_qrcodedialog.moc"
