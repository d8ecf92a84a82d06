#include "registertablemodel.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>

namespace wendox {

struct RegisterTableModel::Computed {
    quint64 generation = 0;
    bool built = false;
    RegisterDataPtr data;
    RegisterState state;
    RegisterView view;
};

namespace {

// Whether two states show the same lines and differ at most in the page.
bool samePageLayout(RegisterState a, RegisterState b)
{
    a.page = b.page = 1;
    a.selected.clear();
    b.selected.clear();
    return a == b;
}

bool sameExceptSelection(RegisterState a, RegisterState b)
{
    a.selected.clear();
    b.selected.clear();
    return a == b;
}

} // namespace

RegisterTableModel::RegisterTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

RegisterTableModel::~RegisterTableModel()
{
    // Running workers hold their own copies and finish into nothing.
    m_latest->store(0);
}

void RegisterTableModel::setColumns(const QList<RegisterColumn> &columns)
{
    m_columns = columns;
    if (m_data && !m_pendingRows)
        m_pendingRows = m_data->rows();
    recompute();
}

void RegisterTableModel::setOptions(const RegisterOptions &options)
{
    m_options = options;
    m_state = defaultRegisterState(options);
    emit stateChanged();
    recompute();
}

void RegisterTableModel::setRows(const QJsonArray &rows)
{
    // Kept until a view of them is shown: changes made while they are read
    // in on a worker compute from them too.
    m_pendingRows = rows;
    recompute();
}

void RegisterTableModel::restoreAddress(const QUrlQuery &query)
{
    RegisterState next = registerStateFromAddress(query, m_columns, m_options);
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
    emit stateChanged();
}

void RegisterTableModel::setState(const RegisterState &state)
{
    changeState(state);
}

void RegisterTableModel::changeState(const RegisterState &next)
{
    if (next == m_state)
        return;
    const bool selectionOnly = sameExceptSelection(next, m_state);
    const bool pageOnly = samePageLayout(next, m_shownState);
    m_state = next;
    if (m_data && selectionOnly) {
        m_shownState.selected = next.selected;
        selectionUpdated();
        emit stateChanged();
        return;
    }
    if (!m_activeViewId.isEmpty() && forgetsActiveView(m_state, m_columns)) {
        m_activeViewId.clear();
        emit activeViewChanged();
    }
    emit stateChanged();
    if (!m_data && !m_pendingRows)
        return;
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
    const bool build = m_pendingRows.has_value();
    if (!build && !m_data)
        return;
    const quint64 generation = ++m_generation;
    m_latest->store(generation);
    const QJsonArray *rows = build ? &*m_pendingRows : nullptr;
    const int rowCount = build ? int(rows->size()) : m_data->rowCount();
    if (rowCount < m_asyncThreshold) {
        Computed c;
        c.generation = generation;
        c.built = build;
        c.data = build ? RegisterData::build(*rows, m_columns, m_options.rowIdField) : m_data;
        c.state = m_state;
        c.view = computeView(*c.data, m_options, c.state);
        apply(std::move(c));
        return;
    }

    if (m_pending++ == 0)
        emit busyChanged();
    auto promise = std::make_shared<QPromise<Computed>>();
    auto *watcher = new QFutureWatcher<Computed>(this);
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
    watcher->setFuture(promise->future());

    QThreadPool::globalInstance()->start([promise, latest = m_latest, generation, build,
                                          rowsCopy = build ? *rows : QJsonArray(), data = m_data,
                                          columns = m_columns, options = m_options, state = m_state] {
        promise->start();
        // A later change overtook this one before it began: leave it to that one.
        if (latest->load() == generation) {
            Computed c;
            c.generation = generation;
            c.built = build;
            c.data = build ? RegisterData::build(rowsCopy, columns, options.rowIdField) : data;
            c.state = state;
            c.view = computeView(*c.data, options, c.state);
            promise->addResult(std::move(c));
        }
        promise->finish();
    });
}

void RegisterTableModel::apply(Computed &&c)
{
    if (c.built)
        m_pendingRows.reset();
    beginResetModel();
    m_data = std::move(c.data);
    m_shownState = std::move(c.state);
    m_view = std::move(c.view);
    m_shownColumns = shownColumns(*m_data, m_shownState);
    m_shownState.selected = m_state.selected;
    m_selection = selectionMask(*m_data, m_state);
    endResetModel();
    emit viewChanged();
    emit selectionChanged();
}

void RegisterTableModel::selectionUpdated()
{
    m_selection = selectionMask(*m_data, m_state);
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
    const int column = m_shownColumns[index.column()];
    if (!line)
        return {};
    if (line->group) {
        const RegisterGroup &g = m_view.groups[size_t(line->index)];
        switch (role) {
        case Qt::DisplayRole:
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
    default:
        return {};
    }
}

QVariant RegisterTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    const RegisterColumn &definition = m_data->column(m_shownColumns[section]).definition;
    switch (role) {
    case Qt::DisplayRole:
        return definition.headerText.isEmpty() ? columnLabel(definition) : definition.headerText;
    case ColumnIdRole:
        return definition.id;
    case Qt::SizeHintRole:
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
    for (const RegisterChip &chip : filterChips(*m_data, m_state)) {
        out.append(QVariantMap{{QStringLiteral("columnId"), chip.columnId},
                               {QStringLiteral("label"), chip.label},
                               {QStringLiteral("text"), chip.text}});
    }
    return out;
}

QString RegisterTableModel::emptyText() const
{
    return emptyBody(m_options, m_shownState, filteredCount(), false).text;
}

void RegisterTableModel::setSearch(const QString &text)
{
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
    if (column < 0 || !m_data->column(column).definition.sortable)
        return;
    RegisterState next = m_state;
    wendox::toggleSort(next, columnId, sortsDescendingFirst(*m_data, columnId));
    changeState(next);
}

void RegisterTableModel::toggleGrouping(const QString &columnId)
{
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
    for (const RegisterValueCount &v : narrowValues(wendox::distinctValues(*m_data, columnId), narrow))
        out.append(QVariantMap{{QStringLiteral("text"), v.text}, {QStringLiteral("count"), v.count}});
    return out;
}

QVariantMap RegisterTableModel::slider(const QString &columnId) const
{
    const RegisterSlider s = m_data ? numberSlider(*m_data, columnId) : RegisterSlider{};
    return {{QStringLiteral("min"), s.min},
            {QStringLiteral("max"), s.max},
            {QStringLiteral("step"), s.step},
            {QStringLiteral("minText"), sliderEndText(columnId, s.min)},
            {QStringLiteral("maxText"), sliderEndText(columnId, s.max)}};
}

QString RegisterTableModel::filterKindName(const QString &columnId) const
{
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

} // namespace wendox
