// Leaving a screen deletes its page and everything the page made: the window
// visits the same screens round after round, and after each round it holds as
// many objects as after the first settled one, or fewer.

#include "catalogue/modulecatalogue.h"
#include "clientharness.h"
#include "sessioncontroller.h"
#include "subsystems.h"
#include "updatecontroller.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QTest>
#include <QThread>
#include <map>
#include <mutex>
#include <unordered_set>

using namespace wendox;
using namespace Qt::StringLiterals;

// QtCore's hooks for tools that follow every QObject (QHooks in qhooks_p.h,
// version 1 and later): called as each object is made and as it goes.
extern "C" Q_DECL_IMPORT quintptr qtHookData[];

namespace {

constexpr int hookDataVersion = 0;
constexpr int addObjectHook = 3;
constexpr int removeObjectHook = 4;

// Every object made on the main thread while counting is on, whatever its
// parent: a page's part parented to a singleton, or to nothing, counts too.
class LiveObjects {
public:
    static bool install()
    {
        if (qtHookData[hookDataVersion] < 1)
            return false;
        mainThread = QThread::currentThread();
        previousAdd = reinterpret_cast<void (*)(QObject *)>(qtHookData[addObjectHook]);
        previousRemove = reinterpret_cast<void (*)(QObject *)>(qtHookData[removeObjectHook]);
        qtHookData[addObjectHook] = reinterpret_cast<quintptr>(&added);
        qtHookData[removeObjectHook] = reinterpret_cast<quintptr>(&removed);
        return true;
    }
    static void uninstall()
    {
        qtHookData[addObjectHook] = reinterpret_cast<quintptr>(previousAdd);
        qtHookData[removeObjectHook] = reinterpret_cast<quintptr>(previousRemove);
    }
    // The live objects by class.
    static std::map<QByteArray, qsizetype> byClass()
    {
        const std::lock_guard lock(mutex);
        std::map<QByteArray, qsizetype> classes;
        for (QObject *object : objects)
            ++classes[object->metaObject()->className()];
        return classes;
    }

private:
    static void added(QObject *object)
    {
        if (QThread::currentThread() == mainThread) {
            const std::lock_guard lock(mutex);
            objects.insert(object);
        }
        if (previousAdd)
            previousAdd(object);
    }
    static void removed(QObject *object)
    {
        {
            const std::lock_guard lock(mutex);
            objects.erase(object);
        }
        if (previousRemove)
            previousRemove(object);
    }

    static inline std::mutex mutex;
    static inline std::unordered_set<QObject *> objects;
    static inline QThread *mainThread = nullptr;
    static inline void (*previousAdd)(QObject *) = nullptr;
    static inline void (*previousRemove)(QObject *) = nullptr;
};

// The classes whose count differs from `before`, for the failure message.
QString grownClasses(const std::map<QByteArray, qsizetype> &before)
{
    std::map<QByteArray, qsizetype> now = LiveObjects::byClass();
    QStringList lines;
    for (const auto &[name, count] : now) {
        const auto was = before.find(name);
        const qsizetype old = was == before.end() ? 0 : was->second;
        if (count != old)
            lines << u"%1: %2 -> %3"_s.arg(QString::fromLatin1(name)).arg(old).arg(count);
    }
    return lines.join(u'\n');
}

} // namespace

class TestPageLifetime : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void leftScreensLeaveNothingBehind();

private:
    // The live objects, but for what the JavaScript engine frees when it
    // collects a canvas's context (the context and its texture): how many of
    // those stay depends on when it last collected, not on the screens left.
    qsizetype liveObjects() const;
    // The pages the content loader holds: the shown one, and any left one not yet deleted.
    qsizetype loadedPages() const;

    test::ClientHarness m_client;
};

