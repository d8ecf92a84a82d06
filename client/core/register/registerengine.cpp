/*
 * Turns immutable register data and the user's state into what the table shows. filterRows narrows
 * row indices one predicate at a time, sortRows orders them with stable radix passes from the last
 * sort key to the first, and computeView then splits them into nested groups, lays out the visible
 * lines and picks a page. Filters and sorts work on per-column integer ids: a filter decides
 * acceptance once per distinct value, and each sort key becomes an unsigned integer. The remaining
 * functions derive UI text and numbers from a view: value lists with counts, slider ranges, filter
 * chips, aggregates, selection states, footers and the window for virtual scrolling. Sorting and
 * grouping buffers are kept per thread, so views computed at once on different threads do not
 * share them.
 */
#include "registerengine.h"

#include "currency.h"
#include "dateformat.h"
#include "numberformat.h"
#include "plural.h"
#include "registertext.h"

#include <QSet>
#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>

namespace wendox {

namespace {

using Data = RegisterData;

// --- Filtering.

struct Predicate {
    // Index of the filtered column in the data, resolved from the filter's column id before the
    // predicate is built.
    int column = -1;
    RegisterFilter filter;
};

// Which filter values a Values or Text filter accepts, decided once per
// distinct value.
std::vector<quint8> acceptedValues(const RegisterData &data, int column, const RegisterFilter &filter)
{
    const Data::Column &c = data.column(column);
    // One flag per filter value id, indexed like valueId and foldedValues: values for a
    // multi-value column, texts otherwise.
    std::vector<quint8> accept(size_t(c.filterValues().size()), 0);
    // Each chosen value is looked up once; values no row holds (id -1) are skipped, so a list made
    // only of such values accepts nothing.
    if (filter.kind == RegisterFilter::Kind::Values) {
        for (const QString &v : filter.values) {
            const qint32 id = data.valueId(column, v);
            if (id >= 0)
                accept[size_t(id)] = 1;
        }
    } else {
        // Any kind other than Values reads as a text filter: both the needle and the values are
        // case-folded, so the text "ABC" accepts a value "xabcy".
        const QString needle = filter.text.toCaseFolded();
        const std::vector<QString> &folded = data.foldedValues(column);
        for (size_t i = 0; i < folded.size(); ++i)
            accept[i] = folded[i].contains(needle) ? 1 : 0;
    }
    return accept;
}

// Last millisecond of the local day holding moment, so a range's end includes that whole day; an
// end at 10:00 local becomes 23:59:59.999 of the same date.
qint64 endOfLocalDay(const QDateTime &moment)
{
    return QDateTime(moment.toLocalTime().date(), QTime(23, 59, 59, 999)).toMSecsSinceEpoch();
}

// With all set, rows is refilled with every index 0 .. rowCount-1 that keep accepts, in ascending
// order; otherwise rows already holds the survivors of earlier predicates and is narrowed in
// place, keeping their order.
template <typename Keep>
void keepRows(std::vector<qint32> &rows, bool all, int rowCount, Keep keep)
{
    if (all) {
        rows.clear();
        for (qint32 r = 0; r < rowCount; ++r) {
            if (keep(r))
                rows.push_back(r);
        }
        return;
    }
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](qint32 r) { return !keep(r); }), rows.end());
}

// Narrows rows to those matching one predicate; all marks the first predicate, whose candidates
// are every row of the data rather than the current contents of rows.
void applyPredicate(const RegisterData &data, const Predicate &p, std::vector<qint32> &rows, bool all)
{
    const Data::Column &c = data.column(p.column);
    const int n = data.rowCount();
    switch (p.filter.kind) {
    case RegisterFilter::Kind::Values:
    case RegisterFilter::Kind::Text: {
        const std::vector<quint8> accept = acceptedValues(data, p.column, p.filter);
        // No value is accepted, so no row can match: rows is emptied at once without scanning.
        if (std::find(accept.begin(), accept.end(), 1) == accept.end()) {
            rows.clear();
            return;
        }
        if (c.multiValue) {
            // A multi-value row matches when any value in its range is accepted; a row with an
            // empty range never matches.
            keepRows(rows, all, n, [&](qint32 r) {
                for (qint32 i = c.valueStart[size_t(r)]; i < c.valueStart[size_t(r) + 1]; ++i) {
                    if (accept[size_t(c.valueIds[size_t(i)])])
                        return true;
                }
                return false;
            });
        } else {
            // Raw pointers keep the per-row test to one index and one lookup; a missing cell (-1)
            // never matches.
            const qint32 *cells = c.cells.data();
            const quint8 *ok = accept.data();
            keepRows(rows, all, n, [&](qint32 r) {
                const qint32 id = cells[r];
                return id >= 0 && ok[id];
            });
        }
        return;
    }
    case RegisterFilter::Kind::NumberRange: {
        // A column without a single number matches no row.
        if (c.numbers.empty()) {
            rows.clear();
            return;
        }
        // An open bound becomes infinity, so a range with only a min keeps every number at or
        // above it.
        const double min = p.filter.min.value_or(-HUGE_VAL);
        const double max = p.filter.max.value_or(HUGE_VAL);
        const double *numbers = c.numbers.data();
        // NaN (no number) fails both comparisons.
        keepRows(rows, all, n, [&](qint32 r) { return numbers[r] >= min && numbers[r] <= max; });
        return;
    }
    case RegisterFilter::Kind::DateRange: {
        if (c.moments.empty()) {
            rows.clear();
            return;
        }
        // An open start becomes noMoment + 1, one above the missing-value marker, so every real
        // moment passes it; a given end is stretched to the end of its local day.
        const qint64 start =
            p.filter.start.isValid() ? p.filter.start.toMSecsSinceEpoch() : RegisterData::noMoment + 1;
        const qint64 end =
            p.filter.end.isValid() ? endOfLocalDay(p.filter.end) : std::numeric_limits<qint64>::max();
        const qint64 *moments = c.moments.data();
        keepRows(rows, all, n, [&](qint32 r) {
            return moments[r] != RegisterData::noMoment && moments[r] >= start && moments[r] <= end;
        });
        return;
    }
    }
}

