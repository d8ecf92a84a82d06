/*
 * Tests startup pieces: building the application context on its own thread, and rejecting unusable
 * settings. It also covers saving, loading and applying window state per window key, and mapping
 * status bar icon and menu events to show, hide and quit callbacks. The thread check uses
 * pthread_getattr_np, a glibc extension. QTEST_MAIN creates a GUI application, because QWindow
 * needs one.
 */
#include "appcontext.h"
#include "statusbaricon.h"
#include "windowstate.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <pthread.h>

using namespace wendox;

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void contextIsBuiltOnItsOwnThreadWithAnEightMebibyteStack()
    {
        size_t stack = 0;
        bool otherThread = false;
        const pthread_t main = pthread_self();
        // The lambda runs on the thread that createAppContextOnThread starts. It records that
        // thread's stack size and whether it differs from the main thread, then builds the context
        // and returns it.
        const auto context = createAppContextOnThread([&] {
            pthread_attr_t attr;
            pthread_getattr_np(pthread_self(), &attr);
            pthread_attr_getstacksize(&attr, &stack);
            pthread_attr_destroy(&attr);
            otherThread = !pthread_equal(main, pthread_self());
            return buildAppContext(AppConfig::fromBuildSettings());
        });
        QVERIFY(context);
        QVERIFY(otherThread);
        // At least, not equal, since the system may round the stack size up.
        QVERIFY(stack >= contextThreadStackSize);
        QCOMPARE(context->version, QStringLiteral("26.12.0"));
        QVERIFY(!context->icon.isNull());
    }

    // Each row breaks one setting, and context creation must then return null.
    void unusableSettingsFailContextCreation_data()
    {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QByteArray>("updateKey");
        QTest::newRow("not a web address") << "ftp://service.example" << QByteArray();
        QTest::newRow("no host") << "https://" << QByteArray();
        QTest::newRow("update key is not a minisign key")
            << "https://service.example" << QByteArray("bm9wZQ==");
    }
    void unusableSettingsFailContextCreation()
    {
        QFETCH(QString, baseUrl);
        QFETCH(QByteArray, updateKey);
        AppConfig config = AppConfig::fromBuildSettings();
        config.serviceBaseUrl = QUrl(baseUrl);
        config.updatePublicKey = updateKey;
        QVERIFY(!createAppContextOnThread([&] { return buildAppContext(config); }));
    }

    void windowStateRoundTrip()
    {
        QTemporaryDir dir;
        const WindowStateFile file(dir.filePath(QStringLiteral(".window-state.json")));
        // With no file yet, load returns an empty result.
        QVERIFY(!file.load(QStringLiteral("main")));
        const WindowState main{QRect(40, 50, 1000, 700), true, true, false, false};
        const WindowState other{QRect(0, 0, 900, 600), false, false, true, true};
        QVERIFY(file.save(QStringLiteral("main"), main));
        // Two keys share one file; the loads below show that saving the second kept the first.
        QVERIFY(file.save(QStringLiteral("window-1-2"), other));
        QCOMPARE(file.load(QStringLiteral("main")), main);
        QCOMPARE(file.load(QStringLiteral("window-1-2")), other);
    }

    void corruptWindowStateMeansDefaults_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"main\": {\"width\": 10");
        QTest::newRow("wrong types") << QByteArray(R"({"main": {"width": "wide", "height": 700}})");
        // A zero size counts as corrupt, the same as unreadable JSON.
        QTest::newRow("empty size") << QByteArray(R"({"main": {"x": 0, "y": 0, "width": 0, "height": 0}})");
        QTest::newRow("array") << QByteArray("[1, 2]");
    }
    void corruptWindowStateMeansDefaults()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral(".window-state.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        const WindowStateFile file(path);
        QVERIFY(!file.load(QStringLiteral("main")));
        // Saving over a corrupt file works and leaves a readable one.
        const WindowState state{QRect(1, 2, 800, 600), false, true, false, false};
        // Saving replaces the corrupt content instead of failing on it.
        QVERIFY(file.save(QStringLiteral("main"), state));
        QCOMPARE(file.load(QStringLiteral("main")), state);
    }

    void windowStateIsAppliedAndCaptured()
    {
        QWindow window;
        window.setFlags(Qt::Window | Qt::FramelessWindowHint);
        // The minimum size is what apply must respect when it sets the 640x480 rectangle below.
        window.setMinimumSize(QSize(800, 600));
        // A file that says "decorations": true (hand-edited, or from an older
        // version) never gives the window a system frame.
        WindowStateFile::apply(window, WindowState{QRect(10, 20, 640, 480), false, true, true, false});
        // Never below the minimum size.
        QCOMPARE(window.size(), QSize(800, 600));
        QVERIFY(window.flags().testFlag(Qt::FramelessWindowHint));
        // The frameless flag survives apply, so capture reports the window as not decorated.
        QVERIFY(!WindowStateFile::capture(window).decorated);
    }

    void statusBarMenuAndIcon_data()
    {
        using E = StatusBarIcon::IconEvent;
        using B = StatusBarIcon::Button;
        using S = StatusBarIcon::ButtonState;
        // The enums are stored as plain ints, so the table needs no extra metatype registration.
        QTest::addColumn<QString>("menuItem"); // empty: an icon event instead
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("expected");
        const auto icon = [](E e, B b, S s) {
            return std::tuple{int(e), int(b), int(s)};
        };
        const auto row = [](const char *name, const QString &item, std::tuple<int, int, int> event,
                            const char *result) {
            QTest::newRow(name) << item << std::get<0>(event) << std::get<1>(event) << std::get<2>(event)
                                << QString::fromLatin1(result);
        };
        // A placeholder event for menu rows, which never use it.
        const auto none = icon(E::Click, B::Left, S::Up);
        row("menu show", QStringLiteral("show"), none, "show");
        row("menu hide", QStringLiteral("hide"), none, "hide");
        row("menu quit", QStringLiteral("quit"), none, "quit");
        row("menu unknown id", QStringLiteral("other"), none, "");
        // Only a released left click calls show; the rows below call nothing.
        row("left click released", {}, icon(E::Click, B::Left, S::Up), "show");
        row("left click pressed only", {}, icon(E::Click, B::Left, S::Down), "");
        row("right click", {}, icon(E::Click, B::Right, S::Up), "");
        row("double click", {}, icon(E::DoubleClick, B::Left, S::Up), "");
        row("enter", {}, icon(E::Enter, B::Left, S::Up), "");
    }
    void statusBarMenuAndIcon()
    {
        QFETCH(QString, menuItem);
        QFETCH(int, kind);
        QFETCH(int, button);
        QFETCH(int, state);
        QFETCH(QString, expected);
        QStringList calls;
        // The three callbacks, show, hide and quit, append their name to calls. The expected value
        // is that list joined by commas, empty when nothing was called.
        StatusBarIcon statusBar({[&] { calls << QStringLiteral("show"); },
                                 [&] { calls << QStringLiteral("hide"); },
                                 [&] {
                                     calls << QStringLiteral("quit");
                                 }});
        if (!menuItem.isEmpty())
            statusBar.handleMenuEvent(menuItem);
        else
            statusBar.handleIconEvent(StatusBarIcon::IconEvent(kind), StatusBarIcon::Button(button),
                                      StatusBarIcon::ButtonState(state));
        QCOMPARE(calls.join(u','), expected);
    }

    void statusBarMenuOrder()
    {
        // The menu ids come in this order, with an empty id between hide and quit.
        QCOMPARE(StatusBarIcon::menuItemIds(), (QStringList{QStringLiteral("show"), QStringLiteral("hide"),
                                                            QString(), QStringLiteral("quit")}));
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
