// Saved views against a service that fails: the "Save View" and "Rename View"
// dialogs stay open with what was typed until the service takes it, each
// failure has its toast, and the service keeps whole views or none.

#include "clientharness.h"
#include "savedviews.h"
#include "sessioncontroller.h"

#include <QCoro/QCoroTask>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Wendox_CorePlugin)

using namespace wendox;
using namespace Qt::StringLiterals;

class TestSavedViewFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void dialogsKeepTheirTextUntilTheServiceTakesIt();

private:
    QQuickItem *overlayItem(const QString &name) const;
    int rows(const QString &name);
    void typeName(const QString &field, const QString &text);

    test::ClientHarness m_client;
    std::unique_ptr<QQuickItem> m_scene;
};

void TestSavedViewFaults::initTestCase()
{
    // In order: the first list fails, the first save is refused, the second
    // is served but its answer lost; the first rename gets JSON cut off.
    m_client.service().setFaults(u"GET /api/data-table-presets=fail#1;"
                                 "POST /api/data-table-presets=500#1;"
                                 "POST /api/data-table-presets=drop#2;"
                                 "PATCH /api/data-table-presets/*=malformed#1"_s);
    QVERIFY2(m_client.start(), qPrintable(m_client.errorString()));
    QVERIFY(m_client.loadWindow());
    QVERIFY2(m_client.signIn(), qPrintable(m_client.errorString()));

    QQmlComponent component(m_client.engine());
    component.setData(R"(
        import QtQuick
        import Wendox.Core
        Item {
            anchors.fill: parent
            SavedViews { id: views; objectName: "views"; tableKey: "faults" }
            RegisterSaveViewDialog { objectName: "saveViewDialog"; views: views }
            RegisterRenameViewDialog { objectName: "renameViewDialog"; views: views }
        })",
                      QUrl(u"qrc:/tst_savedviewfaults.qml"_s));
    m_scene.reset(qobject_cast<QQuickItem *>(component.beginCreate(m_client.engine()->rootContext())));
    QVERIFY2(m_scene, qPrintable(component.errorString()));
    m_scene->setParentItem(m_client.window()->contentItem());
    component.completeCreate();
    auto *views = m_scene->findChild<SavedViews *>(u"views"_s);
    QVERIFY(views);
    views->setOrganisationId(m_client.organisationId());
    views->setProjectId(m_client.projectId());
}

void TestSavedViewFaults::cleanupTestCase()
{
    m_scene.reset();
    m_client.stop();
    QVERIFY2(m_client.qmlWarnings().isEmpty(), qPrintable(m_client.qmlWarnings().join(u'\n')));
}

QQuickItem *TestSavedViewFaults::overlayItem(const QString &name) const
{
    return m_client.item(name);
}

int TestSavedViewFaults::rows(const QString &name)
{
    return m_client.service()
        .queryValue(
            u"SELECT count(*) FROM data_table_presets WHERE table_key = 'faults' AND name = '%1'"_s.arg(name))
        .toInt();
}

void TestSavedViewFaults::typeName(const QString &field, const QString &text)
{
    QQuickItem *input = overlayItem(field + u"Input"_s);
    QVERIFY2(input, qPrintable(field));
    input->forceActiveFocus();
    m_client.type(text);
}

