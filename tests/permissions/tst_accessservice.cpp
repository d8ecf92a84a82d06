// Access control of the local service: every route's requirement, the
// permission templates and their assignments, against the real service.
#include "core/database.h"
#include "core/permissions.h"
#include "core/service.h"
#include "localservice.h"
#include "serviceclient.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <map>
#include <memory>

using namespace Qt::StringLiterals;
using wendox::test::LocalService;
using wendox::test::ServiceClient;
namespace svc = wendox::service;

namespace {

const QString alex = u"alex.morgan@harbourbuild.example"_s;  // Harbour owner (full access)
const QString priya = u"priya.shah@harbourbuild.example"_s;  // Harbour administrator
const QString tom = u"tom.reid@harbourbuild.example"_s;      // Harbour member, Site Supervisor on Riverside
const QString lena = u"lena.fischer@harbourbuild.example"_s; // Harbour member, also Sparkline's
const QString sam = u"sam.okafor@sparkline.example"_s; // Sparkline owner, guest Subcontractor on Riverside

// Flattens a JSON array of strings into a list. A value that is not an array gives an empty list,
// so a missing module key in a permission map reads as holding no names.
QStringList names(const QJsonValue &list)
{
    QStringList out;
    for (const QJsonValue &v : list.toArray())
        out << v.toString();
    return out;
}

// Turns a catalogue entry's id into a QString, for example to store it in
// template_permissions.permission_id.
QString id(const svc::Permission &p)
{
    return QString::fromStdString(p.id);
}

} // namespace

// Declared as a metatype so a Requirement can be a QTest data column in
// unknownPermissionStopsTheService_data.
Q_DECLARE_METATYPE(wendox::service::Requirement)

class TestAccessService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void everyRouteStatesItsRequirement();
    void unknownPermissionStopsTheService_data();
    void unknownPermissionStopsTheService();
    void memberWithoutTheRoutePermissionIsRefused_data();
    void memberWithoutTheRoutePermissionIsRefused();
    void catalogueComesFromTheService();
    void guestsNeverReceiveHostOnlyPermissions();
    void templateNamedOwnerGrantsOnlyItsTicks_data();
    void templateNamedOwnerGrantsOnlyItsTicks();
    void templateFieldsAreChecked_data();
    void templateFieldsAreChecked();
    void foreignIdsAreRefused_data();
    void foreignIdsAreRefused();
    void baseTemplateIsReadOnlyFromAProject_data();
    void baseTemplateIsReadOnlyFromAProject();
    void archivedProjectNamedOnlyInTheBodyIsRefused_data();
    void archivedProjectNamedOnlyInTheBodyIsRefused();
    void fullAccessTemplateIsFixed_data();
    void fullAccessTemplateIsFixed();
    void lastFullAccessHolderKeepsIt();
    void switchingActiveOrganisationLeavesHostStatus();
    void assignmentShowsInTheNextLayout();
    void changedTicksShowInTheNextLayout();
    void deletingAnAssignedTemplateKeepsTheMember();
    void permissionScreensDescribeTemplatesAndPeople();
    void searchFindsTemplatesForThoseWhoMayViewThem_data();
    void searchFindsTemplatesForThoseWhoMayViewThem();
    void dataFolderOfTheLastReleaseUpgrades();

private:
    // Returns the signed-in client for an address, making it on first use and keeping it in
    // m_clients, so each account signs in once for the whole run.
    ServiceClient &client(const QString &email);
    // Looks up a demo id by key such as "org:harbour" or "user:tom".
    QString v(const QString &key) const;
    // First value of a query on the running service's database, as a string.
    QString scalar(const QString &sql) const { return m_service.queryValue(sql).toString(); }
    // Every stored row but the request log and sessions, hashed: "nothing changed" is an equal digest.
    QByteArray snapshot() const;
    // Sends one request as the given account; GET and DELETE go without a body.
    ServiceClient::Reply send(const QString &email, const QByteArray &method, const QString &path,
                              const QJsonObject &body = {});
    // Fetches the project layout as the given account, by default for the project keyed
    // "project:riverside".
    QJsonObject projectLayout(const QString &email, const QString &project = u"riverside"_s);
    // A template of Harbour holding `granted` of the scope (made in `projectKey`'s project when given).
    QString makeTemplate(svc::Scope scope, const QStringList &granted, const QString &projectKey = {});
    void assign(svc::Scope scope, const QString &email, const QString &templateId);

    // The running service every test talks to. Its database persists from test to test, so a test
    // that reassigns a member's template puts the original back before it ends.
    LocalService m_service;
    QTemporaryDir m_inProcessDir;
    std::unique_ptr<svc::Service> m_inProcess; // for its route list only; never serves
    // One signed-in client per email address, made on demand by client().
    std::map<QString, std::unique_ptr<ServiceClient>> m_clients;
    QHash<QString, QString> m_ids; // "org:harbour", "project:riverside", "user:tom", "template:Subcontractor"
    // Tom's templates at the start, keyed "project" (in Riverside) and "organisation" (in
    // Harbour), so tests can restore them after reassigning him.
    QHash<QString, QString> m_originalTemplates;
};

ServiceClient &TestAccessService::client(const QString &email)
{
    // operator[] inserts an empty pointer for a new address, which the check below then fills.
    auto &c = m_clients[email];
    if (!c) {
        c = std::make_unique<ServiceClient>(m_service.clientConfig());
        // A failed sign-in stops the whole run, because every later request as that account would
        // fail for an unrelated reason.
        if (!c->signIn(email, m_service.demoPassword()))
            qFatal("cannot sign in as %s", qPrintable(email));
    }
    return *c;
}

QString TestAccessService::v(const QString &key) const
{
    // A missing key is fatal rather than yielding an empty id, so a mistyped key in a data row
    // cannot pass as an "unknown id" case.
    if (!m_ids.contains(key))
        qFatal("no demo id for %s", qPrintable(key));
    return m_ids.value(key);
}

