#include "xlsx.h"

#include <QDir>
#include <QHash>
#include <QXmlStreamReader>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <zip.h>

namespace wendox {

namespace {

constexpr int maxColumns = 16384; // XFD
constexpr int maxRows = 1048576;

QString tooLarge(const XlsxLimits &limits)
{
    return QStringLiteral("The spreadsheet was not opened: it unpacks to more than %1 MB.")
        .arg(limits.maxUnpackedBytes / (1024 * 1024));
}

// The parts of the archive, read through libzip with every byte counted.
class Archive {
public:
    Archive(QByteArrayView data, const XlsxLimits &limits)
        : m_limits(limits)
    {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t *source = zip_source_buffer_create(data.data(), zip_uint64_t(data.size()), 0, &error);
        if (source)
            m_zip = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (!m_zip) {
            if (source)
                zip_source_free(source);
            m_error = QStringLiteral("The file is not an Excel workbook (.xlsx).");
            zip_error_fini(&error);
            return;
        }
        zip_error_fini(&error);
        checkDeclaredSizes();
    }
    ~Archive()
    {
        if (m_zip)
            zip_discard(m_zip);
    }
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    const QString &error() const { return m_error; }
    bool has(const QString &name) const { return m_zip && locate(name) >= 0; }

    // Feeds the inflated bytes of one part to the sink in chunks. Stops with
    // an error when the part inflates to more than it declared or the parts
    // read so far to more than the limit.
    bool read(const QString &name, const std::function<void(const QByteArray &)> &sink)
    {
        if (!m_error.isEmpty())
            return false;
        const zip_int64_t index = locate(name);
        if (index < 0) {
            m_error = QStringLiteral("The spreadsheet is damaged: %1 is missing.").arg(name);
            return false;
        }
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(m_zip, zip_uint64_t(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
            m_error = QStringLiteral("The spreadsheet is damaged: %1 cannot be read.").arg(name);
            return false;
        }
        zip_file_t *file = zip_fopen_index(m_zip, zip_uint64_t(index), 0);
        if (!file) {
            m_error = QStringLiteral("The spreadsheet is damaged: %1 cannot be read.").arg(name);
            return false;
        }
        QByteArray chunk(64 * 1024, Qt::Uninitialized);
        quint64 count = 0;
        zip_int64_t n = 0;
        while (m_error.isEmpty() && (n = zip_fread(file, chunk.data(), zip_uint64_t(chunk.size()))) > 0) {
            count += quint64(n);
            m_unpacked += n;
            if (count > stat.size) {
                m_error =
                    QStringLiteral("The spreadsheet was not opened: a part of it unpacks to more than it "
                                   "declares.");
                break;
            }
            if (m_unpacked > m_limits.maxUnpackedBytes) {
                m_error = tooLarge(m_limits);
                break;
            }
            sink(n == chunk.size() ? chunk : chunk.left(n));
        }
        if (n < 0 && m_error.isEmpty())
            m_error = QStringLiteral("The spreadsheet is damaged: %1 cannot be read (%2).")
                          .arg(name, QString::fromUtf8(zip_error_strerror(zip_file_get_error(file))));
        zip_fclose(file);
        return m_error.isEmpty();
    }

    void fail(const QString &error)
    {
        if (m_error.isEmpty())
            m_error = error;
    }

private:
    zip_int64_t locate(const QString &name) const
    {
        return zip_name_locate(m_zip, name.toUtf8().constData(), ZIP_FL_NOCASE);
    }

    void checkDeclaredSizes()
    {
        const zip_int64_t entries = zip_get_num_entries(m_zip, 0);
        if (entries > m_limits.maxEntries) {
            m_error = QStringLiteral("The spreadsheet was not opened: it holds more than %1 parts.")
                          .arg(m_limits.maxEntries);
            return;
        }
        quint64 total = 0;
        for (zip_int64_t i = 0; i < entries; ++i) {
            zip_stat_t stat;
            zip_stat_init(&stat);
            if (zip_stat_index(m_zip, zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
                continue;
            total += stat.size;
            // Checked inside the loop, so no sum of huge declared sizes can wrap.
            if (stat.size > quint64(m_limits.maxUnpackedBytes) ||
                total > quint64(m_limits.maxUnpackedBytes)) {
                m_error = tooLarge(m_limits);
                return;
            }
        }
    }

    const XlsxLimits &m_limits;
    zip_t *m_zip = nullptr;
    QString m_error;
    qint64 m_unpacked = 0;
};

// Parses one XML part as it inflates, handing every token to the handler.
bool parsePart(Archive &archive, const QString &name, const std::function<void(QXmlStreamReader &)> &handle)
{
    QXmlStreamReader xml;
    QString xmlError;
    auto drain = [&] {
        while (xmlError.isEmpty()) {
            xml.readNext();
            if (xml.hasError()) {
                if (xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                    xmlError = xml.errorString();
                return;
            }
            handle(xml);
            if (xml.tokenType() == QXmlStreamReader::EndDocument)
                return;
        }
    };
    if (!archive.read(name, [&](const QByteArray &chunk) {
            if (xmlError.isEmpty()) {
                xml.addData(chunk);
                drain();
            }
        }))
        return false;
    if (xmlError.isEmpty() && xml.tokenType() != QXmlStreamReader::EndDocument)
        xmlError = xml.hasError() ? xml.errorString() : QStringLiteral("unexpected end");
    if (!xmlError.isEmpty()) {
        archive.fail(QStringLiteral("The spreadsheet is damaged: %1: %2").arg(name, xmlError));
        return false;
    }
    return true;
}

bool isName(const QXmlStreamReader &xml, const char *localName)
{
    return xml.name() == QLatin1String(localName);
}

QString attribute(const QXmlStreamReader &xml, const char *name)
{
    return xml.attributes().value(QLatin1String(name)).toString();
}

// A relationship target relative to the folder of the part that names it.
QString resolvePart(const QString &folder, const QString &target)
{
    const QString path = target.startsWith(QLatin1Char('/'))
                             ? target.mid(1)
                             : QDir::cleanPath(folder + QLatin1Char('/') + target);
    if (path.startsWith(QLatin1String("../")) || path == QLatin1String(".."))
        return QString();
    return path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
}

QString folderOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash);
}

QString relsOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return part.left(slash + 1) + QLatin1String("_rels/") + part.mid(slash + 1) + QLatin1String(".rels");
}

struct Relationship {
    QString type;
    QString target;
};

// Id -> relationship. A missing rels part is no error: defaults apply.
QHash<QString, Relationship> readRelationships(Archive &archive, const QString &part)
{
    QHash<QString, Relationship> out;
    const QString rels = relsOf(part);
    if (!archive.has(rels))
        return out;
    parsePart(archive, rels, [&](QXmlStreamReader &xml) {
        if (xml.isStartElement() && isName(xml, "Relationship") &&
            attribute(xml, "TargetMode") != QLatin1String("External"))
            out.insert(attribute(xml, "Id"), {attribute(xml, "Type"), attribute(xml, "Target")});
    });
    return out;
}

// Excel's escape of characters XML cannot hold: "_x000D_" is a carriage return.
QString unescapeOoxml(QString text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('_') && i + 6 < text.size() && text.at(i + 1) == QLatin1Char('x') &&
            text.at(i + 6) == QLatin1Char('_')) {
            bool ok = false;
            const uint code = QStringView(text).mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out.append(QChar(char16_t(code)));
                i += 6;
                continue;
            }
        }
        out.append(text.at(i));
    }
    return out;
}

