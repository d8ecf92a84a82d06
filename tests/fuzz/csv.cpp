// The CSV reader on any bytes. What it reads, written again and read back,
// gives the same rows (fields a spreadsheet would run as a formula excepted:
// the writer marks those).

#include "csv.h"

#include <cstdint>

namespace {

bool anyFormula(const QList<QStringList> &rows)
{
    for (const QStringList &row : rows)
        for (const QString &field : row)
            if (wendox::csvLooksLikeFormula(field))
                return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const wendox::CsvTable table = wendox::readCsv(bytes);
    if (!table.ok()) {
        if (!table.rows.isEmpty() || table.errorLine < 0)
            __builtin_trap();
        return 0;
    }
    if (anyFormula(table.rows))
        return 0;
    for (const wendox::CsvBom bom : {wendox::CsvBom::Without, wendox::CsvBom::With}) {
        const wendox::CsvTable again = wendox::readCsv(wendox::writeCsv(table.rows, bom));
        if (!again.ok() || again.rows != table.rows)
            __builtin_trap();
    }
    return 0;
}
