// The kit's Chart offscreen: the chart gallery in both palettes (grabbed to
// PNG for looking at), drawn in the theme's chart colours; tool tips on hover
// and on the keyboard's point; the "No data" state.

#include "quickitems.h"

#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

// Registers the types of the statically linked Wendox.Ui QML plugin, so the window built in
// loadGallery can import them.
Q_IMPORT_QML_PLUGIN(Wendox_UiPlugin)

using namespace Qt::StringLiterals;
using wendox::test::findItem;

// Each slot runs with its own engine and window: init makes the engine, a test builds the window
// through loadGallery, and cleanup tears both down.
class TestChartGallery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void gallery_data();
    void gallery();
    void hoverShowsToolTip_data();
    void hoverShowsToolTip();
    void keyboardMovesBetweenPoints();
    void exportsPng();

private:
    bool loadGallery(bool dark);
    QQuickItem *item(const QString &name) const;
    QObject *toolTip(QQuickItem *chart) const;

    // Parented to the test object, but deleted and cleared in cleanup, so each test function
    // starts with a fresh engine.
    QQmlEngine *m_engine = nullptr;
    // Owns the window created from the gallery component; cleanup resets it before deleting the
    // engine, so the window's objects go before the engine that created them.
    std::unique_ptr<QQuickWindow> m_window;
};

void TestChartGallery::init()
{
    // Any warning that mentions a qrc: URL, a .qml file, a TypeError, a ReferenceError or a
    // binding loop fails the current test, so QML errors in the charts cannot pass silently.
    QTest::failOnWarning(QRegularExpression(u"qrc:|\\.qml|TypeError|ReferenceError|Binding loop"_s));
    m_engine = new QQmlEngine(this);
    // Adds the resource root to the paths searched for module imports such as Wendox.Ui.
    m_engine->addImportPath(u"qrc:/"_s);
}

void TestChartGallery::cleanup()
{
    // The markup texts are gathered while the window still exists; the check runs last, so a
    // failure there still leaves the window and engine destroyed.
    const QStringList markup = wendox::test::markupTextsInWindows();
    m_window.reset();
    delete m_engine;
    m_engine = nullptr;
    QVERIFY2(markup.isEmpty(), qPrintable(markup.join(u'\n')));
}

// Builds a 1600 by 1000 window filled by the ChartGallery, sets its palette and shows it. Returns
// false rather than failing, so the caller's QVERIFY reports the problem. The final wait for
// polish lets layout settle before positions or pixels are read.
bool TestChartGallery::loadGallery(bool dark)
{
    const QByteArray qml = R"(
import QtQuick
import Wendox.Ui
import "qrc:/gallery"
Window {
    width: 1600; height: 1000
    ChartGallery { objectName: "gallery"; anchors.fill: parent }
})";
    QQmlComponent component(m_engine);
    // Warnings from this component carry this qrc: URL, which the failOnWarning pattern matches.
    component.setData(qml, QUrl(u"qrc:/test/ChartGalleryWindow.qml"_s));
    std::unique_ptr<QObject> object(component.create());
    if (!object) {
        qWarning() << component.errors();
        return false;
    }
    m_window.reset(qobject_cast<QQuickWindow *>(object.release()));
    if (!m_window)
        return false;
    // The palette is set before the window is shown, so the first frame is already drawn in the
    // chosen palette.
    QMetaObject::invokeMethod(item(u"gallery"_s), "setDark", Q_ARG(QVariant, dark));
    m_window->show();
    m_window->requestActivate();
    return QTest::qWaitForWindowExposed(static_cast<QWindow *>(m_window.get())) &&
           QQuickTest::qWaitForPolish(m_window.get());
}

QQuickItem *TestChartGallery::item(const QString &name) const
{
    // A missing name stops the whole test program through qFatal, not just the current test
    // function.
    QQuickItem *found = findItem(m_window->contentItem(), name);
    if (!found)
        qFatal("no item named %s", qPrintable(name));
    return found;
}

QObject *TestChartGallery::toolTip(QQuickItem *chart) const
{
    // findChild searches all QObject descendants, so the tool tip need not be a direct child of
    // the chart.
    return chart->findChild<QObject *>(u"chartToolTip"_s);
}