// Reads one bound of a range typed as text: a blank gives no bound and leaves ok alone, while text
// that is not a finite number clears ok and the caller then drops the range.
std::optional<double> parseNumberText(const QString &text, bool *ok)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    bool parsed = false;
    const double value = text.toDouble(&parsed);
    if (!parsed || !std::isfinite(value))
        *ok = false;
    return value;
}

// --- Sorting.

// Keys whose unsigned order is the order of the values.
quint64 numberKey(double value)
{
    if (value == 0)
        value = 0; // -0 sorts with 0
    const auto bits = std::bit_cast<quint64>(value);
    // Positive values get the sign bit set and so sort above negatives; negatives have every bit
    // flipped, so larger magnitudes sort lower. 1.0 (0x3FF0...) keys as 0xBFF0..., -1.0 as
    // 0x400F..., and -2.0 as 0x3FFF..., in that falling order.
    return (bits >> 63) ? ~bits : bits | (quint64(1) << 63);
}

quint64 momentKey(qint64 moment)
{
    // Flipping the sign bit maps signed moments onto unsigned order: moments before 1970 land
    // below 2^63, later ones above it.
    return quint64(moment) ^ (quint64(1) << 63);
}

// Buffers of the sorting passes, kept per thread: allocating megabytes for
// every sort costs more in page faults than the sort itself.
struct SortScratch {
    // present and keys run in parallel, keys[i] being the key of present[i]; rows without a value
    // go to missing instead.
    std::vector<qint32> present;
    std::vector<qint32> missing;
    std::vector<quint64> keys;
    // Targets of each radix scatter pass; radixSort swaps them with present and keys, so these
    // members trade storage from pass to pass.
    std::vector<qint32> rowBuffer;
    std::vector<quint64> keyBuffer;
    std::vector<quint32> counts;
};

// Each thread gets its own buffers, so a sort on a worker never writes into the buffers of a sort
// running on the UI thread.
SortScratch &sortScratch()
{
    thread_local SortScratch scratch;
    return scratch;
}

