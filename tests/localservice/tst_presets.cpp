/*
 * Drives a locally started service over HTTP to check how saved data-table views (presets) enforce
 * scope, visibility and change rights across two organisations and two projects. Each signed-in
 * user gets one cached client, and the real organisation and project ids are learned once in
 * initTestCase and reached through short names via id(). The create and names helpers build the
 * POST body and the list query that every test uses. Each test uses its own table key, so views
 * made by one row or test stay out of another's lists.
 */
#include "localservice.h"
#include "serviceclient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUrlQuery>
#include <map>
#include <memory>

using namespace Qt::StringLiterals;
using wendox::test::LocalService;
using wendox::test::ServiceClient;

namespace {

const QString alex = u"alex.morgan@harbourbuild.example"_s; // Harbour owner, on both projects
const QString priya = u"priya.shah@harbourbuild.example"_s; // Harbour administrator, on both projects
const QString tom = u"tom.reid@harbourbuild.example"_s;     // Harbour member, on Riverside only
const QString sam = u"sam.okafor@sparkline.example"_s;      // Sparkline owner, guest on Riverside
const QString jo = u"jo.tanaka@sparkline.example"_s;        // Sparkline member, guest on Riverside

} // namespace

// Qt Test runs these slots in order: initTestCase, then each test once per data row, then
// cleanupTestCase; the service and cached clients live across all of them.
class TestPresets : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void createChecksScopeAndAccess_data();
    void createChecksScopeAndAccess();
    void listShowsOnlyVisibleViews_data();
    void listShowsOnlyVisibleViews();
    void onlyCreatorOrAdministratorChanges_data();
    void onlyCreatorOrAdministratorChanges();

private:
    // Gives the signed-in client for an email, creating and signing it in on first use so later
    // calls reuse the same session.
    ServiceClient &client(const QString &email);
    // Falls back to the name itself when no id is known, so a string that is not a learned short
    // name is sent to the service unchanged.
    QString id(const QString &name) const { return m_ids.value(name, name); }
    // Creates a view as `email`; gives its id, or the status when refused.
    ServiceClient::Reply create(const QString &email, const QString &tableKey, const QString &name,
                                const QString &scope, const QString &organisation, const QString &project);
    // Lists the view names the given user sees for a table in server order; when status is
    // non-null it also receives the HTTP status, which is the only sign of a refusal since a
    // refused list just yields no names.
    QStringList names(const QString &email, const QString &tableKey, const QString &organisation,
                      const QString &project, int *status = nullptr);

    LocalService m_service;
    // Keyed by email; the unique_ptr keeps each client at a fixed address, so references handed
    // out by client() stay valid as the map grows.
    std::map<QString, std::unique_ptr<ServiceClient>> m_clients;
    QHash<QString, QString> m_ids; // demo organisation and project ids by short name
};

ServiceClient &TestPresets::client(const QString &email)
{
    // operator[] inserts an empty pointer for a new email, which the check below then fills.
    auto &c = m_clients[email];
    if (!c) {
        c = std::make_unique<ServiceClient>(m_service.clientConfig());
        // A failed sign-in aborts the whole run rather than one row, since every later call would
        // fail for the same reason.
        if (!c->signIn(email, m_service.demoPassword()))
            qFatal("cannot sign in as %s", qPrintable(email));
    }
    return *c;
}

ServiceClient::Reply TestPresets::create(const QString &email, const QString &tableKey, const QString &name,
                                         const QString &scope, const QString &organisation,
                                         const QString &project)
{
    // The grouping config is fixed so tests can check it survives creation and learn whether an
    // update replaced it.
    QJsonObject body{{u"name"_s, name},
                     {u"scope"_s, scope},
                     {u"tableKey"_s, tableKey},
                     {u"config"_s, QJsonObject{{u"grouping"_s, QJsonArray{u"status"_s}}}}};
    // An empty organisation or project is sent as JSON null rather than left out, so the service
    // sees the key with no value.
    body.insert(u"organisationId"_s, organisation.isEmpty() ? QJsonValue() : QJsonValue(id(organisation)));
    body.insert(u"projectId"_s, project.isEmpty() ? QJsonValue() : QJsonValue(id(project)));
    return client(email).post(u"/api/data-table-presets"_s, body);
}

