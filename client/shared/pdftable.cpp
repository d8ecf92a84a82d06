/*
 * Lays a table out across pages. pdfColumnWidths turns column specs into millimetres. TableDrawer
 * wraps each cell with splitText, measures bands as padding plus whole line steps and draws
 * downward from a running y. It starts a page and redraws the header whenever the next band would
 * pass the bottom limit. m_freshPage marks a page that holds only the header so far, which lets an
 * over-tall row be forced down instead of looping on breaks.
 */
#include "pdftable.h"

#include <algorithm>
#include <cmath>

namespace wendox {

// Fixed columns take their width first and proportional ones split what is left by weight;
// negative widths count as 0. Example: 180 mm with mm(30), share(1) and share(2) gives 30, 50 and
// 100. If the fixed columns exceed the width, the shares get 0.
QList<double> pdfColumnWidths(const QList<PdfColumn> &columns, double tableWidth)
{
    double fixed = 0;
    double shares = 0;
    for (const PdfColumn &c : columns) {
        if (c.proportional)
            shares += std::max(0.0, c.width);
        else
            fixed += std::max(0.0, c.width);
    }
    const double left = std::max(0.0, tableWidth - fixed);
    QList<double> widths;
    widths.reserve(columns.size());
    for (const PdfColumn &c : columns) {
        const double w = std::max(0.0, c.width);
        widths.append(c.proportional ? (shares > 0 ? left * w / shares : 0) : w);
    }
    return widths;
}

namespace {

using CellLines = QList<QStringList>;

class TableDrawer {
public:
    TableDrawer(PdfDocument &doc, const PdfTable &table)
        : m_doc(doc)
        , m_table(table)
        , m_style(table.style)
        , m_left(table.margins.left)
        , m_width(doc.pageWidth() - table.margins.left - table.margins.right)
        , m_limit(doc.pageHeight() - table.margins.bottom)
        , m_widths(pdfColumnWidths(table.columns, m_width))
    {
        for (const QStringList &row : table.headerRows)
            m_header.append(split(row, PdfFontStyle::Bold));
    }

    double draw(double y)
    {
        m_y = y;
        // With no header and no rows nothing is drawn, and y comes back unchanged.
        if (!m_header.isEmpty() || !m_table.rows.isEmpty()) {
            // Never leave the header alone at the foot of a page.
            if (m_y + headerHeight() + bandHeight(1) > m_limit + epsilon)
                breakPage();
            else
                drawHeader();
        }
        // Odd indices get the zebra fill, so the second, fourth and later even-numbered body rows
        // are shaded.
        for (qsizetype i = 0; i < m_table.rows.size(); ++i)
            drawRow(split(m_table.rows[i], PdfFontStyle::Normal), i % 2 == 1);
        return m_y;
    }

private:
    static constexpr double epsilon = 1e-6;

    CellLines split(const QStringList &row, PdfFontStyle fontStyle)
    {
        m_doc.setFont(fontStyle, m_style.fontSize);
        CellLines lines;
        // Cells missing from a short row become empty texts through value(), and cells beyond the
        // columns are ignored.
        for (qsizetype c = 0; c < m_widths.size(); ++c)
            lines.append(m_doc.splitText(row.value(c), m_widths[c] - 2 * m_style.padding));
        return lines;
    }

    static int lineCount(const CellLines &cells)
    {
        // Starts at 1 so a row of empty cells still takes one line.
        qsizetype n = 1;
        for (const QStringList &l : cells)
            n = std::max(n, l.size());
        return int(n);
    }

    double bandHeight(int lines) const { return 2 * m_style.padding + lines * m_style.lineStep; }

    double headerHeight() const
    {
        double h = 0;
        for (const CellLines &row : m_header)
            h += bandHeight(lineCount(row));
        return h;
    }

    // Whole lines of a row that still fit above the bottom margin.
    int linesThatFit() const
    {
        // Example: limit 283, y 270, padding 1.5, step 3.5 gives (283 − 270 − 3) / 3.5 = 2.86, so
        // 2 lines; epsilon keeps an exact fit from losing a line to rounding.
        return int(std::floor((m_limit - m_y - 2 * m_style.padding) / m_style.lineStep + epsilon));
    }