void TestChartGallery::gallery_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestChartGallery::gallery()
{
    QFETCH(bool, dark);
    QVERIFY(loadGallery(dark));
    // One grab serves both the saved PNG and the colour checks below.
    const QImage image = m_window->grabWindow();
    QVERIFY(!image.isNull());
    // Saves chart-gallery-light.png or chart-gallery-dark.png in the screenshot directory.
    QVERIFY(image.save(QStringLiteral(WENDOX_SCREENSHOT_DIR "/chart-gallery-") +
                       (dark ? u"dark"_s : u"light"_s) + u".png"_s));

    // The series colours are the theme's: the first bar of each series is
    // drawn in the theme's colour of that series.
    QQmlComponent reader(m_engine);
    reader.setData("import QtQuick\nimport Wendox.Ui\nQtObject { property var palette: Theme.chartColors }",
                   QUrl(u"qrc:/test/Palette.qml"_s));
    std::unique_ptr<QObject> theme(reader.create());
    QVERIFY(theme);
    const QVariantList palette = theme->property("palette").toList();
    // The theme must offer five colours; only the first three are checked, one for each series of
    // the stacked chart.
    QCOMPARE(palette.size(), 5);
    QQuickItem *stacked = item(u"stackedChart"_s);
    for (int series = 0; series < 3; ++series) {
        int index = -1;
        // Finds the first of up to 60 categories where the series has a point; a negative index is
        // taken as no point there, and the loop stops at the first hit.
        for (int category = 0; category < 60 && index < 0; ++category)
            QMetaObject::invokeMethod(stacked, "pointIndex", Q_RETURN_ARG(int, index), Q_ARG(int, series),
                                      Q_ARG(int, category));
        QVERIFY(index >= 0);
        QPointF anchor;
        QMetaObject::invokeMethod(stacked, "pointPosition", Q_RETURN_ARG(QPointF, anchor), Q_ARG(int, index));
        // The anchor sits on the part's outer edge: look a pixel or two either side.
        const QPoint at = stacked->mapToScene(anchor).toPoint();
        const QColor expected = QColor::fromString(palette[series].toString());
        bool found = false;
        // Offset 0 is skipped because the anchor lies on the edge itself; two pixels above and
        // below catch the fill on whichever side of the edge it lies.
        for (const int dy : {-2, -1, 1, 2}) {
            const QColor c = image.pixelColor(at + QPoint(0, dy));
            // Each channel may differ from the theme colour by at most 2: a red of 100 against an
            // expected 102 passes, 105 does not.
            found =
                found || (qAbs(c.red() - expected.red()) <= 2 && qAbs(c.green() - expected.green()) <= 2 &&
                          qAbs(c.blue() - expected.blue()) <= 2);
        }
        QVERIFY2(found, qPrintable(u"series %1 is not drawn in %2"_s.arg(series).arg(expected.name())));
    }

    // Awkward data, as the rules want it.
    QVERIFY(item(u"emptyChart"_s)->property("empty").toBool());
    QCOMPARE(item(u"emptyChart"_s)->property("pointCount").toInt(), 0);
    QCOMPARE(item(u"pieChart"_s)->property("pointCount").toInt(), 4); // the two zero cells are left out
    QVERIFY(item(u"stackedChart"_s)->property("tiltedLabels").toBool());
    QVERIFY(item(u"differenceChart"_s)->property("tiltedLabels").toBool());
    QVERIFY(item(u"singleChart"_s)->property("tiltedLabels").toBool()); // "Variation 001" is over 10
    QVERIFY(!item(u"horizontalChart"_s)->property("tiltedLabels").toBool());
}

void TestChartGallery::hoverShowsToolTip_data()
{
    QTest::addColumn<QString>("chart");
    QTest::addColumn<int>("series");
    QTest::addColumn<int>("category");
    QTest::addColumn<QPoint>("offset"); // from the point's anchor, onto the shape
    QTest::addColumn<QString>("text");
    // Since the anchor sits on the bar's outer edge, the negative bar's body lies above it (offset
    // -3) and the positive bar's lies below (offset +3). Texts are compared exactly, including the
    // en dash, the minus before the dollar sign, the thousands separators and the two decimals.
    QTest::newRow("negative bar") << u"differenceChart"_s << 0 << 0 << QPoint(0, -3)
                                  << u"Jul 2025\nDifference (Revenue – Cost): -$12,345.67"_s;
    QTest::newRow("positive bar") << u"differenceChart"_s << 0 << 3 << QPoint(0, 3)
                                  << u"Oct 2025\nDifference (Revenue – Cost): $15,890.25"_s;
    QTest::newRow("cumulative line over the bars")
        << u"cashflowChart"_s << 1 << 2 << QPoint(1, 1)
        << u"Sep 2025\nRunning Balance (cumulative): -$16,445.17"_s;
    // The slice and donut rows hover the anchor itself, which lies on the slice.
    QTest::newRow("slice") << u"pieChart"_s << 0 << 4 << QPoint(0, 0) << u"Under review\nClaims: 7 (26.9%)"_s;
    QTest::newRow("gauge") << u"inverseGaugeChart"_s << 0 << 0 << QPoint(0, 5) << u"Open observations: 130"_s;
    QTest::newRow("exact decimal text")
        << u"donutChart"_s << 0 << 1 << QPoint(0, 0) << u"Concrete\nBudget: $1,250,000.50 (23.4%)"_s;
}

