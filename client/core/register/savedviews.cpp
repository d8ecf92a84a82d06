/*
 * Keeps the saved views of one register table in step with the service's presets endpoint and
 * links them to a RegisterTableModel. fetch loads the list for the current table key, organisation
 * and project; save, rename, update and delete each send one request and then patch m_views from
 * the answer, raising viewsChanged so groups() is rebuilt. A change of place raises m_context and
 * clears the list, so coroutines check their captured context or look the id up again before
 * touching it. Each coroutine checks a QPointer to itself after awaiting, and m_busy counts
 * requests in flight.
 */
#include "savedviews.h"

#include "registertablemodel.h"
#include "sessioncontroller.h"
#include "transport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

namespace wendox {

namespace {

const QString presetsPath = QStringLiteral("/api/data-table-presets");

QString presetPath(const QString &id)
{
    // The id is percent-encoded so that a '/' or '?' in it stays within one path segment, e.g.
    // "a/b" becomes "a%2Fb".
    return presetsPath + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

FetchInit jsonRequest(const QString &method, const QJsonObject &body)
{
    FetchInit init;
    init.method = method;
    init.body = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
    return init;
}

QString failureText(const JsonAnswer &answer, const QString &fallback)
{
    const QString error = answer.body.value(QStringLiteral("error")).toString();
    // An empty "error" also gives the fallback, so a toast never shows blank text.
    return error.isEmpty() ? fallback : error;
}

QString idOf(const QJsonObject &view)
{
    return view.value(QStringLiteral("id")).toString();
}

struct Group {
    const char16_t *scope;
    const char16_t *title;
};
// This order is the order of the groups in the menu; a view whose scope matches none of them is
// counted but shown in no group.
constexpr Group viewGroups[] = {
    {u"organisation", u"Organisation"},
    {u"project", u"Project"},
    {u"user", u"My Views"},
};

} // namespace

SavedViews::SavedViews(QObject *parent)
    : QObject(parent)
{}

SavedViews::~SavedViews() = default;

std::shared_ptr<Transport> SavedViews::transport() const
{
    // With neither an explicit transport nor a session this gives null, and every request
    // coroutine returns at once without sending.
    if (m_transport)
        return m_transport;
    SessionController *session = SessionController::of(this);
    return session ? session->transport() : nullptr;
}

RegisterTableModel *SavedViews::model() const
{
    return m_model.data();
}

QObject *SavedViews::tableModel() const
{
    return m_model.data();
}

void SavedViews::setTableModel(QObject *model)
{
    // qobject_cast turns any object that is not a RegisterTableModel into null, which detaches the
    // current model.
    auto *table = qobject_cast<RegisterTableModel *>(model);
    if (table == m_model)
        return;
    // Drops every connection from the old model to this object, so its activeViewChanged no longer
    // arrives here.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = table;
    if (m_model)
        connect(m_model, &RegisterTableModel::activeViewChanged, this, &SavedViews::viewsChanged);
    Q_EMIT tableModelChanged();
    // The active flags in groups() come from the model, so the list is announced again.
    Q_EMIT viewsChanged();
}

void SavedViews::setTableKey(const QString &key)
{
    setPlace(m_tableKey, key);
}

void SavedViews::setOrganisationId(const QString &id)
{
    setPlace(m_organisationId, id);
}

void SavedViews::setProjectId(const QString &id)
{
    setPlace(m_projectId, id);
}

void SavedViews::setPlace(QString &field, const QString &value)
{
    if (value == field)
        return;
    field = value;
    // The views listed belong to the old table or place: gone, and a late answer for it is dropped.
    ++m_context;
    setViews({});
    Q_EMIT contextChanged();
}

void SavedViews::setFilter(const QString &filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    // filter shares viewsChanged as its notifier, so one signal refreshes the filter and the
    // filtered groups.
    Q_EMIT viewsChanged();
}

QVariantList SavedViews::groups() const
{
    // Without a model, or with no active view, no entry is marked active.
    const QString active = m_model ? m_model->activeViewId() : QString();
    // The filter is trimmed and matched case-insensitively anywhere in the name, so " sprint "
    // finds "Q3 Sprint Board".
    const QString narrow = m_filter.trimmed();
    QVariantList out;
    for (const Group &group : viewGroups) {
        QVariantList views;
        for (const QJsonObject &view : m_views) {
            const QString name = view.value(QStringLiteral("name")).toString();
            if (view.value(QStringLiteral("scope")).toString() != QStringView(group.scope) ||
                (!narrow.isEmpty() && !name.contains(narrow, Qt::CaseInsensitive)))
                continue;
            views.append(
                QVariantMap{{QStringLiteral("id"), idOf(view)},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("scope"), view.value(QStringLiteral("scope")).toString()},
                            {QStringLiteral("active"), !active.isEmpty() && idOf(view) == active}});
        }
        if (!views.isEmpty())
            out.append(QVariantMap{{QStringLiteral("title"), QString::fromUtf16(group.title)},
                                   {QStringLiteral("views"), views}});
    }
    return out;
}

QVariantList SavedViews::visibilityOptions() const
{
    const auto option = [](const QString &text, const QString &scope) {
        return QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("scope"), scope}};
    };
    // "Only me" is always offered; the project and organisation choices need their ids set.
    QVariantList out{option(QStringLiteral("Only me"), QStringLiteral("user"))};
    if (!m_projectId.isEmpty())
        out.append(option(QStringLiteral("Project members"), QStringLiteral("project")));
    if (!m_organisationId.isEmpty())
        out.append(option(QStringLiteral("Organisation (admin only)"), QStringLiteral("organisation")));
    return out;
}