// Whether an Excel number format shows a date: it has day or year codes
// outside quoted texts, [..] sections and escaped characters.
bool isDateFormatCode(const QString &code)
{
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar ch = code.at(i);
        if (ch == QLatin1Char(';'))
            break; // the first section decides
        if (ch == QLatin1Char('"')) {
            i = code.indexOf(QLatin1Char('"'), i + 1);
            if (i < 0)
                break;
        } else if (ch == QLatin1Char('[')) {
            i = code.indexOf(QLatin1Char(']'), i + 1);
            if (i < 0)
                break;
        } else if (ch == QLatin1Char('\\') || ch == QLatin1Char('_') || ch == QLatin1Char('*')) {
            ++i;
        } else {
            const char16_t c = ch.toLower().unicode();
            if (c == u'd' || c == u'y')
                return true;
        }
    }
    return false;
}

bool isBuiltinDateFormat(int id)
{
    return (id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58);
}

// Up to 15 significant digits, the most a double keeps of any decimal, so a
// sum stored as 0.30000000000000004 reads "0.3". Plain digits unless the
// number is astronomically large or small.
QString numberText(double value)
{
    if (!std::isfinite(value))
        return QString();
    if (value == 0)
        return QStringLiteral("0");
    char buffer[64];
    const auto res = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    const QLatin1String sci(buffer, res.ptr - buffer);
    // "-d.dddddddddddddde+XX"
    const bool negative = sci.front() == QLatin1Char('-');
    const qsizetype e = sci.indexOf(QLatin1Char('e'));
    QString digits;
    for (qsizetype i = negative ? 1 : 0; i < e; ++i)
        if (sci.at(i) != QLatin1Char('.'))
            digits.append(sci.at(i));
    const int exponent = QString(sci.mid(e + 1)).toInt();
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);

    QString out = negative ? QStringLiteral("-") : QString();
    if (exponent > 20 || exponent < -20) {
        out += digits.left(1);
        if (digits.size() > 1)
            out += QLatin1Char('.') + digits.mid(1);
        return out + QLatin1Char('E') + (exponent < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
               QString::number(std::abs(exponent));
    }
    if (exponent < 0)
        return out + QLatin1String("0.") + QString(-exponent - 1, QLatin1Char('0')) + digits;
    if (digits.size() <= exponent + 1)
        return out + digits + QString(exponent + 1 - digits.size(), QLatin1Char('0'));
    return out + digits.left(exponent + 1) + QLatin1Char('.') + digits.mid(exponent + 1);
}

