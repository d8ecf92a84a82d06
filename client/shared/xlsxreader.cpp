/*
 * Reads the first sheet of an .xlsx workbook into rows of texts. Archive wraps libzip and counts
 * every inflated byte against XlsxLimits. readXlsx follows the package and workbook relationships
 * to the workbook, its first sheet, its styles and its shared strings, and reads styles and
 * strings before the sheet because a cell's text depends on both. The sheet and the shared strings
 * are read whole and tried first with scanXml, a byte scanner feeding FastSheet or
 * FastSharedStrings. When the scanner declines a part, QXmlStreamReader with SheetReader or
 * readSharedStringsSlowly reads it. Errors collect in the Archive, the first one kept, and any
 * error empties the result.
 */
#include "utf8text.h"
#include "xlsx.h"
#include "xlsxparts.h"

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

// Excel's sheet bounds: a row or column reference beyond them is reported as damage, so no list is
// ever grown to it.
constexpr int maxColumns = 16384; // XFD
constexpr int maxRows = 1048576;

QString tooLarge(const XlsxLimits &limits)
{
    // Given in whole megabytes: the default limit of 256 * 1024 * 1024 bytes reads "256 MB".
    return QStringLiteral("The spreadsheet was not opened: it unpacks to more than %1 MB.")
        .arg(limits.maxUnpackedBytes / (1024 * 1024));
}