// Stable least-significant-digit radix sort of rows by keys, 11 bits a pass
// (2,048 buckets keep the scatter within the caches); passes where every key
// has the same digit are skipped, so ranks of up to 4 million take two.
void radixSort(std::vector<qint32> &rows, std::vector<quint64> &keys, SortScratch &scratch)
{
    const size_t n = rows.size();
    // Under 64 rows, a stable comparison sort of an index order costs less than clearing 6 × 2,048
    // counters.
    if (n < 64) {
        std::vector<size_t> order(n);
        for (size_t i = 0; i < n; ++i)
            order[i] = i;
        // Indices are sorted rather than rows so that each row and its key can be moved together
        // afterwards.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
        std::vector<qint32> sortedRows(n);
        std::vector<quint64> sortedKeys(n);
        for (size_t i = 0; i < n; ++i) {
            sortedRows[i] = rows[order[i]];
            sortedKeys[i] = keys[order[i]];
        }
        rows.swap(sortedRows);
        keys.swap(sortedKeys);
        return;
    }
    constexpr int bits = 11;
    // Six 11-bit digits cover all 64 key bits; the last digit holds only 9.
    constexpr int passes = (64 + bits - 1) / bits;
    constexpr size_t radix = size_t(1) << bits;
    constexpr quint64 digitMask = radix - 1;
    std::vector<quint32> &counts = scratch.counts;
    // One histogram per digit, all filled during a single read of the keys.
    counts.assign(passes * radix, 0);
    // all gathers the bits set in any key, any the bits set in every key; where the two agree
    // under a digit's mask, every key shares that digit.
    quint64 all = 0;
    quint64 any = ~quint64(0);
    for (const quint64 k : keys) {
        all |= k;
        any &= k;
        for (int d = 0; d < passes; ++d)
            ++counts[size_t(d) * radix + ((k >> (bits * d)) & digitMask)];
    }
    std::vector<qint32> &rowBuffer = scratch.rowBuffer;
    std::vector<quint64> &keyBuffer = scratch.keyBuffer;
    rowBuffer.resize(n);
    keyBuffer.resize(n);
    for (int d = 0; d < passes; ++d) {
        // Every key has the same digit here: nothing to do.
        const quint64 mask = digitMask << (bits * d);
        if ((all & mask) == (any & mask))
            continue;
        quint32 *count = counts.data() + size_t(d) * radix;
        quint32 offset = 0;
        // Counts become start offsets: counts 3, 0, 2 become 0, 3, 3.
        for (size_t i = 0; i < radix; ++i) {
            const quint32 c = count[i];
            count[i] = offset;
            offset += c;
        }
        // Keys are scattered in input order, so rows with equal digits keep their relative order,
        // which makes the whole sort stable.
        for (size_t i = 0; i < n; ++i) {
            const size_t at = count[(keys[i] >> (bits * d)) & digitMask]++;
            rowBuffer[at] = rows[i];
            keyBuffer[at] = keys[i];
        }
        // Swapping instead of copying leaves the sorted result in rows and keys, whichever buffer
        // the last pass wrote.
        rows.swap(rowBuffer);
        keys.swap(keyBuffer);
    }
}

// Sorts rows stably by one column: rows with a value are ordered by key, and those without follow
// in their previous order. An unknown or special column leaves rows as they are.
void sortBy(const RegisterData &data, std::vector<qint32> &rows, const RegisterSort &sort)
{
    const int column = data.columnIndex(sort.columnId);
    if (column < 0 || isRegisterSpecialColumn(sort.columnId))
        return;
    const Data::Column &c = data.column(column);
    SortScratch &scratch = sortScratch();
    std::vector<qint32> &present = scratch.present;
    std::vector<qint32> &missing = scratch.missing;
    std::vector<quint64> &keys = scratch.keys;
    present.clear();
    missing.clear();
    keys.clear();
    auto add = [&](qint32 row, bool has, quint64 key) {
        if (!has) {
            missing.push_back(row);
            return;
        }
        present.push_back(row);
        // Descending flips every key bit, which reverses the unsigned order; ties keep their input
        // order because the sort is stable.
        keys.push_back(sort.descending ? ~key : key);
    };
    // Keys are numbers when firstRowNumber is set and numbers exist, otherwise moments, otherwise
    // the natural-order rank of the text; a column with none of these is left unsorted.
    if (c.firstRowNumber && !c.numbers.empty()) {
        for (const qint32 r : rows)
            add(r, !std::isnan(c.numbers[size_t(r)]), numberKey(c.numbers[size_t(r)]));
    } else if (!c.moments.empty()) {
        for (const qint32 r : rows)
            add(r, c.moments[size_t(r)] != RegisterData::noMoment, momentKey(c.moments[size_t(r)]));
    } else if (!c.cells.empty()) {
        const std::vector<qint32> &ranks = data.textRanks(column);
        for (const qint32 r : rows) {
            const qint32 id = c.cells[size_t(r)];
            // Ranks fit in 31 bits, so radixSort skips the upper digit passes, even when
            // descending flips them, since every upper bit then reads 1.
            add(r, id >= 0, id >= 0 ? quint64(ranks[size_t(id)]) : 0);
        }
    } else {
        return;
    }
    radixSort(present, keys, scratch);
    // Missing values last, in the order they came.
    std::copy(present.begin(), present.end(), rows.begin());
    std::copy(missing.begin(), missing.end(), rows.begin() + qsizetype(present.size()));
}

// --- Grouping.

QString groupKey(const QString &parentKey, const QString &columnId, const RegisterData::Column &column,
                 qint32 text)
{
    // Control characters keep a value from reading as a separator.
    QString key = parentKey;
    // Parent and child keys are joined with U+001E, and a column id and its value with U+001F.
    if (!key.isEmpty())
        key += u'\x1e';
    key += columnId + u'\x1f';
    // A missing value (-1) is written as U+001D, so its group key differs from that of an empty
    // text.
    key += text < 0 ? QStringLiteral("\x1d") : column.texts[text];
    return key;
}

