// Charts in PDFs, read back with poppler's tools: the texts are real text
// where the layout put them, and the rendered page shows the very rectangles
// and slices of the layout the screen paints. The page is kept in the build
// folder (chart-pdf.pdf, chart-pdf-page.png) for looking at.

#include "charts/chartpainter.h"
#include "pdfdocument.h"
#include "pdftools.h"

#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Wendox_UiPlugin)

using namespace wendox;
using namespace wendox::test;
using namespace Qt::StringLiterals;

namespace {

constexpr double unitsPerMm = 96 / 25.4; // the PDF layer's chart units
constexpr int pixelsPerMm = 6;

const QRectF cashflowBox(14, 32, 182, 105);
const QRectF donutBox(14, 160, 182, 105);

ChartData cashflow()
{
    ChartData d;
    d.kind = ChartKind::Bar;
    d.format = ChartValueFormat::Currency;
    d.secondFormat = ChartValueFormat::Currency;
    d.categories = {u"Jan 26"_s, u"Feb 26"_s, u"Mar 26"_s, u"Apr 26"_s, u"May 26"_s};
    ChartSeries revenue{u"Revenue"_s, {}, false};
    ChartSeries cost{u"Cost"_s, {}, false};
    for (const char *v : {"42000.00", "38500.50", "51000.00", "47250.25", "60100.00"})
        revenue.values.append(ChartValue(Money::fromString(QString::fromLatin1(v))));
    for (const char *v : {"-35000.00", "-41000.00", "-39000.75", "-52000.00", "-44000.00"})
        cost.values.append(ChartValue(Money::fromString(QString::fromLatin1(v))));
    ChartSeries net{u"Net"_s, {}, false};
    for (qsizetype i = 0; i < revenue.values.size(); ++i)
        net.values.append(ChartValue(Money::fromString(revenue.values[i].exactText()) +
                                     Money::fromString(cost.values[i].exactText())));
    ChartSeries balance = cumulativeSeries(net, u"Running Balance"_s);
    balance.lineOnSecondAxis = true;
    d.series = {revenue, cost, balance};
    return d;
}

ChartData budget()
{
    ChartData d;
    d.kind = ChartKind::Donut;
    d.format = ChartValueFormat::Currency;
    d.categories = {u"Preliminaries"_s, u"Concrete"_s, u"Structural steel"_s, u"Facade"_s, u"Services"_s};
    d.series = {ChartSeries{u"Budget"_s, {420000.0, 1250000.5, 0.0, 760000.0, 1410000.25}, false}};
    return d;
}

QPointF toPage(const QRectF &box, QPointF unit)
{
    return (box.topLeft() + unit / unitsPerMm) * pixelsPerMm;
}

bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class TestChartPdf : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pageWithTwoCharts();

private:
    ChartStyle m_style;
};

void TestChartPdf::initTestCase()
{
    // The printed charts take the light theme's colours from the kit's theme.
    QQmlEngine engine;
    engine.addImportPath(u"qrc:/"_s);
    QQmlComponent reader(&engine);
    reader.setData("import QtQuick\nimport Wendox.Ui\nQtObject { property var palette: Theme.chartColors }",
                   QUrl(u"qrc:/test/Palette.qml"_s));
    std::unique_ptr<QObject> theme(reader.create());
    QVERIFY2(theme, qPrintable(reader.errorString()));
    for (const QVariant &c : theme->property("palette").toList())
        m_style.seriesColors.append(QColor::fromString(c.toString()));
    QCOMPARE(m_style.seriesColors.size(), 5);
}