// The parts of the archive, read through libzip with every byte counted.
class Archive {
public:
    // Every failure leaves m_error set, and every later read then returns false at once, so
    // callers can check error() after several steps.
    Archive(QByteArrayView data, const XlsxLimits &limits)
        : m_limits(limits)
    {
        zip_error_t error;
        zip_error_init(&error);
        // The buffer is borrowed, not copied or freed by libzip, so the caller's data must outlive
        // the Archive.
        zip_source_t *source = zip_source_buffer_create(data.data(), zip_uint64_t(data.size()), 0, &error);
        if (source)
            m_zip = zip_open_from_source(source, ZIP_RDONLY, &error);
        // When opening fails, no zip owns the source, so it is freed here; once the zip is open,
        // zip_discard in the destructor frees it.
        if (!m_zip) {
            if (source)
                zip_source_free(source);
            m_error = QStringLiteral("The file is not an Excel workbook (.xlsx).");
            zip_error_fini(&error);
            return;
        }
        zip_error_fini(&error);
        // Sizes are checked from the archive's directory before anything is inflated, so a file
        // that declares too much fails without any part being read.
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
        // An earlier error stops all further reading, so the first failure is the one reported.
        if (!m_error.isEmpty())
            return false;
        const zip_int64_t index = locate(name);
        if (index < 0) {
            m_error = QStringLiteral("The spreadsheet is damaged: %1 is missing.").arg(name);
            return false;
        }
        zip_stat_t stat;
        zip_stat_init(&stat);
        // Without a declared size the overrun check below has nothing to compare with, so such a
        // part is refused.
        if (zip_stat_index(m_zip, zip_uint64_t(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
            m_error = QStringLiteral("The spreadsheet is damaged: %1 cannot be read.").arg(name);
            return false;
        }
        zip_file_t *file = zip_fopen_index(m_zip, zip_uint64_t(index), 0);
        if (!file) {
            m_error = QStringLiteral("The spreadsheet is damaged: %1 cannot be read.").arg(name);
            return false;
        }
        // One 64 KiB buffer, reused for every chunk of the part.
        QByteArray chunk(64 * 1024, Qt::Uninitialized);
        quint64 count = 0;
        zip_int64_t n = 0;
        while (m_error.isEmpty() && (n = zip_fread(file, chunk.data(), zip_uint64_t(chunk.size()))) > 0) {
            // count holds this part to its declared size, and m_unpacked holds all parts read so
            // far to the limit. Both are checked before the sink sees the chunk, so bytes over
            // either bound are never passed on.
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
            // A short read is passed on as a copy of its first n bytes.
            sink(n == chunk.size() ? chunk : chunk.left(n));
        }
        // A negative n is libzip's read error; an error already set by the checks above takes
        // precedence over it.
        if (n < 0 && m_error.isEmpty())
            m_error = QStringLiteral("The spreadsheet is damaged: %1 cannot be read (%2).")
                          .arg(name, QString::fromUtf8(zip_error_strerror(zip_file_get_error(file))));
        zip_fclose(file);
        return m_error.isEmpty();
    }

    // Keeps only the first error, so a later parse error never hides the one that caused it.
    void fail(const QString &error)
    {
        if (m_error.isEmpty())
            m_error = error;
    }

private:
    zip_int64_t locate(const QString &name) const
    {
        // Part names match regardless of case.
        return zip_name_locate(m_zip, name.toUtf8().constData(), ZIP_FL_NOCASE);
    }

    void checkDeclaredSizes()
    {
        // The entry count is checked first, so the per-entry loop below runs at most maxEntries
        // times.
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

    // Held by reference: the limits must outlive the Archive, as readXlsx's parameter does.
    const XlsxLimits &m_limits;
    zip_t *m_zip = nullptr;
    QString m_error;
    qint64 m_unpacked = 0;
};

// Parses one XML part as it inflates, handing every token to the handler.
bool parsePart(Archive &archive, const QString &name, const std::function<void(QXmlStreamReader &)> &handle)
{
    // Chunks are parsed as they inflate. A premature end only means more bytes are due, so drain
    // returns and waits for the next chunk instead of failing.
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
            // The handler sees every token, StartDocument and EndDocument included.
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
    // After the last chunk the document must have ended: a truncated part, whose premature end was
    // waited on above, becomes an error here.
    if (xmlError.isEmpty() && xml.tokenType() != QXmlStreamReader::EndDocument)
        xmlError = xml.hasError() ? xml.errorString() : QStringLiteral("unexpected end");
    if (!xmlError.isEmpty()) {
        // Recorded in the archive, so readXlsx reports it if it is the first error.
        archive.fail(QStringLiteral("The spreadsheet is damaged: %1: %2").arg(name, xmlError));
        return false;
    }
    return true;
}

// The same from bytes already read. Stops at the first error, the part's or
// one the handler sets in `error`.
bool parseBytes(const QString &name, const QByteArray &bytes,
                const std::function<void(QXmlStreamReader &)> &handle, QString &error)
{
    // Here the bytes are complete, so any reader error, a premature end included, is final.
    QXmlStreamReader xml(bytes);
    QString xmlError;
    // The handler stops the loop by setting error; that error is then returned unchanged, without
    // the part's name added.
    while (xmlError.isEmpty() && error.isEmpty()) {
        xml.readNext();
        if (xml.hasError()) {
            xmlError = xml.errorString();
            break;
        }
        handle(xml);
        if (xml.tokenType() == QXmlStreamReader::EndDocument)
            break;
    }
    if (!error.isEmpty())
        return false;
    if (!xmlError.isEmpty()) {
        error = QStringLiteral("The spreadsheet is damaged: %1: %2").arg(name, xmlError);
        return false;
    }
    return true;
}

// The whole inflated part, within the archive's bounds.
bool readWhole(Archive &archive, const QString &name, QByteArray &out)
{
    // Used for the parts that may be parsed twice, by the scanner and then by the general reader,
    // which needs all the bytes at hand.
    return archive.read(name, [&](const QByteArray &chunk) { out.append(chunk); });
}

bool isName(const QXmlStreamReader &xml, const char *localName)
{
    // Compares the local name only; prefixes and namespaces are ignored.
    return xml.name() == QLatin1String(localName);
}

QString attribute(const QXmlStreamReader &xml, const char *name)
{
    return xml.attributes().value(QLatin1String(name)).toString();
}

// A relationship target relative to the folder of the part that names it.
QString resolvePart(const QString &folder, const QString &target)
{
    // A leading slash means from the package root. Folder "xl" with target "worksheets/sheet1.xml"
    // gives "xl/worksheets/sheet1.xml"; a target of "../../x" cleans to "../x" and is refused as
    // an empty string.
    const QString path = target.startsWith(QLatin1Char('/'))
                             ? target.mid(1)
                             : QDir::cleanPath(folder + QLatin1Char('/') + target);
    if (path.startsWith(QLatin1String("../")) || path == QLatin1String(".."))
        return QString();
    // From the root folder the joined path starts with a slash: "" and "xl/workbook.xml" give
    // "/xl/workbook.xml", returned as "xl/workbook.xml".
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
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and the root "" gives "_rels/.rels".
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
    // A parse failure is recorded in the archive, and the ids read so far are still returned;
    // readXlsx checks the archive's error before using them.
    parsePart(archive, rels, [&](QXmlStreamReader &xml) {
        // External targets point outside the package, so they never name a part to read.
        if (xml.isStartElement() && isName(xml, "Relationship") &&
            attribute(xml, "TargetMode") != QLatin1String("External"))
            out.insert(attribute(xml, "Id"), {attribute(xml, "Type"), attribute(xml, "Target")});
    });
    return out;
}

// Excel's escape of characters XML cannot hold: "_x000D_" is a carriage return.
QString unescapeOoxml(QString text)
{
    // Text without "_x" is returned as it is, with no copy made.
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Needs the seven characters "_xHHHH_". In "a_x000D_b", i at 1 finds x at 2 and "_" at 7,
        // reads "000D" as 13, appends a carriage return and goes on at "b".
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
    // "yyyy-mm-dd" is a date at its first y. "[Red]#,##0" and 0.00"days" are not, because their d
    // sits inside brackets or quotes, and "h:mm" has no d or y. In "0;[Red]-0;dd" the scan stops
    // at the first ';'.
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
            // Skips the character after an escape, a padding mark or a repeat mark, so "\d" or
            // "_d" shows no day.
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
    // These built-in ids are taken as dates only when no numFmt of the part redefines them;
    // readStyles checks the custom formats first.
    return (id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58);
}

// Up to 15 significant digits, the most a double keeps of any decimal, so a
// sum stored as 0.30000000000000004 reads "0.3". Plain digits unless the
// number is astronomically large or small.
QString numberText(double value)
{
    // Infinity and NaN give an empty text.
    if (!std::isfinite(value))
        return QString();
    if (value == 0)
        return QStringLiteral("0");
    char buffer[64];
    // Scientific form with 14 digits after the point, which is 15 significant digits:
    // 0.30000000000000004 gives "3.00000000000000e-01", so the digits are "300000000000000" and
    // the exponent is -1.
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
    // Trailing zeros go, but at least one digit stays: 1200 leaves the digits "12" with exponent
    // 3.
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);

    QString out = negative ? QStringLiteral("-") : QString();
    // Past an exponent of 20 either way the exponent form stays: 1.5e25 gives "1.5E+25".
    if (exponent > 20 || exponent < -20) {
        out += digits.left(1);
        if (digits.size() > 1)
            out += QLatin1Char('.') + digits.mid(1);
        return out + QLatin1Char('E') + (exponent < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
               QString::number(std::abs(exponent));
    }
    // Leading zeros for small numbers: 0.00125 has digits "125" and exponent -3, giving "0." +
    // "00" + "125".
    if (exponent < 0)
        return out + QLatin1String("0.") + QString(-exponent - 1, QLatin1Char('0')) + digits;
    // Whole numbers are padded with zeros: "12" with exponent 3 gives "1200".
    if (digits.size() <= exponent + 1)
        return out + digits + QString(exponent + 1 - digits.size(), QLatin1Char('0'));
    // Otherwise the point comes after exponent + 1 digits: 1234.5 has digits "12345" and exponent
    // 3, giving "1234.5".
    return out + digits.left(exponent + 1) + QLatin1Char('.') + digits.mid(exponent + 1);
}

// Days since the workbook's epoch as "YYYY-MM-DD"; the time of day is dropped.
QString serialDate(double serial, bool date1904)
{
    // Negative, non-finite or later serials fall back to the number's own text.
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466) // after 9999-12-31
        return numberText(serial);
    // floor drops the time of day: 45357.75 is still day 45357.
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
    // Without a styles part the list stays empty, and every number cell then reads as a plain
    // number.
    if (part.isEmpty() || !archive.has(part))
        return styles;
    QHash<int, QString> customFormats;
    bool inCellXfs = false;
    // One entry is added per xf inside cellXfs, in order, so a cell's s attribute indexes it; xf
    // elements outside cellXfs are not counted. Only numFmt entries read before an xf can change
    // what that xf gets.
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

// A scanner for the sheet and shared-strings parts, which spreadsheet
// programs write as plain UTF-8 XML: elements, attributes, text, the five
// predefined entities and character references. It checks what the general
// reader would refuse (encoding, characters, names, nesting, quoting,
// entities, undeclared prefixes) and gives up on anything else (comments,
// CDATA, document types, processing instructions, other encodings): the
// caller then parses the part with QXmlStreamReader, which gives the same
// result or the same error, so the scanner only ever changes the speed.
struct XmlAttribute {
    QByteArrayView name; // an attribute without a prefix
    QByteArrayView raw;  // as written between the quotes
};

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Valid UTF-8 made of characters XML allows.
bool isXmlText(QByteArrayView bytes)
{
    // The whole document is checked before scanning. Control characters other than tab, newline
    // and carriage return, malformed or overlong sequences, surrogates, code points past U+10FFFF,
    // and U+FFFE or U+FFFF all make the scanner decline.
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return false;
            ++p;
            continue;
        }
        int extra = 0;
        char32_t code = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // The lead byte and its continuation bytes must all lie before end: a three-byte lead with
        // only one byte after it declines.
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        // Overlong forms are refused: C0 80 decodes to 0, below the 0x80 a two-byte form must
        // reach.
        static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (code < least[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE ||
            code == 0xFFFF)
            return false;
        p += extra + 1;
    }
    return true;
}

bool isNameStart(unsigned char c)
{
    // Names beyond ASCII are left to the general reader, which knows which
    // characters XML allows in them.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isNameChar(unsigned char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Whether an entity or character reference at the start of text is one the
// scanner reads; its length (up to the ";") through length.
std::optional<char32_t> reference(QByteArrayView text, qsizetype &length)
{
    // The ';' must come within 12 bytes, so the body between '&' and ';' is 1 to 11 bytes. "&amp;"
    // has its ';' at 4; a longer reference, with many leading zeros for instance, is left to the
    // general reader.
    const qsizetype semi = text.indexOf(';');
    if (semi < 2 || semi > 12)
        return std::nullopt;
    // Set before the body is checked; callers use length only when a code is returned.
    length = semi + 1;
    const QByteArrayView body = text.sliced(1, semi - 1);
    if (body == "lt")
        return U'<';
    if (body == "gt")
        return U'>';
    if (body == "amp")
        return U'&';
    if (body == "quot")
        return U'"';
    if (body == "apos")
        return U'\'';
    if (body.size() < 2 || body[0] != '#')
        return std::nullopt;
    const bool hex = body[1] == 'x';
    const QByteArrayView digits = body.sliced(hex ? 2 : 1);
    if (digits.isEmpty())
        return std::nullopt;
    char32_t code = 0;
    for (const char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0)
            return std::nullopt;
        // Checked after each digit, so a run of digits cannot overflow char32_t.
        code = code * (hex ? 16 : 10) + char32_t(d);
        if (code > 0x10FFFF)
            return std::nullopt;
    }
    // Only characters XML allows: "&#0;" or "&#xD800;" makes the scanner decline.
    const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
    if (!allowed)
        return std::nullopt;
    return code;
}

// Whether every "&" of the text starts a reference the scanner reads.
bool referencesReadable(QByteArrayView text)
{
    qsizetype at = text.indexOf('&');
    while (at >= 0) {
        qsizetype length = 0;
        if (!reference(text.sliced(at), length))
            return false;
        // The search goes on after the whole reference, so an '&' produced by "&amp;" is never
        // looked at again.
        at = text.indexOf('&', at + length);
    }
    return true;
}

// Appends text as XML reads it: references replaced, line ends made "\n"
// (and, in attribute values, white space made spaces).
void appendXmlText(QString &out, QByteArrayView raw, bool attribute = false)
{
    // Most text has nothing to replace and is converted in one call.
    if (raw.indexOf('&') < 0 && raw.indexOf('\r') < 0 &&
        !(attribute && (raw.indexOf('\n') >= 0 || raw.indexOf('\t') >= 0))) {
        out += utf8Text(raw);
        return;
    }
    qsizetype start = 0;
    auto flush = [&](qsizetype to) {
        if (to > start)
            out += utf8Text(raw.sliced(start, to - start));
    };
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '&') {
            flush(i);
            qsizetype length = 0;
            // Every text that reaches here has passed referencesReadable in scanXml, so the U+FFFD
            // fallback does not decide any result.
            const char32_t code = reference(raw.sliced(i), length).value_or(U'\uFFFD');
            // fromUcs4 yields a surrogate pair for code points past U+FFFF, so "&#x1F600;" adds
            // two UTF-16 units.
            out += QStringView(QChar::fromUcs4(code));
            i += length - 1;
            start = i + 1;
        } else if (c == '\r') {
            flush(i);
            // Line ends as XML reads them: "\r\n" and a lone "\r" each become one "\n", or one
            // space in an attribute, where a tab or newline also becomes a space; "a\r\nb" as an
            // attribute reads "a b".
            out += attribute ? QLatin1Char(' ') : QLatin1Char('\n');
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
            start = i + 1;
        } else if (attribute && (c == '\n' || c == '\t')) {
            flush(i);
            out += QLatin1Char(' ');
            start = i + 1;
        }
    }
    flush(raw.size());
}

