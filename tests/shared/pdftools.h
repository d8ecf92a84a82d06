#pragma once

// Reads back PDFs the tests write, with poppler's command-line tools, so the
// checks see what a PDF viewer sees and not what our code thinks it drew.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

namespace wendox::test {

struct PdfWord {
    QString text;
    QRectF box; // millimetres from the page's top-left corner
};

struct PdfTextLine {
    QString text; // its words joined by single spaces
    QRectF box;
    QList<PdfWord> words;
};

struct PdfTextPage {
    QSizeF size; // millimetres
    QList<PdfTextLine> lines;

    QList<PdfWord> words() const;
    // Lines whose text is exactly this.
    QList<PdfTextLine> linesWithText(const QString &text) const;
};

// pdftotext -bbox-layout; an empty list when the tool fails.
QList<PdfTextPage> pdfText(const QByteArray &pdf);
// The page count pdfinfo reports, -1 when it fails.
int pdfPageCount(const QByteArray &pdf);
// pdfimages -list: one entry per image, as "WIDTHxHEIGHT ENC" ("400x150 jpeg").
QStringList pdfImages(const QByteArray &pdf);
// One page rendered by pdftoppm at the given pixels per millimetre.
QImage pdfRender(const QByteArray &pdf, int page, int pixelsPerMm);

// The baseline of text set in Liberation Sans / Helvetica at this size, from
// the bottom of poppler's box (which reaches the font's descent below it).
double baselineOf(const QRectF &box, double sizePt);

} // namespace wendox::test
