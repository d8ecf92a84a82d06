/*
 * Holds a register's state and turns the service's answer into the table the page shows. Incoming
 * rows are kept as an unread source until recompute reads them with the engine, together with the
 * current columns, options and state, into a RegisterData and a RegisterView. The work runs inline
 * for small registers and on a thread-pool worker for large ones. m_generation and the shared
 * m_latest counter make sure only the newest result reaches apply, which swaps data, view and
 * shown state inside a model reset. changeState picks the cheapest update for each edit: a
 * selection-only change refreshes the check mask, a page-only change re-slices the current view,
 * and anything else recomputes. refreshColumns rebuilds the QML column lists whenever the state or
 * the view changes.
 */
#include "registertablemodel.h"

#include "currency.h"
#include "registerexport.h"

#include <QFutureWatcher>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPromise>
#include <QThreadPool>

// Only apply writes to this category, with a warning when an answer could not be read.
Q_LOGGING_CATEGORY(lcRegister, "wendox.register")

namespace wendox {

// The outcome of one recompute, passed by value from the inline path or a worker to apply.
struct RegisterTableModel::Computed {
    // Copied from m_generation when the work starts; apply is reached only while it still equals
    // m_generation.
    quint64 generation = 0;
    // True when this result read m_pendingRows, so apply drops the unread source even if reading
    // failed.
    bool built = false;
    QString error; // the answer could not be read: nothing else is set
    RegisterDataPtr data;
    // A copy of m_state as it was when the work started; the view was computed from it.
    RegisterState state;
    RegisterView view;
};

namespace {

// A register's row takes at least this many bytes of an answer: how the size
// of an answer tells whether it is read on a worker.
constexpr qsizetype minimumRowBytes = 64;

// Whether two states show the same lines and differ at most in the page.
bool samePageLayout(RegisterState a, RegisterState b)
{
    // The parameters are copies, so overwriting them leaves the callers' states alone. For
    // example, two states that differ only in page 2 versus page 5 compare equal here.
    a.page = b.page = 1;
    a.selected.clear();
    b.selected.clear();
    return a == b;
}

// True when two states differ only in their selected ids. Such a change needs a new check mask but
// no new view.
bool sameExceptSelection(RegisterState a, RegisterState b)
{
    a.selected.clear();
    b.selected.clear();
    return a == b;
}

} // namespace

RegisterTableModel::RegisterTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    // The column lists change rarely; the page rebuilds its header from them,
    // so they are announced only when they differ (not on every keystroke).
    connect(this, &RegisterTableModel::stateChanged, this, &RegisterTableModel::refreshColumns);
    // The shown-column list reads m_data, m_shownColumns and m_shownState, and apply replaces all
    // three just before it emits viewChanged.
    connect(this, &RegisterTableModel::viewChanged, this, &RegisterTableModel::refreshColumns);
}

// Generations start at 1, because recompute pre-increments. Storing 0 therefore matches no worker,
// and a worker that has not started yet skips its work. The watchers are children of the model and
// are destroyed with it.
RegisterTableModel::~RegisterTableModel()
{
    // Running workers hold their own copies and finish into nothing.
    m_latest->store(0);
}

// Money columns take the current currency. If rows are already shown and no source is waiting, the
// shown data's source is queued again so the rows are read against the new definitions.
void RegisterTableModel::setColumns(const QList<RegisterColumn> &columns)
{
    m_columns = columns;
    for (RegisterColumn &column : m_columns)
        if (column.format == RegisterCellFormat::Money)
            column.currency = m_currency;
    if (m_data && !m_pendingRows)
        m_pendingRows = m_data->source();
    recompute();
}

// The value is compared after displayCurrency, so a call that normalises to the same currency does
// nothing. Columns are only re-set when a money column exists, since those are the only ones that
// carry the currency.
void RegisterTableModel::setCurrency(const QString &currency)
{
    const QString shown = displayCurrency(currency);
    if (shown == m_currency)
        return;
    m_currency = shown;
    emit currencyChanged();
    if (std::any_of(m_columns.cbegin(), m_columns.cend(),
                    [](const RegisterColumn &c) { return c.format == RegisterCellFormat::Money; }))
        setColumns(m_columns);
}

// New options replace the whole state with their default, dropping filters, sorting and selection.
// This step skips changeState's equality check and its shortcuts and always recomputes.
void RegisterTableModel::setOptions(const RegisterOptions &options)
{
    m_options = options;
    emit optionsChanged();
    m_state = defaultRegisterState(options);
    emit stateChanged();
    recompute();
}

void RegisterTableModel::setAnswer(const QByteArray &text, const QString &rowsField)
{
    setSource(RegisterSource{text, rowsField});
}