// An attribute value with nothing to decode.
bool isPlain(QByteArrayView raw)
{
    // No reference, no white space and ASCII only: such a value reads the same as its bytes, so
    // callers can compare or parse it directly.
    for (const char c : raw)
        if (c == '&' || isXmlSpace(c) || (c & 0x80))
            return false;
    return true;
}

QString attributeText(QByteArrayView raw)
{
    QString out;
    appendXmlText(out, raw, true);
    return out;
}

// Whether what follows "<?xml" in a declaration is the declaration spreadsheet
// programs write: version 1.0, then perhaps a UTF-8 encoding and a standalone
// flag, in that order, each after white space. The general reader refuses
// many other forms; the scanner leaves them all to it.
bool isPlainDeclaration(QByteArrayView text)
{
    // Accepts " version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"" or any leading part of it.
    // It refuses encoding before version, version twice, and an empty declaration.
    static const QByteArrayView names[] = {"version", "encoding", "standalone"};
    qsizetype i = 0;
    int next = 0; // the first of names that may still come
    const auto skipSpace = [&] {
        const qsizetype from = i;
        while (i < text.size() && isXmlSpace(text[i]))
            ++i;
        return i > from;
    };
    for (;;) {
        const bool spaced = skipSpace();
        // The declaration may end only once version has been read.
        if (i == text.size())
            return next > 0;
        if (!spaced)
            return false;
        const qsizetype nameStart = i;
        while (i < text.size() && text[i] >= 'a' && text[i] <= 'z')
            ++i;
        const QByteArrayView name = text.sliced(nameStart, i - nameStart);
        int which = next;
        while (which < 3 && names[which] != name)
            ++which;
        // The search starts at next, so which is 3 for an unknown name and also for one out of
        // order or repeated.
        if (which == 3 || (next == 0 && which != 0))
            return false;
        next = which + 1;
        skipSpace();
        if (i == text.size() || text[i] != '=')
            return false;
        ++i;
        skipSpace();
        if (i == text.size() || (text[i] != '"' && text[i] != '\''))
            return false;
        const char quote = text[i++];
        const qsizetype valueStart = i;
        while (i < text.size() && text[i] != quote)
            ++i;
        if (i == text.size())
            return false;
        const QByteArrayView value = text.sliced(valueStart, i - valueStart);
        ++i;
        if ((which == 0 && value != "1.0") ||
            (which == 1 && value.compare("utf-8", Qt::CaseInsensitive) != 0) ||
            (which == 2 && value != "yes" && value != "no"))
            return false;
    }
}

