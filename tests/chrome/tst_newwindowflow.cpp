#include "clientharness.h"
#include "deeplinkhandler.h"
#include "quickitems.h"
#include "sessioncontroller.h"
#include "windows.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Wendox_CorePlugin)

using namespace wendox;
using namespace Qt::StringLiterals;

using wendox::test::findItem;

namespace {

QQuickItem *item(QQuickWindow *window, const QString &name)
{
    // The title bar is the window's header, beside its content item.
    return findItem(window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                        : window->contentItem(),
                    name);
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
    test::ClientHarness client;
    QVERIFY2(client.start(), qPrintable(client.errorString()));
    QVERIFY(client.loadWindow());
    WindowManager windows({test::ClientHarness::rootQml(), client.engine()->importPathList(), nullptr, {}});
    QVERIFY(client.bridge().registerPlugin(u"webview"_s, windows.handlers()));
    QVERIFY2(client.signIn(), qPrintable(client.errorString()));

    QQuickWindow *main = client.window();
    SessionController *mainSession = client.session();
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
    QQuickItem *close = findItem(titleBar, u"closeButton"_s);
    QVERIFY(close);
    const QPointF centre = close->mapToScene(QPointF(close->width() / 2, close->height() / 2));
    QTest::mouseClick(second, Qt::LeftButton, {}, centre.toPoint());
    QTRY_VERIFY(secondEngine.isNull());
    QVERIFY(second.isNull());
    QVERIFY(windows.labels().isEmpty());
    QVERIFY(main->isVisible());
    QCOMPARE(mainSession->address(), u"/settings?section=appearance"_s);

    client.stop();
    QVERIFY2(client.qmlWarnings().isEmpty(), qPrintable(client.qmlWarnings().join(u'\n')));
}

QTEST_MAIN(TestNewWindowFlow)
#include "tst_newwindowflow.moc"
