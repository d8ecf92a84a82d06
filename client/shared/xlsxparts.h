#pragma once

#include "xlsx.h"

#include <optional>

// The sheet and shared-strings parts of a workbook, read from their XML alone.
// Each has two readers: a scanner for the plain XML spreadsheet programs
// write, and QXmlStreamReader for everything else. readXlsx takes the
// scanner's result whenever it has one, so on every part the scanner reads
// both must give the same rows or the same error; the fuzz harness checks it.
namespace wendox::xlsxparts {

enum class XmlReader { Scanner, General };

struct SheetFormats {
    QStringList strings;    // the shared strings
    QList<bool> dateStyles; // per cell format index: whether it shows a date
    bool date1904 = false;
};

// The sheet's rows, or its error; nothing when the scanner does not read the part.
std::optional<XlsxTable> readSheet(const QByteArray &xml, const SheetFormats &formats, XmlReader reader);
// The shared strings as the one row of a table, or the part's error; nothing
// when the scanner does not read the part.
std::optional<XlsxTable> readSharedStrings(const QByteArray &xml, XmlReader reader);

} // namespace wendox::xlsxparts