void TestSavedViewFaults::dialogsKeepTheirTextUntilTheServiceTakesIt()
{
    auto *views = m_scene->findChild<SavedViews *>(u"views"_s);
    QObject *saveDialog = m_scene->findChild<QObject *>(u"saveViewDialog"_s);
    QObject *renameDialog = m_scene->findChild<QObject *>(u"renameViewDialog"_s);
    QVERIFY(views && saveDialog && renameDialog);
    QSignalSpy toasts(views, &SavedViews::toastRequested);
    const auto lastToast = [&] {
        return toasts.isEmpty() ? QVariantList() : toasts.last();
    };

    // A list that fails leaves the menu empty; the next one lists.
    QCoro::waitFor(views->fetch());
    QCOMPARE(views->count(), 0);
    QCoro::waitFor(views->fetch());
    QCOMPARE(views->count(), 0);

    QVERIFY(QMetaObject::invokeMethod(saveDialog, "openDialog"));
    QTRY_VERIFY(saveDialog->property("opened").toBool());
    typeName(u"saveViewDialogName"_s, u"Overdue items"_s);
    QQuickItem *save = overlayItem(u"saveViewDialogSave"_s);
    QVERIFY(save);

    // Refused before it was served: nothing saved, the dialog and its name stay.
    QSignalSpy saveFinished(views, &SavedViews::saveFinished);
    QVERIFY(QMetaObject::invokeMethod(save, "clicked"));
    QTRY_COMPARE_WITH_TIMEOUT(saveFinished.size(), 1, 10000);
    QCOMPARE(lastToast(), (QVariantList{u"error"_s, u"Something went wrong on the service"_s}));
    QVERIFY(saveDialog->property("visible").toBool());
    QCOMPARE(overlayItem(u"saveViewDialogName"_s)->property("text").toString(), u"Overdue items"_s);
    QCOMPARE(rows(u"Overdue items"_s), 0);

    // Served, but the answer is lost on the way: the client cannot know, so
    // the dialog stays; the service holds the one whole view, which a fresh
    // list shows once.
    QVERIFY(QMetaObject::invokeMethod(save, "clicked"));
    QTRY_COMPARE_WITH_TIMEOUT(saveFinished.size(), 2, 10000);
    QCOMPARE(lastToast(), (QVariantList{u"error"_s, u"Failed to save view"_s}));
    QVERIFY(saveDialog->property("visible").toBool());
    QCOMPARE(overlayItem(u"saveViewDialogName"_s)->property("text").toString(), u"Overdue items"_s);
    QCOMPARE(rows(u"Overdue items"_s), 1);
    QVERIFY(QMetaObject::invokeMethod(overlayItem(u"saveViewDialogCancel"_s), "clicked"));
    QTRY_VERIFY(!saveDialog->property("visible").toBool());
    QCoro::waitFor(views->fetch());
    QCOMPARE(views->count(), 1);
    const QString id = views->views().first().value(u"id"_s).toString();
    QCOMPARE(views->views().first().value(u"name"_s).toString(), u"Overdue items"_s);

    // Taken: the dialog closes.
    QVERIFY(QMetaObject::invokeMethod(saveDialog, "openDialog"));
    QTRY_VERIFY(saveDialog->property("opened").toBool());
    typeName(u"saveViewDialogName"_s, u"Mine"_s);
    QVERIFY(QMetaObject::invokeMethod(save, "clicked"));
    QTRY_COMPARE_WITH_TIMEOUT(saveFinished.size(), 3, 10000);
    QCOMPARE(lastToast(), (QVariantList{u"success"_s, u"View saved"_s}));
    QTRY_VERIFY(!saveDialog->property("visible").toBool());
    QCOMPARE(rows(u"Mine"_s), 1);

    // A rename answered with JSON cut off was not served: the old name stays
    // in the service and the menu, the new one in the dialog.
    QVERIFY(QMetaObject::invokeMethod(renameDialog, "openFor", Q_ARG(QVariant, id),
                                      Q_ARG(QVariant, u"Overdue items"_s)));
    QTRY_VERIFY(renameDialog->property("opened").toBool());
    QQuickItem *renameInput = overlayItem(u"renameViewDialogNameInput"_s);
    QVERIFY(renameInput);
    renameInput->setProperty("text", u"Overdue this week"_s);
    QSignalSpy renameFinished(views, &SavedViews::renameFinished);
    QVERIFY(QMetaObject::invokeMethod(overlayItem(u"renameViewDialogSave"_s), "clicked"));
    QTRY_COMPARE_WITH_TIMEOUT(renameFinished.size(), 1, 10000);
    QCOMPARE(lastToast(), (QVariantList{u"error"_s, u"Failed to rename view"_s}));
    QVERIFY(renameDialog->property("visible").toBool());
    QCOMPARE(overlayItem(u"renameViewDialogName"_s)->property("text").toString(), u"Overdue this week"_s);
    QCOMPARE(rows(u"Overdue items"_s), 1);
    QCOMPARE(rows(u"Overdue this week"_s), 0);

    QVERIFY(QMetaObject::invokeMethod(overlayItem(u"renameViewDialogSave"_s), "clicked"));
    QTRY_COMPARE_WITH_TIMEOUT(renameFinished.size(), 2, 10000);
    QCOMPARE(lastToast(), (QVariantList{u"success"_s, u"View renamed"_s}));
    QTRY_VERIFY(!renameDialog->property("visible").toBool());
    QCOMPARE(rows(u"Overdue this week"_s), 1);
    QCOMPARE(rows(u"Overdue items"_s), 0);
}

QTEST_MAIN(TestSavedViewFaults)
#include "tst_savedviewfaults.moc"
