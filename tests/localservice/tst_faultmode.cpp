// The service's fault mode: what each fault answers, that a fault which
// answers in place of a request leaves nothing done, and that rules it cannot
// read stops it with a message and exit code 2.

#include "localservice.h"
#include "serviceclient.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;
using wendox::test::LocalService;
using wendox::test::ServiceClient;

namespace {

// The demo account every test here signs in as, with the password the service reports as the demo
// password.
const QString alex = u"alex.morgan@harbourbuild.example"_s;

// Rules are separated by semicolons; each is an optional method, a path, "=" and one or more
// faults joined by commas. A fault may take an argument after ":" and a count after "#". Each test
// below leans on one rule. The counts live in the one service started for the whole case, so the
// counted rules (401after:2, 500#1) are spent by the first test that reaches them.
const QString rules = u"/api/dashboard=500;"
                      "GET /api/organisations/user=503;"
                      "/api/projects/info/header-data=malformed;"
                      "/api/settings/account/security=fail;"
                      "/api/search=401after:2;"
                      "GET /api/data-table-presets=drop;"
                      "POST /api/data-table-presets=500#1,latency:300;"
                      "POST /api/settings/dashboard/preferences=slowupload:10000"_s;

} // namespace

// One service, started with the rules above, and one signed-in client serve every test. QtTest
// runs the slots in the order declared, and slowUploadAndLatencyTakeTheirTime counts on
// answerInsteadOfServingSavesNothing having spent 500#1 first.
class TestFaultMode : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void eachFaultAnswers_data();
    void eachFaultAnswers();
    void countedFaultsStopAndStart();
    void answerInsteadOfServingSavesNothing();
    void slowUploadAndLatencyTakeTheirTime();
    void unreadableSpecStopsTheService_data();
    void unreadableSpecStopsTheService();

private:
    LocalService m_service;
    std::unique_ptr<ServiceClient> m_client;
};

// setFaults comes before start because the rules are read when the service starts; a rule it
// cannot read stops it there, as unreadableSpecStopsTheService shows.
void TestFaultMode::initTestCase()
{
    m_service.setFaults(rules);
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    m_client = std::make_unique<ServiceClient>(m_service.clientConfig());
    QVERIFY(m_client->signIn(alex, m_service.demoPassword()));
}

// The client is dropped before the service stops, and 0 is the exit code a service that ran
// normally gives.
void TestFaultMode::cleanupTestCase()
{
    m_client.reset();
    QCOMPARE(m_service.stop(), 0);
}

// One row for each fault that gives a fixed answer, plus a path with no rule as the baseline. The
// 503 comes as an HTML gateway page, "malformed" as status 200 with JSON cut off inside a string,
// and "fail" as status 200 with success false.
void TestFaultMode::eachFaultAnswers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body"); // the whole body, or empty to skip the check

    QTest::newRow("no fault") << u"/api/layout"_s << 200 << QByteArray("application/json") << QByteArray();
    QTest::newRow("500") << u"/api/dashboard"_s << 500 << QByteArray("application/json")
                         << QByteArray(R"({"error":"Something went wrong on the service","success":false})");
    QTest::newRow("503 from a gateway")
        << u"/api/organisations/user"_s << 503 << QByteArray("text/html")
        << QByteArray("<html><head><title>503 Service Temporarily Unavailable</title></head><body>"
                      "<center><h1>503 Service Temporarily Unavailable</h1></center></body></html>\n");
    QTest::newRow("malformed") << u"/api/projects/info/header-data"_s << 200 << QByteArray("application/json")
                               << QByteArray(R"({"success": true, "data": {"items": [{"id": ")");
    QTest::newRow("success false")
        << u"/api/settings/account/security"_s << 200 << QByteArray("application/json")
        << QByteArray(R"({"error":"The service could not complete the request","success":false})");
}

void TestFaultMode::eachFaultAnswers()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    const ServiceClient::Reply reply = m_client->get(path);
    QCOMPARE(reply.status, status);
    // The content type is compared by its start, so a charset after it does not matter.
    QVERIFY2(reply.contentType.startsWith(contentType), reply.contentType.constData());
    if (!body.isEmpty())
        QCOMPARE(reply.body, body);
    // The service still answers as usual around the fault.
    QCOMPARE(m_client->get(u"/api/layout"_s).status, 200);
}

// The search path is used by no other test here, so the count of 401after:2 starts at zero in this
// test.
void TestFaultMode::countedFaultsStopAndStart()
{
    // 401after:2: the first two pass, then every one is refused.
    const int statuses[] = {200, 200, 401, 401};
    for (const int status : statuses) {
        const ServiceClient::Reply reply = m_client->get(u"/api/search?q=a"_s);
        QCOMPARE(reply.status, status);
        // The refusal carries the same error text as an answer to a client that is not signed in.
        if (status == 401)
            QCOMPARE(reply.json.value("error"_L1).toString(), u"You are not signed in"_s);
    }
    // The session itself was never ended.
    QCOMPARE(m_client->get(u"/api/layout"_s).status, 200);

    // drop: the status and headers arrive, the body is cut off halfway and the connection closed.
    const ServiceClient::Reply dropped = m_client->get(u"/api/data-table-presets?tableKey=contracts"_s);
    // Only that the reply failed is checked, not which error it got; the part of the body that
    // came is printed when the check fails.
    QVERIFY2(dropped.error != QNetworkReply::NoError, dropped.body.constData());
    // The half body must not parse into JSON that the client would then use.
    QVERIFY(dropped.json.isEmpty());
    QCOMPARE(m_client->get(u"/api/layout"_s).status, 200);
}

