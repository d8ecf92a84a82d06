#pragma once

#include "decimal.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace wendox {

// One cell of a sheet to write: empty, a text, a number or a date.
class XlsxCell {
public:
    enum class Kind { Empty, Text, Number, Date };

    XlsxCell() = default;
    static XlsxCell text(const QString &text);
    // The number is written as the spreadsheet number nearest to the decimal,
    // which reads back as the same decimal (see readXlsx). An invalid decimal
    // gives an empty cell. numberFormat is an Excel format code such as
    // "#,##0.00"; empty for General.
    template <int P>
    static XlsxCell number(Decimal<P> value, const QString &numberFormat = QString())
    {
        return value.isValid() ? numberFromText(value.toString(), numberFormat) : XlsxCell();
    }
    // A plain date shown as "yyyy-mm-dd"; an invalid date gives an empty cell.
    static XlsxCell date(QDate date);

    Kind kind() const { return m_kind; }
    // The text, the number's decimal text or the date as "YYYY-MM-DD".
    const QString &value() const { return m_value; }
    const QString &numberFormat() const { return m_format; }

private:
    static XlsxCell numberFromText(const QString &decimal, const QString &numberFormat);

    Kind m_kind = Kind::Empty;
    QString m_value;
    QString m_format;
};

struct XlsxSheet {
    QString name = QStringLiteral("Sheet1"); // made valid for Excel when written
    QList<QList<XlsxCell>> rows;
    QList<double> columnWidths; // in characters, from the first column; 0 keeps the default
    int headerRows = 1;         // bold, and frozen so they stay in view
};

struct XlsxWriteResult {
    QByteArray data;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// Writes one sheet as an .xlsx workbook.
XlsxWriteResult writeXlsx(const XlsxSheet &sheet);

// Bounds on what a spreadsheet may unpack to. A small .xlsx can claim or
// inflate to gigabytes; anything above these is refused before it is held.
struct XlsxLimits {
    qint64 maxUnpackedBytes = 256 * 1024 * 1024; // all entries together, as declared and as read
    int maxEntries = 10000;
};

struct XlsxTable {
    QList<QStringList> rows;
    QString error; // empty when the sheet was read
    bool ok() const { return error.isEmpty(); }
};

// Reads the first sheet of an .xlsx workbook as rows of texts: shared and
// inline strings as they are; numbers with up to 15 significant digits and no
// exponent ("1234.5", "0.3"); numbers in a date format as "YYYY-MM-DD";
// booleans "TRUE" / "FALSE"; errors as their code ("#DIV/0!"); formulas by their
// last computed value. Cells missing between others are empty texts; each row
// ends at its last non-empty cell, and rows missing between others are empty.
XlsxTable readXlsx(QByteArrayView data, const XlsxLimits &limits = {});

} // namespace wendox
