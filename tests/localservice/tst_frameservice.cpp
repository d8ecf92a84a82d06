/*
 * Checks the local service's frame answers for the demo seed, signed in as its six accounts:
 * layouts and headers, memberships, search, the dashboard, setup progress, forms and join
 * applications. One service runs for the whole case. initTestCase learns the demo's random ids
 * once, and id() turns short names such as harbour or riverside into them. Each test signs in
 * clients of its own, but all of them share the service's data. Some rows therefore leave state
 * for later ones, such as a switched organisation, saved preferences, dismissals and applications,
 * and they rely on QtTest running rows and slots in order.
 */
#include "localservice.h"
#include "serviceclient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using wendox::test::LocalService;
using wendox::test::ServiceClient;

namespace {

const QString alex = u"alex.morgan@harbourbuild.example"_s;  // Harbour owner
const QString priya = u"priya.shah@harbourbuild.example"_s;  // Harbour administrator
const QString tom = u"tom.reid@harbourbuild.example"_s;      // Harbour member, view only
const QString lena = u"lena.fischer@harbourbuild.example"_s; // Harbour and Sparkline member
const QString sam = u"sam.okafor@sparkline.example"_s;       // Sparkline owner, guest on Riverside
const QString jo = u"jo.tanaka@sparkline.example"_s;         // Sparkline member, guest on Riverside

// A missing key reads as an empty string, so a wrong key shows up as a list of empty names of the
// right length.
QStringList stringsOf(const QJsonArray &list, const QString &key)
{
    QStringList out;
    for (const QJsonValue &v : list)
        out << v.toObject().value(key).toString();
    return out;
}

// Reply.json is an object, so an answer whose body is a top-level array is parsed here. Any other
// body gives an empty array.
QJsonArray arrayBody(const ServiceClient::Reply &reply)
{
    return QJsonDocument::fromJson(reply.body).array();
}

} // namespace

class TestFrameService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void headerAndMembershipsFollowMembership_data();
    void headerAndMembershipsFollowMembership();
    void activeOrganisationOnlyAmongMemberships_data();
    void activeOrganisationOnlyAmongMemberships();
    void searchFindsOnlyVisiblePeople_data();
    void searchFindsOnlyVisiblePeople();
    void searchFindsProjectsTheUserCanOpen_data();
    void searchFindsProjectsTheUserCanOpen();
    void dashboardAndItsPreferences_data();
    void dashboardAndItsPreferences();
    void setupProgressFromStoredFields_data();
    void setupProgressFromStoredFields();
    void dismissingHidesProgressForThatUserOnly_data();
    void dismissingHidesProgressForThatUserOnly();
    void projectAddressesWithoutOrganisationCheckMembership_data();
    void projectAddressesWithoutOrganisationCheckMembership();
    void contactFormsSendOnlyFromTheOwnAddress_data();
    void contactFormsSendOnlyFromTheOwnAddress();
    void organisationSearchTakesTextLiterally_data();
    void organisationSearchTakesTextLiterally();
    void joinApplicationAndRevoke();

private:
    // Each call signs in anew with the demo password. A failed sign-in ends the whole run with
    // qFatal rather than failing one row.
    std::unique_ptr<ServiceClient> client(const QString &email);
    // A name that was never learnt passes through unchanged. That way "nosuchorganisation",
    // "../harbour" and the empty string reach the service as they stand.
    QString id(const QString &name) const { return m_ids.value(name, name); }
    // The address follows what is given: the app layout without an organisation, the organisation
    // layout, or the project layout under both ids.
    QJsonObject layout(ServiceClient &c, const QString &organisation, const QString &project = {});
    // Counts every queued mail, so callers compare before and after rather than expecting a total.
    int outboxCount() const;

    LocalService m_service;
    QHash<QString, QString> m_ids; // demo organisation and project ids by short name
};

std::unique_ptr<ServiceClient> TestFrameService::client(const QString &email)
{
    auto c = std::make_unique<ServiceClient>(m_service.clientConfig());
    if (!c->signIn(email, m_service.demoPassword()))
        qFatal("cannot sign in as %s", qPrintable(email));
    return c;
}

QJsonObject TestFrameService::layout(ServiceClient &c, const QString &organisation, const QString &project)
{
    // An empty organisation asks for the app layout even when a project is given.
    if (organisation.isEmpty())
        return c.get(u"/api/layout"_s).json;
    if (project.isEmpty())
        return c.get(u"/api/organisation/%1/layout"_s.arg(id(organisation))).json;
    return c.get(u"/api/project/%1/%2/layout"_s.arg(id(organisation), id(project))).json;
}

int TestFrameService::outboxCount() const
{
    return m_service.queryValue(u"SELECT count(*) FROM outbox"_s).toInt();
}

