/*
 * Checks the sign-in helpers with data-driven rows: password, backup-code and email rules,
 * redirect-path filtering, the reset-dialog gate, support-request checks and the parsing of form
 * answers. It also covers the stored provider previews and the backup-code file text. Most slots
 * compare a pure function's result against each row. backupCodeRule also drives a TotpVerifyForm
 * through a SessionController backed by a RecordingTransport. That proves a rejected code sends
 * nothing, and shows what an accepted one sends. No row depends on another, so the rows can run in
 * any order.
 */
#include "authforms.h"
#include "authrules.h"
#include "faketransport.h"
#include "localstore.h"
#include "providerpreviews.h"
#include "sessioncontroller.h"

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QTest>

using namespace wendox;
using namespace Qt::StringLiterals;

namespace {

// Keeps what would have been sent and answers as an unreachable service.
class RecordingTransport : public test::FakeTransport {
public:
    // Each send appends its URL here in order, so a test can compare the complete list of
    // requests.
    QStringList urls;
    // A request without a body is recorded as an empty array, which keeps the body list aligned
    // with the URL list.
    QList<QByteArray> bodies;

    // backupCodeRule expects this base joined with the request path.
    QString serviceBaseUrl() const override { return u"https://service.example"_s; }
    // Always fails after recording. A form that does send therefore goes no further than the
    // request itself.
    QCoro::Task<Result<ServiceResponse>> send(ServiceRequest request) override
    {
        urls.append(request.url);
        bodies.append(request.body.value_or(QByteArray()));
        co_return Result<ServiceResponse>::failure(QString::fromLatin1("Connection refused"));
    }
};

} // namespace

class TestAuthRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void passwordRules_data();
    void passwordRules();
    void backupCodeRule_data();
    void backupCodeRule();
    void emailRule_data();
    void emailRule();
    void inAppPaths_data();
    void inAppPaths();
    void resetDialogButton_data();
    void resetDialogButton();
    void supportRequestRules_data();
    void supportRequestRules();
    void commonAnswerHandling_data();
    void commonAnswerHandling();
    void providerPreviews();
    void backupCodesFile();
};

// withSpecial is the default policy. Only the Entered policy treats emptiness differently: it
// reports "required" and accepts anything non-empty.
void TestAuthRules::passwordRules_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("withSpecial");    // account creation
    QTest::addColumn<QString>("withoutSpecial"); // password reset
    QTest::addColumn<QString>("signIn");         // any password an account may have
    const QString length = u"Password must be at least 8 characters"_s;
    const QString upper = u"Password must contain at least one uppercase letter"_s;
    const QString lower = u"Password must contain at least one lowercase letter"_s;
    const QString number = u"Password must contain at least one number"_s;
    const QString special = u"Password must contain at least one special character"_s;
    const QString required = u"Password is required"_s;
    // An empty password fails the length rule under both creation policies. Under Entered it gets
    // the separate "required" message.
    QTest::newRow("empty") << QString() << length << length << required;
    QTest::newRow("seven characters") << u"Ab1-xyz"_s << length << length << QString();
    QTest::newRow("no upper case") << u"abcdef1-"_s << upper << upper << QString();
    QTest::newRow("no lower case") << u"ABCDEF1-"_s << lower << lower << QString();
    QTest::newRow("no digit") << u"Abcdefg-"_s << number << number << QString();
    // Lacking a special character only fails the default policy, because WithoutSpecialCharacter
    // drops that rule.
    QTest::newRow("no special character") << u"Abcdefg1"_s << special << QString() << QString();
    // "Abcdef 1" passes every policy, so a space satisfies the special-character rule.
    QTest::newRow("space counts as special") << u"Abcdef 1"_s << QString() << QString() << QString();
    QTest::newRow("all rules, eight characters") << u"Abcdef1!"_s << QString() << QString() << QString();
    // "abc" breaks the length, upper-case, digit and special rules, yet only the length message
    // comes back. Length is therefore checked first, and only one message is returned.
    QTest::newRow("first broken rule wins") << u"abc"_s << length << length << QString();
    // A single space is not trimmed away under Entered: it counts as non-empty and is accepted.
    QTest::newRow("only spaces") << u" "_s << length << length << QString();
}

void TestAuthRules::passwordRules()
{
    QFETCH(QString, password);
    QFETCH(QString, withSpecial);
    QFETCH(QString, withoutSpecial);
    QFETCH(QString, signIn);
    QCOMPARE(auth::passwordError(password), withSpecial);
    QCOMPARE(auth::passwordError(password, auth::PasswordPolicy::WithoutSpecialCharacter), withoutSpecial);
    QCOMPARE(auth::passwordError(password, auth::PasswordPolicy::Entered), signIn);
}

