#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace wendox {

// One field as a CSV file writes it: quoted, with quotes doubled, when it holds a
// comma, a quote, a carriage return or a line feed, or starts with a byte order
// mark (U+FEFF, which a reader takes for the file's own at its start); as it is
// otherwise.
QString csvField(QStringView field);

// A field a spreadsheet would run as a formula: it starts with "=", "+", "-",
// "@", a tab or a carriage return, and is not a plain number ("-5",
// "-$1,234.50", "+12.5%").
bool csvLooksLikeFormula(QStringView field);

enum class CsvBom { Without, With };

// Records separated by CRLF (also after the last one), as UTF-8. A byte order
// mark helps spreadsheet programs that otherwise guess a legacy encoding.
// A record that is one empty field is written as an empty line, which reads
// back as that record. A field that looks like a formula is written after an
// apostrophe, so opening the file never runs what a record's author typed.
QByteArray writeCsv(const QList<QStringList> &rows, CsvBom bom = CsvBom::Without);

struct CsvTable {
    QList<QStringList> rows;
    QString error; // empty when the whole input was read
    int errorLine = 0;

    bool ok() const { return error.isEmpty(); }
};

// Reads comma-separated UTF-8 text: quoted fields with doubled quotes and line
// breaks inside, CRLF, LF or CR between records, an optional byte order mark.
// An empty line is a record of one empty field; a line break at the very end
// ends the last record and adds none. A quote inside an unquoted field is kept
// as it is. Unreadable input gives no rows and an error naming the line:
// an unterminated quoted field, text after a closing quote, or bytes that are
// not UTF-8.
CsvTable readCsv(QByteArrayView data);

} // namespace wendox