void TestFrameService::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    // The demo's ids are random per seed: learn them from the host's header.
    const QJsonObject header = layout(*client(alex), {}).value(u"header"_s).toObject();
    // Each project's first word in lower case becomes its short name: Riverside Apartments gives
    // riverside and Northgate Depot Upgrade gives northgate. Every project in the host's header is
    // Harbour's, so "harbour" is written again with the same id each time.
    for (const QJsonValue &p : header.value(u"projects"_s).toArray()) {
        const QJsonObject project = p.toObject();
        m_ids.insert(project.value(u"name"_s).toString().section(u' ', 0, 0).toLower(),
                     project.value(u"projectId"_s).toString());
        m_ids.insert(u"harbour"_s, project.value(u"organisationId"_s).toString());
    }
    // Sparkline hosts no project, so its id comes from the layout of its owner, whose active
    // organisation it is.
    m_ids.insert(u"sparkline"_s,
                 layout(*client(sam), {}).value(u"user"_s).toObject().value(u"organisationId"_s).toString());
    // Two projects and two organisations. A third project, or two projects sharing a first word,
    // would change this count and stop the case.
    QCOMPARE(m_ids.size(), 4);
}

void TestFrameService::cleanupTestCase()
{
    QCOMPARE(m_service.stop(), 0);
}

void TestFrameService::headerAndMembershipsFollowMembership_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QStringList>("organisations");
    QTest::addColumn<QStringList>("projects");

    QTest::newRow("host owner") << alex << QStringList{u"Harbour Build Co"_s}
                                << QStringList{u"Northgate Depot Upgrade"_s, u"Riverside Apartments"_s};
    // A guest works in the host's project without belonging to the host.
    QTest::newRow("guest") << sam << QStringList{u"Sparkline Electrical"_s}
                           << QStringList{u"Riverside Apartments"_s};
    QTest::newRow("member of two") << lena << QStringList{u"Harbour Build Co"_s, u"Sparkline Electrical"_s}
                                   << QStringList{u"Riverside Apartments"_s};
}

void TestFrameService::headerAndMembershipsFollowMembership()
{
    QFETCH(QString, email);
    QFETCH(QStringList, organisations);
    QFETCH(QStringList, projects);
    auto c = client(email);

    const auto header = c->get(u"/api/projects/info/header-data"_s);
    QCOMPARE(header.status, 200);
    // Names are compared as lists, so the order in which the service gives them counts.
    QCOMPARE(stringsOf(header.json.value(u"organisations"_s).toArray(), u"name"_s), organisations);
    QCOMPARE(stringsOf(header.json.value(u"projects"_s).toArray(), u"name"_s), projects);
    // The refresh must give exactly what the layout's header gave, or the switcher's lists drift.
    const QJsonObject layoutHeader = layout(*c, {}).value(u"header"_s).toObject();
    QCOMPARE(header.json.value(u"projects"_s), layoutHeader.value(u"projects"_s));
    QCOMPARE(header.json.value(u"organisations"_s), layoutHeader.value(u"organisations"_s));

    const auto memberships = c->get(u"/api/organisations/user"_s);
    QCOMPARE(memberships.status, 200);
    // The memberships answer is a JSON array at the top level, which reply.json does not hold.
    const QJsonArray rows = arrayBody(memberships);
    QStringList names;
    for (const QJsonValue &row : rows) {
        names << row[u"organisation"_s][u"name"_s].toString();
        QVERIFY(row[u"organisation"_s].toObject().contains(u"logoUrl"_s));
        // Each membership's id must be the one learnt for the first word of its name, which ties
        // this answer to the ids from initTestCase.
        QCOMPARE(row[u"organisationId"_s].toString(), id(names.last().section(u' ', 0, 0).toLower()));
    }
    QCOMPARE(names, organisations);
}

void TestFrameService::activeOrganisationOnlyAmongMemberships_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("activeAfter");

    // Working in one of its projects does not make an organisation the guest's own
    // (it would make the guest a host user with the host's permissions).
    QTest::newRow("guest of the host") << sam << u"harbour"_s << 403 << u"sparkline"_s;
    QTest::newRow("no relation") << tom << u"sparkline"_s << 403 << u"harbour"_s;
    QTest::newRow("unknown") << tom << u"nosuchorganisation"_s << 403 << u"harbour"_s;
    // A text that is not an identifier is refused as bad input with 400, while an unknown but
    // well-formed id gets 403.
    QTest::newRow("not an identifier") << tom << u"../harbour"_s << 400 << u"harbour"_s;
    // These two rows run in order against Lena's account. Her switch to Sparkline holds until the
    // next row switches her back, so later tests find her in Harbour again.
    QTest::newRow("second membership") << lena << u"sparkline"_s << 200 << u"sparkline"_s;
    QTest::newRow("and back") << lena << u"harbour"_s << 200 << u"harbour"_s;
}