// Appends a group's header line and, only when the group is expanded, either its child groups
// recursively or, for a group without children, its rows at leafDepth.
void layOutGroup(const RegisterView &view, const RegisterState &state, int groupIndex, int leafDepth,
                 std::vector<RegisterLine> &lines)
{
    const RegisterGroup &g = view.groups[size_t(groupIndex)];
    lines.push_back({groupIndex, g.level, true});
    if (!state.isGroupExpanded(g.key))
        return;
    if (g.childEnd > g.childBegin) {
        for (int child = g.childBegin; child < g.childEnd; ++child)
            layOutGroup(view, state, child, leafDepth, lines);
        return;
    }
    for (int i = g.rowBegin; i < g.rowEnd; ++i)
        lines.push_back({view.rows[size_t(i)], leafDepth, false});
}

QString numberText(double value, const QLocale &locale)
{
    // Whole numbers below 1e15 in magnitude print without decimals, all others with two: 12 gives
    // "12", 12.5 gives "12.50" in the locale's form.
    if (value == std::trunc(value) && std::abs(value) < 1e15)
        return locale.toString(value, 'f', 0);
    return locale.toString(value, 'f', 2);
}

} // namespace

// A Values filter of exactly two entries on a number-range column holds a min and a max typed as
// text, and becomes a number range: "10" and "" give a range from 10 with no max. Anything else,
// including two blanks or an entry that is not a finite number, comes back unchanged.
RegisterFilter resolveFilter(const RegisterData &data, const RegisterFilter &filter)
{
    if (filter.kind != RegisterFilter::Kind::Values || filter.values.size() != 2)
        return filter;
    const int column = data.columnIndex(filter.columnId);
    if (column < 0 || data.column(column).filterKind != RegisterFilterKind::NumberRange)
        return filter;
    bool ok = true;
    const std::optional<double> min = parseNumberText(filter.values[0], &ok);
    const std::optional<double> max = parseNumberText(filter.values[1], &ok);
    if (!ok || (!min && !max))
        return filter;
    return RegisterFilter::numberRange(filter.columnId, min, max);
}

// Predicates run in order: the search box first, then each stated filter whose column exists, is
// not special and does not list an empty set of values.
std::vector<qint32> filterRows(const RegisterData &data, const RegisterOptions &options,
                               const RegisterState &state)
{
    QList<Predicate> predicates;
    const QString search = effectiveSearch(state, options);
    const int searchColumn = data.columnIndex(options.searchColumn);
    if (!search.isEmpty() && searchColumn >= 0 && !isRegisterSpecialColumn(options.searchColumn))
        predicates.append({searchColumn, RegisterFilter::contains(options.searchColumn, search)});
    for (const RegisterFilter &f : state.filters) {
        const int column = data.columnIndex(f.columnId);
        // An empty list of chosen values matches every row.
        const bool everyRow = f.kind == RegisterFilter::Kind::Values && f.values.isEmpty();
        if (column >= 0 && !isRegisterSpecialColumn(f.columnId) && !everyRow)
            predicates.append({column, resolveFilter(data, f)});
    }

    std::vector<qint32> rows;
    // Without predicates, every row is kept in its original order, with no scan.
    if (predicates.isEmpty()) {
        rows.resize(size_t(data.rowCount()));
        for (qint32 r = 0; r < data.rowCount(); ++r)
            rows[size_t(r)] = r;
        return rows;
    }
    rows.reserve(size_t(data.rowCount()));
    bool all = true;
    for (const Predicate &p : predicates) {
        applyPredicate(data, p, rows, all);
        all = false;
        // Once nothing is left, later predicates could not add rows back, so they are skipped.
        if (rows.empty())
            break;
    }
    return rows;
}

// sorting lists keys from most to least significant: [status, name] sorts by name, then by status,
// leaving the rows of one status in name order.
void sortRows(const RegisterData &data, std::vector<qint32> &rows, const QList<RegisterSort> &sorting)
{
    // Least significant key first; each pass is stable.
    for (auto it = sorting.rbegin(); it != sorting.rend(); ++it)
        sortBy(data, rows, *it);
}

