/*
 * Records a PDF as lists of drawing operations per page, in millimetres, and writes them only when
 * finish() is called. Each drawing call captures the current font, colours and line width into a
 * text, line, rectangle, image or chart operation appended to the current page, and newPage() and
 * setPage() choose which page receives it. Text widths and wrapping are measured on a
 * never-painted QPdfWriter at the output resolution, so placement matches what is written.
 * finish() replays every page through a QPainter on a fresh writer, caching shaped texts and
 * setting pen, brush and font only when they change, then drops the operations but keeps the page
 * count.
 */
#include "pdfdocument.h"

#include "charts/chartpainter.h"

#include <QBuffer>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QImageReader>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <algorithm>
#include <optional>
#include <variant>

namespace wendox {

namespace {

// Device units per inch. High enough that rounding inside Qt's PDF engine is
// far below anything visible.
constexpr int resolution = 1200;
// About 47.24 device units per millimetre; stored coordinates stay in mm and are multiplied by
// this only when written.
constexpr double unitsPerMm = resolution / 25.4;

// A single-line text stored by the left end of its baseline, after alignment; a non-empty link
// makes it a clickable annotation when written.
struct TextOp {
    QPointF baseline; // mm
    QString text;
    QFont font;
    QColor color;
    QUrl link;
};

// Points and width in millimetres, with colour and width taken from the document state when the
// line was drawn.
struct LineOp {
    QPointF from;
    QPointF to;
    QColor color;
    double width;
};

// Both colours are kept whatever the paint mode; finish() strokes unless paint is Fill and fills
// unless paint is Stroke.
struct RectOp {
    QRectF rect;
    PdfPaint paint;
    QColor stroke;
    QColor fill;
    double width;
};

// rect is the fitted placement in mm; lossless asks for lossless image rendering, otherwise smooth
// scaling is used.
struct ImageOp {
    QImage image;
    QRectF rect;
    bool lossless;
};

// Shared so that finish() paints the same computed layout that chart() handed back by value.
struct ChartOp {
    std::shared_ptr<const ChartLayout> layout;
    QRectF box; // mm
};

// Chart layout units per millimetre: 96 to the inch, as on a screen.
constexpr double chartUnitsPerMm = 96 / 25.4;
// Bounds the caches of measured and shaped texts.
constexpr qsizetype maxCachedTexts = 200000;

// A text shaped once, drawn wherever it repeats.
struct ShapedText {
    // Glyph positions are relative to the top of the laid-out line, so drawing moves the origin up
    // by ascent from the baseline.
    QList<QGlyphRun> runs;
    qreal ascent = 0;
};

using Op = std::variant<TextOp, LineOp, RectOp, ImageOp, ChartOp>;

// Levels outside 0 to 255 are clamped: -5 gives black, 300 gives white.
QColor grey(int level)
{
    const int g = std::clamp(level, 0, 255);
    return QColor(g, g, g);
}

// CRLF is replaced before the lone characters, so each CRLF pair becomes a single space rather
// than two.
QString singleLine(const QString &text)
{
    QString s = text;
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return s;
}

QPointF toDevice(QPointF mm)
{
    return mm * unitsPerMm;
}

QRectF toDevice(const QRectF &mm)
{
    return QRectF(mm.topLeft() * unitsPerMm, mm.size() * unitsPerMm);
}

} // namespace

// All state behind PdfDocument: the recorded pages, the current drawing style, and the measuring
// device and width caches used by text queries.
struct PdfDocument::Private {
    PdfPageSize size;
    QString title;
    // Starts with one empty page so drawing works before any newPage(); current indexes this list
    // from 0.
    QList<QList<Op>> pages{QList<Op>()};
    int current = 0;
    // Set by finish(): later drawing is dropped and a second finish() returns an empty array.
    bool finished = false;

    QFont font;
    PdfFontStyle style = PdfFontStyle::Normal;
    double sizePt = 10;
    // Rebuilt by applyFont() on each font change, bound to the measuring device so widths match
    // the written PDF.
    std::optional<QFontMetricsF> metrics;
    QColor textColor = grey(0);
    QColor drawColor = grey(0);
    QColor fillColor = grey(0);
    // In millimetres.
    double lineWidth = 0.2;

    // Measures text as the writer will place it; never painted on.
    QBuffer measureBuffer;
    // Declared after measureBuffer so the buffer already exists when this writer is built on it.
    QPdfWriter measureDevice{&measureBuffer};