// A second source given before the first has been applied replaces it. A worker still reading the
// first one finishes with an older generation, and its result is dropped.
void RegisterTableModel::setSource(const RegisterSource &source)
{
    // Kept until a view of them is shown: changes made while they are read
    // in on a worker compute from them too.
    m_pendingRows = source;
    recompute();
}

void RegisterTableModel::setRows(const QJsonArray &rows)
{
    // The rows are turned back into JSON text, so they take the same reading path as an answer,
    // including the size-based choice of thread.
    setSource(RegisterSource{QJsonDocument(rows).toJson(QJsonDocument::Compact), QString()});
}

void RegisterTableModel::restoreAddress(const QUrlQuery &query)
{
    RegisterState next = registerStateFromAddress(query, m_columns, m_options);
    // The selection is kept from the current state rather than taken from the parsed address.
    next.selected = m_state.selected;
    changeState(next);
}

void RegisterTableModel::writeAddress(QUrlQuery &query) const
{
    writeRegisterAddress(query, m_state, m_options);
}

void RegisterTableModel::setHasOtherAddressParameters(bool has)
{
    if (m_otherAddressParameters == has)
        return;
    m_otherAddressParameters = has;
    // stateChanged is emitted because resetVisible depends on this flag.
    emit stateChanged();
}

void RegisterTableModel::setState(const RegisterState &state)
{
    changeState(state);
}

void RegisterTableModel::changeState(const RegisterState &next)
{
    // An unchanged state emits nothing and computes nothing.
    if (next == m_state)
        return;
    const bool selectionOnly = sameExceptSelection(next, m_state);
    // The page test compares against the state the shown view came from, not against m_state, so
    // it asks whether m_view itself can simply be re-sliced.
    const bool pageOnly = samePageLayout(next, m_shownState);
    m_state = next;
    // A selection-only edit keeps the view. For example, ticking one row rebuilds only the check
    // mask and emits dataChanged for CheckStateRole.
    if (m_data && selectionOnly) {
        m_shownState.selected = next.selected;
        selectionUpdated();
        emit stateChanged();
        return;
    }
    // Once the engine says the new state no longer matches the applied saved view, the view's id
    // is dropped.
    if (!m_activeViewId.isEmpty() && forgetsActiveView(m_state, m_columns)) {
        m_activeViewId.clear();
        emit activeViewChanged();
    }
    emit stateChanged();
    // With no rows shown and none waiting, the state is only stored, and the first answer will
    // compute from it.
    if (!m_data && !m_pendingRows)
        return;
    // This path does not bump the generation. An in-flight worker would therefore still be applied
    // afterwards with its older state and page, which is why it requires nothing pending and no
    // unread source.
    if (m_data && pageOnly && m_pending == 0 && !m_pendingRows) {
        // Only the page moved: the lines stay, the slice changes.
        beginResetModel();
        m_shownState = m_state;
        setViewPage(m_view, m_state.page, m_state.pageSize, m_options.fixedViewport);
        endResetModel();
        emit viewChanged();
        return;
    }
    recompute();
}

