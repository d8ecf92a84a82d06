/*
 * Drives the CachedBanner and ScreenStatus QML panels offscreen through a ScreenLoad whose fetch
 * is held open by a Gate. The test checks which panel each load outcome shows and what text that
 * panel holds. initTestCase builds the inline page once. Every test then shares its root item, the
 * NetworkStatus singleton and one ScreenData. Each test points the root's load property at a
 * ScreenLoad on its own stack, starts it, opens the gate, waits for the load to settle and
 * detaches the load before returning. cleanup runs after each row and checks every text item the
 * page then holds.
 */
#include "networkstatus.h"
#include "quickitems.h"
#include "screendata.h"
#include "screenload.h"

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

// Links the statically built plugin so the page's import of Wendox.Core resolves, and registers
// NativeData so it can sit in a QTest data column.
Q_IMPORT_QML_PLUGIN(Wendox_CorePlugin)
Q_DECLARE_METATYPE(wendox::NativeData)

using namespace wendox;
using namespace Qt::StringLiterals;
using wendox::test::findItem;

namespace {

// An answer the test gives when it likes.
struct Gate {
    // Stays empty until the test sets it, and the fetcher below keeps polling until then. The load
    // therefore stays pending for as long as the test wants.
    std::optional<NativeData> answer;
};

// The shared pointer keeps the gate alive while the coroutine runs, and lets the test fill it in
// after start. The abort signal is ignored, so only an answer ends the fetch.
ScreenData::Fetcher gated(std::shared_ptr<Gate> gate)
{
    return [gate](QPointer<AbortSignal>) -> QCoro::Task<NativeData> {
        // Each pass waits out one 5 ms timeout on the event loop rather than blocking. This keeps
        // the QML bindings and the QTRY loops running while no answer is set.
        while (!gate->answer) {
            QTimer timer;
            timer.start(5);
            co_await timer;
        }
        co_return *gate->answer;
    };
}

// Both panels bind to the root's load and compact properties, so one setProperty on the root
// reaches them both at once.
const char *page = R"(
import QtQuick
import Wendox.Core

Item {
    id: root

    property var load: null
    property bool compact: false

    width: 640
    height: 480

    Column {
        width: parent.width

        CachedBanner { width: parent.width; load: root.load; compact: root.compact }
        ScreenStatus { objectName: "status"; width: parent.width; load: root.load; compact: root.compact }
    }
}
)";

} // namespace

// The standard panels offscreen: which one a load shows, and its texts.
class TestScreenDataPages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void panelsFollowTheLoad_data();
    void panelsFollowTheLoad();
    void retryShowsItIsRunning();

private:
    // A missing item yields a string that names it, so a failed QCOMPARE shows which item was
    // absent instead of comparing against empty text.
    QString text(const QString &name) const
    {
        QQuickItem *found = findItem(m_root, name);
        return found ? found->property("text").toString() : u"<missing %1>"_s.arg(name);
    }
    // False both when the item does not exist and when it exists but is hidden.
    bool shown(const QString &name) const
    {
        QQuickItem *found = findItem(m_root, name);
        return found && found->isVisible();
    }

    QQmlEngine m_engine;
    QQuickItem *m_root = nullptr;
    NetworkStatus *m_network = nullptr;
    // One ScreenData is shared by every row and test, so each load needs its own key.
    ScreenData m_data{nullptr};
};

void TestScreenDataPages::initTestCase()
{
    m_engine.addImportPath(u"qrc:/"_s);
    QQmlComponent component(&m_engine);
    component.setData(page, QUrl(u"qrc:/screendata-test.qml"_s));
    QObject *made = component.create();
    QVERIFY2(made, qPrintable(component.errorString()));
    m_root = qobject_cast<QQuickItem *>(made);
    // Parenting to the test object ties the page's lifetime to the whole run, since every test
    // reuses this root.
    m_root->setParent(this);
    // Looks up the singleton by its registered type id, so the online flag the test sets is the
    // same instance the QML reads.
    m_network = m_engine.singletonInstance<NetworkStatus *>(qmlTypeId("Wendox.Core", 1, 0, "NetworkStatus"));
    QVERIFY(m_network);
}

void TestScreenDataPages::cleanup()
{
    // Whatever the test showed, no text read its text as markup.
    const QStringList markup = test::markupTexts(m_root);
    QVERIFY2(markup.isEmpty(), qPrintable(markup.join(u'\n')));
}