// Calls sink.start(localName, attributes, count) (the attributes without a
// prefix, as the general reader finds them by name), sink.text(raw) and
// sink.end(localName) for the document; stops early when sink.stopped().
// False when the document is not one the scanner reads.
template <typename Sink>
bool scanXml(QByteArrayView doc, Sink &sink)
{
    // A UTF-8 byte order mark is skipped; a declaration must then start the document, with no
    // white space before it.
    if (doc.startsWith("\xEF\xBB\xBF"))
        doc = doc.sliced(3);
    if (!isXmlText(doc))
        return false;
    const char *p = doc.data();
    const char *const end = p + doc.size();
    auto skipSpace = [&] {
        while (p < end && isXmlSpace(*p))
            ++p;
    };
    // The declaration, UTF-8 only.
    skipSpace();
    if (end - p >= 5 && QByteArrayView(p, 5) == "<?xml") {
        if (p != doc.data())
            return false;
        const qsizetype close = QByteArrayView(p, end - p).indexOf("?>");
        if (close < 0)
            return false;
        if (!isPlainDeclaration(QByteArrayView(p + 5, close - 5)))
            return false;
        p += close + 2;
    }

    // open holds qualified names, so end tags must match exactly. prefixes records each xmlns:
    // declaration with the depth of its element, so the declaration is dropped when that element
    // closes.
    QList<QByteArrayView> open;                           // qualified names of the open elements
    QList<std::pair<QByteArrayView, qsizetype>> prefixes; // declared prefix, depth of its element
    bool rootSeen = false;
    XmlAttribute attributes[32];
    QByteArrayView qualified[32];

    auto prefixDeclared = [&](QByteArrayView name) {
        const qsizetype colon = name.indexOf(':');
        if (colon < 0)
            return true;
        const QByteArrayView prefix = name.first(colon);
        // The xml and xmlns prefixes are bound without any declaration.
        if (prefix == "xml" || prefix == "xmlns")
            return true;
        for (const auto &[declared, depth] : prefixes)
            if (declared == prefix)
                return true;
        return false;
    };
    auto localName = [](QByteArrayView name) {
        const qsizetype colon = name.indexOf(':');
        return colon < 0 ? name : name.sliced(colon + 1);
    };
    // ASCII names with at most one colon and a name start after it: "x:row" passes, while "x:1"
    // and "a:b:c" decline.
    auto readName = [&](QByteArrayView &name) {
        const char *start = p;
        if (p >= end || !isNameStart(uchar(*p)))
            return false;
        int colons = 0;
        while (p < end && (isNameChar(uchar(*p)) || *p == ':')) {
            if (*p == ':')
                ++colons;
            ++p;
        }
        name = QByteArrayView(start, p - start);
        if (colons == 0)
            return true;
        // "prefix:local", each part a name of its own: the local part starts as a name does.
        const qsizetype colon = name.indexOf(':');
        return colons == 1 && colon > 0 && colon + 1 < name.size() && isNameStart(uchar(name[colon + 1]));
    };

    while (p < end) {
        if (sink.stopped())
            return true;
        if (*p != '<') {
            const char *start = p;
            const char *lt = static_cast<const char *>(memchr(p, '<', size_t(end - p)));
            p = lt ? lt : end;
            const QByteArrayView text(start, p - start);
            // Outside the root only white space may appear; anything else is left to the general
            // reader.
            if (open.isEmpty()) {
                for (const char c : text)
                    if (!isXmlSpace(c))
                        return false;
                continue;
            }
            // Text with an unreadable reference or a stray "]]>" is left to the general reader.
            if (!referencesReadable(text) || text.indexOf("]]>") >= 0)
                return false;
            sink.text(text);
            continue;
        }
        ++p;
        // Comments, CDATA sections, document types and processing instructions are all left to the
        // general reader.
        if (p >= end || *p == '!' || *p == '?')
            return false;
        if (*p == '/') {
            ++p;
            QByteArrayView name;
            if (!readName(name))
                return false;
            skipSpace();
            if (p >= end || *p != '>' || open.isEmpty() || open.back() != name)
                return false;
            ++p;
            open.removeLast();
            // A declaration belongs at depth open.size() + 1 of its element, so the declarations
            // of the element just closed are dropped.
            while (!prefixes.isEmpty() && prefixes.back().second > open.size())
                prefixes.removeLast();
            sink.end(localName(name));
            continue;
        }
        // A second root element is not scanned.
        if (open.isEmpty() && rootSeen)
            return false;
        QByteArrayView name;
        if (!readName(name))
            return false;
        int count = 0; // attributes of the element
        int plain = 0; // those without a prefix, as the sink sees them
        bool selfClosing = false;
        for (;;) {
            const char *before = p;
            skipSpace();
            if (p >= end)
                return false;
            if (*p == '>') {
                ++p;
                break;
            }
            if (*p == '/') {
                if (p + 1 >= end || p[1] != '>')
                    return false;
                p += 2;
                selfClosing = true;
                break;
            }
            // The fixed arrays hold 32 attributes; an element with more is left to the general
            // reader.
            if (before == p || count == 32)
                return false; // attributes must be separated by white space
            QByteArrayView attribute;
            if (!readName(attribute))
                return false;
            skipSpace();
            if (p >= end || *p != '=')
                return false;
            ++p;
            skipSpace();
            if (p >= end || (*p != '"' && *p != '\''))
                return false;
            const char quote = *p++;
            const char *valueStart = p;
            const char *close = static_cast<const char *>(memchr(p, quote, size_t(end - p)));
            if (!close)
                return false;
            const QByteArrayView value(valueStart, close - valueStart);
            // A raw '<' in an attribute value is not XML, and references must be readable.
            if (value.indexOf('<') >= 0 || !referencesReadable(value))
                return false;
            p = close + 1;
            // A repeated attribute name is not XML, so the scanner declines it.
            for (int i = 0; i < count; ++i)
                if (qualified[i] == attribute)
                    return false;
            qualified[count++] = attribute;
            // The general reader looks attributes up by their qualified name:
            // "y:t" or a namespace declaration "xmlns:t" is no cell type "t".
            if (attribute.indexOf(':') < 0 && attribute != "xmlns")
                attributes[plain++] = {attribute, value};
            if (attribute.startsWith("xmlns:")) {
                // An empty prefix binding is left to the general reader.
                if (value.isEmpty())
                    return false;
                // The depth is one more than the open elements: that of the element being started.
                prefixes.append({attribute.sliced(6), open.size() + 1});
            }
        }
        // Prefixes may be declared on the element that uses them.
        if (!prefixDeclared(name))
            return false;
        // Attribute prefixes must be declared too; the xmlns: declarations themselves are exempt.
        for (int i = 0; i < count; ++i)
            if (!qualified[i].startsWith("xmlns:") && !prefixDeclared(qualified[i]))
                return false;
        rootSeen = true;
        open.append(name);
        sink.start(localName(name), attributes, plain);
        // A self-closing element gets its start and end at once, and the declarations made on it
        // are dropped.
        if (selfClosing) {
            open.removeLast();
            while (!prefixes.isEmpty() && prefixes.back().second > open.size())
                prefixes.removeLast();
            sink.end(localName(name));
        }
    }
    // Complete only when a root was seen and closed. A sink that stopped early also counts as
    // read, so its error is the result.
    return sink.stopped() || (rootSeen && open.isEmpty());
}