void RegisterTableModel::recompute()
{
    // A waiting source means reading rows. Without one, the view is recomputed from the rows
    // already held.
    const bool build = m_pendingRows.has_value();
    if (!build && !m_data)
        return;
    const quint64 generation = ++m_generation;
    // Workers read this shared counter to find out whether a newer recompute has started since
    // they were queued.
    m_latest->store(generation);
    const RegisterSource *source = build ? &*m_pendingRows : nullptr;
    // An unread answer is estimated at one row per 64 bytes. For example, 2,000,000 bytes give
    // 31,250 rows, which is at or above the default threshold of 20,000, so a worker reads it.
    const qint64 rowCount = build ? source->text.size() / minimumRowBytes : m_data->rowCount();
    // The lambda captures nothing, so a copy can run on a worker. When reading fails, c.data stays
    // null, c.error holds the reason and no view is computed.
    const auto compute = [](Computed &c, const RegisterSource *from, const RegisterDataPtr &data,
                            const QList<RegisterColumn> &columns, const RegisterOptions &options) {
        c.data = from ? RegisterData::build(*from, columns, options.rowIdField, &c.error) : data;
        if (c.data)
            c.view = computeView(*c.data, options, c.state);
    };
    // Small registers are computed and applied at once, without touching busy.
    if (rowCount < m_asyncThreshold) {
        Computed c;
        c.generation = generation;
        c.built = build;
        c.state = m_state;
        compute(c, source, m_data, m_columns, m_options);
        apply(std::move(c));
        return;
    }

    // m_pending counts workers that are in flight. busyChanged fires only when the count goes from
    // 0 to 1 and back to 0.
    if (m_pending++ == 0)
        emit busyChanged();
    auto promise = std::make_shared<QPromise<Computed>>();
    auto *watcher = new QFutureWatcher<Computed>(this);
    // The watcher lives on the model's thread, so this handler, and apply with it, runs there. A
    // worker that skipped its work adds no result. Any later recompute, inline or on a worker,
    // raises m_generation and so outdates this result.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        QFuture<Computed> future = watcher->future();
        if (future.resultCount() > 0) {
            Computed c = future.takeResult();
            if (c.generation == m_generation)
                apply(std::move(c));
        }
        if (--m_pending == 0)
            emit busyChanged();
    });
    // The future is set after finished is connected, so a future that finishes at once still
    // reports it.
    watcher->setFuture(promise->future());

    // Everything the worker needs is captured by value. The source is copied because the pointer
    // into m_pendingRows would dangle once apply resets it, and the shared data pointer keeps the
    // old rows alive.
    QThreadPool::globalInstance()->start([promise, latest = m_latest, generation, build, compute,
                                          from = build ? *source : RegisterSource(), data = m_data,
                                          columns = m_columns, options = m_options, state = m_state] {
        // finish runs on every path, so the watcher's finished always fires and m_pending always
        // comes back down, even when the work was skipped.
        promise->start();
        // A later change overtook this one before it began: leave it to that one.
        if (latest->load() == generation) {
            Computed c;
            c.generation = generation;
            c.built = build;
            c.state = state;
            compute(c, build ? &from : nullptr, data, columns, options);
            promise->addResult(std::move(c));
        }
        promise->finish();
    });
}

void RegisterTableModel::apply(Computed &&c)
{
    if (c.built)
        m_pendingRows.reset();
    // Only this fixed text reaches the page; the engine's reason goes to the log.
    const QString error = c.data ? QString() : QStringLiteral("Invalid response from server.");
    if (error != m_error) {
        m_error = error;
        emit errorChanged();
    }
    // An answer that could not be read changes nothing that is shown.
    if (!c.data) {
        qCWarning(lcRegister) << "answer not read:" << c.error;
        return;
    }
    // A full reset is used because the lines, the column set and the row count may all have
    // changed at once.
    beginResetModel();
    m_data = std::move(c.data);
    m_shownState = std::move(c.state);
    m_view = std::move(c.view);
    m_shownColumns = shownColumns(*m_data, m_shownState);
    // Selection edits made while a worker ran went straight into m_state, so the latest selection
    // replaces the captured one and the mask is built from it.
    m_shownState.selected = m_state.selected;
    m_selection = selectionMask(*m_data, m_state);
    endResetModel();
    emit viewChanged();
    emit selectionChanged();
}

void RegisterTableModel::selectionUpdated()
{
    m_selection = selectionMask(*m_data, m_state);
    // One dataChanged over the whole page, because a group's check state depends on the rows it
    // holds. An empty table is skipped because index(-1, -1) would be invalid.
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::CheckStateRole});
    emit selectionChanged();
}

std::optional<RegisterLine> RegisterTableModel::lineAt(int row) const
{
    if (row < 0 || row >= m_view.lineCount)
        return std::nullopt;
    return m_view.line(m_view.firstLine + row);
}

int RegisterTableModel::rowCount(const QModelIndex &parent) const
{
    // Without data the table is empty, even if a view object exists.
    return parent.isValid() || !m_data ? 0 : m_view.lineCount;
}

int RegisterTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_data ? 0 : int(m_shownColumns.size());
}