// panel names the one panel expected visible, or is empty for none. An empty textItem skips the
// text check.
void TestScreenDataPages::panelsFollowTheLoad_data()
{
    QTest::addColumn<NativeData>("result");
    QTest::addColumn<bool>("hasMirror");
    QTest::addColumn<QJsonObject>("mirrorCopy");
    QTest::addColumn<bool>("online");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("textItem");
    QTest::addColumn<QString>("expected");

    const NativeData offline = NativeData::httpError(503, u"offline"_s);
    // This is five and a half minutes before now, which the cached row expects to read as 5m.
    const double fiveMinutesAgo = double(QDateTime::currentMSecsSinceEpoch() - 5 * 60'000 - 30'000);
    QTest::newRow("unavailable, offline")
        << offline << false << QJsonObject() << false << u"offlinePanel"_s << u"offlinePanelText"_s
        << u"Connect to the internet to load these items."_s;
    QTest::newRow("unavailable, online")
        << offline << false << QJsonObject() << true << u"offlinePanel"_s << u"offlinePanelText"_s
        << u"This hasn't been saved for offline use yet. Retry to load it now."_s;
    // The same 503 result shows the banner instead of the offline panel once a mirror copy exists.
    // Its text then depends on whether the copy carries _cachedAt.
    QTest::newRow("cached with its time")
        << offline << true << QJsonObject{{u"_cachedAt"_s, fiveMinutesAgo}} << true << u"cachedBanner"_s
        << u"cachedBannerText"_s << u"Offline copy \u00b7 saved 5m ago"_s;
    QTest::newRow("cached without time") << offline << true << QJsonObject() << true << u"cachedBanner"_s
                                         << u"cachedBannerText"_s << u"Showing offline copy"_s;
    QTest::newRow("error") << NativeData::httpError(404, u"The requested page was not found."_s) << false
                           << QJsonObject() << true << u"errorPanel"_s << u"errorPanelText"_s
                           << u"The requested page was not found."_s;
    // A successful answer leaves all three panels hidden.
    QTest::newRow("live") << NativeData::of({}) << false << QJsonObject() << true << QString() << QString()
                          << QString();
}

void TestScreenDataPages::panelsFollowTheLoad()
{
    QFETCH(NativeData, result);
    QFETCH(bool, hasMirror);
    QFETCH(QJsonObject, mirrorCopy);
    QFETCH(bool, online);
    QFETCH(QString, panel);
    QFETCH(QString, textItem);
    QFETCH(QString, expected);

    m_network->setOnline(online);
    auto gate = std::make_shared<Gate>();
    ScreenData::Mirror mirror;
    if (hasMirror)
        mirror = [mirrorCopy]() -> QCoro::Task<std::optional<QJsonObject>> {
            co_return mirrorCopy;
        };
    ScreenLoad load;
    m_root->setProperty("load", QVariant::fromValue(&load));
    const QString key = QString::fromLatin1(QTest::currentDataTag());
    // The data tag serves as the key, so rows never share an entry in the shared ScreenData. The
    // returned task is held, not awaited, so the skeleton can be checked before the gate opens.
    auto running = load.start(&m_data, {key, gated(gate), {}, mirror, u"Failed to load."_s});
    QVERIFY(shown(u"screenSkeleton"_s));
    // Opening the gate only now guarantees the skeleton check above saw the pending state.
    gate->answer = result;
    QTRY_VERIFY(!load.busy());
    QVERIFY(!shown(u"screenSkeleton"_s));
    // Exactly the expected panel is visible and the other two are hidden. For the live row, with
    // an empty panel name, that means none is visible.
    for (const QString &name : {u"offlinePanel"_s, u"cachedBanner"_s, u"errorPanel"_s})
        QCOMPARE(shown(name), name == panel);
    if (!textItem.isEmpty())
        QCOMPARE(text(textItem), expected);

    // Compact mode is toggled on the panel that is already shown and then restored, so later rows
    // start in full mode.
    if (panel == u"offlinePanel" || panel == u"errorPanel") {
        // The compact form has less space between its parts.
        QQuickItem *shownPanel = findItem(m_root, panel);
        const int full = shownPanel->property("spacing").toInt();
        m_root->setProperty("compact", true);
        QVERIFY(shownPanel->property("spacing").toInt() < full);
        m_root->setProperty("compact", false);
    }
    // Detaches the stack ScreenLoad before it is destroyed at scope end, so the panels stop
    // reading it.
    m_root->setProperty("load", QVariant::fromValue<QObject *>(nullptr));
}

void TestScreenDataPages::retryShowsItIsRunning()
{
    m_network->setOnline(true);
    auto gate = std::make_shared<Gate>();
    gate->answer = NativeData::httpError(503, u"offline"_s);
    ScreenLoad load;
    m_root->setProperty("load", QVariant::fromValue(&load));
    // The first load runs to completion on a 503 with no mirror while online, which leaves the
    // offline panel and its Retry button showing.
    QCoro::waitFor(load.start(&m_data, {u"r"_s, gated(gate), {}, {}, {}}));
    QCOMPARE(text(u"offlinePanelRetry"_s), u"Retry"_s);

    // Emptying the gate makes the retried fetch hang, so the running label and the retrying flag
    // can be observed.
    gate->answer.reset();
    // Emits the button's clicked signal through the meta-object, standing in for a user click.
    QMetaObject::invokeMethod(findItem(m_root, u"offlinePanelRetry"_s), "clicked");
    QTRY_COMPARE(text(u"offlinePanelRetry"_s), u"Retrying\u2026"_s);
    QVERIFY(load.retrying());
    gate->answer = NativeData::of({{u"rows"_s, QJsonArray{1}}});
    QTRY_VERIFY(!load.retrying());
    QVERIFY(!shown(u"offlinePanel"_s));
    QCOMPARE(load.state(), u"ready"_s);
    m_root->setProperty("load", QVariant::fromValue<QObject *>(nullptr));
}

QTEST_MAIN(TestScreenDataPages)
#include "tst_screendatapages.moc"