    explicit Private(PdfPageSize s)
        : size(s)
    {
        // Measuring at the output resolution keeps widths consistent with what finish() writes.
        measureDevice.setResolution(resolution);
        // Helvetica where it exists (macOS), else the first metric-compatible one.
        font.setFamilies({QStringLiteral("Helvetica"), QStringLiteral("Arial"),
                          QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"),
                          QStringLiteral("Nimbus Sans L")});
        // Without hinting and kerning a text's width does not depend on neighbouring letters or
        // size rounding, which lets wrapPlainWords add word widths up.
        font.setHintingPreference(QFont::PreferNoHinting);
        font.setKerning(false);
        // Sets the initial metrics and fontWidths, both of which advance() needs.
        applyFont();
    }

    // Widths of the texts measured so far, per font: registers repeat their
    // statuses, people and dates on every page.
    QHash<QString, QHash<QString, qreal>> widths;
    // Looked up again by applyFont() right after it finds or inserts the current font's entry in
    // widths.
    QHash<QString, qreal> *fontWidths = nullptr;

    // Must run after every size or style change: it updates the font, its metrics and the width
    // cache in use.
    void applyFont()
    {
        font.setPointSizeF(sizePt);
        font.setBold(style == PdfFontStyle::Bold || style == PdfFontStyle::BoldItalic);
        font.setItalic(style == PdfFontStyle::Italic || style == PdfFontStyle::BoldItalic);
        metrics.emplace(font, &measureDevice);
        // font.key() differs by size and style, so 10 pt bold and 10 pt normal keep separate
        // widths.
        fontWidths = &widths[font.key()];
    }

    // In device units.
    qreal advance(const QString &text)
    {
        const auto it = fontWidths->constFind(text);
        if (it != fontWidths->cend())
            return *it;
        // A font's cache is emptied whole once it reaches maxCachedTexts, bounding memory for very
        // long documents.
        if (fontWidths->size() >= maxCachedTexts)
            fontWidths->clear();
        // Device units at 1200 dpi; callers divide by unitsPerMm for millimetres.
        const qreal w = metrics->horizontalAdvance(text);
        fontWidths->insert(text, w);
        return w;
    }

    void add(Op op)
    {
        // Debug builds stop here on drawing after finish(); release builds drop the operation
        // silently.
        Q_ASSERT_X(!finished, "PdfDocument", "drawing after finish()");
        if (!finished)
            pages[current].append(std::move(op));
    }

