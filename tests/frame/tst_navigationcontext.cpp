/*
 * Drives NavigationContext, the session's router and GlobalSearch through two kinds of transport.
 * One is the local demo service through the full client stack (RealClient); the other is
 * GatedTransport, where each request waits until the test answers it, fails it or marks it
 * unreachable. gatedSession signs in by answering the first layout request. Tests then push routes
 * and answer project layout, count, set-active and search requests in a chosen order, checking
 * that late, failed or missing answers never leak one project's state into another. Each gated
 * test ends with failAll so no request stays pending.
 */
#include "bridge.h"
#include "bridgetransport.h"
#include "cookiestore.h"
#include "gatedtransport.h"
#include "globalsearch.h"
#include "httpplugin.h"
#include "localservice.h"
#include "localstore.h"
#include "navigationcontext.h"
#include "router.h"
#include "screendata.h"
#include "sessioncontroller.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace wendox;
using namespace Qt::StringLiterals;
using test::GatedTransport;

namespace {

// One user, u1, in organisation o1 with two projects: pa is not archived and pb is, which the
// archive and switching tests rely on.
const QByteArray signedInLayout =
    R"({"success":true,"id":"u1","user":{"id":"u1","organisationId":"o1","firstName":"Alex","lastName":"Morgan",)"
    R"("email":"a@x","verified":true},"header":{"organisations":[{"id":"o1","name":"Harbour"}],"projects":[)"
    R"({"projectId":"pa","organisationId":"o1","organisationName":"Harbour","name":"Alpha","isArchived":false},)"
    R"({"projectId":"pb","organisationId":"o1","organisationName":"Harbour","name":"Beta","isArchived":true}],)"
    R"("userActiveOrganisation":{"id":"o1","name":"Harbour","canCreateProjects":true}},"userSetupProgress":null})";

// The permissions text is inserted raw, so callers pass "null", "{}" or an object. archived gives
// a non-null archivedAt, and isHostOrganisation is always true.
QByteArray projectLayout(const QString &id, const QByteArray &permissions, bool archived)
{
    return R"({"success":true,"project":{"id":")" + id.toUtf8() + R"(","name":"P )" + id.toUtf8() +
           R"(","archivedAt":)" + (archived ? QByteArray(R"("2026-01-01")") : QByteArray("null")) +
           R"(},"isHostOrganisation":true,"projectPermissions":)" + permissions + "}";
}

QStringList groupTitles(const QVariantList &groups)
{
    QStringList out;
    for (const QVariant &g : groups)
        out << g.toMap().value(u"title"_s).toString();
    return out;
}

// The whole client stack against the local service.
struct RealClient {
    std::unique_ptr<Bridge> bridge;
    std::unique_ptr<CookieStore> cookies;
    std::unique_ptr<HttpPlugin> http;
    std::unique_ptr<SessionController> session;
    std::unique_ptr<NavigationContext> context;

    RealClient(const AppConfig &config, const QString &dir)
    {
        bridge = std::make_unique<Bridge>(UrlScope::forService(config.serviceBaseUrl, config.serviceDomain),
                                          FileScope(dir + u"/data"_s));
        cookies = std::make_unique<CookieStore>(dir + u"/.cookies"_s);
        http = std::make_unique<HttpPlugin>(*bridge, *cookies, config.sslConfiguration());
        // The "http" plugin is registered before the session's transport is made, so the
        // transport's requests can reach it.
        bridge->registerPlugin(u"http"_s, http->handlers());
        session = std::make_unique<SessionController>(
            std::make_shared<BridgeTransport>(*bridge, u"main"_s, config.serviceBaseUrl.toString()));
        context = std::make_unique<NavigationContext>(session.get());
    }
};

} // namespace

class TestNavigationContext : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void hostAndGuestSeeTheirOwnModules();
    void lateAnswerForAnotherProjectChangesNothing();
    void countsShowOnlyOnceCounted();
    void failedLoadNeverKeepsAnotherProjectsPermissions();
    void visitedProjectsDrawFromTheirCopies();
    void organisationSwitchIsSerialised();
    void searchWaitsAndRemembers();

