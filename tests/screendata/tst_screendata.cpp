/*
 * Exercises ScreenData, which loads screen data through a signed-in SessionController and keeps
 * offline copies in a CopyStore, together with ScreenLoad, RegisterData and DashboardController
 * built on it. Each test builds a Client from three parts: a GatedTransport whose requests wait
 * until the test answers them, marks them unreachable or fails them; a SessionController signed in
 * by answering its layout request; and a ScreenData over FakeStore whose offline flag and clock
 * come from hooks the test controls. A typical test starts a load, answers the pending request,
 * waits on the coroutine, then checks the returned NativeData, the screen's state and the text
 * left in StoreState. Copy keys carry the "wendox:swr:" prefix, and the "wendox:swr-owner" key
 * records which account the copies belong to.
 */
#include "dashboardcontroller.h"
#include "gatedtransport.h"
#include "registerdata.h"
#include "router.h"
#include "screendata.h"
#include "screenload.h"
#include "sessioncontroller.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSignalSpy>
#include <QTest>

// Registers NativeData with the meta-type system so unreachableLoads_data can use it as a QTest
// data column.
Q_DECLARE_METATYPE(wendox::NativeData)

using namespace wendox;
using namespace Qt::StringLiterals;
using test::GatedTransport;

namespace {

// Builds the layout answer that signs a session in, with `userId` as both the answer id and the
// user id and `organisationId` as the active organisation. Several tests look for the quoted id in
// stored text; for example, layoutFor("u3") contains "\"u3\"", which
// copiesBelongToTheSignedInAccount checks in the kept layout.
QByteArray layoutFor(const QString &userId, const QString &organisationId = u"o1"_s)
{
    // The ids are pasted into the JSON unescaped, so they must not contain quotes or backslashes.
    return R"({"success":true,"id":")" + userId.toUtf8() + R"(","user":{"id":")" + userId.toUtf8() +
           R"(","firstName":"Alex","email":"a@x","verified":true},"header":{"organisations":[],"projects":[],)"
           R"("userActiveOrganisation":{"id":")" +
           organisationId.toUtf8() + R"(","name":"Harbour"}},"userSetupProgress":null})";
}

// A store on this machine that the test can fill up and look into.
struct StoreState {
    // Stored text by key; QMap keeps the keys sorted, so entries() and keys() return them in key
    // order.
    QMap<QString, QString> values;
    // Counts the QString characters of all values, not of the keys; the maximum means no limit
    // until a test lowers it.
    qsizetype capacity = std::numeric_limits<qsizetype>::max(); // characters of all values
    // Counts every value() call, misses included, so tests can prove that exactly one key was
    // read.
    int reads = 0;

    // Sums the length of every value; this is the figure compared with capacity.
    qsizetype used() const
    {
        qsizetype total = 0;
        for (const QString &v : values)
            total += v.size();
        return total;
    }
    qint64 savedAt(const QString &key) const
    {
        return qint64(
            QJsonDocument::fromJson(values.value(key).toUtf8()).object().value(u"savedAt"_s).toDouble());
    }
    // Lists only copy keys. The owner key "wendox:swr-owner" has a dash after "swr" rather than a
    // colon, so it is never counted as an entry.
    QStringList entries() const
    {
        QStringList out;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            if (it.key().startsWith(u"wendox:swr:"_s))
                out << it.key();
        return out;
    }
};

// Implements CopyStore over a shared StoreState, so the test keeps a handle on the data after the
// store is moved into ScreenData. A second Client given the same state therefore sees what an
// earlier run left behind.
class FakeStore : public CopyStore {
public:
    explicit FakeStore(std::shared_ptr<StoreState> state)
        : m_state(std::move(state))
    {}
    std::optional<QString> value(const QString &key) const override
    {
        // Counted before the lookup so that misses are counted too.
        ++m_state->reads;
        if (!m_state->values.contains(key))
            return std::nullopt;
        return m_state->values.value(key);
    }
    bool setValue(const QString &key, const QString &value) override
    {
        // The old value under the same key is subtracted because it gets replaced. With capacity
        // 100 and 90 used, 30 of them under k, writing 35 to k gives 90 - 30 + 35 = 95 and is
        // accepted; writing 11 under a new key gives 101, returns false and leaves the store
        // untouched.
        if (m_state->used() - m_state->values.value(key).size() + value.size() > m_state->capacity)
            return false;
        m_state->values.insert(key, value);
        return true;
    }
    void remove(const QString &key) override { m_state->values.remove(key); }
    // Returns every key that starts with `prefix`, the owner key included when the prefix allows
    // it.
    QStringList keys(const QString &prefix) const override
    {
        QStringList out;
        for (const QString &k : m_state->values.keys())
            if (k.startsWith(prefix))
                out << k;
        return out;
    }

private:
    std::shared_ptr<StoreState> m_state;
};

// Makes a Fetcher whose coroutine completes at once with `value`, ignoring the abort signal; each
// call of the fetcher starts a fresh coroutine over its captured copy.
ScreenData::Fetcher returning(const QJsonObject &value)
{
    return [value](QPointer<AbortSignal>) -> QCoro::Task<NativeData> {
        co_return NativeData::of(value);
    };
}

// Makes a Fetcher that always completes with `failure`, so a test can show what a load does when
// the service fails.
ScreenData::Fetcher failing(NativeData failure)
{
    return [failure](QPointer<AbortSignal>) -> QCoro::Task<NativeData> {
        co_return failure;
    };
}

// The 503 with the connection text that fetchFailures expects for a request that cannot reach the
// service; tests use it to mimic that case without a transport.
NativeData unreachable()
{
    return NativeData::httpError(
        503, u"Unable to connect to the server. Please check your internet connection."_s);
}

// One-row data marked by `marker`, plus a padding string of `size` 'x' characters that tests use
// to make the stored text a chosen length.
QJsonObject rows(const QString &marker, int size = 0)
{
    return {{u"rows"_s, QJsonArray{marker}}, {u"padding"_s, QString(size, u'x')}};
}

// The empty shape passed to each load; a result whose rows are empty is this shape rather than
// real data.
QJsonObject emptyRows()
{
    return {{u"rows"_s, QJsonArray()}};
}

// Blocks until the load's fresh result arrives. The task is moved out, so a Load can be finished
// only once.
NativeData finish(ScreenData::Load &load)
{
    return QCoro::waitFor(std::move(load.fresh));
}

// The "(none)" result differs from every real tag, so a missing copy fails a tag comparison
// visibly instead of matching an empty string.
QString tagOf(const std::optional<QJsonObject> &value)
{
    return value ? value->value(u"_offline"_s).toString() : u"(none)"_s;
}

} // namespace

class TestScreenData : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ageAndTexts_data();
    void ageAndTexts();
    void fetchFailures_data();
    void fetchFailures();
    void fetchReturnsTheBodyWithoutSuccess();
    void storedEntries_data();
    void storedEntries();
    void textAnswerFieldsKeepTheirText();
    void registerAnswersKeepTheirText();

    void sixtyFirstEntryRemovesTheOldestBySavedAt();
    void oversizedEntryIsKeptInMemoryOnly();
    void fullStoreDropsTheOldestQuarterAndRetriesOnce_data();
    void fullStoreDropsTheOldestQuarterAndRetriesOnce();

    void unreachableLoads_data();
    void unreachableLoads();
    void failuresReachTheScreen_data();
    void failuresReachTheScreen();
    void offlineLoadThenRetryAfterReconnecting();

    void copiesBelongToTheSignedInAccount();
    void copiesAreReadWhenFirstNeeded();
    void organisationSwitchForgetsCopies();
    void invalidateAndClear();
    void signOutForgetsCopies();
    void startsFromTheKeptLayout_data();
    void startsFromTheKeptLayout();

    void expiredSessionIsProbed_data();
    void expiredSessionIsProbed();
    void leftScreenTakesNothing();

    void dashboardShowsItsCopyAtOnceAndKeepsItOffline();

