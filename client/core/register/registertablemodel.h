#pragma once

#include "registerengine.h"

#include <QAbstractTableModel>
#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>
#include <QVariantList>
#include <atomic>
#include <memory>
#include <optional>

namespace wendox {

// The register table for a page: the lines of the current page (group rows
// and data rows) as table rows, the shown columns as table columns.
//
// The state lives here and changes through the invokable methods. Views are
// computed by the pure engine functions: on the calling thread for small
// registers, on a worker of the global thread pool from asyncThreshold rows
// on. While a worker computes, the model keeps showing the previous view
// (busy is true); a result that a later change has overtaken is dropped.
class RegisterTableModel : public QAbstractTableModel {
    Q_OBJECT
    Q_PROPERTY(int filteredCount READ filteredCount NOTIFY viewChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(int page READ page NOTIFY viewChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY viewChanged)
    Q_PROPERTY(int pageSize READ pageSize NOTIFY viewChanged)
    Q_PROPERTY(QString selectionText READ selectionText NOTIFY selectionChanged)
    Q_PROPERTY(QString pageText READ pageText NOTIFY viewChanged)
    Q_PROPERTY(QString search READ search NOTIFY stateChanged)
    Q_PROPERTY(bool resetVisible READ resetVisible NOTIFY stateChanged)
    Q_PROPERTY(bool grouped READ grouped NOTIFY viewChanged)
    Q_PROPERTY(bool allGroupsExpanded READ allGroupsExpanded NOTIFY viewChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString activeViewId READ activeViewId NOTIFY activeViewChanged)
    Q_PROPERTY(QVariantList chips READ chips NOTIFY stateChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY viewChanged)
    // The fixed text of an answer that could not be read ("" otherwise); the
    // rows shown before it stay.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // What the table page needs besides the lines: the register's options,
    // every column for the toolbar's lists, and the shown columns for the header.
    Q_PROPERTY(QVariantMap options READ optionsMap NOTIFY optionsChanged)
    Q_PROPERTY(QVariantList columns READ columnList NOTIFY columnsChanged)
    Q_PROPERTY(QVariantList shownColumns READ shownColumnList NOTIFY shownColumnsChanged)
    // The currency of the money columns: the organisation's (the table page sets it).
    Q_PROPERTY(QString currency READ currency WRITE setCurrency NOTIFY currencyChanged)

public:
    enum Role {
        IsGroupRole = Qt::UserRole + 1,
        DepthRole,
        GroupValueRole,
        GroupCountRole,
        ExpandedRole,
        RowIdRole,
        ColumnIdRole,
        IsNumberRole,
        // Every shown column's text of a line at once, so that a list view
        // draws a whole line from one row of the model.
        CellsRole,
        // Per shown column the values of a tags cell (chips), empty for other columns.
        CellValuesRole,
    };
    Q_ENUM(Role)

    explicit RegisterTableModel(QObject *parent = nullptr);
    ~RegisterTableModel() override;

    // Set up by the register screen before its rows arrive.
    void setColumns(const QList<RegisterColumn> &columns);
    void setOptions(const RegisterOptions &options);
    QString currency() const { return m_currency; }
    void setCurrency(const QString &currency);
    // From this many rows on, views are computed on a worker thread.
    void setAsyncThreshold(int rows) { m_asyncThreshold = rows; }

    // New rows from the service (a cached copy first, fresh data after): the
    // state stays, the page is kept within the new page count. The answer's
    // text is read on a worker from asyncThreshold rows on (judged by its
    // size); `rowsField` names its field that holds the rows.
    void setAnswer(const QByteArray &text, const QString &rowsField = QStringLiteral("data"));
    void setSource(const RegisterSource &source);
    // Rows at hand, for lists the client makes itself.
    void setRows(const QJsonArray &rows);
    // The state read from an address on opening.
    void restoreAddress(const QUrlQuery &query);
    // Rewrites the register's parameters of the address.
    void writeAddress(QUrlQuery &query) const;
    void setHasOtherAddressParameters(bool has);

    const RegisterState &state() const { return m_state; }
    void setState(const RegisterState &state);
    RegisterDataPtr registerData() const { return m_data; }
    const RegisterView &view() const { return m_view; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

    int filteredCount() const { return m_view.filteredCount(); }
    int selectedCount() const;
    int page() const { return m_view.page; }
    int pageCount() const { return m_view.pageCount; }
    int pageSize() const { return m_state.pageSize; }
    QString selectionText() const;
    QString pageText() const { return pageFooter(m_view); }
    QString search() const { return m_state.search; }
    bool resetVisible() const;
    bool grouped() const { return !m_view.groups.empty(); }
    bool allGroupsExpanded() const;
    bool busy() const { return m_pending > 0; }
    QString activeViewId() const { return m_activeViewId; }
    QVariantList chips() const;
    QString emptyText() const;
    QString error() const { return m_error; }
    QVariantMap optionsMap() const;
    QVariantList columnList() const { return m_columnList; }
    QVariantList shownColumnList() const { return m_shownColumnList; }

    Q_INVOKABLE void setSearch(const QString &text);
    Q_INVOKABLE void setColumnText(const QString &columnId, const QString &text);
    Q_INVOKABLE void toggleFilterValue(const QString &columnId, const QString &value);
    Q_INVOKABLE void toggleAllFilterValues(const QString &columnId);
    Q_INVOKABLE void setNumberRange(const QString &columnId, double min, double max);
    Q_INVOKABLE void setDateRange(const QString &columnId, const QDateTime &start, const QDateTime &end);
    Q_INVOKABLE void removeFilter(const QString &columnId);
    Q_INVOKABLE void toggleSort(const QString &columnId);
    Q_INVOKABLE void toggleGrouping(const QString &columnId);
    Q_INVOKABLE void toggleExpanded(int row);
    Q_INVOKABLE void toggleAllExpanded();
    Q_INVOKABLE void toggleSelected(int row);
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE void setPage(int page);
    Q_INVOKABLE void setPageSize(int size);
    Q_INVOKABLE void setColumnVisible(const QString &columnId, bool visible);
    Q_INVOKABLE void reset();
    Q_INVOKABLE void applyView(const QString &viewId, const QJsonObject &config);
    Q_INVOKABLE void clearView();
    Q_INVOKABLE QJsonObject viewConfig() const;

    // Value lists and slider of the filter pickers.
    Q_INVOKABLE QVariantList distinctValues(const QString &columnId, const QString &narrow = {}) const;
    Q_INVOKABLE QVariantMap slider(const QString &columnId) const;
    Q_INVOKABLE QString filterKindName(const QString &columnId) const;
    // A number as the slider's ends show it (bytes for the column "size").
    Q_INVOKABLE QString sliderText(const QString &columnId, double value) const;
    // The column's active filter: kind ("values", "text", "numberRange",
    // "dateRange" or "" for none), values, text, min and max, start and end
    // (local days, yyyy-MM-dd).
    Q_INVOKABLE QVariantMap filterOf(const QString &columnId) const;
    // The value list's first entry: Qt::Unchecked, PartiallyChecked or Checked.
    Q_INVOKABLE int allValuesState(const QString &columnId) const;
    // A date range of whole local days from the calendar (yyyy-MM-dd).
    Q_INVOKABLE void setDateRangeDays(const QString &columnId, const QString &from, const QString &to);
    // "Last {days} days".
    Q_INVOKABLE void setDateRangeLastDays(const QString &columnId, int days);
    // The body when there is no row: kind ("searchPrompt", "offline",
    // "noMatches", "noResults" or "" while rows show), title and text.
    Q_INVOKABLE QVariantMap emptyBodyFor(bool offline) const;

    // The address: restored from a query on opening; an address (path and
    // query) with the register's parameters rewritten, the others kept.
    Q_INVOKABLE void restoreAddressQuery(const QString &query);
    Q_INVOKABLE QString addressWith(const QString &address) const;

    // Exports of the filtered rows and visible columns as shown now, made on
    // a worker thread. An empty PDF means drawing failed.
    QFuture<QByteArray> exportCsv() const;
    QFuture<QByteArray> exportPdf() const;
    QString csvFileName() const;
    QString pdfFileName() const;

    // The selected rows' ids, for bulk actions.
    QStringList selectedIds() const;
    // One row as the service gave it, for the register's row handler.
    Q_INVOKABLE QJsonObject rowOf(const QString &rowId) const;

signals:
    void currencyChanged();
    void viewChanged();
    void stateChanged();
    void selectionChanged();
    void busyChanged();
    void activeViewChanged();
    void optionsChanged();
    void columnsChanged();
    void shownColumnsChanged();
    void errorChanged();

private:
    struct Computed;
    void changeState(const RegisterState &next);
    void recompute();
    void apply(Computed &&computed);
    void selectionUpdated();
    void refreshColumns();
    std::optional<RegisterLine> lineAt(int row) const;

    QList<RegisterColumn> m_columns;
    RegisterOptions m_options;
    RegisterDataPtr m_data;
    std::optional<RegisterSource> m_pendingRows;
    QString m_error;
    QString m_currency = QStringLiteral("AUD");
    RegisterState m_state;      // the latest state
    RegisterState m_shownState; // the state m_view was computed from
    RegisterView m_view;
    QList<int> m_shownColumns;
    QVariantList m_columnList;
    QVariantList m_shownColumnList;
    std::vector<quint8> m_selection;
    QString m_activeViewId;
    bool m_otherAddressParameters = false;
    int m_asyncThreshold = 20000;
    int m_pending = 0;
    quint64 m_generation = 0;
    std::shared_ptr<std::atomic<quint64>> m_latest = std::make_shared<std::atomic<quint64>>(0);
};

} // namespace wendox
