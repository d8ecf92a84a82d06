/*
 * Tests SavedViews against a local service, using two signed-in clients: an organisation owner and
 * a plain member. Each client has its own bridge, cookie store and HTTP plugin in a temporary
 * directory, and its transport counts the requests sent through it. Each test builds a SavedViews
 * and a RegisterTableModel on the stack, and setUp wires them to a transport, the Harbour
 * organisation and the RA-01 project. Tests use distinct table keys so views saved in one test
 * never show up in another's list. RefusingTransport stands in for a service that answers 500
 * without an error text, or for one that cannot be reached.
 */
#include "bridge.h"
#include "bridgetransport.h"
#include "cookiestore.h"
#include "faketransport.h"
#include "httpplugin.h"
#include "localservice.h"
#include "registertablemodel.h"
#include "savedviews.h"
#include "sessioncontroller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace wendox;
using namespace Qt::StringLiterals;

namespace {

const QString alex = u"alex.morgan@harbourbuild.example"_s; // Harbour owner
const QString tom = u"tom.reid@harbourbuild.example"_s;     // Harbour member

// Passes requests on to the real transport and counts them.
class CountingTransport : public test::FakeTransport {
public:
    // Forwards every call to the wrapped transport.
    explicit CountingTransport(std::shared_ptr<Transport> inner)
        : m_inner(std::move(inner))
    {}
    QString serviceBaseUrl() const override { return m_inner->serviceBaseUrl(); }
    QCoro::Task<Result<ServiceResponse>> send(ServiceRequest request) override
    {
        // Counted before forwarding, so a request that fails still counts.
        ++count;
        return m_inner->send(std::move(request));
    }
    int count = 0;

private:
    std::shared_ptr<Transport> m_inner;
};

// Every request ends with the same answer: a refusal without an `error`, or no service at all.
class RefusingTransport : public test::FakeTransport {
public:
    // When reachable is false, every send fails as if the connection were refused. When it is
    // true, every send gets a 500 with success false.
    explicit RefusingTransport(bool reachable)
        : m_reachable(reachable)
    {}
    // Only reported; the URL is never contacted.
    QString serviceBaseUrl() const override { return u"https://svc.test"_s; }
    QCoro::Task<Result<ServiceResponse>> send(ServiceRequest) override
    {
        if (!m_reachable)
            co_return Result<ServiceResponse>::failure(u"Connection refused"_s);
        ServiceResponse response;
        response.status = 500;
        // The body carries no error field, so SavedViews has to fall back to its own per-action
        // texts.
        response.body = std::make_shared<test::OneChunkBody>(QByteArray(R"({"success":false})"));
        co_return response;
    }

private:
    bool m_reachable;
};

// The client stack signed in to the local service.
struct SignedInClient {
    // Declared first, so it is destroyed last, after the stack that writes its data and cookies
    // under it.
    QTemporaryDir dir;
    std::unique_ptr<Bridge> bridge;
    std::unique_ptr<CookieStore> cookies;
    std::unique_ptr<HttpPlugin> http;
    std::shared_ptr<CountingTransport> transport;

    SignedInClient(const test::LocalService &service, const QString &email)
    {
        const AppConfig config = service.clientConfig();
        bridge = std::make_unique<Bridge>(UrlScope::forService(config.serviceBaseUrl, config.serviceDomain),
                                          FileScope(dir.path() + u"/data"_s));
        cookies = std::make_unique<CookieStore>(dir.path() + u"/.cookies"_s);
        http = std::make_unique<HttpPlugin>(*bridge, *cookies, config.sslConfiguration());
        // The HTTP plugin's handlers are reachable through the bridge under the name "http".
        bridge->registerPlugin(u"http"_s, http->handlers());
        // Requests go from the counter, through a bridge transport on the "main" channel, to the
        // service base URL.
        transport = std::make_shared<CountingTransport>(
            std::make_shared<BridgeTransport>(*bridge, u"main"_s, config.serviceBaseUrl.toString()));
        // The controller is used only to sign in and goes out of scope when the constructor ends;
        // the tests reuse the transport.
        SessionController session(transport);
        const FormAnswer answer = QCoro::waitFor(session.signIn(email, service.demoPassword(), {}, false));
        // A constructor cannot use QVERIFY, so a failed sign-in aborts the whole run.
        if (!answer.success)
            qFatal("cannot sign in as %s", qPrintable(email));
        // Reset so that tests count only their own requests, not the sign-in traffic.
        transport->count = 0;
    }
};

QList<RegisterColumn> columns()
{
    return {RegisterColumn::make(u"title"_s, u"Title"_s), RegisterColumn::make(u"status"_s, u"Status"_s)};
}

QStringList groupTitles(const SavedViews &views)
{
    QStringList out;
    // Titles come out in the order SavedViews groups them, which the tests compare exactly.
    for (const QVariant &g : views.groups())
        out << g.toMap().value(u"title"_s).toString();
    return out;
}

QStringList viewNames(const SavedViews &views)
{
    QStringList out;
    // Flattens view names group by group, so the order follows the groups.
    for (const QVariant &g : views.groups())
        for (const QVariant &v : g.toMap().value(u"views"_s).toList())
            out << v.toMap().value(u"name"_s).toString();
    return out;
}

} // namespace