QStringList TestPresets::names(const QString &email, const QString &tableKey, const QString &organisation,
                               const QString &project, int *status)
{
    QUrlQuery query;
    query.addQueryItem(u"tableKey"_s, tableKey);
    // Empty filters are left out of the query entirely, unlike create(), which sends null.
    if (!organisation.isEmpty())
        query.addQueryItem(u"organisationId"_s, id(organisation));
    if (!project.isEmpty())
        query.addQueryItem(u"projectId"_s, id(project));
    const ServiceClient::Reply reply =
        client(email).get(u"/api/data-table-presets?"_s + query.toString(QUrl::FullyEncoded));
    if (status)
        *status = reply.status;
    QStringList out;
    // A reply without a data array yields an empty list, which matches the expected empty names on
    // refused rows.
    for (const QJsonValue &v : reply.json.value(u"data"_s).toArray())
        out << v.toObject().value(u"name"_s).toString();
    return out;
}

void TestPresets::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    // The demo's ids are random per seed: learn them from the host's header.
    const QJsonObject header = client(alex).get(u"/api/layout"_s).json.value(u"header"_s).toObject();
    for (const QJsonValue &p : header.value(u"projects"_s).toArray()) {
        const QJsonObject project = p.toObject();
        // The short name is the project name's first word in lower case, so a name starting
        // "Riverside" is stored as "riverside".
        m_ids.insert(project.value(u"name"_s).toString().section(u' ', 0, 0).toLower(),
                     project.value(u"projectId"_s).toString());
        // Each project writes the same host organisation id here, so the repeated insert only
        // overwrites it with one value.
        m_ids.insert(u"harbour"_s, project.value(u"organisationId"_s).toString());
    }
    // The guest organisation is not in the host's header, so its id comes from the guest owner's
    // own user record.
    m_ids.insert(u"sparkline"_s, client(sam)
                                     .get(u"/api/layout"_s)
                                     .json.value(u"user"_s)
                                     .toObject()
                                     .value(u"organisationId"_s)
                                     .toString());
    // Two projects plus two organisations make four; two projects sharing a first word would
    // collapse into one key and fail here.
    QCOMPARE(m_ids.size(), 4);
}

void TestPresets::cleanupTestCase()
{
    // A non-zero result from stop() fails the run even when every test passed.
    QCOMPARE(m_service.stop(), 0);
}

void TestPresets::createChecksScopeAndAccess_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("organisation");
    QTest::addColumn<QString>("project");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("savedName");

    QTest::newRow("own view, name trimmed")
        << tom << u"  Mine  "_s << u"user"_s << u"harbour"_s << u"riverside"_s << 200 << u"Mine"_s;
    QTest::newRow("owner shares with organisation")
        << alex << u"Org"_s << u"organisation"_s << u"harbour"_s << u"riverside"_s << 200 << u"Org"_s;
    QTest::newRow("administrator shares with organisation")
        << priya << u"Org"_s << u"organisation"_s << u"harbour"_s << QString() << 200 << u"Org"_s;
    QTest::newRow("member cannot share with organisation")
        << tom << u"Org"_s << u"organisation"_s << u"harbour"_s << QString() << 403 << QString();
    QTest::newRow("guest cannot share with host organisation")
        << sam << u"Org"_s << u"organisation"_s << u"harbour"_s << u"riverside"_s << 403 << QString();
    QTest::newRow("guest shares with project")
        << sam << u"Team"_s << u"project"_s << u"harbour"_s << u"riverside"_s << 200 << u"Team"_s;
    QTest::newRow("non-member cannot share with project")
        << tom << u"Team"_s << u"project"_s << u"harbour"_s << u"northgate"_s << 403 << QString();
    QTest::newRow("project scope needs a project")
        << alex << u"Team"_s << u"project"_s << u"harbour"_s << QString() << 400 << QString();
    QTest::newRow("own view elsewhere refused")
        << jo << u"Mine"_s << u"user"_s << u"harbour"_s << u"northgate"_s << 403 << QString();
    QTest::newRow("blank name") << alex << u"   "_s << u"user"_s << u"harbour"_s << QString() << 400
                                << QString();
    QTest::newRow("unknown scope") << alex << u"X"_s << u"everyone"_s << u"harbour"_s << QString() << 400
                                   << QString();
}

