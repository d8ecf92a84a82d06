/*
 * Tests the second sign-in factor of a running local service: enrolment, time-based codes, backup
 * codes, limits on wrong codes, sealing of secrets at rest, provider sign-in, slowing of password
 * guessing and forced enrolment. Codes are computed here from the enrolment secret (base32 decode,
 * HMAC-SHA1 over a 30-second step, truncation to six digits), so they do not come from the service
 * under test. initTestCase starts one shared service and enrols three seeded accounts;
 * enrolmentThenSignInTakesTheSecondFactor adds a fourth, and later slots read all of them from
 * m_enrolled. Slots run in declared order on shared data, so a spent backup code, a lockout or a
 * changed account flag stays for the slots after it.
 */
#include "localservice.h"
#include "serviceclient.h"

#include <QDateTime>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>
#include <QtEndian>

using namespace Qt::StringLiterals;
using wendox::test::LocalService;
using wendox::test::ServiceClient;

namespace {

const QString priya = u"priya.shah@harbourbuild.example"_s;
const QString tom = u"tom.reid@harbourbuild.example"_s;
const QString lena = u"lena.fischer@harbourbuild.example"_s;
const QString sam = u"sam.okafor@sparkline.example"_s;
const QString jo = u"jo.tanaka@sparkline.example"_s;

// The page a half-signed-in session is sent to while it still owes a code.
const QString totpPath = u"/auth/totp-verify"_s;

// Decodes base32 five bits per character, emitting a byte each time eight bits have gathered; for
// example 8 characters give 40 bits, so 5 bytes, and a 32-character secret gives 20 bytes.
// Leftover bits short of a byte are dropped, and any character outside the upper-case alphabet
// (including lower case or padding) makes the whole result empty.
QByteArray base32Decode(const QString &text)
{
    static const QString alphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"_s;
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar c : text) {
        const auto value = alphabet.indexOf(c);
        if (value < 0)
            return {};
        // Only the low bits matter: at most 12 bits are pending at once, so bits shifted out of
        // the 32-bit buffer were already emitted.
        buffer = (buffer << 5) | static_cast<quint32>(value);
        bits += 5;
        if (bits >= 8) {
            out += static_cast<char>((buffer >> (bits - 8)) & 0xff);
            bits -= 8;
        }
    }
    return out;
}

qint64 currentStep()
{
    // Time steps of 30 seconds since the epoch, matching the period in the otpauth URI; seconds 0
    // to 29 are step 0, second 90 is step 3.
    return QDateTime::currentSecsSinceEpoch() / 30;
}

// An authenticator app's code for a time step, computed independently of the service.
QString totp(const QString &secret, qint64 step)
{
    // The HMAC message is the step as an 8-byte big-endian counter.
    QByteArray counter(8, '\0');
    qToBigEndian(static_cast<quint64>(step), counter.data());
    const QByteArray mac =
        QMessageAuthenticationCode::hash(counter, base32Decode(secret), QCryptographicHash::Sha1);
    // An SHA-1 MAC is 20 bytes; the low nibble of its last byte picks an offset from 0 to 15, so
    // the four bytes read from offset to offset+3 always fall inside it.
    const int offset = mac.at(19) & 0x0f;
    // The top bit of the first byte is masked off so the number is a non-negative 31-bit value;
    // the other bytes go through quint8 so their sign is not extended.
    const quint32 binary = (static_cast<quint32>(mac.at(offset) & 0x7f) << 24) |
                           (static_cast<quint32>(static_cast<quint8>(mac.at(offset + 1))) << 16) |
                           (static_cast<quint32>(static_cast<quint8>(mac.at(offset + 2))) << 8) |
                           static_cast<quint8>(mac.at(offset + 3));
    // Keeps the last six decimal digits with leading zeros, so 1234 becomes "001234".
    return u"%1"_s.arg(binary % 1000000, 6, 10, QLatin1Char('0'));
}

// A code the service has not seen yet (the enrolment used the current step) and
// accepts for a minute.
QString nextCode(const QString &secret)
{
    // The service refuses any code of a step it already accepted, and enrolment used the current
    // step, so the next step's code is the first one still fresh.
    return totp(secret, currentStep() + 1);
}