void SavedViews::setBusy(bool busy)
{
    const bool was = m_busy > 0;
    // A counter rather than a flag, so overlapping requests keep busy true until the last ends;
    // two fetches emit busyChanged once as the first starts (0 to 1) and once as the second ends
    // (1 to 0).
    m_busy += busy ? 1 : -1;
    if (was != (m_busy > 0))
        Q_EMIT busyChanged();
}

void SavedViews::setViews(QList<QJsonObject> views)
{
    if (views.isEmpty() && m_views.isEmpty())
        return;
    m_views = std::move(views);
    Q_EMIT viewsChanged();
}

int SavedViews::indexOf(const QString &id) const
{
    for (qsizetype i = 0; i < m_views.size(); ++i)
        if (idOf(m_views[i]) == id)
            return int(i);
    return -1;
}

void SavedViews::replaceView(const QJsonObject &view)
{
    const int index = indexOf(idOf(view));
    // An unknown id is appended, a known one replaced where it stands, so the list order is kept.
    if (index < 0)
        m_views.append(view);
    else
        m_views[index] = view;
    Q_EMIT viewsChanged();
}

void SavedViews::apply(const QString &id)
{
    const int index = indexOf(id);
    if (index < 0 || !m_model)
        return;
    // A view without a config passes an empty object.
    m_model->applyView(id, m_views[index].value(QStringLiteral("config")).toObject());
}

void SavedViews::clearView()
{
    if (m_model)
        m_model->clearView();
}

QCoro::Task<> SavedViews::fetch()
{
    QPointer<SavedViews> guard(this);
    const std::shared_ptr<Transport> t = transport();
    // No request without a transport or table key; the list is left as it was.
    if (!t || m_tableKey.isEmpty())
        co_return;
    // Captured before the request so the answer can be matched to the place it was asked for.
    const quint64 context = m_context;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("tableKey"), m_tableKey);
    if (!m_organisationId.isEmpty())
        query.addQueryItem(QStringLiteral("organisationId"), m_organisationId);
    if (!m_projectId.isEmpty())
        query.addQueryItem(QStringLiteral("projectId"), m_projectId);
    setBusy(true);
    auto loading = fetchJson(*t, presetsPath + u'?' + query.toString(QUrl::FullyEncoded));
    const JsonAnswer answer = co_await std::move(loading);
    // The object may have been destroyed during the await; no member may be touched before this
    // check.
    if (!guard)
        co_return;
    // Busy is lowered before the context check so a stale answer still balances the counter.
    setBusy(false);
    if (context != m_context)
        co_return; // another table or place by now
    QList<QJsonObject> views;
    // A failed answer leaves views empty, so the listed views are cleared; entries that are not
    // objects or have no id are skipped.
    if (answer.succeeded())
        for (const QJsonValue &v : answer.body.value(QStringLiteral("data")).toArray())
            if (v.isObject() && !idOf(v.toObject()).isEmpty())
                views.append(v.toObject());
    setViews(std::move(views));
}

