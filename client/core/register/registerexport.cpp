/*
 * Turns a computed register view into export files: CSV bytes through a buffered UTF-8 writer, and
 * an A4 landscape PDF table. Both exports take their columns from exportColumns and their rows
 * from view.rows, so they follow the view's filter and order over every page, not just the current
 * one. CsvWriter keeps one byte buffer and a write position. Each write reserves room first, and
 * take() trims the buffer to what was written.
 */
#include "registerexport.h"

#include "csv.h"
#include "pdfdocument.h"
#include "pdftable.h"
#include "plural.h"
#include "registertext.h"

#include <cmath>
#include <cstring>

namespace wendox {

namespace {

// Writes UTF-8 straight into one growing buffer: an export of 100,000 rows has
// millions of fields, and a string per field would cost more than the rest.
class CsvWriter {
public:
    explicit CsvWriter(qsizetype estimate)
    {
        // Bytes past m_at are scratch until take() trims them. The floor of 64 covers an export
        // with no rows or no columns, whose estimate is zero.
        m_buffer.resize(std::max<qsizetype>(estimate, 64));
        m_at = 0;
    }

    void put(char c)
    {
        reserve(1);
        m_buffer.data()[m_at++] = c;
    }

    void bytes(QByteArrayView bytes)
    {
        reserve(bytes.size());
        std::memcpy(m_buffer.data() + m_at, bytes.data(), size_t(bytes.size()));
        m_at += bytes.size();
    }

    // One field: an apostrophe before what a spreadsheet would run as a
    // formula, quotation marks around a field with a comma, a quotation mark
    // or a line break, inner quotation marks doubled.
    void field(QStringView text, bool guard)
    {
        // Headers and numeric cells pass guard as false, so they never get the apostrophe.
        const bool prefix = guard && csvLooksLikeFormula(text);
        bool quote = false;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u == u',' || u == u'"' || u == u'\n' || u == u'\r') {
                quote = true;
                break;
            }
        }
        // At most three bytes per UTF-16 unit (a doubled quotation mark takes
        // two), the apostrophe and the two quotation marks.
        reserve(text.size() * 3 + 3);
        // Writing goes through a raw pointer after the single reserve above, so the loop does no
        // bounds checks. For "a,b" that reserve is 12 bytes, and the field written is "\"a,b\"", 5
        // bytes.
        char *out = m_buffer.data() + m_at;
        char *const start = out;
        if (quote)
            *out++ = '"';
        if (prefix)
            *out++ = '\'';
        const char16_t *p = text.utf16();
        const char16_t *const end = p + text.size();
        while (p < end) {
            char32_t u = *p++;
            if (u < 0x80) {
                if (u == u'"' && quote)
                    *out++ = '"'; // fits: three bytes were kept for it
                *out++ = char(u);
                continue;
            }
            // A valid pair joins into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600. That becomes four bytes from two units, well within the six
            // reserved.
            if (u >= 0xD800 && u <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF)
                u = 0x10000 + ((u - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
            else if (u >= 0xD800 && u <= 0xDFFF)
                u = 0xFFFD; // a lone surrogate, as QString::toUtf8() writes it
            // One, two or three leading bytes are written by the branches, and the last
            // continuation byte is written after them.
            if (u < 0x800) {
                *out++ = char(0xC0 | (u >> 6));
            } else if (u < 0x10000) {
                *out++ = char(0xE0 | (u >> 12));
                *out++ = char(0x80 | ((u >> 6) & 0x3F));
            } else {
                *out++ = char(0xF0 | (u >> 18));
                *out++ = char(0x80 | ((u >> 12) & 0x3F));
                *out++ = char(0x80 | ((u >> 6) & 0x3F));
            }
            *out++ = char(0x80 | (u & 0x3F));
        }
        if (quote)
            *out++ = '"';
        m_at += out - start;
    }

    QByteArray take()
    {
        m_buffer.resize(m_at);
        // Moves the buffer out, leaving the writer empty, so each export calls it once.
        return std::move(m_buffer);
    }

private:
    void reserve(qsizetype more)
    {
        // Growth at least doubles, so many small writes stay amortised linear.
        if (m_at + more > m_buffer.size())
            m_buffer.resize(std::max(m_buffer.size() * 2, m_at + more));
    }
    QByteArray m_buffer;
    qsizetype m_at = 0;
};

} // namespace

QByteArray registerCsv(const RegisterData &data, const RegisterView &view, const RegisterState &state)
{
    const QList<int> columns = exportColumns(data, state);
    // About 16 bytes per field, counting the header line as one more row.
    CsvWriter out(qsizetype(view.rows.size() + 1) * columns.size() * 16);
    // A UTF-8 byte order mark, so readers such as spreadsheets detect the encoding.
    out.bytes("\xEF\xBB\xBF");
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i > 0)
            out.put(',');
        out.field(exportHeader(data.column(columns[i]).definition), false);
    }
    // Resolves column pointers once rather than once per cell.
    std::vector<const RegisterData::Column *> cs;
    for (const int c : columns)
        cs.push_back(&data.column(c));
    for (const qint32 row : view.rows) {
        // Rows are separated by '\n', with none after the last.
        out.put('\n');
        for (size_t i = 0; i < cs.size(); ++i) {
            if (i > 0)
                out.put(',');
            const RegisterData::Column &c = *cs[i];
            // A JSON text, when the row has one, wins over the plain cell and is always guarded.
            if (!c.jsonCells.empty() && c.jsonCells[size_t(row)] >= 0) {
                out.field(c.jsonTexts[c.jsonCells[size_t(row)]], true);
                continue;
            }
            // A missing value leaves an empty field; the separating commas are still written.
            if (c.cells.empty() || c.cells[size_t(row)] < 0)
                continue;
            // Numbers are left as they are: "-5" is no formula.
            const bool number = !c.numbers.empty() && !std::isnan(c.numbers[size_t(row)]);
            out.field(c.texts[c.cells[size_t(row)]], !number);
        }
    }
    return out.take();
}