private:
    // One client run. Members are destroyed in reverse order, so `data`, which holds a raw pointer
    // to `session`, goes first. The hooks capture the Client's address, so a Client must not move
    // once makeLoader has run.
    struct Client {
        std::shared_ptr<GatedTransport> transport = std::make_shared<GatedTransport>();
        std::unique_ptr<SessionController> session;
        std::shared_ptr<StoreState> store = std::make_shared<StoreState>();
        // Read through hooks.offline on every call, so a test can go offline or online between
        // loads.
        bool offline = false;
        // The time in milliseconds that hooks.now returns; tests move it to set the savedAt of
        // each copy written next.
        qint64 clock = 1'000'000;
        std::unique_ptr<ScreenData> data;
    };
    // A signed-in session (as `userId`) and its loader over a fake store.
    std::unique_ptr<Client> signedIn(const QString &userId = u"u1"_s,
                                     std::shared_ptr<StoreState> store = nullptr);
    void makeLoader(Client &client);
};

// Starts a session check and answers its layout request within two seconds. If sign-in never
// completes it only warns, so the test then fails at its own assertions.
std::unique_ptr<TestScreenData::Client> TestScreenData::signedIn(const QString &userId,
                                                                 std::shared_ptr<StoreState> store)
{
    auto client = std::make_unique<Client>();
    // Passing a store lets several Clients share one StoreState, as successive runs on the same
    // machine.
    if (store)
        client->store = std::move(store);
    client->session = std::make_unique<SessionController>(client->transport);
    client->session->check();
    if (QTest::qWaitFor([&] { return client->transport->find(u"/api/layout"_s) != nullptr; }, 2000))
        GatedTransport::answer(client->transport->find(u"/api/layout"_s), 200, layoutFor(userId));
    const bool ready = QTest::qWaitFor(
        [&] { return client->session->status() == SessionController::Status::SignedIn; }, 2000);
    if (!ready)
        qWarning("the session did not sign in");
    // The loader is made after sign-in, so it starts with the signed-in account already known.
    makeLoader(*client);
    return client;
}

// Hooks read the Client's fields live through a raw pointer, so the Client must outlive the
// ScreenData. Calling this again replaces `data` with a new loader over the same store: memory
// starts empty while stored copies remain, which tests use as a restart.
void TestScreenData::makeLoader(Client &client)
{
    ScreenData::Hooks hooks;
    Client *c = &client;
    hooks.offline = [c] {
        return c->offline;
    };
    hooks.now = [c] {
        return c->clock;
    };
    client.data = std::make_unique<ScreenData>(client.session.get(),
                                               std::make_unique<FakeStore>(client.store), std::move(hooks));
}

void TestScreenData::ageAndTexts_data()
{
    // `ago` is how many milliseconds before now the copy was saved; `known` false passes no save
    // time at all.
    QTest::addColumn<qint64>("ago");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("line");

    const qint64 minute = 60'000, hour = 60 * minute, day = 24 * hour;
    QTest::newRow("unknown time") << qint64(0) << false << u"Showing offline copy"_s;
    // 59,999 ms is one short of a minute, so it still reads "just now".
    QTest::newRow("seconds") << qint64(59'999) << true << u"Offline copy \u00b7 saved just now"_s;
    QTest::newRow("a minute") << minute << true << u"Offline copy \u00b7 saved 1m ago"_s;
    // One millisecond short of an hour truncates to 59 minutes, not 60.
    QTest::newRow("59 minutes") << 60 * minute - 1 << true << u"Offline copy \u00b7 saved 59m ago"_s;
    QTest::newRow("an hour") << hour << true << u"Offline copy \u00b7 saved 1h ago"_s;
    QTest::newRow("23 hours") << day - 1 << true << u"Offline copy \u00b7 saved 23h ago"_s;
    QTest::newRow("6 days") << 7 * day - 1 << true << u"Offline copy \u00b7 saved 6d ago"_s;
    QTest::newRow("a week") << 7 * day << true << u"Offline copy \u00b7 saved 1w ago"_s;
    // 20 days is 2.86 weeks and is shown as "2w", so each unit is truncated to whole units.
    QTest::newRow("20 days") << 20 * day << true << u"Offline copy \u00b7 saved 2w ago"_s;
    // A negative age is a save time after now, which also reads "just now".
    QTest::newRow("clock behind") << -5 * minute << true << u"Offline copy \u00b7 saved just now"_s;
}

void TestScreenData::ageAndTexts()
{
    QFETCH(qint64, ago);
    QFETCH(bool, known);
    QFETCH(QString, line);
    // A fixed now keeps the expected lines independent of the real clock.
    const qint64 now = 1'700'000'000'000;
    QCOMPARE(screendata::cachedLine(known ? std::optional<qint64>(now - ago) : std::nullopt, now), line);
    QCOMPARE(screendata::notAvailableText(false), u"Connect to the internet to load these items."_s);
    QCOMPARE(screendata::notAvailableText(true),
             u"This hasn't been saved for offline use yet. Retry to load it now."_s);
}

void TestScreenData::fetchFailures_data()
{
    QTest::addColumn<int>("status"); // 0: the service cannot be reached, -1: known offline
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("failedStatus");
    QTest::addColumn<QString>("message");

    // The expected kind is kept as an int because the column type is int.
    const int http = int(NativeData::Kind::HttpError);
    const QString unreachableText =
        u"Unable to connect to the server. Please check your internet connection."_s;
    QTest::newRow("offline") << -1 << QByteArray() << http << 503 << u"offline"_s;
    QTest::newRow("unreachable") << 0 << QByteArray() << http << 503 << unreachableText;
    // A 401 is not an HTTP error to the screen: it becomes a 302 Redirect, whose location is
    // checked in fetchFailures.
    QTest::newRow("401") << 401 << QByteArray(R"({"error":"x"})") << int(NativeData::Kind::Redirect) << 302
                         << QString();
    QTest::newRow("403") << 403 << QByteArray("{}") << http << 403
                         << u"You do not have permission to access this page."_s;
    QTest::newRow("404") << 404 << QByteArray("{}") << http << 404 << u"The requested page was not found."_s;
    QTest::newRow("500") << 500 << QByteArray("{}") << http << 500
                         << u"A server error occurred. Please try again later."_s;
    QTest::newRow("503") << 503 << QByteArray("{}") << http << 503
                         << u"The server is temporarily unavailable. Please try again later."_s;
    QTest::newRow("418") << 418 << QByteArray(R"({"message":"teapot"})") << http << 418
                         << u"Something went wrong (error 418)."_s;
    // A 200 that does not parse as JSON gives the 500 "Invalid" message, while parsable JSON
    // without a boolean `success` true, an array included, gives the "Unexpected" message.
    QTest::newRow("not JSON") << 200 << QByteArray("<html>") << http << 500
                              << u"Invalid response from server."_s;
    QTest::newRow("success false") << 200 << QByteArray(R"({"success":false,"rows":[]})") << http << 500
                                   << u"Unexpected response from server."_s;
    QTest::newRow("success missing") << 200 << QByteArray(R"({"rows":[]})") << http << 500
                                     << u"Unexpected response from server."_s;
    // `success` must be the boolean true; the text "true" is rejected.
    QTest::newRow("success as text") << 200 << QByteArray(R"({"success":"true"})") << http << 500
                                     << u"Unexpected response from server."_s;
    QTest::newRow("array") << 200 << QByteArray("[1]") << http << 500
                           << u"Unexpected response from server."_s;
}

void TestScreenData::fetchFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, kind);
    QFETCH(int, failedStatus);
    QFETCH(QString, message);

    auto client = signedIn();
    // Without a probe, the 401 row leaves exactly one request, which the count check below relies
    // on.
    client->session->router()->push(u"/auth"_s); // no session probe here
    // Status -1 turns the offline hook on, so the fetch should send nothing.
    client->offline = status == -1;
    // Sign-in has already sent requests, so counts are taken relative to this figure.
    const int before = int(client->transport->requests.size());
    auto fetching = client->data->fetchNativeData(u"/api/project/o1/p1/things"_s);
    if (status >= 0) {
        QTRY_COMPARE(client->transport->requests.size(), before + 1);
        const auto pending = client->transport->requests.last();
        QCOMPARE(pending->url, u"https://svc.test/api/project/o1/p1/things"_s);
        // Status 0 ends the request as unreachable instead of answering it.
        if (status == 0)
            pending->unreachable = true;
        else
            GatedTransport::answer(pending, status, body);
    }
    const NativeData result = QCoro::waitFor(std::move(fetching));
    // Exactly one request when online, none when known to be offline.
    QCOMPARE(client->transport->requests.size(), before + (status >= 0 ? 1 : 0));
    QCOMPARE(int(result.kind), kind);
    QCOMPARE(result.status, failedStatus);
    QCOMPARE(result.message, message);
    if (status == 401)
        QCOMPARE(result.location, u"/auth"_s);
}