// The count reads the service's database directly, by a name no other test uses. A refused save
// that had still been written would show here as 1.
void TestFaultMode::answerInsteadOfServingSavesNothing()
{
    const QString count = u"SELECT count(*) FROM data_table_presets WHERE name = 'Fault mode view'"_s;
    // The save needs the active organisation in its body, and the layout's user gives it.
    const QString organisationId = m_client->get(u"/api/layout"_s)
                                       .json.value("user"_L1)
                                       .toObject()
                                       .value("organisationId"_L1)
                                       .toString();
    const QJsonObject body{{u"name"_s, u"Fault mode view"_s},
                           {u"scope"_s, u"user"_s},
                           {u"tableKey"_s, u"contracts"_s},
                           {u"organisationId"_s, organisationId},
                           {u"config"_s, QJsonObject{}}};
    // 500#1: the first save is refused before it is served, the second is served.
    const ServiceClient::Reply refused = m_client->post(u"/api/data-table-presets"_s, body);
    QCOMPARE(refused.status, 500);
    QCOMPARE(m_service.queryValue(count).toInt(), 0);
    const ServiceClient::Reply saved = m_client->post(u"/api/data-table-presets"_s, body);
    QVERIFY2(saved.status == 200, saved.body.constData());
    QCOMPARE(m_service.queryValue(count).toInt(), 1);
}

void TestFaultMode::slowUploadAndLatencyTakeTheirTime()
{
    // 40 KB at 10,000 bytes a second: four seconds, less what came in the
    // first TLS record with the head (at most 16 KB).
    QElapsedTimer timer;
    timer.start();
    const QByteArray mode =
        R"({"dashboardViewMode": "list", "padding": ")" + QByteArray(40000, 'x') + R"("})";
    const ServiceClient::Reply slow = m_client->postRaw(u"/api/settings/dashboard/preferences"_s, mode);
    QCOMPARE(slow.status, 400); // the padding is an unknown field: read whole, then refused
    // 1500 ms leaves room for up to 16 KB arriving with the head. The remaining 40,000 − 16,384 =
    // 23,616 bytes at 10,000 a second still take about 2.4 seconds.
    QVERIFY2(timer.elapsed() >= 1500, qPrintable(QString::number(timer.elapsed())));

    // latency:300 (the second save, served): at least that long.
    timer.restart();
    // 500#1 was spent by answerInsteadOfServingSavesNothing, so this save reaches the handler: its
    // empty body is refused with 400, but only after the 300 ms.
    QCOMPARE(m_client->post(u"/api/data-table-presets"_s, {}).status, 400);
    QVERIFY2(timer.elapsed() >= 300, qPrintable(QString::number(timer.elapsed())));
}

// Each row is a fault spec the service cannot read, and a piece of the message it prints for it.
void TestFaultMode::unreadableSpecStopsTheService_data()
{
    QTest::addColumn<QString>("badSpec");
    QTest::addColumn<QString>("message");

    QTest::newRow("no pattern") << u"=500"_s << u"the pattern \"\" is not a path starting with \"/\""_s;
    QTest::newRow("no equals") << u"/api/layout"_s << u"has no \"=\""_s;
    QTest::newRow("unknown fault") << u"/api/layout=teapot"_s << u"unknown fault \"teapot\""_s;
    QTest::newRow("missing number") << u"/api/layout=latency"_s << u"needs an argument (latency:N)"_s;
    QTest::newRow("not a number") << u"/api/layout=401after:x"_s << u"401after takes a number, not \"x\""_s;
    QTest::newRow("too long") << u"/api/layout=latency:600000"_s
                              << u"latency takes a number from 0 to 60000"_s;
    QTest::newRow("argument where none goes")
        << u"/api/layout=500:1"_s << u"the fault \"500\" takes no argument"_s;
    QTest::newRow("zero count") << u"/api/layout=503#0"_s << u"#COUNT takes a number from 1"_s;
    QTest::newRow("unknown method") << u"FETCH /api/layout=500"_s << u"unknown method \"FETCH\""_s;
    QTest::newRow("empty rule") << u"/api/layout=500;;/api/dashboard=500"_s << u"empty rule"_s;
    QTest::newRow("empty fault") << u"/api/layout=500,"_s << u"has an empty fault"_s;
}

// Each row starts its own service, not the shared one. Start must fail, stop must give exit code
// 2, and standard error must begin with the program name and the option.
void TestFaultMode::unreadableSpecStopsTheService()
{
    QFETCH(QString, badSpec);
    QFETCH(QString, message);
    LocalService service;
    service.setFaults(badSpec);
    QVERIFY(!service.start());
    QCOMPARE(service.stop(), 2);
    const QString error = QString::fromUtf8(service.standardError());
    QVERIFY2(error.startsWith(u"wendox-local-service: --faults: "_s), qPrintable(error));
    QVERIFY2(error.contains(message), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestFaultMode)
#include "tst_faultmode.moc"
