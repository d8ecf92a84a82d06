#include "bridge.h"
#include "bridgetransport.h"
#include "cookiestore.h"
#include "deeplinkhandler.h"
#include "httpplugin.h"
#include "localservice.h"
#include "localstore.h"
#include "quickitems.h"
#include "sessioncontroller.h"
#include "windows.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Wendox_CorePlugin)

using namespace wendox;
using namespace Qt::StringLiterals;

using wendox::test::findItem;

namespace {

const QUrl rootQml(u"qrc:/Wendox/Core/Main.qml"_s);

QQuickItem *item(QQuickWindow *window, const QString &name)
{
    // The title bar is the window's header, beside its content item.
    return findItem(window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                        : window->contentItem(),
                    name);
}

void click(QQuickWindow *window, QQuickItem *target)
{
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

SessionController *sessionOf(QQmlEngine &engine)
{
    return engine.singletonInstance<SessionController *>(qmlTypeId("Wendox.Core", 1, 0, "Session"));
}

} // namespace

// The real client in two windows against the local service: Ctrl+N in the
// signed-in main window opens a second one on the same address, signed in
// through the shared cookies, without the main window's duties; closing it
// from its own title bar destroys it and leaves the main window as it was.
class TestNewWindowFlow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondWindowOpensOnTheAddressAndGoesWhenClosed();
};

void TestNewWindowFlow::secondWindowOpensOnTheAddressAndGoesWhenClosed()
{
    test::LocalService service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    QTemporaryDir dir;
    LocalStore::install(std::make_shared<LocalStore>());
    const AppConfig config = service.clientConfig();
    Bridge bridge(UrlScope::forService(config.serviceBaseUrl, config.serviceDomain),
                  FileScope(dir.filePath(u"data"_s)));
    CookieStore cookies(dir.filePath(u".cookies"_s));
    cookies.load();
    HttpPlugin http(bridge, cookies, config.sslConfiguration());
    bridge.registerPlugin(u"http"_s, http.handlers());
    setApplicationBridge(&bridge);
    installTransport(std::make_shared<BridgeTransport>(bridge, u"main"_s, config.serviceBaseUrl.toString()));

    {
        QQmlApplicationEngine engine;
        engine.addImportPath(u"qrc:/"_s);
        WindowManager windows({rootQml, engine.importPathList(), nullptr, {}});
        QVERIFY(bridge.registerPlugin(u"webview"_s, windows.handlers()));
        engine.load(rootQml);
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *main = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        QVERIFY(main);
        QVERIFY(QTest::qWaitForWindowExposed(static_cast<QWindow *>(main)));

        QTRY_VERIFY(item(main, u"signInPage"_s));
        QTRY_VERIFY(!item(main, u"startupOverlay"_s)->isVisible());
        for (const auto &[field, text] :
             {std::pair{u"emailFieldInput"_s, u"Alex.Morgan@harbourbuild.example"_s},
              std::pair{u"passwordFieldInput"_s, service.demoPassword()}}) {
            item(main, field)->forceActiveFocus();
            for (const QChar c : text)
                QTest::keyClick(main, c.toLatin1());
        }
        click(main, item(main, u"submitButton"_s));
        QTRY_VERIFY_WITH_TIMEOUT(item(main, u"appFrame"_s), 10000);

        SessionController *mainSession = sessionOf(engine);
        mainSession->navigate(u"/settings?section=appearance"_s);
        QTRY_COMPARE(mainSession->address(), u"/settings?section=appearance"_s);

        main->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(main));
        QTest::keyClick(main, Qt::Key_N, Qt::ControlModifier);
        QTRY_COMPARE(windows.labels().size(), 1);
        const QString label = windows.labels().constFirst();
        QVERIFY2(QRegularExpression(u"^window-\\d+-\\d+$"_s).match(label).hasMatch(), qPrintable(label));

        QPointer<QQmlApplicationEngine> secondEngine = windows.engine(label);
        QPointer<QQuickWindow> second = windows.window(label);
        QVERIFY(second);
        QCOMPARE(second->property("windowLabel").toString(), label);
        SessionController *secondSession = sessionOf(*secondEngine);
        QVERIFY(secondSession && secondSession != mainSession);
        // Signed in through the shared cookies, on the address it was opened on.
        QTRY_VERIFY_WITH_TIMEOUT(item(second, u"appFrame"_s), 10000);
        QCOMPARE(secondSession->address(), u"/settings?section=appearance"_s);
        // Scheme links stay with the main window.
        QVERIFY(mainSession->findChild<DeepLinkHandler *>());
        QVERIFY(!secondSession->findChild<DeepLinkHandler *>());

        // The second window goes as it is closed; the main one stays where it was.
        QTRY_VERIFY(!item(second, u"startupOverlay"_s)->isVisible());
        QQuickItem *titleBar = item(second, u"titleBar"_s);
        QVERIFY(titleBar);
        click(second, findItem(titleBar, u"closeButton"_s));
        QTRY_VERIFY(secondEngine.isNull());
        QVERIFY(second.isNull());
        QVERIFY(windows.labels().isEmpty());
        QVERIFY(main->isVisible());
        QCOMPARE(mainSession->address(), u"/settings?section=appearance"_s);
    }
    installTransport(nullptr);
    setApplicationBridge(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QTEST_MAIN(TestNewWindowFlow)
#include "tst_newwindowflow.moc"