void TestPresets::createChecksScopeAndAccess()
{
    QFETCH(QString, email);
    QFETCH(QString, name);
    QFETCH(QString, scope);
    QFETCH(QString, organisation);
    QFETCH(QString, project);
    QFETCH(int, status);
    QFETCH(QString, savedName);

    const ServiceClient::Reply reply = create(
        email, u"create."_s + QString::fromUtf8(QTest::currentDataTag()), name, scope, organisation, project);
    QCOMPARE(reply.status, status);
    // The success flag must agree with the status: true only on 200.
    QCOMPARE(reply.json.value(u"success"_s).toBool(), status == 200);
    if (status != 200) {
        // Every refusal must carry a non-empty error message.
        QVERIFY(!reply.json.value(u"error"_s).toString().isEmpty());
        return;
    }
    const QJsonObject view = reply.json.value(u"data"_s).toObject();
    QCOMPARE(view.value(u"name"_s).toString(), savedName);
    QCOMPARE(view.value(u"scope"_s).toString(), scope);
    // The config is checked to show the body's nested grouping array is stored and returned
    // intact.
    QCOMPARE(view.value(u"config"_s).toObject().value(u"grouping"_s).toArray(), QJsonArray{u"status"_s});
    QVERIFY(!view.value(u"id"_s).toString().isEmpty());
}

void TestPresets::listShowsOnlyVisibleViews_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("organisation");
    QTest::addColumn<QString>("project");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("names");

    // Shared views first (organisation, then project), then the caller's own.
    QTest::newRow("owner in Riverside") << alex << u"harbour"_s << u"riverside"_s << 200
                                        << QStringList{u"Alex org"_s, u"Tom team"_s, u"Alex own"_s};
    QTest::newRow("member in Riverside") << tom << u"harbour"_s << u"riverside"_s << 200
                                         << QStringList{u"Alex org"_s, u"Tom team"_s, u"Tom own"_s};
    QTest::newRow("guest sees the project's, not the host's")
        << sam << u"harbour"_s << u"riverside"_s << 200 << QStringList{u"Tom team"_s};
    QTest::newRow("owner in Northgate")
        << alex << u"harbour"_s << u"northgate"_s << 200 << QStringList{u"Alex org"_s, u"Priya team"_s};
    QTest::newRow("member in organisation only")
        << tom << u"harbour"_s << QString() << 200 << QStringList{u"Alex org"_s};
    QTest::newRow("not a member of Northgate")
        << tom << u"harbour"_s << u"northgate"_s << 403 << QStringList();
    QTest::newRow("another organisation") << jo << u"sparkline"_s << QString() << 200 << QStringList();
}

void TestPresets::listShowsOnlyVisibleViews()
{
    QFETCH(QString, email);
    QFETCH(QString, organisation);
    QFETCH(QString, project);
    QFETCH(int, status);
    QFETCH(QStringList, names);

    const QString key = u"list"_s;
    // All rows share the key "list", so seeding happens on the first row only; the owner seeing
    // nothing in Riverside means nothing has been created yet.
    if (this->names(alex, key, u"harbour"_s, u"riverside"_s).isEmpty()) {
        QCOMPARE(create(alex, key, u"Alex own"_s, u"user"_s, u"harbour"_s, u"riverside"_s).status, 200);
        QCOMPARE(create(tom, key, u"Tom own"_s, u"user"_s, u"harbour"_s, u"riverside"_s).status, 200);
        QCOMPARE(create(tom, key, u"Tom team"_s, u"project"_s, u"harbour"_s, u"riverside"_s).status, 200);
        QCOMPARE(create(alex, key, u"Alex org"_s, u"organisation"_s, u"harbour"_s, u"riverside"_s).status,
                 200);
        // Northgate is archived: sharing a view there is a change to the project and refused.
        // The view its team shared before the archive is stored directly.
        QCOMPARE(create(priya, key, u"Priya team"_s, u"project"_s, u"harbour"_s, u"northgate"_s).status, 403);
        // Binding rows: table key, host organisation id, archived project id and the creator's
        // email, whose user id becomes created_by through the SELECT.
        QVERIFY(m_service.execute(
            u"INSERT INTO data_table_presets (id, name, scope, table_key, organisation_id, project_id,"
            " created_by, config, created_at, updated_at) SELECT 'priyateam', 'Priya team', 'project', ?, ?, "
            "?,"
            " id, '{}', '2026-01-01', '2026-01-01' FROM users WHERE email = ?"_s,
            {key, id(u"harbour"_s), id(u"northgate"_s), priya}));
        // Another table's views never show.
        QCOMPARE(create(alex, u"other"_s, u"Other"_s, u"organisation"_s, u"harbour"_s, {}).status, 200);
    }
    // Starts at zero so a missing status write cannot pass as an expected status.
    int answered = 0;
    QCOMPARE(this->names(email, key, organisation, project, &answered), names);
    QCOMPARE(answered, status);
}

