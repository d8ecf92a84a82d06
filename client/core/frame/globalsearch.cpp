/*
 * Holds the state of the global search dialog and the pure helpers it uses. setQuery stores the
 * text and aborts any running request. A trimmed query shorter than two characters clears the
 * results; a longer one restarts a single-shot timer whose timeout calls run. run either matches
 * the fixed settings table locally (under /settings with no organisation) or lets ask fetch
 * /api/search through the session's transport, turning the answer into category groups with
 * groupsFrom. choose puts the query at the front of a per-account recent list kept in LocalStore,
 * closes the dialog and pushes the hit's address on the router.
 */
#include "globalsearch.h"

#include "abortsignal.h"
#include "catalogue/modulecatalogue.h"
#include "localstore.h"
#include "router.h"
#include "sessioncontroller.h"
#include "transport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <nlohmann/json.hpp>

namespace wendox {

namespace search {

namespace {

// One row of the fixed settings table: the texts are UTF-8 literals turned into QString on each
// match, and the keywords are already lower case so they can be compared with the lowered query
// directly.
struct SettingsEntry {
    const char *title;
    const char *subtitle;
    const char *url;
    QStringList keywords;
};

const std::vector<SettingsEntry> &settingsEntries()
{
    // Built once on first call; the order of the rows is the order of the hits settingsMatches
    // returns.
    static const std::vector<SettingsEntry> entries{
        {"Profile",
         "Your name, photo and contact details",
         "/settings/account/profile",
         {QStringLiteral("name"), QStringLiteral("photo"), QStringLiteral("avatar"), QStringLiteral("phone"),
          QStringLiteral("account")}},
        {"Preferences",
         "Time zone, date format and notifications",
         "/settings/account/preferences",
         {QStringLiteral("timezone"), QStringLiteral("time zone"), QStringLiteral("notifications"),
          QStringLiteral("theme")}},
        {"Security & Access",
         "Password and two-factor authentication",
         "/settings/account/security",
         {QStringLiteral("password"), QStringLiteral("2fa"), QStringLiteral("mfa"),
          QStringLiteral("two-factor"), QStringLiteral("security")}},
        {"Personal Documents",
         "Licences, tickets and certificates",
         "/settings/account/documents",
         {QStringLiteral("licence"), QStringLiteral("license"), QStringLiteral("certificate"),
          QStringLiteral("ticket")}},
        {"Tools",
         "Your tools and integrations",
         "/settings/tools",
         {QStringLiteral("tools"), QStringLiteral("integrations")}},
        {"Mail Settings",
         "Signature and mail preferences",
         "/settings/tools/mail",
         {QStringLiteral("mail"), QStringLiteral("email"), QStringLiteral("signature")}},
        {"Contract Settings",
         "Contract defaults",
         "/settings/tools/contracts",
         {QStringLiteral("contract"), QStringLiteral("retention"), QStringLiteral("variation")}},
        {"Document Settings",
         "Numbering and revisions",
         "/settings/tools/documents",
         {QStringLiteral("document"), QStringLiteral("revision"), QStringLiteral("numbering")}},
        {"Procurement Settings",
         "Packages and tender defaults",
         "/settings/tools/procurement",
         {QStringLiteral("procurement"), QStringLiteral("tender"), QStringLiteral("package")}},
    };
    return entries;
}

} // namespace

// Search providers registered in ModuleCatalogue take precedence, so a provider whose category is
// "mail" supplies its own heading instead of "Mail" from the table below.
QString categoryHeading(const QString &category)
{
    for (const SearchProvider &provider : ModuleCatalogue::instance().searchProviders())
        if (provider.category == category)
            return provider.heading;
    static const QHash<QString, QString> headings{
        {QStringLiteral("projects"), QStringLiteral("Projects")},
        {QStringLiteral("reports"), QStringLiteral("Reports")},
        {QStringLiteral("directory"), QStringLiteral("Directory")},
        {QStringLiteral("mail"), QStringLiteral("Mail")},
        {QStringLiteral("chat"), QStringLiteral("AI Chat")},
        {QStringLiteral("documents"), QStringLiteral("Documents")},
        {QStringLiteral("contracts"), QStringLiteral("Contracts")},
        {QStringLiteral("direct_costs"), QStringLiteral("Direct Costs")},
        {QStringLiteral("procurement"), QStringLiteral("Procurement")},
        {QStringLiteral("tenders"), QStringLiteral("Tenders")},
        {QStringLiteral("inspections"), QStringLiteral("Inspections")},
        {QStringLiteral("incidents"), QStringLiteral("Incidents & Injuries")},
        {QStringLiteral("observations"), QStringLiteral("Observations")},
        {QStringLiteral("meetings"), QStringLiteral("Meetings")},
        {QStringLiteral("sds"), QStringLiteral("Safety Data Sheets")},
        {QStringLiteral("equipment"), QStringLiteral("Equipment")},
        {QStringLiteral("permits"), QStringLiteral("Permits")},
        {QStringLiteral("submittals"), QStringLiteral("Submittals")},
        {QStringLiteral("bookings"), QStringLiteral("Bookings")},
        {QStringLiteral("method_statements"), QStringLiteral("Method Statements")},
        {QStringLiteral("inductions"), QStringLiteral("Inductions")},
        {QStringLiteral("site_diary"), QStringLiteral("Site Diary")},
        {QStringLiteral("site_messages"), QStringLiteral("Site Messages")},
        {QStringLiteral("photos"), QStringLiteral("Photos")},
        {QStringLiteral("whiteboard"), QStringLiteral("Whiteboard")},
        {QStringLiteral("program"), QStringLiteral("Program")},
        {QStringLiteral("settings"), QStringLiteral("Settings")},
        {QStringLiteral("tools"), QStringLiteral("Tools")},
        {QStringLiteral("admin"), QStringLiteral("Administration")},
    };
    // Unknown categories fall back to themselves, e.g. "foo" is shown under the heading "foo".
    return headings.value(category, category);
}

QVariantList settingsMatches(const QString &query)
{
    // Trimming and lowering here means " PASS " and "pass" find the same entries; an empty or
    // blank query finds nothing.
    const QString q = query.trimmed().toLower();
    QVariantList hits;
    if (q.isEmpty())
        return hits;
    for (const SettingsEntry &entry : settingsEntries()) {
        const QString title = QString::fromUtf8(entry.title);
        const QString subtitle = QString::fromUtf8(entry.subtitle);
        // Keywords match in either direction: "pass" is part of "password", and the query "tender
        // docs" contains the keyword "tender", so both find an entry even though neither equals a
        // keyword.
        const bool keyword = std::any_of(entry.keywords.cbegin(), entry.keywords.cend(),
                                         [&](const QString &k) { return k.contains(q) || q.contains(k); });
        // For the query "mail" only Mail Settings matches, through its title and its "mail" and
        // "email" keywords; the row is added once however many tests pass.
        if (title.toLower().contains(q) || subtitle.toLower().contains(q) || keyword)
            hits.append(QVariantMap{{QStringLiteral("id"), QString::fromUtf8(entry.url)},
                                    {QStringLiteral("title"), title},
                                    {QStringLiteral("subtitle"), subtitle},
                                    {QStringLiteral("category"), QStringLiteral("settings")},
                                    {QStringLiteral("url"), QString::fromUtf8(entry.url)}});
    }
    return hits;
}

// The trimmed query goes first, then earlier entries unequal to it until five are held. With
// recent [a,b,c,d,e] and query "c" the result is [c,a,b,d,e]; with query "f" it is [f,a,b,c,d] and
// e drops off. The comparison is exact, so "Pump" and "pump" are both kept.
QStringList withRecent(const QStringList &recent, const QString &query)
{
    const QString q = query.trimmed();
    QStringList out{q};
    for (const QString &earlier : recent)
        if (earlier != q && out.size() < 5)
            out.append(earlier);
    return out;
}

QVariantList groupsFrom(const QByteArray &responseBody)
{
    // QJsonObject sorts its keys; the categories keep the answer's order.
    QVariantList groups;
    const auto document =
        nlohmann::ordered_json::parse(responseBody.constBegin(), responseBody.constEnd(), nullptr, false);
    if (!document.is_object() || !document.contains("results") || !document["results"].is_object())
        return groups;
    // The body is parsed a second time with Qt only to convert each category's hits to QVariant;
    // the first parse supplies just the key order.
    const QJsonObject results =
        QJsonDocument::fromJson(responseBody).object().value(QStringLiteral("results")).toObject();
    for (const auto &[key, value] : document["results"].items()) {
        const QString category = QString::fromStdString(key);
        // A category whose value is not an array converts to an empty array and is skipped like an
        // empty one, so no group is ever shown without hits.
        const QVariantList hits = results.value(category).toArray().toVariantList();
        if (hits.isEmpty())
            continue;
        groups.append(QVariantMap{{QStringLiteral("category"), category},
                                  {QStringLiteral("heading"), categoryHeading(category)},
                                  {QStringLiteral("hits"), hits}});
    }
    return groups;
}

} // namespace search

namespace {

// Kept per account: the next person on a shared computer never sees the last one's searches.
const QString recentKey = QStringLiteral("sidebar-search-recent");

// For the account "42" the key is "sidebar-search-recent:42".
QString recentKeyFor(const QString &account)
{
    return recentKey + u':' + account;
}

// Runs at construction and whenever the signed-in user changes. An empty account returns an empty
// list without reading. A missing or malformed stored value parses to an empty array; non-string
// items are skipped, and at most the first five strings are kept.
QStringList readRecent(LocalStore &store, const QString &account)
{
    QStringList out;
    // Searches kept before they were kept per account belong to nobody known.
    store.remove(recentKey);
    if (account.isEmpty())
        return out;
    const QJsonArray list =
        QJsonDocument::fromJson(store.value(recentKeyFor(account), QString()).toUtf8()).array();
    for (const QJsonValue &v : list)
        if (v.isString() && out.size() < 5)
            out.append(v.toString());
    return out;
}

// The project id is added only when non-empty, while the organisation id is always sent, even
// empty. For query "pump", organisation "o1" and no project the address is
// "/api/search?q=pump&organisationId=o1".
QString searchAddress(const QString &query, const QString &organisationId, const QString &projectId)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("q"), QString::fromLatin1(QUrl::toPercentEncoding(query)));
    q.addQueryItem(QStringLiteral("organisationId"), organisationId);
    if (!projectId.isEmpty())
        q.addQueryItem(QStringLiteral("projectId"), projectId);
    return QStringLiteral("/api/search?") + q.toString(QUrl::FullyEncoded);
}

} // namespace

