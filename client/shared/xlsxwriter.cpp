/*
 * Turns one XlsxSheet into the bytes of a single-sheet .xlsx workbook held in memory. writeXlsx
 * first checks the sheet against Excel's row and column limits. It then writes the worksheet XML
 * into a Buffer cell by cell, registering each cell's format with Styles and each text with
 * SharedStrings as it goes, so those two parts can only be serialized once every row is done.
 * Archive then zips the fixed package parts, the styles, the shared strings (only when a text cell
 * exists) and the sheet, reading every part's bytes only when it is closed. Any failure is
 * reported as text in the result's error.
 */
#include "xlsx.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <zip.h>

namespace wendox {

// Text cells keep the QString as given; writeXlsx rejects one longer than 32,767 UTF-16 units and
// stores each distinct text once in the shared strings.
XlsxCell XlsxCell::text(const QString &text)
{
    XlsxCell c;
    c.m_kind = Kind::Text;
    c.m_value = text;
    return c;
}

// The decimal is kept as text and later copied into the cell with each UTF-16 unit narrowed to one
// byte, so only ASCII survives unchanged; an empty numberFormat leaves a body cell in the default
// style.
XlsxCell XlsxCell::numberFromText(const QString &decimal, const QString &numberFormat)
{
    XlsxCell c;
    c.m_kind = Kind::Number;
    c.m_value = decimal;
    c.m_format = numberFormat;
    return c;
}

XlsxCell XlsxCell::date(QDate date)
{
    XlsxCell c;
    // An invalid date returns the cell as default-constructed, without the Date kind or a value.
    if (!date.isValid())
        return c;
    c.m_kind = Kind::Date;
    // Stored as ISO text, which writeXlsx parses back with the same format to count the serial
    // day.
    c.m_value = date.toString(Qt::ISODate);
    return c;
}

namespace {

// Excel refuses sheet names longer than 31 characters, with any of []:*?/\ or
// with an apostrophe at either end.
QString validSheetName(const QString &name)
{
    QString out;
    int count = 0;
    // count counts characters, a surrogate pair as one, so the name keeps at most 31 of them.
    for (qsizetype i = 0; i < name.size() && count < 31; ++i) {
        QChar ch = name.at(i);
        // Forbidden and control characters become spaces rather than being dropped, and each still
        // counts toward the 31.
        if (QStringView(u"[]:*?/\\").contains(ch) || ch.category() == QChar::Other_Control)
            ch = QLatin1Char(' ');
        out.append(ch);
        // A high surrogate takes its low half with it, so the cut at 31 never splits a pair.
        if (ch.isHighSurrogate() && i + 1 < name.size())
            out.append(name.at(++i));
        ++count;
    }
    // Apostrophes are stripped from both ends before the spaces are trimmed.
    while (out.startsWith(QLatin1Char('\'')))
        out.remove(0, 1);
    while (out.endsWith(QLatin1Char('\'')))
        out.chop(1);
    out = out.trimmed();
    // A name that ends up empty, such as one of only spaces or apostrophes, falls back to Sheet1.
    return out.isEmpty() ? QStringLiteral("Sheet1") : out;
}

// Builds the A1-style name used in the error for an over-long text cell.
QString cellName(int row, int column)
{
    QString letters;
    // Bijective base 26: for column 27 (zero-based) c starts at 28, (28 - 1) % 26 gives 'B', then
    // c becomes 1 and gives 'A', so cellName(0, 27) is AB1.
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row + 1);
}

// writeXlsx refuses a sheet beyond the first two limits and a text cell beyond the third.
constexpr int maxRows = 1048576;
constexpr int maxColumns = 16384;
constexpr qsizetype maxCellText = 32767;

// A growing byte buffer for the large parts: a million cells are a few dozen
// small pieces each, appended without a call into the library per piece.
class Buffer {
public:
    // Resizes rather than reserves: m_data's size is the capacity and m_size the bytes written, so
    // a large estimate up front spares later regrowth.
    void reserve(qsizetype size)
    {
        if (size > m_data.size())
            m_data.resize(size);
    }