void TestPresets::onlyCreatorOrAdministratorChanges_data()
{
    QTest::addColumn<QString>("creator");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("actor");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("status");

    QTest::newRow("creator renames") << tom << u"project"_s << tom << QByteArray("rename") << 200;
    QTest::newRow("creator updates") << tom << u"user"_s << tom << QByteArray("update") << 200;
    QTest::newRow("creator deletes") << sam << u"project"_s << sam << QByteArray("DELETE") << 200;
    QTest::newRow("administrator renames a project view")
        << tom << u"project"_s << priya << QByteArray("rename") << 200;
    QTest::newRow("administrator deletes an organisation view")
        << alex << u"organisation"_s << priya << QByteArray("DELETE") << 200;
    QTest::newRow("project member cannot rename")
        << tom << u"project"_s << sam << QByteArray("rename") << 403;
    QTest::newRow("project member cannot update") << tom << u"project"_s << jo << QByteArray("update") << 403;
    QTest::newRow("project member cannot delete")
        << sam << u"project"_s << tom << QByteArray("DELETE") << 403;
    QTest::newRow("organisation member cannot delete")
        << alex << u"organisation"_s << tom << QByteArray("DELETE") << 403;
    QTest::newRow("another's own view is not found")
        << tom << u"user"_s << alex << QByteArray("DELETE") << 404;
    QTest::newRow("administrator cannot touch another's own view")
        << tom << u"user"_s << priya << QByteArray("rename") << 404;
}

void TestPresets::onlyCreatorOrAdministratorChanges()
{
    QFETCH(QString, creator);
    QFETCH(QString, scope);
    QFETCH(QString, actor);
    QFETCH(QByteArray, method);
    QFETCH(int, status);

    // A per-row key means the creator's later list holds just this row's view, which is what the
    // single-view checks below rely on.
    const QString key = u"change."_s + QString::fromUtf8(QTest::currentDataTag());
    const ServiceClient::Reply created =
        create(creator, key, u"Before"_s, scope, u"harbour"_s, u"riverside"_s);
    // The reply body is printed if creation fails, since nothing below means anything without the
    // view.
    QVERIFY2(created.status == 200, created.body.constData());
    const QString viewId = created.json.value(u"data"_s).toObject().value(u"id"_s).toString();
    // The URL is built by the actor's client, which is the one that then sends the request.
    const QUrl url = client(actor).url(u"/api/data-table-presets/"_s + viewId);

    ServiceClient::Reply reply;
    // The rename sends " After " with spaces; a successful rename is expected to be stored trimmed
    // as "After".
    if (method == "rename")
        reply = client(actor).send("PATCH", url, R"({"name":" After "})");
    else if (method == "update")
        reply = client(actor).send("PATCH", url, R"({"config":{"sorting":[{"id":"title","desc":true}]}})");
    else
        reply = client(actor).send("DELETE", url);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.json.value(u"success"_s).toBool(), status == 200);

    // What the creator sees afterwards.
    QUrlQuery query;
    query.addQueryItem(u"tableKey"_s, key);
    query.addQueryItem(u"organisationId"_s, id(u"harbour"_s));
    query.addQueryItem(u"projectId"_s, id(u"riverside"_s));
    const QJsonArray views = client(creator)
                                 .get(u"/api/data-table-presets?"_s + query.toString(QUrl::FullyEncoded))
                                 .json.value(u"data"_s)
                                 .toArray();
    // Only a successful delete empties the creator's list; a refused delete must leave the view in
    // place.
    const bool deleted = status == 200 && method == "DELETE";
    QCOMPARE(views.size(), deleted ? 0 : 1);
    if (deleted)
        return;
    const QJsonObject view = views.first().toObject();
    QCOMPARE(view.value(u"name"_s).toString(),
             status == 200 && method == "rename" ? u"After"_s : u"Before"_s);
    const bool updated = status == 200 && method == "update";
    // A successful update replaces the whole config: sorting appears and the created grouping is
    // gone; otherwise grouping stays and sorting is absent.
    QCOMPARE(view.value(u"config"_s).toObject().contains(u"sorting"_s), updated);
    QCOMPARE(view.value(u"config"_s).toObject().contains(u"grouping"_s), !updated);
}

QTEST_GUILESS_MAIN(TestPresets)
#include "tst_presets.moc"