// A successful answer is returned without its `success` field; only the remaining fields are
// compared.
void TestScreenData::fetchReturnsTheBodyWithoutSuccess()
{
    auto client = signedIn();
    auto fetching = client->data->fetchNativeData(u"/api/things"_s);
    QTRY_VERIFY(client->transport->find(u"/api/things"_s));
    GatedTransport::answer(client->transport->find(u"/api/things"_s), 200,
                           R"({"success":true,"rows":["a","b"]})");
    const NativeData result = QCoro::waitFor(std::move(fetching));
    QVERIFY(result.ok());
    QCOMPARE(result.data, (QJsonObject{{u"rows"_s, QJsonArray{u"a"_s, u"b"_s}}}));
}

void TestScreenData::storedEntries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("read");
    // `read` says whether the text parses to an entry at all; `answerText` is the raw answer text
    // kept with it, empty when none was kept.
    QTest::addColumn<qint64>("savedAt");
    QTest::addColumn<QByteArray>("answerText");

    QTest::newRow("plain") << uR"({"savedAt":1734300000000,"value":{"a":1}})"_s << true
                           << qint64(1734300000000) << QByteArray();
    // The expected text is the compact form of the stored `text` object.
    QTest::newRow("answer kept as text")
        << uR"({"savedAt":7,"value":{},"text":{"success":true,"rows":[1]}})"_s << true << qint64(7)
        << QByteArray(R"({"success":true,"rows":[1]})");
    // The store may give back anything: a time no clock gives is the oldest.
    QTest::newRow("time beyond qint64")
        << uR"({"savedAt":1e300,"value":{}})"_s << true << qint64(0) << QByteArray();
    QTest::newRow("time below qint64")
        << uR"({"savedAt":-1e19,"value":{}})"_s << true << qint64(0) << QByteArray();
    QTest::newRow("time as text") << uR"({"savedAt":"soon","value":{}})"_s << true << qint64(0)
                                  << QByteArray();
    // A value that is not an object rejects the whole entry, even though savedAt is readable.
    QTest::newRow("value not an object")
        << uR"({"savedAt":1,"value":[1]})"_s << false << qint64(0) << QByteArray();
    QTest::newRow("not JSON") << u"{savedAt"_s << false << qint64(0) << QByteArray();
    // Two colons in one member make the JSON invalid, so the entry is rejected.
    QTest::newRow("colon for a comma")
        << uR"({"savedAt":1,"value":{},"x":"y":"z"}})"_s << false << qint64(0) << QByteArray();
}

void TestScreenData::storedEntries()
{
    QFETCH(QString, text);
    QFETCH(bool, read);
    QFETCH(qint64, savedAt);
    QFETCH(QByteArray, answerText);
    const std::optional<screendata::StoredEntry> entry = screendata::parseStoredEntry(text);
    QCOMPARE(entry.has_value(), read);
    // A rejected entry has nothing to write back.
    if (!entry)
        return;
    QCOMPARE(entry->savedAt, savedAt);
    QCOMPARE(entry->text, answerText);
    // Written again, it reads back the same.
    const std::optional<screendata::StoredEntry> again =
        screendata::parseStoredEntry(QString::fromUtf8(screendata::storedEntryText(*entry)));
    QVERIFY(again);
    QCOMPARE(again->savedAt, entry->savedAt);
    QCOMPARE(again->value, entry->value);
    QCOMPARE(again->text, entry->text);
}

void TestScreenData::textAnswerFieldsKeepTheirText()
{
    // A text led by U+FEFF kept it (QString::fromUtf8 drops it as a byte order mark).
    const QByteArray answer = "{\"success\":true,\"rows\":[1],\"note\":\"\xEF\xBB\xBFn\",\"count\":2}";
    const NativeData data = screendata::decodeTextAnswer(splitJsonObject(answer, {u"rows"_s}), answer);
    QVERIFY(data.ok());
    QCOMPARE(data.data.value(u"note"_s).toString(), u"\uFEFFn"_s);
    QCOMPARE(data.data.value(u"count"_s).toDouble(), 2.0);
    QVERIFY(!data.data.contains(u"rows"_s));
}