// Days since the workbook's epoch as "YYYY-MM-DD"; the time of day is dropped.
QString serialDate(double serial, bool date1904)
{
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466) // after 9999-12-31
        return numberText(serial);
    const qint64 days = qint64(std::floor(serial));
    if (date1904)
        return QDate(1904, 1, 1).addDays(days).toString(Qt::ISODate);
    // Excel counts 29 February 1900, a day that never was, as day 60.
    if (days == 60)
        return QStringLiteral("1900-02-29");
    const QDate base = days < 60 ? QDate(1899, 12, 31) : QDate(1899, 12, 30);
    return base.addDays(days).toString(Qt::ISODate);
}

struct Styles {
    QList<bool> dateStyle; // per cell format index
};

Styles readStyles(Archive &archive, const QString &part)
{
    Styles styles;
    if (part.isEmpty() || !archive.has(part))
        return styles;
    QHash<int, QString> customFormats;
    bool inCellXfs = false;
    parsePart(archive, part, [&](QXmlStreamReader &xml) {
        if (xml.isStartElement()) {
            if (isName(xml, "numFmt"))
                customFormats.insert(attribute(xml, "numFmtId").toInt(), attribute(xml, "formatCode"));
            else if (isName(xml, "cellXfs"))
                inCellXfs = true;
            else if (inCellXfs && isName(xml, "xf")) {
                const int id = attribute(xml, "numFmtId").toInt();
                const auto custom = customFormats.constFind(id);
                styles.dateStyle.append(custom != customFormats.cend() ? isDateFormatCode(*custom)
                                                                       : isBuiltinDateFormat(id));
            }
        } else if (xml.isEndElement() && isName(xml, "cellXfs")) {
            inCellXfs = false;
        }
    });
    return styles;
}

QStringList readSharedStrings(Archive &archive, const QString &part)
{
    QStringList strings;
    if (part.isEmpty() || !archive.has(part))
        return strings;
    QString current;
    bool inItem = false;
    bool inText = false;
    int phonetic = 0; // inside <rPh>: a reading aid, not part of the text
    parsePart(archive, part, [&](QXmlStreamReader &xml) {
        switch (xml.tokenType()) {
        case QXmlStreamReader::StartElement:
            if (isName(xml, "si")) {
                inItem = true;
                current.clear();
            } else if (isName(xml, "rPh")) {
                ++phonetic;
            } else if (inItem && phonetic == 0 && isName(xml, "t")) {
                inText = true;
            }
            break;
        case QXmlStreamReader::Characters:
            if (inText)
                current += xml.text();
            break;
        case QXmlStreamReader::EndElement:
            if (isName(xml, "t"))
                inText = false;
            else if (isName(xml, "rPh"))
                --phonetic;
            else if (isName(xml, "si")) {
                strings.append(unescapeOoxml(current));
                inItem = false;
            }
            break;
        default:
            break;
        }
    });
    return strings;
}