void TestFrameService::activeOrganisationOnlyAmongMemberships()
{
    QFETCH(QString, email);
    QFETCH(QString, target);
    QFETCH(int, status);
    QFETCH(QString, activeAfter);
    auto c = client(email);

    const auto answer =
        c->post(u"/api/settings/profile/organisation/set-active"_s, {{u"organisationId"_s, id(target)}});
    QCOMPARE(answer.status, status);
    if (status == 200) {
        QCOMPARE(answer.json.value(u"message"_s).toString(), u"Active organisation updated"_s);
        QCOMPARE(answer.json.value(u"organisationId"_s).toString(), id(target));
        // The name is compared case-insensitively with the short name, so "harbour" matches
        // "Harbour Build Co".
        QVERIFY(answer.json.value(u"organisationName"_s).toString().startsWith(target, Qt::CaseInsensitive));
    } else {
        QVERIFY(!answer.json.value(u"error"_s).toString().isEmpty());
    }

    // Whether the switch was accepted or not, the app layout's user and its header must both name
    // the organisation expected afterwards.
    const QJsonObject app = layout(*c, {});
    QCOMPARE(app[u"user"_s][u"organisationId"_s].toString(), id(activeAfter));
    QCOMPARE(app[u"header"_s][u"userActiveOrganisation"_s][u"id"_s].toString(), id(activeAfter));
    const QJsonObject org = layout(*c, activeAfter);
    // The active organisation's own layout calls it the user's primary one.
    QCOMPARE(org.value(u"isUsersPrimaryOrganisation"_s).toBool(), true);
    if (email == sam) {
        // A guest sees the host's project in the host's currency, his own organisation in its own.
        QVERIFY(m_service.execute(u"UPDATE organisations SET base_currency = 'NZD' WHERE id = ?"_s,
                                  {id(u"sparkline"_s)}));
        const QJsonObject project = layout(*c, u"harbour"_s, u"riverside"_s);
        // As a guest, Sam is not the host and does not get the host's right to view direct costs.
        QCOMPARE(project.value(u"isHostOrganisation"_s).toBool(), false);
        QVERIFY(
            !project[u"projectPermissions"_s][u"contracts"_s].toArray().contains(u"can_view_direct_costs"_s));
        QCOMPARE(project[u"project"_s][u"baseCurrency"_s].toString(), u"AUD"_s);
        QCOMPARE(layout(*c, activeAfter)[u"organisation"_s][u"baseCurrency"_s].toString(), u"NZD"_s);
        QVERIFY(m_service.execute(u"UPDATE organisations SET base_currency = 'AUD' WHERE id = ?"_s,
                                  {id(u"sparkline"_s)}));
    }
}

void TestFrameService::searchFindsOnlyVisiblePeople_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("organisation");
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("q");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("urlOrganisation"); // whose id starts the hits' addresses; none: relative

    // One character is too short to search, and that is counted after trimming: "  p  " is one
    // character.
    QTest::newRow("one character") << alex << u"harbour"_s << QString() << u"a"_s << 200 << QStringList{}
                                   << QString();
    QTest::newRow("one character padded")
        << alex << u"harbour"_s << QString() << u"  p  "_s << 200 << QStringList{} << QString();
    // With no organisation in the address, every organisation of the user's is searched.
    QTest::newRow("no organisation") << alex << QString() << QString() << u"priya"_s << 200
                                     << QStringList{u"Priya Shah"_s} << u"harbour"_s;
    QTest::newRow("no organisation, the other membership")
        << lena << QString() << QString() << u"okafor"_s << 200 << QStringList{u"Sam Okafor"_s}
        << u"sparkline"_s;
    // Sam is only a guest on Harbour, so a search without an organisation does not reach Harbour's
    // people.
    QTest::newRow("no organisation, not as a guest")
        << sam << QString() << QString() << u"shah"_s << 200 << QStringList{} << QString();
    QTest::newRow("any case") << alex << u"harbour"_s << QString() << u" pRiYa "_s << 200
                              << QStringList{u"Priya Shah"_s} << QString();
    QTest::newRow("full name") << alex << u"harbour"_s << QString() << u"tom reid"_s << 200
                               << QStringList{u"Tom Reid"_s} << QString();
    QTest::newRow("e-mail") << alex << u"harbour"_s << QString() << u"lena.fischer@"_s << 200
                            << QStringList{u"Lena Fischer"_s} << QString();
    // "%", "_" and "\" are matched as plain characters, not as wildcards or an escape, so they
    // find nobody here.
    QTest::newRow("percent is literal")
        << alex << u"harbour"_s << QString() << u"%%"_s << 200 << QStringList{} << QString();
    QTest::newRow("underscore is literal")
        << alex << u"harbour"_s << QString() << u"a_"_s << 200 << QStringList{} << QString();
    QTest::newRow("backslash is literal")
        << alex << u"harbour"_s << QString() << u"\\%"_s << 200 << QStringList{} << QString();
    // Harbour's own directory holds its members only. Sam works in Riverside but is not listed
    // there unless the project is named.
    QTest::newRow("organisation leaves guests out")
        << alex << u"harbour"_s << QString() << u"okafor"_s << 200 << QStringList{} << QString();
    QTest::newRow("project takes in guests") << alex << u"harbour"_s << u"riverside"_s << u"okafor"_s << 200
                                             << QStringList{u"Sam Okafor"_s} << QString();
    QTest::newRow("project leaves non-members out")
        << alex << u"harbour"_s << u"northgate"_s << u"tom"_s << 200 << QStringList{} << QString();
    QTest::newRow("guest in the project") << sam << u"harbour"_s << u"riverside"_s << u"shah"_s << 200
                                          << QStringList{u"Priya Shah"_s} << QString();
    QTest::newRow("guest outside the directory")
        << sam << u"harbour"_s << QString() << u"shah"_s << 200 << QStringList{} << QString();
    // Sam has no place in Northgate, so naming it is refused outright with 403 rather than
    // answered with no hits.
    QTest::newRow("project of no membership")
        << sam << u"harbour"_s << u"northgate"_s << u"shah"_s << 403 << QStringList{} << QString();
    QTest::newRow("organisation of no relation")
        << tom << u"sparkline"_s << QString() << u"okafor"_s << 403 << QStringList{} << QString();
}

