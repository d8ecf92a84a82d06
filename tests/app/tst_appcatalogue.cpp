/*
 * Checks the module catalogue as registerSubsystems fills it, then opens every registered route in
 * the signed-in client window. routeConflicts must find no clashes in the real registrations, yet
 * must find all three clashes in a small catalogue built by hand. initTestCase clears the shared
 * catalogue singleton before filling it and starts the client harness that both test slots use.
 * cleanupTestCase stops the harness and fails on any QML warning gathered during the whole run.
 */
#include "catalogue/modulecatalogue.h"
#include "clientharness.h"
#include "router.h"
#include "sessioncontroller.h"
#include "subsystems.h"

#include <QQmlComponent>
#include <QTest>

using namespace wendox;
using namespace Qt::StringLiterals;

// The application as its composition root fills it: no two modules claim one
// address or register, and every registered page opens in the real window.
class TestAppCatalogue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void conflictsAreFound();
    void everyRegisteredPageLoads();

private:
    test::ClientHarness m_client;
};

void TestAppCatalogue::initTestCase()
{
    // The catalogue is a process-wide singleton, so clearing it first means its contents come only
    // from the registerSubsystems call that follows.
    ModuleCatalogue::instance().clear();
    registerSubsystems(ModuleCatalogue::instance());
    QVERIFY2(m_client.start(), qPrintable(m_client.errorString()));
}

void TestAppCatalogue::cleanupTestCase()
{
    m_client.stop();
    QVERIFY2(m_client.qmlWarnings().isEmpty(), qPrintable(m_client.qmlWarnings().join(u'\n')));
}

void TestAppCatalogue::conflictsAreFound()
{
    // routeConflicts runs a second time here only to build the failure message.
    QVERIFY2(routeConflicts(ModuleCatalogue::instance()).isEmpty(),
             qPrintable(routeConflicts(ModuleCatalogue::instance()).join(u'\n')));
    // An empty catalogue would also pass the conflict check, so the real one must hold routes.
    QVERIFY(!ModuleCatalogue::instance().routes().isEmpty());

    // The check itself: parameter names do not make two addresses different.
    ModuleCatalogue clash;
    // Routes one and two differ only in their parameter names, so they count as the same address.
    // Two's dashboard route is meant to collide with a core address.
    clash.addRoute(u"one"_s, u"/{organisationId}/{projectId}/things"_s, QUrl(u"qrc:/a.qml"_s));
    clash.addRoute(u"two"_s, u"/{org}/{project}/things"_s, QUrl(u"qrc:/b.qml"_s));
    clash.addRoute(u"two"_s, u"/{organisationId}/dashboard"_s, QUrl(u"qrc:/c.qml"_s));
    clash.addRegister(u"one"_s, u"things"_s, {});
    clash.addRegister(u"two"_s, u"things"_s, {});
    const QStringList found = routeConflicts(clash);
    // Three findings are expected: the shared things address, the shared things register, and the
    // core dashboard address.
    QCOMPARE(found.size(), 3);
    QVERIFY(found.join(u'\n').contains(u"both claim the register things"_s));
    QVERIFY(found.join(u'\n').contains(u"claims the core address /{organisationId}/dashboard"_s));
}

void TestAppCatalogue::everyRegisteredPageLoads()
{
    QVERIFY(m_client.loadWindow());
    QVERIFY2(m_client.signIn(), qPrintable(m_client.errorString()));
    for (const ModuleCatalogue::Route &route : ModuleCatalogue::instance().routes()) {
        m_client.go(route.pattern);
        // The raw pattern, placeholders and all, is opened. The test waits until the router
        // resolves it to the route's own page.
        QTRY_VERIFY_WITH_TIMEOUT(m_client.session()->router()->page() == route.page, 5000);
        QQuickItem *loader = m_client.item(u"contentLoader"_s);
        QVERIFY(loader);
        // The test waits for the content loader to report Ready. On timeout it fails with the
        // route's pattern, so the failure names the broken page.
        QTRY_VERIFY2_WITH_TIMEOUT(loader->property("status").toInt() == 1 /* Ready */,
                                  qPrintable(route.pattern), 10000);
        // Warnings are checked after each page, so the first failure points at the route that
        // caused it.
        QVERIFY2(m_client.qmlWarnings().isEmpty(), qPrintable(m_client.qmlWarnings().join(u'\n')));
    }
}

QTEST_MAIN(TestAppCatalogue)
#include "tst_appcatalogue.moc"
