/*
 * Writes and reads comma-separated UTF-8 text. writeCsv checks each field with csvLooksLikeFormula
 * and puts an apostrophe before it when that matches, quotes it through csvField, and ends every
 * record with CRLF. readCsv drops a leading byte order mark and refuses bytes that are not UTF-8.
 * It then scans the text once, gathering characters into a field, fields into a record and records
 * into rows, counting lines for its messages. Any error returns failure's table with no rows.
 */
#include "csv.h"

#include <QStringDecoder>

namespace wendox {

namespace {

CsvTable failure(const QString &message, int line)
{
    CsvTable table;
    table.error = message;
    table.errorLine = line;
    return table;
}

} // namespace

QString csvField(QStringView field)
{
    // A byte order mark leading the first field of a file would be read as the
    // file's own and dropped: quoted, it is text.
    const bool quote = field.contains(u',') || field.contains(u'"') || field.contains(u'\r') ||
                       field.contains(u'\n') || field.startsWith(QChar(0xFEFF));
    if (!quote)
        return field.toString();
    QString out;
    out.reserve(field.size() + 2);
    out += u'"';
    // Each quote is doubled: a"b becomes "a""b".
    for (const QChar c : field) {
        if (c == u'"')
            out += u'"';
        out += c;
    }
    out += u'"';
    return out;
}

bool csvLooksLikeFormula(QStringView field)
{
    if (field.isEmpty())
        return false;
    const QChar first = field.front();
    if (first == u'=' || first == u'@' || first == u'\t' || first == u'\r')
        return true;
    if (first != u'+' && first != u'-')
        return false;
    // A signed number, perhaps with a currency sign, grouping, decimals and a percent sign.
    qsizetype at = 1;
    if (at < field.size() && (field[at] == u'$' || field[at] == u'\u20AC' || field[at] == u'\u00A3'))
        ++at;
    const qsizetype digitsFrom = at;
    bool point = false;
    for (; at < field.size(); ++at) {
        const QChar c = field[at];
        if (c.isDigit() && c.unicode() < 0x80)
            continue;
        if (c == u',' && !point && at > digitsFrom)
            continue;
        if (c == u'.' && !point) {
            point = true;
            continue;
        }
        break;
    }
    if (at < field.size() && field[at] == u'%')
        ++at;
    // Example: "-$1,234.50" skips the sign and the dollar sign, then takes digits, one comma after
    // a digit and one point, and reaches the end, so it is a number. "-.5", "-" and "-1.2.3" are
    // not numbers, so they count as formulas.
    const bool number = at == field.size() && at > digitsFrom && field[digitsFrom].isDigit();
    return !number;
}

QByteArray writeCsv(const QList<QStringList> &rows, CsvBom bom)
{
    QString text;
    for (const QStringList &row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i > 0)
                text += u',';
            // The apostrophe is added before quoting, so =a,b is written as '=a,b inside quotes.
            text += csvLooksLikeFormula(row[i]) ? csvField(u'\'' + row[i]) : csvField(row[i]);
        }
        text += QStringLiteral("\r\n");
    }
    QByteArray out;
    if (bom == CsvBom::With)
        out = QByteArrayLiteral("\xEF\xBB\xBF");
    out += text.toUtf8();
    return out;
}

CsvTable readCsv(QByteArrayView data)
{
    if (data.startsWith(QByteArrayView("\xEF\xBB\xBF")))
        data = data.sliced(3);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(data);
    if (decoder.hasError())
        return failure(QStringLiteral("The file is not UTF-8 text"), 0);

    CsvTable table;
    QStringList record;
    QString field;
    int line = 1;
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Whether the current record has begun: a final line break adds no record.
    bool inRecord = false;

    auto endRecord = [&] {
        record.append(field);
        field.clear();
        table.rows.append(record);
        record.clear();
        inRecord = false;
    };
    // Consumes a line break at i (CRLF, LF or CR), if any.
    auto lineBreakAt = [&](qsizetype at) -> qsizetype {
        if (at < n && text[at] == u'\r')
            return at + 1 < n && text[at + 1] == u'\n' ? 2 : 1;
        if (at < n && text[at] == u'\n')
            return 1;
        return 0;
    };

    while (i < n) {
        inRecord = true;
        // Only a quote as a field's first character opens a quoted field; a quote later in an
        // unquoted field is ordinary text.
        if (text[i] == u'"') {
            const int startLine = line;
            ++i;
            for (;;) {
                if (i >= n)
                    return failure(
                        QStringLiteral("Unterminated quoted field starting on line %1").arg(startLine),
                        startLine);
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                // Line breaks inside quotes are kept as they are, CRLF included. They still
                // advance line, so later errors name the physical line.
                if (const qsizetype br = lineBreakAt(i)) {
                    field += text.sliced(i, br);
                    i += br;
                    ++line;
                    continue;
                }
                field += text[i++];
            }
            if (i < n && text[i] != u',' && lineBreakAt(i) == 0)
                return failure(QStringLiteral("Unexpected text after a closing quote on line %1").arg(line),
                               line);
        } else {
            while (i < n && text[i] != u',' && lineBreakAt(i) == 0)
                field += text[i++];
        }
        // At the end of the text, the pending field is closed by the endRecord after the loop.
        if (i >= n)
            break;
        if (text[i] == u',') {
            record.append(field);
            field.clear();
            ++i;
            if (i >= n) // "a," ends in an empty field
                break;
            continue;
        }
        // Example: "a\r\n" ends the record [a] here and leaves inRecord false, so no extra record
        // follows; "\n" alone gives one record of one empty field.
        i += lineBreakAt(i);
        ++line;
        endRecord();
    }
    if (inRecord)
        endRecord();
    return table;
}

} // namespace wendox