void TestFrameService::searchFindsOnlyVisiblePeople()
{
    QFETCH(QString, email);
    QFETCH(QString, organisation);
    QFETCH(QString, project);
    QFETCH(QString, q);
    QFETCH(int, status);
    QFETCH(QStringList, titles);
    QFETCH(QString, urlOrganisation);
    auto c = client(email);

    // The query is percent-encoded so spaces and "%" reach the service as typed. organisationId is
    // always sent, empty when the row names none.
    QString path = u"/api/search?q="_s + QString::fromLatin1(QUrl::toPercentEncoding(q)) +
                   u"&organisationId="_s + (organisation.isEmpty() ? QString() : id(organisation));
    if (!project.isEmpty())
        path += u"&projectId="_s + id(project);
    const auto answer = c->get(path);
    QCOMPARE(answer.status, status);
    if (status != 200)
        return;
    const QJsonObject results = answer.json.value(u"results"_s).toObject();
    // The directory category appears only when it has hits. No other category may appear for these
    // people searches.
    QCOMPARE(results.keys(), titles.isEmpty() ? QStringList{} : QStringList{u"directory"_s});
    const QJsonArray hits = results.value(u"directory"_s).toArray();
    QCOMPARE(stringsOf(hits, u"title"_s), titles);
    for (const QJsonValue &hit : hits) {
        QCOMPARE(hit[u"category"_s].toString(), u"directory"_s);
        QVERIFY(hit[u"subtitle"_s].toString().contains(u'@'));
        // Without an organisation in the search, a hit's address starts with its organisation's
        // id, as /<harbour id>/directory?user=<id>. Within one organisation it is
        // /directory?user=<id>.
        QCOMPARE(hit[u"url"_s].toString(),
                 (urlOrganisation.isEmpty() ? QString() : u'/' + id(urlOrganisation)) +
                     u"/directory?user="_s + hit[u"id"_s].toString());
    }
}

void TestFrameService::searchFindsProjectsTheUserCanOpen_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("organisation");
    QTest::addColumn<QString>("q");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("urls"); // short names stand for ids

    // Without an organisation a hit's address names the host and the project. Within the
    // organisation it names only the project, as /northgate/dashboard.
    QTest::newRow("guest, no organisation")
        << sam << QString() << u"river"_s << QStringList{u"Riverside Apartments"_s}
        << QStringList{u"/harbour/riverside/dashboard"_s};
    QTest::newRow("guest, not his project")
        << sam << QString() << u"northgate"_s << QStringList{} << QStringList{};
    // Found by the project's code rather than its name.
    QTest::newRow("by code, in the organisation")
        << alex << u"harbour"_s << u"nd-0"_s << QStringList{u"Northgate Depot Upgrade"_s}
        << QStringList{u"/northgate/dashboard"_s};
    QTest::newRow("member, not in the project")
        << tom << u"harbour"_s << u"depot"_s << QStringList{} << QStringList{};
}

void TestFrameService::searchFindsProjectsTheUserCanOpen()
{
    QFETCH(QString, email);
    QFETCH(QString, organisation);
    QFETCH(QString, q);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, urls);
    // q is sent without encoding; every row's text is letters and a hyphen.
    const auto answer = client(email)->get(u"/api/search?q="_s + q + u"&organisationId="_s +
                                           (organisation.isEmpty() ? QString() : id(organisation)));
    QCOMPARE(answer.status, 200);
    const QJsonArray hits = answer.json[u"results"_s][u"projects"_s].toArray();
    QCOMPARE(stringsOf(hits, u"title"_s), titles);
    QStringList expected;
    // Each part of a url except "dashboard" is a short name turned into its id. The empty part
    // before the leading slash passes through id() unchanged.
    for (const QString &url : urls) {
        QStringList parts = url.split(u'/');
        for (QString &part : parts)
            if (part != u"dashboard"_s)
                part = id(part);
        expected.append(parts.join(u'/'));
    }
    QCOMPARE(stringsOf(hits, u"url"_s), expected);
}