    Buffer &operator+=(char ch)
    {
        *grow(1) = ch;
        return *this;
    }

    Buffer &operator+=(QByteArrayView bytes)
    {
        // An empty view may carry a null pointer, which memcpy must not get.
        if (!bytes.isEmpty())
            std::memcpy(grow(bytes.size()), bytes.data(), size_t(bytes.size()));
        return *this;
    }

    // String literals copy N - 1 bytes so their terminating NUL is left out.
    template <std::size_t N>
    Buffer &operator+=(const char (&text)[N])
    {
        std::memcpy(grow(N - 1), text, N - 1);
        return *this;
    }

    // Covers only the m_size bytes written, not the spare capacity after them.
    QByteArrayView view() const { return QByteArrayView(m_data.constData(), m_size); }

    // Hands over exactly the written bytes and leaves the buffer empty with no storage.
    QByteArray take()
    {
        m_data.truncate(m_size);
        m_size = 0;
        return std::exchange(m_data, QByteArray());
    }

private:
    // Returns where the next n bytes go and counts them as written; when capacity runs out it at
    // least doubles, so appends stay amortised constant. The pointer is valid only until the next
    // grow.
    char *grow(qsizetype n)
    {
        if (m_size + n > m_data.size())
            m_data.resize(std::max(m_size + n, m_data.size() * 2));
        char *at = m_data.data() + m_size;
        m_size += n;
        return at;
    }

    QByteArray m_data;
    qsizetype m_size = 0;
};

// Text as XML character data. Characters XML 1.0 cannot hold, and the
// carriage return a reader would turn into a line feed, take Excel's own
// escape ("_x000D_"); a text that already looks like one escapes its
// underscore so it reads back as written.
template <typename Out>
void appendEscaped(Out &out, QByteArrayView utf8, bool attribute)
{
    // Most texts need nothing: one copy.
    const bool plain = std::none_of(utf8.begin(), utf8.end(), [](char ch) {
        // Any control byte, markup character or underscore sends the text through the slow path;
        // UTF-8 bytes of non-ASCII characters are 0x80 or above and pass.
        return uchar(ch) < 0x20 || ch == '&' || ch == '<' || ch == '>' || ch == '"' || ch == '_';
    });
    if (plain) {
        out += utf8;
        return;
    }
    auto isHex = [](char ch) {
        return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
    };
    const char *hex = "0123456789ABCDEF";
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char ch = utf8[i];
        switch (ch) {
        case '&':
            out += "&amp;";
            continue;
        case '<':
            out += "&lt;";
            continue;
        case '>':
            out += "&gt;";
            continue;
        case '"':
            // Double quotes need escaping only inside the double-quoted attributes written here;
            // in element text they pass as they are.
            if (attribute) {
                out += "&quot;";
                continue;
            }
            break;
        case '_':
            // In element text, an underscore that starts _xHHHH_ is written as _x005F_, so the
            // text _x0041_ becomes _x005F_x0041_; the i + 6 bound keeps every index in range.
            if (!attribute && i + 6 < utf8.size() && utf8[i + 1] == 'x' && isHex(utf8[i + 2]) &&
                isHex(utf8[i + 3]) && isHex(utf8[i + 4]) && isHex(utf8[i + 5]) && utf8[i + 6] == '_') {
                out += "_x005F_";
                continue;
            }
            break;
        default:
            // Tab and line feed pass; every other byte below 0x20, and the carriage return,
            // becomes a space in attributes or _x00HH_ in text, e.g. 0x0D picks hex[0] and hex[13]
            // for _x000D_.
            if (uchar(ch) < 0x20 && (ch == '\r' || (ch != '\n' && ch != '\t'))) {
                if (attribute) {
                    out += ' ';
                } else {
                    out += "_x00";
                    out += hex[uchar(ch) >> 4];
                    out += hex[uchar(ch) & 15];
                    out += '_';
                }
                continue;
            }
        }
        out += ch;
    }
}