// Without a store the shared LocalStore instance is used. m_account and m_recent are initialised
// from m_session and m_store, which relies on those members being declared before them.
GlobalSearch::GlobalSearch(SessionController *session, LocalStore *store, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_store(store ? store : &LocalStore::instance())
    , m_account(account())
    , m_recent(readRecent(*m_store, m_account))
{
    if (m_session)
        connect(m_session, &SessionController::userChanged, this, [this] {
            // The session may signal a user change with the same id; only a real change of account
            // closes the dialog and swaps the recent list.
            if (account() == m_account)
                return;
            m_account = account();
            // Closing first clears the query and results, so nothing typed by the previous user
            // stays visible.
            setOpen(false);
            m_recent = readRecent(*m_store, m_account);
            Q_EMIT recentChanged();
        });
    // Single-shot, so every keystroke's start() restarts the countdown and run fires once, after
    // the last keystroke; setDebounce can change the 300 ms.
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(300);
    connect(&m_debounce, &QTimer::timeout, this, &GlobalSearch::run);
}

GlobalSearch *GlobalSearch::create(QQmlEngine *engine, QJSEngine *)
{
    // The QML singleton factory looks up the Session singleton and passes no store, so the shared
    // LocalStore is used.
    auto *session = engine->singletonInstance<SessionController *>(qmlTypeId("Wendox.Core", 1, 0, "Session"));
    return new GlobalSearch(session);
}

QString GlobalSearch::account() const
{
    // The session pointer is guarded, so a destroyed session gives an empty account and nothing is
    // stored.
    return m_session ? m_session->user().value(QStringLiteral("id")).toString() : QString();
}

void GlobalSearch::setOpen(bool open)
{
    if (open == m_open)
        return;
    m_open = open;
    // Closing clears the query, which through setQuery also aborts a running request and empties
    // the results before openChanged is emitted.
    if (!open)
        setQuery(QString());
    Q_EMIT openChanged();
}

void GlobalSearch::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
    // Any change to the text aborts the request in flight, even when the new text will be searched
    // again after the delay.
    if (m_running)
        m_running->abort();
    // Measured after trimming: " a " is one character, so results are cleared and no request is
    // sent.
    if (query.trimmed().size() < 2) {
        m_debounce.stop();
        setResults({}, false);
        return;
    }
    m_debounce.start();
}