// "AB12" -> column 27 (0-based), or nothing when it is no cell reference.
std::optional<int> columnOf(QStringView reference)
{
    int column = 0;
    qsizetype i = 0;
    for (; i < reference.size() && i < 4; ++i) {
        const char16_t c = reference.at(i).toUpper().unicode();
        if (c < u'A' || c > u'Z')
            break;
        column = column * 26 + (c - u'A' + 1);
    }
    if (i == 0)
        return std::nullopt;
    return column - 1;
}

class SheetReader {
public:
    SheetReader(const QStringList &strings, const Styles &styles, bool date1904)
        : m_strings(strings)
        , m_styles(styles)
        , m_date1904(date1904)
    {}

    void handle(QXmlStreamReader &xml)
    {
        if (!m_error.isEmpty())
            return;
        switch (xml.tokenType()) {
        case QXmlStreamReader::StartElement:
            start(xml);
            break;
        case QXmlStreamReader::Characters:
            if (m_inValue || m_inText)
                m_value += xml.text();
            break;
        case QXmlStreamReader::EndElement:
            end(xml);
            break;
        default:
            break;
        }
    }

    QList<QStringList> takeRows() { return std::move(m_rows); }
    const QString &error() const { return m_error; }

private:
    void start(QXmlStreamReader &xml)
    {
        if (isName(xml, "row")) {
            const QString r = xml.attributes().value(QLatin1String("r")).toString();
            const int row = r.isEmpty() ? m_row + 1 : r.toInt() - 1;
            if (row < 0 || row >= maxRows) {
                m_error = QStringLiteral("The spreadsheet is damaged: row %1 is out of range.").arg(r);
                return;
            }
            m_row = row;
            m_column = 0;
        } else if (isName(xml, "c")) {
            // One copy of the attributes per cell: this runs a million times
            // for a large sheet.
            const QXmlStreamAttributes attributes = xml.attributes();
            const QStringView ref = attributes.value(QLatin1String("r"));
            if (!ref.isEmpty()) {
                const std::optional<int> column = columnOf(ref);
                if (!column || *column >= maxColumns) {
                    m_error = QStringLiteral("The spreadsheet is damaged: cell %1 is out of range.").arg(ref);
                    return;
                }
                m_column = *column;
            }
            m_type = attributes.value(QLatin1String("t")).toString();
            m_style = attributes.value(QLatin1String("s")).toInt();
            m_value.clear();
            m_inCell = true;
        } else if (m_inCell && isName(xml, "v")) {
            m_inValue = true;
        } else if (m_inCell && isName(xml, "is")) {
            m_inInline = true;
        } else if (m_inInline && isName(xml, "rPh")) {
            ++m_phonetic;
        } else if (m_inInline && m_phonetic == 0 && isName(xml, "t")) {
            m_inText = true;
        }
    }

    void end(QXmlStreamReader &xml)
    {
        if (isName(xml, "v")) {
            m_inValue = false;
        } else if (isName(xml, "t")) {
            m_inText = false;
        } else if (isName(xml, "rPh")) {
            --m_phonetic;
        } else if (isName(xml, "is")) {
            m_inInline = false;
        } else if (isName(xml, "c") && m_inCell) {
            m_inCell = false;
            place(cellText());
            ++m_column;
        }
    }

    QString cellText() const
    {
        if (m_type == QLatin1String("s")) {
            bool ok = false;
            const int index = m_value.trimmed().toInt(&ok);
            return ok ? m_strings.value(index) : QString();
        }
        if (m_type == QLatin1String("inlineStr"))
            return unescapeOoxml(m_value);
        if (m_type == QLatin1String("str") || m_type == QLatin1String("e"))
            return unescapeOoxml(m_value);
        if (m_type == QLatin1String("b"))
            return m_value.trimmed().isEmpty()               ? QString()
                   : m_value.trimmed() == QLatin1String("0") ? QStringLiteral("FALSE")
                                                             : QStringLiteral("TRUE");
        if (m_type == QLatin1String("d")) {
            const QString day = m_value.trimmed().left(10);
            return QDate::fromString(day, Qt::ISODate).isValid() ? day : m_value.trimmed();
        }
        const QString raw = m_value.trimmed();
        if (raw.isEmpty())
            return QString();
        bool ok = false;
        const double number = raw.toDouble(&ok);
        if (!ok || !std::isfinite(number))
            return raw;
        if (m_styles.dateStyle.value(m_style))
            return serialDate(number, m_date1904);
        return numberText(number);
    }