void TestChartPdf::pageWithTwoCharts()
{
    PdfDocument pdf;
    pdf.setFont(PdfFontStyle::Bold, 14);
    pdf.text(14, 22, u"Project cashflow"_s);
    const ChartLayout bars = pdf.chart(cashflow(), m_style, cashflowBox);
    pdf.setFont(PdfFontStyle::Bold, 14);
    pdf.text(14, 150, u"Budget by trade"_s);
    const ChartLayout donut = pdf.chart(budget(), m_style, donutBox);
    const QByteArray bytes = pdf.finish();
    {
        QFile out(QStringLiteral(WENDOX_SAMPLE_DIR "/chart-pdf.pdf"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    // The layout the PDF drew is the one the screen draws at that size.
    const ChartLayout screen = layoutChart(cashflow(), m_style, cashflowBox.size() * unitsPerMm);
    QCOMPARE(bars.bars.size(), 10);
    QCOMPARE(screen.bars.size(), bars.bars.size());
    QCOMPARE(bars.lines.size(), 1);

    // Real text: axis labels of both axes, categories and legends, each where
    // the layout placed it.
    const QList<PdfTextPage> pages = pdfText(bytes);
    QCOMPARE(pages.size(), 1);
    const QList<PdfWord> words = pages.first().words();
    auto findText = [&](const ChartLayout &layout, const QRectF &box, const QString &text) {
        for (const ChartText &t : layout.texts) {
            if (t.text != text)
                continue;
            const QRectF placed(box.topLeft() + t.box.topLeft() / unitsPerMm, t.box.size() / unitsPerMm);
            for (const PdfWord &w : words) {
                if (text.startsWith(w.text) && placed.adjusted(-0.5, -0.5, 0.5, 0.5).contains(w.box.center()))
                    return true;
            }
            qWarning() << "not found where the layout put it:" << text << placed;
            return false;
        }
        qWarning() << "not in the layout:" << text;
        return false;
    };
    for (const QString &t : {u"$40,000"_s, u"-$40,000"_s, u"$0"_s, u"Jan 26"_s, u"May 26"_s, u"Revenue"_s,
                             u"Cost"_s, u"Running Balance"_s})
        QVERIFY2(findText(bars, cashflowBox, t), qPrintable(t));
    // The balance ends at 27,850.00: the second axis reaches past it.
    bool secondAxis = false;
    for (const PdfWord &w : words)
        secondAxis = secondAxis || (w.text == u"$40,000" && w.box.left() > cashflowBox.center().x());
    QVERIFY(secondAxis);
    for (const QString &t : {u"Preliminaries"_s, u"Concrete"_s, u"Facade"_s, u"Services"_s, u"Total"_s})
        QVERIFY2(findText(donut, donutBox, t), qPrintable(t));
    // The zero cell is left out of the donut and its legend.
    for (const PdfWord &w : words)
        QVERIFY(w.text != u"Structural");

    // The page as a viewer shows it, and the same layouts painted as on screen.
    const QImage page = pdfRender(bytes, 1, pixelsPerMm);
    QVERIFY(!page.isNull());
    QVERIFY(page.save(QStringLiteral(WENDOX_SAMPLE_DIR "/chart-pdf-page.png")));
    const qreal scale = pixelsPerMm / unitsPerMm;
    const QImage barsImage = renderChartImage(cashflow(), m_style, cashflowBox.size() * unitsPerMm, scale);
    for (const ChartBar &b : bars.bars) {
        const QColor onPage = page.pixelColor(toPage(cashflowBox, b.rect.center()).toPoint());
        const QColor onScreen = barsImage.pixelColor((b.rect.center() * scale).toPoint());
        QVERIFY2(near(onPage, b.color) && near(onScreen, b.color),
                 qPrintable(u"bar at %1,%2: page %3, screen %4, drawn %5"_s.arg(b.rect.center().x())
                                .arg(b.rect.center().y())
                                .arg(onPage.name(), onScreen.name(), b.color.name())));
        // Its ends are where the layout put them: the colour stops within a pixel.
        const QPointF top = toPage(cashflowBox, QPointF(b.rect.center().x(), b.rect.top()));
        QVERIFY(near(page.pixelColor(top.toPoint() + QPoint(0, 2)), b.color));
        QVERIFY(!near(page.pixelColor(top.toPoint() - QPoint(0, 2)), b.color));
    }
    const QImage donutImage = renderChartImage(budget(), m_style, donutBox.size() * unitsPerMm, scale);
    QCOMPARE(donut.points.size(), 4);
    for (int i = 0; i < donut.points.size(); ++i) {
        const ChartPoint &p = donut.points[i];
        const QColor fill = donut.shapes[i].fill;
        QVERIFY(near(page.pixelColor(toPage(donutBox, p.anchor).toPoint()), fill));
        QVERIFY(near(donutImage.pixelColor((p.anchor * scale).toPoint()), fill));
    }
}

QTEST_MAIN(TestChartPdf)
#include "tst_chartpdf.moc"
