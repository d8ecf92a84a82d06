#pragma once

#include "tabstrip.h"

#include <QAbstractListModel>
#include <QQmlEngine>
#include <functional>

namespace wendox {

// The strip's tabs as rows for the title bar. Every change goes through
// apply(), which reports it as the smallest model change (one row in, out or
// moved, or changed rows) so delegates keep their state across edits.
class TabStripModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Each window's DesktopTabs owns its strip")

public:
    // "tabId" rather than "id": a delegate cannot name a property "id".
    enum Role {
        TabIdRole = Qt::UserRole + 1,
        UrlRole,
        TitleRole,
        ActiveRole,
        CanGoBackRole,
        CanGoForwardRole,
    };
    Q_ENUM(Role)

    explicit TabStripModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const TabStrip &strip() const { return m_strip; }
    TabStrip::Effect apply(const std::function<TabStrip::Effect(TabStrip &)> &operation);

private:
    void replaceStrip(TabStrip next);

    TabStrip m_strip;
};

} // namespace wendox