QCoro::Task<bool> SavedViews::saveView(QString name, QString scope)
{
    QPointer<SavedViews> guard(this);
    const std::shared_ptr<Transport> t = transport();
    name = name.trimmed();
    if (!t || name.isEmpty() || m_tableKey.isEmpty())
        co_return false;
    const quint64 context = m_context;
    const QJsonObject config = m_model ? m_model->viewConfig() : QJsonObject();
    QJsonObject body{{QStringLiteral("name"), name},
                     {QStringLiteral("scope"), scope.isEmpty() ? QStringLiteral("user") : scope},
                     {QStringLiteral("tableKey"), m_tableKey},
                     {QStringLiteral("config"), config}};
    // Missing ids are sent as JSON null rather than left out.
    body.insert(QStringLiteral("organisationId"),
                m_organisationId.isEmpty() ? QJsonValue() : QJsonValue(m_organisationId));
    body.insert(QStringLiteral("projectId"), m_projectId.isEmpty() ? QJsonValue() : QJsonValue(m_projectId));
    setBusy(true);
    auto sending = fetchJson(*t, presetsPath, jsonRequest(QStringLiteral("POST"), body));
    const JsonAnswer answer = co_await std::move(sending);
    if (!guard)
        co_return false;
    setBusy(false);
    const QJsonObject view = answer.body.value(QStringLiteral("data")).toObject();
    if (!answer.succeeded() || idOf(view).isEmpty()) {
        Q_EMIT toastRequested(QStringLiteral("error"),
                              failureText(answer, QStringLiteral("Failed to save view")));
        co_return false;
    }
    // If the place changed while saving, the new view belongs to another list: it is neither added
    // nor applied, though the save is still reported as done.
    if (context == m_context) {
        replaceView(view);
        // The config applied is the service's copy from the answer, not the one that was sent.
        if (m_model)
            m_model->applyView(idOf(view), view.value(QStringLiteral("config")).toObject());
    }
    Q_EMIT toastRequested(QStringLiteral("success"), QStringLiteral("View saved"));
    co_return true;
}

QCoro::Task<> SavedViews::saveAndTell(QString name, QString scope)
{
    QPointer<SavedViews> guard(this);
    auto saving = saveView(std::move(name), std::move(scope));
    const bool saved = co_await std::move(saving);
    // saveFinished is emitted only if this object outlived the request; false also covers a blank
    // name or no transport.
    if (guard)
        Q_EMIT saveFinished(saved);
}

QCoro::Task<> SavedViews::renameAndTell(QString id, QString name)
{
    QPointer<SavedViews> guard(this);
    auto renaming = renameView(std::move(id), std::move(name));
    const bool renamed = co_await std::move(renaming);
    if (guard)
        Q_EMIT renameFinished(renamed);
}

QCoro::Task<bool> SavedViews::renameView(QString id, QString name)
{
    name = name.trimmed();
    // A blank name fails without a request or a toast.
    if (name.isEmpty())
        co_return false;
    auto patching = patchView(id, {{QStringLiteral("name"), name}}, QStringLiteral("View renamed"),
                              QStringLiteral("Failed to rename view"));
    co_return co_await std::move(patching);
}

QCoro::Task<bool> SavedViews::updateView(QString id)
{
    // Without a model there is no current config to send.
    if (!m_model)
        co_return false;
    auto patching = patchView(id, {{QStringLiteral("config"), m_model->viewConfig()}},
                              QStringLiteral("View updated"), QStringLiteral("Failed to update view"));
    co_return co_await std::move(patching);
}

QCoro::Task<bool> SavedViews::patchView(QString id, QJsonObject change, QString done, QString failed)
{
    QPointer<SavedViews> guard(this);
    const std::shared_ptr<Transport> t = transport();
    if (!t || id.isEmpty())
        co_return false;
    setBusy(true);
    auto sending = fetchJson(*t, presetPath(id), jsonRequest(QStringLiteral("PATCH"), change));
    const JsonAnswer answer = co_await std::move(sending);
    if (!guard)
        co_return false;
    setBusy(false);
    const QJsonObject view = answer.body.value(QStringLiteral("data")).toObject();
    // An answer for another id counts as a failure, so a mismatched record never replaces a listed
    // one.
    if (!answer.succeeded() || idOf(view) != id) {
        Q_EMIT toastRequested(QStringLiteral("error"), failureText(answer, failed));
        co_return false;
    }
    // Only a view still listed is replaced; after a change of place the list no longer holds it,
    // and it is not added back.
    if (indexOf(id) >= 0)
        replaceView(view);
    Q_EMIT toastRequested(QStringLiteral("success"), done);
    co_return true;
}

QCoro::Task<bool> SavedViews::deleteView(QString id)
{
    QPointer<SavedViews> guard(this);
    const std::shared_ptr<Transport> t = transport();
    if (!t || id.isEmpty())
        co_return false;
    FetchInit init;
    init.method = QStringLiteral("DELETE");
    setBusy(true);
    auto sending = fetchJson(*t, presetPath(id), init);
    const JsonAnswer answer = co_await std::move(sending);
    if (!guard)
        co_return false;
    setBusy(false);
    // The local list changes only once the service confirms the delete.
    if (!answer.succeeded()) {
        Q_EMIT toastRequested(QStringLiteral("error"),
                              failureText(answer, QStringLiteral("Failed to delete view")));
        co_return false;
    }
    const int index = indexOf(id);
    // A view no longer listed, e.g. after a change of place, is still reported as deleted.
    if (index >= 0) {
        m_views.removeAt(index);
        Q_EMIT viewsChanged();
    }
    Q_EMIT toastRequested(QStringLiteral("success"), QStringLiteral("View deleted"));
    co_return true;
}

} // namespace wendox
