// The start screen against a service that fails: each failed load shows its
// fixed text with a way to try again, a failed view-mode change keeps the mode
// on screen and in the service, and a session the service stops taking ends
// on the sign-in screen.

#include "clientharness.h"
#include "router.h"
#include "sessioncontroller.h"

#include <QCoro/QCoroTask>
#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Wendox_CorePlugin)

using namespace wendox;
using namespace Qt::StringLiterals;

class TestDashboardFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void failedLoadsShowTheirTexts();
    void failedModeChangeKeepsTheMode();
    void refusedSessionEndsOnTheSignInScreen();

private:
    QQuickItem *item(const QString &name) const { return m_client.item(name); }
    QString visibleErrorText() const;

    test::ClientHarness m_client;
};

void TestDashboardFaults::initTestCase()
{
    // The start screen's first five loads fail, each its own way; the first
    // change of view mode fails; every project layout is refused as if the
    // session had ended.
    m_client.service().setFaults(u"GET /api/dashboard=500#1;"
                                 "GET /api/dashboard=malformed#2;"
                                 "GET /api/dashboard=fail#3;"
                                 "GET /api/dashboard=503#4;"
                                 "GET /api/dashboard=drop#5;"
                                 "POST /api/settings/dashboard/preferences=500#1;"
                                 "GET /api/project/*/layout=401after:0"_s);
    QVERIFY2(m_client.start(), qPrintable(m_client.errorString()));
    QVERIFY(m_client.loadWindow());
    // Signed in on another screen, so the start screen loads only when the test opens it.
    const QString email = u"alex.morgan@harbourbuild.example"_s;
    QVERIFY(QCoro::waitFor(m_client.session()->signIn(email, m_client.service().demoPassword(),
                                                      u"/settings/account/profile"_s, false))
                .success);
    QTRY_VERIFY_WITH_TIMEOUT(item(u"appFrame"_s), 10000);
}

void TestDashboardFaults::cleanupTestCase()
{
    m_client.stop();
    QVERIFY2(m_client.qmlWarnings().isEmpty(), qPrintable(m_client.qmlWarnings().join(u'\n')));
}

QString TestDashboardFaults::visibleErrorText() const
{
    for (const QString &name : {u"errorPanelText"_s, u"offlinePanelTitle"_s}) {
        QQuickItem *text = item(name);
        if (text && text->isVisible())
            return text->property("text").toString();
    }
    return {};
}

void TestDashboardFaults::failedLoadsShowTheirTexts()
{
    m_client.session()->router()->push(u"/dashboard"_s);
    // The service's own failures show as errors, one per load and retry.
    const QString failures[] = {
        u"A server error occurred. Please try again later."_s,
        u"Invalid response from server."_s,
        u"Unexpected response from server."_s,
    };
    for (const QString &failure : failures) {
        QTRY_COMPARE_WITH_TIMEOUT(visibleErrorText(), failure, 10000);
        QVERIFY(item(u"appFrame"_s));
        QVERIFY(!item(u"organisationCard:Harbour Build Co"_s));
        QVERIFY(m_client.click(u"errorPanelRetry"_s));
    }
    // A 503 and a lost answer are the network's failures: the offline panel,
    // which may also try again by itself once the network seems back.
    QTRY_COMPARE_WITH_TIMEOUT(visibleErrorText(), u"Not available offline"_s, 10000);
    QVERIFY(!item(u"organisationCard:Harbour Build Co"_s));
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            if (item(u"organisationCard:Harbour Build Co"_s))
                return true;
            QQuickItem *retry = item(u"offlinePanelRetry"_s);
            if (retry && retry->isVisible() && retry->isEnabled())
                m_client.click(u"offlinePanelRetry"_s);
            return false;
        }(),
        20000);
    QTRY_COMPARE(visibleErrorText(), QString());
}

void TestDashboardFaults::failedModeChangeKeepsTheMode()
{
    const QString mode =
        u"SELECT coalesce((SELECT dashboard_view_mode FROM user_preferences p JOIN users u"
        " ON u.id = p.user_id WHERE u.email = 'alex.morgan@harbourbuild.example'), 'none')"_s;
    const QString before = m_client.service().queryValue(mode).toString();
    QTRY_VERIFY_WITH_TIMEOUT(item(u"projectRow:Riverside Apartments"_s), 10000);
    QVERIFY(m_client.click(u"viewMode:tile"_s));
    QTRY_COMPARE_WITH_TIMEOUT(m_client.text(u"toastText"_s),
                              u"Failed to change view mode. Please try again."_s, 10000);
    // Still the list, here and in the service.
    QVERIFY(item(u"projectRow:Riverside Apartments"_s)->isVisible());
    QVERIFY(!item(u"projectTile:Riverside Apartments"_s));
    QCOMPARE(m_client.service().queryValue(mode).toString(), before);

    // Served the second time.
    QVERIFY(m_client.click(u"viewMode:tile"_s));
    QTRY_VERIFY_WITH_TIMEOUT(item(u"projectTile:Riverside Apartments"_s), 10000);
    QCOMPARE(m_client.service().queryValue(mode).toString(), u"tile"_s);
}

void TestDashboardFaults::refusedSessionEndsOnTheSignInScreen()
{
    // A project layout refused alone is not the end of the session: the
    // client asks the service who is signed in, and stays.
    m_client.go(u"/{organisationId}/{projectId}/dashboard"_s);
    QTRY_VERIFY_WITH_TIMEOUT(m_client.session()->router()->path().endsWith(u"/dashboard"_s) &&
                                 m_client.session()->router()->path() != u"/dashboard"_s,
                             10000);
    QCOMPARE(m_client.session()->status(), SessionController::Status::SignedIn);

    // From now on the service takes no session (every read answers 401): the
    // next screen ends on the sign-in screen, signed out.
    m_client.service().setFaults(u"GET /api/*=401after:0"_s);
    QVERIFY2(m_client.service().restart(), qPrintable(m_client.service().errorString()));
    m_client.session()->router()->push(u"/dashboard"_s);
    QTRY_VERIFY_WITH_TIMEOUT(item(u"signInPage"_s), 10000);
    QVERIFY(!item(u"appFrame"_s));
    QCOMPARE(m_client.session()->status(), SessionController::Status::SignedOut);
}

QTEST_MAIN(TestDashboardFaults)
#include "tst_dashboardfaults.moc"