QVariant RegisterTableModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const std::optional<RegisterLine> line = lineAt(index.row());
    // checkIndex has already limited the column to the shown columns, so this lookup stays in
    // range.
    const int column = m_shownColumns[index.column()];
    if (!line)
        return {};
    // For a group line, line->index indexes m_view.groups. For a data line, it indexes the data's
    // rows and m_selection.
    if (line->group) {
        const RegisterGroup &g = m_view.groups[size_t(line->index)];
        switch (role) {
        case Qt::DisplayRole:
            // With group aggregates off, group cells show empty text, and CellsRole below returns
            // an empty list.
            return m_options.groupAggregates ? aggregateCell(*m_data, m_view, g, column) : QString();
        case Qt::CheckStateRole:
            return groupCheckState(m_view, g, m_selection);
        case IsGroupRole:
            return true;
        case DepthRole:
            return line->depth;
        case GroupValueRole:
            return groupText(*m_data, g);
        case GroupCountRole:
            return g.count();
        case ExpandedRole:
            return m_shownState.isGroupExpanded(g.key);
        case ColumnIdRole:
            return m_data->column(column).definition.id;
        case CellsRole: {
            QStringList cells;
            if (m_options.groupAggregates) {
                for (const int c : m_shownColumns)
                    cells.append(aggregateCell(*m_data, m_view, g, c));
            }
            return cells;
        }
        default:
            return {};
        }
    }
    switch (role) {
    case Qt::DisplayRole:
        return m_data->text(line->index, column);
    case Qt::CheckStateRole:
        return m_selection[size_t(line->index)] ? Qt::Checked : Qt::Unchecked;
    case IsGroupRole:
        return false;
    case DepthRole:
        return line->depth;
    case RowIdRole:
        return m_data->rowId(line->index);
    case ColumnIdRole:
        return m_data->column(column).definition.id;
    case IsNumberRole:
        return m_data->isNumber(line->index, column);
    case CellsRole: {
        QStringList cells;
        cells.reserve(m_shownColumns.size());
        for (const int c : m_shownColumns)
            cells.append(m_data->text(line->index, c));
        return cells;
    }
    // There is one entry per shown column, so positions line up with CellsRole. Non-tag columns
    // get an empty list.
    case CellValuesRole: {
        QVariantList values;
        values.reserve(m_shownColumns.size());
        for (const int c : m_shownColumns)
            values.append(m_data->column(c).definition.format == RegisterCellFormat::Tags
                              ? m_data->cellValues(line->index, c)
                              : QStringList());
        return values;
    }
    default:
        return {};
    }
}

QVariant RegisterTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and sections out of range go to the base class. Without data columnCount is
    // 0, so m_data is never read when it is null.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    const RegisterColumn &definition = m_data->column(m_shownColumns[section]).definition;
    switch (role) {
    case Qt::DisplayRole:
        return definition.headerText.isEmpty() ? columnLabel(definition) : definition.headerText;
    case ColumnIdRole:
        return definition.id;
    case Qt::SizeHintRole:
        // The select and actions columns take fixed widths, and the other columns take their
        // definition's width; refreshColumns applies the same rule.
        return definition.id == registerSelectColumn    ? registerSelectColumnWidth
               : definition.id == registerActionsColumn ? registerActionsColumnWidth
                                                        : definition.width;
    default:
        return {};
    }
}

Qt::ItemFlags RegisterTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Rows get a checkbox only when the register's options allow selection.
    if (m_options.selectable)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QHash<int, QByteArray> RegisterTableModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractTableModel::roleNames();
    names.insert(IsGroupRole, "isGroup");
    names.insert(DepthRole, "depth");
    names.insert(GroupValueRole, "groupValue");
    names.insert(GroupCountRole, "groupCount");
    names.insert(ExpandedRole, "expanded");
    names.insert(RowIdRole, "rowId");
    names.insert(ColumnIdRole, "columnId");
    names.insert(IsNumberRole, "isNumber");
    names.insert(CellsRole, "cells");
    names.insert(CellValuesRole, "cellValues");
    // The name lets QML read and bind the check state like the custom roles.
    names.insert(Qt::CheckStateRole, "checkState");
    return names;
}

int RegisterTableModel::selectedCount() const
{
    return m_data ? selectedFilteredCount(m_view, m_selection) : 0;
}

QString RegisterTableModel::selectionText() const
{
    return selectionFooter(selectedCount(), filteredCount());
}

bool RegisterTableModel::resetVisible() const
{
    return wendox::resetVisible(m_state, m_columns, m_otherAddressParameters);
}

bool RegisterTableModel::allGroupsExpanded() const
{
    return wendox::allGroupsExpanded(m_view, m_shownState);
}

QVariantList RegisterTableModel::chips() const
{
    QVariantList out;
    if (!m_data)
        return out;
    // Chips come from the latest state, not the shown one, so they update at once while a worker
    // is still computing.
    for (const RegisterChip &chip : filterChips(*m_data, m_state)) {
        out.append(QVariantMap{{QStringLiteral("columnId"), chip.columnId},
                               {QStringLiteral("label"), chip.label},
                               {QStringLiteral("text"), chip.text}});
    }
    return out;
}

QString RegisterTableModel::emptyText() const
{
    // The text follows the shown state, so it matches the lines on screen.
    return emptyBody(m_options, m_shownState, filteredCount(), false).text;
}

void RegisterTableModel::setSearch(const QString &text)
{
    // The actions below copy the latest state, edit it with the engine function of the same name
    // and pass it to changeState, which decides whether a recompute is needed.
    RegisterState next = m_state;
    wendox::setSearch(next, text);
    changeState(next);
}