// Six digits that are none of the codes of the steps around now.
QString wrongCode(const QString &secret)
{
    // Codes of six steps, from two before now to three after, cover whatever step the service may
    // accept while the test runs.
    QStringList near;
    for (qint64 step = currentStep() - 2; step <= currentStep() + 3; ++step)
        near << totp(secret, step);
    // Counts up from one past the first nearby code, wrapping at a million; there are at most six
    // codes to avoid, so at most seven candidates are tried.
    for (int n = 0;; ++n) {
        const QString candidate =
            u"%1"_s.arg((near.first().toInt() + 1 + n) % 1000000, 6, 10, QLatin1Char('0'));
        if (!near.contains(candidate))
            return candidate;
    }
}

// The first message listed for the "code" field of the form errors; an empty string when there is
// none.
QString codeError(const ServiceClient::Reply &reply)
{
    return reply.json.value("form"_L1)
        .toObject()
        .value("errors"_L1)
        .toObject()
        .value("code"_L1)
        .toArray()
        .first()
        .toString();
}

// What one enrolment yields: the secret as base32 text and the backup codes in the form the
// service showed them.
struct Enrolment {
    QString secret;
    QStringList backupCodes;
};

} // namespace

class TestMfa : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void enrolmentThenSignInTakesTheSecondFactor();
    void codesAreSixDigits_data();
    void codesAreSixDigits();
    void backupCodeWorksOnce_data();
    void backupCodeWorksOnce();
    void fiveWrongCodesEndThePendingSession();
    void withoutAPendingSessionNoCodeSignsIn();
    void secretsAreSealedAtRest();
    void providerSignIn_data();
    void providerSignIn();
    void passwordGuessingIsSlowedDown();
    void requiredSecondFactorSendsToEnrolment();

private:
    // Signs in, enrols through the API with the current code and signs out again.
    Enrolment enrol(const QString &email);
    // Signs in with the demo password; returnTo is sent only when non-empty, so the default
    // redirect can be tested too.
    ServiceClient::Reply login(ServiceClient &client, const QString &email, const QString &returnTo = {});
    // Follows a provider stand-in's choice of account to the token handed to the app.
    QString providerToken(const QString &provider, const QString &email, const QString &returnTo);

    LocalService m_service;
    // Enrolments by email: three from initTestCase, one added in
    // enrolmentThenSignInTakesTheSecondFactor.
    QHash<QString, Enrolment> m_enrolled;
};

void TestMfa::initTestCase()
{
    m_service.setDemoIdentityProviders(true);
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    // Enrolled up front because several slots sign these accounts in and need their codes.
    for (const QString &email : {tom, lena, jo}) {
        m_enrolled.insert(email, enrol(email));
        QVERIFY(!m_enrolled.value(email).secret.isEmpty());
    }
}

void TestMfa::cleanupTestCase()
{
    QCOMPARE(m_service.stop(), 0);
}

Enrolment TestMfa::enrol(const QString &email)
{
    ServiceClient client(m_service.clientConfig());
    if (!client.signIn(email, m_service.demoPassword()))
        return {};
    // enrol-init hands out a new secret; it is not in force until enrol-confirm accepts a code and
    // the password.
    const auto init = client.post(u"/api/auth/totp/enrol-init"_s, {});
    const QString secret = init.json.value("data"_L1).toObject().value("secret"_L1).toString();
    const auto confirm =
        client.post(u"/api/auth/totp/enrol-confirm"_s,
                    {{u"code"_s, totp(secret, currentStep())}, {u"password"_s, m_service.demoPassword()}});
    if (!confirm.json.value("success"_L1).toBool())
        return {};
    Enrolment enrolment{secret, {}};
    for (const QJsonValue &code : confirm.json.value("data"_L1).toObject().value("backupCodes"_L1).toArray())
        enrolment.backupCodes << code.toString();
    // Signed out so the next sign-in starts fresh and must pass the second factor.
    client.post(u"/api/auth/signout"_s, {});
    return enrolment;
}