void TestFrameService::dashboardAndItsPreferences_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("modeAfter");

    // Rows run in order against one account: each starts where the last ended.
    QTest::newRow("default") << QByteArray() << 0 << u"list"_s;
    QTest::newRow("tile") << QByteArray(R"({"dashboardViewMode":"tile"})") << 200 << u"tile"_s;
    // Only the known modes in lower case are taken; "grid", "MAP" and a number are refused and
    // leave "tile" in place.
    QTest::newRow("unknown mode") << QByteArray(R"({"dashboardViewMode":"grid"})") << 400 << u"tile"_s;
    QTest::newRow("mode in upper case") << QByteArray(R"({"dashboardViewMode":"MAP"})") << 400 << u"tile"_s;
    QTest::newRow("mode not text") << QByteArray(R"({"dashboardViewMode":2})") << 400 << u"tile"_s;
    // An empty object and an unknown field are both refused: a body must change something the
    // service knows.
    QTest::newRow("nothing to change") << QByteArray("{}") << 400 << u"tile"_s;
    QTest::newRow("unknown field") << QByteArray(R"({"theme":"dark"})") << 400 << u"tile"_s;
    QTest::newRow("detailed") << QByteArray(R"({"dashboardViewMode":"detailed"})") << 200 << u"detailed"_s;
    // A body with only the profile card flag is accepted and leaves the mode as it was.
    QTest::newRow("profile card") << QByteArray(R"({"dismissedProfileCard":1})") << 200 << u"detailed"_s;
    QTest::newRow("map") << QByteArray(R"({"dashboardViewMode":"map"})") << 200 << u"map"_s;
}

void TestFrameService::dashboardAndItsPreferences()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, modeAfter);
    // Jo is used by no other test, so the first row still sees the seed's default.
    auto c = client(jo);

    if (status != 0) {
        const auto answer = c->postRaw(u"/api/settings/dashboard/preferences"_s, body);
        QCOMPARE(answer.status, status);
        // success follows the status: true only for 200.
        QCOMPARE(answer.json.value(u"success"_s).toBool(), status == 200);
    }
    const auto dashboard = c->get(u"/api/dashboard"_s);
    QCOMPARE(dashboard.status, 200);
    QCOMPARE(dashboard.json[u"userPreferences"_s][u"dashboardViewMode"_s].toString(), modeAfter);
    QCOMPARE(dashboard.json[u"user"_s][u"email"_s].toString(), jo);

    // The active organisation comes first even though it hosts nothing; the
    // host of the project Jo works on follows with that project only.
    const QJsonArray organisations = dashboard.json.value(u"organisations"_s).toArray();
    QCOMPARE(stringsOf(organisations, u"id"_s), (QStringList{id(u"sparkline"_s), id(u"harbour"_s)}));
    QCOMPARE(organisations[0][u"projects"_s].toArray().size(), 0);
    const QJsonArray hosted = organisations[1][u"projects"_s].toArray();
    QCOMPARE(stringsOf(hosted, u"projectId"_s), QStringList{id(u"riverside"_s)});
    QCOMPARE(hosted[0][u"code"_s].toString(), u"RA-01"_s);
    QCOMPARE(hosted[0][u"city"_s].toString(), u"Parramatta"_s);
    QCOMPARE(hosted[0][u"isArchived"_s].toBool(), false);
}

void TestFrameService::setupProgressFromStoredFields_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("organisation");
    QTest::addColumn<QString>("project");
    QTest::addColumn<QStringList>("completed"); // empty with total 0: no progress at all
    QTest::addColumn<int>("total");

    // Names but no phone or birth date: 2 of 4 items, 50 percent.
    QTest::newRow("profile without phone or birth date")
        << alex << QString() << QString() << QStringList{u"first-name"_s, u"last-name"_s} << 4;
    QTest::newRow("complete profile")
        << priya << QString() << QString()
        << QStringList{u"first-name"_s, u"last-name"_s, u"phone-number"_s, u"date-of-birth"_s} << 4;
    // Five of six items: qRound(100 × 5 / 6) gives 83 percent.
    QTest::newRow("organisation, owner")
        << alex << u"harbour"_s << QString()
        << QStringList{u"business-number"_s, u"office-address"_s, u"directory-users"_s,
                       u"org-permission-template"_s, u"project-permission-template"_s}
        << 6;
    // Someone who cannot set up the organisation, or only works in it as a guest, gets null rather
    // than an empty progress.
    QTest::newRow("organisation, view-only member") << tom << u"harbour"_s << QString() << QStringList{} << 0;
    QTest::newRow("organisation, guest") << sam << u"harbour"_s << QString() << QStringList{} << 0;
    QTest::newRow("project, host") << alex << u"harbour"_s << u"riverside"_s
                                   << QStringList{u"project-code"_s, u"project-address"_s, u"project-dates"_s,
                                                  u"project-value"_s, u"project-manager"_s}
                                   << 6;
    // Three of six items: 50 percent.
    QTest::newRow("project without value or dates")
        << alex << u"harbour"_s << u"northgate"_s
        << QStringList{u"project-code"_s, u"project-address"_s, u"project-manager"_s} << 6;
    QTest::newRow("project, guest") << sam << u"harbour"_s << u"riverside"_s << QStringList{} << 0;
}