ServiceClient::Reply TestAccessService::send(const QString &email, const QByteArray &method,
                                             const QString &path, const QJsonObject &body)
{
    ServiceClient &c = client(email);
    // Every other method sends the body as compact JSON. An empty QJsonObject still goes out as
    // "{}", not as no body.
    return c.send(method, c.url(path),
                  method == "GET" || method == "DELETE" ? QByteArray()
                                                        : QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QJsonObject TestAccessService::projectLayout(const QString &email, const QString &project)
{
    const auto r = send(email, "GET",
                        u"/api/project/%1/%2/layout"_s.arg(v(u"org:harbour"_s), v(u"project:"_s + project)));
    // A failed layout is only logged, and its JSON is still returned. The caller's comparisons
    // then fail, with the status and body already printed.
    if (r.status != 200)
        qWarning() << "layout" << r.status << r.body;
    return r.json;
}

QByteArray TestAccessService::snapshot() const
{
    // A fresh connection name on each call keeps repeated snapshots from clashing over one named
    // Qt connection.
    const QString name = QUuid::createUuid().toString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(m_service.databaseFile());
        // Opened read-only, so taking a snapshot cannot itself change what it measures.
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
        if (!db.open())
            qFatal("cannot open the service's database");
        QStringList tables;
        // Tables are taken in name order so two snapshots hash the same data in the same sequence.
        // The tables named here are left out, so only changes to the other tables make two
        // snapshots differ.
        QSqlQuery list(u"SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT IN"
                       " ('request_log', 'sessions', 'login_failures', 'sqlite_sequence') ORDER BY name"_s,
                       db);
        while (list.next())
            tables << list.value(0).toString();
        for (const QString &table : tables) {
            // The table name goes into the hash too, so the same values under another table give
            // another digest.
            hash.addData(table.toUtf8());
            QSqlQuery rows(u"SELECT * FROM \"%1\""_s.arg(table), db);
            while (rows.next())
                for (int i = 0; i < rows.record().count(); ++i)
                    hash.addData(rows.value(i).toString().toUtf8() + '\x1f');
        }
    }
    QSqlDatabase::removeDatabase(name);
    return hash.result();
}

QString TestAccessService::makeTemplate(svc::Scope scope, const QStringList &granted,
                                        const QString &projectKey)
{
    // An id of "t" plus the first 20 hex digits of a new UUID, unique across calls within the run.
    const QString templateId = u"t"_s + QUuid::createUuid().toString(QUuid::Id128).left(20);
    const bool project = scope == svc::Scope::Project;
    // Written straight into the database, bypassing the service's own checks. A project template
    // with no project key is stored with no project and marked as a base template, which projects
    // inherit; with a key it belongs to that project and is not a base template.
    if (!m_service.execute(u"INSERT INTO permission_templates (id, organisation_id, project_id, scope, name,"
                           " is_base_template, created_at) VALUES (?, ?, ?, ?, ?, ?, '2026-11-03')"_s,
                           {templateId, v(u"org:harbour"_s),
                            projectKey.isEmpty() ? QVariant() : QVariant(v(u"project:"_s + projectKey)),
                            project ? u"project"_s : u"organisation"_s, u"Fixture "_s + templateId,
                            project && projectKey.isEmpty()}))
        qFatal("cannot make a template");
    // Each name must exist in the catalogue of the given scope. It is stored under its catalogue
    // id, with value 1, so an unknown name is fatal rather than silently stored.
    for (const QString &name : granted) {
        const svc::Permission *p = svc::findPermission(scope, name.toStdString());
        if (!p)
            qFatal("no permission %s", qPrintable(name));
        m_service.execute(
            u"INSERT INTO template_permissions (template_id, permission_id, value) VALUES (?, ?, 1)"_s,
            {templateId, id(*p)});
    }
    return templateId;
}

// Points the member's single row at a template. Project scope changes the "project:riverside"
// membership and organisation scope changes the "org:harbour" membership; no other place is
// touched.
void TestAccessService::assign(svc::Scope scope, const QString &email, const QString &templateId)
{
    const bool ok =
        scope == svc::Scope::Project
            ? m_service.execute(u"UPDATE project_members SET template_id = ? WHERE project_id = ?"
                                " AND user_id = (SELECT id FROM users WHERE email = ?)"_s,
                                {templateId, v(u"project:riverside"_s), email})
            : m_service.execute(u"UPDATE organisation_members SET template_id = ? WHERE"
                                " organisation_id = ? AND user_id = (SELECT id FROM users WHERE email = ?)"_s,
                                {templateId, v(u"org:harbour"_s), email});
    // A failed update stops the run, since every later check would then run with the wrong
    // template.
    if (!ok)
        qFatal("cannot assign a template");
}

void TestAccessService::initTestCase()
{
    // The service must be running before any ids can be read from its database.
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    // Demo records are found by their display names, and their ids are stored under short keys for
    // v().
    for (const auto &[key, sql] : std::initializer_list<std::pair<QString, QString>>{
             {u"org:harbour"_s, u"SELECT id FROM organisations WHERE name = 'Harbour Build Co'"_s},
             {u"org:sparkline"_s, u"SELECT id FROM organisations WHERE name = 'Sparkline Electrical'"_s},
             {u"project:riverside"_s, u"SELECT id FROM projects WHERE name = 'Riverside Apartments'"_s},
             {u"project:northgate"_s, u"SELECT id FROM projects WHERE name = 'Northgate Depot Upgrade'"_s},
         })
        m_ids.insert(key, scalar(sql));
    for (const QString &email : {alex, priya, tom, lena, sam})
        m_ids.insert(u"user:"_s + email.section(u'.', 0, 0),
                     scalar(u"SELECT id FROM users WHERE email = '%1'"_s.arg(email)));
    // Looked up separately because Sparkline's template is also named "Owner", which would
    // otherwise collide with Harbour's "template:Owner" key.
    const QString sparklineOwner = scalar(u"SELECT t.id FROM permission_templates t JOIN organisations o"
                                          " ON o.id = t.organisation_id WHERE o.name = 'Sparkline Electrical'"
                                          " AND t.name = 'Owner'"_s);
    for (const QString &name : {u"Owner"_s, u"Administrator"_s, u"Member"_s, u"Project Owner"_s,
                                u"Project Manager"_s, u"Subcontractor"_s, u"Site Visitor"_s})
        m_ids.insert(
            u"template:"_s + name,
            scalar(u"SELECT t.id FROM permission_templates t JOIN organisations o ON o.id = t.organisation_id"
                   " WHERE o.name = 'Harbour Build Co' AND t.name = '%1'"_s.arg(name)));
    m_ids.insert(u"template:Sparkline Owner"_s, sparklineOwner);
    // An empty id means a demo record was not found. That fails here, once, instead of in every
    // test that uses it.
    for (const QString &key : m_ids.keys())
        QVERIFY2(!m_ids.value(key).isEmpty(), qPrintable(key));
    // Tom's starting templates, so tests that move him can put him back where later tests expect
    // him.
    m_originalTemplates.insert(
        u"project"_s,
        scalar(u"SELECT template_id FROM project_members WHERE project_id = '%1' AND user_id = '%2'"_s.arg(
            v(u"project:riverside"_s), v(u"user:tom"_s))));
    m_originalTemplates.insert(
        u"organisation"_s, scalar(u"SELECT template_id FROM organisation_members WHERE organisation_id = '%1'"
                                  " AND user_id = '%2'"_s.arg(v(u"org:harbour"_s), v(u"user:tom"_s))));

    // A second service over an empty temporary folder, with port 0. Tests read only its route list
    // and the requirements attached to it.
    QVERIFY(m_inProcessDir.isValid());
    svc::Options options;
    options.dataDir = m_inProcessDir.path().toStdString();
    options.port = 0;
    m_inProcess = std::make_unique<svc::Service>(options);
}

void TestAccessService::cleanupTestCase()
{
    // Clients are dropped before the service stops, and the in-process service is released. stop()
    // is expected to report 0.
    m_clients.clear();
    m_inProcess.reset();
    QCOMPARE(m_service.stop(), 0);
}

// A route that names an organisation, a project or a record living in one
// checks access there; a permission it names exists, under that module key,
// in its scope (in both scopes when the place decides the scope).
void TestAccessService::everyRouteStatesItsRequirement()
{
    // The routes as registered by a fresh service, with their requirements, not as seen over HTTP.
    const auto &routes = m_inProcess->routes();
    QVERIFY(!routes.empty());
    for (const svc::Route &route : routes) {
        const QString where = QString::fromStdString(route.method + " " + route.pattern);
        const svc::Requirement &need = route.requirement;
        // Any of these parameters puts an organisation, a project or a template in the path, so
        // the requirement must check access in that place.
        const bool namesPlace =
            std::any_of(route.parameters.begin(), route.parameters.end(), [](const auto &p) {
                return p == "organisationId" || p == "projectId" || p == "templateId";
            });
        if (namesPlace)
            QVERIFY2(need.needsPlace(), qPrintable(where + u" names a place but checks no access there"_s));
        // Only permission requirements name a catalogue entry to check; other kinds have nothing
        // to look up.
        if (need.kind() != svc::Requirement::Kind::Permission)
            continue;
        // A permission is known only if the catalogue of that scope has the name and files it
        // under the same module the route names.
        const auto known = [&](svc::Scope scope) {
            const svc::Permission *p = svc::findPermission(scope, need.name());
            return p && p->module == need.module();
        };
        // A requirement without a fixed scope is decided by the place, so its permission must
        // exist in both catalogues.
        if (need.scope())
            QVERIFY2(known(*need.scope()), qPrintable(where));
        else
            QVERIFY2(known(svc::Scope::Organisation) && known(svc::Scope::Project), qPrintable(where));
    }
}

void TestAccessService::unknownPermissionStopsTheService_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<svc::Requirement>("requirement");

    // Each row registers one route that checkRegistrations must reject. Here the permission name
    // is in no catalogue.
    QTest::newRow("unknown name") << QByteArray("GET")
                                  << QByteArray("/api/project/{organisationId}/{projectId}/x")
                                  << svc::Requirement::permission(svc::Scope::Project, "documents",
                                                                  "can_fly");
    // The name exists, but under another module than the one given.
    QTest::newRow("name under another module")
        << QByteArray("GET") << QByteArray("/api/project/{organisationId}/{projectId}/x")
        << svc::Requirement::permission(svc::Scope::Project, "mail", "can_view_documents");
    // The permission exists only in the project catalogue, so an organisation-scoped route cannot
    // require it.
    QTest::newRow("organisation scope lacks it")
        << QByteArray("GET") << QByteArray("/api/organisation/{organisationId}/x")
        << svc::Requirement::permission(svc::Scope::Organisation, "ai_chat", "can_use_ai_chat");
    // A place-decided requirement needs the permission in both scopes; this one exists only for
    // projects.
    QTest::newRow("place scope, only in projects")
        << QByteArray("PUT") << QByteArray("/api/x/{templateId}")
        << svc::Requirement::permissionInPlace("ai_chat", "can_use_ai_chat");
    // A member requirement on a GET route with no place in its pattern is also expected to be
    // rejected.
    QTest::newRow("read that names no place")
        << QByteArray("GET") << QByteArray("/api/x") << svc::Requirement::member();
}