void RegisterTableModel::setColumnText(const QString &columnId, const QString &text)
{
    RegisterState next = m_state;
    wendox::setColumnText(next, columnId, text, m_options);
    changeState(next);
}

void RegisterTableModel::toggleFilterValue(const QString &columnId, const QString &value)
{
    RegisterState next = m_state;
    wendox::toggleFilterValue(next, columnId, value);
    changeState(next);
}

void RegisterTableModel::toggleAllFilterValues(const QString &columnId)
{
    // Without rows there are no distinct values to toggle, so nothing happens.
    if (!m_data)
        return;
    QStringList all;
    for (const RegisterValueCount &v : wendox::distinctValues(*m_data, columnId))
        all.append(v.text);
    RegisterState next = m_state;
    wendox::toggleAllFilterValues(next, columnId, all);
    changeState(next);
}

void RegisterTableModel::setNumberRange(const QString &columnId, double min, double max)
{
    RegisterState next = m_state;
    setFilter(next, RegisterFilter::numberRange(columnId, min, max));
    changeState(next);
}

void RegisterTableModel::setDateRange(const QString &columnId, const QDateTime &start, const QDateTime &end)
{
    RegisterState next = m_state;
    setFilter(next, RegisterFilter::dateRange(columnId, start, end));
    changeState(next);
}

void RegisterTableModel::removeFilter(const QString &columnId)
{
    RegisterState next = m_state;
    wendox::removeFilter(next, columnId);
    changeState(next);
}

void RegisterTableModel::toggleSort(const QString &columnId)
{
    if (!m_data)
        return;
    const int column = m_data->columnIndex(columnId);
    // Unknown or unsortable columns are ignored. sortsDescendingFirst chooses the first direction
    // for this column.
    if (column < 0 || !m_data->column(column).definition.sortable)
        return;
    RegisterState next = m_state;
    wendox::toggleSort(next, columnId, sortsDescendingFirst(*m_data, columnId));
    changeState(next);
}

void RegisterTableModel::toggleGrouping(const QString &columnId)
{
    // The column definitions are searched rather than the data, so grouping can be switched before
    // any rows arrive; non-groupable columns are ignored.
    for (const RegisterColumn &c : std::as_const(m_columns)) {
        if (c.id == columnId && c.groupable) {
            RegisterState next = m_state;
            wendox::toggleGrouping(next, c, m_options);
            changeState(next);
            return;
        }
    }
}

void RegisterTableModel::toggleExpanded(int row)
{
    const std::optional<RegisterLine> line = lineAt(row);
    // Only group lines expand; a data row or an out-of-page row is ignored.
    if (!line || !line->group)
        return;
    RegisterState next = m_state;
    toggleGroupExpanded(next, m_view.groups[size_t(line->index)].key);
    changeState(next);
}

void RegisterTableModel::toggleAllExpanded()
{
    if (m_view.groups.empty())
        return;
    RegisterState next = m_state;
    // The current all-expanded flag is passed to the engine, which decides the new expansion of
    // every group from it.
    toggleAllGroupsExpanded(next, allGroupsExpanded());
    changeState(next);
}

void RegisterTableModel::toggleSelected(int row)
{
    const std::optional<RegisterLine> line = lineAt(row);
    if (!line || !m_options.selectable)
        return;
    RegisterState next = m_state;
    if (line->group) {
        toggleGroupSelected(*m_data, m_view, m_view.groups[size_t(line->index)], next);
    } else {
        const QString id = m_data->rowId(line->index);
        // QSet-style remove returns false when the id was absent, so the same row is added
        // instead.
        if (!next.selected.remove(id))
            next.selected.insert(id);
    }
    changeState(next);
}

void RegisterTableModel::clearSelection()
{
    RegisterState next = m_state;
    next.selected.clear();
    changeState(next);
}

void RegisterTableModel::setPage(int page)
{
    RegisterState next = m_state;
    wendox::setPage(next, page);
    changeState(next);
}

void RegisterTableModel::setPageSize(int size)
{
    RegisterState next = m_state;
    wendox::setPageSize(next, size);
    changeState(next);
}

void RegisterTableModel::setColumnVisible(const QString &columnId, bool visible)
{
    for (const RegisterColumn &c : std::as_const(m_columns)) {
        if (c.id == columnId) {
            RegisterState next = m_state;
            wendox::setColumnVisible(next, c, visible);
            changeState(next);
            return;
        }
    }
}

void RegisterTableModel::reset()
{
    // The flag is cleared before the state changes. The extra stateChanged covers a reset that
    // leaves the state equal, which changeState would return from without emitting.
    m_otherAddressParameters = false;
    RegisterState next = m_state;
    resetRegister(next);
    changeState(next);
    emit stateChanged();
}

