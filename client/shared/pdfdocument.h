#pragma once

#include "charts/chartlayout.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>

namespace wendox {

enum class PdfPageSize { A4Portrait, A4Landscape };
enum class PdfAlign { Left, Center, Right };
enum class PdfFontStyle { Normal, Bold, Italic, BoldItalic };
enum class PdfPaint { Stroke, Fill, FillAndStroke };
// How an image is stored: Lossless keeps every pixel (logos, signatures, QR
// codes), Jpeg suits photographs.
enum class PdfImageCompression { Lossless, Jpeg };

// A PDF in the units every report is laid out in: pages of A4, coordinates in
// millimetres from the top-left corner, type sizes in points, grey levels 0
// (black) to 255 (white). The font is Helvetica or a font with its metrics
// (Arial, Liberation Sans, Nimbus Sans), whichever the system has.
//
// Drawing is recorded per page and written out by finish(), so a report can
// lay out all its pages first and then go back with setPage() to add
// "Page {n} of {total}" footers once the total is known.
//
// Texts are placed by their baseline: text(x, y, ...) puts the baseline at y.
class PdfDocument {
public:
    explicit PdfDocument(PdfPageSize size = PdfPageSize::A4Portrait);
    ~PdfDocument();
    PdfDocument(const PdfDocument &) = delete;
    PdfDocument &operator=(const PdfDocument &) = delete;

    double pageWidth() const;
    double pageHeight() const;

    // Document title shown by PDF viewers.
    void setTitle(const QString &title);

    void setFont(PdfFontStyle style, double sizePt);
    void setFontSize(double sizePt);
    void setFontStyle(PdfFontStyle style);
    double fontSize() const;
    PdfFontStyle fontStyle() const;
    // The family the system resolved the font to ("Liberation Sans" on Linux).
    QString resolvedFontFamily() const;

    void setTextGrey(int level);
    void setTextColor(const QColor &color);
    void setDrawGrey(int level);
    void setDrawColor(const QColor &color);
    void setFillGrey(int level);
    void setFillColor(const QColor &color);
    void setLineWidth(double mm);

    // Font, colours and line width together, to put back after drawing
    // something in its own style.
    struct Style {
        PdfFontStyle fontStyle;
        double fontSize;
        QColor text;
        QColor draw;
        QColor fill;
        double lineWidth;
    };
    Style style() const;
    void setStyle(const Style &style);

    // Measures in the current font, in millimetres.
    double textWidth(const QString &text) const;
    double fontAscent() const;
    double fontDescent() const;

    // One line of text; line breaks in it are drawn as spaces.
    void text(double x, double y, const QString &text, PdfAlign align = PdfAlign::Left);
    // Several lines, lineStep apart; returns the y after the last line
    // (y + lines × lineStep).
    double textLines(double x, double y, const QStringList &lines, double lineStep,
                     PdfAlign align = PdfAlign::Left);
    // Breaks a text into lines no wider than maxWidth in the current font: at
    // spaces where it can, inside a word that is wider than the line by itself,
    // and always at line breaks.
    QStringList splitText(const QString &text, double maxWidth) const;
    // splitText() then textLines().
    double wrappedText(double x, double y, const QString &text, double maxWidth, double lineStep,
                       PdfAlign align = PdfAlign::Left);
    // A text that opens the address when clicked in a PDF viewer.
    void textLink(double x, double y, const QString &text, const QUrl &url, PdfAlign align = PdfAlign::Left);

    void line(double x1, double y1, double x2, double y2);
    void rect(double x, double y, double w, double h, PdfPaint paint = PdfPaint::Stroke);

    // Draws an image fitted into the box, keeping its proportions and placed
    // in the box by the alignment; returns where it went (empty for a null
    // image).
    QRectF image(const QImage &image, const QRectF &box,
                 Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop,
                 PdfImageCompression compression = PdfImageCompression::Lossless);
    // The same from JPEG or PNG bytes: JPEG stays JPEG, anything else is kept
    // lossless. An unreadable image draws nothing and returns an empty box.
    QRectF image(QByteArrayView encoded, const QRectF &box,
                 Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop);

    // A chart drawn into the box as vectors, its texts real text in the
    // document's font. Laid out at 96 layout units per inch, so the style's
    // 12-pixel type prints at 9 pt. Returns the layout it drew, in those
    // units from the box's top-left corner.
    ChartLayout chart(const ChartData &data, const ChartStyle &style, const QRectF &box);

    // Pages are numbered from 1. newPage() appends a page and makes it current;
    // setPage() goes back to an earlier one to draw more on it.
    void newPage();
    int pageCount() const;
    int currentPage() const;
    void setPage(int page);

    // Writes every page and returns the PDF. Nothing can be drawn afterwards.
    QByteArray finish();

private:
    bool wrapPlainWords(const QString &paragraph, qreal width, QStringList &lines) const;

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace wendox