void TestAccessService::unknownPermissionStopsTheService()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, pattern);
    QFETCH(svc::Requirement, requirement);
    // Each row gets its own service and data folder, so the bad route from one row never reaches
    // another.
    QTemporaryDir dir;
    svc::Options options;
    options.dataDir = dir.path().toStdString();
    svc::Service service(options);
    service.checkRegistrations(); // the modules' own routes pass
    // The handler is never called; only the registration is under test.
    const auto nothing = [](svc::Context &) {
    };
    if (method == "GET")
        service.get(pattern.toStdString(), requirement, nothing);
    else
        service.put(pattern.toStdString(), requirement, nothing);
    // The earlier call passed, so the exception can only come from the one route added for this
    // row.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, service.checkRegistrations());
}

void TestAccessService::memberWithoutTheRoutePermissionIsRefused_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<int>("scope");
    QTest::addColumn<QString>("permission");

    // One row per permission-guarded route of the in-process service, so a new route is covered
    // without editing this list.
    for (const svc::Route &route : m_inProcess->routes()) {
        const svc::Requirement &need = route.requirement;
        if (need.kind() != svc::Requirement::Kind::Permission)
            continue;
        QString path = QString::fromStdString(route.pattern);
        // Start from the requirement's own scope; a project or template in the path switches it to
        // project below.
        bool project = need.scope() == svc::Scope::Project;
        for (const std::string &parameter : route.parameters) {
            const QString placeholder = u"{%1}"_s.arg(QString::fromStdString(parameter));
            // Placeholders get demo ids. For example "/api/project/{organisationId}/{projectId}/x"
            // becomes the Harbour and Riverside ids, and the row then tests the project scope even
            // if the requirement is place-decided.
            if (parameter == "organisationId") {
                path.replace(placeholder, v(u"org:harbour"_s));
            } else if (parameter == "projectId") {
                path.replace(placeholder, v(u"project:riverside"_s));
                project = true;
            } else if (parameter == "templateId") {
                path.replace(placeholder, v(u"template:Site Visitor"_s)); // made in Riverside
                project = true;
            } else {
                // A parameter with no known value fails the whole data function, so such a route
                // cannot go untested.
                QFAIL(qPrintable(u"no value for "_s + placeholder + u" in "_s + path));
            }
        }
        QJsonObject body;
        if (route.parameters.empty()) { // the place is named in the body
            // With the place only in the body, an organisation-scoped requirement gets just the
            // organisation. Project-scoped and place-decided ones also get Riverside, which makes
            // the place a project.
            project = need.scope() != svc::Scope::Organisation;
            body.insert(u"organisationId"_s, v(u"org:harbour"_s));
            if (project)
                body.insert(u"projectId"_s, v(u"project:riverside"_s));
        }
        // The scope travels as an int and is cast back in the test.
        QTest::newRow((route.method + " " + route.pattern).c_str())
            << QByteArray::fromStdString(route.method) << path << body
            << int(project ? svc::Scope::Project : svc::Scope::Organisation)
            << QString::fromStdString(need.name());
    }
}

// Tom holds every permission of the scope but the route's own: refused, and nothing stored changes.
void TestAccessService::memberWithoutTheRoutePermissionIsRefused()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    QFETCH(int, scope);
    QFETCH(QString, permission);
    const auto s = svc::Scope(scope);

    // Every name in the scope's catalogue except the route's own. Tom's new template grants all of
    // these, so any refusal points at the one left out.
    QStringList allBut;
    for (const svc::Permission &p : svc::permissionCatalogue(s))
        if (QString::fromUtf8(p.name.data(), qsizetype(p.name.size())) != permission)
            allBut << QString::fromUtf8(p.name.data(), qsizetype(p.name.size()));
    // Assigns Tom, in Riverside or in Harbour, a freshly made template holding the list above.
    assign(s, tom, makeTemplate(s, allBut));
    const QByteArray before = snapshot();
    const auto refused = send(tom, method, path, body);
    QCOMPARE(refused.status, 403);
    // toBool(true) makes a missing "success" key read as true, so it fails the comparison.
    QCOMPARE(refused.json.value(u"success"_s).toBool(true), false);
    QVERIFY(!refused.json.value(u"error"_s).toString().isEmpty());
    QCOMPARE(snapshot(), before);

    // Reads show that the missing permission was all that stood in the way.
    if (method == "GET") {
        // Only reads are retried with the permission added; a write that succeeded would change
        // stored data for later rows.
        assign(s, tom, makeTemplate(s, allBut << permission));
        QCOMPARE(send(tom, method, path, body).status, 200);
    }
    // Both memberships are restored, since either may have been changed above.
    assign(svc::Scope::Project, tom, m_originalTemplates.value(u"project"_s));
    assign(svc::Scope::Organisation, tom, m_originalTemplates.value(u"organisation"_s));
}

void TestAccessService::catalogueComesFromTheService()
{
    int total = 0;
    QSet<QString> ids;
    // Each scope's catalogue is fetched as Tom, and every entry's fields are checked.
    for (const QString &scope : {u"organisation"_s, u"project"_s}) {
        const auto r = send(tom, "GET", u"/api/permissions/"_s + scope);
        QCOMPARE(r.status, 200);
        const QJsonArray list = r.json.value(u"permissions"_s).toArray();
        QVERIFY(!list.isEmpty());
        for (const QJsonValue &entry : list) {
            const QJsonObject e = entry.toObject();
            const QString name = e.value(u"name"_s).toString();
            // The id is the name with a scope prefix: "can_view_documents" in projects becomes
            // "prj-can_view_documents".
            QCOMPARE(e.value(u"id"_s).toString(), (scope == u"project"_s ? u"prj-"_s : u"org-"_s) + name);
            QCOMPARE(e.value(u"scope"_s).toString(), scope);
            QVERIFY2(e.value(u"description"_s).toString().endsWith(u'.'), qPrintable(name));
            QVERIFY(!e.value(u"category"_s).toString().isEmpty());
            QVERIFY(e.value(u"hostOnly"_s).isBool());
            ids.insert(e.value(u"id"_s).toString());
            ++total;
        }
    }
    // No id repeats across both scopes; the prefix keeps one name used in both catalogues
    // distinct.
    QCOMPARE(ids.size(), total);
    // The two catalogues together hold 141 entries.
    QCOMPARE(total, 141);
}

