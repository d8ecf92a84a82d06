#pragma once

#include "screenload.h"
#include "sessioncontroller.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

namespace wendox {

class SessionController;

namespace dashboard {

// One page of the detailed mode: the flattened projects, ten a page,
// regrouped under their organisations.
struct Page {
    QVariantList groups;
    int first = 0; // 1-based, 0 when there is no project
    int last = 0;
    int total = 0;
    int pages = 1;
};
Page detailedPage(const QVariantList &organisations, int page, int perPage = 10);
// "Showing {first}-{last} of {total} projects", only when there is more than one page.
QString footerText(const Page &page);

} // namespace dashboard

// The user's start screen ("Organisations & Projects"): the organisations with
// their projects in the List, Tile or Detailed mode.
class DashboardController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QVariantList organisations READ organisations NOTIFY changed)
    Q_PROPERTY(QString viewMode READ viewMode NOTIFY changed)
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY changed)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY changed)
    Q_PROPERTY(QVariantList detailedGroups READ detailedGroups NOTIFY changed)
    Q_PROPERTY(QString footerText READ footerText NOTIFY changed)
    Q_PROPERTY(bool changingMode READ changingMode NOTIFY changed)
    Q_PROPERTY(wendox::ScreenLoad *screen READ screen CONSTANT)

public:
    explicit DashboardController(QObject *parent = nullptr);
    // Outside QML the session is given; in QML it is the engine's.
    void setSession(SessionController *session) { m_session = session; }

    // No data to show yet.
    bool loading() const { return m_load->state() == u"loading"; }
    QString error() const;
    ScreenLoad *screen() const { return m_load; }
    QVariantList organisations() const { return m_organisations; }
    QString viewMode() const { return m_viewMode; }
    int page() const { return m_page; }
    void setPage(int page);
    int pageCount() const;
    QVariantList detailedGroups() const;
    QString footerText() const;
    bool changingMode() const { return m_changingMode; }

    Q_INVOKABLE void reload();
    // Saves the mode first and switches only when that worked.
    Q_INVOKABLE void setViewMode(const QString &mode);

    QCoro::Task<> load();
    QCoro::Task<bool> changeViewMode(QString mode);

Q_SIGNALS:
    void changed();
    void toastRequested(const QString &kind, const QString &message);

private:
    void apply(const QJsonObject &data);
    SessionController *session() const;

    QPointer<SessionController> m_session;
    ScreenLoad *m_load = nullptr;
    bool m_changingMode = false;
    // The data arrived in a shape the screen cannot use.
    QString m_shapeError;
    QVariantList m_organisations;
    QString m_viewMode = QStringLiteral("list");
    int m_page = 1;
};

} // namespace wendox