// Row numbers and shared-string indexes, without a temporary string.
template <typename Out>
void appendNumber(Out &out, quint64 n)
{
    // Twenty digits hold the largest quint64, 18446744073709551615; digits fill from the end, and
    // the do-while writes 0 as a single '0'.
    char digits[20];
    int count = 20;
    do {
        digits[--count] = char('0' + n % 10);
        n /= 10;
    } while (n);
    out += QByteArrayView(digits + count, 20 - count);
}

// Same bijective base-26 letters as cellName, as bytes; writeXlsx computes them once per column
// rather than per cell.
QByteArray columnLetters(int column)
{
    QByteArray letters;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(char('A' + (c - 1) % 26));
    return letters;
}

// Excel stores a column's width in units of its default font's digit (7
// pixels at the default 11-point Calibri) plus 5 pixels of padding, rounded
// down to 1/256 of a digit.
double storedColumnWidth(double characters)
{
    // Example: 10 characters give floor(70.5) + 5 = 75 pixels, 75 / 7 * 256 = 2742.86 floors to
    // 2742, so 10.7109375 is stored; widths below one character take 12 pixels each and no
    // padding.
    const double pixels =
        characters < 1 ? std::floor(characters * 12 + 0.5) : std::floor(characters * 7 + 0.5) + 5;
    return std::floor(pixels / 7 * 256) / 256;
}

// The workbook's cell formats: the default, then each bold or number-format
// combination in the order first used, so the header's bold text is style 1.
class Styles {
public:
    // Returns the cellXfs index: 0 for the default, else 1 plus the combination's position in
    // m_styles. On a fresh table index(true, "") appends {bold, 0} and returns 1, then
    // index(false, "yyyy-mm-dd") adds format 164 and returns 2; repeating either call returns the
    // same index.
    int index(bool bold, const QString &numberFormat)
    {
        if (!bold && numberFormat.isEmpty())
            return 0;
        int formatId = 0;
        if (!numberFormat.isEmpty()) {
            formatId = int(m_numberFormats.indexOf(numberFormat));
            if (formatId < 0) {
                formatId = int(m_numberFormats.size());
                m_numberFormats.append(numberFormat);
            }
            formatId += 164; // the first id of a workbook's own formats
        }
        const Style style{bold, formatId};
        const qsizetype at = m_styles.indexOf(style);
        if (at >= 0)
            return int(at) + 1;
        m_styles.append(style);
        return int(m_styles.size());
    }

    // Number formats get ids 164 upward in m_numberFormats order, matching the ids index handed
    // out; font 0 is regular and font 1 bold, while fills, borders and the base cell style are
    // fixed because styles vary only by font and number format.
    QByteArray xml() const
    {
        QByteArray out = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                         "\n"
                         R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
        if (!m_numberFormats.isEmpty()) {
            out += R"(<numFmts count=")" + QByteArray::number(m_numberFormats.size()) + R"(">)";
            for (qsizetype i = 0; i < m_numberFormats.size(); ++i) {
                out += R"(<numFmt numFmtId=")" + QByteArray::number(164 + i) + R"(" formatCode=")";
                appendEscaped(out, m_numberFormats[i].toUtf8(), true);
                out += R"("/>)";
            }
            out += "</numFmts>";
        }
        out +=
            R"(<fonts count="2">)"
            R"(<font><sz val="11"/><name val="Calibri"/><family val="2"/><scheme val="minor"/></font>)"
            R"(<font><b/><sz val="11"/><name val="Calibri"/><family val="2"/><scheme val="minor"/></font>)"
            "</fonts>"
            R"(<fills count="2"><fill><patternFill patternType="none"/></fill>)"
            R"(<fill><patternFill patternType="gray125"/></fill></fills>)"
            R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
            R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)";
        // One more than m_styles for the default xf written first, so position k in m_styles is
        // cell style k + 1.
        out += R"(<cellXfs count=")" + QByteArray::number(m_styles.size() + 1) + R"(">)";
        out += R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)";
        for (const Style &style : m_styles) {
            out += R"(<xf numFmtId=")" + QByteArray::number(style.numberFormat) + R"(" fontId=")" +
                   (style.bold ? "1" : "0") + R"(" fillId="0" borderId="0" xfId="0")";
            if (style.bold)
                out += R"( applyFont="1")";
            if (style.numberFormat)
                out += R"( applyNumberFormat="1")";
            out += "/>";
        }
        out += "</cellXfs>"
               R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
               R"(<dxfs count="0"/></styleSheet>)";
        return out;
    }