// Sam (a guest) on the full-access project template still has no host-only
// permission; Alex (host) on the same template has them.
void TestAccessService::guestsNeverReceiveHostOnlyPermissions()
{
    // Sam is moved to Project Owner only long enough to fetch the two layouts, and put back before
    // any check. A failing comparison, which ends the test early, then cannot leave him there.
    assign(svc::Scope::Project, sam, v(u"template:Project Owner"_s));
    const QJsonObject guest = projectLayout(sam);
    const QJsonObject host = projectLayout(alex);
    assign(svc::Scope::Project, sam, v(u"template:Subcontractor"_s));

    // The default of true makes a missing key fail for the guest.
    QCOMPARE(guest.value(u"isHostOrganisation"_s).toBool(true), false);
    QCOMPARE(host.value(u"isHostOrganisation"_s).toBool(), true);
    // The host's map holds every project permission, while the guest's holds exactly those not
    // marked hostOnly.
    for (const svc::Permission &p : svc::permissionCatalogue(svc::Scope::Project)) {
        const QString module = QString::fromUtf8(p.module.data(), qsizetype(p.module.size()));
        const QString name = QString::fromUtf8(p.name.data(), qsizetype(p.name.size()));
        QCOMPARE(names(host[u"projectPermissions"_s][module]).contains(name), true);
        QCOMPARE(names(guest[u"projectPermissions"_s][module]).contains(name), !p.hostOnly);
    }
}

void TestAccessService::templateNamedOwnerGrantsOnlyItsTicks_data()
{
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tick");
    QTest::addColumn<QString>("module");

    // Each row names a template so it sounds like an owner, yet grants one tick in one module.
    QTest::newRow("project") << u"project"_s << u"Owner's Representative"_s << u"can_view_documents"_s
                             << u"documents"_s;
    QTest::newRow("organisation") << u"organisation"_s << u"Site Owner Liaison"_s << u"can_view_directory"_s
                                  << u"directory"_s;
}

// Whoever may manage permissions may name a template anything; the name grants nothing.
void TestAccessService::templateNamedOwnerGrantsOnlyItsTicks()
{
    QFETCH(QString, scope);
    QFETCH(QString, name);
    QFETCH(QString, tick);
    QFETCH(QString, module);
    const bool project = scope == u"project"_s;
    const QString prefix = project ? u"prj-"_s : u"org-"_s;

    // The body is built the way the permission screen sends it. An organisation template sends a
    // null projectId.
    QJsonObject body{{u"name"_s, name},
                     {u"description"_s, u"Speaks for the client"_s},
                     {u"icon"_s, u"Briefcase"_s},
                     {u"organisationId"_s, v(u"org:harbour"_s)},
                     {u"projectId"_s, project ? QJsonValue(v(u"project:riverside"_s)) : QJsonValue()},
                     {u"scope"_s, scope},
                     {u"permissions"_s,
                      QJsonArray{QJsonObject{
                          {u"id"_s, prefix + tick}, {u"value"_s, true}, {u"viewAccessLevel"_s, u"all"_s}}}}};
    // Priya, an administrator, creates the template through the service, not with makeTemplate.
    const auto created = send(priya, "POST", u"/api/permissions/template/"_s + scope, body);
    QCOMPARE(created.status, 200);
    const QString templateId = created.json.value(u"templateId"_s).toString();
    QVERIFY(!templateId.isEmpty());
    // The stored full-access flag stays 0 whatever the name says.
    QCOMPARE(scalar(u"SELECT is_full_access FROM permission_templates WHERE id = '%1'"_s.arg(templateId)),
             u"0"_s);

    const QString assignPath = u"/api/permissions/%1/user-template"_s.arg(scope);
    // The organisation route names the user field "organisationUserId"; the project route names it
    // "userId".
    const QJsonObject assignment = project ? QJsonObject{{u"userId"_s, v(u"user:tom"_s)},
                                                         {u"templateId"_s, templateId},
                                                         {u"projectId"_s, v(u"project:riverside"_s)}}
                                           : QJsonObject{{u"organisationUserId"_s, v(u"user:tom"_s)},
                                                         {u"templateId"_s, templateId},
                                                         {u"organisationId"_s, v(u"org:harbour"_s)}};
    QCOMPARE(send(priya, "PUT", assignPath, assignment).status, 200);

    // A project template is read back from the project layout, and an organisation one from the
    // organisation layout, where the map is under "orgPermissions".
    const QJsonObject layout =
        project ? projectLayout(tom)
                : send(tom, "GET", u"/api/organisation/%1/layout"_s.arg(v(u"org:harbour"_s))).json;
    const QJsonObject map = layout.value(project ? u"projectPermissions"_s : u"orgPermissions"_s).toObject();
    // The whole map must equal one module holding one name, so the name brought in nothing beyond
    // the one tick.
    QCOMPARE(map, (QJsonObject{{module, QJsonArray{tick}}}));

    const auto listed = send(tom, "GET", u"/api/permissions/template/%1/permissions"_s.arg(templateId));
    QCOMPARE(listed.status, 403); // Tom's new template does not let him view permissions
    const auto asPriya = send(priya, "GET", u"/api/permissions/template/%1/permissions"_s.arg(templateId));
    QCOMPARE(asPriya.status, 200);
    // The template holds exactly one stored value, keeping the view level sent, and its catalogue
    // entry's category equals the module.
    const QJsonArray values = asPriya.json.value(u"templatePermissions"_s).toArray();
    QCOMPARE(values.size(), 1);
    QCOMPARE(values[0][u"permissionId"_s].toString(), prefix + tick);
    QCOMPARE(values[0][u"viewAccessLevel"_s].toString(), u"all"_s);
    QCOMPARE(values[0][u"permission"_s][u"category"_s].toString(), module);

    assign(svc::Scope::Project, tom, m_originalTemplates.value(u"project"_s));
    assign(svc::Scope::Organisation, tom, m_originalTemplates.value(u"organisation"_s));
}

void TestAccessService::templateFieldsAreChecked_data()
{
    QTest::addColumn<QJsonObject>("changes");
    QTest::addColumn<int>("status");

    // The "changes" are laid over a valid base body, so each row varies one field.
    const QJsonArray one{QJsonObject{{u"id"_s, u"prj-can_view_documents"_s}, {u"value"_s, true}}};
    // Surrounding spaces are allowed and trimmed before storing.
    QTest::newRow("fine") << QJsonObject{{u"name"_s, u"  Façade crew  "_s}, {u"permissions"_s, one}} << 200;
    // 100 characters of 'é' take 200 bytes in UTF-8 and still pass, while 101 characters of 'a'
    // fail. The limit counts characters, not bytes.
    QTest::newRow("100 characters") << QJsonObject{{u"name"_s, QString(100, u'é')}} << 200;
    QTest::newRow("no name") << QJsonObject{{u"name"_s, QJsonValue()}} << 400;
    QTest::newRow("blank name") << QJsonObject{{u"name"_s, u"   "_s}} << 400;
    QTest::newRow("101 characters") << QJsonObject{{u"name"_s, QString(101, u'a')}} << 400;
    // Permission ids must be prefixed catalogue ids of the project scope; an unknown name, an
    // organisation id and a bare name are each refused.
    QTest::newRow("unknown permission")
        << QJsonObject{{u"permissions"_s, QJsonArray{QJsonObject{{u"id"_s, u"prj-can_fly"_s}}}}} << 400;
    QTest::newRow("organisation permission")
        << QJsonObject{{u"permissions"_s, QJsonArray{QJsonObject{{u"id"_s, u"org-can_view_billing"_s}}}}}
        << 400;
    QTest::newRow("a bare name") << QJsonObject{{u"permissions"_s,
                                                 QJsonArray{QJsonObject{{u"id"_s, u"can_view_documents"_s}}}}}
                                 << 400;
    // A created template cannot ask for full access, and a project route cannot create an
    // organisation template.
    QTest::newRow("full access asked for") << QJsonObject{{u"isFullAccess"_s, true}} << 400;
    QTest::newRow("other scope") << QJsonObject{{u"scope"_s, u"organisation"_s}} << 400;
}