ServiceClient::Reply TestMfa::login(ServiceClient &client, const QString &email, const QString &returnTo)
{
    QJsonObject body{{u"email"_s, email}, {u"password"_s, m_service.demoPassword()}};
    if (!returnTo.isEmpty())
        body.insert(u"returnTo"_s, returnTo);
    return client.post(u"/api/auth/login"_s, body);
}

// Gives the one-time token of the native callback for a provider sign-in, or an empty string if
// the flow ends anywhere else.
QString TestMfa::providerToken(const QString &provider, const QString &email, const QString &returnTo)
{
    // An account the provider already knows: the page signs it in without its password.
    if (!m_service.execute(u"INSERT OR IGNORE INTO provider_links (user_id, provider, email, name, linked_at)"
                           " SELECT id, ?, email, '', '2024-01-01T00:00:00Z' FROM users WHERE email = ?"_s,
                           {provider, email}))
        return {};
    const QUrl target = m_service.providerSignIn(
        provider, email, {{u"native"_s, u"1"_s}, {u"platform"_s, u"desktop"_s}, {u"returnTo"_s, returnTo}});
    // Without an existing link the flow would stop at the link confirmation page; that counts as
    // failure here.
    if (target.path() != "/auth/native-callback"_L1)
        return {};
    return QUrlQuery(target).queryItemValue(u"token"_s, QUrl::FullyDecoded);
}