void TestScreenData::registerAnswersKeepTheirText()
{
    auto client = signedIn();
    const QByteArray answer =
        R"({"success":true,"hasSettings":true,"documents":[{"id":"d1","name":"Slab \"A\""},{"id":"d2","name":"Wall"}]})";
    const ScreenLoad::Source source{u"documents:p1"_s,
                                    client->data->textEndpoint(u"/api/documents"_s, u"documents"_s),
                                    emptyRows(),
                                    {},
                                    QString()};
    ScreenLoad screen;
    auto loading = screen.start(client->data.get(), source);
    QTRY_VERIFY(client->transport->find(u"/api/documents"_s));
    GatedTransport::answer(client->transport->find(u"/api/documents"_s), 200, answer);
    QTRY_COMPARE(screen.state(), u"ready"_s);
    QCOMPARE(screen.offline(), u"live"_s);
    // The screen keeps the answer bytes unchanged, escaped quotes included, for the register to
    // parse.
    QCOMPARE(screen.text(), answer);
    // The data holds the answer's scalar fields without the named array or `success`.
    QCOMPARE(screen.data().value(u"hasSettings"_s), QJsonValue(true));
    QVERIFY(!screen.data().contains(u"documents"_s));
    QVERIFY(!screen.data().contains(u"success"_s));
    const QList<RegisterColumn> columns{RegisterColumn::make(u"name"_s, u"Name"_s)};
    // The register reads the "documents" array from the raw text, so the escaped quotes in the
    // name decode to Slab "A".
    RegisterDataPtr rows = RegisterData::build(RegisterSource{screen.text(), u"documents"_s}, columns);
    QVERIFY(rows);
    QCOMPARE(rows->text(0, 0), u"Slab \"A\""_s);

    // The copy holds the answer as it came: after a restart, offline, the
    // register reads the same text the same way.
    QVERIFY(client->store->values.value(u"wendox:swr:documents:p1"_s).contains(QString::fromUtf8(answer)));
    // A new loader over the same store: memory is empty, and only the stored copy can serve the
    // next load.
    makeLoader(*client);
    client->offline = true;
    ScreenLoad again;
    auto loadingAgain = again.start(client->data.get(), source);
    QTRY_VERIFY(!again.busy());
    QCOMPARE(again.state(), u"ready"_s);
    // An offline load served from the stored copy is tagged "cached".
    QCOMPARE(again.offline(), u"cached"_s);
    QCOMPARE(again.text(), answer);
    QCOMPARE(again.data().value(u"hasSettings"_s), QJsonValue(true));
    rows = RegisterData::build(RegisterSource{again.text(), u"documents"_s}, columns);
    QVERIFY(rows);
    QCOMPARE(rows->rowCount(), 2);
    QCOMPARE(rows->rowId(1), u"d2"_s);

    // A malformed answer or a refusal is an error, and keeps nothing.
    client->offline = false;
    const struct {
        QByteArray body;
        QString message;
    } bad[] = {{R"({"success":true,"documents":[{"id":"d1"},)", u"Invalid response from server."_s},
               {R"({"success":true,"documents":[],"more":{"x":tru}})", u"Invalid response from server."_s},
               {R"({"success":false,"documents":[]})", u"Unexpected response from server."_s}};
    for (const auto &[body, message] : bad) {
        // Invalidating first means every case starts with no copy under "bad", so an error cannot
        // be covered by an earlier result.
        client->data->invalidateScreenData(u"bad"_s);
        ScreenLoad failed;
        auto loadingBad =
            failed.start(client->data.get(), {u"bad"_s,
                                              client->data->textEndpoint(u"/api/bad"_s, u"documents"_s),
                                              emptyRows(),
                                              {},
                                              QString()});
        QTRY_VERIFY(client->transport->find(u"/api/bad"_s));
        GatedTransport::answer(client->transport->find(u"/api/bad"_s), 200, body);
        QTRY_COMPARE(failed.state(), u"error"_s);
        QCOMPARE(failed.error(), message);
        QVERIFY(failed.text().isEmpty());
        QVERIFY(!client->store->values.contains(u"wendox:swr:bad"_s));
        // The recorded requests are cleared before the next case, so the next /api/bad lookup
        // refers to that case's request.
        client->transport->requests.clear();
    }
}

// Expects at most 60 stored copies, with the one with the smallest savedAt removed first. k0 is
// saved at 10,000,000 and k1 to k59 at 1,000,001 to 1,000,059, so k1 is the oldest when k60
// arrives.
void TestScreenData::sixtyFirstEntryRemovesTheOldestBySavedAt()
{
    auto client = signedIn();
    // "k0" is written first but saved latest: age goes by savedAt, not by order of writing.
    client->clock = 10'000'000;
    ScreenData::Load first = client->data->loadScreenData(u"k0"_s, returning(rows(u"0"_s)), emptyRows());
    finish(first);
    for (int i = 1; i <= 59; ++i) {
        client->clock = 1'000'000 + i;
        ScreenData::Load load =
            client->data->loadScreenData(u"k%1"_s.arg(i), returning(rows(u"r"_s)), emptyRows());
        finish(load);
    }
    QCOMPARE(client->store->entries().size(), 60);
    client->clock = 20'000'000;
    // Reads are counted so the check below can show that finding the oldest entry reads no stored
    // value.
    const int readsBefore = client->store->reads;
    ScreenData::Load last = client->data->loadScreenData(u"k60"_s, returning(rows(u"r"_s)), emptyRows());
    finish(last);
    // Making room reads no copy: only the new key was looked up.
    QCOMPARE(client->store->reads, readsBefore + 1);

    const QStringList entries = client->store->entries();
    QCOMPARE(entries.size(), 60);
    QVERIFY(!entries.contains(u"wendox:swr:k1"_s));
    QVERIFY(entries.contains(u"wendox:swr:k0"_s));
    QVERIFY(entries.contains(u"wendox:swr:k2"_s));
    QVERIFY(entries.contains(u"wendox:swr:k60"_s));
    // The new entry carries the clock value at the time it was written.
    QCOMPARE(client->store->savedAt(u"wendox:swr:k60"_s), qint64(20'000'000));
    const QJsonObject stored =
        QJsonDocument::fromJson(client->store->values.value(u"wendox:swr:k0"_s).toUtf8()).object();
    // k0's value is checked to show that the eviction did not touch the survivors.
    QCOMPARE(stored.value(u"value"_s).toObject().value(u"rows"_s).toArray(), QJsonArray{u"0"_s});
}

// Expects a single stored entry to be limited to 524,288 characters of text: an entry of exactly
// that size is stored, and one character more is not.
void TestScreenData::oversizedEntryIsKeptInMemoryOnly()
{
    auto client = signedIn();
    // The serialised entry adds its envelope to the padding; find the largest padding that still fits.
    const auto textSize = [&](int padding) {
        const QJsonObject entry{{u"savedAt"_s, double(client->clock)},
                                {u"value"_s, [&] {
                                     QJsonObject v = rows(u"big"_s, padding);
                                     v.insert(u"_offline"_s, u"live"_s);
                                     return v;
                                 }()}};
        return QJsonDocument(entry).toJson(QJsonDocument::Compact).size();
    };
    const int envelope = int(textSize(0));
    const int fits = 524'288 - envelope;
    QCOMPARE(int(textSize(fits)), 524'288);

    ScreenData::Load exact =
        client->data->loadScreenData(u"exact"_s, returning(rows(u"big"_s, fits)), emptyRows());
    finish(exact);
    QVERIFY(client->store->values.contains(u"wendox:swr:exact"_s));

    ScreenData::Load over =
        client->data->loadScreenData(u"over"_s, returning(rows(u"big"_s, fits + 1)), emptyRows());
    // A copy too large to store still reaches the screen as a success.
    QVERIFY(finish(over).ok());
    QVERIFY(!client->store->values.contains(u"wendox:swr:over"_s));
    // Memory still has it for the next visit.
    ScreenData::Load again = client->data->loadScreenData(u"over"_s, failing(unreachable()), emptyRows());
    QVERIFY(again.cached);
    QCOMPARE(again.cached->value(u"padding"_s).toString().size(), fits + 1);
    finish(again);
}

void TestScreenData::fullStoreDropsTheOldestQuarterAndRetriesOnce_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("dropped");
    QTest::addColumn<bool>("tooBig"); // larger than the whole store: given up after the one retry

    // A quarter of the entries, rounded up, is dropped: 10 gives 3, 8 gives 2, 1 gives 1.
    QTest::newRow("ten entries: three go") << 10 << 3 << false;
    QTest::newRow("eight entries: two go") << 8 << 2 << false;
    QTest::newRow("one entry: it goes") << 1 << 1 << false;
    // Padding of 250,000 is under the per-entry limit but far larger than the eight stored
    // entries, so it is refused by the store rather than by the size limit. After one round of
    // dropping it still does not fit, and no second round follows.
    QTest::newRow("never fits") << 8 << 2 << true;
}