void TestAccessService::templateFieldsAreChecked()
{
    QFETCH(QJsonObject, changes);
    QFETCH(int, status);
    QJsonObject body{{u"name"_s, u"Crew"_s},
                     {u"organisationId"_s, v(u"org:harbour"_s)},
                     {u"projectId"_s, v(u"project:riverside"_s)},
                     {u"scope"_s, u"project"_s},
                     {u"permissions"_s, QJsonArray()}};
    // Keys in the changes replace those of the base body; for example "100 characters" swaps
    // "Crew" for the long name.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        body.insert(it.key(), it.value());
    const QByteArray before = snapshot();
    const auto r = send(alex, "POST", u"/api/permissions/template/project"_s, body);
    QCOMPARE(r.status, status);
    // A refused request must explain itself and leave every stored row as it was.
    if (status != 200) {
        QVERIFY(!r.json.value(u"error"_s).toString().isEmpty());
        QCOMPARE(snapshot(), before);
        return;
    }
    const QString templateId = r.json.value(u"templateId"_s).toString();
    // The stored name is the trimmed one: "  Façade crew  " is stored as "Façade crew".
    QCOMPARE(scalar(u"SELECT name FROM permission_templates WHERE id = '%1'"_s.arg(templateId)),
             body.value(u"name"_s).toString().trimmed());
    // The created template is deleted again so later rows and tests do not see it.
    QCOMPARE(send(alex, "DELETE", u"/api/permissions/template/"_s + templateId).status, 200);
}

void TestAccessService::foreignIdsAreRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<int>("status");

    // Rows name demo records by key; the test puts in their ids.
    const QString projectPath = u"/api/permissions/project/user-template"_s;
    const QString orgPath = u"/api/permissions/organisation/user-template"_s;
    QTest::newRow("another organisation's template")
        << projectPath
        << QJsonObject{{u"userId"_s, u"user:tom"_s}, {u"templateId"_s, u"template:Sparkline Owner"_s}} << 403;
    QTest::newRow("an organisation template in a project")
        << projectPath << QJsonObject{{u"userId"_s, u"user:tom"_s}, {u"templateId"_s, u"template:Member"_s}}
        << 403;
    QTest::newRow("another project's template")
        << projectPath
        << QJsonObject{{u"userId"_s, u"user:tom"_s}, {u"templateId"_s, u"template:Northgate"_s}} << 403;
    // "nosuchtemplate" is no key of m_ids, so it is sent unchanged as an id that does not exist.
    QTest::newRow("unknown template")
        << projectPath << QJsonObject{{u"userId"_s, u"user:tom"_s}, {u"templateId"_s, u"nosuchtemplate"_s}}
        << 403;
    // The outsider is made on the first row that runs and belongs to Harbour but not to Riverside.
    QTest::newRow("not on the project")
        << projectPath
        << QJsonObject{{u"userId"_s, u"user:outsider"_s}, {u"templateId"_s, u"template:Subcontractor"_s}}
        << 403;
    // Only a missing user id gives 400; every foreign or unknown id gives 403.
    QTest::newRow("no user id") << projectPath << QJsonObject{{u"templateId"_s, u"template:Subcontractor"_s}}
                                << 400;
    QTest::newRow("project template in the organisation")
        << orgPath
        << QJsonObject{{u"organisationUserId"_s, u"user:tom"_s},
                       {u"templateId"_s, u"template:Subcontractor"_s}}
        << 403;
    QTest::newRow("another organisation's template, organisation")
        << orgPath
        << QJsonObject{{u"organisationUserId"_s, u"user:tom"_s},
                       {u"templateId"_s, u"template:Sparkline Owner"_s}}
        << 403;
    QTest::newRow("not a member of the organisation")
        << orgPath
        << QJsonObject{{u"organisationUserId"_s, u"user:sam"_s}, {u"templateId"_s, u"template:Member"_s}}
        << 403;
    QTest::newRow("no organisation user id")
        << orgPath << QJsonObject{{u"templateId"_s, u"template:Member"_s}} << 400;
}

void TestAccessService::foreignIdsAreRefused()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    QFETCH(int, status);
    // The fixtures are made once, on the first row that runs, and kept in m_ids, so later rows
    // skip this block.
    if (!m_ids.contains(u"template:Northgate"_s)) {
        // A template of Northgate's own, which is not Riverside's and not inherited.
        m_ids.insert(u"template:Northgate"_s,
                     makeTemplate(svc::Scope::Project, {u"can_view_documents"_s}, u"northgate"_s));
        // Works for Harbour, on no project.
        QVERIFY(m_service.execute(
            u"INSERT INTO users (id, email, first_name, last_name, verified, organisation_id,"
            " created_at) VALUES ('outsider', 'outsider@harbourbuild.example', 'Out', 'Sider',"
            " 1, ?, '2026-11-03')"_s,
            {v(u"org:harbour"_s)}));
        QVERIFY(m_service.execute(
            u"INSERT INTO organisation_members (organisation_id, user_id, template_id) VALUES (?, 'outsider', ?)"_s,
            {v(u"org:harbour"_s), v(u"template:Member"_s)}));
        m_ids.insert(u"user:outsider"_s, u"outsider"_s);
    }
    // Values that are m_ids keys become real ids; other values stay as they are.
    for (auto it = body.begin(); it != body.end(); ++it)
        if (m_ids.contains(it.value().toString()))
            it.value() = v(it.value().toString());
    // The place comes from the path: project routes work in Riverside and organisation routes in
    // Harbour.
    if (path.contains(u"/project/"_s))
        body.insert(u"projectId"_s, v(u"project:riverside"_s));
    else
        body.insert(u"organisationId"_s, v(u"org:harbour"_s));

    const QByteArray before = snapshot();
    const auto r = send(alex, "PUT", path, body);
    QCOMPARE(r.status, status);
    // A 400 carries this exact message, and every row leaves the stored data unchanged.
    if (status == 400)
        QCOMPARE(r.json.value(u"error"_s).toString(), u"User ID is missing"_s);
    QCOMPARE(snapshot(), before);
}

void TestAccessService::baseTemplateIsReadOnlyFromAProject_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("templateKey");
    QTest::addColumn<int>("status");

    // Subcontractor is a base template that Riverside inherits, Member is an organisation
    // template, and Site Visitor is Riverside's own.
    QTest::newRow("read inherited") << QByteArray("GET") << u"template:Subcontractor"_s << 200;
    QTest::newRow("change inherited") << QByteArray("PUT") << u"template:Subcontractor"_s << 403;
    QTest::newRow("delete inherited") << QByteArray("DELETE") << u"template:Subcontractor"_s << 403;
    QTest::newRow("read organisation template") << QByteArray("GET") << u"template:Member"_s << 403;
    QTest::newRow("change the project's own") << QByteArray("PUT") << u"template:Site Visitor"_s << 200;
}

