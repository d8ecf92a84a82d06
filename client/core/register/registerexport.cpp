#include "registerexport.h"

#include "csv.h"
#include "pdfdocument.h"
#include "pdftable.h"
#include "plural.h"
#include "registertext.h"

#include <cmath>

namespace wendox {

namespace {

bool looksLikeFormula(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QChar c = text.front();
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

QByteArray csvBytes(const QString &text, bool number)
{
    if (!number && looksLikeFormula(text))
        return csvField(u'\'' + text).toUtf8();
    return csvField(text).toUtf8();
}

// The encoded field of each distinct text of a column, made on first use:
// most registers repeat their texts (statuses, names), so each is encoded once.
class ColumnFields {
public:
    ColumnFields(const RegisterData &data, int column)
        : m_c(data.column(column))
        , m_cache(size_t(m_c.texts.size()) * 2)
        , m_made(size_t(m_c.texts.size()) * 2, 0)
    {}

    void append(QByteArray &out, int row)
    {
        if (!m_c.exportTexts.empty() && !m_c.exportTexts[size_t(row)].isNull()) {
            out += csvBytes(m_c.exportTexts[size_t(row)], false);
            return;
        }
        if (m_c.cells.empty())
            return;
        const qint32 id = m_c.cells[size_t(row)];
        if (id < 0)
            return;
        const bool number = !m_c.numbers.empty() && !std::isnan(m_c.numbers[size_t(row)]);
        const size_t slot = size_t(id) * 2 + (number ? 1 : 0);
        if (!m_made[slot]) {
            m_cache[slot] = csvBytes(m_c.texts[id], number);
            m_made[slot] = 1;
        }
        out += m_cache[slot];
    }

private:
    const RegisterData::Column &m_c;
    std::vector<QByteArray> m_cache;
    std::vector<quint8> m_made;
};

} // namespace

QByteArray registerCsv(const RegisterData &data, const RegisterView &view, const RegisterState &state)
{
    const QList<int> columns = exportColumns(data, state);
    QByteArray out = QByteArrayLiteral("\xEF\xBB\xBF");
    out.reserve(qsizetype(view.rows.size()) * columns.size() * 12 + 64);
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i > 0)
            out += ',';
        out += csvField(exportHeader(data.column(columns[i]).definition)).toUtf8();
    }
    std::vector<ColumnFields> fields;
    fields.reserve(size_t(columns.size()));
    for (const int c : columns)
        fields.emplace_back(data, c);
    for (const qint32 row : view.rows) {
        out += '\n';
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i > 0)
                out += ',';
            fields[i].append(out, row);
        }
    }
    return out;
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
    doc.text(margin, y, QStringLiteral("Generated ") + localDateText(now.toLocalTime().date()));
    doc.text(doc.pageWidth() - margin, y, countText(view.filteredCount(), QStringLiteral("row")),
             PdfAlign::Right);
    doc.setTextGrey(0);
    y += 6;

    PdfTable table;
    QStringList header;
    for (const int c : columns) {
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