    void drawHeader()
    {
        for (const CellLines &row : m_header) {
            const int n = lineCount(row);
            drawBand(row, 0, n, PdfFontStyle::Bold, m_style.headerTextGrey, m_style.headerFill);
        }
    }

    void breakPage()
    {
        m_doc.newPage();
        // The callback's y replaces margins.top, so whatever it draws on the new page stays above
        // the table.
        m_y = m_table.onNewPage ? m_table.onNewPage(m_doc) : m_table.margins.top;
        drawHeader();
        m_freshPage = true;
    }

    void drawRow(const CellLines &cells, bool zebra)
    {
        const int n = lineCount(cells);
        const std::optional<int> fill = zebra ? m_style.zebraFill : std::nullopt;
        int done = 0;
        while (done < n) {
            int fit = linesThatFit();
            const bool wholeRowFitsOnFreshPage =
                m_table.margins.top + headerHeight() + bandHeight(n) <= m_limit + epsilon;
            // A row that has not started moves whole to the next page when it does not fit here
            // but would fit under the header of a fresh page; a row that could never fit whole is
            // split from here instead. On a fresh page no break is taken before at least one line
            // is drawn.
            if (!m_freshPage && (fit < 1 || (done == 0 && fit < n && wholeRowFitsOnFreshPage))) {
                breakPage();
                continue;
            }
            // On a fresh page at least one line goes down, however little
            // room the margins leave, so the table always ends.
            fit = std::max(fit, 1);
            const int take = std::min(fit, n - done);
            drawBand(cells, done, take, PdfFontStyle::Normal, m_style.textGrey, fill);
            done += take;
            m_freshPage = false;
            // The rest of a split row continues on the next page, its band there carrying its own
            // fill and grid.
            if (done < n)
                breakPage();
        }
    }

    void drawBand(const CellLines &cells, int from, int count, PdfFontStyle fontStyle, int textGrey,
                  std::optional<int> fill)
    {
        const double height = bandHeight(count);
        if (fill) {
            m_doc.setFillGrey(*fill);
            m_doc.rect(m_left, m_y, m_width, height, PdfPaint::Fill);
        }
        m_doc.setFont(fontStyle, m_style.fontSize);
        m_doc.setTextGrey(textGrey);
        // Each line centred in its step.
        const double baseline =
            m_y + m_style.padding + (m_style.lineStep + m_doc.fontAscent() - m_doc.fontDescent()) / 2;
        // The grid first, then the texts: the page switches between the two
        // pens once per band instead of once per cell.
        if (m_style.gridGrey) {
            m_doc.setDrawGrey(*m_style.gridGrey);
            m_doc.setLineWidth(m_style.gridWidth);
            double x = m_left;
            for (const double w : m_widths) {
                m_doc.rect(x, m_y, w, height, PdfPaint::Stroke);
                x += w;
            }
        }
        double x = m_left;
        for (qsizetype c = 0; c < m_widths.size(); ++c) {
            const double w = m_widths[c];
            // Text is anchored at the padding on the aligned side or at the column's centre; x is
            // the running sum of the widths before it.
            const PdfAlign align = m_table.columns[c].align;
            const double tx = align == PdfAlign::Left    ? x + m_style.padding
                              : align == PdfAlign::Right ? x + w - m_style.padding
                                                         : x + w / 2;
            const QStringList &lines = cells[c];
            for (int k = 0; k < count; ++k)
                m_doc.text(tx, baseline + k * m_style.lineStep, lines.value(from + k), align);
            x += w;
        }
        m_y += height;
    }

    PdfDocument &m_doc;
    const PdfTable &m_table;
    const PdfTableStyle &m_style;
    const double m_left;
    const double m_width;
    const double m_limit;
    const QList<double> m_widths;
    QList<CellLines> m_header;
    double m_y = 0;
    bool m_freshPage = false;
};

} // namespace

double drawPdfTable(PdfDocument &doc, const PdfTable &table, double y)
{
    const PdfDocument::Style saved = doc.style();
    const double end = TableDrawer(doc, table).draw(y);
    doc.setStyle(saved);
    return end;
}

} // namespace wendox