// Enrols an account through the API step by step, checking each refusal, then shows that a
// password-only sign-in leaves a session that can do nothing until a fresh code is given.
void TestMfa::enrolmentThenSignInTakesTheSecondFactor()
{
    ServiceClient client(m_service.clientConfig());
    QVERIFY(client.signIn(priya, m_service.demoPassword()));
    const auto before = client.get(u"/api/settings/account/security"_s);
    QCOMPARE(before.status, 200);
    QCOMPARE(before.json.value("mfa"_L1).toObject().value("enabled"_L1), QJsonValue(false));

    const auto init = client.post(u"/api/auth/totp/enrol-init"_s, {});
    QCOMPARE(init.status, 200);
    const QJsonObject data = init.json.value("data"_L1).toObject();
    const QString secret = data.value("secret"_L1).toString();
    // 32 base32 characters decode to 20 secret bytes.
    QVERIFY2(QRegularExpression(u"^[A-Z2-7]{32}$"_s).match(secret).hasMatch(), qPrintable(secret));
    QCOMPARE(data.value("otpauthUri"_L1).toString(),
             u"otpauth://totp/Wendox:priya.shah@harbourbuild.example?secret="_s + secret +
                 u"&issuer=Wendox&algorithm=SHA1&digits=6&period=30"_s);

    // The answer also tells the client that confirmation asks for the password.
    QCOMPARE(data.value("passwordRequired"_L1), QJsonValue(true));

    // The set-up is not on until the account's password is given again and a
    // code proves the app has the secret. A wrong password counts as a failed
    // sign-in of the account.
    const QString password = m_service.demoPassword();
    const QString appCode = totp(secret, currentStep());
    // One refused confirmation: the body sent, the form field that must carry the error, its text,
    // and the failed sign-in total expected for the account afterwards.
    struct Refusal {
        QJsonObject body;
        const char *field;
        QString error;
        int failedSignIns;
    };
    // The second row's wrong password makes the total 1; the third row gives the right password
    // with a wrong code and the total is expected back at 0.
    const Refusal refusals[] = {
        {{{u"code"_s, appCode}}, "password", u"Password is required"_s, 0},
        {{{u"code"_s, appCode}, {u"password"_s, password + u"x"_s}}, "password", u"Incorrect password"_s, 1},
        {{{u"code"_s, wrongCode(secret)}, {u"password"_s, password}}, "code", u"Invalid code"_s, 0},
    };
    for (const Refusal &refusal : refusals) {
        const auto refused = client.post(u"/api/auth/totp/enrol-confirm"_s, refusal.body);
        QCOMPARE(refused.status, 400);
        QCOMPARE(refused.json.value("form"_L1)
                     .toObject()
                     .value("errors"_L1)
                     .toObject()
                     .value(QLatin1StringView(refusal.field))
                     .toArray()
                     .first()
                     .toString(),
                 refusal.error);
        QCOMPARE(
            m_service
                .queryValue(
                    u"SELECT coalesce(sum(failures), 0) FROM login_failures WHERE email = '%1'"_s.arg(priya))
                .toInt(),
            refusal.failedSignIns);
        // After each refusal the second factor is still off.
        QCOMPARE(client.get(u"/api/settings/account/security"_s)
                     .json.value("mfa"_L1)
                     .toObject()
                     .value("enabled"_L1),
                 QJsonValue(false));
    }

    const auto confirm =
        client.post(u"/api/auth/totp/enrol-confirm"_s, {{u"code"_s, appCode}, {u"password"_s, password}});
    QCOMPARE(confirm.status, 200);
    QStringList backupCodes;
    for (const QJsonValue &code : confirm.json.value("data"_L1).toObject().value("backupCodes"_L1).toArray())
        backupCodes << code.toString();
    QCOMPARE(backupCodes.size(), 10);
    // Ten codes and ten different ones.
    QCOMPARE(QSet<QString>(backupCodes.begin(), backupCodes.end()).size(), 10);
    for (const QString &code : backupCodes)
        QVERIFY2(
            QRegularExpression(u"^[A-Z0-9]{4}-[A-Z0-9]{4}-[A-Z0-9]{4}-[A-Z0-9]{4}$"_s).match(code).hasMatch(),
            qPrintable(code));
    QCOMPARE(
        client.get(u"/api/settings/account/security"_s).json.value("mfa"_L1).toObject().value("enabled"_L1),
        QJsonValue(true));
    // Stored so later slots, including secretsAreSealedAtRest, know this enrolment.
    m_enrolled.insert(priya, {secret, backupCodes});
    const auto again = client.post(u"/api/auth/totp/enrol-init"_s, {});
    // A second enrolment while one is on is a conflict.
    QCOMPARE(again.status, 409);
    QVERIFY(!again.json.value("error"_L1).toString().isEmpty());
    QCOMPARE(client.post(u"/api/auth/signout"_s, {}).status, 200);

    // The password alone gives a session that owes the second factor and nothing else.
    const QString wanted = u"/org/project/contracts?tab=2"_s;
    const auto pending = login(client, priya, wanted);
    QCOMPARE(pending.status, 200);
    QCOMPARE(pending.json.value("redirectTo"_L1).toString(), totpPath);
    // The half-signed-in session is refused by the layout, settings and enrolment APIs alike.
    QCOMPARE(client.get(u"/api/layout"_s).status, 401);
    QCOMPARE(client.get(u"/api/settings/account/security"_s).status, 401);
    QCOMPARE(client.post(u"/api/auth/totp/enrol-init"_s, {}).status, 401);

    const auto refused = client.post(u"/api/auth/totp/verify"_s, {{u"code"_s, wrongCode(secret)}});
    QCOMPARE(refused.status, 400);
    QCOMPARE(codeError(refused), u"Invalid code"_s);
    QCOMPARE(client.get(u"/api/layout"_s).status, 401);

    // The confirming code was already seen; only a later one signs in.
    const auto seen = client.post(u"/api/auth/totp/verify"_s, {{u"code"_s, totp(secret, currentStep() - 1)}});
    QCOMPARE(seen.status, 400);

    const QString code = nextCode(secret);
    // Kept to compare after verification: the session cookie must change once the second factor is
    // passed.
    const QByteArray pendingCookie = client.cookieJar()->cookiesForUrl(client.url(u"/"_s)).value(0).value();
    const auto verified = client.post(u"/api/auth/totp/verify"_s, {{u"code"_s, code}});
    QCOMPARE(verified.status, 200);
    // The returnTo given at password sign-in survives the code step.
    QCOMPARE(verified.json.value("redirectTo"_L1).toString(), wanted);
    const auto layout = client.get(u"/api/layout"_s);
    QCOMPARE(layout.status, 200);
    QCOMPARE(layout.json.value("user"_L1).toObject().value("email"_L1).toString(), priya);
    // The half-signed-in cookie is not the one that is now signed in.
    QVERIFY(client.cookieJar()->cookiesForUrl(client.url(u"/"_s)).value(0).value() != pendingCookie);

    // The same code cannot sign in a second time, not even on another session.
    QCOMPARE(client.post(u"/api/auth/signout"_s, {}).status, 200);
    // A new password sign-in gives a new pending session, and even there the code that was just
    // used is refused.
    QCOMPARE(login(client, priya).json.value("redirectTo"_L1).toString(), totpPath);
    const auto replay = client.post(u"/api/auth/totp/verify"_s, {{u"code"_s, code}});
    QCOMPARE(replay.status, 400);
    QCOMPARE(codeError(replay), u"Invalid code"_s);
    QCOMPARE(client.get(u"/api/layout"_s).status, 401);
}