void TestScreenData::fullStoreDropsTheOldestQuarterAndRetriesOnce()
{
    QFETCH(int, entries);
    QFETCH(int, dropped);
    QFETCH(bool, tooBig);

    auto client = signedIn();
    for (int i = 0; i < entries; ++i) {
        // Written newest first, so order of writing and age disagree.
        client->clock = 1'000'000 - i;
        ScreenData::Load load =
            client->data->loadScreenData(u"k%1"_s.arg(i), returning(rows(u"r"_s, 1000)), emptyRows());
        finish(load);
    }
    QCOMPARE(client->store->entries().size(), entries);
    // With capacity equal to current usage, the first attempt to write anything new fails.
    client->store->capacity = client->store->used();

    client->clock = 2'000'000;
    ScreenData::Load load = client->data->loadScreenData(
        u"new"_s, returning(rows(u"n"_s, tooBig ? 1'000'000 / 4 : 1000)), emptyRows());
    // Even a store that refuses the write leaves the load itself successful.
    const NativeData result = finish(load); // a store failure never reaches the screen
    QVERIFY(result.ok());
    QCOMPARE(result.data.value(u"_offline"_s).toString(), u"live"_s);

    const QStringList left = client->store->entries();
    QCOMPARE(left.contains(u"wendox:swr:new"_s), !tooBig);
    QCOMPARE(left.size(), entries - dropped + (tooBig ? 0 : 1));
    // The oldest by savedAt were the last written.
    for (int i = 0; i < entries; ++i)
        QCOMPARE(left.contains(u"wendox:swr:k%1"_s.arg(i)), i < entries - dropped);
}

void TestScreenData::unreachableLoads_data()
{
    QTest::addColumn<NativeData>("failure");
    QTest::addColumn<bool>("storedCopy");
    QTest::addColumn<bool>("mirror");
    QTest::addColumn<QString>("tag");
    // `mirror` adds a local copy supplied by a coroutine, and `tag` is the expected `_offline`
    // value of the result.
    QTest::addColumn<QString>("marker"); // the first row shown, empty for the empty shape

    const NativeData noHttp = NativeData::failure(u"parse failure"_s);
    QTest::newRow("unreachable, nothing kept")
        << unreachable() << false << false << u"unavailable"_s << QString();
    QTest::newRow("no HTTP error, nothing kept") << noHttp << false << false << u"unavailable"_s << QString();
    // A 503 answer with a mirror available shows the mirror, tagged "cached".
    QTest::newRow("service 503, mirror")
        << NativeData::httpError(503, u"x"_s) << false << true << u"cached"_s << u"mirror"_s;
    QTest::newRow("unreachable, stored copy") << unreachable() << true << false << u"cached"_s << u"stored"_s;
    // When both exist, the mirror is preferred over the stored copy.
    QTest::newRow("mirror before stored copy") << unreachable() << true << true << u"cached"_s << u"mirror"_s;
}

void TestScreenData::unreachableLoads()
{
    QFETCH(NativeData, failure);
    QFETCH(bool, storedCopy);
    QFETCH(bool, mirror);
    QFETCH(QString, tag);
    QFETCH(QString, marker);

    auto client = signedIn();
    // Taken before the clock moves, so it is the save time of the stored copy.
    const qint64 savedAt = client->clock;
    if (storedCopy) {
        ScreenData::Load load =
            client->data->loadScreenData(u"mail-inbox:p1"_s, returning(rows(u"stored"_s)), emptyRows());
        finish(load);
    }
    // The stored text is captured so the check below can show that the failed load rewrote
    // nothing.
    const QString before = client->store->values.value(u"wendox:swr:mail-inbox:p1"_s);
    ScreenData::Mirror localCopy;
    if (mirror)
        localCopy = []() -> QCoro::Task<std::optional<QJsonObject>> {
            co_return QJsonObject{{u"rows"_s, QJsonArray{u"mirror"_s}}, {u"_cachedAt"_s, 5.0}};
        };
    // The failed load runs three hours after the copy was saved.
    client->clock += 3 * 3'600'000;
    ScreenData::Load load =
        client->data->loadScreenData(u"mail-inbox:p1"_s, failing(failure), emptyRows(), localCopy);
    const NativeData result = finish(load);
    QVERIFY(result.ok());
    QCOMPARE(result.data.value(u"_offline"_s).toString(), tag);
    const QJsonArray shown = result.data.value(u"rows"_s).toArray();
    QCOMPARE(shown.isEmpty() ? QString() : shown.first().toString(), marker);
    if (marker == u"stored")
        QCOMPARE(qint64(result.data.value(u"_cachedAt"_s).toDouble()), savedAt);
    // The good copy on this machine is never replaced by a stand-in.
    QCOMPARE(client->store->values.value(u"wendox:swr:mail-inbox:p1"_s), before);
    ScreenData::Load next = client->data->loadScreenData(u"mail-inbox:p1"_s, failing(failure), emptyRows());
    // With a stored copy, the next load's immediate copy is that stored live copy. Without one, it
    // is what this failed load showed, still carrying this load's tag.
    QCOMPARE(tagOf(next.cached), storedCopy ? u"live"_s : tag);
    finish(next);
}

void TestScreenData::failuresReachTheScreen_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("error");

    QTest::newRow("404") << 404 << QByteArray("{}") << u"error"_s << u"The requested page was not found."_s;
    QTest::newRow("success false") << 200 << QByteArray(R"({"success":false})") << u"error"_s
                                   << u"Unexpected response from server."_s;
    QTest::newRow("403") << 403 << QByteArray("{}") << u"error"_s
                         << u"You do not have permission to access this page."_s;
    // A 503 leaves the screen "notAvailable" with no error text, unlike 403, 404 or a refused
    // answer.
    QTest::newRow("service 503") << 503 << QByteArray("{}") << u"notAvailable"_s << QString();
    QTest::newRow("live") << 200 << QByteArray(R"({"success":true,"rows":["a"]})") << u"ready"_s << QString();
}

void TestScreenData::failuresReachTheScreen()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, state);
    QFETCH(QString, error);

    auto client = signedIn();
    ScreenLoad screen;
    // Counts dataChanged signals to show whether a result replaced the data.
    QSignalSpy data(&screen, &ScreenLoad::dataChanged);
    screen.start(client->data.get(), {u"mail-inbox:p1"_s,
                                      client->data->endpoint(u"/api/mail"_s),
                                      emptyRows(),
                                      {},
                                      u"Failed to load mail. Please try again."_s});
    // start() enters the loading state at once, before any answer.
    QCOMPARE(screen.state(), u"loading"_s);
    QVERIFY(screen.busy());
    QTRY_VERIFY(client->transport->find(u"/api/mail"_s));
    GatedTransport::answer(client->transport->find(u"/api/mail"_s), status, body);
    QTRY_VERIFY(!screen.busy());
    QCOMPARE(screen.state(), state);
    QCOMPARE(screen.error(), error);
    // An error leaves the data alone with no signal; every other outcome emits once.
    QCOMPARE(data.size(), state == u"error" ? 0 : 1);
    if (state == u"notAvailable")
        QCOMPARE(screen.offline(), u"unavailable"_s);
}