class TestSavedViews : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void blankNameSendsNothing_data();
    void blankNameSendsNothing();
    void changesUpdateTheMenuInPlace();
    void groupsAndSearch();
    void failuresShowTheirTexts_data();
    void failuresShowTheirTexts();

private:
    void setUp(SavedViews &views, RegisterTableModel &model, const std::shared_ptr<Transport> &transport,
               const QString &tableKey);

    test::LocalService m_service;
    std::unique_ptr<SignedInClient> m_alex;
    std::unique_ptr<SignedInClient> m_tom;
    QString m_harbour;
    QString m_riverside;
};

void TestSavedViews::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    m_alex = std::make_unique<SignedInClient>(m_service, alex);
    m_tom = std::make_unique<SignedInClient>(m_service, tom);
    // The ids are looked up by organisation name and project code in the service's database; the
    // check below fails if either is absent.
    m_harbour =
        m_service.queryValue(u"SELECT id FROM organisations WHERE name = 'Harbour Build Co'"_s).toString();
    m_riverside = m_service.queryValue(u"SELECT id FROM projects WHERE code = 'RA-01'"_s).toString();
    QVERIFY(!m_harbour.isEmpty() && !m_riverside.isEmpty());
}

void TestSavedViews::cleanupTestCase()
{
    // Both clients are torn down before the service they talk to is stopped.
    m_alex.reset();
    m_tom.reset();
    m_service.stop();
}

// The same table key goes to the model's options and to the SavedViews, and the model gets one
// row.
void TestSavedViews::setUp(SavedViews &views, RegisterTableModel &model,
                           const std::shared_ptr<Transport> &transport, const QString &tableKey)
{
    model.setColumns(columns());
    RegisterOptions options;
    options.tableKey = tableKey;
    model.setOptions(options);
    model.setRows(QJsonArray{QJsonObject{{u"id"_s, u"1"_s}, {u"title"_s, u"A"_s}, {u"status"_s, u"Open"_s}}});
    views.setTransport(transport);
    views.setTableModel(&model);
    views.setTableKey(tableKey);
    views.setOrganisationId(m_harbour);
    views.setProjectId(m_riverside);
}

// Every row is blank once trimmed: empty, spaces only, or mixed whitespace.
void TestSavedViews::blankNameSendsNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("spaces") << u"   "_s;
    QTest::newRow("white space") << u" \t\n "_s;
}

void TestSavedViews::blankNameSendsNothing()
{
    QFETCH(QString, name);
    SavedViews views;
    RegisterTableModel model;
    setUp(views, model, m_alex->transport, u"blank"_s);
    QSignalSpy toasts(&views, &SavedViews::toastRequested);
    QVERIFY(!QCoro::waitFor(views.saveView(name, u"user"_s)));
    // A blank name is refused before any request leaves the client, and without a toast.
    QCOMPARE(m_alex->transport->count, 0);
    QCOMPARE(toasts.size(), 0);
}

void TestSavedViews::changesUpdateTheMenuInPlace()
{
    SavedViews views;
    RegisterTableModel model;
    setUp(views, model, m_alex->transport, u"lifecycle"_s);
    QSignalSpy toasts(&views, &SavedViews::toastRequested);
    const auto lastToast = [&] {
        return toasts.isEmpty() ? QVariantList() : toasts.last();
    };

    // Grouping gives the saved view a non-default configuration to store.
    model.toggleGrouping(u"status"_s);
    // The name is trimmed: "  Open items  " is saved as "Open items".
    QVERIFY(QCoro::waitFor(views.saveView(u"  Open items  "_s, u"user"_s)));
    QCOMPARE(lastToast(), (QVariantList{u"success"_s, u"View saved"_s}));
    QCOMPARE(viewNames(views), QStringList{u"Open items"_s});
    const QString id = views.views().first().value(u"id"_s).toString();
    QCOMPARE(model.activeViewId(), id); // the new view is the active one

    model.toggleSort(u"title"_s);
    // The update sends the model's current configuration, so the stored config now includes the
    // sort.
    QVERIFY(QCoro::waitFor(views.updateView(id)));
    QCOMPARE(lastToast(), (QVariantList{u"success"_s, u"View updated"_s}));
    QVERIFY(views.views().first().value(u"config"_s).toObject().contains(u"sorting"_s));

    QVERIFY(QCoro::waitFor(views.renameView(id, u" Mine "_s)));
    QCOMPARE(lastToast(), (QVariantList{u"success"_s, u"View renamed"_s}));
    QCOMPARE(viewNames(views), QStringList{u"Mine"_s});

    // What the service keeps is what the menu shows: a fresh list agrees.
    SavedViews reloaded;
    RegisterTableModel other;
    setUp(reloaded, other, m_alex->transport, u"lifecycle"_s);
    QCoro::waitFor(reloaded.fetch());
    QCOMPARE(viewNames(reloaded), QStringList{u"Mine"_s});
    // Applying the view puts the same configuration on the other model.
    reloaded.apply(id);
    QCOMPARE(other.activeViewId(), id);
    QCOMPARE(other.viewConfig(), model.viewConfig());

    QVERIFY(QCoro::waitFor(views.deleteView(id)));
    QCOMPARE(lastToast(), (QVariantList{u"success"_s, u"View deleted"_s}));
    QCOMPARE(views.count(), 0);
    QCoro::waitFor(reloaded.fetch());
    QCOMPARE(reloaded.count(), 0);
}