// Each row names the endpoint, the code value sent and the message expected for the code field.
void TestMfa::codesAreSixDigits_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonValue>("code");
    QTest::addColumn<QString>("message");
    const QString totp = u"/api/auth/totp/verify"_s;
    const QString backup = u"/api/auth/totp/verify-backup"_s;
    const QString sixDigits = u"Enter the 6-digit code from your authenticator app"_s;
    QTest::newRow("five digits") << totp << QJsonValue(u"12345"_s) << sixDigits;
    QTest::newRow("seven digits") << totp << QJsonValue(u"1234567"_s) << sixDigits;
    QTest::newRow("letters") << totp << QJsonValue(u"12a456"_s) << sixDigits;
    // A null QJsonValue means the body has no code field at all.
    QTest::newRow("missing") << totp << QJsonValue() << sixDigits;
    // A 14-character and a 33-character backup code; one is refused as too short, the other as too
    // long.
    QTest::newRow("backup, short") << backup << QJsonValue(u"ABCD-EFGH-JKLM"_s)
                                   << u"Backup code is too short"_s;
    QTest::newRow("backup, long") << backup << QJsonValue(QString(33, u'A')) << u"Backup code is too long"_s;
}

void TestMfa::codesAreSixDigits()
{
    QFETCH(QString, path);
    QFETCH(QJsonValue, code);
    QFETCH(QString, message);
    ServiceClient client(m_service.clientConfig());
    // Tom's account is enrolled, so the password alone leads to the code page.
    QCOMPARE(login(client, tom).json.value("redirectTo"_L1).toString(), totpPath);
    QJsonObject body;
    if (!code.isNull())
        body.insert(u"code"_s, code);
    const auto answer = client.post(path, body);
    QCOMPARE(answer.status, 400);
    QCOMPARE(codeError(answer), message);
    QCOMPARE(client.get(u"/api/layout"_s).status, 401);
}

// Each row uses a different backup code index, since each row spends the code it uses.
void TestMfa::backupCodeWorksOnce_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("lowerCase");
    QTest::addColumn<QString>("separator");
    QTest::newRow("as shown") << 0 << false << u"-"_s;
    QTest::newRow("lower case") << 1 << true << u"-"_s;
    QTest::newRow("spaces") << 2 << false << u" "_s;
    QTest::newRow("run together") << 3 << true << QString();
}

void TestMfa::backupCodeWorksOnce()
{
    QFETCH(int, index);
    QFETCH(bool, lowerCase);
    QFETCH(QString, separator);
    // Codes are shown as four groups joined by "-"; the row may re-join them with a space or
    // nothing and lower-case them.
    const QString shown = m_enrolled.value(tom).backupCodes.value(index);
    QVERIFY(!shown.isEmpty());
    QString typed = shown.split(u'-').join(separator);
    if (lowerCase)
        typed = typed.toLower();

    ServiceClient client(m_service.clientConfig());
    QCOMPARE(login(client, tom, u"/dashboard"_s).json.value("redirectTo"_L1).toString(), totpPath);
    const auto used = client.post(u"/api/auth/totp/verify-backup"_s, {{u"code"_s, typed}});
    QCOMPARE(used.status, 200);
    // A backup code passes the second factor just as a time-based code does, and keeps the
    // returnTo.
    QCOMPARE(used.json.value("redirectTo"_L1).toString(), u"/dashboard"_s);
    QCOMPARE(client.get(u"/api/layout"_s).status, 200);
    QCOMPARE(client.post(u"/api/auth/signout"_s, {}).status, 200);

    // Spent: neither the same spelling nor the one shown works again.
    QCOMPARE(login(client, tom).json.value("redirectTo"_L1).toString(), totpPath);
    // Both the typed spelling and the shown form are refused, so spending is by code and not by
    // spelling.
    for (const QString &again : {typed, shown}) {
        const auto refused = client.post(u"/api/auth/totp/verify-backup"_s, {{u"code"_s, again}});
        QCOMPARE(refused.status, 400);
        QCOMPARE(codeError(refused), u"Invalid backup code"_s);
    }
    QCOMPARE(client.get(u"/api/layout"_s).status, 401);
    // Another account's backup code is no good here either.
    const auto foreign = client.post(u"/api/auth/totp/verify-backup"_s,
                                     {{u"code"_s, m_enrolled.value(lena).backupCodes.value(index)}});
    QCOMPARE(foreign.status, 400);
}