    // Returns the left x for the text: Right puts its end at x, any other non-Left alignment
    // centres it, so a 30 mm text centred at 100 starts at 85.
    double alignedX(double x, const QString &text, PdfAlign align)
    {
        if (align == PdfAlign::Left)
            return x;
        const double w = advance(text) / unitsPerMm;
        return align == PdfAlign::Right ? x - w : x - w / 2;
    }
};

PdfDocument::PdfDocument(PdfPageSize size)
    : d(std::make_unique<Private>(size))
{}

PdfDocument::~PdfDocument() = default;

double PdfDocument::pageWidth() const
{
    // Any size other than A4Portrait is treated as landscape A4, 297 by 210 mm.
    return d->size == PdfPageSize::A4Portrait ? 210.0 : 297.0;
}

double PdfDocument::pageHeight() const
{
    return d->size == PdfPageSize::A4Portrait ? 297.0 : 210.0;
}

void PdfDocument::setTitle(const QString &title)
{
    d->title = title;
}

void PdfDocument::setFont(PdfFontStyle style, double sizePt)
{
    d->style = style;
    d->sizePt = sizePt;
    // The single-property setters below go through here so metrics and the width cache follow
    // every change.
    d->applyFont();
}

void PdfDocument::setFontSize(double sizePt)
{
    setFont(d->style, sizePt);
}

void PdfDocument::setFontStyle(PdfFontStyle style)
{
    setFont(style, d->sizePt);
}

double PdfDocument::fontSize() const
{
    return d->sizePt;
}

PdfFontStyle PdfDocument::fontStyle() const
{
    return d->style;
}

QString PdfDocument::resolvedFontFamily() const
{
    // The family the font system actually matched from the fallback list, which can differ between
    // platforms.
    return QFontInfo(d->font).family();
}

void PdfDocument::setTextGrey(int level)
{
    d->textColor = grey(level);
}

void PdfDocument::setTextColor(const QColor &color)
{
    d->textColor = color;
}

void PdfDocument::setDrawGrey(int level)
{
    d->drawColor = grey(level);
}

void PdfDocument::setDrawColor(const QColor &color)
{
    d->drawColor = color;
}

void PdfDocument::setFillGrey(int level)
{
    d->fillColor = grey(level);
}

void PdfDocument::setFillColor(const QColor &color)
{
    d->fillColor = color;
}

void PdfDocument::setLineWidth(double mm)
{
    // Negative widths become 0.
    d->lineWidth = std::max(0.0, mm);
}

PdfDocument::Style PdfDocument::style() const
{
    return Style{d->style, d->sizePt, d->textColor, d->drawColor, d->fillColor, d->lineWidth};
}

void PdfDocument::setStyle(const Style &style)
{
    // Goes through setFont and setLineWidth so metrics are rebuilt and a negative width is
    // clamped, as with the separate setters.
    setFont(style.fontStyle, style.fontSize);
    d->textColor = style.text;
    d->drawColor = style.draw;
    d->fillColor = style.fill;
    setLineWidth(style.lineWidth);
}

double PdfDocument::textWidth(const QString &text) const
{
    // Measured as text() would draw it, with line breaks turned into spaces first.
    return d->advance(singleLine(text)) / unitsPerMm;
}

double PdfDocument::fontAscent() const
{
    // In millimetres, from the current font's metrics on the measuring device.
    return d->metrics->ascent() / unitsPerMm;
}

double PdfDocument::fontDescent() const
{
    return d->metrics->descent() / unitsPerMm;
}

void PdfDocument::text(double x, double y, const QString &text, PdfAlign align)
{
    const QString s = singleLine(text);
    // Empty text records nothing.
    if (s.isEmpty())
        return;
    // Alignment is resolved now with the current font, so the operation stores a left baseline
    // point.
    d->add(TextOp{QPointF(d->alignedX(x, s, align), y), s, d->font, d->textColor, QUrl()});
}

double PdfDocument::textLines(double x, double y, const QStringList &lines, double lineStep, PdfAlign align)
{
    // Empty lines draw nothing but still advance y; three lines from y 20 with step 5 return 35.
    for (const QString &l : lines) {
        text(x, y, l, align);
        y += lineStep;
    }
    return y;
}

// Words of plain letters, digits and a few signs between single spaces break
// only at those spaces, and their widths add up: such a paragraph is wrapped
// word by word from the widths of its words, which repeat from row to row.
// Anything else (other scripts, punctuation that may break, a word wider than
// the line) goes to the text layout.
bool PdfDocument::wrapPlainWords(const QString &paragraph, qreal width, QStringList &lines) const
{
    // Indexes out of range count as not a digit.
    auto digit = [&](qsizetype i) {
        return i >= 0 && i < paragraph.size() && paragraph.at(i).unicode() >= u'0' &&
               paragraph.at(i).unicode() <= u'9';
    };
    // Indexes before the start or past the end count as spaces, so a hyphen at the very end is
    // plain only after a space or at the start.
    auto spaceOrEnd = [&](qsizetype i) {
        return i < 0 || i >= paragraph.size() || paragraph.at(i) == u' ';
    };
    // Any character outside the plain set sends the whole paragraph to the text layout.
    for (qsizetype i = 0; i < paragraph.size(); ++i) {
        const char16_t ch = paragraph.at(i).unicode();
        if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') ||
            ch == u' ' || ch == u',' || ch == u'.')
            continue;
        // Signs that never open a break where they stand: a hyphen before a
        // digit ("DOC-0012") or standing alone (" - "), a colon between
        // digits ("10:15"), a currency sign before a digit, a percent sign
        // after one.
        const bool plain = (ch == u'-' && (digit(i + 1) || (spaceOrEnd(i - 1) && spaceOrEnd(i + 1)))) ||
                           (ch == u':' && digit(i - 1) && digit(i + 1)) || (ch == u'$' && digit(i + 1)) ||
                           (ch == u'%' && digit(i - 1) && spaceOrEnd(i + 1));
        if (!plain)
            return false;
    }
    // Splitting on single spaces would lose leading, trailing or doubled spaces, so such
    // paragraphs also go to the text layout.
    if (paragraph.startsWith(u' ') || paragraph.endsWith(u' ') || paragraph.contains(u"  "))
        return false;
    // The width of one space, added between words on the same line.
    const qreal space = d->advance(QStringLiteral(" "));
    QStringList wrapped;
    qsizetype lineStart = 0;
    qreal lineWidth = -1; // nothing on the line yet
    qsizetype at = 0;
    while (at < paragraph.size()) {
        qsizetype end = paragraph.indexOf(u' ', at);
        if (end < 0)
            end = paragraph.size();
        // Each word's width comes from the per-font cache, so words repeated across rows are
        // measured once.
        const qreal word = d->advance(paragraph.mid(at, end - at));
        // A word wider than the line has to be broken inside, which only the text layout does;
        // lines is untouched on this return.
        if (word > width)
            return false;
        // The first word of a line is always placed; a later word that would overflow starts a new
        // line, which ends at the space before it. With width 50, a space of 3 and words of 20,
        // the second word reaches 43 and the third would reach 66, so the first line holds two
        // words.
        if (lineWidth >= 0 && lineWidth + space + word > width) {
            wrapped.append(paragraph.mid(lineStart, at - 1 - lineStart));
            lineStart = at;
            lineWidth = -1;
        }
        lineWidth = lineWidth < 0 ? word : lineWidth + space + word;
        // Skips the single space after the word; past the last word this ends the loop.
        at = end + 1;
    }
    wrapped.append(paragraph.mid(lineStart));
    // Appended only once the whole paragraph has wrapped, so a false return leaves lines as it
    // was.
    lines.append(wrapped);
    return true;
}