// Filters, sorts, groups, lays out lines and picks the page, in that order; grouping relies on the
// sorted order to order the rows inside each group.
RegisterView computeView(const RegisterData &data, const RegisterOptions &options, const RegisterState &state)
{
    RegisterView view;
    view.rows = filterRows(data, options, state);
    sortRows(data, view.rows, state.sorting);

    QList<int> grouping;
    for (const QString &id : state.grouping) {
        const int column = data.columnIndex(id);
        // Unknown and special ids are dropped and repeats ignored, so each column groups at most
        // once.
        if (column >= 0 && !isRegisterSpecialColumn(id) && !grouping.contains(column))
            grouping.append(column);
    }

    view.grouped = !grouping.isEmpty();
    if (view.grouped) {
        // Level by level: each level splits every group of the one above by
        // its column's values, in order of first appearance, keeping the
        // sorted order inside. The groups of one parent end up side by side.
        // Swapped with the view's rows level by level; kept per thread so that
        // its pages are not faulted in again on every view.
        thread_local std::vector<qint32> buffer;
        buffer.resize(view.rows.size());
        // A run of view.rows belonging to one group of the level above; parent is that group's
        // index, or -1 at the top.
        struct Span {
            int begin;
            int end;
            int parent;
        };
        std::vector<Span> spans{{0, int(view.rows.size()), -1}};
        std::vector<qint32> bucketOf;
        std::vector<qint32> counts;
        std::vector<qint32> touched;
        for (int level = 0; level < grouping.size(); ++level) {
            const int column = grouping[level];
            const Data::Column &c = data.column(column);
            const QString &columnId = c.definition.id;
            // bucketOf maps a cell id + 1 (0 for a missing value) to its bucket within the current
            // span, -1 while unseen; after each span only the touched slots are reset.
            bucketOf.assign(size_t(c.texts.size()) + 1, -1);
            std::vector<Span> next;
            for (const Span &span : spans) {
                touched.clear();
                counts.clear();
                // Buckets are numbered in order of first appearance, and each bucket's rows are
                // counted.
                for (int i = span.begin; i < span.end; ++i) {
                    const size_t slot = size_t(c.cells[size_t(view.rows[size_t(i)])] + 1);
                    if (bucketOf[slot] < 0) {
                        bucketOf[slot] = qint32(counts.size());
                        counts.push_back(0);
                        touched.push_back(qint32(slot));
                    }
                    ++counts[size_t(bucketOf[slot])];
                }
                const int firstGroup = int(view.groups.size());
                int offset = span.begin;
                // Groups take consecutive runs of the span: texts A, B, A, C give A over 0 .. 2, B
                // over 2 .. 3 and C over 3 .. 4, and counts then becomes 0, 2, 3.
                for (size_t b = 0; b < counts.size(); ++b) {
                    RegisterGroup g;
                    g.level = level;
                    g.column = column;
                    g.text = touched[b] - 1;
                    g.parent = span.parent;
                    g.rowBegin = offset;
                    g.rowEnd = offset + counts[b];
                    g.key = groupKey(span.parent < 0 ? QString() : view.groups[size_t(span.parent)].key,
                                     columnId, c, g.text);
                    counts[b] = offset; // from here on: where the bucket's next row goes
                    offset = g.rowEnd;
                    view.groups.push_back(std::move(g));
                    next.push_back(
                        {view.groups.back().rowBegin, view.groups.back().rowEnd, firstGroup + int(b)});
                }
                // Scattering in span order keeps each bucket's rows in their sorted order.
                for (int i = span.begin; i < span.end; ++i) {
                    const qint32 row = view.rows[size_t(i)];
                    const size_t slot = size_t(c.cells[size_t(row)] + 1);
                    buffer[size_t(counts[size_t(bucketOf[slot])]++)] = row;
                }
                for (const qint32 slot : touched)
                    bucketOf[size_t(slot)] = -1;
                // The children of one parent are made one after another, so the parent records
                // them as the range firstGroup .. current end.
                if (span.parent >= 0) {
                    view.groups[size_t(span.parent)].childBegin = firstGroup;
                    view.groups[size_t(span.parent)].childEnd = int(view.groups.size());
                }
                // Level 0 has a single span, so groups 0 .. topGroups-1 are exactly the top-level
                // groups.
                if (level == 0)
                    view.topGroups = int(view.groups.size());
            }
            // Every span's rows were scattered, so buffer holds every row in group order and
            // becomes view.rows; the old rows serve as the next level's buffer.
            view.rows.swap(buffer);
            spans.swap(next);
        }
        // Only top-level groups start lines; deeper groups come in through their parents, and leaf
        // rows sit at a depth equal to the number of grouping levels.
        for (int g = 0; g < view.topGroups; ++g)
            layOutGroup(view, state, g, int(grouping.size()), view.lines);
    }

    setViewPage(view, state.page, state.pageSize, options.fixedViewport);
    return view;
}

void setViewPage(RegisterView &view, int page, int pageSize, bool fixedViewport)
{
    const int total = view.lineTotal();
    if (fixedViewport) {
        view.page = 1;
        view.pageCount = 1;
        view.firstLine = 0;
        view.lineCount = total;
        return;
    }
    const int size = std::max(1, pageSize);
    view.pageCount = std::max(1, (total + size - 1) / size);
    view.page = std::clamp(page, 1, view.pageCount);
    view.firstLine = (view.page - 1) * size;
    view.lineCount = std::min(size, total - view.firstLine);
}

RegisterFilterKind filterKind(const RegisterData &data, const QString &columnId)
{
    const int column = data.columnIndex(columnId);
    // An unknown column falls back to a Values filter.
    return column < 0 ? RegisterFilterKind::Values : data.column(column).filterKind;
}

QString columnLabel(const RegisterColumn &column)
{
    // The id is humanised only when the column gives no sortable header label.
    return column.sortableHeaderLabel.isEmpty() ? humaniseColumnId(column.id) : column.sortableHeaderLabel;
}