void TestPageLifetime::initTestCase()
{
    ModuleCatalogue::instance().clear();
    registerSubsystems(ModuleCatalogue::instance());
    QVERIFY2(m_client.start(), qPrintable(m_client.errorString()));
    QVERIFY(m_client.loadWindow());
    m_client.window()->resize(1280, 800);
    QVERIFY2(m_client.signIn(), qPrintable(m_client.errorString()));
    // The window's one update check makes its dialog; made now, it is not
    // counted as something a screen left behind.
    auto *updates = m_client.engine()->singletonInstance<UpdateController *>(
        qmlTypeId("Wendox.Core", 1, 0, "UpdateController"));
    QVERIFY(updates);
    updates->checkForUpdates(false);
    QTRY_VERIFY(m_client.window()->findChild<QObject *>(u"updateDialog"_s));
    QTRY_VERIFY_WITH_TIMEOUT(updates->status() != u"checking", 10000);
    QVERIFY2(LiveObjects::install(), "QtCore has no object hooks");
}

void TestPageLifetime::cleanupTestCase()
{
    LiveObjects::uninstall();
    m_client.stop();
    QVERIFY2(m_client.qmlWarnings().isEmpty(), qPrintable(m_client.qmlWarnings().join(u'\n')));
}

qsizetype TestPageLifetime::liveObjects() const
{
    m_client.engine()->collectGarbage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qsizetype count = 0;
    for (const auto &[name, objects] : LiveObjects::byClass()) {
        if (name != "QQuickContext2D" && name != "QQuickContext2DImageTexture" &&
            name != "QSGSoftwarePixmapTexture")
            count += objects;
    }
    return count;
}

qsizetype TestPageLifetime::loadedPages() const
{
    QQuickItem *loader = m_client.item(u"contentLoader"_s);
    return loader ? loader->findChildren<QQuickItem *>(Qt::FindDirectChildrenOnly).size() : 0;
}

void TestPageLifetime::leftScreensLeaveNothingBehind()
{
    // Each screen, with what shows once its data is in.
    const struct {
        QString address;
        QString page;
        QString loaded;
    } screens[] = {
        {u"/dashboard"_s, u"dashboardPage"_s, u"organisationCard:Harbour Build Co"_s},
        {u"/{organisationId}/dashboard"_s, u"organisationDashboardPage"_s, u"organisationDashboardTitle"_s},
        {u"/{organisationId}/{projectId}/dashboard"_s, u"projectDashboardPage"_s, u"projectStatus"_s},
        {u"/{organisationId}/{projectId}/permissions"_s, u"projectPermissionsPage"_s,
         u"projectTemplatesTabAddCard"_s},
        {u"/{organisationId}/permissions"_s, u"organisationPermissionsPage"_s,
         u"templateCard_Administrator"_s},
    };
    QPointer<QQuickItem> left;
    qsizetype settled = -1;
    std::map<QByteArray, qsizetype> settledClasses;
    for (int round = 0; round < 4; ++round) {
        for (const auto &screen : screens) {
            m_client.go(screen.address);
            QTRY_VERIFY2_WITH_TIMEOUT(m_client.item(screen.loaded), qPrintable(screen.address), 10000);
            QPointer<QQuickItem> shown = m_client.item(screen.page);
            QVERIFY2(shown, qPrintable(screen.address));
            // The page left goes once the event loop has run, and the loader holds only the shown one.
            QTRY_VERIFY2(left.isNull(), qPrintable(screen.address));
            QTRY_COMPARE(loadedPages(), 1);
            left = shown;
        }
        // The first round fills what is made once (dialogs, caches, the style's parts).
        if (round == 1) {
            settled = liveObjects();
            settledClasses = LiveObjects::byClass();
        } else if (round > 1) {
            QTRY_VERIFY2_WITH_TIMEOUT(liveObjects() <= settled, qPrintable(grownClasses(settledClasses)),
                                      10000);
        }
    }
}

QTEST_MAIN(TestPageLifetime)
#include "tst_pagelifetime.moc"