QStringList PdfDocument::splitText(const QString &text, double maxWidth) const
{
    QString normalised = text;
    // CRLF becomes one LF before lone CRs are replaced, so Windows line ends do not add empty
    // paragraphs.
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Device units, to compare with advance(); a negative maxWidth counts as zero.
    const qreal width = std::max(0.0, maxWidth) * unitsPerMm;

    QStringList lines;
    QTextOption option;
    // Breaks at word boundaries where it can, inside a word only when the word is wider than the
    // line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString &paragraph : normalised.split(QLatin1Char('\n'))) {
        // A blank or whitespace-only paragraph becomes one empty line, keeping the vertical gap.
        if (paragraph.trimmed().isEmpty()) {
            lines.append(QString());
            continue;
        }
        // Trailing white space is dropped here too, so aligned text ends at its last visible
        // character.
        if (d->advance(paragraph) <= width) {
            // Fits on one line: no need to look for breaks.
            qsizetype end = paragraph.size();
            while (end > 0 && paragraph.at(end - 1).isSpace())
                --end;
            lines.append(paragraph.left(end));
            continue;
        }
        if (wrapPlainWords(paragraph, width, lines))
            continue;
        // Laid out on the measuring device with the current font, so its breaks agree with the
        // widths used elsewhere.
        QTextLayout layout(paragraph, d->font, &d->measureDevice);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(width);
            const QString part = paragraph.mid(l.textStart(), l.textLength());
            // A break at spaces leaves them at the end of the line: drop them,
            // they would only push right- and centre-aligned lines off.
            qsizetype end = part.size();
            while (end > 0 && part.at(end - 1).isSpace())
                --end;
            lines.append(part.left(end));
        }
        layout.endLayout();
    }
    return lines;
}

double PdfDocument::wrappedText(double x, double y, const QString &text, double maxWidth, double lineStep,
                                PdfAlign align)
{
    // Returns the y below the last line, for stacking further content.
    return textLines(x, y, splitText(text, maxWidth), lineStep, align);
}

void PdfDocument::textLink(double x, double y, const QString &text, const QUrl &url, PdfAlign align)
{
    const QString s = singleLine(text);
    if (s.isEmpty())
        return;
    // Aligned and recorded like text(), with the URL kept for the annotation written by finish().
    d->add(TextOp{QPointF(d->alignedX(x, s, align), y), s, d->font, d->textColor, url});
}

void PdfDocument::line(double x1, double y1, double x2, double y2)
{
    // Captures the current draw colour and width; later style changes do not affect it.
    d->add(LineOp{QPointF(x1, y1), QPointF(x2, y2), d->drawColor, d->lineWidth});
}

void PdfDocument::rect(double x, double y, double w, double h, PdfPaint paint)
{
    // Both colours are recorded now; paint decides at write time which are used.
    d->add(RectOp{QRectF(x, y, w, h), paint, d->drawColor, d->fillColor, d->lineWidth});
}