private:
    // numberFormat is a numFmtId: 0 for General, 164 upward for the workbook's own formats.
    struct Style {
        bool bold;
        int numberFormat;
        bool operator==(const Style &) const = default;
    };
    QStringList m_numberFormats;
    QList<Style> m_styles;
};

// Texts kept once, in the order first used, for the shared-strings part.
class SharedStrings {
public:
    // Returns the text's index in first-use order; each <si> is appended as its text first
    // arrives, so the nth entry in m_xml is index n. Every call, repeats included, raises m_count,
    // the part's count attribute, while uniqueCount is the number of distinct texts.
    quint32 index(const QString &text)
    {
        ++m_count;
        const auto it = m_indexes.constFind(text);
        if (it != m_indexes.cend())
            return *it;
        const auto index = quint32(m_indexes.size());
        m_indexes.insert(text, index);
        const QByteArray utf8 = text.toUtf8();
        m_xml += "<si>";
        // Leading or trailing whitespace asks for xml:space="preserve" so readers keep it.
        const bool keepSpaces = !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
        m_xml += keepSpaces ? R"(<t xml:space="preserve">)" : "<t>";
        appendEscaped(m_xml, utf8, false);
        m_xml += "</t></si>";
        return index;
    }

    // True when no text cell was written; writeXlsx then leaves out the part and both references
    // to it.
    bool isEmpty() const { return m_indexes.isEmpty(); }

    QByteArray xml() const
    {
        QByteArray out;
        // Room for the header and closing tag, so appending the entries does not regrow the array.
        out.reserve(m_xml.view().size() + 200);
        out += R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
               "\n"
               R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count=")";
        appendNumber(out, m_count);
        out += R"(" uniqueCount=")";
        appendNumber(out, quint64(m_indexes.size()));
        out += R"(">)";
        out += m_xml.view();
        out += "</sst>";
        return out;
    }

private:
    QHash<QString, quint32> m_indexes;
    Buffer m_xml;
    quint64 m_count = 0;
};

// Days since Excel's epoch, counting its 29 February 1900, a day that never
// was, as day 60.
qint64 serialDay(QDate date)
{
    // Before 1 March 1900 the base is 31 December 1899, so 1 January 1900 is 1 and 28 February is
    // 59; from 1 March the base moves back a day, so 1 March is 61 and 60 is left for the phantom
    // day. Dates before 1900 give 0 or less, and so does an invalid date, for which daysTo returns
    // 0.
    const QDate base = date < QDate(1900, 3, 1) ? QDate(1899, 12, 31) : QDate(1899, 12, 30);
    return base.daysTo(date);
}

// The parts of the archive, zipped in memory. The sheet, by far the largest,
// is deflated at the fastest level: its markup repeats so much that the file
// is barely larger, and writing it takes a fraction of the time.
class Archive {
public:
    // Discards an archive that was never closed successfully and releases the reference kept on
    // the output buffer.
    ~Archive()
    {
        if (m_zip)
            zip_discard(m_zip);
        if (m_out)
            zip_source_free(m_out);
    }