void TestAuthRules::backupCodeRule_data()
{
    QTest::addColumn<QString>("typed");
    // The length is counted after trimming. Hyphens count, so the printed 19-character form passes
    // while a 15-character one with hyphens does not.
    QTest::addColumn<QString>("error"); // empty: the form sends the code, trimmed
    const QString tooShort = u"Backup code is too short"_s;
    const QString tooLong = u"Backup code is too long"_s;
    QTest::newRow("empty") << QString() << tooShort;
    QTest::newRow("15 characters") << u"ABCD-EFGH-JKLM-"_s << tooShort;
    // The surrounding spaces and tab are trimmed off, which leaves 15 characters and so a
    // too-short error.
    QTest::newRow("15 characters within spaces") << u"   ABCDEFGHJKLMNPQ \t"_s << tooShort;
    QTest::newRow("16 characters") << u"ABCDEFGHJKLMNPQR"_s << QString();
    QTest::newRow("the printed form, 19 characters") << u"ABCD-EFGH-JKLM-NPQR"_s << QString();
    QTest::newRow("32 characters within spaces") << (u"  "_s + QString(32, u'A') + u"\n"_s) << QString();
    // 33 characters is too long while 32 is accepted, so the accepted range is 16 to 32
    // characters.
    QTest::newRow("33 characters") << QString(33, u'A') << tooLong;
    // A character outside the basic plane is one character, not two.
    QTest::newRow("16 characters, one of them astral") << (QString(15, u'A') + u"\U0001F511"_s) << QString();
}

void TestAuthRules::backupCodeRule()
{
    QFETCH(QString, typed);
    QFETCH(QString, error);
    QCOMPARE(auth::backupCodeError(typed), error);

    // The second-factor form in backup mode checks the same, before anything leaves.
    auto transport = std::make_shared<RecordingTransport>();
    // The form needs a session for its transport, and the transport records whatever the form
    // tries to send.
    SessionController session(transport);
    TotpVerifyForm form;
    form.setSession(&session);
    form.setBackupMode(true);
    form.setProperty("backupCode", typed);
    // The transport's failure answer is not checked here. Only what was or was not sent matters.
    QCoro::waitFor(form.submitAndWait());
    if (error.isEmpty()) {
        QCOMPARE(transport->bodies.size(), 1);
        // An accepted code produces exactly one request, to the backup-code endpoint, whose JSON
        // code field is the trimmed text.
        QCOMPARE(transport->urls, QStringList{u"https://service.example/api/auth/totp/verify-backup"_s});
        QCOMPARE(QJsonDocument::fromJson(transport->bodies.constFirst()).object().value(u"code"_s).toString(),
                 typed.trimmed());
    } else {
        // A rejected code is reported under the code key, and the transport records no body at
        // all.
        QCOMPARE(form.errors(), (QVariantMap{{u"code"_s, error}}));
        QVERIFY(transport->bodies.isEmpty());
    }
}

void TestAuthRules::emailRule_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << u"alex.morgan@harbourbuild.example"_s << true;
    QTest::newRow("plus and apostrophe") << u"o'neil+site@build.co.nz"_s << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("no at sign") << u"alex.harbourbuild.example"_s << false;
    // A domain without a dot is rejected, unlike in the reset-dialog check further down.
    QTest::newRow("no domain dot") << u"alex@localhost"_s << false;
    QTest::newRow("space inside") << u"alex morgan@build.example"_s << false;
    // 250 characters plus "@b.io" gives 255 characters, which is rejected even though the address
    // is otherwise well formed.
    QTest::newRow("too long") << (QString(250, u'a') + u"@b.io"_s) << false;
}

void TestAuthRules::emailRule()
{
    QFETCH(QString, email);
    QFETCH(bool, valid);
    QCOMPARE(auth::emailError(email), valid ? QString() : u"Invalid email address"_s);
}

