/*
 * Runs the app's main window against a transport whose requests the test answers by hand, with an
 * empty local store in a fresh temporary directory. Each data row answers the first layout request
 * with a failing status or marks it unreachable. The test then expects the session to be Failed
 * and the failure page to be showing. Pressing Reload must send a new layout request, and
 * answering that one with 401 leads to the sign-in page.
 */
#include "gatedtransport.h"
#include "localstore.h"
#include "platform.h"
#include "quickitems.h"
#include "sessioncontroller.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Links the statically built Wendox.Core QML module so the engine can resolve it when loading
// Main.qml.
Q_IMPORT_QML_PLUGIN(Wendox_CorePlugin)

using namespace wendox;
using namespace Qt::StringLiterals;
using wendox::test::findItem;

// The window's first load fails and nothing was kept to start from: the
// failure page, and "Reload" that checks again.
class TestStartFailure : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstLoadFailureShowsTheFailurePage_data()
    {
        QTest::addColumn<int>("status"); // 0: the service cannot be reached
        QTest::newRow("503") << 503;
        QTest::newRow("500") << 500;
        QTest::newRow("unreachable") << 0;
    }
    void firstLoadFailureShowsTheFailurePage()
    {
        QFETCH(int, status);
        QTemporaryDir dir;
        auto transport = std::make_shared<test::GatedTransport>();
        // Both are installed before the engine exists, so the window's first requests already go
        // through the gated transport and the empty store.
        installTransport(transport);
        LocalStore::install(std::make_shared<LocalStore>(dir.filePath(u"store.sqlite"_s)));
        {
            QQmlApplicationEngine engine;
            engine.addImportPath(u"qrc:/"_s);
            engine.load(QUrl(u"qrc:/Wendox/Core/Main.qml"_s));
            QCOMPARE(engine.rootObjects().size(), 1);
            auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
            auto *session =
                engine.singletonInstance<SessionController *>(qmlTypeId("Wendox.Core", 1, 0, "Session"));
            QVERIFY(window && session);
            QVERIFY(QTest::qWaitForWindowExposed(static_cast<QWindow *>(window)));
            const auto item = [window](const QString &name) {
                return findItem(window->contentItem(), name);
            };

            // The window sends its layout request on its own after loading; it stays pending until
            // the test answers it.
            QTRY_VERIFY(transport->find(u"/api/layout"_s));
            const auto first = transport->find(u"/api/layout"_s);
            if (status == 0)
                first->unreachable = true;
            else
                test::GatedTransport::answer(first, status, R"({"success":false,"error":"Down"})");
            QTRY_VERIFY(item(u"rootFailurePage"_s));
            QCOMPARE(session->status(), SessionController::Status::Failed);
            QCOMPARE(item(u"rootFailureTitle"_s)->property("text").toString(), u"Something went wrong"_s);
            QCOMPARE(item(u"rootFailureText"_s)->property("text").toString(),
                     u"The app failed to load. Please try again."_s);
            // The start-up splash fades away over it first.
            QTRY_VERIFY(!item(u"startupOverlay"_s)->isVisible());
            QQuickItem *reload = item(u"rootFailureReload"_s);
            QCOMPARE(reload->property("text").toString(), u"Reload"_s);

            // Reload checks again; this time the service says nobody is signed in.
            const QPointF centre = reload->mapToScene(QPointF(reload->width() / 2, reload->height() / 2));
            // The centre is mapped to scene coordinates because mouseClick takes a position in the
            // window.
            QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
            // The pending request is a new object only once Reload has sent another request, so
            // pointer inequality detects the retry.
            QTRY_VERIFY(transport->find(u"/api/layout"_s) != first);
            test::GatedTransport::answer(transport->find(u"/api/layout"_s), 401, R"({"success":false})");
            QTRY_VERIFY(item(u"signInPage"_s));
            QVERIFY(!item(u"rootFailurePage"_s));
            transport->failAll();
        }
        // The engine and its window were destroyed when the inner scope ended, before the
        // transport and store are cleared here.
        installTransport(nullptr);
        LocalStore::install(nullptr);
    }
};

QTEST_MAIN(TestStartFailure)
#include "tst_startfailure.moc"
