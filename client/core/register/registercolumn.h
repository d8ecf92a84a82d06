#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace wendox {

// How a column is filtered from the toolbar: by chosen values, a number range
// on a slider, or a date range on a calendar. Any column also takes a text
// (contained, ignoring case) from the boxes under the headers.
enum class RegisterFilterKind { Values, NumberRange, DateRange };

// How a cell shows its value. Sorting and filtering work on the value itself;
// the table, the value lists, the filter chips and the exports show it so:
// money through the currency formatter in whole units of the organisation's
// currency, dates as "06 Mar 2024" in the computer's time zone, date-times
// with the time, statuses as badges, people by name, links as links, byte
// counts as "11.3 MB", percentages with one decimal, tags as chips.
enum class RegisterCellFormat {
    Text,
    Money,
    Date,
    DateTime,
    Status,
    Person,
    Link,
    FileSize,
    Percentage,
    Tags
};

// What a group row shows in a column, computed over the numbers of the rows
// under the group.
enum class RegisterAggregation { None, Sum, Min, Max, Mean, Count, UniqueCount };

// One column of a register, as the register screen describes it.
struct RegisterColumn {
    QString id;
    // The header: a plain text, or a sortable header that shows its label.
    QString headerText;
    QString sortableHeaderLabel;
    QString displayName;
    QString label;

    bool filterable = true;
    bool groupable = true;
    bool sortable = true;
    bool hiddenByDefault = false;
    int width = 0; // pixels, 0 for automatic

    // The cell value: a field of the row (dots walk into records, "author.name";
    // the id when empty), or a function of the row.
    QString field;
    std::function<QJsonValue(const QJsonObject &row)> value;

    // A multi-value column filters on each of a cell's values: by default the
    // elements of an array value; or the texts of these fields (the search
    // column of most registers: name, number, status, author...); or what
    // the function gives.
    bool multiValue = false;
    QStringList fields;
    std::function<QStringList(const QJsonObject &row)> values;

    RegisterCellFormat format = RegisterCellFormat::Text;
    // Money columns: the organisation's currency (the table sets it).
    QString currency = QStringLiteral("AUD");

    // Grouping by this column groups by these columns, in order.
    QStringList groupExpansion;

    // Group rows show this aggregate of the column's numbers, written by
    // aggregateText when given (the local number format otherwise).
    RegisterAggregation aggregation = RegisterAggregation::None;
    std::function<QString(double)> aggregateText;

    // Overrides the filter kind the column would get from its id and first row.
    std::optional<RegisterFilterKind> filterKind;

    // A data column with a sortable header.
    static RegisterColumn make(const QString &id, const QString &label)
    {
        RegisterColumn c;
        c.id = id;
        c.sortableHeaderLabel = label;
        return c;
    }
};

// The selection and actions columns carry no data: the page draws them.
inline const QString registerSelectColumn = QStringLiteral("select");
inline const QString registerActionsColumn = QStringLiteral("actions");
inline constexpr int registerSelectColumnWidth = 44;
inline constexpr int registerActionsColumnWidth = 56;

inline bool isRegisterSpecialColumn(const QString &id)
{
    return id == registerSelectColumn || id == registerActionsColumn;
}

struct RegisterSort {
    QString columnId;
    bool descending = false;

    friend bool operator==(const RegisterSort &, const RegisterSort &) = default;
};

// What a register gives its table besides rows and columns.
struct RegisterOptions {
    QString tableKey; // saved views exist only for a register with a key
    QString searchColumn;
    int minSearchLength = 1;
    QList<RegisterSort> defaultSorting;
    QStringList defaultGrouping;
    bool groupsStartExpanded = false;
    bool selectable = false;
    QString exportFileName = QStringLiteral("table-export");
    QString exportTitle;
    bool footerRow = false;
    bool groupAggregates = false;
    bool unavailableOffline = false;
    bool fixedViewport = false; // every row in one virtual scrolling body, no paging
    bool searchFirst = false;
    QString rowIdField = QStringLiteral("id");
};

} // namespace wendox