// Tom manages permissions in Riverside (Project Manager) but not in Harbour (Member without them).
void TestAccessService::baseTemplateIsReadOnlyFromAProject()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, templateKey);
    QFETCH(int, status);
    // Tom's project template lets him manage permissions in Riverside; the organisation template
    // made here lets him see only the directory in Harbour.
    assign(svc::Scope::Project, tom, v(u"template:Project Manager"_s));
    assign(svc::Scope::Organisation, tom, makeTemplate(svc::Scope::Organisation, {u"can_view_directory"_s}));

    const QByteArray before = snapshot();
    // A read goes to the template's permission list; a change or a delete goes to the template
    // itself.
    const QString path =
        u"/api/permissions/template/"_s + v(templateKey) + (method == "GET" ? u"/permissions"_s : QString());
    // The body is dropped by send() for GET and DELETE. For the allowed PUT it keeps the name
    // "Site Visitor", which the search test later looks for.
    const auto r = send(
        tom, method, path,
        QJsonObject{{u"name"_s, u"Site Visitor"_s},
                    {u"permissions"_s, QJsonArray{QJsonObject{{u"id"_s, u"prj-can_view_documents"_s}}}}});
    QCOMPARE(r.status, status);
    // Refused writes must leave no trace; reads change nothing anyway.
    if (method != "GET" && status != 200)
        QCOMPARE(snapshot(), before);
    assign(svc::Scope::Project, tom, m_originalTemplates.value(u"project"_s));
    assign(svc::Scope::Organisation, tom, m_originalTemplates.value(u"organisation"_s));
}

void TestAccessService::archivedProjectNamedOnlyInTheBodyIsRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");

    // The project is named only in the body, where projectId is set to Northgate below.
    QTest::newRow("assignment") << u"/api/permissions/project/user-template"_s
                                << QJsonObject{{u"userId"_s, u"user:priya"_s},
                                               {u"templateId"_s, u"template:Subcontractor"_s}};
    QTest::newRow("new template") << u"/api/permissions/template/project"_s
                                  << QJsonObject{{u"name"_s, u"Late"_s}, {u"scope"_s, u"project"_s}};
}

void TestAccessService::archivedProjectNamedOnlyInTheBodyIsRefused()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    // Values that are m_ids keys become real ids before sending.
    for (auto it = body.begin(); it != body.end(); ++it)
        if (m_ids.contains(it.value().toString()))
            it.value() = v(it.value().toString());
    body.insert(u"projectId"_s, v(u"project:northgate"_s));
    const QByteArray before = snapshot();
    // Assignments use PUT and template creation uses POST.
    const auto r = send(alex, path.contains(u"user-template"_s) ? "PUT" : "POST", path, body);
    QCOMPARE(r.status, 403);
    // Both rows are refused with this exact message, and nothing stored changes.
    QCOMPARE(r.json.value(u"error"_s).toString(), u"This project is archived and read-only"_s);
    QCOMPARE(snapshot(), before);
}

void TestAccessService::fullAccessTemplateIsFixed_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("templateKey");

    // Alex, the owner, may neither change nor delete either full-access template.
    QTest::newRow("change organisation owner") << QByteArray("PUT") << u"template:Owner"_s;
    QTest::newRow("delete organisation owner") << QByteArray("DELETE") << u"template:Owner"_s;
    QTest::newRow("change project owner") << QByteArray("PUT") << u"template:Project Owner"_s;
    QTest::newRow("delete project owner") << QByteArray("DELETE") << u"template:Project Owner"_s;
}

void TestAccessService::fullAccessTemplateIsFixed()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, templateKey);
    const QByteArray before = snapshot();
    // The same body serves both methods; send() drops it for DELETE.
    const auto r = send(alex, method, u"/api/permissions/template/"_s + v(templateKey),
                        QJsonObject{{u"name"_s, u"Everything"_s}, {u"permissions"_s, QJsonArray()}});
    QCOMPARE(r.status, 403);
    QCOMPARE(snapshot(), before);

    const auto read = send(alex, "GET", u"/api/permissions/template/%1/permissions"_s.arg(v(templateKey)));
    QCOMPARE(read.status, 200);
    const svc::Scope scope =
        templateKey == u"template:Owner"_s ? svc::Scope::Organisation : svc::Scope::Project;
    const QJsonArray values = read.json.value(u"templatePermissions"_s).toArray();
    // The template still holds one value per catalogue entry of its scope, each true, so the
    // refused change removed nothing.
    QCOMPARE(values.size(), qsizetype(svc::permissionCatalogue(scope).size()));
    for (const QJsonValue &value : values)
        QCOMPARE(value[u"value"_s].toBool(), true);
}

void TestAccessService::lastFullAccessHolderKeepsIt()
{
    const QString path = u"/api/permissions/organisation/user-template"_s;
    // Priya asks to move Alex to another template. An empty key sends a null template, which means
    // no template at all.
    const auto moveAlex = [&](const QString &templateKey) {
        return send(
            priya, "PUT", path,
            QJsonObject{{u"organisationUserId"_s, v(u"user:alex"_s)},
                        {u"templateId"_s, templateKey.isEmpty() ? QJsonValue() : QJsonValue(v(templateKey))},
                        {u"organisationId"_s, v(u"org:harbour"_s)}});
    };
    // While Alex is the only holder of Owner, both moves are refused and nothing stored changes.
    const QByteArray before = snapshot();
    QCOMPARE(moveAlex(u"template:Member"_s).status, 403);
    QCOMPARE(moveAlex(QString()).status, 403);
    QCOMPARE(snapshot(), before);

    // With a second holder the first may go, and take the owner's template back.
    QCOMPARE(send(alex, "PUT", path,
                  QJsonObject{{u"organisationUserId"_s, v(u"user:priya"_s)},
                              {u"templateId"_s, v(u"template:Owner"_s)},
                              {u"organisationId"_s, v(u"org:harbour"_s)}})
                 .status,
             200);
    // With two holders Alex may leave Owner, and Priya, now an owner herself, can give it back.
    QCOMPARE(moveAlex(u"template:Member"_s).status, 200);
    QCOMPARE(moveAlex(u"template:Owner"_s).status, 200);
    // Priya is returned to Administrator last, after Alex holds Owner again, so she is never the
    // last holder when she leaves it.
    QCOMPARE(send(alex, "PUT", path,
                  QJsonObject{{u"organisationUserId"_s, v(u"user:priya"_s)},
                              {u"templateId"_s, v(u"template:Administrator"_s)},
                              {u"organisationId"_s, v(u"org:harbour"_s)}})
                 .status,
             200);
}

// Lena works on Riverside for Harbour; making Sparkline her active organisation changes nothing there.
void TestAccessService::switchingActiveOrganisationLeavesHostStatus()
{
    // Before switching, the layout shows Lena as host staff, with a contracts permission in her
    // map.
    const QJsonObject before = projectLayout(lena);
    QCOMPARE(before.value(u"isHostOrganisation"_s).toBool(), true);
    QVERIFY(names(before[u"projectPermissions"_s][u"contracts"_s]).contains(u"can_view_direct_costs"_s));

    // The active organisation is switched to Sparkline.
    const auto switched = send(lena, "POST", u"/api/settings/profile/organisation/set-active"_s,
                               QJsonObject{{u"organisationId"_s, v(u"org:sparkline"_s)}});
    QCOMPARE(switched.status, 200);
    const QJsonObject after = projectLayout(lena);
    // Switched back at once, before any check, so a failing comparison cannot leave Harbour
    // inactive for later tests. The result of this request is not checked.
    send(lena, "POST", u"/api/settings/profile/organisation/set-active"_s,
         QJsonObject{{u"organisationId"_s, v(u"org:harbour"_s)}});

    QCOMPARE(after.value(u"isHostOrganisation"_s).toBool(), true);
    // The whole project map is equal before and after the switch, not only the host flag.
    QCOMPARE(after.value(u"projectPermissions"_s), before.value(u"projectPermissions"_s));
    QCOMPARE(after[u"projectAccess"_s][u"isGuest"_s].toBool(true), false);
}