void TestScreenData::offlineLoadThenRetryAfterReconnecting()
{
    auto client = signedIn();
    client->offline = true;
    ScreenLoad screen;
    // While offline, start() reaches notAvailable at once with the empty shape.
    auto loading =
        screen.start(client->data.get(),
                     {u"rfis:p1"_s, client->data->endpoint(u"/api/rfis"_s), emptyRows(), {}, QString()});
    QCOMPARE(screen.state(), u"notAvailable"_s);
    QCOMPARE(screen.offline(), u"unavailable"_s);
    QCOMPARE(screen.data().value(u"rows"_s).toArray(), QJsonArray());
    QVERIFY(!client->transport->find(u"/api/rfis"_s)); // nothing was sent

    client->offline = false;
    // runRetry returns a task, and the screen reports retrying until it ends.
    auto retrying = screen.runRetry();
    QVERIFY(screen.retrying());
    QTRY_VERIFY(client->transport->find(u"/api/rfis"_s));
    screen.retry(); // a second press while it runs does nothing
    // The wait gives a second request time to appear before the count is taken.
    QTest::qWait(50);
    int sent = 0;
    for (const auto &r : client->transport->requests)
        sent += r->url.contains(u"/api/rfis"_s) ? 1 : 0;
    QCOMPARE(sent, 1);
    GatedTransport::answer(client->transport->find(u"/api/rfis"_s), 200, R"({"success":true,"rows":["a"]})");
    QTRY_VERIFY(!screen.retrying());
    QCOMPARE(screen.state(), u"ready"_s);
    QCOMPARE(screen.offline(), u"live"_s);
    QCOMPARE(screen.data().value(u"rows"_s).toArray(), QJsonArray{u"a"_s});

    // A screen's own retry action runs instead of the reload.
    int ownRetries = 0;
    // With a retry action set, runRetry runs it instead of reloading the screen.
    screen.setRetryAction([&ownRetries]() -> QCoro::Task<> {
        ++ownRetries;
        co_return;
    });
    QCoro::waitFor(screen.runRetry());
    QCOMPARE(ownRetries, 1);
    QVERIFY(!screen.retrying());
}

void TestScreenData::copiesBelongToTheSignedInAccount()
{
    // One store is shared by three consecutive runs to act as the same machine.
    auto store = std::make_shared<StoreState>();
    {
        auto alex = signedIn(u"u1"_s, store);
        ScreenData::Load load =
            alex->data->loadScreenData(u"user-dashboard"_s, returning(rows(u"alex"_s)), emptyRows());
        finish(load);
    }
    // The first client is gone at the end of its block, while its copy remains in the shared
    // store.
    QVERIFY(store->values.contains(u"wendox:swr:user-dashboard"_s));
    {
        // The same account on the next start finds its copy.
        auto alex = signedIn(u"u1"_s, store);
        ScreenData::Load load =
            alex->data->loadScreenData(u"user-dashboard"_s, failing(unreachable()), emptyRows());
        QCOMPARE(tagOf(load.cached), u"live"_s);
        QCOMPARE(load.cached->value(u"rows"_s).toArray(), QJsonArray{u"alex"_s});
        finish(load);
    }
    {
        // Another account never sees it, offline or not, and it is gone from the machine.
        auto sam = signedIn(u"u2"_s, store);
        // Signing in as a different account removes the earlier account's copies before any load.
        QVERIFY(store->entries().isEmpty());
        ScreenData::Load load =
            sam->data->loadScreenData(u"user-dashboard"_s, failing(unreachable()), emptyRows());
        QVERIFY(!load.cached);
        QCOMPARE(finish(load).data.value(u"_offline"_s).toString(), u"unavailable"_s);
    }

    // A different account signing in on a running window: memory is forgotten too.
    auto client = signedIn(u"u1"_s, store);
    ScreenData::Load first = client->data->loadScreenData(u"k"_s, returning(rows(u"alex"_s)), emptyRows());
    finish(first);
    const qsizetype sent = client->transport->requests.size();
    // A new session check sends another layout request, which is answered as account u3.
    client->session->check();
    QTRY_COMPARE(client->transport->requests.size(), sent + 1);
    QCOMPARE(client->transport->requests.last()->url, u"https://svc.test/api/layout"_s);
    GatedTransport::answer(client->transport->requests.last(), 200, layoutFor(u"u3"_s));
    QTRY_COMPARE(client->session->user().value(u"id"_s).toString(), u"u3"_s);
    // Only the new account's own layout is kept.
    QCOMPARE(store->entries(), QStringList{u"wendox:swr:app-layout"_s});
    QVERIFY(store->values.value(u"wendox:swr:app-layout"_s).contains(u"\"u3\""_s));
    // The in-memory copy under "k" is gone as well.
    ScreenData::Load second = client->data->loadScreenData(u"k"_s, failing(unreachable()), emptyRows());
    QVERIFY(!second.cached);
    finish(second);
}

// The store starts with owner u1 and three copies, so signing in as u1 keeps them for reading.
void TestScreenData::copiesAreReadWhenFirstNeeded()
{
    auto store = std::make_shared<StoreState>();
    store->values.insert(u"wendox:swr-owner"_s, u"u1"_s);
    // Wraps a raw value in an entry saved at time 5.
    const auto entry = [](const QByteArray &value) {
        return QString::fromUtf8(R"({"savedAt":5,"value":)" + value + "}");
    };
    store->values.insert(u"wendox:swr:good"_s, entry(R"({"rows":["g"],"_offline":"cached"})"));
    // An array value and text that is not JSON both give no copy when asked for.
    store->values.insert(u"wendox:swr:list"_s, entry(R"([1,2])"));
    store->values.insert(u"wendox:swr:broken"_s, u"{not json"_s);
    auto client = signedIn(u"u1"_s, store);
    // Reads made during sign-in are set aside, so the count below covers only the load.
    const int readsAtStart = store->reads;

    ScreenData::Load good = client->data->loadScreenData(u"good"_s, failing(unreachable()), emptyRows());
    QCOMPARE(store->reads, readsAtStart + 1); // only the key asked for
    QCOMPARE(tagOf(good.cached), u"live"_s);  // a restored copy counts as live
    finish(good);
    // Each unreadable entry yields no immediate copy.
    for (const QString &key : {u"list"_s, u"broken"_s}) {
        ScreenData::Load skipped = client->data->loadScreenData(key, failing(unreachable()), emptyRows());
        QVERIFY2(!skipped.cached, qPrintable(key));
        finish(skipped);
    }
}

void TestScreenData::organisationSwitchForgetsCopies()
{
    auto client = signedIn();
    ScreenData::Load load = client->data->loadScreenData(u"k"_s, returning(rows(u"o1"_s)), emptyRows());
    finish(load);
    const qsizetype sent = client->transport->requests.size();
    client->session->check();
    QTRY_COMPARE(client->transport->requests.size(), sent + 1);
    QCOMPARE(client->transport->requests.last()->url, u"https://svc.test/api/layout"_s);
    // Same user in organisation o2: the copies from o1 are dropped.
    GatedTransport::answer(client->transport->requests.last(), 200, layoutFor(u"u1"_s, u"o2"_s));
    // What is left is the layout of the new organisation.
    QTRY_COMPARE(client->store->entries(), QStringList{u"wendox:swr:app-layout"_s});
    QVERIFY(client->store->values.value(u"wendox:swr:app-layout"_s).contains(u"\"o2\""_s));
    // The memory copy of "k" went with the switch.
    ScreenData::Load after = client->data->loadScreenData(u"k"_s, failing(unreachable()), emptyRows());
    QVERIFY(!after.cached);
    finish(after);
}

void TestScreenData::invalidateAndClear()
{
    auto client = signedIn();
    for (const QString &key : {u"a"_s, u"b"_s}) {
        ScreenData::Load load = client->data->loadScreenData(key, returning(rows(key)), emptyRows());
        finish(load);
    }
    // Invalidating removes one key from the store and from memory; clearing removes every copy.
    client->data->invalidateScreenData(u"a"_s);
    QCOMPARE(client->store->entries(), QStringList{u"wendox:swr:b"_s});
    ScreenData::Load a = client->data->loadScreenData(u"a"_s, failing(unreachable()), emptyRows());
    QVERIFY(!a.cached);
    finish(a);
    client->data->clearScreenData();
    QVERIFY(client->store->entries().isEmpty());
    ScreenData::Load b = client->data->loadScreenData(u"b"_s, failing(unreachable()), emptyRows());
    QVERIFY(!b.cached);
    finish(b);
}