    bool open(QString *error)
    {
        zip_error_t e;
        zip_error_init(&e);
        // An empty, growable buffer source that the archive is written into.
        m_out = zip_source_buffer_create(nullptr, 0, 0, &e);
        if (m_out)
            m_zip = zip_open_from_source(m_out, ZIP_TRUNCATE, &e);
        // zip_source_keep adds a reference so the buffer outlives the archive, which releases its
        // source when closed or discarded; close then reads the zip back from it. If opening
        // fails, m_out stays set and the destructor frees it.
        if (m_zip)
            zip_source_keep(m_out);
        else
            *error = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        return m_zip;
    }

    // The archive reads the part's bytes when it is closed: they must stay.
    bool add(const char *name, const QByteArray &bytes, QString *error)
    {
        // With freep 0 the source neither copies nor frees the bytes: libzip reads them from this
        // QByteArray when the archive is closed.
        zip_source_t *source = zip_source_buffer(m_zip, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        const zip_int64_t index = source ? zip_file_add(m_zip, name, source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // A source that zip_file_add did not take is still ours to free.
            if (source)
                zip_source_free(source);
            *error = QString::fromUtf8(zip_strerror(m_zip));
            return false;
        }
        // Sets deflate at level 1 for this entry; compression itself happens in zip_close.
        zip_set_file_compression(m_zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
        return true;
    }

    bool close(QByteArray *data, QString *error)
    {
        // zip_close compresses and writes every entry into m_out, reading each part's bytes now;
        // on failure m_zip stays set so the destructor discards it.
        if (zip_close(m_zip) != 0) {
            *error = QString::fromUtf8(zip_strerror(m_zip));
            return false;
        }
        // A successful zip_close has already freed the archive.
        m_zip = nullptr;
        zip_stat_t stat;
        zip_stat_init(&stat);
        // The buffer's size comes from its stat, and the source must be opened before it can be
        // read.
        if (zip_source_stat(m_out, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
            zip_source_open(m_out) != 0) {
            *error = QString::fromUtf8(zip_error_strerror(zip_source_error(m_out)));
            return false;
        }
        data->resize(qsizetype(stat.size));
        const zip_int64_t read = zip_source_read(m_out, data->data(), stat.size);
        zip_source_close(m_out);
        // Anything short of the whole archive clears the output rather than returning a truncated
        // zip.
        if (read != zip_int64_t(stat.size)) {
            data->clear();
            *error = QStringLiteral("short read");
            return false;
        }
        return true;
    }

private:
    zip_source_t *m_out = nullptr;
    zip_t *m_zip = nullptr;
};

// The shared-strings override appears only when that part is added, so the flag must match what
// writeXlsx puts in the archive.
QByteArray contentTypes(bool sharedStrings)
{
    QByteArray out =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        "\n"
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
        R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
        R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)";
    if (sharedStrings)
        out +=
            R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)";
    return out + "</Types>";
}

// Root relationships: the package's main document is xl/workbook.xml.
const char packageRelationships[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    "</Relationships>";

// rId1 here is the id workbookXml's sheet names with r:id, so the two must stay in step; rId3
// exists only with shared strings.
QByteArray workbookRelationships(bool sharedStrings)
{
    QByteArray out =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        "\n"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
        R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)";
    if (sharedStrings)
        out +=
            R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)";
    return out + "</Relationships>";
}

// sheetName arrives cleaned by validSheetName and is escaped as an attribute value.
QByteArray workbookXml(const QString &sheetName)
{
    QByteArray out = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                     "\n"
                     R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                     R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                     R"(<bookViews><workbookView/></bookViews><sheets><sheet name=")";
    appendEscaped(out, sheetName.toUtf8(), true);
    out += R"(" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    return out;
}

QString failure(const QString &why)
{
    return QStringLiteral("The spreadsheet could not be written: %1").arg(why);
}

} // namespace