// Sam's Subcontractor template does not show permissions; direct requests are refused until an
// administrator changes his template, which his next project layout shows.
void TestAccessService::assignmentShowsInTheNextLayout()
{
    // The project's permission screen, which needs the permission to view permissions.
    const QString screen =
        u"/api/project/%1/%2/permissions"_s.arg(v(u"org:harbour"_s), v(u"project:riverside"_s));
    QCOMPARE(send(sam, "GET", screen).status, 403);
    // Sam's layout has no "permissions" module, so the screen would not offer it either.
    QVERIFY(!projectLayout(sam).value(u"projectPermissions"_s).toObject().contains(u"permissions"_s));

    // Made without a project key, so it is stored as one of Harbour's base templates, which
    // projects inherit; Priya can assign it in Riverside.
    const QString viewer =
        makeTemplate(svc::Scope::Project, {u"can_view_permissions"_s, u"can_view_documents"_s});
    const auto assigned = send(priya, "PUT", u"/api/permissions/project/user-template"_s,
                               QJsonObject{{u"userId"_s, v(u"user:sam"_s)},
                                           {u"templateId"_s, viewer},
                                           {u"projectId"_s, v(u"project:riverside"_s)}});
    QCOMPARE(assigned.status, 200);
    const QJsonObject layout = projectLayout(sam);
    // The map holds exactly the two granted names, each under its own module.
    QCOMPARE(layout.value(u"projectPermissions"_s).toObject(),
             (QJsonObject{{u"documents"_s, QJsonArray{u"can_view_documents"_s}},
                          {u"permissions"_s, QJsonArray{u"can_view_permissions"_s}}}));
    QCOMPARE(layout[u"projectAccess"_s][u"templateId"_s].toString(), viewer);
    QCOMPARE(send(sam, "GET", screen).status, 200);

    // "None": still on the project, with an empty map.
    QCOMPARE(send(priya, "PUT", u"/api/permissions/project/user-template"_s,
                  QJsonObject{{u"userId"_s, v(u"user:sam"_s)},
                              {u"templateId"_s, QJsonValue()},
                              {u"projectId"_s, v(u"project:riverside"_s)}})
                 .status,
             200);
    const QJsonObject none = projectLayout(sam);
    QCOMPARE(none.value(u"projectPermissions"_s).toObject(), QJsonObject());
    // The layout reports the missing template as a null id.
    QVERIFY(none[u"projectAccess"_s][u"templateId"_s].isNull());
    QCOMPARE(send(sam, "GET", screen).status, 403);
    // Sam is put back on Subcontractor, which the permission screen test expects.
    assign(svc::Scope::Project, sam, v(u"template:Subcontractor"_s));
}

// The holder's map follows each change of the template's ticks, read between the changes.
void TestAccessService::changedTicksShowInTheNextLayout()
{
    // Made with a project key, so the template belongs to Riverside itself rather than being a
    // base template, and Priya may change it there.
    const QString templateId = makeTemplate(svc::Scope::Project, {u"can_view_documents"_s}, u"riverside"_s);
    assign(svc::Scope::Project, tom, templateId);
    QCOMPARE(projectLayout(tom).value(u"projectPermissions"_s).toObject(),
             (QJsonObject{{u"documents"_s, QJsonArray{u"can_view_documents"_s}}}));
    // Sends a change holding one tick as Priya and returns only the status.
    const auto tick = [&](const QString &permissionId, bool value) {
        return send(priya, "PUT", u"/api/permissions/template/"_s + templateId,
                    QJsonObject{{u"permissions"_s,
                                 QJsonArray{QJsonObject{{u"id"_s, permissionId}, {u"value"_s, value}}}}})
            .status;
    };
    // After photos are ticked, documents are gone from the map. The change sets the template's
    // ticks to exactly those sent rather than adding to them.
    QCOMPARE(tick(u"prj-can_view_photos"_s, true), 200);
    QCOMPARE(projectLayout(tom).value(u"projectPermissions"_s).toObject(),
             (QJsonObject{{u"photos"_s, QJsonArray{u"can_view_photos"_s}}}));
    // Unticking the only tick leaves an empty map.
    QCOMPARE(tick(u"prj-can_view_photos"_s, false), 200);
    QCOMPARE(projectLayout(tom).value(u"projectPermissions"_s).toObject(), QJsonObject());
    assign(svc::Scope::Project, tom, m_originalTemplates.value(u"project"_s));
}

void TestAccessService::deletingAnAssignedTemplateKeepsTheMember()
{
    // A template that belongs to Riverside, assigned to Tom and then deleted as Alex.
    const QString doomed = makeTemplate(svc::Scope::Project, {u"can_view_documents"_s}, u"riverside"_s);
    assign(svc::Scope::Project, tom, doomed);
    QCOMPARE(send(alex, "DELETE", u"/api/permissions/template/"_s + doomed).status, 200);
    // Tom's layout still succeeds after the deletion, with an empty map.
    const QJsonObject layout = projectLayout(tom);
    QCOMPARE(layout.value(u"success"_s).toBool(), true);
    QCOMPARE(layout.value(u"projectPermissions"_s).toObject(), QJsonObject());
    // The deleted template's ticks are gone from template_permissions too.
    QCOMPARE(
        m_service
            .queryValue(u"SELECT count(*) FROM template_permissions WHERE template_id = '%1'"_s.arg(doomed))
            .toInt(),
        0);
    assign(svc::Scope::Project, tom, m_originalTemplates.value(u"project"_s));
}

