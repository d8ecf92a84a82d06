// The signature pad offscreen: strokes drawn with the mouse, the PNG data URL
// it gives (read back as an image), clearing, and presses that draw nothing.

#include "quickitems.h"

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

// Registers the statically linked Wendox.Ui QML plugin for the window built in load.
Q_IMPORT_QML_PLUGIN(Wendox_UiPlugin)

using namespace Qt::StringLiterals;
using wendox::test::findItem;

using Stroke = QList<QPoint>;
// Lets a list of strokes be a test data column; each stroke is a list of points in the pad's
// coordinates.
Q_DECLARE_METATYPE(QList<Stroke>)

namespace {

// Every non-empty result of toDataURL must start with this prefix.
const QString prefix = u"data:image/png;base64,"_s;

// Returns a null image when the prefix is missing or the decoded bytes do not begin with the PNG
// signature, so a malformed URL fails the size check in draws.
QImage fromDataUrl(const QString &url)
{
    if (!url.startsWith(prefix))
        return QImage();
    const QByteArray png = QByteArray::fromBase64(url.mid(prefix.size()).toLatin1());
    if (!png.startsWith("\x89PNG"))
        return QImage();
    return QImage::fromData(png, "PNG");
}

// True when any pixel in the square of the given radius around p is darker than grey 100. Radius 2
// checks a 5 by 5 block of 25 pixels, and pixels outside the image are skipped, so points near an
// edge are allowed.
bool inked(const QImage &image, QPoint p, int radius = 2)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint q = p + QPoint(dx, dy);
            if (image.rect().contains(q) && qGray(image.pixel(q)) < 100)
                return true;
        }
    return false;
}

} // namespace

// draws is the only test: each row's strokes are replayed with the mouse, then the result, the ink
// and the clear button are checked.
class TestSignaturePad : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void draws_data();
    void draws();

private:
    bool load(const QByteArray &pad);
    QQuickItem *item(const QString &name) const;

    QQmlEngine *m_engine = nullptr;
    std::unique_ptr<QQuickWindow> m_window;
};

void TestSignaturePad::init()
{
    QTest::failOnWarning(QRegularExpression(u"qrc:|\\.qml|TypeError|ReferenceError|Binding loop"_s));
    m_engine = new QQmlEngine(this);
    m_engine->addImportPath(u"qrc:/"_s);
}

void TestSignaturePad::cleanup()
{
    // The window goes before the engine that created it.
    m_window.reset();
    delete m_engine;
    m_engine = nullptr;
}