QRectF PdfDocument::image(const QImage &image, const QRectF &box, Qt::Alignment alignment,
                          PdfImageCompression compression)
{
    // A null image or an empty box records nothing and returns an empty rectangle.
    if (image.isNull() || box.width() <= 0 || box.height() <= 0)
        return QRectF();
    // Fitted inside the box keeping the aspect ratio: a 400 by 200 pixel image in a 50 by 50 mm
    // box becomes 50 by 25 mm.
    const QSizeF fitted = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
    double x = box.left();
    double y = box.top();
    // Right wins over horizontal centre and bottom over vertical centre; with no flags the image
    // sits at the top left.
    if (alignment & Qt::AlignRight)
        x = box.right() - fitted.width();
    else if (alignment & Qt::AlignHCenter)
        x = box.left() + (box.width() - fitted.width()) / 2;
    if (alignment & Qt::AlignBottom)
        y = box.bottom() - fitted.height();
    else if (alignment & Qt::AlignVCenter)
        y = box.top() + (box.height() - fitted.height()) / 2;
    const QRectF placed(QPointF(x, y), fitted);
    d->add(ImageOp{image, placed, compression == PdfImageCompression::Lossless});
    // Where the image went, in millimetres.
    return placed;
}

QRectF PdfDocument::image(QByteArrayView encoded, const QRectF &box, Qt::Alignment alignment)
{
    // Copied so QBuffer has a QByteArray to read from.
    QByteArray bytes = encoded.toByteArray();
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    // JPEG sources keep JPEG compression, other formats are drawn lossless; undecodable data gives
    // a null image and so an empty rectangle.
    const bool jpeg = reader.format() == "jpeg" || reader.format() == "jpg";
    const QImage decoded = reader.read();
    return image(decoded, box, alignment, jpeg ? PdfImageCompression::Jpeg : PdfImageCompression::Lossless);
}

ChartLayout PdfDocument::chart(const ChartData &data, const ChartStyle &style, const QRectF &box)
{
    // An empty box lays out nothing and returns a default layout.
    if (box.width() <= 0 || box.height() <= 0)
        return ChartLayout();
    // The chart uses the document's current family and size, always upright and not bold.
    ChartStyle printed = style;
    QFont font = d->font;
    font.setBold(false);
    font.setItalic(false);
    printed.font = font;
    auto layout =
        std::make_shared<const ChartLayout>(layoutChart(data, printed, box.size() * chartUnitsPerMm));
    d->add(ChartOp{layout, box});
    return *layout;
}

void PdfDocument::newPage()
{
    // A new page is added at the end and becomes current, even after setPage() moved back.
    d->pages.append(QList<Op>());
    d->current = int(d->pages.size()) - 1;
}

int PdfDocument::pageCount() const
{
    return int(d->pages.size());
}

int PdfDocument::currentPage() const
{
    // Pages are numbered from 1 for callers and stored from 0.
    return d->current + 1;
}

void PdfDocument::setPage(int page)
{
    // Numbers out of range are ignored, keeping the current page.
    if (page >= 1 && page <= pageCount())
        d->current = page - 1;
}