void TestAccessService::permissionScreensDescribeTemplatesAndPeople()
{
    // Alex reads Riverside's permission screen.
    const auto project = send(
        alex, "GET", u"/api/project/%1/%2/permissions"_s.arg(v(u"org:harbour"_s), v(u"project:riverside"_s)));
    QCOMPARE(project.status, 200);
    const QJsonArray templates = project.json.value(u"templates"_s).toArray();
    // Inherited first, then the project's own.
    QStringList order;
    for (const QJsonValue &t : templates)
        order << (t[u"isBaseTemplate"_s].toBool() ? u"base"_s : u"own"_s);
    // The first own template must come after the last base one. If there were no own template,
    // indexOf would give -1 and this check would fail too.
    QVERIFY2(order.indexOf(u"own"_s) > order.lastIndexOf(u"base"_s), qPrintable(order.join(u' ')));
    // Site Visitor appears on the screen as Riverside's own template.
    QVERIFY(std::any_of(templates.begin(), templates.end(), [&](const QJsonValue &t) {
        return t[u"id"_s].toString() == v(u"template:Site Visitor"_s) && !t[u"isBaseTemplate"_s].toBool();
    }));
    // One row per project permission, and each row has one cell per template shown.
    QCOMPARE(project.json.value(u"rows"_s).toArray().size(),
             qsizetype(svc::permissionCatalogue(svc::Scope::Project).size()));
    for (const QJsonValue &row : project.json.value(u"rows"_s).toArray())
        QCOMPARE(row[u"templates"_s].toArray().size(), templates.size());
    QCOMPARE(project.json.value(u"canManagePermissions"_s).toBool(), true);
    // For Subcontractor, the screen lists exactly one host-only permission among its ticks.
    QCOMPARE(names(project.json[u"templateHostOnly"_s][v(u"template:Subcontractor"_s)]),
             QStringList{u"can_view_direct_costs"_s});
    bool sawSam = false;
    // A user is marked a guest exactly when they work for Sparkline.
    for (const QJsonValue &user : project.json.value(u"projectUsers"_s).toArray()) {
        QCOMPARE(user[u"isGuest"_s].toBool(),
                 user[u"organisationName"_s].toString() == u"Sparkline Electrical"_s);
        if (user[u"id"_s].toString() == v(u"user:sam"_s)) {
            sawSam = true;
            // This relies on earlier tests having put Sam back on Subcontractor.
            QCOMPARE(user[u"currentTemplateName"_s].toString(), u"Subcontractor"_s);
        }
    }
    QVERIFY(sawSam);

    // Alex reads Harbour's organisation permission screen.
    const auto org = send(alex, "GET", u"/api/organisation/%1/permissions"_s.arg(v(u"org:harbour"_s)));
    QCOMPARE(org.status, 200);
    QCOMPARE(org.json.value(u"showProjectTemplates"_s).toBool(), true);
    // One row per organisation permission; every project template shown there is a base template.
    QCOMPARE(org.json.value(u"rows"_s).toArray().size(),
             qsizetype(svc::permissionCatalogue(svc::Scope::Organisation).size()));
    for (const QJsonValue &t : org.json.value(u"projectTemplates"_s).toArray())
        QVERIFY(t[u"isBaseTemplate"_s].toBool());
    QVERIFY(!org.json.value(u"projectTemplatePermissions"_s).toArray().isEmpty());
    QVERIFY(!org.json.value(u"organisationUsers"_s).toArray().isEmpty());
}

void TestAccessService::searchFindsTemplatesForThoseWhoMayViewThem_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("found");

    // Both searches must succeed. Only the owner gets results: the guest lacks the permission to
    // view templates and gets none, not an error.
    QTest::newRow("owner") << alex << true;
    QTest::newRow("guest without the view permission") << sam << false;
}

void TestAccessService::searchFindsTemplatesForThoseWhoMayViewThem()
{
    QFETCH(QString, email);
    QFETCH(bool, found);
    // Searches for "visitor" within Harbour and Riverside.
    const auto r = send(email, "GET",
                        u"/api/search?q=visitor&organisationId=%1&projectId=%2"_s.arg(
                            v(u"org:harbour"_s), v(u"project:riverside"_s)));
    QCOMPARE(r.status, 200);
    const QJsonArray hits = r.json[u"results"_s][u"permissions"_s].toArray();
    QCOMPARE(!hits.isEmpty(), found);
    // The first hit is the Site Visitor template, whose name the earlier tests left unchanged.
    if (found)
        QCOMPARE(hits.first()[u"title"_s].toString(), u"Site Visitor"_s);
}

// A data folder written before templates carried a full-access flag: the owner
// templates the service made keep full access, a template merely named so does
// not, ticks keep their meaning under catalogue ids, and each project member
// works for the host when a member of it.
void TestAccessService::dataFolderOfTheLastReleaseUpgrades()
{
    QTemporaryDir dir;
    const std::filesystem::path dataDir = dir.path().toStdString();
    {
        // The old-format database is built inside this block, so its connection is released before
        // the service opens the same file.
        svc::Database old(dataDir / "service.sqlite");
        auto db = old.connection();
        // Only the first 8 migrations run, and user_version records 8, so the service treats the
        // folder as that release's schema.
        for (size_t step = 0; step < 8; ++step)
            db->exec(svc::migrations()[step]);
        db->exec("PRAGMA user_version = 8");
        // Old-format rows: ticks stored by bare name in a "permission" column, no full-access
        // flag, and no organisation on project members. The user "both" works for the guest
        // organisation but is also a member of the host.
        db->exec(R"sql(
INSERT INTO organisations (id, name, hosts_projects, created_at) VALUES ('host', 'Host', 1, 'x'), ('guest', 'Guest', 0, 'x');
INSERT INTO users (id, email, first_name, last_name, organisation_id, created_at) VALUES
  ('owner', 'owner@host.example', 'O', 'W', 'host', 'x'),
  ('both', 'both@host.example', 'B', 'O', 'guest', 'x'),
  ('trade', 'trade@guest.example', 'T', 'R', 'guest', 'x');
INSERT INTO permission_templates (id, organisation_id, scope, name, created_at) VALUES
  ('ownerT', 'host', 'organisation', 'Owner', 'x'),
  ('liaison', 'host', 'organisation', 'Site Owner Liaison', 'x'),
  ('projectOwner', 'host', 'project', 'Project Owner', 'x'),
  ('sub', 'host', 'project', 'Subcontractor', 'x');
INSERT INTO template_permissions (template_id, permission) VALUES ('liaison', 'can_view_directory'), ('sub', 'can_view_documents');
INSERT INTO organisation_members (organisation_id, user_id, template_id) VALUES
  ('host', 'owner', 'ownerT'), ('host', 'both', 'liaison'), ('guest', 'both', 'liaison'), ('guest', 'trade', 'liaison');
INSERT INTO projects (id, organisation_id, name, created_at) VALUES ('p', 'host', 'P', 'x');
INSERT INTO project_members (project_id, user_id, template_id) VALUES ('p', 'owner', 'projectOwner'), ('p', 'both', 'sub'), ('p', 'trade', 'sub');
)sql");
    }
    svc::Options options;
    options.dataDir = dataDir;
    // Constructing the service over the folder runs the remaining migrations.
    svc::Service upgraded(options);
    auto db = upgraded.database().connection();
    // Joins the first column of every row with commas, so a whole result compares as one string.
    const auto text = [&](const char *sql) {
        auto s = db->query(sql);
        QStringList out;
        while (s.step())
            out << QString::fromStdString(s.text(0));
        return out.join(u',');
    };
    // Only the templates named exactly "Owner" and "Project Owner" become full access; "Site Owner
    // Liaison" does not.
    QCOMPARE(text("SELECT id FROM permission_templates WHERE is_full_access = 1 ORDER BY id"),
             u"ownerT,projectOwner"_s);
    // Bare names become prefixed catalogue ids, picked by each template's scope.
    QCOMPARE(text("SELECT template_id || ':' || permission_id FROM template_permissions ORDER BY 1"),
             u"liaison:org-can_view_directory,sub:prj-can_view_documents"_s);
    // "both" is recorded as working for the host, which has them as a member, while "trade" stays
    // with the guest organisation.
    QCOMPARE(text("SELECT user_id || ':' || organisation_id FROM project_members ORDER BY 1"),
             u"both:host,owner:host,trade:guest"_s);
    // All migrations have now run, and the permission templates module records version 1.
    QCOMPARE(db->scalar("PRAGMA user_version"), qint64(svc::migrations().size()));
    QCOMPARE(db->scalar("SELECT version FROM module_migrations WHERE module = 'permissiontemplates'"),
             qint64(1));

    // The upgraded rows are read back through the service's own access functions.
    const svc::User both = *svc::userById(*db, "both");
    const svc::ProjectAccess access = svc::requireProject(*db, both, "host", "p");
    // The user "both" enters the host's project as host staff.
    QVERIFY(access.hostUser);
    // Their organisation map in the host comes from the liaison template's single migrated tick.
    QCOMPARE(svc::requireOrganisation(*db, both, "host").permissions,
             (svc::PermissionMap{{"directory", {"can_view_directory"}}}));
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestAccessService)
#include "tst_accessservice.moc"