void TestFrameService::setupProgressFromStoredFields()
{
    QFETCH(QString, email);
    QFETCH(QString, organisation);
    QFETCH(QString, project);
    QFETCH(QStringList, completed);
    QFETCH(int, total);
    auto c = client(email);

    // The progress read is that of the deepest scope given: project, then organisation, then the
    // user's profile.
    const QString field = !project.isEmpty()        ? u"projectSetupProgress"_s
                          : !organisation.isEmpty() ? u"orgSetupProgress"_s
                                                    : u"userSetupProgress"_s;
    const QJsonValue progress = layout(*c, organisation, project).value(field);
    if (total == 0) {
        QVERIFY(progress.isNull());
        return;
    }
    QStringList done;
    QStringList ids;
    for (const QJsonValue &item : progress[u"items"_s].toArray()) {
        ids << item[u"id"_s].toString();
        if (item[u"completed"_s].toBool())
            done << item[u"id"_s].toString();
        QVERIFY(QStringList({u"settings"_s, u"tools"_s, u"permissions"_s})
                    .contains(item[u"category"_s].toString()));
        QVERIFY(item[u"url"_s].toString().startsWith(u'/'));
        QVERIFY(!item[u"label"_s].toString().isEmpty());
    }
    QCOMPARE(ids.size(), total);
    // Ids must be unique: the set of them is as large as the list.
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), total);
    // Completed items are compared as a list, so their order counts.
    QCOMPARE(done, completed);
    QCOMPARE(progress[u"completedCount"_s].toInt(), completed.size());
    QCOMPARE(progress[u"totalCount"_s].toInt(), total);
    // The percentage is rounded, e.g. 2 of 4 gives 50 and 5 of 6 gives 83.
    QCOMPARE(progress[u"percentage"_s].toInt(), qRound(100.0 * completed.size() / total));
}

void TestFrameService::dismissingHidesProgressForThatUserOnly_data()
{
    QTest::addColumn<QString>("organisation");
    QTest::addColumn<QString>("project");

    QTest::newRow("profile") << QString() << QString();
    QTest::newRow("organisation") << u"harbour"_s << QString();
    QTest::newRow("project") << u"harbour"_s << u"riverside"_s;
}

void TestFrameService::dismissingHidesProgressForThatUserOnly()
{
    QFETCH(QString, organisation);
    QFETCH(QString, project);
    // Priya dismisses and Alex only looks: a dismissal belongs to the user who made it. Priya's
    // dismissals stay for the rest of the run.
    auto dismissing = client(priya);
    auto other = client(alex);
    const QString field = !project.isEmpty()        ? u"projectSetupProgress"_s
                          : !organisation.isEmpty() ? u"orgSetupProgress"_s
                                                    : u"userSetupProgress"_s;
    QVERIFY(layout(*dismissing, organisation, project).value(field).isObject());

    const QString path = !project.isEmpty() ? u"/api/projects/%1/dismiss-setup"_s.arg(id(project))
                         : !organisation.isEmpty()
                             ? u"/api/organisation/%1/dismiss-setup"_s.arg(id(organisation))
                             : u"/api/settings/dashboard/preferences"_s;
    // Profile progress is dismissed through the dashboard preferences with dismissedProfileCard.
    // Organisation and project progress go through their own dismiss-setup address with
    // dismissedSetupWidget.
    const QString flag = organisation.isEmpty() ? u"dismissedProfileCard"_s : u"dismissedSetupWidget"_s;
    // A flag of 0 is refused and hides nothing; only 1 dismisses.
    QCOMPARE(dismissing->post(path, {{flag, 0}}).status, 400);
    QVERIFY(layout(*dismissing, organisation, project).value(field).isObject());

    QCOMPARE(dismissing->post(path, {{flag, 1}}).status, 200);
    QVERIFY(layout(*dismissing, organisation, project).value(field).isNull());
    // Dismissing twice is no error.
    QCOMPARE(dismissing->post(path, {{flag, 1}}).status, 200);
    QVERIFY(layout(*other, organisation, project).value(field).isObject());
}

void TestFrameService::projectAddressesWithoutOrganisationCheckMembership_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("project");
    QTest::addColumn<int>("status");

    QTest::newRow("member") << alex << u"riverside"_s << 200;
    QTest::newRow("guest member") << sam << u"riverside"_s << 200;
    QTest::newRow("not a member") << sam << u"northgate"_s << 403;
    // An unknown project is refused just like one the user does not belong to.
    QTest::newRow("unknown project") << alex << u"nosuchproject"_s << 403;
    // Archived projects are read-only.
    QTest::newRow("archived") << alex << u"northgate"_s << 403;
}

void TestFrameService::projectAddressesWithoutOrganisationCheckMembership()
{
    QFETCH(QString, email);
    QFETCH(QString, project);
    QFETCH(int, status);
    auto c = client(email);

    const auto dismissed =
        c->post(u"/api/projects/%1/dismiss-setup"_s.arg(id(project)), {{u"dismissedSetupWidget"_s, 1}});
    QCOMPARE(dismissed.status, status);
    // The dismissal is looked up by the user's e-mail and the project's id. A row must exist
    // exactly when the post was accepted.
    QCOMPARE(m_service
                 .queryValue(u"SELECT count(*) FROM setup_dismissals d JOIN users u ON u.id = d.user_id"
                             " WHERE u.email = '%1' AND d.scope_id = '%2'"_s.arg(email, id(project)))
                 .toInt(),
             status == 200 ? 1 : 0);

    // Reading is allowed in archived projects; only the membership counts.
    const auto overdue =
        c->get(u"/api/project/%1/%2/mail/overdue-count"_s.arg(id(u"harbour"_s), id(project)));
    // Archived Northgate refuses Alex's write with 403 but lets its member read. Every other
    // refusal holds for reading too.
    QCOMPARE(overdue.status, status == 200 || QByteArray(QTest::currentDataTag()) == "archived" ? 200 : 403);
    if (overdue.status != 200)
        return;
    // Nothing counts mail or the project's records yet: no count is sent, never a zero.
    QVERIFY(!overdue.json.contains(u"count"_s));
    const auto badges = c->get(u"/api/project/%1/%2/badge-counts"_s.arg(id(u"harbour"_s), id(project)));
    QCOMPARE(badges.status, 200);
    // badge-counts sends nothing but success.
    QCOMPARE(badges.json.keys(), QStringList{u"success"_s});
}