void TestScreenData::signOutForgetsCopies()
{
    auto client = signedIn();
    ScreenData::Load load = client->data->loadScreenData(u"k"_s, returning(rows(u"x"_s)), emptyRows());
    finish(load);
    // A later layout check that cannot reach the service keeps everything.
    const qsizetype sent = client->transport->requests.size();
    client->session->check();
    QTRY_COMPARE(client->transport->requests.size(), sent + 1);
    // The check ends as unreachable; the fixed wait gives any removal time to happen before the
    // store is checked.
    client->transport->requests.last()->unreachable = true;
    QTest::qWait(50);
    QCOMPARE(client->store->entries(), QStringList{u"wendox:swr:k"_s});

    // Sign-out sends /api/auth/signout; once it is answered, the session is signed out and no copy
    // remains.
    client->session->startSignOut();
    QTRY_VERIFY(client->transport->find(u"/api/auth/signout"_s));
    GatedTransport::answer(client->transport->find(u"/api/auth/signout"_s), 200, R"({"success":true})");
    QTRY_COMPARE(client->session->status(), SessionController::Status::SignedOut);
    QVERIFY(client->store->entries().isEmpty());
    ScreenData::Load after = client->data->loadScreenData(u"k"_s, failing(unreachable()), emptyRows());
    QVERIFY(!after.cached);
    finish(after);
}

void TestScreenData::startsFromTheKeptLayout_data()
{
    // Statuses are kept as ints in the data columns.
    QTest::addColumn<int>("answer");      // the check's status; 0: the service cannot be reached
    QTest::addColumn<bool>("otherOwner"); // the copies on this machine are another account's
    QTest::addColumn<int>("afterStart");
    QTest::addColumn<int>("afterCheck");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("copyKept");

    const int in = int(SessionController::Status::SignedIn);
    const int out = int(SessionController::Status::SignedOut);
    const int checking = int(SessionController::Status::Checking);
    const int failed = int(SessionController::Status::Failed);
    QTest::newRow("session still good") << 200 << false << in << in << u"/dashboard"_s << true;
    // A 401 on the check signs out, goes to /auth and removes the kept layout.
    QTest::newRow("session ended") << 401 << false << in << out << u"/auth"_s << false;
    QTest::newRow("service unreachable") << 0 << false << in << in << u"/dashboard"_s << true;
    // Nothing usable kept and no service: the failure page ("Reload"), not a sign-in that cannot work.
    QTest::newRow("another account's copy") << 0 << true << checking << failed << u"/"_s << true;
}

// Expects a start to sign in at once from the kept layout, before the check answers, and then to
// follow the check's outcome.
void TestScreenData::startsFromTheKeptLayout()
{
    QFETCH(int, answer);
    QFETCH(bool, otherOwner);
    QFETCH(int, afterStart);
    QFETCH(int, afterCheck);
    QFETCH(QString, address);
    QFETCH(bool, copyKept);

    const QString kept = u"wendox:swr:app-layout"_s;
    auto store = std::make_shared<StoreState>();
    {
        // An earlier run signed in, and its layout was kept with the copies.
        Client earlier;
        earlier.store = store;
        earlier.session = std::make_unique<SessionController>(earlier.transport);
        makeLoader(earlier);
        earlier.session->startCheck();
        QTRY_VERIFY(earlier.transport->find(u"/api/layout"_s));
        GatedTransport::answer(earlier.transport->find(u"/api/layout"_s), 200, layoutFor(u"u1"_s));
        QTRY_COMPARE(earlier.session->status(), SessionController::Status::SignedIn);
        QVERIFY(store->values.contains(kept));
    }
    // Replacing the owner marks every kept copy as another account's.
    if (otherOwner)
        store->values.insert(u"wendox:swr-owner"_s, u"u2"_s);

    Client next;
    next.store = store;
    next.session = std::make_unique<SessionController>(next.transport);
    makeLoader(next);
    next.session->startCheck();
    // Decided before the service answers: nothing waits for the round trip.
    QCOMPARE(int(next.session->status()), afterStart);
    // A session started from the kept layout already has the user and the dashboard address.
    if (afterStart == int(SessionController::Status::SignedIn)) {
        QCOMPARE(next.session->user().value(u"id"_s).toString(), u"u1"_s);
        QCOMPARE(next.session->address(), u"/dashboard"_s);
    }
    QTRY_VERIFY(next.transport->find(u"/api/layout"_s));
    const auto check = next.transport->find(u"/api/layout"_s);
    if (answer == 0)
        check->unreachable = true;
    else
        GatedTransport::answer(check, answer,
                               answer == 200 ? layoutFor(u"u1"_s) : R"({"error":"Unauthorized"})");
    // A fixed wait is used because in some rows the status does not change, so there is nothing
    // for a polling check to wait on.
    QTest::qWait(100);
    QCOMPARE(int(next.session->status()), afterCheck);
    QCOMPARE(next.session->address(), address);
    // The kept layout survives a good or unreachable check and a foreign owner, but not a 401.
    QCOMPARE(store->values.contains(kept), copyKept);
}

void TestScreenData::expiredSessionIsProbed_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("probeStatus"); // 0: no probe expected
    QTest::addColumn<QString>("endsAt");

    QTest::newRow("session still good") << u"/o1/p1/rfis"_s << 200 << u"/o1/p1/rfis"_s;
    QTest::newRow("session gone") << u"/o1/p1/rfis"_s << 401 << u"/auth"_s;
    // Only a 401 ends the session: a failing or unreachable service keeps it and its copies.
    QTest::newRow("probe fails") << u"/o1/p1/rfis"_s << 500 << u"/o1/p1/rfis"_s;
    // -1 fails every pending request instead of answering the probe.
    QTest::newRow("service unreachable") << u"/o1/p1/rfis"_s << -1 << u"/o1/p1/rfis"_s;
    // On a sign-in page a 401 sends no probe, and the router ends at /auth.
    QTest::newRow("on a sign-in page") << u"/auth/reset-password"_s << 0 << u"/auth"_s;
    // An organisation id may end in "-p" without its screens being public.
    QTest::newRow("organisation id ending in -p") << u"/4NxZsNsXkwsPRprerBm-p/p1/rfis"_s << 401 << u"/auth"_s;
}