QString GlobalSearch::emptyText() const
{
    // Loading takes precedence: with query "ab", no groups and no request running the text is "No
    // results found."; with query "a" it is empty.
    if (m_loading)
        return QStringLiteral("Searching...");
    if (m_query.trimmed().size() >= 2 && m_groups.isEmpty())
        return QStringLiteral("No results found.");
    return {};
}

// One signal covers groups, loading and emptyText, since all three are notified by resultsChanged.
void GlobalSearch::setResults(const QVariantList &groups, bool loading)
{
    m_groups = groups;
    m_loading = loading;
    Q_EMIT resultsChanged();
}

void GlobalSearch::run()
{
    const QString q = m_query.trimmed();
    // Also returns when the session has gone, leaving the current results untouched.
    if (q.size() < 2 || !m_session)
        return;
    Router *router = m_session->router();
    // Account settings have no organisation to search: their own entries are searched here.
    if (router->path().startsWith(QStringLiteral("/settings")) && router->organisationId().isEmpty()) {
        const QVariantList hits = search::settingsMatches(q);
        // The local hits are wrapped in one "settings" group so QML sees the same shape groupsFrom
        // produces; no hits gives no groups.
        setResults(hits.isEmpty()
                       ? QVariantList()
                       : QVariantList{QVariantMap{{QStringLiteral("category"), QStringLiteral("settings")},
                                                  {QStringLiteral("heading"), QStringLiteral("Settings")},
                                                  {QStringLiteral("hits"), hits}}},
                   false);
        return;
    }
    // The task is not awaited; its results arrive later through setResults.
    ask(q);
}