QString groupLabel(const RegisterColumn &column)
{
    // Prefers the column's label, then the same text as its header.
    return column.label.isEmpty() ? columnLabel(column) : column.label;
}

QString exportHeader(const RegisterColumn &column)
{
    // The first non-empty text of headerText, displayName and label, in that order; the id is the
    // last resort.
    for (const QString *text : {&column.headerText, &column.displayName, &column.label}) {
        if (!text->isEmpty())
            return *text;
    }
    return column.id;
}

bool hasTextBox(const RegisterData &data, const QString &columnId)
{
    static const QSet<QString> without{QStringLiteral("dateModified"), QStringLiteral("revisionDate"),
                                       QStringLiteral("size"),         QStringLiteral("dateCreated"),
                                       QStringLiteral("logoUrl"),      QStringLiteral("memberCount")};
    const int column = data.columnIndex(columnId);
    // A text box is offered only for a filterable, non-special column missing from this set and
    // having neither firstRowNumber nor firstRowDate set.
    if (column < 0 || isRegisterSpecialColumn(columnId) || without.contains(columnId))
        return false;
    const Data::Column &c = data.column(column);
    return c.definition.filterable && !c.firstRowNumber && !c.firstRowDate;
}

bool sortsDescendingFirst(const RegisterData &data, const QString &columnId)
{
    const int column = data.columnIndex(columnId);
    // An unknown column gives false; every known column not marked firstRowString gives true.
    return column >= 0 && !data.column(column).firstRowString;
}

QList<RegisterValueCount> distinctValues(const RegisterData &data, const QString &columnId)
{
    const int column = data.columnIndex(columnId);
    if (column < 0 || isRegisterSpecialColumn(columnId))
        return {};
    const Data::Column &c = data.column(column);
    const QStringList &values = c.filterValues();
    // Rows are counted per filter value: a multi-value column counts each entry in valueIds, a
    // single-value column each row that has a cell.
    std::vector<qint32> counts(size_t(values.size()), 0);
    if (c.multiValue) {
        for (const qint32 id : c.valueIds)
            ++counts[size_t(id)];
    } else {
        for (const qint32 id : c.cells) {
            if (id >= 0)
                ++counts[size_t(id)];
        }
    }
    const std::vector<qint32> &ranks = data.valueRanks(column);
    std::vector<qint32> order(values.size());
    // ranks gives each value id its position; inverting it lists the ids in rank order: ranks [2,
    // 0, 1] give order [1, 2, 0].
    for (size_t id = 0; id < ranks.size(); ++id)
        order[size_t(ranks[id])] = qint32(id);
    QList<RegisterValueCount> out;
    out.reserve(values.size());
    for (const qint32 id : order) {
        // Values no row holds are left out of the list.
        if (counts[size_t(id)] > 0)
            out.append({values[id], counts[size_t(id)]});
    }
    return out;
}

QList<RegisterValueCount> narrowValues(const QList<RegisterValueCount> &values, const QString &text)
{
    // Blank text keeps the whole list; otherwise values containing the trimmed text, ignoring
    // case, remain.
    const QString needle = text.trimmed();
    if (needle.isEmpty())
        return values;
    QList<RegisterValueCount> out;
    for (const RegisterValueCount &v : values) {
        if (v.text.contains(needle, Qt::CaseInsensitive))
            out.append(v);
    }
    return out;
}

RegisterSlider numberSlider(const RegisterData &data, const QString &columnId)
{
    const int column = data.columnIndex(columnId);
    // An unknown column or one without numbers gives a default slider.
    if (column < 0 || data.column(column).numbers.empty())
        return {};
    const Data::Column &c = data.column(column);
    // The step stays 1 unless numbers reach above 100; then it is a power of ten one order below
    // the spread, so a spread of 5,000 gives 10^(3-1) = 100.
    RegisterSlider slider{c.minNumber, c.maxNumber, 1};
    const double spread = c.maxNumber - c.minNumber;
    // A column whose numbers are all equal has no spread to take a logarithm
    // of: it keeps the step of 1 rather than a step of 0 that never moves.
    if (c.maxNumber > 100 && spread > 0)
        slider.step = std::pow(10.0, std::floor(std::log10(spread)) - 1);
    return slider;
}

QString sliderEndText(const RegisterColumn &column, double value, const QLocale &locale)
{
    // The column's format decides first; a column with the id "size" reads as a file size;
    // anything else is the shortest text that reads back as the same number.
    switch (column.format) {
    case RegisterCellFormat::FileSize:
        return formatFileSize(value, locale);
    case RegisterCellFormat::Money:
        return formatCurrencyWhole(value, column.currency);
    case RegisterCellFormat::Percentage:
        return formatPercentage(value, locale);
    default:
        break;
    }
    if (column.id == QLatin1String("size"))
        return formatFileSize(value, locale);
    return locale.toString(value, 'f', QLocale::FloatingPointShortest);
}