// Four wrong time-based codes and one wrong backup code make five failures on one pending session.
void TestMfa::fiveWrongCodesEndThePendingSession()
{
    const QString secret = m_enrolled.value(lena).secret;
    ServiceClient client(m_service.clientConfig());
    QCOMPARE(login(client, lena).json.value("redirectTo"_L1).toString(), totpPath);
    for (int attempt = 1; attempt < 5; ++attempt) {
        const auto refused = client.post(u"/api/auth/totp/verify"_s, {{u"code"_s, wrongCode(secret)}});
        QCOMPARE(refused.status, 400);
        QCOMPARE(codeError(refused), u"Invalid code"_s);
    }
    // Wrong backup codes count against the same session.
    const auto fifth =
        client.post(u"/api/auth/totp/verify-backup"_s, {{u"code"_s, u"AAAA-BBBB-CCCC-DDDD"_s}});
    // The fifth failure ends the session with 401 rather than another 400.
    QCOMPARE(fifth.status, 401);
    QCOMPARE(fifth.json.value("error"_L1).toString(), u"Too many incorrect codes. Please sign in again."_s);
    // No pending, unrevoked session is left for the account.
    QCOMPARE(
        m_service
            .queryValue(u"SELECT count(*) FROM sessions s JOIN users u ON u.id = s.user_id"
                        " WHERE u.email = '%1' AND s.mfa_pending = 1 AND s.revoked_at IS NULL"_s.arg(lena))
            .toInt(),
        0);

    // The right code no longer helps that session: the password is needed again.
    const auto late = client.post(u"/api/auth/totp/verify"_s, {{u"code"_s, nextCode(secret)}});
    QCOMPARE(late.status, 401);
    QCOMPARE(client.get(u"/api/layout"_s).status, 401);

    // Signing in again gives no new tries: the account waits, even for the right code.
    ServiceClient fresh(m_service.clientConfig());
    QCOMPARE(login(fresh, lena).json.value("redirectTo"_L1).toString(), totpPath);
    const auto waiting = fresh.post(u"/api/auth/totp/verify"_s, {{u"code"_s, nextCode(secret)}});
    QCOMPARE(waiting.status, 429);
    QVERIFY(
        waiting.json.value("error"_L1).toString().startsWith(u"Too many incorrect codes. Try again in"_s));
    // Moves the stored failure time back so the wait is over for the next try.
    QVERIFY(m_service.execute(
        u"UPDATE users SET mfa_failed_at = mfa_failed_at - 31 WHERE email = '%1'"_s.arg(lena)));
    const auto verified = fresh.post(u"/api/auth/totp/verify"_s, {{u"code"_s, nextCode(secret)}});
    QCOMPARE(verified.status, 200);
    // Without a returnTo at sign-in, passing the second factor leads to "/dashboard".
    QCOMPARE(verified.json.value("redirectTo"_L1).toString(), u"/dashboard"_s);
    QCOMPARE(fresh.get(u"/api/layout"_s).status, 200);
}