bool TestSignaturePad::load(const QByteArray &pad)
{
    QQmlComponent component(m_engine);
    component.setData(R"(
import QtQuick
import Wendox.Ui
Window {
    width: 560; height: 260
    color: Theme.background
    )" + pad + R"(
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
    return QTest::qWaitForWindowExposed(static_cast<QWindow *>(m_window.get()));
}

QQuickItem *TestSignaturePad::item(const QString &name) const
{
    QQuickItem *found = findItem(m_window->contentItem(), name);
    if (!found)
        qFatal("no item named %s", qPrintable(name));
    return found;
}

void TestSignaturePad::draws_data()
{
    QTest::addColumn<QByteArray>("pad");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QList<Stroke>>("strokes"); // in the pad's coordinates
    QTest::addColumn<QList<QPoint>>("ink");     // where the image must be inked
    QTest::addColumn<int>("thinAt");            // a column one stroke crosses once

    // The zigzag ends in a flat run from (260, 100) to (420, 100), so the first row's ink point
    // (340, 100) lies on it.
    const Stroke zigzag{{40, 150}, {80, 60}, {120, 150}, {160, 60}, {200, 150}, {260, 100}, {420, 100}};
    // (380, 165) lies on the second stroke: from (300, 160) to (460, 170) the line rises 10 over
    // 160, so at x 380 it is at 165. Column 440 is past the zigzag's end at 420, so only that
    // stroke crosses it, near y 169.
    QTest::newRow("default size, two strokes")
        << QByteArray("SignaturePad { objectName: \"pad\"; x: 20; y: 20 }") << QSize(500, 200)
        << Qt::LeftButton << QList<Stroke>{zigzag, {{300, 160}, {460, 170}}}
        << QList<QPoint>{{40, 150}, {420, 100}, {340, 100}, {380, 165}, {460, 170}} << 440;
    // The second stroke is a single point, pressed and released without moves, and it must still
    // leave a dot at (160, 20). Column 90 meets only the first segment, at y 60.
    QTest::newRow("sized pad, a tap leaves a dot")
        << QByteArray("SignaturePad { objectName: \"pad\"; x: 20; y: 20; width: 320; height: 120 }")
        << QSize(320, 120) << Qt::LeftButton << QList<Stroke>{{{30, 30}, {150, 90}, {290, 30}}, {{160, 20}}}
        << QList<QPoint>{{30, 30}, {290, 30}, {160, 20}} << 90;
    // Right-button presses draw nothing, so the ink list is empty and thinAt is unused.
    QTest::newRow("right button draws nothing")
        << QByteArray("SignaturePad { objectName: \"pad\"; x: 20; y: 20 }") << QSize(500, 200)
        << Qt::RightButton << QList<Stroke>{zigzag} << QList<QPoint>() << 0;
}

void TestSignaturePad::draws()
{
    QFETCH(QByteArray, pad);
    QFETCH(QSize, size);
    QFETCH(Qt::MouseButton, button);
    QFETCH(QList<Stroke>, strokes);
    QFETCH(QList<QPoint>, ink);
    QFETCH(int, thinAt);
    QVERIFY(load(pad));

    QObject *root = item(u"pad"_s);
    // Before any stroke the pad is empty, toDataURL gives an empty string and the clear button is
    // hidden.
    QCOMPARE(root->property("isEmpty").toBool(), true);
    QVariant result;
    QVERIFY(QMetaObject::invokeMethod(root, "toDataURL", Q_RETURN_ARG(QVariant, result)));
    QCOMPARE(result.toString(), QString());
    QVERIFY(!item(u"padClear"_s)->isVisible());

    QSignalSpy ended(root, SIGNAL(strokeEnded()));
    // The pads sit at x 20, y 20 in the window, so this origin turns pad coordinates into window
    // coordinates.
    const QPoint origin(20, 20);
    for (const Stroke &stroke : strokes) {
        QTest::mousePress(m_window.get(), button, {}, origin + stroke.first());
        for (qsizetype i = 1; i < stroke.size(); ++i) {
            // Several moves between the points, as a real pen sends them.
            const QPoint from = stroke[i - 1];
            const QPoint to = stroke[i];
            for (int step = 1; step <= 8; ++step)
                QTest::mouseMove(m_window.get(), origin + from + (to - from) * step / 8);
        }
        QTest::mouseRelease(m_window.get(), button, {}, origin + stroke.last());
    }

    QVERIFY(QMetaObject::invokeMethod(root, "toDataURL", Q_RETURN_ARG(QVariant, result)));
    // An empty ink list marks presses that should draw nothing: the pad stays empty, no
    // strokeEnded is emitted and the result is empty.
    if (ink.isEmpty()) {
        QCOMPARE(root->property("isEmpty").toBool(), true);
        QCOMPARE(ended.size(), 0);
        QCOMPARE(result.toString(), QString());
        return;
    }
    QCOMPARE(root->property("isEmpty").toBool(), false);
    // One strokeEnded per stroke, the single-point tap included.
    QCOMPARE(ended.size(), strokes.size());
    const QImage image = fromDataUrl(result.toString());
    // The PNG has the pad's own size: 500 by 200 by default, or 320 by 120 when the pad is sized.
    QCOMPARE(image.size(), size);
    for (const QPoint &p : std::as_const(ink))
        QVERIFY2(inked(image, p), qPrintable(u"%1,%2"_s.arg(p.x()).arg(p.y())));
    // White away from the strokes, and the pen is thin: 2.5 px.
    QCOMPARE(qGray(image.pixel(5, size.height() - 5)), 255);
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        if (qGray(image.pixel(thinAt, y)) < 128)
            ++dark;
    // In the thinAt column, 2 to 4 pixels darker than grey 128 fit a 2.5 px pen crossing once; a
    // thicker pen or a second crossing gives more.
    QVERIFY2(dark >= 2 && dark <= 4, qPrintable(QString::number(dark)));
    // Named by width, giving signature-pad-500.png and signature-pad-320.png; the right-button row
    // returned before this point.
    m_window->grabWindow().save(QStringLiteral(WENDOX_SCREENSHOT_DIR "/signature-pad-") +
                                QString::number(size.width()) + u".png"_s);

    // Clicks 10 px into the clear button, which is visible now that there is ink; afterwards the
    // pad is empty and toDataURL gives an empty string again.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
                      item(u"padClear"_s)->mapToScene(QPointF(10, 10)).toPoint());
    QCOMPARE(root->property("isEmpty").toBool(), true);
    QVERIFY(QMetaObject::invokeMethod(root, "toDataURL", Q_RETURN_ARG(QVariant, result)));
    QCOMPARE(result.toString(), QString());
}

QTEST_MAIN(TestSignaturePad)
#include "tst_signaturepad.moc"