QString pdfCellText(const QString &text)
{
    constexpr qsizetype limit = 50;
    if (text.size() <= limit)
        return text;
    // Never cut a character in half.
    const qsizetype cut = text[limit - 1].isHighSurrogate() ? limit - 1 : limit;
    return text.left(cut) + QLatin1String("...");
}

QByteArray registerPdf(const RegisterData &data, const RegisterView &view, const RegisterState &state,
                       const RegisterOptions &options, const QDateTime &now)
{
    const QList<int> columns = exportColumns(data, state);
    PdfDocument doc(PdfPageSize::A4Landscape);
    const QString title = options.exportTitle;
    if (!title.isEmpty())
        doc.setTitle(title);

    constexpr double margin = 14;
    double y = margin;
    if (!title.isEmpty()) {
        doc.setFont(PdfFontStyle::Normal, 16);
        doc.text(margin, y, title);
        y += 8;
    }
    doc.setFont(PdfFontStyle::Normal, 9);
    doc.setTextGrey(100);
    // The date is on the left and the row count on the right, on the same line.
    doc.text(margin, y, QStringLiteral("Generated ") + localDateText(now.toLocalTime().date()));
    doc.text(doc.pageWidth() - margin, y, countText(view.filteredCount(), QStringLiteral("row")),
             PdfAlign::Right);
    doc.setTextGrey(0);
    y += 6;

    PdfTable table;
    QStringList header;
    for (const int c : columns) {
        // Every column gets an equal share of the table width.
        table.columns.append(PdfColumn::share(1));
        header.append(exportHeader(data.column(c).definition));
    }
    table.headerRows.append(header);
    table.rows.reserve(qsizetype(view.rows.size()));
    for (const qint32 row : view.rows) {
        QStringList cells;
        cells.reserve(columns.size());
        for (const int c : columns)
            cells.append(pdfCellText(data.exportText(row, c)));
        table.rows.append(cells);
    }
    table.style.fontSize = 8;
    table.style.padding = 2;
    table.style.headerFill = 51;
    table.style.headerTextGrey = 255;
    table.style.zebraFill.reset();
    table.margins = {margin, margin, margin, margin};
    // With no columns, no table is drawn, but the document still has its title and generated line.
    if (!columns.isEmpty())
        drawPdfTable(doc, table, y);
    return doc.finish();
}

QString registerCsvFileName(const RegisterOptions &options)
{
    return options.exportFileName + QLatin1String(".csv");
}

QString registerPdfFileName(const RegisterOptions &options)
{
    return options.exportFileName + QLatin1String(".pdf");
}

} // namespace wendox