void TestMfa::withoutAPendingSessionNoCodeSignsIn()
{
    // Someone holding only the authenticator (no password) gets nowhere.
    ServiceClient stranger(m_service.clientConfig());
    const QString secret = m_enrolled.value(jo).secret;
    // With no session at all, a correct code is refused with 401 and sets no cookie.
    const auto answer = stranger.post(u"/api/auth/totp/verify"_s, {{u"code"_s, nextCode(secret)}});
    QCOMPARE(answer.status, 401);
    QVERIFY(answer.setCookieHeaders.isEmpty());
    const auto backup = stranger.post(u"/api/auth/totp/verify-backup"_s,
                                      {{u"code"_s, m_enrolled.value(jo).backupCodes.value(9)}});
    QCOMPARE(backup.status, 401);
    QVERIFY(backup.setCookieHeaders.isEmpty());
}

void TestMfa::secretsAreSealedAtRest()
{
    // The key file must be owner-only and exactly 32 bytes long.
    const QString keyFile = m_service.dataDir() + u"/secrets.key"_s;
    QCOMPARE(QFile::permissions(keyFile),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QCOMPARE(QFileInfo(keyFile).size(), 32);

    QList<QByteArray> secrets;
    for (const Enrolment &enrolment : std::as_const(m_enrolled)) {
        // Each secret is sought as upper-case base32, lower-case base32 and raw bytes; each backup
        // code with and without its dashes.
        secrets << enrolment.secret.toLatin1() << enrolment.secret.toLower().toLatin1()
                << base32Decode(enrolment.secret);
        for (const QString &code : enrolment.backupCodes)
            secrets << code.toLatin1() << code.toLatin1().replace('-', "");
    }
    // One enrolment adds 3 + 2 × 10 = 23 strings, so more than 30 needs the backup codes of at
    // least two enrolments.
    QVERIFY(secrets.size() > 3 * 10);
    // Exactly one sealed row per enrolment made by this test.
    QCOMPARE(
        m_service
            .queryValue(u"SELECT count(*) FROM user_mfa WHERE enabled = 1 AND secret_sealed IS NOT NULL"_s)
            .toInt(),
        m_enrolled.size());

    // The database, its journal and every other file the service writes.
    int checked = 0;
    QDirIterator files(m_service.dataDir(), QDir::Files);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        for (const QByteArray &secret : std::as_const(secrets))
            QVERIFY2(!content.contains(secret),
                     qPrintable(path + u": "_s + QString::fromLatin1(secret.toHex())));
        ++checked;
    }
    // At least three files must be read, so an empty or missing directory cannot pass.
    QVERIFY(checked >= 3);
}

void TestMfa::providerSignIn_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("secondFactor");
    // The first row's account has no second factor; the second row's account was enrolled in
    // initTestCase.
    QTest::newRow("google, password only") << u"google"_s << sam << u"Sam Okafor"_s << false;
    QTest::newRow("microsoft, with the second factor") << u"microsoft"_s << jo << u"Jo Tanaka"_s << true;
}

void TestMfa::providerSignIn()
{
    QFETCH(QString, provider);
    QFETCH(QString, email);
    QFETCH(QString, name);
    QFETCH(bool, secondFactor);
    const QString wanted = u"/org/project/diary"_s;

    ServiceClient client(m_service.clientConfig());
    const QString token = providerToken(provider, email, wanted);
    QVERIFY(!token.isEmpty());
    // The app trades the one-time token for a session.
    const auto exchanged = client.post(u"/api/auth/exchange-token"_s, {{u"token"_s, token}});
    QCOMPARE(exchanged.status, 200);
    if (secondFactor) {
        QCOMPARE(exchanged.json.value("returnTo"_L1).toString(), totpPath);
        QCOMPARE(client.get(u"/api/layout"_s).status, 401);
        // While the second factor is owed, even the provider info is refused.
        QCOMPARE(client.get(u"/api/auth/oauth-info"_s).status, 401);
        const auto verified =
            client.post(u"/api/auth/totp/verify"_s, {{u"code"_s, nextCode(m_enrolled.value(email).secret)}});
        QCOMPARE(verified.status, 200);
        QCOMPARE(verified.json.value("redirectTo"_L1).toString(), wanted);
    } else {
        QCOMPARE(exchanged.json.value("returnTo"_L1).toString(), wanted);
    }

    const auto info = client.get(u"/api/auth/oauth-info"_s);
    QCOMPARE(info.status, 200);
    QCOMPARE(info.json.value("success"_L1), QJsonValue(true));
    // The info is keyed by provider name and gives the address and display name of the link.
    const QJsonObject link = info.json.value(provider).toObject();
    QCOMPARE(link.value("email"_L1).toString(), email);
    QCOMPARE(link.value("name"_L1).toString(), name);
    // Only the provider actually used is reported.
    const QString other = provider == "google"_L1 ? u"microsoft"_s : u"google"_s;
    QVERIFY(!info.json.contains(other));

    // A one-time token: handing it over again signs nobody in.
    ServiceClient replay(m_service.clientConfig());
    // The token was spent by the first exchange.
    QCOMPARE(replay.post(u"/api/auth/exchange-token"_s, {{u"token"_s, token}}).status, 400);
}

