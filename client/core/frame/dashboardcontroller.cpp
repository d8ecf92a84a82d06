/*
 * Loads the user's dashboard through a ScreenLoad, keeps its organisations and view mode, and
 * pages the detailed view locally. ScreenLoad's dataChanged drives apply, which checks the shape
 * of the data and clamps the page, and its changed signal is passed on as is. The paging helpers
 * flatten every organisation's projects into one list, cut one page out and regroup consecutive
 * projects under their organisation. This is recomputed on each read of page count, groups or
 * footer. Changing the view mode posts the preference first, and only on success switches locally
 * and invalidates the kept screen data.
 */
#include "dashboardcontroller.h"

#include "sessioncontroller.h"
#include "transport.h"

#include <QJsonArray>
#include <QQmlContext>

namespace wendox {

namespace dashboard {

Page detailedPage(const QVariantList &organisations, int page, int perPage)
{
    struct Flat {
        QVariantMap organisation;
        QVariant project;
    };
    // One entry per project, each paired with a copy of its organisation, so a page boundary can
    // fall inside an organisation.
    QList<Flat> flat;
    for (const QVariant &o : organisations) {
        const QVariantMap organisation = o.toMap();
        for (const QVariant &p : organisation.value(QStringLiteral("projects")).toList())
            flat.append({organisation, p});
    }
    Page out;
    out.total = int(flat.size());
    // Ceiling division with a floor of one page: 23 projects at 10 a page give (23+9)/10 = 3
    // pages, and 0 projects give 1.
    out.pages = std::max(1, (out.total + perPage - 1) / perPage);
    // An out-of-range request lands on the nearest page, so page 5 of 3 shows projects 21-23 with
    // first=21 and last=23.
    page = std::clamp(page, 1, out.pages);
    const int begin = (page - 1) * perPage;
    const int end = std::min(out.total, begin + perPage);
    out.first = out.total == 0 ? 0 : begin + 1;
    out.last = end;
    for (int i = begin; i < end; ++i) {
        const QString id = flat.at(i).organisation.value(QStringLiteral("id")).toString();
        // A new group starts whenever the organisation id differs from the last group's. An
        // organisation split across pages therefore heads the next page again, holding only its
        // remaining projects.
        if (out.groups.isEmpty() || out.groups.last().toMap().value(QStringLiteral("id")).toString() != id) {
            QVariantMap group = flat.at(i).organisation;
            group.insert(QStringLiteral("projects"), QVariantList());
            out.groups.append(group);
        }
        // QVariant holds the map by value, so the group is copied out, extended and written back.
        QVariantMap group = out.groups.last().toMap();
        QVariantList projects = group.value(QStringLiteral("projects")).toList();
        projects.append(flat.at(i).project);
        group.insert(QStringLiteral("projects"), projects);
        out.groups.last() = group;
    }
    return out;
}

QString footerText(const Page &page)
{
    if (page.pages <= 1)
        return {};
    return QStringLiteral("Showing %1-%2 of %3 projects").arg(page.first).arg(page.last).arg(page.total);
}

} // namespace dashboard

namespace {

QString dashboardPath()
{
    return QStringLiteral("/api/dashboard");
}
QString preferencesPath()
{
    return QStringLiteral("/api/settings/dashboard/preferences");
}
QJsonObject modeBody(const QString &mode)
{
    return {{QStringLiteral("dashboardViewMode"), mode}};
}
QString modeFailedText()
{
    return QStringLiteral("Failed to change view mode. Please try again.");
}
QString loadFailedText()
{
    return QStringLiteral("Failed to load dashboard. Please try again.");
}
// What the screen shows when nothing could be loaded.
QJsonObject emptyDashboard()
{
    return {{QStringLiteral("organisations"), QJsonArray()},
            {QStringLiteral("userPreferences"), QJsonObject()}};
}
bool isKnownMode(const QString &mode)
{
    return mode == u"list" || mode == u"tile" || mode == u"detailed";
}

} // namespace

DashboardController::DashboardController(QObject *parent)
    : QObject(parent)
    , m_load(new ScreenLoad(this))
{
    connect(m_load, &ScreenLoad::dataChanged, this, [this] { apply(m_load->data()); });
    connect(m_load, &ScreenLoad::changed, this, &DashboardController::changed);
}

QString DashboardController::error() const
{
    // A failed load shows the loader's message, and a ready load whose data had the wrong shape
    // shows the shape error. Any other state shows none.
    if (m_load->state() == u"error")
        return m_load->error();
    return m_load->state() == u"ready" ? m_shapeError : QString();
}

SessionController *DashboardController::session() const
{
    return m_session ? m_session.data() : SessionController::of(this);
}

void DashboardController::setPage(int page)
{
    // pageCount is at least 1, so the clamp range is never empty.
    page = std::clamp(page, 1, pageCount());
    if (page == m_page)
        return;
    m_page = page;
    Q_EMIT changed();
}

int DashboardController::pageCount() const
{
    // Only the count is needed here, and page 1 exists whatever the current page is.
    return dashboard::detailedPage(m_organisations, 1).pages;
}

QVariantList DashboardController::detailedGroups() const
{
    return dashboard::detailedPage(m_organisations, m_page).groups;
}

QString DashboardController::footerText() const
{
    return dashboard::footerText(dashboard::detailedPage(m_organisations, m_page));
}

void DashboardController::reload()
{
    load();
}

QCoro::Task<> DashboardController::load()
{
    // With no loader for the session, nothing is requested and the state stays as it was.
    ScreenData *loader = ScreenData::forSession(session());
    if (!loader)
        co_return;
    auto loading = m_load->start(loader, {QStringLiteral("user-dashboard"),
                                          loader->endpoint(dashboardPath()),
                                          emptyDashboard(),
                                          {},
                                          loadFailedText()});
    co_await std::move(loading);
}

void DashboardController::apply(const QJsonObject &data)
{
    const QJsonValue organisations = data.value(QStringLiteral("organisations"));
    // The earlier organisations and mode are kept and only the error is set; error() shows it
    // while the load is ready.
    if (!organisations.isArray()) {
        m_shapeError = loadFailedText();
        Q_EMIT changed();
        return;
    }
    m_shapeError.clear();
    m_organisations = organisations.toArray().toVariantList();
    const QString mode = data.value(QStringLiteral("userPreferences"))
                             .toObject()
                             .value(QStringLiteral("dashboardViewMode"))
                             .toString();
    // The empty shape carries no preference: the mode on screen stays.
    if (isKnownMode(mode))
        m_viewMode = mode;
    // A shorter list can leave the current page past the end, so it is pulled back to the last
    // page.
    m_page = std::clamp(m_page, 1, pageCount());
    Q_EMIT changed();
}

void DashboardController::setViewMode(const QString &mode)
{
    changeViewMode(mode);
}

QCoro::Task<bool> DashboardController::changeViewMode(QString mode)
{
    // The object can be destroyed during the await, so the guard is checked before any member is
    // touched.
    QPointer<DashboardController> guard(this);
    SessionController *s = session();
    const std::shared_ptr<Transport> transport = s ? s->transport() : nullptr;
    // Refused without a transport, for an unknown or already current mode, or while a change is
    // running; each case returns false without a signal.
    if (!transport || !isKnownMode(mode) || mode == m_viewMode || m_changingMode)
        co_return false;
    m_changingMode = true;
    // Emitted before the request so the screen can show changingMode while the save runs.
    Q_EMIT changed();
    auto saving = fetchJson(*transport, preferencesPath(), jsonPost(modeBody(mode)));
    const JsonAnswer answer = co_await std::move(saving);
    if (!guard)
        co_return false;
    m_changingMode = false;
    if (!answer.ok()) {
        Q_EMIT toastRequested(QStringLiteral("error"), modeFailedText());
        Q_EMIT changed();
        co_return false;
    }
    m_viewMode = mode;
    // The kept copy still holds the old mode.
    if (ScreenData *loader = ScreenData::forSession(session()))
        loader->invalidateScreenData(QStringLiteral("user-dashboard"));
    Q_EMIT changed();
    co_return true;
}

} // namespace wendox