    void place(const QString &text)
    {
        if (text.isEmpty() || m_row < 0)
            return;
        if (m_rows.size() <= m_row)
            m_rows.resize(m_row + 1);
        QStringList &row = m_rows[m_row];
        if (row.size() <= m_column)
            row.resize(m_column + 1);
        row[m_column] = text;
    }

    const QStringList &m_strings;
    const Styles &m_styles;
    const bool m_date1904;
    QList<QStringList> m_rows;
    QString m_error;
    int m_row = -1;
    int m_column = 0;
    bool m_inCell = false;
    bool m_inValue = false;
    bool m_inInline = false;
    bool m_inText = false;
    int m_phonetic = 0;
    QString m_type;
    int m_style = 0;
    QString m_value;
};

} // namespace

XlsxTable readXlsx(QByteArrayView data, const XlsxLimits &limits)
{
    XlsxTable table;
    Archive archive(data, limits);
    if (!archive.error().isEmpty()) {
        table.error = archive.error();
        return table;
    }

    // Package relationships name the workbook; its own name the sheets,
    // shared strings and styles.
    QString workbook = QStringLiteral("xl/workbook.xml");
    const auto packageRels = readRelationships(archive, QString());
    for (const Relationship &rel : packageRels)
        if (rel.type.endsWith(QLatin1String("/officeDocument")))
            workbook = resolvePart(QString(), rel.target);
    if (!archive.has(workbook)) {
        table.error = QStringLiteral("The file is not an Excel workbook (.xlsx).");
        return table;
    }
    const QString folder = folderOf(workbook);
    const auto workbookRels = readRelationships(archive, workbook);

    QString firstSheetId;
    bool date1904 = false;
    bool sheetsSeen = false;
    if (archive.error().isEmpty() && !parsePart(archive, workbook, [&](QXmlStreamReader &xml) {
            if (!xml.isStartElement())
                return;
            if (isName(xml, "workbookPr")) {
                const QString v = attribute(xml, "date1904");
                date1904 = v == QLatin1String("1") || v == QLatin1String("true");
            } else if (isName(xml, "sheet") && !sheetsSeen) {
                sheetsSeen = true;
                for (const QXmlStreamAttribute &a : xml.attributes())
                    if (a.name() == QLatin1String("id") &&
                        a.namespaceUri().endsWith(QLatin1String("relationships")))
                        firstSheetId = a.value().toString();
            }
        })) {
        table.error = archive.error();
        return table;
    }
    if (!archive.error().isEmpty()) {
        table.error = archive.error();
        return table;
    }
    if (!sheetsSeen) {
        table.error = QStringLiteral("The workbook has no sheet.");
        return table;
    }

    QString sheetPart;
    QString sharedPart;
    QString stylesPart;
    for (auto it = workbookRels.cbegin(); it != workbookRels.cend(); ++it) {
        if (it.key() == firstSheetId)
            sheetPart = resolvePart(folder, it->target);
        if (it->type.endsWith(QLatin1String("/sharedStrings")))
            sharedPart = resolvePart(folder, it->target);
        else if (it->type.endsWith(QLatin1String("/styles")))
            stylesPart = resolvePart(folder, it->target);
    }
    if (workbookRels.isEmpty()) {
        sheetPart = folder + QLatin1String("/worksheets/sheet1.xml");
        sharedPart = folder + QLatin1String("/sharedStrings.xml");
        stylesPart = folder + QLatin1String("/styles.xml");
    }
    if (sheetPart.isEmpty()) {
        table.error = QStringLiteral("The spreadsheet is damaged: its first sheet is missing.");
        return table;
    }

    const Styles styles = readStyles(archive, stylesPart);
    const QStringList strings = readSharedStrings(archive, sharedPart);
    SheetReader reader(strings, styles, date1904);
    if (archive.error().isEmpty())
        parsePart(archive, sheetPart, [&](QXmlStreamReader &xml) {
            reader.handle(xml);
            if (!reader.error().isEmpty())
                archive.fail(reader.error());
        });
    if (!archive.error().isEmpty()) {
        table.error = archive.error();
        return table;
    }
    table.rows = reader.takeRows();
    return table;
}

} // namespace wendox
