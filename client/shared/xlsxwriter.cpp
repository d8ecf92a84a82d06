#include "xlsx.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <memory>
#include <xlsxwriter.h>

namespace wendox {

XlsxCell XlsxCell::text(const QString &text)
{
    XlsxCell c;
    c.m_kind = Kind::Text;
    c.m_value = text;
    return c;
}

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
    if (!date.isValid())
        return c;
    c.m_kind = Kind::Date;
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
    for (qsizetype i = 0; i < name.size() && count < 31; ++i) {
        QChar ch = name.at(i);
        if (QStringView(u"[]:*?/\\").contains(ch) || ch.category() == QChar::Other_Control)
            ch = QLatin1Char(' ');
        out.append(ch);
        if (ch.isHighSurrogate() && i + 1 < name.size())
            out.append(name.at(++i));
        ++count;
    }
    while (out.startsWith(QLatin1Char('\'')))
        out.remove(0, 1);
    while (out.endsWith(QLatin1Char('\'')))
        out.chop(1);
    out = out.trimmed();
    return out.isEmpty() ? QStringLiteral("Sheet1") : out;
}

QString cellName(int row, int column)
{
    QString letters;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row + 1);
}

struct WorkbookClose {
    void operator()(lxw_workbook *wb) const { workbook_close(wb); }
};

class Formats {
public:
    explicit Formats(lxw_workbook *wb)
        : m_wb(wb)
    {}

    // The format of a cell: bold for header rows, with its number format;
    // nothing for a plain cell.
    lxw_format *get(bool bold, const QString &numberFormat)
    {
        if (!bold && numberFormat.isEmpty())
            return nullptr;
        const QString key = (bold ? QStringLiteral("b:") : QStringLiteral("n:")) + numberFormat;
        auto it = m_formats.constFind(key);
        if (it != m_formats.cend())
            return *it;
        lxw_format *f = workbook_add_format(m_wb);
        if (bold)
            format_set_bold(f);
        if (!numberFormat.isEmpty())
            format_set_num_format(f, numberFormat.toUtf8().constData());
        m_formats.insert(key, f);
        return f;
    }

private:
    lxw_workbook *m_wb;
    QHash<QString, lxw_format *> m_formats;
};

QString failure(lxw_error error)
{
    return QStringLiteral("The spreadsheet could not be written: %1")
        .arg(QString::fromUtf8(lxw_strerror(error)));
}

} // namespace

XlsxWriteResult writeXlsx(const XlsxSheet &sheet)
{
    XlsxWriteResult result;
    // libxlsxwriter writes to a file (and keeps its work files beside it).
    QTemporaryDir dir;
    if (!dir.isValid()) {
        result.error = QStringLiteral("The spreadsheet could not be written: no temporary folder");
        return result;
    }
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("workbook.xlsx")));
    QByteArray tmpdir = QFile::encodeName(dir.path());
    lxw_workbook_options options{};
    options.tmpdir = tmpdir.data();
    options.use_zip64 = LXW_TRUE;

    {
        std::unique_ptr<lxw_workbook, WorkbookClose> wb(workbook_new_opt(path.constData(), &options));
        if (!wb) {
            result.error = QStringLiteral("The spreadsheet could not be written: out of memory");
            return result;
        }
        lxw_worksheet *ws = workbook_add_worksheet(wb.get(), validSheetName(sheet.name).toUtf8().constData());
        if (!ws) {
            result.error = QStringLiteral("The spreadsheet could not be written: bad sheet name");
            return result;
        }
        Formats formats(wb.get());
        for (qsizetype c = 0; c < sheet.columnWidths.size(); ++c) {
            if (sheet.columnWidths[c] > 0)
                worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), sheet.columnWidths[c], nullptr);
        }
        if (sheet.headerRows > 0)
            worksheet_freeze_panes(ws, lxw_row_t(sheet.headerRows), 0);

        QByteArray utf8;
        for (qsizetype r = 0; r < sheet.rows.size(); ++r) {
            const bool bold = r < sheet.headerRows;
            const QList<XlsxCell> &row = sheet.rows[r];
            for (qsizetype c = 0; c < row.size(); ++c) {
                const XlsxCell &cell = row[c];
                const auto rr = lxw_row_t(r);
                const auto cc = lxw_col_t(c);
                lxw_error error = LXW_NO_ERROR;
                switch (cell.kind()) {
                case XlsxCell::Kind::Empty:
                    break;
                case XlsxCell::Kind::Text:
                    utf8 = cell.value().toUtf8();
                    error =
                        worksheet_write_string(ws, rr, cc, utf8.constData(), formats.get(bold, QString()));
                    break;
                case XlsxCell::Kind::Number:
                    // The double nearest to the decimal: what the cell means.
                    error = worksheet_write_number(ws, rr, cc, cell.value().toDouble(),
                                                   formats.get(bold, cell.numberFormat()));
                    break;
                case XlsxCell::Kind::Date: {
                    const QDate d = QDate::fromString(cell.value(), Qt::ISODate);
                    lxw_datetime dt{d.year(), d.month(), d.day(), 0, 0, 0.0};
                    error = worksheet_write_datetime(ws, rr, cc, &dt,
                                                     formats.get(bold, QStringLiteral("yyyy-mm-dd")));
                    break;
                }
                }
                if (error == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED) {
                    result.error =
                        QStringLiteral("The spreadsheet could not be written: the text in cell %1 is "
                                       "longer than the 32,767 characters a cell holds")
                            .arg(cellName(int(r), int(c)));
                    return result;
                }
                if (error != LXW_NO_ERROR) {
                    result.error =
                        failure(error) + QStringLiteral(" (cell %1)").arg(cellName(int(r), int(c)));
                    return result;
                }
            }
        }
        const lxw_error closed = workbook_close(wb.release());
        if (closed != LXW_NO_ERROR) {
            result.error = failure(closed);
            return result;
        }
    }

    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("The spreadsheet could not be written: %1").arg(file.errorString());
        return result;
    }
    result.data = file.readAll();
    return result;
}

} // namespace wendox
