#include "clientharness.h"
#include "router.h"
#include "sessioncontroller.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Wendox_CorePlugin)

using namespace wendox;
using namespace Qt::StringLiterals;

// The root window as the application shows it, against the local service:
// signed out it shows the sign-in screen; signing in shows the frame with the
// user's start screen; "Log out" brings the sign-in screen back.
class TestSignInWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signInAndOutThroughTheWindow();

private:
    void typeInto(const QString &name, const QString &text);

    test::ClientHarness m_client;
};

void TestSignInWindow::typeInto(const QString &name, const QString &text)
{
    QQuickItem *target = m_client.item(name);
    QVERIFY2(target, qPrintable(name));
    target->forceActiveFocus();
    m_client.type(text);
}

void TestSignInWindow::signInAndOutThroughTheWindow()
{
    QVERIFY2(m_client.start(), qPrintable(m_client.errorString()));
    QVERIFY(m_client.loadWindow());
    QQuickWindow *window = m_client.window();

    QTRY_VERIFY(m_client.item(u"signInPage"_s));
    // The start-up splash lies over the window until its fade ends.
    QVERIFY(m_client.item(u"startupOverlay"_s));
    QTRY_VERIFY(!m_client.item(u"startupOverlay"_s)->isVisible());
    typeInto(u"emailFieldInput"_s, u"Alex.Morgan@harbourbuild.example"_s);
    typeInto(u"passwordFieldInput"_s, m_client.service().demoPassword());
    QVERIFY(m_client.click(u"submitButton"_s));
    // Signed in, the frame shows the user's own start screen.
    QTRY_VERIFY_WITH_TIMEOUT(m_client.item(u"appFrame"_s), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_client.item(u"organisationCard:Harbour Build Co"_s), 10000);
    QCOMPARE(m_client.text(u"userMenuName"_s), u"Alex Morgan"_s);
    QCOMPARE(m_client.text(u"dashboardTitle"_s), u"Organisations & Projects"_s);
    QCOMPARE(window->title(), u"Dashboard | Wendox"_s);
    QVERIFY(m_client.screenshot(QStringLiteral(WENDOX_SCREENSHOT_DIR "/signed-in.png")));
    const QString organisationId = m_client.organisationId();
    const QString projectId = m_client.projectId();

    // "Log out" in the user menu brings the sign-in screen back.
    QVERIFY(m_client.click(u"userMenuButton"_s));
    QTRY_VERIFY(m_client.item(u"menuLogOut"_s) && m_client.item(u"menuLogOut"_s)->isVisible());
    // The menu takes clicks once its opening transition has ended.
    QObject *menu = m_client.item(u"menuLogOut"_s)->property("menu").value<QObject *>();
    QVERIFY(menu);
    QTRY_VERIFY(menu->property("opened").toBool());
    QVERIFY(m_client.click(u"menuLogOut"_s));
    QTRY_VERIFY_WITH_TIMEOUT(m_client.item(u"signInPage"_s), 10000);
    QVERIFY(!m_client.item(u"appFrame"_s));
    QCOMPARE(m_client.text(u"signInTitle"_s), u"Log in to your account"_s);

    // Signed out, a public portal's address shows its frame with the portal's links only.
    Router *router = m_client.session()->router();
    router->push(u"/%1-p/%2/ppe"_s.arg(organisationId, projectId));
    QTRY_VERIFY(m_client.item(u"appFrame"_s));
    QVERIFY(!m_client.item(u"signInPage"_s));
    QTRY_VERIFY(m_client.item(u"sidebarGroup:Site Access"_s));
    QVERIFY(m_client.item(u"sidebarItem:Sign In / Sign Out"_s)->isVisible());
    QVERIFY(!m_client.item(u"sidebarSearchButton"_s)->isVisible());
    QVERIFY(!m_client.item(u"userMenuButton"_s)->isVisible());
    QVERIFY(m_client.screenshot(QStringLiteral(WENDOX_SCREENSHOT_DIR "/public-route-signed-out.png")));
    QVERIFY(m_client.click(u"sidebarItem:Project Portal"_s));
    QTRY_COMPARE(router->address(), u"/%1-p/%2"_s.arg(organisationId, projectId));
    QVERIFY(m_client.click(u"sidebarItem:Organisation Portal"_s));
    QTRY_COMPARE(router->address(), u"/%1-p"_s.arg(organisationId));
    QVERIFY(!m_client.item(u"sidebarGroup:Site Access"_s));
    // Anything else still asks to sign in first.
    router->push(u"/%1/dashboard"_s.arg(organisationId));
    QTRY_VERIFY(m_client.item(u"signInPage"_s));
    QVERIFY(!m_client.item(u"appFrame"_s));

    m_client.stop();
    QVERIFY2(m_client.qmlWarnings().isEmpty(), qPrintable(m_client.qmlWarnings().join(u'\n')));
}

QTEST_MAIN(TestSignInWindow)
#include "tst_signinwindow.moc"