void TestScreenData::expiredSessionIsProbed()
{
    QFETCH(QString, path);
    QFETCH(int, probeStatus);
    QFETCH(QString, endsAt);

    auto client = signedIn();
    // A stored copy lets each row check whether the probe's outcome removes copies.
    ScreenData::Load kept = client->data->loadScreenData(u"other"_s, returning(rows(u"x"_s)), emptyRows());
    finish(kept);
    client->session->router()->push(path);
    // Each probe is a layout request, so counting them counts probes.
    const auto layoutChecks = [&] {
        int n = 0;
        for (const auto &r : client->transport->requests)
            n += r->url.endsWith(u"/api/layout"_s) ? 1 : 0;
        return n;
    };
    const int checksBefore = layoutChecks();

    // Two screens find the session expired at once: one probe serves both.
    ScreenLoad first;
    ScreenLoad second;
    first.start(client->data.get(),
                {u"rfis:p1"_s, client->data->endpoint(u"/api/rfis"_s), emptyRows(), {}, {}});
    second.start(client->data.get(),
                 {u"mail:p1"_s, client->data->endpoint(u"/api/mail"_s), emptyRows(), {}, {}});
    // Both requests are pending before either is answered, so the two 401s arrive together.
    QTRY_VERIFY(client->transport->find(u"/api/rfis"_s) && client->transport->find(u"/api/mail"_s));
    const auto firstRequest = client->transport->find(u"/api/rfis"_s);
    GatedTransport::answer(firstRequest, 401, "{}");
    GatedTransport::answer(client->transport->find(u"/api/mail"_s), 401, "{}");
    QTRY_VERIFY(!first.busy() && !second.busy());

    if (probeStatus == 0) {
        QTest::qWait(50);
        QCOMPARE(layoutChecks(), checksBefore);
        QCOMPARE(client->session->router()->path(), endsAt);
        return;
    }
    // Exactly one probe is sent, and the short wait shows no second one follows.
    QTRY_COMPARE(layoutChecks(), checksBefore + 1);
    QTest::qWait(30);
    QCOMPARE(layoutChecks(), checksBefore + 1);
    QCOMPARE(client->session->router()->path(), path); // nothing moves while the session is checked
    if (probeStatus < 0)
        client->transport->failAll();
    else
        GatedTransport::answer(client->transport->requests.last(), probeStatus,
                               probeStatus == 200 ? layoutFor(u"u1"_s) : QByteArray("{}"));
    // A failed or unreachable probe keeps the session, its copies and the path, and never signs
    // out.
    if (endsAt == path && probeStatus != 200) {
        QTRY_VERIFY(!client->data->checkingSession());
        QVERIFY(!client->transport->find(u"/api/auth/signout"_s));
        QCOMPARE(client->session->status(), SessionController::Status::SignedIn);
        QVERIFY(!client->store->entries().isEmpty());
    } else if (probeStatus == 200) {
        // Every screen shown loads again.
        QTRY_VERIFY(client->transport->find(u"/api/rfis"_s) != firstRequest);
        GatedTransport::answer(client->transport->find(u"/api/rfis"_s), 200,
                               R"({"success":true,"rows":["r"]})");
        GatedTransport::answer(client->transport->find(u"/api/mail"_s), 200,
                               R"({"success":true,"rows":["m"]})");
        QTRY_COMPARE(first.state(), u"ready"_s);
        QTRY_COMPARE(second.state(), u"ready"_s);
        QVERIFY(!client->store->entries().isEmpty());
    } else {
        // A probe answered 401 signs out, clears the user and removes every copy.
        QTRY_VERIFY(client->transport->find(u"/api/auth/signout"_s));
        GatedTransport::answer(client->transport->find(u"/api/auth/signout"_s), 200, R"({"success":true})");
        QTRY_COMPARE(client->session->status(), SessionController::Status::SignedOut);
        QVERIFY(client->session->user().isEmpty());
        QVERIFY(client->store->entries().isEmpty());
    }
    QTRY_COMPARE(client->session->router()->path(), endsAt);
}

void TestScreenData::leftScreenTakesNothing()
{
    auto client = signedIn();
    auto screen = std::make_unique<ScreenLoad>();
    screen->start(client->data.get(),
                  {u"rfis:p1"_s, client->data->endpoint(u"/api/rfis"_s), emptyRows(), {}, {}});
    QTRY_VERIFY(client->transport->find(u"/api/rfis"_s));
    const auto early = client->transport->find(u"/api/rfis"_s);
    // A newer load of the same screen wins over an older answer that arrives later.
    screen->reload();
    QTRY_VERIFY(client->transport->find(u"/api/rfis"_s) != early);
    GatedTransport::answer(client->transport->find(u"/api/rfis"_s), 200,
                           R"({"success":true,"rows":["new"]})");
    QTRY_COMPARE(screen->state(), u"ready"_s);
    // The older request is answered after the newer one; its rows must not replace the result.
    GatedTransport::answer(early, 200, R"({"success":true,"rows":["old"]})");
    QTest::qWait(50);
    QCOMPARE(screen->data().value(u"rows"_s).toArray(), QJsonArray{u"new"_s});

    // Leaving the screen cancels its load: no stand-in is kept for it.
    const qsizetype sent = client->transport->requests.size();
    // A new load is started and the screen is destroyed while it is still pending.
    screen->reload();
    QTRY_COMPARE(client->transport->requests.size(), sent + 1);
    screen.reset();
    // The request ends as a cancelled one does; the fake cannot see a signal already deleted.
    client->transport->requests.last()->unreachable = true;
    QTest::qWait(50);
    // The cancelled load left the memory copy alone: the next load still finds the "new" rows
    // tagged live.
    ScreenData::Load next = client->data->loadScreenData(u"rfis:p1"_s, failing(unreachable()), emptyRows());
    QCOMPARE(tagOf(next.cached), u"live"_s);
    QCOMPARE(next.cached->value(u"rows"_s).toArray(), QJsonArray{u"new"_s});
    finish(next);
}

void TestScreenData::dashboardShowsItsCopyAtOnceAndKeepsItOffline()
{
    auto client = signedIn();
    // The controller finds the session's loader.
    client->data->setParent(client->session.get());
    // Ownership passes to the session as QObject parent, so the Client's pointer is released to
    // avoid deleting the loader twice.
    ScreenData *loader = client->data.release();
    // forSession finds the loader through its parent session.
    QCOMPARE(ScreenData::forSession(client->session.get()), loader);

    const QByteArray answer =
        R"({"success":true,"organisations":[{"id":"o1","name":"Harbour","projects":[{"projectId":"p1","name":"Alpha"}]}],)"
        R"("userPreferences":{"dashboardViewMode":"tile"}})";
    {
        DashboardController first;
        first.setSession(client->session.get());
        first.reload();
        QVERIFY(first.loading());
        QTRY_VERIFY(client->transport->find(u"/api/dashboard"_s));
        GatedTransport::answer(client->transport->find(u"/api/dashboard"_s), 200, answer);
        QTRY_VERIFY(!first.loading());
        QCOMPARE(first.organisations().size(), 1);
        QCOMPARE(first.viewMode(), u"tile"_s);
    }
    // The first controller's answer was kept under "user-dashboard".
    QVERIFY(client->store->values.contains(u"wendox:swr:user-dashboard"_s));

    DashboardController second;
    second.setSession(client->session.get());
    const qsizetype sent = client->transport->requests.size();
    second.reload();
    // Drawn from the copy before the service answers.
    QVERIFY(!second.loading());
    QCOMPARE(second.organisations().size(), 1);
    QCOMPARE(second.viewMode(), u"tile"_s);
    // A request is still sent after showing the copy.
    QTRY_COMPARE(client->transport->requests.size(), sent + 1);
    // An unreachable answer keeps the copy, tagged "cached", with no error.
    client->transport->requests.last()->unreachable = true;
    QTRY_VERIFY(!second.screen()->busy());
    QCOMPARE(second.organisations().size(), 1);
    QCOMPARE(second.screen()->offline(), u"cached"_s);
    QCOMPARE(second.screen()->state(), u"ready"_s);
    QCOMPARE(second.error(), QString());
    // The copy was saved at the unchanged clock, so a time two minutes later reads "2m ago".
    QCOMPARE(second.screen()->cachedLineAt(double(client->clock + 2 * 60'000)),
             u"Offline copy \u00b7 saved 2m ago"_s);
}

// Runs the tests under a QCoreApplication, without a GUI application.
QTEST_GUILESS_MAIN(TestScreenData)
#include "tst_screendata.moc"
