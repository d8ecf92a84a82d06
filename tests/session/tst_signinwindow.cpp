#include "bridge.h"
#include "bridgetransport.h"
#include "cookiestore.h"
#include "httpplugin.h"
#include "localservice.h"
#include "platform.h"
#include "quickitems.h"

#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtGui/qtestsupport_gui.h>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Wendox_CorePlugin)

using namespace wendox;
using namespace Qt::StringLiterals;

using wendox::test::findItem;

// The root window as the application shows it, against the local service:
// signed out it shows the sign-in screen; signing in shows the frame with the
// user's start screen; "Log out" brings the sign-in screen back.
class TestSignInWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signInAndOutThroughTheWindow();

private:
    QQuickItem *item(const QString &name) const { return findItem(m_window->contentItem(), name); }
    void click(const QString &name);
    void type(const QString &name, const QString &text);
    void screenshot(const QString &file);

    QQuickWindow *m_window = nullptr;
};

void TestSignInWindow::click(const QString &name)
{
    QQuickItem *target = item(name);
    QVERIFY2(target && target->isVisible(), qPrintable(name));
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
}

void TestSignInWindow::type(const QString &name, const QString &text)
{
    QQuickItem *target = item(name);
    QVERIFY2(target, qPrintable(name));
    target->forceActiveFocus();
    for (const QChar c : text)
        QTest::keyClick(m_window, c.toLatin1());
}

void TestSignInWindow::screenshot(const QString &file)
{
    QTest::qWait(50);
    QVERIFY(m_window->grabWindow().save(QStringLiteral(WENDOX_SCREENSHOT_DIR "/") + file));
}

void TestSignInWindow::signInAndOutThroughTheWindow()
{
    test::LocalService service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    QTemporaryDir dir;
    const AppConfig config = service.clientConfig();
    Bridge bridge(UrlScope::forService(config.serviceBaseUrl, config.serviceDomain),
                  FileScope(dir.filePath(u"data"_s)));
    CookieStore cookies(dir.filePath(u".cookies"_s));
    cookies.load();
    HttpPlugin http(bridge, cookies, config.sslConfiguration());
    bridge.registerPlugin(u"http"_s, http.handlers());
    installTransport(std::make_shared<BridgeTransport>(bridge, u"main"_s, config.serviceBaseUrl.toString()));

    {
        QQmlApplicationEngine engine;
        engine.addImportPath(u"qrc:/"_s);
        engine.load(QUrl(u"qrc:/Wendox/Core/Main.qml"_s));
        QCOMPARE(engine.rootObjects().size(), 1);
        m_window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(static_cast<QWindow *>(m_window)));

        QTRY_VERIFY(item(u"signInPage"_s));
        // The start-up splash lies over the window until its fade ends.
        QVERIFY(item(u"startupOverlay"_s));
        QTRY_VERIFY(!item(u"startupOverlay"_s)->isVisible());
        type(u"emailFieldInput"_s, u"Alex.Morgan@harbourbuild.example"_s);
        type(u"passwordFieldInput"_s, service.demoPassword());
        click(u"submitButton"_s);
        // Signed in, the frame shows the user's own start screen.
        QTRY_VERIFY_WITH_TIMEOUT(item(u"appFrame"_s), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(item(u"organisationCard:Harbour Build Co"_s), 10000);
        QCOMPARE(item(u"userMenuName"_s)->property("text").toString(), u"Alex Morgan"_s);
        QCOMPARE(item(u"dashboardTitle"_s)->property("text").toString(), u"Organisations & Projects"_s);
        QCOMPARE(m_window->title(), u"Dashboard | Wendox"_s);
        screenshot(u"signed-in.png"_s);

        // "Log out" in the user menu brings the sign-in screen back.
        click(u"userMenuButton"_s);
        QTRY_VERIFY(item(u"menuLogOut"_s) && item(u"menuLogOut"_s)->isVisible());
        QTest::qWait(300); // the menu's opening transition
        click(u"menuLogOut"_s);
        QTRY_VERIFY_WITH_TIMEOUT(item(u"signInPage"_s), 10000);
        QVERIFY(!item(u"appFrame"_s));
        QCOMPARE(findItem(m_window->contentItem(), u"signInTitle"_s)->property("text").toString(),
                 u"Log in to your account"_s);
        m_window = nullptr;
    }
    installTransport(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QTEST_MAIN(TestSignInWindow)
#include "tst_signinwindow.moc"
