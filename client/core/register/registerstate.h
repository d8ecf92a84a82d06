#pragma once

#include "registercolumn.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <optional>
#include <utility>

namespace wendox {

// One active column filter.
struct RegisterFilter {
    enum class Kind { Values, Text, NumberRange, DateRange };

    QString columnId;
    Kind kind = Kind::Values;
    QStringList values;             // Values: the chosen display values
    QString text;                   // Text: contained, ignoring case
    std::optional<double> min, max; // NumberRange: both ends included
    QDateTime start, end;           // DateRange: from start to the end of end's local day

    static RegisterFilter chosen(const QString &columnId, const QStringList &values);
    static RegisterFilter contains(const QString &columnId, const QString &text);
    static RegisterFilter numberRange(const QString &columnId, std::optional<double> min,
                                      std::optional<double> max);
    static RegisterFilter dateRange(const QString &columnId, const QDateTime &start, const QDateTime &end);

    friend bool operator==(const RegisterFilter &, const RegisterFilter &) = default;
};

inline const QList<int> registerPageSizes{20, 50, 100, 200, 500};
inline constexpr int registerDefaultPageSize = 50;

// Everything a user changes on a register. Plain data: copied to the worker
// that computes the view, written to the address and to saved views.
struct RegisterState {
    QString search;                // as typed; it filters once trimmed to the minimum length
    QList<RegisterFilter> filters; // one per column, in the order they were added
    QList<RegisterSort> sorting;
    QStringList grouping;
    // Groups are expanded when expandAll differs from being in toggledGroups.
    bool expandAll = false;
    QSet<QString> toggledGroups;
    // Columns shown or hidden against their default; a missing id keeps it.
    QHash<QString, bool> visibility;
    int page = 1; // 1-based
    int pageSize = registerDefaultPageSize;
    QSet<QString> selected; // row ids

    const RegisterFilter *filter(const QString &columnId) const;
    bool isGroupExpanded(const QString &key) const { return expandAll != toggledGroups.contains(key); }
    bool isColumnVisible(const RegisterColumn &column) const
    {
        return visibility.value(column.id, !column.hiddenByDefault);
    }

    friend bool operator==(const RegisterState &, const RegisterState &) = default;
};

// The state a register opens with when its address sets nothing.
RegisterState defaultRegisterState(const RegisterOptions &options);

// The trimmed search once it reaches the minimum length; empty otherwise.
QString effectiveSearch(const RegisterState &state, const RegisterOptions &options);

// --- Changes, as the toolbar makes them. Anything that changes which rows
// show, or their order, goes back to the first page.

void setSearch(RegisterState &state, const QString &text);
// Replaces the column's filter; a list of no values removes it.
void setFilter(RegisterState &state, const RegisterFilter &filter);
void removeFilter(RegisterState &state, const QString &columnId);
// The box under a header: filters once the trimmed text reaches the minimum length.
void setColumnText(RegisterState &state, const QString &columnId, const QString &text,
                   const RegisterOptions &options);
// Chooses or unchooses one value; removing the last removes the filter.
void toggleFilterValue(RegisterState &state, const QString &columnId, const QString &value);
// The first entry of the value list: chooses every value, or clears the
// filter when every value is chosen already.
void toggleAllFilterValues(RegisterState &state, const QString &columnId, const QStringList &allValues);
// Ticked, half-ticked or empty: how many of the values are chosen.
Qt::CheckState allValuesCheckState(const RegisterState &state, const QString &columnId,
                                   const QStringList &allValues);

// A click on a sortable header: first direction (ascending for text columns,
// descending for numbers and dates), then the other, then unsorted.
void toggleSort(RegisterState &state, const QString &columnId, bool descendingFirst);

// Adds the column's group expansion (or the column) at the end of the
// grouping, or removes it when all of it is grouped already.
void toggleGrouping(RegisterState &state, const RegisterColumn &column, const RegisterOptions &options);
void setGrouping(RegisterState &state, const QStringList &grouping, const RegisterOptions &options);
void toggleGroupExpanded(RegisterState &state, const QString &key);
// The toolbar button: collapses every group when all are expanded, else
// expands every group (allGroupsExpanded of the view tells which).
void toggleAllGroupsExpanded(RegisterState &state, bool allExpanded);

void setPage(RegisterState &state, int page);
// Only the offered sizes; going back to the first page.
void setPageSize(RegisterState &state, int size);
void setColumnVisible(RegisterState &state, const RegisterColumn &column, bool visible);

// --- Reset and saved views.

// Whether "Reset" shows: any filter or search, sorting, grouping, selected
// row or address parameter, a page other than the first, a size other than
// 50, or a column hidden that is not hidden by default.
bool resetVisible(const RegisterState &state, const QList<RegisterColumn> &columns,
                  bool hasAddressParameters);
// Clears all of those.
void resetRegister(RegisterState &state);

// The view's configuration for the service: sorting, columnFilters (the
// search as a text filter on the search column), grouping and
// columnVisibility, each left out when empty.
QJsonObject registerViewConfig(const RegisterState &state, const RegisterOptions &options);
// Sets sorting, filters, search, grouping and column visibility from a view;
// a part the view lacks goes back to the register's default.
void applyRegisterView(RegisterState &state, const QJsonObject &config, const QList<RegisterColumn> &columns,
                       const RegisterOptions &options);
// "Clear view": no filters or search, default sorting, grouping and column
// visibility, first page and default size (the address loses its parameters).
void clearRegisterView(RegisterState &state, const RegisterOptions &options);
// The active view is forgotten once the table is back to no filters, no
// sorting, no grouping and the default column visibility.
bool forgetsActiveView(const RegisterState &state, const QList<RegisterColumn> &columns);

// --- The address: filter_{column id}, search, page, size.

// Chosen values joined by ","; a value that holds a comma, a line break or
// an opening quotation mark or tilde is quoted ("Smith, J" as "\"Smith, J\""),
// so it comes back intact. A text filter is written as "~" and its text.
QString encodeAddressFilter(const RegisterFilter &filter);
RegisterFilter decodeAddressFilter(const QString &columnId, const QString &text,
                                   const RegisterColumn *column);

using RegisterQuery = QList<std::pair<QString, QString>>;
// The parameters that say the state, in order: one filter_ per filter, then
// search, page and size when they are not the defaults.
RegisterQuery registerAddressParameters(const RegisterState &state, const RegisterOptions &options);
bool isRegisterAddressParameter(const QString &name);
// Removes every register parameter from the query and writes the state's.
void writeRegisterAddress(QUrlQuery &query, const RegisterState &state, const RegisterOptions &options);
// The state on opening: the address first, then the register's defaults for
// what the address does not set. Filters on unknown or unfilterable columns
// are ignored.
RegisterState registerStateFromAddress(const QUrlQuery &query, const QList<RegisterColumn> &columns,
                                       const RegisterOptions &options);

} // namespace wendox
