/*
 * Presents a TabStrip as a list model for the title bar. apply copies the strip, runs the
 * operation on the copy, then replaceStrip compares the tab ids before and after to choose the
 * narrowest notification: none, one inserted row, one removed row, one moved row, or a full reset.
 * After any but a reset, each surviving row whose tab data or active state differs gets its own
 * dataChanged.
 */
#include "tabstripmodel.h"

#include <QHash>

namespace wendox {

namespace {

QStringList idsOf(const TabStrip &strip)
{
    QStringList ids;
    for (const DesktopTab &tab : strip.tabs())
        ids << tab.id;
    return ids;
}

// The index at which `longer` holds one element more than `shorter`; -1 when
// the lists differ otherwise.
qsizetype singleInsertion(const QStringList &shorter, const QStringList &longer)
{
    // Example: [a,b] against [a,x,b] stops at 1, and removing index 1 leaves [a,b], giving 1;
    // [a,b] against [a,b,c] gives 2.
    if (longer.size() != shorter.size() + 1)
        return -1;
    qsizetype at = 0;
    while (at < shorter.size() && shorter.at(at) == longer.at(at))
        ++at;
    QStringList rest = longer;
    rest.removeAt(at);
    return rest == shorter ? at : -1;
}

// The (from, to) of the one move turning `before` into `after`.
std::optional<std::pair<int, int>> singleMove(const QStringList &before, const QStringList &after)
{
    // The first and last differing positions must be the two ends of a single move, tried in both
    // directions. Example: [a,b,c,d] to [a,c,d,b] gives first 1 and last 3, and move(1,3) matches,
    // so (1,3). Equal lists give nothing, and because some position differs the backward scan
    // always stops.
    if (before.size() != after.size())
        return std::nullopt;
    qsizetype first = 0;
    while (first < before.size() && before.at(first) == after.at(first))
        ++first;
    if (first == before.size())
        return std::nullopt;
    qsizetype last = before.size() - 1;
    while (before.at(last) == after.at(last))
        --last;
    for (const auto &[from, to] : {std::pair{first, last}, std::pair{last, first}}) {
        QStringList moved = before;
        moved.move(from, to);
        if (moved == after)
            return std::pair{int(from), int(to)};
    }
    return std::nullopt;
}

} // namespace

TabStripModel::TabStripModel(QObject *parent)
    : QAbstractListModel(parent)
{}

int TabStripModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_strip.count();
}

QVariant TabStripModel::data(const QModelIndex &index, int role) const
{
    // Invalid indexes and indexes with a parent get an empty value.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DesktopTab &tab = m_strip.tabs().at(index.row());
    switch (role) {
    case TabIdRole:
        return tab.id;
    case UrlRole:
        return tab.url;
    case Qt::DisplayRole:
    case TitleRole:
        return tab.title;
    case Qt::ToolTipRole:
        return QString(tab.title + u'\n' + tab.url);
    case ActiveRole:
        return tab.id == m_strip.activeTabId();
    case CanGoBackRole:
        return !tab.back.isEmpty();
    case CanGoForwardRole:
        return !tab.forward.isEmpty();
    default:
        return {};
    }
}

QHash<int, QByteArray> TabStripModel::roleNames() const
{
    return {
        {TabIdRole, "tabId"},         {UrlRole, "url"},
        {TitleRole, "title"},         {ActiveRole, "active"},
        {CanGoBackRole, "canGoBack"}, {CanGoForwardRole, "canGoForward"},
    };
}

TabStrip::Effect TabStripModel::apply(const std::function<TabStrip::Effect(TabStrip &)> &operation)
{
    // The operation runs on a copy, so views read the old strip until the matching begin call has
    // been made.
    TabStrip next = m_strip;
    const TabStrip::Effect effect = operation(next);
    replaceStrip(std::move(next));
    return effect;
}

void TabStripModel::replaceStrip(TabStrip next)
{
    // What each surviving row showed, to tell which rows changed.
    QHash<QString, std::pair<DesktopTab, bool>> before;
    for (const DesktopTab &tab : m_strip.tabs())
        before.insert(tab.id, {tab, tab.id == m_strip.activeTabId()});

    const QStringList oldIds = idsOf(m_strip);
    const QStringList newIds = idsOf(next);
    if (oldIds == newIds) {
        m_strip = std::move(next);
    } else if (const qsizetype at = singleInsertion(oldIds, newIds); at >= 0) {
        beginInsertRows({}, int(at), int(at));
        m_strip = std::move(next);
        endInsertRows();
    } else if (const qsizetype gone = singleInsertion(newIds, oldIds); gone >= 0) {
        beginRemoveRows({}, int(gone), int(gone));
        m_strip = std::move(next);
        endRemoveRows();
    } else if (const auto move = singleMove(oldIds, newIds)) {
        const auto [from, to] = *move;
        // beginMoveRows takes the row to insert before in the old order, so a move downward needs
        // to + 1: QList move(1,3) is announced with destination 4.
        beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
        m_strip = std::move(next);
        endMoveRows();
    } else {
        beginResetModel();
        m_strip = std::move(next);
        endResetModel();
        return;
    }

    // Rows are matched by id, and the active state counts as data, so a switch refreshes both the
    // old and the new active rows; an inserted row has no earlier state and is skipped.
    for (int row = 0; row < m_strip.count(); ++row) {
        const DesktopTab &tab = m_strip.tabs().at(row);
        const auto old = before.constFind(tab.id);
        if (old == before.cend())
            continue;
        if (old->first != tab || old->second != (tab.id == m_strip.activeTabId()))
            Q_EMIT dataChanged(index(row), index(row));
    }
}

} // namespace wendox