QByteArray PdfDocument::finish()
{
    QByteArray out;
    // A second call returns an empty array.
    if (d->finished)
        return out;
    d->finished = true;

    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(resolution);
    // Orientation follows the page size, and zero margins make millimetre coordinates start at the
    // paper's corner.
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageOrientation(d->size == PdfPageSize::A4Portrait ? QPageLayout::Portrait
                                                                 : QPageLayout::Landscape);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setTitle(d->title);
    writer.setCreator(QStringLiteral("Wendox"));

    QPainter painter(&writer);
    // A font set again, even the same one, makes the painter look its glyphs
    // up afresh for the next text, and every pen or brush set writes the
    // graphics state into the page again: each is set only when it changes.
    std::optional<QFont> font;
    std::optional<QPen> pen;
    std::optional<QBrush> brush;
    auto usePen = [&](const QPen &wanted) {
        if (!pen || *pen != wanted) {
            pen = wanted;
            painter.setPen(wanted);
        }
    };
    auto useBrush = [&](const QBrush &wanted) {
        if (!brush || *brush != wanted) {
            brush = wanted;
            painter.setBrush(wanted);
        }
    };
    // Shaped glyph runs per font key and text, reused across pages; fontShapes follows the
    // painter's current font.
    QHash<QString, QHash<QString, ShapedText>> shapes; // per font
    QHash<QString, ShapedText> *fontShapes = nullptr;
    for (qsizetype i = 0; i < d->pages.size(); ++i) {
        // The writer starts on its first page, so only later pages need newPage().
        if (i > 0)
            writer.newPage();
        for (const Op &op : d->pages[i]) {
            if (const auto *t = std::get_if<TextOp>(&op)) {
                // Fonts are compared whole, so only a real change resets the painter font and
                // switches the shape cache.
                if (!font || *font != t->font) {
                    font = t->font;
                    painter.setFont(t->font);
                    fontShapes = &shapes[t->font.key()];
                }
                usePen(QPen(t->color));
                // Plain text is shaped once per font and text, then drawn as glyph runs wherever
                // it repeats.
                if (t->link.isEmpty()) {
                    auto it = fontShapes->find(t->text);
                    if (it == fontShapes->end()) {
                        if (fontShapes->size() >= maxCachedTexts)
                            fontShapes->clear();
                        QTextLayout layout(t->text, t->font, &writer);
                        layout.beginLayout();
                        QTextLine l = layout.createLine();
                        // A huge width keeps the text on one line; it was made single-line when
                        // recorded.
                        l.setLineWidth(1e9);
                        layout.endLayout();
                        it = fontShapes->insert(t->text, ShapedText{layout.glyphRuns(), l.ascent()});
                    }
                    const QPointF base = toDevice(t->baseline);
                    for (const QGlyphRun &run : it->runs)
                        painter.drawGlyphRun(QPointF(base.x(), base.y() - it->ascent), run);
                    continue;
                }
                // Qt's PDF engine turns text with an anchor format into a
                // link annotation over that text: the one way to get a
                // clickable area out of QPdfWriter.
                QTextLayout layout(t->text, t->font, &writer);
                QTextCharFormat anchor;
                anchor.setAnchor(true);
                anchor.setAnchorHref(QString::fromUtf8(t->link.toEncoded()));
                // The anchor covers the whole text, so the annotation spans all of it; linked
                // texts are laid out each time rather than cached.
                layout.setFormats({QTextLayout::FormatRange{0, int(t->text.size()), anchor}});
                layout.beginLayout();
                QTextLine l = layout.createLine();
                l.setLineWidth(1e9);
                layout.endLayout();
                const QPointF base = toDevice(t->baseline);
                layout.draw(&painter, QPointF(base.x(), base.y() - l.ascent()));
            } else if (const auto *ln = std::get_if<LineOp>(&op)) {
                // Width goes from mm to device units; flat caps end the line exactly at its
                // endpoints.
                usePen(QPen(ln->color, ln->width * unitsPerMm, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
                painter.drawLine(toDevice(ln->from), toDevice(ln->to));
            } else if (const auto *r = std::get_if<RectOp>(&op)) {
                // Fill leaves out the stroke, Stroke leaves out the fill, any other mode does
                // both.
                const bool stroke = r->paint != PdfPaint::Fill;
                const bool fill = r->paint != PdfPaint::Stroke;
                usePen(stroke
                           ? QPen(r->stroke, r->width * unitsPerMm, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin)
                           : QPen(Qt::NoPen));
                useBrush(fill ? QBrush(r->fill) : QBrush(Qt::NoBrush));
                painter.drawRect(toDevice(r->rect));
            } else if (const auto *im = std::get_if<ImageOp>(&op)) {
                // Set for every image, since consecutive images may differ in compression.
                painter.setRenderHint(QPainter::LosslessImageRendering, im->lossless);
                painter.setRenderHint(QPainter::SmoothPixmapTransform, !im->lossless);
                painter.drawImage(toDevice(im->rect), im->image);
            } else if (const auto *ch = std::get_if<ChartOp>(&op)) {
                painter.save();
                painter.translate(toDevice(ch->box.topLeft()));
                // Chart units to device units: (1200/25.4) / (96/25.4) = 12.5 device units per
                // chart unit.
                painter.scale(unitsPerMm / chartUnitsPerMm, unitsPerMm / chartUnitsPerMm);
                // Clips to the laid-out chart size, so drawing stays within the box.
                painter.setClipRect(QRectF(QPointF(0, 0), ch->layout->size));
                paintChart(painter, *ch->layout);
                painter.restore();
                // The chart is painted outside this bookkeeping, so the remembered font, pen and
                // brush are forgotten and the next operation sets them again.
                font.reset();
                pen.reset();
                brush.reset();
            }
        }
    }
    painter.end();
    // Keep the page count, drop what was drawn.
    d->pages = QList<QList<Op>>(d->pages.size());
    return out;
}

} // namespace wendox