void TestMfa::passwordGuessingIsSlowedDown()
{
    const QString alex = u"alex.morgan@harbourbuild.example"_s;
    ServiceClient client(m_service.clientConfig());
    const auto login = [&](const QString &password) {
        return client.post(u"/api/auth/login"_s, {{u"email"_s, alex}, {u"password"_s, password}});
    };
    // Five wrong passwords make five counted failures for the account.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(login(u"wrong-%1"_s.arg(i)).status, 401);
    // Reads the failures column of the first row returned, which the test expects to be 5.
    QCOMPARE(m_service.queryValue(u"SELECT failures FROM login_failures"_s).toInt(), 5);
    // Even the right password waits now, with a clear error. (Three more
    // failures, just now, make the wait 8 seconds: a slow machine may take
    // longer than the first one-second wait between two sign-ins.)
    QVERIFY(m_service.execute(
        u"UPDATE login_failures SET failures = 8, last_failed_at = CAST(strftime('%s', 'now') AS INTEGER)"_s));
    // The right password is held back with 429 while the wait lasts.
    const ServiceClient::Reply held = login(m_service.demoPassword());
    QCOMPARE(held.status, 429);
    QVERIFY(held.json.value("error"_L1)
                .toString()
                .startsWith(u"Too many failed sign-in attempts. Try again in"_s));
    // Once the wait has passed, the right password signs in.
    QVERIFY(m_service.execute(u"UPDATE login_failures SET last_failed_at = last_failed_at - 9"_s));
    QCOMPARE(login(m_service.demoPassword()).status, 200);
    // A success starts the count again.
    QCOMPARE(m_service.queryValue(u"SELECT count(*) FROM login_failures"_s).toInt(), 0);
}

void TestMfa::requiredSecondFactorSendsToEnrolment()
{
    const QString alex = u"alex.morgan@harbourbuild.example"_s;
    // Sets the flag directly in the database, so the next sign-in must lead to enrolment.
    QVERIFY(m_service.execute(u"UPDATE users SET mfa_required = 1 WHERE email = '%1'"_s.arg(alex)));
    ServiceClient client(m_service.clientConfig());
    const ServiceClient::Reply reply =
        client.post(u"/api/auth/login"_s, {{u"email"_s, alex}, {u"password"_s, m_service.demoPassword()}});
    QCOMPARE(reply.status, 200);
    // The sign-in succeeds but sends to the setup page in its forced mode.
    QCOMPARE(reply.json.value("redirectTo"_L1).toString(), u"/auth/totp-setup?force=1"_s);
    // Signed in for the enrolment only.
    QCOMPARE(client.get(u"/api/layout"_s).status, 200);
    const ServiceClient::Reply elsewhere = client.get(u"/api/organisations/user"_s);
    // Other APIs refuse the session with an error saying the second factor must be set up first.
    QCOMPARE(elsewhere.status, 403);
    QCOMPARE(elsewhere.json.value("error"_L1).toString(), u"Set up two-factor authentication first"_s);
    // Enrolment itself stays open to that session.
    QCOMPARE(client.post(u"/api/auth/totp/enrol-init"_s, {}).status, 200);
    // Turned off again so the account is back as it was for anything that runs later.
    QVERIFY(m_service.execute(u"UPDATE users SET mfa_required = 0 WHERE email = '%1'"_s.arg(alex)));
}

QTEST_GUILESS_MAIN(TestMfa)
#include "tst_mfa.moc"