QByteArrayView attributeOf(const XmlAttribute *attributes, int count, QByteArrayView name)
{
    // A missing attribute gives an empty view, the same as an empty value.
    for (int i = 0; i < count; ++i)
        if (attributes[i].name == name)
            return attributes[i].raw;
    return QByteArrayView();
}

// Digits alone, as most numbers in a sheet are written: read without a QString.
std::optional<int> plainInt(QByteArrayView raw)
{
    // At most nine digits keeps the value below 10^9, inside an int. A sign, a space or a tenth
    // digit return nothing, and the caller converts the text instead.
    if (raw.isEmpty() || raw.size() > 9)
        return std::nullopt;
    int value = 0;
    for (const char c : raw) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "-12.5", "3", "1.5E-7": a number as spreadsheet programs write it, read to
// the same double as QString::toDouble; nothing for any other form.
std::optional<double> plainDouble(QByteArrayView raw)
{
    qsizetype i = 0;
    if (i < raw.size() && raw[i] == '-')
        ++i;
    const qsizetype digitsStart = i;
    while (i < raw.size() && raw[i] >= '0' && raw[i] <= '9')
        ++i;
    if (i == digitsStart)
        return std::nullopt;
    if (i < raw.size() && raw[i] == '.') {
        ++i;
        const qsizetype fraction = i;
        while (i < raw.size() && raw[i] >= '0' && raw[i] <= '9')
            ++i;
        if (i == fraction)
            return std::nullopt;
    }
    if (i < raw.size() && (raw[i] == 'e' || raw[i] == 'E')) {
        ++i;
        if (i < raw.size() && (raw[i] == '+' || raw[i] == '-'))
            ++i;
        const qsizetype exponent = i;
        while (i < raw.size() && raw[i] >= '0' && raw[i] <= '9')
            ++i;
        if (i == exponent)
            return std::nullopt;
    }
    if (i != raw.size())
        return std::nullopt;
    double value = 0;
    const char *first = raw.data();
    const char *last = raw.data() + raw.size();
    // An out-of-range value such as 1e400 gives an error code and returns nothing.
    const auto result = std::from_chars(first, last, value);
    if (result.ec != std::errc() || result.ptr != last)
        return std::nullopt;
    return value;
}

QStringList readSharedStringsSlowly(const QString &part, const QByteArray &bytes, QString &error)
{
    // Each si adds one entry, in order, so a shared index maps to it. The texts of every t outside
    // rPh are joined, which puts rich-text runs back together.
    QStringList strings;
    QString current;
    bool inItem = false;
    bool inText = false;
    int phonetic = 0; // inside <rPh>: a reading aid, not part of the text
    parseBytes(
        part, bytes,
        [&](QXmlStreamReader &xml) {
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
                    // Unescaped after the runs are joined, so an escape split over two runs still
                    // decodes.
                    strings.append(unescapeOoxml(current));
                    inItem = false;
                }
                break;
            default:
                break;
            }
        },
        error);
    return strings;
}

