/*
 * Loads the application's main QML file from the compiled-in resources and checks the root
 * window's title, size, minimum size and the text of the item named productName.
 */
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Wendox_CorePlugin)

// The root window loads from the embedded resources with its fixed geometry.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void loadsFromResources()
    {
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.load(QUrl(QStringLiteral("qrc:/Wendox/Core/Main.qml")));
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Wendox"));
        QCOMPARE(window->size(), QSize(1200, 800));
        QCOMPARE(window->minimumSize(), QSize(800, 600));
        auto *name = window->findChild<QQuickItem *>(QStringLiteral("productName"));
        QVERIFY(name);
        QCOMPARE(name->property("text").toString(), QStringLiteral("Wendox"));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