void TestSavedViews::groupsAndSearch()
{
    SavedViews views;
    RegisterTableModel model;
    setUp(views, model, m_alex->transport, u"groups"_s);
    // One view in each scope: user, project and organisation.
    QVERIFY(QCoro::waitFor(views.saveView(u"Mine"_s, u"user"_s)));
    QVERIFY(QCoro::waitFor(views.saveView(u"Team board"_s, u"project"_s)));
    QVERIFY(QCoro::waitFor(views.saveView(u"Company"_s, u"organisation"_s)));

    SavedViews tomViews;
    RegisterTableModel tomModel;
    setUp(tomViews, tomModel, m_tom->transport, u"groups"_s);
    QCoro::waitFor(tomViews.fetch());
    // The member sees the organisation and project views but not the owner's personal view.
    QCOMPARE(groupTitles(tomViews), (QStringList{u"Organisation"_s, u"Project"_s}));
    QCOMPARE(viewNames(tomViews), (QStringList{u"Company"_s, u"Team board"_s}));

    QCoro::waitFor(views.fetch());
    QCOMPARE(groupTitles(views), (QStringList{u"Organisation"_s, u"Project"_s, u"My Views"_s}));
    // Matching ignores case: "BOARD" finds "Team board".
    views.setFilter(u"BOARD"_s);
    QCOMPARE(viewNames(views), QStringList{u"Team board"_s});
    views.setFilter(u"nothing like it"_s);
    QVERIFY(views.groups().isEmpty());

    // A failed list leaves the menu empty.
    views.setTransport(std::make_shared<RefusingTransport>(false));
    QCoro::waitFor(views.fetch());
    QCOMPARE(views.count(), 0);
}

void TestSavedViews::failuresShowTheirTexts_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("service"); // "real", "refusing" (no error text) or "unreachable"
    QTest::addColumn<QString>("toast");

    // Members may not save to the organisation scope, so the service's own error text is shown.
    QTest::newRow("save refused by the service")
        << u"save"_s << u"real"_s
        << u"Only organisation administrators can share views with the organisation"_s;
    // An unknown id makes the service answer "View not found".
    QTest::newRow("rename of a view not found") << u"rename"_s << u"real"_s << u"View not found"_s;
    // Without an error text from the service, each action falls back to its own "Failed to ..."
    // message.
    QTest::newRow("save without an error text") << u"save"_s << u"refusing"_s << u"Failed to save view"_s;
    QTest::newRow("rename without an error text")
        << u"rename"_s << u"refusing"_s << u"Failed to rename view"_s;
    QTest::newRow("update unreachable") << u"update"_s << u"unreachable"_s << u"Failed to update view"_s;
    QTest::newRow("delete unreachable") << u"delete"_s << u"unreachable"_s << u"Failed to delete view"_s;
}

void TestSavedViews::failuresShowTheirTexts()
{
    QFETCH(QString, action);
    QFETCH(QString, service);
    QFETCH(QString, toast);

    SavedViews views;
    RegisterTableModel model;
    // The member's transport is used, so an organisation-scope save is refused.
    std::shared_ptr<Transport> transport = m_tom->transport;
    if (service != u"real")
        transport = std::make_shared<RefusingTransport>(service == u"refusing");
    setUp(views, model, transport, u"failures"_s);
    QSignalSpy toasts(&views, &SavedViews::toastRequested);

    bool ok = true;
    if (action == u"save")
        ok = QCoro::waitFor(views.saveView(u"Shared"_s, u"organisation"_s));
    else if (action == u"rename")
        ok = QCoro::waitFor(views.renameView(u"no-such-view"_s, u"New"_s));
    else if (action == u"update")
        ok = QCoro::waitFor(views.updateView(u"no-such-view"_s));
    else
        ok = QCoro::waitFor(views.deleteView(u"no-such-view"_s));
    QVERIFY(!ok);
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(toasts.first(), (QVariantList{u"error"_s, toast}));
    // No failed action adds anything to the menu.
    QCOMPARE(views.count(), 0);
}

// No windows are needed, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestSavedViews)
#include "tst_savedviews.moc"