void TestFrameService::contactFormsSendOnlyFromTheOwnAddress_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("errorField"); // empty: accepted and queued

    const QString support = u"/api/support"_s;
    QTest::newRow("support") << support << alex << u"Cannot upload"_s << u"The upload stops at 90%."_s
                             << QString();
    // The sender's address is compared without regard to case, so Alex's address in capitals is
    // accepted.
    QTest::newRow("feedback, address in any case")
        << u"/api/feedback"_s << alex.toUpper() << u"Great"_s << u"Thanks"_s << QString();
    QTest::newRow("referral") << u"/api/referandearn"_s << alex << u"Acme Builders"_s << u"Call Jane"_s
                              << QString();
    QTest::newRow("no e-mail") << support << QString() << u"Subject"_s << u"Message"_s << u"email"_s;
    QTest::newRow("blank subject") << support << alex << u"   "_s << u"Message"_s << u"subject"_s;
    QTest::newRow("blank message") << u"/api/referandearn"_s << alex << u"Subject"_s << u" \n "_s
                                   << u"message"_s;
    // A signed-in user cannot send in someone else's name: Sam's address from Alex's session is
    // refused on the email field.
    QTest::newRow("someone else's address")
        << u"/api/feedback"_s << sam << u"Subject"_s << u"Message"_s << u"email"_s;
}

void TestFrameService::contactFormsSendOnlyFromTheOwnAddress()
{
    QFETCH(QString, path);
    QFETCH(QString, email);
    QFETCH(QString, subject);
    QFETCH(QString, message);
    QFETCH(QString, errorField);
    // Every row sends as Alex; only the form's fields change.
    auto c = client(alex);

    // The outbox is counted before and after, because other rows and tests queue mail too.
    const int before = outboxCount();
    const auto answer =
        c->post(path, {{u"email"_s, email}, {u"subject"_s, subject}, {u"message"_s, message}});
    if (!errorField.isEmpty()) {
        QCOMPARE(answer.status, 400);
        QCOMPARE(answer.json.value(u"success"_s).toBool(), false);
        QVERIFY(!answer.json.value(u"error"_s).toString().isEmpty());
        QVERIFY(answer.json[u"form"_s][u"errors"_s].toObject().contains(errorField));
        QCOMPARE(outboxCount(), before);
        return;
    }
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.json.value(u"success"_s).toBool(), true);
    QCOMPARE(outboxCount(), before + 1);
    // The newest outbox row by id is the one this row queued.
    const QString last = u"SELECT %1 FROM outbox ORDER BY id DESC LIMIT 1"_s;
    QCOMPARE(m_service.queryValue(last.arg(u"recipient"_s)).toString(), u"support@wendox.example"_s);
    // The stored subject only has to end with the trimmed subject, so the service may put text in
    // front of it.
    QVERIFY(m_service.queryValue(last.arg(u"subject"_s)).toString().endsWith(subject.trimmed()));
    const QString body = m_service.queryValue(last.arg(u"body"_s)).toString();
    QVERIFY(body.contains(alex));
    QVERIFY(body.contains(message.trimmed()));
}

void TestFrameService::organisationSearchTakesTextLiterally_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("part of the name") << u"name=harb"_s << 200 << QStringList{u"Harbour Build Co"_s};
    QTest::newRow("name trimmed") << u"name=%20%20spark%20"_s << 200
                                  << QStringList{u"Sparkline Electrical"_s};
    // A name is required: a business number alone is refused.
    QTest::newRow("no name") << u"businessNumber=51824753556"_s << 400 << QStringList{};
    QTest::newRow("blank name") << u"name=%20%20"_s << 400 << QStringList{};
    QTest::newRow("percent is literal") << u"name=%25"_s << 200 << QStringList{};
    QTest::newRow("underscore is literal") << u"name=_"_s << 200 << QStringList{};
    QTest::newRow("business number without spaces")
        << u"name=o&businessNumber=51824753556"_s << 200 << QStringList{u"Harbour Build Co"_s};
    // A business number given with a space in it still matches.
    QTest::newRow("business number with spaces")
        << u"name=r&businessNumber=33%20102"_s << 200 << QStringList{u"Sparkline Electrical"_s};
    // The country matches in any case but only as a whole: "austral" finds nothing.
    QTest::newRow("country, any case") << u"name=r&country=australia"_s << 200
                                       << QStringList{u"Harbour Build Co"_s, u"Sparkline Electrical"_s};
    QTest::newRow("country matched whole") << u"name=r&country=austral"_s << 200 << QStringList{};
}