RegisterDateRange lastDaysRange(int days, const QDateTime &now)
{
    // From midnight `days` days before today to midnight today, in local time; 7 on a Friday gives
    // the previous Friday 00:00 to this Friday 00:00.
    const QDate today = now.toLocalTime().date();
    return {QDateTime(today.addDays(-days), QTime(0, 0)), QDateTime(today, QTime(0, 0))};
}

QList<RegisterChip> filterChips(const RegisterData &data, const RegisterState &state, const QLocale &locale)
{
    QList<RegisterChip> chips;
    for (const RegisterFilter &stated : state.filters) {
        const int column = data.columnIndex(stated.columnId);
        if (column < 0)
            continue;
        // Chips show each filter as it is applied, so two typed number texts read as a number
        // range.
        const RegisterFilter f = resolveFilter(data, stated);
        RegisterChip chip{f.columnId, columnLabel(data.column(column).definition), {}};
        switch (f.kind) {
        case RegisterFilter::Kind::DateRange:
            // An open end leaves its side blank: a range with only a start reads as "start - ".
            chip.text = (f.start.isValid() ? formatDate(f.start) : QString()) + QLatin1String(" - ") +
                        (f.end.isValid() ? formatDate(f.end) : QString());
            break;
        case RegisterFilter::Kind::NumberRange:
            chip.text = (f.min ? sliderEndText(data.column(column).definition, *f.min, locale) : QString()) +
                        QLatin1String(" - ") +
                        (f.max ? sliderEndText(data.column(column).definition, *f.max, locale) : QString());
            break;
        case RegisterFilter::Kind::Text:
            chip.text = f.text;
            break;
        case RegisterFilter::Kind::Values:
            // Two values at most are named, then the remainder as a count: five values a, b, c, d,
            // e read "a, b + 3 more".
            chip.text = f.values.mid(0, 2).join(QLatin1String(", "));
            if (f.values.size() > 2)
                chip.text += QStringLiteral(" + %1 more").arg(f.values.size() - 2);
            break;
        }
        chips.append(chip);
    }
    return chips;
}

QString groupText(const RegisterData &data, const RegisterGroup &group)
{
    // A missing value's group, or no column at all, reads as an empty text.
    if (group.column < 0 || group.text < 0)
        return QLatin1String("");
    return data.column(group.column).texts[group.text];
}

std::vector<quint8> selectionMask(const RegisterData &data, const RegisterState &state)
{
    // One flag per row; selected ids that no row has are ignored.
    std::vector<quint8> mask(size_t(data.rowCount()), 0);
    for (const QString &id : state.selected) {
        const int row = data.rowIndex(id);
        if (row >= 0)
            mask[size_t(row)] = 1;
    }
    return mask;
}

Qt::CheckState groupCheckState(const RegisterView &view, const RegisterGroup &group,
                               const std::vector<quint8> &selection)
{
    // Counts the selected rows of the group from the mask, with no string lookups.
    int selected = 0;
    for (int i = group.rowBegin; i < group.rowEnd; ++i)
        selected += selection[size_t(view.rows[size_t(i)])];
    if (selected == 0)
        return Qt::Unchecked;
    return selected == group.count() ? Qt::Checked : Qt::PartiallyChecked;
}

void toggleGroupSelected(const RegisterData &data, const RegisterView &view, const RegisterGroup &group,
                         RegisterState &state)
{
    // A fully selected group is cleared by the toggle; a partly or wholly unselected one gets
    // every row selected.
    const bool clear = groupCheckState(view, group, selectionMask(data, state)) == Qt::Checked;
    for (int i = group.rowBegin; i < group.rowEnd; ++i) {
        const QString id = data.rowId(view.rows[size_t(i)]);
        if (clear)
            state.selected.remove(id);
        else
            state.selected.insert(id);
    }
}

int selectedFilteredCount(const RegisterView &view, const std::vector<quint8> &selection)
{
    int count = 0;
    for (const qint32 r : view.rows)
        count += selection[size_t(r)];
    return count;
}

bool allGroupsExpanded(const RegisterView &view, const RegisterState &state)
{
    // A view without groups reports false, so an expand-all control reads as not expanded.
    if (view.groups.empty())
        return false;
    return std::all_of(view.groups.begin(), view.groups.end(),
                       [&](const RegisterGroup &g) { return state.isGroupExpanded(g.key); });
}