void RegisterTableModel::applyView(const QString &viewId, const QJsonObject &config)
{
    RegisterState next = m_state;
    applyRegisterView(next, config, m_columns, m_options);
    changeState(next);
    // The id is set after changeState, because changeState may clear m_activeViewId when
    // forgetsActiveView holds.
    if (m_activeViewId != viewId) {
        m_activeViewId = viewId;
        emit activeViewChanged();
    }
}

void RegisterTableModel::clearView()
{
    RegisterState next = m_state;
    clearRegisterView(next, m_options);
    changeState(next);
    if (!m_activeViewId.isEmpty()) {
        m_activeViewId.clear();
        emit activeViewChanged();
    }
}

QJsonObject RegisterTableModel::viewConfig() const
{
    return registerViewConfig(m_state, m_options);
}

QVariantList RegisterTableModel::distinctValues(const QString &columnId, const QString &narrow) const
{
    QVariantList out;
    if (!m_data)
        return out;
    // The narrow text filters the list the picker's search box shows.
    for (const RegisterValueCount &v : narrowValues(wendox::distinctValues(*m_data, columnId), narrow))
        out.append(QVariantMap{{QStringLiteral("text"), v.text}, {QStringLiteral("count"), v.count}});
    return out;
}

QVariantMap RegisterTableModel::slider(const QString &columnId) const
{
    // Without data, the default slider is used, and both end texts are empty because sliderText
    // finds no column.
    const RegisterSlider s = m_data ? numberSlider(*m_data, columnId) : RegisterSlider{};
    return {{QStringLiteral("min"), s.min},
            {QStringLiteral("max"), s.max},
            {QStringLiteral("step"), s.step},
            {QStringLiteral("minText"), sliderText(columnId, s.min)},
            {QStringLiteral("maxText"), sliderText(columnId, s.max)}};
}

QString RegisterTableModel::sliderText(const QString &columnId, double value) const
{
    const int column = m_data ? m_data->columnIndex(columnId) : -1;
    return column < 0 ? QString() : sliderEndText(m_data->column(column).definition, value);
}

QString RegisterTableModel::filterKindName(const QString &columnId) const
{
    // Without data every column reports the values kind.
    switch (m_data ? filterKind(*m_data, columnId) : RegisterFilterKind::Values) {
    case RegisterFilterKind::NumberRange:
        return QStringLiteral("numberRange");
    case RegisterFilterKind::DateRange:
        return QStringLiteral("dateRange");
    case RegisterFilterKind::Values:
        break;
    }
    return QStringLiteral("values");
}

QStringList RegisterTableModel::selectedIds() const
{
    return QStringList(m_state.selected.begin(), m_state.selected.end());
}

QJsonObject RegisterTableModel::rowOf(const QString &rowId) const
{
    const int row = m_data ? m_data->rowIndex(rowId) : -1;
    // An unknown id, or no data at all, gives an empty object.
    return row < 0 ? QJsonObject() : m_data->row(row);
}

namespace {

// The name the table's cells are drawn by.
QString cellFormatName(RegisterCellFormat format)
{
    // Text, and any value without a case, falls through to "text".
    switch (format) {
    case RegisterCellFormat::Money:
        return QStringLiteral("money");
    case RegisterCellFormat::Date:
        return QStringLiteral("date");
    case RegisterCellFormat::DateTime:
        return QStringLiteral("dateTime");
    case RegisterCellFormat::Status:
        return QStringLiteral("status");
    case RegisterCellFormat::Person:
        return QStringLiteral("person");
    case RegisterCellFormat::Link:
        return QStringLiteral("link");
    case RegisterCellFormat::FileSize:
        return QStringLiteral("fileSize");
    case RegisterCellFormat::Percentage:
        return QStringLiteral("percentage");
    case RegisterCellFormat::Tags:
        return QStringLiteral("tags");
    case RegisterCellFormat::Text:
        break;
    }
    return QStringLiteral("text");
}

QString sortName(const RegisterState &state, const QString &columnId)
{
    for (const RegisterSort &s : state.sorting) {
        if (s.columnId == columnId)
            return s.descending ? QStringLiteral("desc") : QStringLiteral("asc");
    }
    // An empty string means the column is not sorted.
    return {};
}

QString filterKindText(RegisterFilter::Kind kind)
{
    switch (kind) {
    case RegisterFilter::Kind::Text:
        return QStringLiteral("text");
    case RegisterFilter::Kind::NumberRange:
        return QStringLiteral("numberRange");
    case RegisterFilter::Kind::DateRange:
        return QStringLiteral("dateRange");
    case RegisterFilter::Kind::Values:
        break;
    }
    return QStringLiteral("values");
}

} // namespace