// The query is taken by value so it outlives the suspension; the QPointer guard tells whether this
// object was destroyed while waiting.
QCoro::Task<> GlobalSearch::ask(QString query)
{
    QPointer<GlobalSearch> guard(this);
    const std::shared_ptr<Transport> transport = m_session ? m_session->transport() : nullptr;
    if (!transport)
        co_return;
    Router *router = m_session->router();
    // Parented to this object and recorded in m_running so that a later setQuery can abort it
    // through the guarded pointer.
    auto *signal = new AbortSignal(this);
    m_running = signal;
    // Keeps the previous groups visible while loading, so the list does not blank on each
    // keystroke.
    setResults(m_groups, true);
    FetchInit init;
    init.signal = signal;
    auto asking =
        fetchJson(*transport, searchAddress(query, router->organisationId(), router->projectId()), init);
    const JsonAnswer answer = co_await std::move(asking);
    if (!guard)
        co_return;
    // Deleted later whether or not a newer request has taken over, so every signal is released
    // once its answer returns.
    signal->deleteLater();
    // A later keystroke has taken over.
    if (m_running != signal || m_query.trimmed() != query)
        co_return;
    m_running = nullptr;
    // A failed answer gives no groups, so emptyText reads "No results found." once loading ends.
    setResults(answer.ok() ? search::groupsFrom(answer.bytes) : QVariantList(), false);
}

void GlobalSearch::choose(const QVariantMap &hit)
{
    // The query is read before setOpen(false) clears it; when nothing was typed the hit's title is
    // recorded instead.
    m_recent = search::withRecent(
        m_recent, m_query.trimmed().isEmpty() ? hit.value(QStringLiteral("title")).toString() : m_query);
    // Without an account the recent list changes only in memory; otherwise it is stored as a
    // compact JSON array under the account's key.
    if (!m_account.isEmpty())
        m_store->setValue(
            recentKeyFor(m_account),
            QString::fromUtf8(
                QJsonDocument(QJsonArray::fromStringList(m_recent)).toJson(QJsonDocument::Compact)));
    Q_EMIT recentChanged();
    const QString url = hit.value(QStringLiteral("url")).toString();
    setOpen(false);
    if (!m_session || url.isEmpty())
        return;
    Router *router = m_session->router();
    // Hits are relative to the organisation or project, like the sidebar's items.
    const bool absolute =
        url.startsWith(QStringLiteral("/settings")) || url.startsWith(QStringLiteral("/dashboard"));
    // Settings hits from settingsMatches all start with /settings and are pushed as they are; any
    // other hit's url, such as "/projects/7", is appended to the router's sidebarPrefix.
    router->push(absolute ? url : router->sidebarPrefix() + url);
}

} // namespace wendox
