// The spreadsheet reader. An input starting "PK" is read as a whole workbook
// (the archive, its limits and its parts); any other is read as one sheet part
// and as one shared-strings part by both XML readers, which must agree
// wherever the scanner reads the part: the same rows, or the same error.

#include "xlsxparts.h"

#include <cstdint>

namespace {

using wendox::XlsxTable;
using wendox::xlsxparts::XmlReader;

void expectSame(const std::optional<XlsxTable> &scanned, const std::optional<XlsxTable> &general)
{
    if (!general)
        __builtin_trap(); // the general reader reads every part
    if (!scanned)
        return;
    if (scanned->rows != general->rows || scanned->error != general->error)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (bytes.startsWith("PK")) {
        wendox::XlsxLimits limits;
        limits.maxUnpackedBytes = 8 * 1024 * 1024;
        limits.maxEntries = 64;
        const XlsxTable table = wendox::readXlsx(bytes, limits);
        if (!table.ok() && !table.rows.isEmpty())
            __builtin_trap();
        return 0;
    }

    // Shared strings and date styles for the sheet's cells to point at; the
    // first byte picks the 1904 epoch.
    wendox::xlsxparts::SheetFormats formats;
    formats.strings = {QStringLiteral("zero"), QString(), QStringLiteral("two \u00e9"),
                       QStringLiteral("_x000D_")};
    formats.dateStyles = {false, true, false, true};
    formats.date1904 = size > 0 && (data[0] & 1);
    expectSame(wendox::xlsxparts::readSheet(bytes, formats, XmlReader::Scanner),
               wendox::xlsxparts::readSheet(bytes, formats, XmlReader::General));
    expectSame(wendox::xlsxparts::readSharedStrings(bytes, XmlReader::Scanner),
               wendox::xlsxparts::readSharedStrings(bytes, XmlReader::General));
    return 0;
}