class FastSharedStrings {
public:
    // Mirrors readSharedStringsSlowly's state on the scanner's events, so both give the same list.
    void start(QByteArrayView name, const XmlAttribute *, int)
    {
        if (name == "si") {
            m_inItem = true;
            m_current.clear();
        } else if (name == "rPh") {
            ++m_phonetic;
        } else if (m_inItem && m_phonetic == 0 && name == "t") {
            m_inText = true;
        }
    }
    void text(QByteArrayView raw)
    {
        if (m_inText)
            appendXmlText(m_current, raw);
    }
    void end(QByteArrayView name)
    {
        if (name == "t") {
            m_inText = false;
        } else if (name == "rPh") {
            --m_phonetic;
        } else if (name == "si") {
            strings.append(unescapeOoxml(m_current));
            m_inItem = false;
        }
    }
    // Never stops early: a shared strings part has no error of its own beyond its XML.
    bool stopped() const { return false; }

    QStringList strings;

private:
    QString m_current;
    bool m_inItem = false;
    bool m_inText = false;
    int m_phonetic = 0;
};

std::optional<QStringList> scanSharedStrings(const QByteArray &bytes)
{
    FastSharedStrings fast;
    if (!scanXml(bytes, fast))
        return std::nullopt;
    return std::move(fast.strings);
}

QStringList readSharedStrings(Archive &archive, const QString &part)
{
    // A missing part gives no strings, and every shared cell then reads empty; a read failure
    // stays in the archive.
    if (part.isEmpty() || !archive.has(part))
        return QStringList();
    QByteArray bytes;
    if (!readWhole(archive, part, bytes))
        return QStringList();
    if (std::optional<QStringList> strings = scanSharedStrings(bytes))
        return std::move(*strings);
    QString error;
    QStringList strings = readSharedStringsSlowly(part, bytes, error);
    // fail ignores an empty error, so a clean slow parse changes nothing.
    archive.fail(error);
    return strings;
}

