// The second factor: authenticator codes (RFC 6238) with single-use backup codes,
// their enrolment, and the accounts the identity providers know the user by.

#include "core/crypto.h"
#include "core/service.h"
#include "modules.h"

#include <algorithm>
#include <chrono>
#include <sodium.h>

namespace wendox::service {

namespace {

constexpr const char *now = "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";
constexpr const char *codeFormat = "Enter the 6-digit code from your authenticator app";
constexpr const char *invalidCode = "Invalid code";
constexpr const char *invalidBackupCode = "Invalid backup code";
constexpr const char *signInAgain = "Your sign-in has expired. Please sign in again.";
constexpr const char *tooManyCodes = "Too many incorrect codes. Please sign in again.";
constexpr int maxFailures = 5;
constexpr int backupCodeCount = 10;
// 160 bits, the HMAC-SHA1 block the RFC recommends; 32 base32 characters exactly.
constexpr size_t secretBytes = 20;

std::string sixDigits(const json &body)
{
    const std::string code = textField(body, "code");
    if (code.size() != 6 ||
        !std::all_of(code.begin(), code.end(), [](unsigned char c) { return c >= '0' && c <= '9'; }))
        throw formError("code", codeFormat);
    return code;
}

int64_t currentStep()
{
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return totpStep(seconds.count());
}

bool sameCode(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The step whose code `code` is, within one step of clock drift either way and
// after `lastStep` (a code is good once; -1 when none was used); nothing when there is none.
std::optional<int64_t> matchingStep(const std::vector<uint8_t> &secret, const std::string &code,
                                    int64_t lastStep)
{
    const int64_t step = currentStep();
    std::optional<int64_t> found;
    // Every candidate is computed, so the time taken says nothing about which matched.
    for (int64_t candidate = step - 1; candidate <= step + 1; ++candidate) {
        const bool fresh = candidate > lastStep;
        if (sameCode(totpCode(secret, candidate), code) && fresh && !found)
            found = candidate;
    }
    return found;
}

std::vector<uint8_t> openSecret(const Context &ctx, const std::string &sealed)
{
    auto plain = ctx.secretKey().open(sealed);
    if (!plain)
        throw std::runtime_error("a sealed authenticator secret does not open with the service key");
    return std::move(*plain);
}

// Backup codes: sixteen characters of an alphabet without look-alikes (80 bits).
constexpr std::string_view backupAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

std::string newBackupCode()
{
    std::string code;
    for (int i = 0; i < 16; ++i) {
        if (i > 0 && i % 4 == 0)
            code += '-';
        code += backupAlphabet[randombytes_uniform(static_cast<uint32_t>(backupAlphabet.size()))];
    }
    return code;
}

// The code as typed, in any case, with spaces and dashes anywhere, reduced to its
// sixteen characters; nothing when it cannot be one.
std::optional<std::string> normaliseBackupCode(const std::string &typed)
{
    std::string out;
    for (const char c : typed) {
        if (c == ' ' || c == '-')
            continue;
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (backupAlphabet.find(upper) == std::string_view::npos)
            return std::nullopt;
        out += upper;
    }
    if (out.size() != 16)
        return std::nullopt;
    return out;
}

// Bound to the account, like the e-mail codes, so one digest list serves no other account.
std::string backupDigest(const std::string &userId, const std::string &normalised)
{
    return tokenDigest(userId + ":backup:" + normalised);
}

struct PendingSession {
    std::string digest;
    std::string userId;
    std::string returnTo;
};

// The request's session that still owes the second factor; 401 when there is none.
PendingSession pendingSession(Context &ctx)
{
    const auto token = ctx.cookie(sessionCookie);
    if (token) {
        auto s =
            ctx.db->query(std::string("SELECT token_digest, user_id, return_to FROM sessions"
                                      " WHERE token_digest = ? AND mfa_pending = 1 AND revoked_at IS NULL"
                                      " AND expires_at > ") +
                              now,
                          tokenDigest(*token));
        if (s.step())
            return {s.text(0), s.text(1), s.optionalText(2).value_or("")};
    }
    throw HttpError(401, signInAgain);
}

int64_t unixNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Wrong codes count against the account, whichever sign-in they come from: a
// new password sign-in gives no new tries. After five, each further try waits
// (30 seconds, doubling up to 15 minutes), whether or not its code is right.
void refuseWhileCodesLockedOut(Context &ctx, const PendingSession &session)
{
    int64_t failures = 0;
    int64_t lastFailedAt = 0;
    {
        auto s = ctx.db->query("SELECT mfa_failures, coalesce(mfa_failed_at, 0) FROM users WHERE id = ?",
                               session.userId);
        if (s.step()) {
            failures = s.integer(0);
            lastFailedAt = s.integer(1);
        }
    }
    if (failures < maxFailures)
        return;
    const int64_t wait =
        std::min<int64_t>(15 * 60, int64_t(30) << std::min<int64_t>(failures - maxFailures, 5));
    const int64_t left = lastFailedAt + wait - unixNow();
    if (left > 0)
        throw HttpError(429, "Too many incorrect codes. Try again in " + std::to_string(left) +
                                 (left == 1 ? " second." : " seconds."));
}

// Counts a wrong code against the account and the half-signed-in session; the
// last try the session allows ends it.
void refuse(Context &ctx, const PendingSession &session, const char *field, const char *message)
{
    ctx.db->run("UPDATE users SET mfa_failures = mfa_failures + 1, mfa_failed_at = ? WHERE id = ?", unixNow(),
                session.userId);
    const bool revoked = ctx.db->transaction([&] {
        ctx.db->run("UPDATE sessions SET mfa_failures = mfa_failures + 1 WHERE token_digest = ?",
                    session.digest);
        if (ctx.db->scalar("SELECT mfa_failures FROM sessions WHERE token_digest = ?", session.digest) <
            maxFailures)
            return false;
        ctx.db->run(std::string("UPDATE sessions SET revoked_at = ") + now + " WHERE token_digest = ?",
                    session.digest);
        return true;
    });
    if (revoked) {
        ctx.setCookie(sessionCookie, "", 0);
        throw HttpError(401, tooManyCodes);
    }
    throw formError(field, message);
}

// The second factor is done: the half-signed-in session is replaced by a full one
// under a new token, so a cookie seen before the code is worth nothing after it.
void completeSignIn(Context &ctx, const PendingSession &session)
{
    // Only one request completes a pending session, even when two good codes race.
    if (ctx.db->run(std::string("UPDATE sessions SET revoked_at = ") + now +
                        " WHERE token_digest = ? AND revoked_at IS NULL",
                    session.digest) != 1)
        throw HttpError(401, signInAgain);
    ctx.db->run("UPDATE users SET mfa_failures = 0, mfa_failed_at = NULL WHERE id = ?", session.userId);
    startSession(ctx, session.userId);
    ctx.reply(success(
        {{"redirectTo", session.returnTo.empty() || session.returnTo == "/" ? std::string("/dashboard")
                                                                            : session.returnTo}}));
}

void verifyTotp(Context &ctx)
{
    const json body = ctx.body({"code"});
    const PendingSession session = pendingSession(ctx);
    const std::string code = sixDigits(body);
    refuseWhileCodesLockedOut(ctx, session);
    const bool accepted = ctx.db->transaction([&] {
        auto s =
            ctx.db->query("SELECT secret_sealed, last_step FROM user_mfa WHERE user_id = ? AND enabled = 1",
                          session.userId);
        if (!s.step())
            return false;
        const std::vector<uint8_t> secret = openSecret(ctx, s.text(0));
        // A plain number, not an optional: GCC 12 at -O3 misreads the optional as uninitialised.
        const int64_t lastStep = s.isNull(1) ? -1 : s.integer(1);
        const auto step = matchingStep(secret, code, lastStep);
        if (!step)
            return false;
        ctx.db->run("UPDATE user_mfa SET last_step = ? WHERE user_id = ?", *step, session.userId);
        return true;
    });
    if (!accepted)
        refuse(ctx, session, "code", invalidCode);
    completeSignIn(ctx, session);
}

void verifyBackupCode(Context &ctx)
{
    const json body = ctx.body({"code"});
    const PendingSession session = pendingSession(ctx);
    const std::string typed = textField(body, "code");
    refuseWhileCodesLockedOut(ctx, session);
    if (typed.size() < 16)
        throw formError("code", "Backup code is too short");
    if (typed.size() > 32)
        throw formError("code", "Backup code is too long");
    const auto normalised = normaliseBackupCode(typed);
    const bool accepted =
        normalised &&
        ctx.db->run(std::string("UPDATE backup_codes SET used_at = ") + now +
                        " WHERE user_id = ? AND code_digest = ? AND used_at IS NULL"
                        " AND EXISTS (SELECT 1 FROM user_mfa WHERE user_id = ? AND enabled = 1)",
                    session.userId, backupDigest(session.userId, *normalised), session.userId) == 1;
    if (!accepted)
        refuse(ctx, session, "code", invalidBackupCode);
    completeSignIn(ctx, session);
}

void securitySettings(Context &ctx)
{
    ctx.reply(success({{"mfa", {{"enabled", secondFactorEnabled(*ctx.db, ctx.user().id)}}}}));
}

// The account label of the authenticator entry: percent-encoded except the
// characters an address is read by.
std::string labelEncode(const std::string &value)
{
    static const char *hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '@') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

void enrolInit(Context &ctx)
{
    ctx.body({});
    if (!ctx.options().secondFactor)
        throw HttpError(404, "Two-factor authentication is not available");
    const User &user = ctx.user();
    if (secondFactorEnabled(*ctx.db, user.id))
        throw HttpError(409, "Two-factor authentication is already enabled");
    const bool passwordRequired = accountHasPassword(ctx);
    const std::vector<uint8_t> secret = randomBytes(secretBytes);
    ctx.db->run("INSERT INTO user_mfa (user_id, pending_secret_sealed) VALUES (?, ?)"
                " ON CONFLICT (user_id) DO UPDATE SET pending_secret_sealed = excluded.pending_secret_sealed",
                user.id, ctx.secretKey().seal(secret));
    const std::string encoded = base32Encode(secret);
    ctx.reply(success({{"data",
                        {{"secret", encoded},
                         {"otpauthUri", "otpauth://totp/Wendox:" + labelEncode(user.email) + "?secret=" +
                                            encoded + "&issuer=Wendox&algorithm=SHA1&digits=6&period=30"},
                         {"passwordRequired", passwordRequired}}}}));
}

void enrolConfirm(Context &ctx)
{
    const json body = ctx.body({"code", "password"});
    const std::string code = sixDigits(body);
    const User &user = ctx.user();
    // Whoever sits at a signed-in session must not tie the account to their own
    // authenticator: the account's password is asked for again, before the code.
    confirmAccountPassword(ctx, textField(body, "password"));
    std::vector<std::string> codes;
    ctx.db->transaction([&] {
        auto s =
            ctx.db->query("SELECT pending_secret_sealed, enabled FROM user_mfa WHERE user_id = ?", user.id);
        if (!s.step() || s.integer(1) != 0)
            throw HttpError(409, "Two-factor authentication is already enabled");
        if (s.isNull(0))
            throw HttpError(400, "Start the two-factor set-up again");
        const std::string sealed = s.text(0);
        const auto step = matchingStep(openSecret(ctx, sealed), code, -1);
        if (!step)
            throw formError("code", invalidCode);
        // The confirming code has been seen: it cannot also sign in.
        ctx.db->run("UPDATE user_mfa SET secret_sealed = ?, pending_secret_sealed = NULL, enabled = 1,"
                    " last_step = ? WHERE user_id = ?",
                    sealed, *step, user.id);
        ctx.db->run("DELETE FROM backup_codes WHERE user_id = ?", user.id);
        for (int i = 0; i < backupCodeCount; ++i) {
            std::string backup = newBackupCode();
            ctx.db->run("INSERT INTO backup_codes (user_id, code_digest) VALUES (?, ?)", user.id,
                        backupDigest(user.id, *normaliseBackupCode(backup)));
            codes.push_back(std::move(backup));
        }
    });
    ctx.reply(success({{"data", {{"backupCodes", codes}}}}));
}

void oauthInfo(Context &ctx)
{
    json answer = success();
    auto s = ctx.db->query("SELECT provider, email, name FROM provider_links WHERE user_id = ?"
                           " AND provider IN ('google', 'microsoft')",
                           ctx.user().id);
    while (s.step())
        answer[s.text(0)] = {{"email", s.text(1)}, {"name", s.text(2)}};
    ctx.reply(answer);
}

} // namespace

void registerMfa(Service &service)
{
    service.post("/api/auth/totp/verify", Requirement::publicRoute(), verifyTotp);
    service.post("/api/auth/totp/verify-backup", Requirement::publicRoute(), verifyBackupCode);
    service.get("/api/settings/account/security", Requirement::signedIn(), securitySettings);
    service.post("/api/auth/totp/enrol-init", Requirement::signedIn(), enrolInit);
    service.post("/api/auth/totp/enrol-confirm", Requirement::signedIn(), enrolConfirm);
    service.get("/api/auth/oauth-info", Requirement::signedIn(), oauthInfo);
}

} // namespace wendox::service
