#pragma once

#include "registerengine.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Exports of a register: every filtered row (not only the current page), in
// the order the table shows them, and the visible columns without the
// selection and actions columns. Pure functions of the data and a computed
// view, so they run on a worker thread.
namespace wendox {

// A CSV file: UTF-8 with a byte order mark so that spreadsheet programs read
// it as UTF-8; lines joined by a line feed; a field holding a comma, a
// quotation mark or a line break is quoted with inner quotation marks
// doubled. A text cell that begins with "=", "+", "-", "@", a tab or a
// carriage return gets a leading apostrophe, so that a spreadsheet program
// shows it instead of running it as a formula; number cells are left alone.
QByteArray registerCsv(const RegisterData &data, const RegisterView &view, const RegisterState &state);

// A landscape PDF: the title, "Generated {date}" with the row count, and a
// grid table whose cells are cut to 50 characters. Empty when drawing failed.
QByteArray registerPdf(const RegisterData &data, const RegisterView &view, const RegisterState &state,
                       const RegisterOptions &options, const QDateTime &now = QDateTime::currentDateTime());

// "{export file name}.csv" and ".pdf".
QString registerCsvFileName(const RegisterOptions &options);
QString registerPdfFileName(const RegisterOptions &options);
inline const QString registerCsvMimeType = QStringLiteral("text/csv;charset=utf-8;");

// A cell cut for the PDF: at most 50 characters, then "...".
QString pdfCellText(const QString &text);

} // namespace wendox