void TestFrameService::organisationSearchTakesTextLiterally()
{
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(QStringList, names);
    // Tom belongs to Harbour alone, yet Sparkline is found too, so this search is not limited to
    // the user's memberships.
    auto c = client(tom);

    const auto answer = c->get(u"/api/organisations/search?"_s + query);
    QCOMPARE(answer.status, status);
    if (status != 200) {
        QVERIFY(!answer.json.value(u"error"_s).toString().isEmpty());
        return;
    }
    const QJsonArray found = answer.json.value(u"organisations"_s).toArray();
    QCOMPARE(stringsOf(found, u"name"_s), names);
    for (const QJsonValue &org : found) {
        QCOMPARE(org[u"id"_s].toString(), id(org[u"name"_s].toString().section(u' ', 0, 0).toLower()));
        QVERIFY(!org[u"businessNumber"_s].toString().isEmpty());
        QCOMPARE(org[u"country"_s].toString(), u"Australia"_s);
    }
}

void TestFrameService::joinApplicationAndRevoke()
{
    auto applicant = client(sam);
    auto owner = client(alex);
    auto member = client(tom);
    // Gives -1 when the layout has no count at all, so a missing field cannot pass as 0.
    auto pending = [&](ServiceClient &c) {
        return layout(c, u"harbour"_s).value(u"pendingApplicationsCount"_s).toInt(-1);
    };
    QCOMPARE(pending(*owner), 0);

    const QJsonObject join{{u"organisationId"_s, id(u"harbour"_s)},
                           {u"message"_s, u"  We wire your sites.  "_s}};
    const auto sent = applicant->post(u"/api/organisations/join"_s, join);
    QCOMPARE(sent.status, 200);
    QCOMPARE(sent.json.value(u"organisationName"_s).toString(), u"Harbour Build Co"_s);

    // A second join is a 409 conflict both for the applicant, who has one pending, and for the
    // owner, who already belongs.
    for (const auto &[who, email] : {std::pair{applicant.get(), sam}, std::pair{owner.get(), alex}}) {
        const auto again = who->post(u"/api/organisations/join"_s, {{u"organisationId"_s, id(u"harbour"_s)}});
        QCOMPARE(again.status, 409);
        QVERIFY2(again.json.value(u"error"_s)
                     .toString()
                     .contains(email == sam ? u"pending application"_s : u"already a member"_s),
                 qPrintable(again.json.value(u"error"_s).toString()));
    }
    QCOMPARE(applicant->post(u"/api/organisations/join"_s, {{u"organisationId"_s, u"nosuchorganisation"_s}})
                 .status,
             404);
    // An unknown field such as role is refused with 400.
    QCOMPARE(
        applicant
            ->post(u"/api/organisations/join"_s, {{u"organisationId"_s, id(u"harbour"_s)}, {u"role"_s, 1}})
            .status,
        400);

    // Counted for those who decide on applications, not for every member.
    QCOMPARE(pending(*owner), 1);
    QCOMPARE(pending(*member), 0);

    const QJsonArray applications =
        applicant->get(u"/api/user/applications"_s).json[u"applications"_s].toArray();
    QCOMPARE(applications.size(), 1);
    const QJsonObject application = applications[0].toObject();
    QCOMPARE(application[u"organisationId"_s].toString(), id(u"harbour"_s));
    QCOMPARE(application[u"organisationName"_s].toString(), u"Harbour Build Co"_s);
    QCOMPARE(application[u"message"_s].toString(), u"We wire your sites."_s);
    QCOMPARE(application[u"status"_s].toString(), u"pending"_s);
    QVERIFY(!application[u"createdAt"_s].toString().isEmpty());
    const QString applicationId = application[u"id"_s].toString();
    // The list holds only the caller's own applications; the owner has none.
    QVERIFY(owner->get(u"/api/user/applications"_s).json[u"applications"_s].toArray().isEmpty());

    // Someone else's application cannot be revoked, and reads as not found.
    const auto foreign =
        owner->post(u"/api/user/applications/revoke"_s, {{u"applicationId"_s, applicationId}});
    QCOMPARE(foreign.status, 404);
    QCOMPARE(pending(*owner), 1);

    const auto revoked =
        applicant->post(u"/api/user/applications/revoke"_s, {{u"applicationId"_s, applicationId}});
    QCOMPARE(revoked.status, 200);
    QCOMPARE(revoked.json.value(u"message"_s).toString(), u"Application revoked successfully"_s);
    // Revoking the same application again is a conflict, 409.
    QCOMPARE(
        applicant->post(u"/api/user/applications/revoke"_s, {{u"applicationId"_s, applicationId}}).status,
        409);
    QCOMPARE(pending(*owner), 0);
    QVERIFY(applicant->get(u"/api/user/applications"_s).json[u"applications"_s].toArray().isEmpty());

    // A revoked application leaves the way open for a new one.
    QCOMPARE(applicant->post(u"/api/organisations/join"_s, {{u"organisationId"_s, id(u"harbour"_s)}}).status,
             200);
    // The case ends with one pending application from Sam to Harbour.
    QCOMPARE(pending(*owner), 1);
}

QTEST_GUILESS_MAIN(TestFrameService)
#include "tst_frameservice.moc"