private:
    std::unique_ptr<SessionController> gatedSession(const std::shared_ptr<GatedTransport> &transport,
                                                    const QByteArray &layout = signedInLayout);

    test::LocalService m_service;
    QTemporaryDir m_dir;
};

void TestNavigationContext::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void TestNavigationContext::cleanupTestCase()
{
    m_service.stop();
}

// Uninstalls the shared store and delivers deferred deletes, so objects removed with deleteLater
// in one test are gone before the next starts.
void TestNavigationContext::cleanup()
{
    LocalStore::install(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// check() sends the layout request. This waits up to 2 s for it, answers with the given layout,
// then waits up to 2 s for SignedIn, leaving the result for each test to assert.
std::unique_ptr<SessionController>
TestNavigationContext::gatedSession(const std::shared_ptr<GatedTransport> &transport,
                                    const QByteArray &layout)
{
    auto session = std::make_unique<SessionController>(transport);
    session->check();
    if (QTest::qWaitFor([&] { return transport->find(u"/api/layout"_s) != nullptr; }, 2000))
        GatedTransport::answer(transport->find(u"/api/layout"_s), 200, layout);
    const bool signedIn =
        QTest::qWaitFor([&] { return session->status() == SessionController::Status::SignedIn; }, 2000);
    Q_UNUSED(signedIn) // each test checks the status itself
    return session;
}

// For a host account and a guest account of the demo service, signs in, opens a project found by
// its name prefix, and compares the sidebar and module access. The host sees Project Settings and
// Contract Management with procurement access; the guest sees neither.
void TestNavigationContext::hostAndGuestSeeTheirOwnModules()
{
    struct Case {
        QString email;
        bool host;
    };
    for (const Case &c : {Case{u"alex.morgan@harbourbuild.example"_s, true},
                          Case{u"sam.okafor@sparkline.example"_s, false}}) {
        QTemporaryDir dir;
        RealClient client(m_service.clientConfig(), dir.path());
        const FormAnswer signedIn =
            QCoro::waitFor(client.session->signIn(c.email, m_service.demoPassword(), {}, false));
        QVERIFY(signedIn.success);
        QTRY_COMPARE(client.session->status(), SessionController::Status::SignedIn);
        QVariantMap riverside;
        // If several project names match, the last one wins, since riverside is overwritten on
        // each match.
        for (const QVariant &p : client.context->store().projects())
            if (p.toMap().value(u"name"_s).toString().startsWith(u"Riverside"_s))
                riverside = p.toMap();
        QVERIFY(!riverside.isEmpty());
        const QString address = u"/%1/%2/dashboard"_s.arg(riverside.value(u"organisationId"_s).toString(),
                                                          riverside.value(u"projectId"_s).toString());
        client.session->router()->push(address);
        // Waits up to ten seconds, since the real service answers the project layout
        // asynchronously.
        QTRY_VERIFY_WITH_TIMEOUT(!client.context->projectLayout().isEmpty(), 10000);
        const QStringList groups = groupTitles(client.context->sidebarGroups());
        QCOMPARE(groups.contains(u"Project Settings"_s), c.host);
        QCOMPARE(client.context->hasModuleAccess(u"procurement"_s) &&
                     groups.contains(u"Contract Management"_s),
                 c.host);
        QVERIFY(!client.context->isArchived());
        QCOMPARE(client.context->switcherTitle(), riverside.value(u"name"_s).toString());

        if (c.host) {
            // The archived project of the demo is read-only everywhere.
            for (const QVariant &p : client.context->store().projects()) {
                const QVariantMap project = p.toMap();
                if (!project.value(u"isArchived"_s).toBool())
                    continue;
                client.session->router()->push(u"/%1/%2/dashboard"_s.arg(
                    project.value(u"organisationId"_s).toString(), project.value(u"projectId"_s).toString()));
                // Checked right after push, before any project layout could arrive, so the value
                // comes from the header's isArchived flag.
                QVERIFY(client.context->isArchived()); // known from the header at once
                QTRY_VERIFY_WITH_TIMEOUT(!client.context->projectLayout().isEmpty(), 10000);
                // Still true once the project's own layout, with its archivedAt, has arrived.
                QVERIFY(client.context->isArchived());
            }
        }
    }
}

// Holds pa's layout request unanswered, switches to pb and answers it as archived with documents
// only, then releases pa's answer. The context must stay on pb.
void TestNavigationContext::lateAnswerForAnotherProjectChangesNothing()
{
    auto transport = std::make_shared<GatedTransport>();
    auto session = gatedSession(transport);
    QCOMPARE(session->status(), SessionController::Status::SignedIn);
    NavigationContext context(session.get());
    Router *router = session->router();

    router->push(u"/o1/pa/dashboard"_s);
    QTRY_VERIFY(transport->find(u"/api/project/o1/pa/layout"_s));
    const auto late = transport->find(u"/api/project/o1/pa/layout"_s);
    router->push(u"/o1/pb/dashboard"_s);
    QTRY_VERIFY(transport->find(u"/api/project/o1/pb/layout"_s));
    GatedTransport::answer(transport->find(u"/api/project/o1/pb/layout"_s), 200,
                           projectLayout(u"pb"_s, R"({"documents":["can_view_documents"]})", true));
    QTRY_VERIFY(!context.projectLayout().isEmpty());
    QVERIFY(context.isArchived());

    // A's answer arrives after the switch: B's permissions and archive state stand.
    GatedTransport::answer(late, 200, projectLayout(u"pa"_s, "null", false));
    // Gives the late answer time to be delivered before the checks.
    QTest::qWait(100);
    QCOMPARE(context.projectLayout().value(u"project"_s).toMap().value(u"id"_s).toString(), u"pb"_s);
    QVERIFY(context.isArchived());
    // pa's late answer carries a null map, which would grant every module; mail stays refused
    // because pb's own map is kept.
    QVERIFY(!context.hasModuleAccess(u"mail"_s));
    QVERIFY(context.hasModuleAccess(u"documents"_s));
    transport->failAll(); // nothing left waiting
    QTest::qWait(50);
}

// Sidebar badges, dashboard figures and the bottom bar's Mail badge show what
// the service counted, and nothing before or without it.
void TestNavigationContext::countsShowOnlyOnceCounted()
{
    auto transport = std::make_shared<GatedTransport>();
    auto session = gatedSession(transport);
    QCOMPARE(session->status(), SessionController::Status::SignedIn);
    NavigationContext context(session.get());
    Router *router = session->router();
    // Returns -1 when no item has the title, so a missing entry is told apart from a badge of 0.
    const auto badge = [&](const QString &title) {
        for (const QVariant &group : context.sidebarGroups())
            for (const QVariant &item : group.toMap().value(u"items"_s).toList())
                if (item.toMap().value(u"title"_s).toString() == title)
                    return item.toMap().value(u"badge"_s).toInt();
        return -1;
    };

    // With the bottom bar shown, the mail overdue count is requested alongside the badge counts.
    context.setBottomBarShown(true);
    router->push(u"/o1/pa/dashboard"_s);
    QTRY_VERIFY(transport->find(u"/api/project/o1/pa/layout"_s));
    GatedTransport::answer(transport->find(u"/api/project/o1/pa/layout"_s), 200,
                           projectLayout(u"pa"_s, "null", false));
    QTRY_VERIFY(transport->find(u"/api/project/o1/pa/badge-counts"_s));
    QTRY_VERIFY(transport->find(u"/api/project/o1/pa/mail/overdue-count"_s));
    // While both count requests are pending, no figures and no mail text are shown.
    QVERIFY(context.badgeCounts().isEmpty());
    QCOMPARE(context.mailBadgeText(), QString());

    // Only observations are counted: the other figures stay unknown.
    GatedTransport::answer(transport->find(u"/api/project/o1/pa/badge-counts"_s), 200,
                           R"({"success":true,"openObservationCount":3})");
    QTRY_VERIFY(!context.badgeCounts().isEmpty());
    QCOMPARE(context.badgeCounts(), (QVariantMap{{u"openObservationCount"_s, 3}}));
    QCOMPARE(badge(u"Observations"_s), 3);
    // My Items was not in the answer and reads as 0 in the sidebar.
    QCOMPARE(badge(u"My Items"_s), 0);
    GatedTransport::answer(transport->find(u"/api/project/o1/pa/mail/overdue-count"_s), 200,
                           R"({"success":true,"count":120})");
    // 120 is shown as "99+", the same cap as the sidebar rule.
    QTRY_COMPARE(context.mailBadgeText(), u"99+"_s);

    // Another project starts unknown; an answer without a count leaves it so.
    router->push(u"/o1/pb/dashboard"_s);
    // Cleared at once on the route change, before pb's requests are even answered.
    QCOMPARE(context.mailBadgeText(), QString());
    QVERIFY(context.badgeCounts().isEmpty());
    QTRY_VERIFY(transport->find(u"/api/project/o1/pb/mail/overdue-count"_s));
    GatedTransport::answer(transport->find(u"/api/project/o1/pb/mail/overdue-count"_s), 200,
                           R"({"success":true})");
    QTest::qWait(50);
    QCOMPARE(context.mailBadgeText(), QString());
    transport->failAll(); // nothing left waiting
    QTest::qWait(50);
}

// pa loads with an empty map, which leaves only the Dashboard group. pb's load then fails with
// 500. The context must show nothing for pb and treat its map as missing rather than reuse pa's.
void TestNavigationContext::failedLoadNeverKeepsAnotherProjectsPermissions()
{
    auto transport = std::make_shared<GatedTransport>();
    auto session = gatedSession(transport);
    QCOMPARE(session->status(), SessionController::Status::SignedIn);
    NavigationContext context(session.get());
    Router *router = session->router();

    router->push(u"/o1/pa/dashboard"_s);
    QTRY_VERIFY(transport->find(u"/api/project/o1/pa/layout"_s));
    GatedTransport::answer(transport->find(u"/api/project/o1/pa/layout"_s), 200,
                           projectLayout(u"pa"_s, "{}", false));
    QTRY_VERIFY(!context.projectLayout().isEmpty());
    QCOMPARE(groupTitles(context.sidebarGroups()), QStringList{u"Dashboard"_s});

    router->push(u"/o1/pb/documents"_s);
    QTRY_VERIFY(transport->find(u"/api/project/o1/pb/layout"_s));
    GatedTransport::answer(transport->find(u"/api/project/o1/pb/layout"_s), 500, R"({"error":"boom"})");
    QTest::qWait(50);
    QVERIFY(context.projectLayout().isEmpty());
    QVERIFY(!context.permissionMap().isValid()); // missing, never A's empty map
    // A missing map grants every module, so documents reads as allowed.
    QVERIFY(context.hasModuleAccess(u"documents"_s));

    // Back on A, its own context is still there; a failed reload of it keeps it.
    router->push(u"/o1/pa/mail"_s);
    // Back on pa, its kept layout is shown at once, before the reload is answered.
    QCOMPARE(context.projectLayout().value(u"project"_s).toMap().value(u"id"_s).toString(), u"pa"_s);
    // Waits for the fresh pa request, the one still without an answer.
    QTRY_VERIFY(transport->find(u"/api/project/o1/pa/layout"_s)->answer == std::nullopt);
    // A 503 with an empty body keeps pa's layout, and mail stays refused by pa's empty map.
    GatedTransport::answer(transport->find(u"/api/project/o1/pa/layout"_s), 503, {});
    QTest::qWait(50);
    QCOMPARE(context.projectLayout().value(u"project"_s).toMap().value(u"id"_s).toString(), u"pa"_s);
    QVERIFY(!context.hasModuleAccess(u"mail"_s));
    transport->failAll(); // nothing left waiting
    QTest::qWait(50);
}

void TestNavigationContext::visitedProjectsDrawFromTheirCopies()
{
    // The store is installed for every object created after it, including the second session and
    // context below.
    auto store = std::make_shared<LocalStore>();
    LocalStore::install(store);
    const auto projectId = [](const NavigationContext &context) {
        return context.projectLayout().value(u"project"_s).toMap().value(u"id"_s).toString();
    };
    {
        auto transport = std::make_shared<GatedTransport>();
        auto session = gatedSession(transport);
        QCOMPARE(session->status(), SessionController::Status::SignedIn);
        NavigationContext context(session.get());
        Router *router = session->router();

        router->push(u"/o1/pa/dashboard"_s);
        QTRY_VERIFY(transport->find(u"/api/project/o1/pa/layout"_s));
        GatedTransport::answer(transport->find(u"/api/project/o1/pa/layout"_s), 200,
                               projectLayout(u"pa"_s, R"({"mail":["can_view_mail"]})", false));
        QTRY_COMPARE(projectId(context), u"pa"_s);
        // "live" marks a layout taken from the service, not from a copy.
        QCOMPARE(context.projectLoad()->offline(), u"live"_s);
        // The menu's Reload loads the shown project again.
        const auto first = transport->find(u"/api/project/o1/pa/layout"_s);
        context.reloadApp();
        // Compares request pointers, so the reload is known to have sent a new request.
        QTRY_VERIFY(transport->find(u"/api/project/o1/pa/layout"_s) != first);
        GatedTransport::answer(transport->find(u"/api/project/o1/pa/layout"_s), 200,
                               projectLayout(u"pa"_s, R"({"mail":["can_view_mail"]})", false));

        // The service cannot be reached: a project never opened has nothing to show...
        router->push(u"/o1/pb/dashboard"_s);
        QTRY_VERIFY(transport->find(u"/api/project/o1/pb/layout"_s));
        // Marking the request unreachable stands for a service that cannot be reached.
        transport->find(u"/api/project/o1/pb/layout"_s)->unreachable = true;
        QTRY_COMPARE(context.projectLoad()->state(), u"notAvailable"_s);
        QVERIFY(context.projectLayout().isEmpty());

        // ...and the one opened before draws at once from its copy, then says how old it is.
        router->push(u"/o1/pa/mail"_s);
        // Checked right after push: pa's layout comes from its copy synchronously.
        QCOMPARE(projectId(context), u"pa"_s);
        QVERIFY(context.hasModuleAccess(u"mail"_s));
        QTRY_VERIFY(transport->find(u"/api/project/o1/pa/layout"_s)->answer == std::nullopt);
        transport->find(u"/api/project/o1/pa/layout"_s)->unreachable = true;
        // Once the reload is unreachable, the state stays ready and is marked cached with a time.
        QTRY_COMPARE(context.projectLoad()->offline(), u"cached"_s);
        QVERIFY(context.projectLoad()->hasCachedAt());
        QCOMPARE(context.projectLoad()->state(), u"ready"_s);
        QCOMPARE(projectId(context), u"pa"_s);
        transport->failAll();
        QTest::qWait(50);
    }

    // After a restart the copy on this machine is drawn before the service answers.
    auto transport = std::make_shared<GatedTransport>();
    auto session = gatedSession(transport);
    QCOMPARE(session->status(), SessionController::Status::SignedIn);
    NavigationContext context(session.get());
    QSignalSpy changes(&context, &NavigationContext::changed);
    session->router()->push(u"/o1/pa/dashboard"_s);
    // The copies found for the new route reach the screens in one change.
    QCOMPARE(changes.count(), 1);
    QTRY_VERIFY(transport->find(u"/api/project/o1/pa/layout"_s));
    // pa's layout and mail access are shown although its layout request was never answered.
    QCOMPARE(projectId(context), u"pa"_s);
    QVERIFY(context.hasModuleAccess(u"mail"_s));
    transport->failAll();
    QTest::qWait(50);
}

void TestNavigationContext::organisationSwitchIsSerialised()
{
    auto transport = std::make_shared<GatedTransport>();
    auto session = gatedSession(transport);
    QCOMPARE(session->status(), SessionController::Status::SignedIn);
    NavigationContext context(session.get());
    // Holds a screen copy under the "wendox:swr:" prefix and an unrelated setting, so the test can
    // show that only the copies are removed.
    auto store = std::make_shared<LocalStore>();
    store->setValue(u"wendox:swr:user-dashboard"_s, u"{}"_s);
    store->setValue(u"theme"_s, u"dark"_s);
    LocalStore::install(store);
    QSignalSpy toasts(&context, &NavigationContext::toastRequested);
    // A screen's copy held by the screen-data layer, in memory and in the store.
    ScreenData *data = ScreenData::forSession(session.get());
    // Each load returns the same fixed rows, so the first fresh load fills the copy and the second
    // reports cached.
    const auto returning = [](QPointer<AbortSignal>) -> QCoro::Task<NativeData> {
        co_return NativeData::of(QJsonObject{{u"rows"_s, QJsonArray{u"o1 row"_s}}});
    };
    ScreenData::Load seen = data->loadScreenData(u"rfis:p1"_s, returning, {});
    QCoro::waitFor(std::move(seen.fresh));
    QVERIFY(data->loadScreenData(u"rfis:p1"_s, returning, {}).cached);

    // The active organisation: nothing is sent.
    context.switchOrganisation(u"o1"_s);
    QTest::qWait(30);
    QVERIFY(!transport->find(u"set-active"_s));

    // o2 differs from the active organisation, so a set-active request is sent and the switching
    // flag is raised.
    context.switchOrganisation(u"o2"_s);
    QTRY_VERIFY(transport->find(u"set-active"_s));
    QVERIFY(context.switchingOrganisation());
    context.switchOrganisation(u"o3"_s); // ignored while the first runs
    QTest::qWait(30);
    QCOMPARE(std::count_if(transport->requests.cbegin(), transport->requests.cend(),
                           [](const auto &r) { return r->url.contains(u"set-active"_s); }),
             1);
    // The request body names o2, not the later o3.
    QCOMPARE(
        QJsonDocument::fromJson(transport->find(u"set-active"_s)->body).object().value(u"organisationId"_s),
        QJsonValue(u"o2"_s));
    GatedTransport::answer(
        transport->find(u"set-active"_s), 200,
        R"({"message":"Switched to Sparkline","organisationId":"o2","organisationName":"S"})");
    // The toast's second argument is the service's message and its first is the tone, which the
    // refusal case checks as "error".
    QTRY_COMPARE(toasts.size(), 1);
    QCOMPARE(toasts.at(0).at(1).toString(), u"Switched to Sparkline"_s);
    // A successful switch sends the router to the root dashboard.
    QCOMPARE(session->router()->path(), u"/dashboard"_s);
    // Screen copies are cleared, the ones in memory too; other settings stay.
    QVERIFY(store->keys(u"wendox:swr:"_s).isEmpty());
    QVERIFY(!data->loadScreenData(u"rfis:p1"_s, returning, {}).cached);
    QCOMPARE(store->value(u"theme"_s), std::optional<QString>(u"dark"_s));
    QTRY_VERIFY(transport->requests.last()->url.endsWith(u"/api/layout"_s)); // "app:layout" reloads

    // A refusal: the service's error as a toast.
    GatedTransport::answer(transport->requests.last(), 200, signedInLayout);
    // The switching flag clears only once the reloaded layout has been answered.
    QTRY_VERIFY(!context.switchingOrganisation());
    context.switchOrganisation(u"o9"_s);
    // The earlier set-active was answered, so this waits for the new, unanswered one.
    QTRY_VERIFY(transport->find(u"set-active"_s) && !transport->find(u"set-active"_s)->answer);
    GatedTransport::answer(transport->find(u"set-active"_s), 403, R"({"error":"Not a member"})");
    QTRY_COMPARE(toasts.size(), 2);
    QCOMPARE(toasts.at(1).at(0).toString(), u"error"_s);
    QCOMPARE(toasts.at(1).at(1).toString(), u"Not a member"_s);
    transport->failAll(); // nothing left waiting
    QTest::qWait(50);
}

// Sets a 60 ms debounce on a project route, then checks that single characters send nothing, that
// quick keystrokes make one request, and that chosen hits navigate under the route prefix. It also
// checks that recent queries are stored per signed-in user and that the account settings route
// searches locally.
void TestNavigationContext::searchWaitsAndRemembers()
{
    auto transport = std::make_shared<GatedTransport>();
    auto session = gatedSession(transport);
    QCOMPARE(session->status(), SessionController::Status::SignedIn);
    // The layout is asked for as JSON.
    QCOMPARE(transport->find(u"/api/layout"_s)->headers.value(u"Accept"), u"application/json"_s);
    LocalStore store;
    GlobalSearch search(session.get(), &store);
    search.setDebounce(60);
    session->router()->push(u"/o1/pa/dashboard"_s);
    const auto searches = [&] {
        return std::count_if(transport->requests.cbegin(), transport->requests.cend(),
                             [](const auto &r) { return r->url.contains(u"/api/search"_s); });
    };

    search.setQuery(u"p"_s);
    QTest::qWait(120);
    QCOMPARE(searches(), 0); // one character sends nothing
    search.setQuery(u"pu"_s);
    search.setQuery(u"pum"_s);
    search.setQuery(u"pump"_s);
    // Three keystrokes within the debounce make only the last query, "pump", reach the service.
    QTRY_COMPARE(searches(), 1);
    QTest::qWait(120);
    QCOMPARE(searches(), 1); // the keystrokes were one query
    const auto request = transport->find(u"/api/search"_s);
    // The query carries the route's organisation and project as parameters.
    QVERIFY(request->url.contains(u"q=pump"_s));
    QVERIFY(request->url.contains(u"organisationId=o1"_s));
    QVERIFY(request->url.contains(u"projectId=pa"_s));
    // While the request is pending, the empty text reads "Searching...".
    QCOMPARE(search.emptyText(), u"Searching..."_s);
    GatedTransport::answer(
        request, 200,
        R"({"results":{"directory":[{"id":"1","title":"Pump Co","url":"/directory?user=1"}]}})");
    QTRY_COMPARE(search.groups().size(), 1);

    // The hit's URL "/directory?user=1" is resolved under the current project, giving
    // "/o1/pa/directory?user=1".
    search.choose(search.groups().first().toMap().value(u"hits"_s).toList().first().toMap());
    QCOMPARE(session->router()->address(), u"/o1/pa/directory?user=1"_s);
    search.setQuery(u"pump"_s);
    // Choosing again with the same query leaves one "pump" in the recent list.
    search.choose({{u"url"_s, u"/directory"_s}});
    QCOMPARE(search.recent(), QStringList{u"pump"_s});
    // A new GlobalSearch reading the same store gets the remembered queries.
    GlobalSearch again(session.get(), &store);
    QCOMPARE(again.recent(), QStringList{u"pump"_s});
    // The next account to sign in on this computer gets none of them, and the first gets them back.
    const auto signInAs = [&](const char *userId) {
        const auto previous = transport->find(u"/api/layout"_s);
        session->check();
        QTRY_VERIFY(transport->find(u"/api/layout"_s) != previous);
        GatedTransport::answer(
            transport->find(u"/api/layout"_s), 200,
            QByteArray(signedInLayout).replace(R"("id":"u1")", QByteArray(R"("id":")") + userId + '"'));
        QTRY_COMPARE(session->user().value(u"id"_s).toString(), QString::fromLatin1(userId));
    };
    signInAs("u2");
    // Both an existing search object and a new one see an empty list for u2.
    QCOMPARE(again.recent(), QStringList());
    QCOMPARE(GlobalSearch(session.get(), &store).recent(), QStringList());
    signInAs("u1");
    QCOMPARE(again.recent(), QStringList{u"pump"_s});

    // Account settings search their own entries, without the service.
    session->router()->push(u"/settings/account/profile"_s);
    const auto before = searches();
    again.setDebounce(10);
    // On the settings route the query is matched locally, so the request count stays as before.
    again.setQuery(u"password"_s);
    QTRY_COMPARE(again.groups().size(), 1);
    QCOMPARE(searches(), before);
    transport->failAll(); // nothing left waiting
    QTest::qWait(50);
}

QTEST_MAIN(TestNavigationContext)
#include "tst_navigationcontext.moc"