void TestAuthRules::inAppPaths_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("accepted");
    QTest::addColumn<QString>("landing");
    // landingAddress maps the fallback "/" to /dashboard and passes any other accepted path
    // through unchanged.
    QTest::newRow("root") << u"/"_s << u"/"_s << u"/dashboard"_s;
    QTest::newRow("path and query") << u"/o1/p1/contracts/register?tab=2"_s
                                    << u"/o1/p1/contracts/register?tab=2"_s
                                    << u"/o1/p1/contracts/register?tab=2"_s;
    // Every row below falls back to "/": an empty or relative path, a leading double slash or
    // slash-backslash, an absolute URL, or a script or data scheme. Upper case and extra leading
    // slashes do not change the result, and neither does an embedded CR/LF.
    QTest::newRow("empty") << QString() << u"/"_s << u"/dashboard"_s;
    QTest::newRow("relative") << u"dashboard"_s << u"/"_s << u"/dashboard"_s;
    QTest::newRow("other site") << u"//evil.example/x"_s << u"/"_s << u"/dashboard"_s;
    QTest::newRow("backslash trick") << u"/\\evil.example"_s << u"/"_s << u"/dashboard"_s;
    QTest::newRow("absolute URL") << u"https://evil.example/"_s << u"/"_s << u"/dashboard"_s;
    QTest::newRow("script scheme") << u"/JavaScript:alert(1)"_s << u"/"_s << u"/dashboard"_s;
    QTest::newRow("data scheme after slashes") << u"///data:text/html,x"_s << u"/"_s << u"/dashboard"_s;
    QTest::newRow("vbscript") << u"/vbscript:x"_s << u"/"_s << u"/dashboard"_s;
    QTest::newRow("line break") << u"/a\r\nSet-Cookie: x"_s << u"/"_s << u"/dashboard"_s;
}

void TestAuthRules::inAppPaths()
{
    QFETCH(QString, given);
    QFETCH(QString, accepted);
    QFETCH(QString, landing);
    QCOMPARE(auth::inAppPath(given), accepted);
    QCOMPARE(auth::landingAddress(given), landing);
}

void TestAuthRules::resetDialogButton_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("spaces") << u"   "_s << false;
    QTest::newRow("no at sign") << u"alex.morgan"_s << false;
    // Spaces around the address are tolerated and only an at sign is required. "alex@b" enables
    // the button even though emailError rejects it for lacking a domain dot.
    QTest::newRow("with at sign") << u" alex@b "_s << true;
}

void TestAuthRules::resetDialogButton()
{
    QFETCH(QString, email);
    QFETCH(bool, enabled);
    QCOMPARE(auth::canRequestPasswordReset(email), enabled);
}

void TestAuthRules::supportRequestRules_data()
{
    // Only failing fields appear in the result, each with one message. The name may be up to 100
    // characters and the message must be 10 to 2000 characters.
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QVariantMap>("errors");
    const QString email = u"alex@build.example"_s;
    const QString message = u"I lost my phone."_s;
    QTest::newRow("complete") << email << u"Alex"_s << message << QVariantMap();
    QTest::newRow("everything missing")
        << QString() << QString() << QString()
        << QVariantMap{{u"email"_s, u"Enter a valid email address"_s},
                       {u"name"_s, u"Name is required"_s},
                       {u"message"_s, u"Please describe your situation (at least 10 characters)"_s}};
    QTest::newRow("name of 101") << email << QString(101, u'n') << message
                                 << QVariantMap{{u"name"_s, u"Name must be 100 characters or fewer"_s}};
    QTest::newRow("name of 100") << email << QString(100, u'n') << message << QVariantMap();
    QTest::newRow("message of 9")
        << email << u"Alex"_s << u"123456789"_s
        << QVariantMap{{u"message"_s, u"Please describe your situation (at least 10 characters)"_s}};
    QTest::newRow("message of 2001") << email << u"Alex"_s << QString(2001, u'm')
                                     << QVariantMap{
                                            {u"message"_s, u"Message must be 2000 characters or fewer"_s}};
    QTest::newRow("message of 2000") << email << u"Alex"_s << QString(2000, u'm') << QVariantMap();
}

void TestAuthRules::supportRequestRules()
{
    QFETCH(QString, email);
    QFETCH(QString, name);
    QFETCH(QString, message);
    QFETCH(QVariantMap, errors);
    // The returned hash is copied into a QVariantMap so it compares directly with the row's
    // expected map.
    const QHash<QString, QString> got = auth::supportRequestErrors(email, name, message);
    QVariantMap map;
    for (auto it = got.cbegin(); it != got.cend(); ++it)
        map.insert(it.key(), it.value());
    QCOMPARE(map, errors);
}