// Returns data only when every step succeeded; the first failure stops the work and sets error.
XlsxWriteResult writeXlsx(const XlsxSheet &sheet)
{
    XlsxWriteResult result;
    // widest covers the longest row and the column widths, so both count against the column limit
    // and letters reaches every column a cell can use.
    qsizetype widest = sheet.columnWidths.size();
    for (const QList<XlsxCell> &row : sheet.rows)
        widest = std::max(widest, row.size());
    if (sheet.rows.size() > maxRows || widest > maxColumns) {
        result.error = failure(QStringLiteral("a sheet holds at most 1,048,576 rows of 16,384 columns"));
        return result;
    }
    Styles styles;
    SharedStrings strings;
    QList<QByteArray> letters;
    for (qsizetype c = 0; c < widest; ++c)
        letters.append(columnLetters(int(c)));

    Buffer xml;
    // Sized for about 40 bytes per cell of the widest row plus the fixed markup, so typical sheets
    // write without regrowing.
    xml.reserve(qsizetype(1024) + sheet.rows.size() * 40 * std::max<qsizetype>(1, widest));
    xml += R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           "\n"
           R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
           R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)";
    xml += R"(<sheetViews><sheetView tabSelected="1" workbookViewId="0">)";
    // Freezes the header rows: headerRows 2 gives ySplit="2" and topLeftCell A3, so scrolling
    // starts below them.
    if (sheet.headerRows > 0 && sheet.headerRows < maxRows) {
        const QByteArray split = QByteArray::number(sheet.headerRows);
        xml += QByteArray(R"(<pane ySplit=")" + split + R"(" topLeftCell="A)" +
                          QByteArray::number(sheet.headerRows + 1) +
                          R"(" activePane="bottomLeft" state="frozen"/><selection pane="bottomLeft"/>)");
    }
    xml += R"(</sheetView></sheetViews><sheetFormatPr defaultRowHeight="15"/>)";
    bool anyWidth = false;
    // Only positive widths produce a col element, one per column with 1-based min and max; cols
    // opens at the first and closes only if one was written, so no empty cols element appears. 17
    // significant digits carry the stored width exactly.
    for (qsizetype c = 0; c < sheet.columnWidths.size(); ++c) {
        if (sheet.columnWidths[c] <= 0)
            continue;
        if (!anyWidth)
            xml += "<cols>";
        anyWidth = true;
        const QByteArray n = QByteArray::number(c + 1);
        xml += QByteArray(R"(<col min=")" + n + R"(" max=")" + n + R"(" width=")" +
                          QByteArray::number(storedColumnWidth(sheet.columnWidths[c]), 'g', 17) +
                          R"(" customWidth="1"/>)");
    }
    if (anyWidth)
        xml += "</cols>";
    xml += "<sheetData>";

    int dateStyle = -1; // looked up once a body date appears
    for (qsizetype r = 0; r < sheet.rows.size(); ++r) {
        // The first headerRows rows are bold.
        const bool bold = r < sheet.headerRows;
        const QList<XlsxCell> &row = sheet.rows[r];
        // A row element opens only at its first non-empty cell, so rows of empty cells are left
        // out; explicit r attributes on rows and cells keep positions right across the gaps.
        bool opened = false;
        for (qsizetype c = 0; c < row.size(); ++c) {
            const XlsxCell &cell = row[c];
            XlsxCell::Kind kind = cell.kind();
            if (kind == XlsxCell::Kind::Empty)
                continue;
            qint64 day = 0;
            if (kind == XlsxCell::Kind::Date) {
                // Spreadsheets count days from 1900: earlier dates stay texts.
                day = serialDay(QDate::fromString(cell.value(), Qt::ISODate));
                // Day 0 or less, including an unparsable value, writes the ISO text as a shared
                // string instead.
                if (day < 1)
                    kind = XlsxCell::Kind::Text;
            }
            if (!opened) {
                xml += R"(<row r=")";
                appendNumber(xml, quint64(r + 1));
                xml += R"(">)";
                opened = true;
            }
            int style = 0;
            switch (kind) {
            case XlsxCell::Kind::Empty:
                break;
            case XlsxCell::Kind::Text:
                // Body text keeps style 0 with no s attribute; all header text shares one bold
                // style.
                style = bold ? styles.index(true, QString()) : 0;
                break;
            case XlsxCell::Kind::Number:
                // Body numbers with no format also get style 0.
                style = styles.index(bold, cell.numberFormat());
                break;
            case XlsxCell::Kind::Date:
                if (bold) {
                    style = styles.index(true, QStringLiteral("yyyy-mm-dd"));
                } else {
                    // Body dates all share one style, looked up the first time so the table is not
                    // searched for each cell.
                    if (dateStyle < 0)
                        dateStyle = styles.index(false, QStringLiteral("yyyy-mm-dd"));
                    style = dateStyle;
                }
                break;
            }
            xml += R"(<c r=")";
            xml += letters[c];
            appendNumber(xml, quint64(r + 1));
            // Style 0 is the default and needs no s attribute.
            if (style) {
                xml += R"(" s=")";
                appendNumber(xml, quint64(style));
            }
            switch (kind) {
            case XlsxCell::Kind::Empty:
                break;
            case XlsxCell::Kind::Text:
                // size() counts UTF-16 units; the sheet written so far is dropped and no data is
                // returned.
                if (cell.value().size() > maxCellText) {
                    result.error =
                        QStringLiteral("The spreadsheet could not be written: the text in cell %1 is "
                                       "longer than the 32,767 characters a cell holds")
                            .arg(cellName(int(r), int(c)));
                    return result;
                }
                xml += R"(" t="s"><v>)";
                // t="s" makes the value an index into the shared strings.
                appendNumber(xml, strings.index(cell.value()));
                break;
            case XlsxCell::Kind::Number:
                // The decimal as written: a reader takes the number nearest to it.
                xml += R"("><v>)";
                for (const QChar ch : cell.value())
                    xml += char(ch.unicode());
                break;
            case XlsxCell::Kind::Date:
                xml += R"("><v>)";
                // day is at least 1 here, since smaller values turned the cell into text.
                appendNumber(xml, quint64(day));
                break;
            }
            // Every written cell, whatever its kind, ends by closing its value and the cell.
            xml += "</v></c>";
        }
        if (opened)
            xml += "</row>";
    }
    xml += R"(</sheetData><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" )"
           R"(footer="0.3"/></worksheet>)";

    // take hands over exactly the written bytes and leaves the buffer empty.
    const QByteArray sheetXml = xml.take();
    // The same flag picks the content type, the workbook relationship and whether the part is
    // added, keeping the three in agreement.
    const QByteArray types = contentTypes(!strings.isEmpty());
    // Each part is a local declared before archive, so all outlive it: Archive reads them at close
    // and is destroyed first.
    const QByteArray rootRelationships = packageRelationships;
    const QByteArray workbook = workbookXml(validSheetName(sheet.name));
    const QByteArray relationships = workbookRelationships(!strings.isEmpty());
    const QByteArray styleSheet = styles.xml();
    const QByteArray shared = strings.isEmpty() ? QByteArray() : strings.xml();
    Archive archive;
    QString why;
    // && stops at the first failing step, whose message is left in why; content types go in first
    // and the sheet last.
    const bool written = archive.open(&why) && archive.add("[Content_Types].xml", types, &why) &&
                         archive.add("_rels/.rels", rootRelationships, &why) &&
                         archive.add("xl/workbook.xml", workbook, &why) &&
                         archive.add("xl/_rels/workbook.xml.rels", relationships, &why) &&
                         archive.add("xl/styles.xml", styleSheet, &why) &&
                         (shared.isEmpty() || archive.add("xl/sharedStrings.xml", shared, &why)) &&
                         archive.add("xl/worksheets/sheet1.xml", sheetXml, &why) &&
                         archive.close(&result.data, &why);
    // A failure clears any bytes close may have produced and wraps the message.
    if (!written) {
        result.data.clear();
        result.error = failure(why);
    }
    return result;
}

} // namespace wendox