// Two lists are built and each is announced only when it differs from the cached one. The full
// list follows the definitions and the latest state. The shown list follows the data and the state
// the view came from.
void RegisterTableModel::refreshColumns()
{
    QVariantList all;
    for (const RegisterColumn &c : std::as_const(m_columns)) {
        // The search column only carries the register's search; it is never shown.
        if (isRegisterSpecialColumn(c.id) || c.id == m_options.searchColumn)
            continue;
        all.append(QVariantMap{{QStringLiteral("id"), c.id},
                               {QStringLiteral("label"), columnLabel(c)},
                               {QStringLiteral("groupLabel"), groupLabel(c)},
                               {QStringLiteral("filterable"), c.filterable},
                               {QStringLiteral("groupable"), c.groupable},
                               {QStringLiteral("visible"), m_state.isColumnVisible(c)},
                               {QStringLiteral("grouped"), m_state.grouping.contains(c.id)},
                               {QStringLiteral("filtered"), m_state.filter(c.id) != nullptr}});
    }
    if (all != m_columnList) {
        m_columnList = all;
        emit columnsChanged();
    }

    QVariantList shown;
    if (m_data) {
        for (const int index : std::as_const(m_shownColumns)) {
            const RegisterData::Column &column = m_data->column(index);
            const RegisterColumn &c = column.definition;
            const int width = c.id == registerSelectColumn    ? registerSelectColumnWidth
                              : c.id == registerActionsColumn ? registerActionsColumnWidth
                                                              : c.width;
            shown.append(QVariantMap{
                {QStringLiteral("id"), c.id},
                {QStringLiteral("header"), c.headerText.isEmpty() ? columnLabel(c) : c.headerText},
                {QStringLiteral("width"), width},
                {QStringLiteral("sortable"), c.sortable && !isRegisterSpecialColumn(c.id)},
                {QStringLiteral("sort"), sortName(m_shownState, c.id)},
                {QStringLiteral("textBox"), hasTextBox(*m_data, c.id)},
                {QStringLiteral("number"), column.firstRowNumber},
                {QStringLiteral("format"), cellFormatName(c.format)}});
        }
    }
    if (shown != m_shownColumnList) {
        m_shownColumnList = shown;
        emit shownColumnsChanged();
    }
}

QVariantMap RegisterTableModel::optionsMap() const
{
    return {{QStringLiteral("tableKey"), m_options.tableKey},
            {QStringLiteral("searchColumn"), m_options.searchColumn},
            {QStringLiteral("minSearchLength"), m_options.minSearchLength},
            {QStringLiteral("selectable"), m_options.selectable},
            {QStringLiteral("footerRow"), m_options.footerRow},
            {QStringLiteral("unavailableOffline"), m_options.unavailableOffline},
            {QStringLiteral("fixedViewport"), m_options.fixedViewport},
            {QStringLiteral("searchFirst"), m_options.searchFirst},
            {QStringLiteral("exportTitle"), m_options.exportTitle}};
}

QVariantMap RegisterTableModel::filterOf(const QString &columnId) const
{
    const RegisterFilter *f = m_state.filter(columnId);
    if (!f)
        return {{QStringLiteral("kind"), QString()}};
    QVariantMap out{{QStringLiteral("kind"), filterKindText(f->kind)},
                    {QStringLiteral("values"), f->values},
                    {QStringLiteral("text"), f->text}};
    // Two numbers read from the address are a range once the rows say the column holds numbers.
    const RegisterFilter resolved = m_data ? resolveFilter(*m_data, *f) : *f;
    if (resolved.kind == RegisterFilter::Kind::NumberRange) {
        out.insert(QStringLiteral("kind"), filterKindText(resolved.kind));
        if (resolved.min)
            out.insert(QStringLiteral("min"), *resolved.min);
        if (resolved.max)
            out.insert(QStringLiteral("max"), *resolved.max);
    }
    if (f->kind == RegisterFilter::Kind::DateRange) {
        // The stored times are turned into local calendar days, so the calendar shows the day the
        // user picked.
        out.insert(QStringLiteral("start"), f->start.toLocalTime().date().toString(Qt::ISODate));
        out.insert(QStringLiteral("end"), f->end.toLocalTime().date().toString(Qt::ISODate));
    }
    return out;
}

int RegisterTableModel::allValuesState(const QString &columnId) const
{
    // Without rows the "all" entry reads as unchecked.
    if (!m_data)
        return Qt::Unchecked;
    QStringList all;
    for (const RegisterValueCount &v : wendox::distinctValues(*m_data, columnId))
        all.append(v.text);
    return allValuesCheckState(m_state, columnId, all);
}