void TestAuthRules::commonAnswerHandling_data()
{
    // reached false stands for a request that never got an answer, and its body is then empty.
    QTest::addColumn<bool>("reached");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QVariantMap>("errors");
    QTest::newRow("success") << true << QByteArray(R"({"success":true,"redirectTo":"/"})") << true
                             << QVariantMap();
    // When the body carries field errors, only the first message per field is kept and the
    // top-level error is dropped.
    QTest::newRow("field errors win over error")
        << true
        << QByteArray(R"({"success":false,"error":"Bad","form":{"errors":{"password":["Too weak","x"]}}})")
        << false << QVariantMap{{u"password"_s, u"Too weak"_s}};
    // A top-level error with no field errors is filed under the main field passed to
    // formAnswerFrom, here token.
    QTest::newRow("error on the main field")
        << true << QByteArray(R"({"success":false,"error":"Invalid email or password"})") << false
        << QVariantMap{{u"token"_s, u"Invalid email or password"_s}};
    // A missing success flag counts as failure.
    QTest::newRow("success missing") << true << QByteArray(R"({"error":"Nope"})") << false
                                     << QVariantMap{{u"token"_s, u"Nope"_s}};
    // A body that does not parse as JSON produces a generic message under the main field.
    QTest::newRow("not JSON") << true << QByteArray("<html>502</html>") << false
                              << QVariantMap{{u"token"_s, u"Something went wrong. Please try again."_s}};
    QTest::newRow("not reached") << false << QByteArray() << false
                                 << QVariantMap{{u"token"_s, u"Network error. Please try again."_s}};
}

void TestAuthRules::commonAnswerHandling()
{
    QFETCH(bool, reached);
    QFETCH(QByteArray, body);
    QFETCH(bool, success);
    QFETCH(QVariantMap, errors);
    // The third argument names the field that receives errors with no field of their own.
    const FormAnswer answer = formAnswerFrom(reached, body, u"token"_s);
    QCOMPARE(answer.success, success);
    QVariantMap got;
    for (auto it = answer.fieldErrors.cbegin(); it != answer.fieldErrors.cend(); ++it)
        got.insert(it.key(), it.value());
    QCOMPARE(got, errors);
}

void TestAuthRules::providerPreviews()
{
    LocalStore store;
    QVERIFY(previews::read(store).isEmpty());
    // The previews live in the store under this key as JSON text.
    store.setValue(QStringLiteral("oauth_account_previews"), QStringLiteral("{not json"));
    QVERIFY(previews::read(store).isEmpty()); // unreadable counts as empty

    const QJsonObject info{
        {QStringLiteral("google"), QJsonObject{{QStringLiteral("email"), QStringLiteral("sam@x.example")},
                                               {QStringLiteral("name"), QStringLiteral("Sam")}}},
        {QStringLiteral("microsoft"), QJsonObject{{QStringLiteral("email"), QStringLiteral("")}}},
        {QStringLiteral("apple"), QJsonObject{{QStringLiteral("email"), QStringLiteral("a@x.example")}}}};
    // remember adds a provider name and a lastUsed value taken from the given timestamp to each
    // entry it keeps.
    previews::remember(store, info, 1700000000000);
    const QVariantMap read = previews::read(store);
    QCOMPARE(read.keys(), QStringList{QStringLiteral("google")}); // empty e-mails and apple are not kept
    const QVariantMap google = read.value(QStringLiteral("google")).toMap();
    QCOMPARE(google.value(QStringLiteral("name")).toString(), QStringLiteral("Sam"));
    QCOMPARE(google.value(QStringLiteral("provider")).toString(), QStringLiteral("google"));
    QCOMPARE(google.value(QStringLiteral("lastUsed")).toLongLong(), 1700000000000LL);
    // Forgetting the only kept provider leaves read empty again.
    previews::forget(store, QStringLiteral("google"));
    QVERIFY(previews::read(store).isEmpty());
}

void TestAuthRules::backupCodesFile()
{
    // The time is fixed in UTC, so the Saved line is written in ISO form with a trailing Z.
    const QDateTime at(QDate(2026, 12, 15), QTime(9, 30, 5), Qt::UTC);
    // The file has a title, a Saved line, a one-use note and a blank line. Each code follows on
    // its own newline-terminated line, in the order given.
    QCOMPARE(TotpSetup::backupFile(
                 {QStringLiteral("AAAA-BBBB-CCCC-DDDD"), QStringLiteral("1111-2222-3333-4444")}, at),
             QByteArray("Wendox two-factor backup codes\nSaved: 2026-12-15T09:30:05Z\n"
                        "Each code can be used once. Store these somewhere safe.\n\n"
                        "AAAA-BBBB-CCCC-DDDD\n1111-2222-3333-4444\n"));
}

// These tests need no GUI application, unlike the QML page test.
QTEST_GUILESS_MAIN(TestAuthRules)
#include "tst_authrules.moc"
