/*
 * Keeps a register's user state as plain data: search, filters, sorting, grouping, group
 * expansion, column visibility, paging and selection. It converts that state to and from two
 * outside forms: the JSON view configuration for the service and the address query parameters.
 * Toolbar changes go through setFilter, setGrouping and similar functions, which send the page
 * back to 1 whenever the shown rows or their order change. Loading from a view or an address
 * starts from defaults and keeps only known columns; page and size are applied last so that filter
 * changes do not undo them.
 */
#include "registerstate.h"

#include "csv.h"
#include "dateformat.h"
#include "registertext.h"

#include <QJsonArray>
#include <algorithm>

namespace wendox {

namespace {

// The address parameter names. writeRegisterAddress drops any query item matching them (any name
// starting with filter_) before writing the state's own, so other parameters survive.
const QString filterPrefix = QStringLiteral("filter_");
const QString searchParameter = QStringLiteral("search");
const QString pageParameter = QStringLiteral("page");
const QString sizeParameter = QStringLiteral("size");

// The column's declared filter kind decides. Without one, only these two ids count as dates. Both
// the view reader and the address reader use this to turn a two-part value into a DateRange
// instead of chosen values.
bool takesDateRange(const RegisterColumn &column)
{
    if (column.filterKind)
        return *column.filterKind == RegisterFilterKind::DateRange;
    return column.id == QLatin1String("dateModified") || column.id == QLatin1String("revisionDate");
}

// A linear search by id. The pointer points into `columns` and stays valid only while that list is
// unchanged. It is null when no column has the id, which callers use to drop unknown ids.
const RegisterColumn *findColumn(const QList<RegisterColumn> &columns, const QString &id)
{
    for (const RegisterColumn &c : columns) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

// Empty text gives an invalid QDateTime, which the range readers treat as an open end. Any other
// text goes through the shared normalisation and parsing.
QDateTime momentOf(const QString &text)
{
    if (text.isEmpty())
        return {};
    return parseMoment(normaliseDateText(text));
}

// Writes in UTC with milliseconds so momentOf can read it back. An invalid moment writes as empty
// text, which is the open end of an address range.
QString momentText(const QDateTime &moment)
{
    return moment.isValid() ? moment.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// Any grouping change returns to page 1 and forgets per-group toggles, since their keys belong to
// the old grouping. expandAll is set only when there is a grouping to expand.
void groupingChanged(RegisterState &state, const RegisterOptions &options)
{
    state.page = 1;
    state.toggledGroups.clear();
    state.expandAll = options.groupsStartExpanded && !state.grouping.isEmpty();
}

// True when every column's shown state matches its default, whether or not visibility holds
// explicit entries.
bool defaultVisibility(const RegisterState &state, const QList<RegisterColumn> &columns)
{
    return std::all_of(columns.begin(), columns.end(), [&](const RegisterColumn &c) {
        return state.isColumnVisible(c) == !c.hiddenByDefault;
    });
}

// An absent range end becomes JSON null, so the array always keeps two slots.
QJsonValue numberOrNull(std::optional<double> value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Each kind gets its own JSON shape: an array of strings, a plain string, two numbers or nulls, or
// two ISO texts or nulls. filterFromJson tells the kinds apart by these shapes alone.
QJsonValue filterJson(const RegisterFilter &filter)
{
    switch (filter.kind) {
    case RegisterFilter::Kind::Values:
        return QJsonArray::fromStringList(filter.values);
    case RegisterFilter::Kind::Text:
        return filter.text;
    case RegisterFilter::Kind::NumberRange:
        return QJsonArray{numberOrNull(filter.min), numberOrNull(filter.max)};
    case RegisterFilter::Kind::DateRange: {
        auto moment = [](const QDateTime &m) {
            return m.isValid() ? QJsonValue(momentText(m)) : QJsonValue(QJsonValue::Null);
        };
        return QJsonArray{moment(filter.start), moment(filter.end)};
    }
    }
    return {};
}

// Reverses filterJson by shape. A string is a text filter, and a value that is neither a string
// nor an array gives nothing. Example: [1, null] becomes a number range from 1 with no upper end.
std::optional<RegisterFilter> filterFromJson(const QString &columnId, const QJsonValue &value,
                                             const RegisterColumn &column)
{
    if (value.isString())
        return RegisterFilter::contains(columnId, value.toString());
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    if (array.size() == 2) {
        const bool numbers = std::all_of(array.begin(), array.end(),
                                         [](const QJsonValue &v) { return v.isDouble() || v.isNull(); });
        // [null, null] is left to the date and chosen-value checks below, because a number range
        // with no ends would filter nothing.
        if (numbers && !(array[0].isNull() && array[1].isNull())) {
            auto end = [](const QJsonValue &v) {
                return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
            };
            return RegisterFilter::numberRange(columnId, end(array[0]), end(array[1]));
        }
        // A null's toString() is empty, which gives an invalid moment, so a null slot passes as an
        // open end. A non-date text in either slot falls through to chosen values.
        if (takesDateRange(column)) {
            const QDateTime start = momentOf(array[0].toString());
            const QDateTime end = momentOf(array[1].toString());
            if ((start.isValid() || array[0].isNull()) && (end.isValid() || array[1].isNull()))
                return RegisterFilter::dateRange(columnId, start, end);
        }
    }
    // Anything else is a list of chosen values, each element turned into its display text.
    // Elements whose text is null are skipped.
    QStringList values;
    for (const QJsonValue &v : array) {
        const QString text = registerDisplayText(v);
        if (!text.isNull())
            values.append(text);
    }
    return RegisterFilter::chosen(columnId, values);
}

// A value needs quoting when the address would misread it bare. A comma or line break would split
// it, a leading quote would start CSV quoting, and a leading tilde would make decodeAddressFilter
// read a text filter.
bool needsQuoting(const QString &value)
{
    // A leading byte order mark would be dropped by the CSV reader as its own.
    return value.contains(u',') || value.contains(u'\n') || value.contains(u'\r') || value.startsWith(u'"') ||
           value.startsWith(u'~') || value.startsWith(QChar(0xFEFF));
}

} // namespace

// Each factory sets only the column, the kind and that kind's fields; everything else keeps its
// default. The defaulted operator== therefore compares two filters of one kind by their meaningful
// fields.
RegisterFilter RegisterFilter::chosen(const QString &columnId, const QStringList &values)
{
    RegisterFilter f;
    f.columnId = columnId;
    f.kind = Kind::Values;
    f.values = values;
    return f;
}

RegisterFilter RegisterFilter::contains(const QString &columnId, const QString &text)
{
    RegisterFilter f;
    f.columnId = columnId;
    f.kind = Kind::Text;
    f.text = text;
    return f;
}

RegisterFilter RegisterFilter::numberRange(const QString &columnId, std::optional<double> min,
                                           std::optional<double> max)
{
    RegisterFilter f;
    f.columnId = columnId;
    f.kind = Kind::NumberRange;
    f.min = min;
    f.max = max;
    return f;
}

RegisterFilter RegisterFilter::dateRange(const QString &columnId, const QDateTime &start,
                                         const QDateTime &end)
{
    RegisterFilter f;
    f.columnId = columnId;
    f.kind = Kind::DateRange;
    f.start = start;
    f.end = end;
    return f;
}

// Returns the first filter for the column, or null. setFilter replaces a column's existing filter
// rather than appending a second one.
const RegisterFilter *RegisterState::filter(const QString &columnId) const
{
    for (const RegisterFilter &f : filters) {
        if (f.columnId == columnId)
            return &f;
    }
    return nullptr;
}

// Starts from a default-constructed state, adds the options' sorting and grouping, then lets
// groupingChanged derive the expansion and page.
RegisterState defaultRegisterState(const RegisterOptions &options)
{
    RegisterState state;
    state.sorting = options.defaultSorting;
    state.grouping = options.defaultGrouping;
    groupingChanged(state, options);
    return state;
}

// The minimum length is at least 1 even when the option is zero or negative, so a blank search
// never filters. Example: with a minimum of 3, "  ab " trims to "ab" (size 2) and gives an empty
// string.
QString effectiveSearch(const RegisterState &state, const RegisterOptions &options)
{
    const QString text = state.search.trimmed();
    return text.size() >= std::max(1, options.minSearchLength) ? text : QString();
}

// Stores the text untrimmed, as typed. Setting the same text again keeps the current page.
void setSearch(RegisterState &state, const QString &text)
{
    if (state.search == text)
        return;
    state.search = text;
    state.page = 1;
}

// An empty Values or Text filter removes the column's filter instead of being stored. Ranges are
// stored even when both ends are open.
void setFilter(RegisterState &state, const RegisterFilter &filter)
{
    const bool empty = (filter.kind == RegisterFilter::Kind::Values && filter.values.isEmpty()) ||
                       (filter.kind == RegisterFilter::Kind::Text && filter.text.isEmpty());
    if (empty) {
        removeFilter(state, filter.columnId);
        return;
    }
    // The page resets before the lookup, so both replacing and appending return to page 1.
    state.page = 1;
    for (RegisterFilter &f : state.filters) {
        if (f.columnId == filter.columnId) {
            f = filter;
            return;
        }
    }
    state.filters.append(filter);
}

// Only a removal that actually found a filter resets the page.
void removeFilter(RegisterState &state, const QString &columnId)
{
    const auto removed =
        state.filters.removeIf([&](const RegisterFilter &f) { return f.columnId == columnId; });
    if (removed)
        state.page = 1;
}

// Text shorter than the minimum (at least 1) removes the column's filter. The header box thus
// follows the same threshold as the search.
void setColumnText(RegisterState &state, const QString &columnId, const QString &text,
                   const RegisterOptions &options)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() < std::max(1, options.minSearchLength))
        removeFilter(state, columnId);
    else
        setFilter(state, RegisterFilter::contains(columnId, trimmed));
}

// Starts from the current values only when the existing filter is a Values one. A text or range
// filter is replaced by a list holding just this value. Removing the last value leaves an empty
// list, which setFilter turns into a removal.
void toggleFilterValue(RegisterState &state, const QString &columnId, const QString &value)
{
    const RegisterFilter *current = state.filter(columnId);
    QStringList values;
    if (current && current->kind == RegisterFilter::Kind::Values)
        values = current->values;
    if (!values.removeOne(value))
        values.append(value);
    setFilter(state, RegisterFilter::chosen(columnId, values));
}

// Only a fully ticked list clears the filter; a partial or empty tick chooses every value.
void toggleAllFilterValues(RegisterState &state, const QString &columnId, const QStringList &allValues)
{
    if (allValuesCheckState(state, columnId, allValues) == Qt::Checked)
        removeFilter(state, columnId);
    else
        setFilter(state, RegisterFilter::chosen(columnId, allValues));
}

// Counts the offered values that are chosen, ignoring chosen values that are not offered. Example:
// offered a, b, c with the filter b, d gives 1 of 3, which is PartiallyChecked.
Qt::CheckState allValuesCheckState(const RegisterState &state, const QString &columnId,
                                   const QStringList &allValues)
{
    const RegisterFilter *f = state.filter(columnId);
    if (!f || f->kind != RegisterFilter::Kind::Values || allValues.isEmpty())
        return Qt::Unchecked;
    const QSet<QString> chosen(f->values.begin(), f->values.end());
    const auto count = std::count_if(allValues.begin(), allValues.end(),
                                     [&](const QString &v) { return chosen.contains(v); });
    if (count == 0)
        return Qt::Unchecked;
    return count == allValues.size() ? Qt::Checked : Qt::PartiallyChecked;
}

// Any click replaces a multi-column sort with this column alone. With descendingFirst true, the
// cycle runs from none to descending, then ascending, then none.
void toggleSort(RegisterState &state, const QString &columnId, bool descendingFirst)
{
    std::optional<bool> current;
    for (const RegisterSort &s : state.sorting) {
        if (s.columnId == columnId)
            current = s.descending;
    }
    state.page = 1;
    if (!current)
        state.sorting = {{columnId, descendingFirst}};
    else if (*current == descendingFirst)
        state.sorting = {{columnId, !descendingFirst}};
    else
        state.sorting.clear();
}

// A column may stand for several grouping ids. They are all removed only when every one is already
// grouped. Otherwise the missing ids are appended in order, and those already grouped keep their
// place.
void toggleGrouping(RegisterState &state, const RegisterColumn &column, const RegisterOptions &options)
{
    const QStringList target =
        column.groupExpansion.isEmpty() ? QStringList{column.id} : column.groupExpansion;
    const bool allGrouped = std::all_of(target.begin(), target.end(),
                                        [&](const QString &id) { return state.grouping.contains(id); });
    QStringList grouping = state.grouping;
    for (const QString &id : target) {
        if (allGrouped)
            grouping.removeAll(id);
        else if (!grouping.contains(id))
            grouping.append(id);
    }
    setGrouping(state, grouping, options);
}

void setGrouping(RegisterState &state, const QStringList &grouping, const RegisterOptions &options)
{
    state.grouping = grouping;
    groupingChanged(state, options);
}

// QSet::remove reports whether the key was present. An absent key is inserted, so each call flips
// that group against expandAll.
void toggleGroupExpanded(RegisterState &state, const QString &key)
{
    if (!state.toggledGroups.remove(key))
        state.toggledGroups.insert(key);
}

// Sets the base to the opposite of the current overall state and drops every per-group exception,
// so all groups end up alike.
void toggleAllGroupsExpanded(RegisterState &state, bool allExpanded)
{
    state.expandAll = !allExpanded;
    state.toggledGroups.clear();
}

// Clamps the page to at least 1; no upper bound is applied here.
void setPage(RegisterState &state, int page)
{
    state.page = std::max(1, page);
}

// A size not in registerPageSizes is ignored, and both page and size stay as they were.
void setPageSize(RegisterState &state, int size)
{
    if (!registerPageSizes.contains(size))
        return;
    state.pageSize = size;
    state.page = 1;
}

// Only differences from the column's default are stored. Setting a column back to its default
// removes its entry, so visibility stays empty for an untouched table.
void setColumnVisible(RegisterState &state, const RegisterColumn &column, bool visible)
{
    if (visible == !column.hiddenByDefault)
        state.visibility.remove(column.id);
    else
        state.visibility.insert(column.id, visible);
}

// A hidden column counts only when it is shown by default, so showing a hidden-by-default column
// does not bring up Reset. The search counts once it has any non-blank text, even below the
// minimum length.
bool resetVisible(const RegisterState &state, const QList<RegisterColumn> &columns, bool hasAddressParameters)
{
    const bool hiddenColumn = std::any_of(columns.begin(), columns.end(), [&](const RegisterColumn &c) {
        return !c.hiddenByDefault && !state.isColumnVisible(c);
    });
    return !state.filters.isEmpty() || !state.search.trimmed().isEmpty() || !state.sorting.isEmpty() ||
           !state.grouping.isEmpty() || !state.selected.isEmpty() || hasAddressParameters ||
           state.page != 1 || state.pageSize != registerDefaultPageSize || hiddenColumn;
}

// A default-constructed state, not defaultRegisterState, so the options' sorting and grouping are
// not applied.
void resetRegister(RegisterState &state)
{
    state = RegisterState();
}

QJsonObject registerViewConfig(const RegisterState &state, const RegisterOptions &options)
{
    QJsonObject config;
    if (!state.sorting.isEmpty()) {
        QJsonArray sorting;
        for (const RegisterSort &s : state.sorting)
            sorting.append(
                QJsonObject{{QStringLiteral("id"), s.columnId}, {QStringLiteral("desc"), s.descending}});
        config.insert(QStringLiteral("sorting"), sorting);
    }
    QJsonArray filters;
    for (const RegisterFilter &f : state.filters)
        filters.append(
            QJsonObject{{QStringLiteral("id"), f.columnId}, {QStringLiteral("value"), filterJson(f)}});
    // The search joins the filters as a text filter on options.searchColumn. applyRegisterView
    // reads it back by that same column id.
    const QString search = effectiveSearch(state, options);
    if (!search.isEmpty() && !options.searchColumn.isEmpty())
        filters.append(
            QJsonObject{{QStringLiteral("id"), options.searchColumn}, {QStringLiteral("value"), search}});
    if (!filters.isEmpty())
        config.insert(QStringLiteral("columnFilters"), filters);
    if (!state.grouping.isEmpty())
        config.insert(QStringLiteral("grouping"), QJsonArray::fromStringList(state.grouping));
    // visibility holds only differences from the defaults, so only those are written.
    if (!state.visibility.isEmpty()) {
        QJsonObject visibility;
        for (auto it = state.visibility.begin(); it != state.visibility.end(); ++it)
            visibility.insert(it.key(), it.value());
        config.insert(QStringLiteral("columnVisibility"), visibility);
    }
    return config;
}

// Each part is rebuilt from scratch and unknown column ids are dropped. An empty or missing
// sorting or grouping falls back to the options' defaults.
void applyRegisterView(RegisterState &state, const QJsonObject &config, const QList<RegisterColumn> &columns,
                       const RegisterOptions &options)
{
    QList<RegisterSort> sorting;
    for (const QJsonValue &v : config.value(QLatin1String("sorting")).toArray()) {
        const QString id = v.toObject().value(QLatin1String("id")).toString();
        if (findColumn(columns, id))
            sorting.append({id, v.toObject().value(QLatin1String("desc")).toBool()});
    }
    state.sorting = sorting.isEmpty() ? options.defaultSorting : sorting;

    state.filters.clear();
    state.search.clear();
    for (const QJsonValue &v : config.value(QLatin1String("columnFilters")).toArray()) {
        const QString id = v.toObject().value(QLatin1String("id")).toString();
        const QJsonValue value = v.toObject().value(QLatin1String("value"));
        // A string value on the search column becomes the search. This is checked before the
        // column lookup, even when that column is also filterable.
        if (id == options.searchColumn && value.isString()) {
            state.search = value.toString();
            continue;
        }
        const RegisterColumn *column = findColumn(columns, id);
        if (!column || !column->filterable)
            continue;
        // Through setFilter, a later entry for the same column replaces an earlier one, and empty
        // ones are dropped.
        if (const auto filter = filterFromJson(id, value, *column))
            setFilter(state, *filter);
    }

    QStringList grouping;
    for (const QJsonValue &v : config.value(QLatin1String("grouping")).toArray()) {
        if (findColumn(columns, v.toString()) && !grouping.contains(v.toString()))
            grouping.append(v.toString());
    }
    setGrouping(state, grouping.isEmpty() ? options.defaultGrouping : grouping, options);

    state.visibility.clear();
    const QJsonObject visibility = config.value(QLatin1String("columnVisibility")).toObject();
    for (auto it = visibility.begin(); it != visibility.end(); ++it) {
        if (const RegisterColumn *column = findColumn(columns, it.key()))
            setColumnVisible(state, *column, it.value().toBool(true));
    }
    // Set last, after the filter and grouping changes that also touch the page.
    state.page = 1;
}

// Unlike resetRegister, this keeps the selection and uses the options' sorting and grouping.
void clearRegisterView(RegisterState &state, const RegisterOptions &options)
{
    state.search.clear();
    state.filters.clear();
    state.sorting = options.defaultSorting;
    setGrouping(state, options.defaultGrouping, options);
    state.visibility.clear();
    state.page = 1;
    state.pageSize = registerDefaultPageSize;
}

// Sorting must be empty, not merely the default.
bool forgetsActiveView(const RegisterState &state, const QList<RegisterColumn> &columns)
{
    return state.search.trimmed().isEmpty() && state.filters.isEmpty() && state.sorting.isEmpty() &&
           state.grouping.isEmpty() && defaultVisibility(state, columns);
}

// A single empty value is written as a quoted empty string, because registerStateFromAddress skips
// empty parameters. Example: Smith, J and Doe give "Smith, J",Doe; quotes inside a value are
// doubled.
QString encodeAddressFilter(const RegisterFilter &filter)
{
    switch (filter.kind) {
    case RegisterFilter::Kind::Values: {
        if (filter.values.size() == 1 && filter.values.first().isEmpty())
            return QStringLiteral("\"\"");
        QStringList parts;
        parts.reserve(filter.values.size());
        for (const QString &v : filter.values) {
            if (needsQuoting(v)) {
                QString quoted = v;
                quoted.replace(u'"', QLatin1String("\"\""));
                parts.append(u'"' + quoted + u'"');
            } else {
                parts.append(v);
            }
        }
        return parts.join(u',');
    }
    case RegisterFilter::Kind::Text:
        return u'~' + filter.text;
    // An open end writes as empty text beside the comma.
    case RegisterFilter::Kind::NumberRange:
        return (filter.min ? jsNumberText(*filter.min) : QString()) + u',' +
               (filter.max ? jsNumberText(*filter.max) : QString());
    case RegisterFilter::Kind::DateRange:
        return momentText(filter.start) + u',' + momentText(filter.end);
    }
    return {};
}

// A leading tilde marks a text filter. Everything else is read as CSV, and the fields of every row
// are joined, so an unquoted line break still separates values.
RegisterFilter decodeAddressFilter(const QString &columnId, const QString &text, const RegisterColumn *column)
{
    if (text.startsWith(u'~'))
        return RegisterFilter::contains(columnId, text.mid(1));
    QStringList values;
    const CsvTable table = readCsv(text.toUtf8());
    if (table.ok()) {
        for (const QStringList &row : table.rows)
            values += row;
    } else {
        // An address edited by hand with a stray quote: plain commas still separate.
        values = text.split(u',');
    }
    // Two parts on a date column form a range when each one parses or is empty and at least one
    // parses. Two plain words, or a lone comma, stay as chosen values.
    if (column && takesDateRange(*column) && values.size() == 2) {
        const QDateTime start = momentOf(values[0]);
        const QDateTime end = momentOf(values[1]);
        if ((start.isValid() || values[0].isEmpty()) && (end.isValid() || values[1].isEmpty()) &&
            (start.isValid() || end.isValid()))
            return RegisterFilter::dateRange(columnId, start, end);
    }
    return RegisterFilter::chosen(columnId, values);
}

// The search is written untrimmed, but only when it has non-blank text.
RegisterQuery registerAddressParameters(const RegisterState &state, const RegisterOptions &options)
{
    Q_UNUSED(options);
    RegisterQuery query;
    for (const RegisterFilter &f : state.filters)
        query.append({filterPrefix + f.columnId, encodeAddressFilter(f)});
    if (!state.search.trimmed().isEmpty())
        query.append({searchParameter, state.search});
    if (state.page != 1)
        query.append({pageParameter, QString::number(state.page)});
    if (state.pageSize != registerDefaultPageSize)
        query.append({sizeParameter, QString::number(state.pageSize)});
    return query;
}

bool isRegisterAddressParameter(const QString &name)
{
    return name.startsWith(filterPrefix) || name == searchParameter || name == pageParameter ||
           name == sizeParameter;
}

void writeRegisterAddress(QUrlQuery &query, const RegisterState &state, const RegisterOptions &options)
{
    RegisterQuery kept;
    // Items are taken fully decoded, so encoding them again below does not double-encode. Other
    // parameters keep their order, ahead of the register's.
    for (const auto &item : query.queryItems(QUrl::FullyDecoded)) {
        if (!isRegisterAddressParameter(item.first))
            kept.append(item);
    }
    kept += registerAddressParameters(state, options);
    query.clear();
    // Values go in encoded: a literal "&", "=", "#", "+" or "%" in a chosen value
    // must not end or change the parameter.
    // Commas, colons and tildes stay readable.
    for (const auto &[name, value] : kept)
        query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(name)),
                           QString::fromLatin1(QUrl::toPercentEncoding(value, ",:~")));
}

// Sorting and grouping are never read from the address; they stay at the options' defaults.
RegisterState registerStateFromAddress(const QUrlQuery &query, const QList<RegisterColumn> &columns,
                                       const RegisterOptions &options)
{
    RegisterState state = defaultRegisterState(options);
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (name.startsWith(filterPrefix)) {
            const QString id = name.mid(filterPrefix.size());
            const RegisterColumn *column = findColumn(columns, id);
            if (column && column->filterable && !value.isEmpty())
                setFilter(state, decodeAddressFilter(id, value, column));
        } else if (name == searchParameter) {
            // When the search parameter repeats, the last one wins.
            state.search = value;
        }
    }
    // Page and size last: setting filters goes back to the first page.
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded)) {
        // A page below 1, an unoffered size or non-numeric text is ignored, and the default stays.
        bool ok = false;
        const int number = value.toInt(&ok);
        if (name == pageParameter && ok && number >= 1)
            state.page = number;
        else if (name == sizeParameter && ok && registerPageSizes.contains(number))
            state.pageSize = number;
    }
    return state;
}

} // namespace wendox