QString aggregateCell(const RegisterData &data, const RegisterView &view, const RegisterGroup &group,
                      int column, const QLocale &locale)
{
    const Data::Column &c = data.column(column);
    const RegisterColumn &definition = c.definition;
    double value = 0;
    switch (definition.aggregation) {
    case RegisterAggregation::None:
        return {};
    case RegisterAggregation::Count:
        value = group.count();
        break;
    case RegisterAggregation::UniqueCount: {
        QSet<qint32> seen;
        // Distinct cell ids are counted, and a missing cell (-1) counts as one value of its own.
        for (int i = group.rowBegin; i < group.rowEnd; ++i)
            seen.insert(c.cells[size_t(view.rows[size_t(i)])]);
        value = double(seen.size());
        break;
    }
    case RegisterAggregation::Sum:
    case RegisterAggregation::Min:
    case RegisterAggregation::Max:
    case RegisterAggregation::Mean: {
        if (c.numbers.empty())
            return {};
        int count = 0;
        double sum = 0;
        double min = HUGE_VAL;
        double max = -HUGE_VAL;
        for (int i = group.rowBegin; i < group.rowEnd; ++i) {
            const double v = c.numbers[size_t(view.rows[size_t(i)])];
            // Rows without a number are left out of every statistic, the mean's divisor included.
            if (std::isnan(v))
                continue;
            ++count;
            sum += v;
            min = std::min(min, v);
            max = std::max(max, v);
        }
        // A group without a single number shows an empty cell rather than 0.
        if (count == 0)
            return {};
        value = definition.aggregation == RegisterAggregation::Sum   ? sum
                : definition.aggregation == RegisterAggregation::Min ? min
                : definition.aggregation == RegisterAggregation::Max ? max
                                                                     : sum / count;
        break;
    }
    }
    // A column's own aggregateText wins over every built-in format.
    if (definition.aggregateText)
        return definition.aggregateText(value);
    // Counts are plain numbers; sums and the like read as the column's cells do.
    const bool counted = definition.aggregation == RegisterAggregation::Count ||
                         definition.aggregation == RegisterAggregation::UniqueCount;
    return !counted && definition.format != RegisterCellFormat::Text
               ? sliderEndText(definition, value, locale)
               : numberText(value, locale);
}

QList<int> shownColumns(const RegisterData &data, const RegisterState &state)
{
    QList<int> out;
    for (int c = 0; c < data.columnCount(); ++c) {
        const RegisterColumn &definition = data.column(c).definition;
        // Visible columns are shown unless they are grouped.
        if (state.isColumnVisible(definition) && !state.grouping.contains(definition.id))
            out.append(c);
    }
    return out;
}

QList<int> exportColumns(const RegisterData &data, const RegisterState &state)
{
    QList<int> out;
    for (int c = 0; c < data.columnCount(); ++c) {
        const RegisterColumn &definition = data.column(c).definition;
        // Unlike the shown columns, grouped columns stay in an export; special columns do not.
        if (state.isColumnVisible(definition) && !isRegisterSpecialColumn(definition.id))
            out.append(c);
    }
    return out;
}

RegisterEmptyBody emptyBody(const RegisterOptions &options, const RegisterState &state, int filteredCount,
                            bool offline)
{
    using Kind = RegisterEmptyBody::Kind;
    // Checked in order: any rows mean no empty body; a search-first register with nothing typed
    // prompts for a search; a register unavailable offline says so; then no matches versus no
    // results.
    if (filteredCount > 0)
        return {};
    const bool filtering = !state.filters.isEmpty() || !effectiveSearch(state, options).isEmpty();
    if (options.searchFirst && !filtering)
        return {Kind::SearchPrompt, QStringLiteral("Search to find users"),
                QStringLiteral("Search by name or email (minimum 3 characters) to find users.")};
    if (options.unavailableOffline && offline)
        return {Kind::Offline, {}, {}};
    if (filtering)
        return {Kind::NoMatches, {}, QStringLiteral("No results match your search criteria.")};
    return {Kind::NoResults, {}, QStringLiteral("No results.")};
}

QString selectionFooter(int selected, int filtered)
{
    // The row word's plural is chosen from the filtered count, not the selected one.
    return QStringLiteral("%1 of %2 %3 selected.")
        .arg(selected)
        .arg(filtered)
        .arg(pluralWord(filtered, QStringLiteral("row")));
}

QString pageFooter(const RegisterView &view)
{
    return QStringLiteral("Page %1 of %2").arg(view.page).arg(view.pageCount);
}

RegisterWindow virtualWindow(double scrollTop, double viewportHeight, int lineCount, double lineHeight,
                             int overscan)
{
    if (lineCount <= 0 || lineHeight <= 0)
        return {};
    // Lines overlapping the viewport, widened by overscan on each side and clamped to 0 ..
    // lineCount: scrollTop 100, height 200, line height 20 and overscan 5 give 0 to 20.
    const int first = int(std::floor(std::max(0.0, scrollTop) / lineHeight));
    const int last = int(std::ceil((std::max(0.0, scrollTop) + std::max(0.0, viewportHeight)) / lineHeight));
    return {std::clamp(first - overscan, 0, lineCount), std::clamp(last + overscan, 0, lineCount)};
}

} // namespace wendox