void TestChartGallery::hoverShowsToolTip()
{
    QFETCH(QString, chart);
    QFETCH(int, series);
    QFETCH(int, category);
    QFETCH(QPoint, offset);
    QFETCH(QString, text);
    // Every row uses the light palette.
    QVERIFY(loadGallery(false));
    QQuickItem *c = item(chart);
    int index = -1;
    QVERIFY(QMetaObject::invokeMethod(c, "pointIndex", Q_RETURN_ARG(int, index), Q_ARG(int, series),
                                      Q_ARG(int, category)));
    QVERIFY(index >= 0);
    QPointF anchor;
    QVERIFY(QMetaObject::invokeMethod(c, "pointPosition", Q_RETURN_ARG(QPointF, anchor), Q_ARG(int, index)));

    QObject *tip = toolTip(c);
    QVERIFY(tip);
    // The tool tip must start hidden, so a visible one afterwards can only come from the hover.
    QVERIFY(!tip->property("visible").toBool());
    QTest::mouseMove(m_window.get(), c->mapToScene(anchor).toPoint() + offset);
    // QTRY waits for the hover to be processed; the chart's toolTipText and the tool tip's own
    // text must both equal the expected text.
    QTRY_COMPARE(c->property("toolTipText").toString(), text);
    QTRY_VERIFY(tip->property("visible").toBool());
    QCOMPARE(tip->property("text").toString(), text);

    // Leaving the chart takes the tool tip away.
    QTest::mouseMove(m_window.get(), QPoint(1, 1));
    QTRY_VERIFY(!tip->property("visible").toBool());
}

void TestChartGallery::keyboardMovesBetweenPoints()
{
    QVERIFY(loadGallery(false));
    // The difference chart has twelve points, Jul 2025 to Jun 2026, so End lands on index 11.
    QQuickItem *c = item(u"differenceChart"_s);
    // Focused as if reached by Tab; before any key the chart has no current point, so its tool tip
    // text is empty.
    c->forceActiveFocus(Qt::TabFocusReason);
    QVERIFY(c->hasActiveFocus());
    QCOMPARE(c->property("toolTipText").toString(), QString());
    QTest::keyClick(m_window.get(), Qt::Key_Right);
    // The first Right from no current point selects the first point, Jul 2025; the text changes at
    // once, without waiting.
    QCOMPARE(c->property("toolTipText").toString(), u"Jul 2025\nDifference (Revenue – Cost): -$12,345.67"_s);
    QTest::keyClick(m_window.get(), Qt::Key_Right);
    QCOMPARE(c->property("toolTipText").toString(), u"Aug 2025\nDifference (Revenue – Cost): -$8,200.00"_s);
    QTest::keyClick(m_window.get(), Qt::Key_End);
    QCOMPARE(c->property("toolTipText").toString(), u"Jun 2026\nDifference (Revenue – Cost): $30,100.99"_s);
    QTest::keyClick(m_window.get(), Qt::Key_Right); // stays on the last
    // currentPoint stays at 11 instead of wrapping to the start.
    QCOMPARE(c->property("currentPoint").toInt(), 11);
    QTest::keyClick(m_window.get(), Qt::Key_Left);
    QCOMPARE(c->property("toolTipText").toString(), u"May 2026\nDifference (Revenue – Cost): $12,500.00"_s);
    QVERIFY(toolTip(c)->property("visible").toBool());
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    // Escape sets the current point back to -1; the tool tip hides afterwards, hence the QTRY.
    QCOMPARE(c->property("currentPoint").toInt(), -1);
    QTRY_VERIFY(!toolTip(c)->property("visible").toBool());

    // "No data" takes no focus.
    QVERIFY(!item(u"emptyChart"_s)->property("activeFocusOnTab").toBool());
}

// Saves the difference chart at scale 2, then checks that the PNG is twice the item's size and
// matches the on-screen pixels at doubled coordinates.
void TestChartGallery::exportsPng()
{
    QVERIFY(loadGallery(false));
    QQuickItem *c = item(u"differenceChart"_s);
    const QString path = QStringLiteral(WENDOX_SCREENSHOT_DIR "/chart-export.png");
    // Removes any file from an earlier run, so the size check reads the file this call writes.
    QFile::remove(path);
    bool saved = false;
    QVERIFY(QMetaObject::invokeMethod(c, "saveImage", Q_RETURN_ARG(bool, saved), Q_ARG(QString, path),
                                      Q_ARG(qreal, 2)));
    QVERIFY(saved);
    const QImage png(path);
    // For example, a 400 by 300 item must give an 800 by 600 PNG.
    QCOMPARE(png.size(), (c->size() * 2).toSize());
    // Twice as sharp, the same drawing: each bar's colour at twice its place.
    const QImage screen = m_window->grabWindow();
    for (int category = 0; category < 12; ++category) {
        int index = -1;
        QMetaObject::invokeMethod(c, "pointIndex", Q_RETURN_ARG(int, index), Q_ARG(int, 0),
                                  Q_ARG(int, category));
        QPointF anchor;
        QMetaObject::invokeMethod(c, "pointPosition", Q_RETURN_ARG(QPointF, anchor), Q_ARG(int, index));
        const QPointF inside =
            anchor + QPointF(0, category == 0 || category == 1 || category == 5 || category == 9 ? -2 : 2);
        // The PNG uses the chart's own coordinates times two and the screen grab uses scene
        // coordinates. A point inside at (100, 52) is read at (200, 104) in the PNG and at its
        // mapped scene point on screen, and the two colours must match exactly.
        QCOMPARE(png.pixelColor((inside * 2).toPoint()), screen.pixelColor(c->mapToScene(inside).toPoint()));
    }
}

QTEST_MAIN(TestChartGallery)
#include "tst_chartgallery.moc"
