#pragma once

#include "registercolumn.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace wendox {

// Where a register's rows come from: a service answer's JSON text as it
// arrived, and the name of its field that holds the rows (empty when the text
// is the list of rows itself).
struct RegisterSource {
    QByteArray text;
    QString rowsField = QStringLiteral("data");
};

// A register's rows, read once into columns of small integers: every distinct
// cell text of a column is kept once, and each row refers to it. Filters,
// value lists, grouping and sorting then work on integers and decide each
// distinct text once, which keeps a register of 100,000 rows within a frame.
//
// Immutable once built and shared between threads: the UI thread and a
// worker may compute views of the same data at once. The few tables derived
// on first use (case-folded texts, natural order) are built under a once-flag.
class RegisterData {
public:
    static constexpr qint64 noMoment = std::numeric_limits<qint64>::min();

    struct Column {
        RegisterColumn definition;
        RegisterFilterKind filterKind = RegisterFilterKind::Values;
        bool multiValue = false;
        bool firstRowNumber = false;
        bool firstRowString = false;
        bool firstRowDate = false;

        // Distinct cell texts (a multi-value cell's values joined by ", "),
        // and per row its index there, -1 for a missing value.
        QStringList texts;
        std::vector<qint32> cells;

        // Multi-value columns: distinct values, and per row the range
        // valueStart[row] .. valueStart[row + 1] of valueIds. A single-value
        // column's values are its texts.
        QStringList values;
        std::vector<qint32> valueStart;
        std::vector<qint32> valueIds;

        // Per row: the number (NaN when the cell holds none; empty when no
        // cell does), and for date columns the moment in ms since 1970.
        std::vector<double> numbers;
        double minNumber = 0;
        double maxNumber = 0;
        std::vector<qint64> moments;

        // Records and lists, which an export writes as JSON text: per row the
        // index into jsonTexts, -1 for other values; empty when the column
        // holds none. Equal records share one text.
        std::vector<qint32> jsonCells;
        QStringList jsonTexts;

        const QStringList &filterValues() const { return multiValue ? values : texts; }

        struct Derived;
        std::unique_ptr<Derived> derived;
    };

    // Reads the rows straight from the answer's text. Rows that are not
    // objects read as empty records. Null, with `error` set, when the text is
    // not valid JSON or holds no list of rows where it should: nothing of it
    // is kept then.
    static std::shared_ptr<const RegisterData> build(const RegisterSource &source,
                                                     const QList<RegisterColumn> &columns,
                                                     const QString &rowIdField = QStringLiteral("id"),
                                                     QString *error = nullptr);
    // The same for rows at hand (tests, small lists made by the client).
    static std::shared_ptr<const RegisterData> build(const QJsonArray &rows,
                                                     const QList<RegisterColumn> &columns,
                                                     const QString &rowIdField = QStringLiteral("id"));

    RegisterData();
    ~RegisterData();
    RegisterData(const RegisterData &) = delete;
    RegisterData &operator=(const RegisterData &) = delete;

    int rowCount() const { return m_rowCount; }
    int columnCount() const { return int(m_columns.size()); }
    const QList<RegisterColumn> &definitions() const { return m_definitions; }
    const Column &column(int index) const { return m_columns[size_t(index)]; }
    int columnIndex(const QString &id) const { return m_columnIndex.value(id, -1); }

    QString rowId(int row) const;
    int rowIndex(const QString &id) const;
    // One row as the service gave it, read from the answer's text when asked
    // for (row menus, bulk actions, columns computed from the whole row).
    QJsonObject row(int row) const;
    // The answer the rows were read from; building again from it gives the same rows.
    const RegisterSource &source() const { return m_source; }

    // The cell as the table shows it; a null string for a missing value.
    QString text(int row, int column) const;
    // The same without a copy, valid as long as the data.
    QStringView textView(int row, int column) const
    {
        const Column &c = m_columns[size_t(column)];
        const qint32 id = c.cells.empty() ? -1 : c.cells[size_t(row)];
        return id < 0 ? QStringView() : QStringView(c.texts[id]);
    }
    // A multi-value cell's values, each once, in the order of the cell.
    QStringList cellValues(int row, int column) const;
    // The cell as an export writes it: a text unchanged, numbers and booleans
    // as text, dates in the local date format, records and lists as JSON.
    QString exportText(int row, int column) const;
    bool isNumber(int row, int column) const;

    // The index of a filter value (a text, or a value of a multi-value
    // column); -1 when no row has it.
    qint32 valueId(int column, const QString &value) const;
    // Case-folded filter values, for "contains, ignoring case".
    const std::vector<QString> &foldedValues(int column) const;
    // The natural-order rank of each text (sorting) and of each value (value lists).
    const std::vector<qint32> &textRanks(int column) const;
    const std::vector<qint32> &valueRanks(int column) const;

private:
    int m_rowCount = 0;
    RegisterSource m_source;
    // Where each row's text lies in the answer; a length of 0 for a row that
    // is not an object.
    std::vector<qsizetype> m_rowBegin;
    std::vector<qint32> m_rowLength;
    QList<RegisterColumn> m_definitions;
    std::vector<Column> m_columns;
    QHash<QString, int> m_columnIndex;
    // Each row's id: where its text lies in the answer (most ids are plain
    // texts there), or for others -1 - its index in m_otherIds.
    std::vector<qsizetype> m_idBegin;
    std::vector<qint32> m_idLength;
    QStringList m_otherIds;
    // Made on first use: most registers are never asked for a row by its id.
    mutable std::once_flag m_rowIndexOnce;
    mutable QHash<QString, int> m_rowIndex;
};

using RegisterDataPtr = std::shared_ptr<const RegisterData>;

} // namespace wendox