void RegisterTableModel::setDateRangeDays(const QString &columnId, const QString &from, const QString &to)
{
    const QDate start = QDate::fromString(from, Qt::ISODate);
    const QDate end = QDate::fromString(to, Qt::ISODate);
    // A string that does not parse as an ISO date ignores the call, and no filter is set.
    if (!start.isValid() || !end.isValid())
        return;
    // Both ends are given as the start of their local day; how the end day is matched is left to
    // the engine.
    setDateRange(columnId, start.startOfDay(), end.startOfDay());
}

void RegisterTableModel::setDateRangeLastDays(const QString &columnId, int days)
{
    const RegisterDateRange range = lastDaysRange(days);
    setDateRange(columnId, range.start, range.end);
}

QVariantMap RegisterTableModel::emptyBodyFor(bool offline) const
{
    // Before any rows are held or waiting, an empty body is returned, so no empty-state message
    // shows while nothing has loaded.
    const RegisterEmptyBody body = m_data || m_pendingRows
                                       ? emptyBody(m_options, m_shownState, filteredCount(), offline)
                                       : RegisterEmptyBody{};
    QString kind;
    switch (body.kind) {
    case RegisterEmptyBody::Kind::SearchPrompt:
        kind = QStringLiteral("searchPrompt");
        break;
    case RegisterEmptyBody::Kind::Offline:
        kind = QStringLiteral("offline");
        break;
    case RegisterEmptyBody::Kind::NoMatches:
        kind = QStringLiteral("noMatches");
        break;
    case RegisterEmptyBody::Kind::NoResults:
        kind = QStringLiteral("noResults");
        break;
    case RegisterEmptyBody::Kind::None:
        break;
    }
    return {{QStringLiteral("kind"), kind},
            {QStringLiteral("title"), body.title},
            {QStringLiteral("text"), body.text}};
}

void RegisterTableModel::restoreAddressQuery(const QString &query)
{
    const QUrlQuery parsed(query);
    bool others = false;
    // A single parameter that is not the register's is enough to mark the address as having
    // others.
    for (const auto &item : parsed.queryItems())
        others = others || !isRegisterAddressParameter(item.first);
    restoreAddress(parsed);
    // The flag is set after the restore because restoreAddress goes through changeState, and this
    // call emits its own stateChanged only when the flag changes.
    setHasOtherAddressParameters(others);
}

QString RegisterTableModel::addressWith(const QString &address) const
{
    // The address is split at its first '?'. For example, "/files?tab=2" gives the path "/files"
    // and keeps "tab=2" beside the register's parameters.
    const qsizetype mark = address.indexOf(u'?');
    const QString path = mark < 0 ? address : address.left(mark);
    QUrlQuery query(mark < 0 ? QString() : address.mid(mark + 1));
    writeAddress(query);
    const QString text = query.query(QUrl::FullyEncoded);
    // When no parameters remain, the address is the bare path, with no trailing '?'.
    return text.isEmpty() ? path : path + u'?' + text;
}

QFuture<QByteArray> RegisterTableModel::exportCsv() const
{
    // Without rows, the CSV is made from an empty row set with the current columns.
    if (!m_data)
        return QtFuture::makeReadyFuture(
            registerCsv(*RegisterData::build(QJsonArray(), m_columns), {}, m_state));
    auto promise = std::make_shared<QPromise<QByteArray>>();
    QFuture<QByteArray> future = promise->future();
    // The worker captures the shown data, view and shown state, so the export matches the screen
    // even if the state changes while it runs.
    QThreadPool::globalInstance()->start([promise, data = m_data, view = m_view, state = m_shownState] {
        promise->start();
        promise->addResult(registerCsv(*data, view, state));
        promise->finish();
    });
    return future;
}

QFuture<QByteArray> RegisterTableModel::exportPdf() const
{
    // Without rows the PDF is empty, which callers treat as a failed drawing.
    if (!m_data)
        return QtFuture::makeReadyFuture(QByteArray());
    auto promise = std::make_shared<QPromise<QByteArray>>();
    QFuture<QByteArray> future = promise->future();
    QThreadPool::globalInstance()->start(
        [promise, data = m_data, view = m_view, state = m_shownState, options = m_options] {
            promise->start();
            promise->addResult(registerPdf(*data, view, state, options));
            promise->finish();
        });
    return future;
}

QString RegisterTableModel::csvFileName() const
{
    return registerCsvFileName(m_options);
}

QString RegisterTableModel::pdfFileName() const
{
    return registerPdfFileName(m_options);
}

} // namespace wendox
