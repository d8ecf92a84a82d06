/*
 * Helpers that check PDFs by running the poppler command-line tools `pdftotext`, `pdfinfo`,
 * `pdfimages` and `pdftoppm` on the bytes written into a temporary folder. Each helper reads a
 * tool's standard output or output file. `pdfText` parses the `-bbox-layout` XML into pages, lines
 * and words, with sizes and boxes turned from points into millimetres. When a tool cannot run or
 * fails, the helpers return nothing usable: no pages, -1, an empty list or a null image.
 */
#include "pdftools.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace wendox::test {

namespace {

// There are 72 points and 25.4 mm to an inch, so one point is about 0.353 mm.
constexpr double mmPerPt = 25.4 / 72.0;

// Writes the PDF into a fresh folder and runs a tool on it; its output, or
// nothing when it could not run.
QByteArray runTool(const QString &tool, QStringList arguments, const QByteArray &pdf,
                   QTemporaryDir *keep = nullptr)
{
    // Without `keep`, the folder and any files the tool writes are deleted on return; `pdfRender`
    // passes its own folder so the rendered page outlives the call.
    QTemporaryDir own;
    QTemporaryDir &dir = keep ? *keep : own;
    const QString path = dir.filePath(QStringLiteral("in.pdf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        return QByteArray();
    file.close();
    // The placeholders `{in}` and `{dir}` in the arguments become the written PDF's path and the
    // folder's path.
    for (QString &a : arguments)
        a.replace(QLatin1String("{in}"), path).replace(QLatin1String("{dir}"), dir.path());
    QProcess process;
    process.start(tool, arguments);
    // A tool that takes more than 60 seconds, crashes or exits nonzero counts as failed, and its
    // error output is logged.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(tool), process.readAllStandardError().constData());
        return QByteArray();
    }
    const QByteArray out = process.readAllStandardOutput();
    // Success with no output returns a single newline, so callers can still tell it from failure,
    // which returns a null array.
    return out.isEmpty() ? QByteArray("\n") : out;
}

QRectF boxOf(const QXmlStreamReader &xml)
{
    const auto a = xml.attributes();
    const double x0 = a.value(QLatin1String("xMin")).toDouble() * mmPerPt;
    const double y0 = a.value(QLatin1String("yMin")).toDouble() * mmPerPt;
    const double x1 = a.value(QLatin1String("xMax")).toDouble() * mmPerPt;
    const double y1 = a.value(QLatin1String("yMax")).toDouble() * mmPerPt;
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

} // namespace

// The words of all lines, in line order.
QList<PdfWord> PdfTextPage::words() const
{
    QList<PdfWord> out;
    for (const PdfTextLine &l : lines)
        out += l.words;
    return out;
}

QList<PdfTextLine> PdfTextPage::linesWithText(const QString &text) const
{
    QList<PdfTextLine> out;
    for (const PdfTextLine &l : lines)
        if (l.text == text)
            out.append(l);
    return out;
}

// A line is attached to the latest page, and a word to the latest page's last line. Lines before
// any page and words before any line are skipped. Each word is also added to its line's text with
// one space between words.
QList<PdfTextPage> pdfText(const QByteArray &pdf)
{
    const QByteArray out =
        runTool(QStringLiteral("pdftotext"),
                {QStringLiteral("-bbox-layout"), QStringLiteral("{in}"), QStringLiteral("-")}, pdf);
    QList<PdfTextPage> pages;
    QXmlStreamReader xml(out);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("page")) {
            PdfTextPage page;
            page.size = QSizeF(xml.attributes().value(QLatin1String("width")).toDouble() * mmPerPt,
                               xml.attributes().value(QLatin1String("height")).toDouble() * mmPerPt);
            pages.append(page);
        } else if (xml.name() == QLatin1String("line") && !pages.isEmpty()) {
            PdfTextLine line;
            line.box = boxOf(xml);
            pages.last().lines.append(line);
        } else if (xml.name() == QLatin1String("word") && !pages.isEmpty() && !pages.last().lines.isEmpty()) {
            PdfWord word;
            word.box = boxOf(xml);
            // `readElementText` reads up to the word's closing tag, so the loop goes on after it.
            word.text = xml.readElementText();
            PdfTextLine &line = pages.last().lines.last();
            line.words.append(word);
            line.text += (line.text.isEmpty() ? QString() : QStringLiteral(" ")) + word.text;
        }
    }
    return pages;
}

int pdfPageCount(const QByteArray &pdf)
{
    // The `Pages:` line is matched at a line start; -1 is returned when it is missing or the tool
    // failed.
    const QString info = QString::fromUtf8(runTool(QStringLiteral("pdfinfo"), {QStringLiteral("{in}")}, pdf));
    const auto match =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"), QRegularExpression::MultilineOption)
            .match(info);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QStringList pdfImages(const QByteArray &pdf)
{
    const QString list = QString::fromUtf8(
        runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), QStringLiteral("{in}")}, pdf));
    QStringList out;
    // page num type width height color comp bpc enc ...; two heading lines.
    const QStringList rows = list.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The first two rows are headings. Only rows of type "image" are kept, as width, height and
    // encoding, for example "100x50 jpeg".
    for (qsizetype i = 2; i < rows.size(); ++i) {
        const QStringList f = rows[i].simplified().split(QLatin1Char(' '));
        if (f.size() > 8 && f[2] == QLatin1String("image"))
            out.append(QStringLiteral("%1x%2 %3").arg(f[3], f[4], f[8]));
    }
    return out;
}

QImage pdfRender(const QByteArray &pdf, int page, int pixelsPerMm)
{
    QTemporaryDir dir;
    const QString n = QString::number(page);
    // The resolution is given in dots per inch: 6 pixels per mm × 25.4 = 152.4, rounded to 152
    // dpi. With `-singlefile` and the output root `{dir}/page`, the page is written as `page.png`.
    if (runTool(QStringLiteral("pdftoppm"),
                {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(qRound(pixelsPerMm * 25.4)),
                 QStringLiteral("-f"), n, QStringLiteral("-l"), n, QStringLiteral("-singlefile"),
                 QStringLiteral("{in}"), QStringLiteral("{dir}/page")},
                pdf, &dir)
            .isNull())
        return QImage();
    return QImage(dir.filePath(QStringLiteral("page.png")));
}

double baselineOf(const QRectF &box, double sizePt)
{
    // Raises the bottom of the box by 0.212 of the font size: for 10 pt, 0.212 × 10 × 0.353 ≈ 0.75
    // mm.
    return box.bottom() - 0.212 * sizePt * mmPerPt;
}

} // namespace wendox::test
