#pragma once

#include "registercolumn.h"
#include "registerdata.h"
#include "registerstate.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <vector>

// The register table's rules as pure functions of (rows, options, state).
// Nothing here touches the UI: a view of a large register can be computed on
// a worker thread while the UI thread keeps drawing the previous one.
namespace wendox {

// One group row: the rows under it are view.rows[rowBegin, rowEnd); its
// subgroups, when it has any, are view.groups[childBegin, childEnd).
struct RegisterGroup {
    int level = 0;
    int column = -1;  // data column index
    qint32 text = -1; // index into that column's texts; -1 for a missing value
    int parent = -1;
    int rowBegin = 0;
    int rowEnd = 0;
    int childBegin = 0;
    int childEnd = 0;
    QString key; // stable while the grouping stays: names the group in the expanded state

    int count() const { return rowEnd - rowBegin; }
};

// One line of the body: a group row or a data row.
struct RegisterLine {
    qint32 index = 0; // group index when group, else data row index
    qint32 depth = 0;
    bool group = false;
};

struct RegisterView {
    // Every filtered row in the order shown (group by group when grouped).
    std::vector<qint32> rows;
    std::vector<RegisterGroup> groups; // the top level first
    int topGroups = 0;                 // groups[0, topGroups) are the top level
    // When grouped, every line with the groups' expanded state applied;
    // without grouping line i is rows[i] and this stays empty.
    std::vector<RegisterLine> lines;
    bool grouped = false;
    // The lines of the current page (all of them in fixed-viewport mode).
    int page = 1;
    int pageCount = 1;
    int firstLine = 0;
    int lineCount = 0;

    int filteredCount() const { return int(rows.size()); }
    int lineTotal() const { return grouped ? int(lines.size()) : int(rows.size()); }
    RegisterLine line(int i) const
    {
        return grouped ? lines[size_t(i)] : RegisterLine{rows[size_t(i)], 0, false};
    }
};

// Moves the view to another page of the same lines.
void setViewPage(RegisterView &view, int page, int pageSize, bool fixedViewport);

// The filter as it applies to this data: two numbers read from the address
// on a column that holds numbers are a range.
RegisterFilter resolveFilter(const RegisterData &data, const RegisterFilter &filter);

// The filtered rows in data order.
std::vector<qint32> filterRows(const RegisterData &data, const RegisterOptions &options,
                               const RegisterState &state);
// Sorts rows in place by the sorting, stable; missing values last in both directions.
void sortRows(const RegisterData &data, std::vector<qint32> &rows, const QList<RegisterSort> &sorting);
// Filters, sorts, groups, lays out and pages.
RegisterView computeView(const RegisterData &data, const RegisterOptions &options,
                         const RegisterState &state);

// --- Filters and their pickers.

RegisterFilterKind filterKind(const RegisterData &data, const QString &columnId);
// The label the filter and column lists show: a sortable header's label, else the id in words.
QString columnLabel(const RegisterColumn &column);
// The label the grouping list shows: the column's own label first.
QString groupLabel(const RegisterColumn &column);
// The header an export writes: header text, display name, label, id.
QString exportHeader(const RegisterColumn &column);
// Whether the column has a text box under its header.
bool hasTextBox(const RegisterData &data, const QString &columnId);
// Where a click on the header sorts first: ascending for text, else descending.
bool sortsDescendingFirst(const RegisterData &data, const QString &columnId);

struct RegisterValueCount {
    QString text;
    int count = 0;

    friend bool operator==(const RegisterValueCount &, const RegisterValueCount &) = default;
};
// Every distinct value of the column over all rows, with how many rows hold
// it, in natural order. Missing values are not listed.
QList<RegisterValueCount> distinctValues(const RegisterData &data, const QString &columnId);
// "Search values...": the values containing the text, ignoring case.
QList<RegisterValueCount> narrowValues(const QList<RegisterValueCount> &values, const QString &text);

struct RegisterSlider {
    double min = 0;
    double max = 100;
    double step = 1;

    friend bool operator==(const RegisterSlider &, const RegisterSlider &) = default;
};
RegisterSlider numberSlider(const RegisterData &data, const QString &columnId);
// An end of the slider as the column shows its numbers: bytes for the column
// "size" and file sizes, money and percentages as such, else the local number format.
QString sliderEndText(const RegisterColumn &column, double value, const QLocale &locale = QLocale());

struct RegisterDateRange {
    QDateTime start;
    QDateTime end;
};
// "Last {days} days": from the start of today minus that many days to today.
RegisterDateRange lastDaysRange(int days, const QDateTime &now = QDateTime::currentDateTime());

struct RegisterChip {
    QString columnId;
    QString label;
    QString text;

    friend bool operator==(const RegisterChip &, const RegisterChip &) = default;
};
// One chip per active column filter, in order.
QList<RegisterChip> filterChips(const RegisterData &data, const RegisterState &state,
                                const QLocale &locale = QLocale());

// --- Groups, selection and aggregates.

QString groupText(const RegisterData &data, const RegisterGroup &group);
// Ticked when every row under the group is selected, half-ticked when some are.
// Per data row, whether it is selected: built once per selection change so
// that group check boxes and counts read bytes instead of looking up ids.
std::vector<quint8> selectionMask(const RegisterData &data, const RegisterState &state);
Qt::CheckState groupCheckState(const RegisterView &view, const RegisterGroup &group,
                               const std::vector<quint8> &selection);
// The group's check box: selects every row under it, or clears them when all are selected.
void toggleGroupSelected(const RegisterData &data, const RegisterView &view, const RegisterGroup &group,
                         RegisterState &state);
// Selected rows among the filtered ones.
int selectedFilteredCount(const RegisterView &view, const std::vector<quint8> &selection);
// Whether every group of the view is expanded.
bool allGroupsExpanded(const RegisterView &view, const RegisterState &state);
// The aggregated cell of a group row; empty when the column has none.
QString aggregateCell(const RegisterData &data, const RegisterView &view, const RegisterGroup &group,
                      int column, const QLocale &locale = QLocale());

// Data columns the body shows, in order: visible and not grouped.
QList<int> shownColumns(const RegisterData &data, const RegisterState &state);
// Columns an export writes: visible, without the selection and actions columns.
QList<int> exportColumns(const RegisterData &data, const RegisterState &state);

// --- Texts of the body and footer.

struct RegisterEmptyBody {
    enum class Kind { None, SearchPrompt, Offline, NoMatches, NoResults };
    Kind kind = Kind::None;
    QString title;
    QString text;
};
RegisterEmptyBody emptyBody(const RegisterOptions &options, const RegisterState &state, int filteredCount,
                            bool offline);
// "{selected} of {filtered} row(s) selected."
QString selectionFooter(int selected, int filtered);
// "Page {n} of {m}"
QString pageFooter(const RegisterView &view);

// Fixed-viewport mode: the lines drawn for a scroll position, estimated at
// 48 pixels each with 12 more beyond each edge.
struct RegisterWindow {
    int first = 0;
    int last = 0; // one past
};
RegisterWindow virtualWindow(double scrollTop, double viewportHeight, int lineCount, double lineHeight = 48,
                             int overscan = 12);

} // namespace wendox