// "AB12" -> column 27 (0-based), or nothing when it is no cell reference.
std::optional<int> columnOf(QStringView reference)
{
    // Up to four letters, any case, in base 26 with A as 1: "AB12" gives 1*26+2 = 28, returned as
    // 27. "ZZZZ" gives 475253, which callers refuse against maxColumns.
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

enum class CellType { Shared, Inline, Text, Error, Boolean, Date, Number };

// Any other type, or none at all, reads as a number.
CellType cellTypeOf(QByteArrayView type)
{
    if (type == "s")
        return CellType::Shared;
    if (type == "inlineStr")
        return CellType::Inline;
    if (type == "str")
        return CellType::Text;
    if (type == "e")
        return CellType::Error;
    if (type == "b")
        return CellType::Boolean;
    if (type == "d")
        return CellType::Date;
    return CellType::Number;
}

// The same mapping for types decoded to text first, so both readers agree on the type.
CellType cellTypeOf(QStringView type)
{
    if (type == u"s")
        return CellType::Shared;
    if (type == u"inlineStr")
        return CellType::Inline;
    if (type == u"str")
        return CellType::Text;
    if (type == u"e")
        return CellType::Error;
    if (type == u"b")
        return CellType::Boolean;
    if (type == u"d")
        return CellType::Date;
    return CellType::Number;
}

struct SheetContext {
    const QStringList &strings;
    const Styles &styles;
    bool date1904;
};

QString numberCellText(const SheetContext &context, int style, double number)
{
    // value() gives false past the end of the list, so a style index with no xf reads as a plain
    // number.
    if (context.styles.dateStyle.value(style))
        return serialDate(number, context.date1904);
    return numberText(number);
}

QString cellTextOf(const SheetContext &context, CellType type, int style, const QString &value)
{
    switch (type) {
    case CellType::Shared: {
        bool ok = false;
        // A shared index that doesn't parse or lies outside the list gives an empty cell.
        const int index = value.trimmed().toInt(&ok);
        return ok ? context.strings.value(index) : QString();
    }
    case CellType::Inline:
    case CellType::Text:
    case CellType::Error:
        return unescapeOoxml(value);
    case CellType::Boolean:
        // An empty value stays empty, "0" is FALSE, and any other value is TRUE.
        return value.trimmed().isEmpty()               ? QString()
               : value.trimmed() == QLatin1String("0") ? QStringLiteral("FALSE")
                                                       : QStringLiteral("TRUE");
    case CellType::Date: {
        // A date-time keeps its first ten characters: "2024-03-06T10:30:00" gives "2024-03-06". A
        // value that doesn't start with a valid date is kept as written, trimmed.
        const QString day = value.trimmed().left(10);
        return QDate::fromString(day, Qt::ISODate).isValid() ? day : value.trimmed();
    }
    case CellType::Number:
        break;
    }
    const QString raw = value.trimmed();
    if (raw.isEmpty())
        return QString();
    bool ok = false;
    const double number = raw.toDouble(&ok);
    // Text that is not a finite number is returned as written, trimmed.
    if (!ok || !std::isfinite(number))
        return raw;
    return numberCellText(context, style, number);
}

// Cells into rows: a row ends at its last non-empty cell.
void placeCell(QList<QStringList> &rows, int row, int column, const QString &text)
{
    // Empty texts are never placed, so a row grows only to its last non-empty cell and trailing
    // empty rows are never added; resize fills gaps with empty texts. Texts at row 2, columns 0
    // and 3, give rows [], [] and ["a", "", "", "b"].
    if (text.isEmpty() || row < 0)
        return;
    if (rows.size() <= row)
        rows.resize(row + 1);
    QStringList &cells = rows[row];
    if (cells.size() <= column)
        cells.resize(column + 1);
    cells[column] = text;
}

class SheetReader {
public:
    explicit SheetReader(const SheetContext &context)
        : m_context(context)
    {}

    void handle(QXmlStreamReader &xml)
    {
        // After an error every token is ignored; readSheetSlowly copies the error out, and
        // parseBytes then stops.
        if (!m_error.isEmpty())
            return;
        switch (xml.tokenType()) {
        case QXmlStreamReader::StartElement:
            start(xml);
            break;
        case QXmlStreamReader::Characters:
            // Text is collected only inside v, or inside t of an inline string outside rPh. A
            // formula's f text is never collected, so a formula cell reads its last computed
            // value.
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
            // A row without r follows the previous one. r counts from 1, so r="1" is row 0; a
            // non-numeric r converts to 0, gives row -1 and is refused.
            const int row = r.isEmpty() ? m_row + 1 : r.toInt() - 1;
            if (row < 0 || row >= maxRows) {
                m_error = QStringLiteral("The spreadsheet is damaged: row %1 is out of range.").arg(r);
                return;
            }
            m_row = row;
            // Columns restart at 0 for each row; a cell without r takes the column after the
            // previous cell.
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
            // Type and style are kept until the cell ends, when its text is complete.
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
            // The column advances after every cell, empty or not, so the next cell without r lands
            // just after it.
            ++m_column;
        }
    }

    QString cellText() const { return cellTextOf(m_context, cellTypeOf(m_type), m_style, m_value); }

    void place(const QString &text) { placeCell(m_rows, m_row, m_column, text); }

    const SheetContext &m_context;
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

// The sheet from the scanner's events, to the same rows and errors as SheetReader.
class FastSheet {
public:
    explicit FastSheet(const SheetContext &context)
        : m_context(context)
    {}

    // Follows SheetReader's state element for element. It parses plain numbers and indexes
    // straight from the bytes, and stopped() halts the scanner at its first error.
    void start(QByteArrayView name, const XmlAttribute *attributes, int count)
    {
        if (name == "c") {
            startCell(attributes, count);
        } else if (name == "row") {
            const QByteArrayView r = attributeOf(attributes, count, "r");
            int row = 0;
            if (r.isEmpty()) {
                row = m_row + 1;
            } else if (const std::optional<int> plain = plainInt(r)) {
                row = *plain - 1;
            } else {
                row = attributeText(r).toInt() - 1;
            }
            if (row < 0 || row >= maxRows) {
                m_error = QStringLiteral("The spreadsheet is damaged: row %1 is out of range.")
                              .arg(attributeText(r));
                return;
            }
            m_row = row;
            m_column = 0;
        } else if (m_inCell && name == "v") {
            m_inValue = true;
        } else if (m_inCell && name == "is") {
            m_inInline = true;
        } else if (m_inInline && name == "rPh") {
            ++m_phonetic;
        } else if (m_inInline && m_phonetic == 0 && name == "t") {
            m_inText = true;
        }
    }

    void text(QByteArrayView raw)
    {
        if (!m_inValue && !m_inText)
            return;
        // Most values are one piece of text: kept as bytes until the cell ends.
        if (m_pieces == 1)
            appendXmlText(m_value, m_piece);
        if (m_pieces >= 1)
            appendXmlText(m_value, raw);
        else
            m_piece = raw;
        ++m_pieces;
    }

    void end(QByteArrayView name)
    {
        if (name == "c") {
            if (m_inCell) {
                m_inCell = false;
                placeCell(m_rows, m_row, m_column, cellText());
                ++m_column;
            }
        } else if (name == "v") {
            m_inValue = false;
        } else if (name == "t") {
            m_inText = false;
        } else if (name == "rPh") {
            --m_phonetic;
        } else if (name == "is") {
            m_inInline = false;
        }
    }

    bool stopped() const { return !m_error.isEmpty(); }
    QList<QStringList> takeRows() { return std::move(m_rows); }
    const QString &error() const { return m_error; }

private:
    void startCell(const XmlAttribute *attributes, int count)
    {
        QByteArrayView ref;
        QByteArrayView type;
        QByteArrayView style;
        for (int i = 0; i < count; ++i) {
            const QByteArrayView n = attributes[i].name;
            if (n == "r")
                ref = attributes[i].raw;
            else if (n == "t")
                type = attributes[i].raw;
            else if (n == "s")
                style = attributes[i].raw;
        }
        if (!ref.isEmpty()) {
            std::optional<int> column;
            // A plain reference is decoded in place the way columnOf does it: "c5" gives C, which
            // is 3, so column 2.
            if (isPlain(ref)) {
                int value = 0;
                qsizetype i = 0;
                for (; i < ref.size() && i < 4; ++i) {
                    char c = ref[i];
                    if (c >= 'a' && c <= 'z')
                        c = char(c - 'a' + 'A');
                    if (c < 'A' || c > 'Z')
                        break;
                    value = value * 26 + (c - 'A' + 1);
                }
                if (i > 0)
                    column = value - 1;
            } else {
                column = columnOf(attributeText(ref));
            }
            if (!column || *column >= maxColumns) {
                m_error = QStringLiteral("The spreadsheet is damaged: cell %1 is out of range.")
                              .arg(attributeText(ref));
                return;
            }
            m_column = *column;
        }
        // A type that isn't plain goes through attributeText, so it is compared in the form the
        // general reader's attribute value has.
        m_type = isPlain(type) ? cellTypeOf(type) : cellTypeOf(QStringView(attributeText(type)));
        // A missing s is style 0, as SheetReader gets from converting an empty value.
        if (style.isEmpty())
            m_style = 0;
        else if (const std::optional<int> plain = plainInt(style))
            m_style = *plain;
        else
            m_style = attributeText(style).toInt();
        m_value.clear();
        m_pieces = 0;
        m_inCell = true;
    }

    QString cellText()
    {
        // A single-piece number or shared index is read from its bytes without building a QString.
        // Every other form fills m_value and takes the shared cellTextOf path, so both readers
        // give the same text.
        if (m_pieces == 1) {
            if (m_type == CellType::Number) {
                if (const std::optional<double> number = plainDouble(m_piece)) {
                    // A non-finite result keeps its bytes as written, as cellTextOf keeps raw text
                    // it cannot use.
                    if (!std::isfinite(*number))
                        return QString::fromLatin1(m_piece);
                    return numberCellText(m_context, m_style, *number);
                }
            } else if (m_type == CellType::Shared) {
                // An index past the list gives an empty cell, as in cellTextOf.
                if (const std::optional<int> index = plainInt(m_piece))
                    return m_context.strings.value(*index);
            }
            appendXmlText(m_value, m_piece);
        }
        return cellTextOf(m_context, m_type, m_style, m_value);
    }

    const SheetContext &m_context;
    QList<QStringList> m_rows;
    QString m_error;
    int m_row = -1;
    int m_column = 0;
    bool m_inCell = false;
    bool m_inValue = false;
    bool m_inInline = false;
    bool m_inText = false;
    int m_phonetic = 0;
    CellType m_type = CellType::Number;
    int m_style = 0;
    QByteArrayView m_piece;
    int m_pieces = 0;
    QString m_value;
};

// The sheet's rows from the scanner; nothing when it does not read the part.
std::optional<QList<QStringList>> scanSheet(const SheetContext &context, const QByteArray &bytes,
                                            QString &error)
{
    // A declined part gives nothing and leaves error as it was; a scanned part hands on
    // FastSheet's error, which may be empty.
    FastSheet fast(context);
    if (!scanXml(bytes, fast))
        return std::nullopt;
    error = fast.error();
    return fast.takeRows();
}

QList<QStringList> readSheetSlowly(const SheetContext &context, const QString &part, const QByteArray &bytes,
                                   QString &error)
{
    SheetReader reader(context);
    parseBytes(
        part, bytes,
        [&](QXmlStreamReader &xml) {
            // Copying the reader's error into error makes parseBytes stop at the next token.
            reader.handle(xml);
            if (!reader.error().isEmpty())
                error = reader.error();
        },
        error);
    return reader.takeRows();
}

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
    // Parsed only if the relationships read cleanly. Only the first sheet element's id is kept,
    // and it is found by a namespace ending in "relationships", so any prefix works.
    if (archive.error().isEmpty() && !parsePart(archive, workbook, [&](QXmlStreamReader &xml) {
            if (!xml.isStartElement())
                return;
            if (isName(xml, "workbookPr")) {
                const QString v = attribute(xml, "date1904");
                // "1" or "true" selects the 1904 date system; any other value keeps the 1900
                // system.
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
    // sheetPart stays empty when no relationship has the first sheet's id.
    for (auto it = workbookRels.cbegin(); it != workbookRels.cend(); ++it) {
        if (it.key() == firstSheetId)
            sheetPart = resolvePart(folder, it->target);
        if (it->type.endsWith(QLatin1String("/sharedStrings")))
            sharedPart = resolvePart(folder, it->target);
        else if (it->type.endsWith(QLatin1String("/styles")))
            stylesPart = resolvePart(folder, it->target);
    }
    // With no workbook relationships the conventional paths are assumed; a styles or shared
    // strings part missing there reads as empty.
    if (workbookRels.isEmpty()) {
        sheetPart = folder + QLatin1String("/worksheets/sheet1.xml");
        sharedPart = folder + QLatin1String("/sharedStrings.xml");
        stylesPart = folder + QLatin1String("/styles.xml");
    }
    if (sheetPart.isEmpty()) {
        table.error = QStringLiteral("The spreadsheet is damaged: its first sheet is missing.");
        return table;
    }

    // Styles and strings come first because SheetContext holds references to both, which must stay
    // alive until the sheet is read.
    const Styles styles = readStyles(archive, stylesPart);
    const QStringList strings = readSharedStrings(archive, sharedPart);
    const SheetContext context{strings, styles, date1904};
    QByteArray sheet;
    // The sheet is read only when nothing failed before it; the scanner goes first, and
    // QXmlStreamReader is used only when the scanner declines.
    if (archive.error().isEmpty() && readWhole(archive, sheetPart, sheet)) {
        QString error;
        std::optional<QList<QStringList>> rows = scanSheet(context, sheet, error);
        if (!rows)
            rows = readSheetSlowly(context, sheetPart, sheet, error);
        // Folded into the archive, so the first error of the whole read decides the message.
        archive.fail(error);
        if (error.isEmpty())
            table.rows = std::move(*rows);
    }
    // Any error, including one from the styles or shared strings, clears the rows: a table has
    // rows or an error, never both.
    if (!archive.error().isEmpty()) {
        table.error = archive.error();
        table.rows.clear();
    }
    return table;
}

namespace xlsxparts {

std::optional<XlsxTable> readSheet(const QByteArray &xml, const SheetFormats &formats, XmlReader reader)
{
    // The fixed part name appears only in error texts, so both readers report errors in the same
    // words.
    const Styles styles{formats.dateStyles};
    const SheetContext context{formats.strings, styles, formats.date1904};
    const QString part = QStringLiteral("xl/worksheets/sheet1.xml");
    XlsxTable table;
    std::optional<QList<QStringList>> rows = reader == XmlReader::Scanner
                                                 ? scanSheet(context, xml, table.error)
                                                 : readSheetSlowly(context, part, xml, table.error);
    // Only the scanner can give nothing; the general reader always gives rows, possibly with an
    // error.
    if (!rows)
        return std::nullopt;
    if (table.ok())
        table.rows = std::move(*rows);
    return table;
}

std::optional<XlsxTable> readSharedStrings(const QByteArray &xml, XmlReader reader)
{
    XlsxTable table;
    std::optional<QStringList> strings =
        reader == XmlReader::Scanner
            ? scanSharedStrings(xml)
            : readSharedStringsSlowly(QStringLiteral("xl/sharedStrings.xml"), xml, table.error);
    // Nothing only when the scanner declines; otherwise the list becomes the table's one row,
    // unless there is an error.
    if (!strings)
        return std::nullopt;
    if (table.ok())
        table.rows = {std::move(*strings)};
    return table;
}

} // namespace xlsxparts

} // namespace wendox
