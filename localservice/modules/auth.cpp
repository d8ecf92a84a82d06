#include "core/crypto.h"
#include "core/outbox.h"
#include "core/service.h"
#include "modules.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <httplib.h>
#include <regex>
#include <sodium.h>

namespace wendox::service {

namespace {

constexpr const char *invalidEmail = "Invalid email address";
constexpr const char *invalidCredentials = "Invalid email or password";

std::string lowerCase(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool isValidEmail(const std::string &email)
{
    static const std::regex pattern(R"(^[A-Za-z0-9._%+'-]+@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,}$)");
    return email.size() <= 254 && std::regex_match(email, pattern);
}

// A path on this site as a browser reads it: a backslash counts as a slash and
// tabs and line breaks inside an address are dropped, so "/\evil" and "/\t/evil"
// lead to another site just as "//evil" does.
bool sameSitePath(const std::string &path)
{
    if (path.empty() || path[0] != '/' || (path.size() > 1 && (path[1] == '/' || path[1] == '\\')))
        return false;
    if (std::any_of(path.begin(), path.end(),
                    [](unsigned char c) { return c < 0x20 || c == 0x7f || c == '\\'; }))
        return false;
    // "/javascript:..." is a path here, but not once whoever reads it drops the slash.
    static const std::regex scriptScheme(R"(^/*(javascript|data|vbscript):)", std::regex::icase);
    return !std::regex_search(path, scriptScheme);
}

// Where to go after signing in: a path on this site only, never another site.
// Its encoded forms ("/%5Cevil", "/%2F%2Fevil", encoded twice) are held to the
// same rule, for whoever decodes the address once more on the way.
std::string inAppPath(const std::string &returnTo)
{
    if (returnTo.size() > 2048 || !sameSitePath(returnTo))
        return "/";
    std::string path = returnTo.substr(0, returnTo.find_first_of("?#"));
    for (int round = 0; round < 4; ++round) {
        std::string decoded = httplib::detail::decode_url(path, false);
        if (decoded == path)
            return returnTo;
        if (!sameSitePath(decoded))
            return "/";
        path = std::move(decoded);
    }
    // Still encoded after four rounds: nobody links like that.
    return "/";
}

// A hash to check unknown addresses against, so a wrong address costs as long as a wrong password.
const std::string &decoyHash()
{
    static const std::string hash = hashPassword(randomToken());
    return hash;
}

std::string urlEncode(const std::string &value);

std::string verifyEmailPath(const std::string &email)
{
    return "/auth/verify-email?email=" + urlEncode(email);
}

constexpr const char *codeNow = "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";
constexpr int codeAttempts = 5;

// Six digits are easy to guess offline, so the digest is bound to the account
// and the code only lives for a quarter of an hour with a few tries.
std::string codeDigest(const std::string &userId, const std::string &code)
{
    return tokenDigest(userId + ":" + code);
}

// A new verification code for the account, replacing any earlier one, sent by e-mail.
void sendVerificationCode(Connection &db, const std::string &userId, const std::string &email)
{
    char digits[7];
    std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(randombytes_uniform(1000000)));
    const std::string code(digits, 6);
    db.run("INSERT INTO email_codes (user_id, code_digest, expires_at, attempts)"
           " VALUES (?, ?, strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+15 minutes'), 0)"
           " ON CONFLICT (user_id) DO UPDATE SET code_digest = excluded.code_digest,"
           " expires_at = excluded.expires_at, attempts = 0",
           userId, codeDigest(userId, code));
    queueMessage(db, Channel::Email, email, "Your Wendox verification code",
                 "Your verification code is " + code + ". It expires in 15 minutes.");
}

int64_t unixNow()
{
    return static_cast<int64_t>(std::time(nullptr));
}

// The client a request came from: its network address.
std::string clientOf(const Context &ctx)
{
    return ctx.request.remote_addr;
}

// Requests of one kind from one client, counted in windows of time.
struct Throttle {
    const char *action;
    int64_t limit; // per window
    int64_t windowSeconds;
};

// One client guessing at many accounts (or locking many out).
constexpr Throttle signInFailures{"sign-in failure", 20, 15 * 60};
// What makes accounts, or sends mail to anyone's address.
constexpr Throttle signUps{"sign-up", 10, 60 * 60};
constexpr Throttle resetMails{"password reset", 5, 15 * 60};
constexpr Throttle supportMails{"support mail", 5, 60 * 60};

// Seconds until the window ends when `client` has made more than `allowed`
// requests of this kind in it; 0 otherwise.
int64_t secondsOver(Connection &db, const Throttle &throttle, const std::string &client, int64_t allowed)
{
    auto s = db.query("SELECT count, window_start FROM request_throttle WHERE action = ? AND client = ?",
                      throttle.action, client);
    if (!s.step() || s.integer(0) <= allowed)
        return 0;
    return std::max<int64_t>(0, s.integer(1) + throttle.windowSeconds - unixNow());
}

void countRequest(Connection &db, const Throttle &throttle, const std::string &client)
{
    db.run("INSERT INTO request_throttle (action, client, window_start, count) VALUES (?, ?, ?, 1)"
           " ON CONFLICT (action, client) DO UPDATE SET"
           " count = CASE WHEN window_start <= excluded.window_start - ? THEN 1 ELSE count + 1 END,"
           " window_start = CASE WHEN window_start <= excluded.window_start - ?"
           " THEN excluded.window_start ELSE window_start END",
           throttle.action, client, unixNow(), throttle.windowSeconds, throttle.windowSeconds);
}

// Counts this request; the seconds to wait when it is one too many, else 0.
// Counted first, so requests at the same moment queue on the write and each
// sees the count with its own in it.
int64_t takeTurn(Connection &db, const Throttle &throttle, const std::string &client)
{
    countRequest(db, throttle, client);
    return secondsOver(db, throttle, client, throttle.limit);
}

std::string tryAgainIn(int64_t seconds)
{
    return "Try again in " + std::to_string(seconds) + (seconds == 1 ? " second." : " seconds.");
}

// The password rules of a new account: length, upper case, lower case, digit, other.
void checkSignUpPassword(const std::string &password);

void signup(Context &ctx)
{
    const json body = ctx.body({"email", "password", "returnTo", "turnstileToken"});
    if (const int64_t wait = takeTurn(*ctx.db, signUps, clientOf(ctx)))
        throw HttpError(429, "Too many sign-up attempts. " + tryAgainIn(wait));
    const std::string email = lowerCase(textField(body, "email"));
    const std::string password = textField(body, "password");
    if (!isValidEmail(email))
        throw formError("email", invalidEmail);
    checkSignUpPassword(password);
    if (ctx.db->scalar("SELECT COUNT(*) FROM users WHERE email = ?", email) > 0) {
        json answer = failure("An account with this email already exists");
        answer["accountExists"] = true;
        ctx.reply(answer, 409);
        return;
    }
    const std::string hash = hashPassword(password);
    const std::string userId = randomId();
    ctx.db->transaction([&] {
        const std::string organisationId = randomId();
        const std::string templateId = randomId();
        ctx.db->run("INSERT INTO organisations (id, name, created_at) VALUES (?, ?, " + std::string(codeNow) +
                        ")",
                    organisationId, email.substr(0, email.find('@')));
        // The owner's template needs no permission rows: its flag grants everything.
        ctx.db->run("INSERT INTO permission_templates (id, organisation_id, scope, name, description, icon,"
                    " is_full_access, created_at)"
                    " VALUES (?, ?, 'organisation', 'Owner', 'Full access over every module', 'Crown', 1, " +
                        std::string(codeNow) + ")",
                    templateId, organisationId);
        ctx.db->run("INSERT INTO users (id, email, first_name, last_name, password_hash, verified,"
                    " organisation_id, created_at) VALUES (?, ?, '', '', ?, 0, ?, " +
                        std::string(codeNow) + ")",
                    userId, email, hash, organisationId);
        ctx.db->run(
            "INSERT INTO organisation_members (organisation_id, user_id, template_id) VALUES (?, ?, ?)",
            organisationId, userId, templateId);
        sendVerificationCode(*ctx.db, userId, email);
    });
    startSession(ctx, userId);
    ctx.reply(success({{"redirectTo", verifyEmailPath(email)}}));
}

// The signed-in account's e-mail is verified with the code sent to it.
void verifyEmail(Context &ctx)
{
    const json body = ctx.body({"email", "token"});
    const std::string email = lowerCase(textField(body, "email"));
    const std::string token = textField(body, "token");
    if (token.size() != 6)
        throw formError("token", "Verification code must be 6 digits");
    const User &user = ctx.user();
    if (email != user.email)
        throw formError("email", "This is not the address of the signed-in account");
    if (user.verified) {
        ctx.reply(success({{"redirectTo", "/dashboard"}}));
        return;
    }
    const bool ok = ctx.db->transaction([&] {
        auto s = ctx.db->query(std::string("SELECT code_digest, attempts FROM email_codes WHERE user_id = ?"
                                           " AND expires_at > ") +
                                   codeNow,
                               user.id);
        if (!s.step() || s.integer(1) >= codeAttempts)
            return false;
        if (s.text(0) != codeDigest(user.id, token)) {
            ctx.db->run("UPDATE email_codes SET attempts = attempts + 1 WHERE user_id = ?", user.id);
            return false;
        }
        ctx.db->run("DELETE FROM email_codes WHERE user_id = ?", user.id);
        ctx.db->run("UPDATE users SET verified = 1 WHERE id = ?", user.id);
        return true;
    });
    if (!ok)
        throw formError("token", "Invalid or expired verification code");
    ctx.reply(success({{"redirectTo", "/dashboard"}}));
}

// A new code, only ever to the signed-in account's own unverified address.
void sendOtp(Context &ctx)
{
    const json body = ctx.body({"email"});
    const std::string email = lowerCase(textField(body, "email"));
    const User &user = ctx.user();
    if (email != user.email)
        throw HttpError(400, "This is not the address of the signed-in account");
    if (user.verified)
        throw HttpError(400, "This email address is already verified");
    sendVerificationCode(*ctx.db, user.id, user.email);
    ctx.reply(success());
}

// Guessing one account's password is slowed down: after five failures each
// further try must wait twice as long as the one before (up to 15 minutes).
// The wait holds only the clients that failed on the account, so nobody can
// lock a known person out: the right password from elsewhere still signs in.
constexpr int64_t freeFailures = 5;
constexpr int64_t longestWaitSeconds = 15 * 60;

void refuseWhileLockedOut(Connection &db, const std::string &email, const std::string &client)
{
    const int64_t clientWait = secondsOver(db, signInFailures, client, signInFailures.limit - 1);
    if (clientWait > 0)
        throw HttpError(429, "Too many failed sign-in attempts. " + tryAgainIn(clientWait));
    auto s = db.query("SELECT sum(failures), max(last_failed_at), max(client = ?) FROM login_failures"
                      " WHERE email = ?",
                      client, email);
    if (!s.step() || s.isNull(0) || s.integer(2) == 0)
        return;
    const int64_t failures = s.integer(0);
    if (failures < freeFailures)
        return;
    const int64_t wait =
        std::min<int64_t>(longestWaitSeconds, int64_t(1) << std::min<int64_t>(failures - freeFailures, 10));
    const int64_t left = s.integer(1) + wait - unixNow();
    if (left > 0)
        throw HttpError(429, "Too many failed sign-in attempts. " + tryAgainIn(left));
}

void recordFailedLogin(Connection &db, const std::string &email, const std::string &client)
{
    db.run("INSERT INTO login_failures (email, client, failures, last_failed_at) VALUES (?, ?, 1, ?)"
           " ON CONFLICT(email, client) DO UPDATE SET failures = failures + 1,"
           " last_failed_at = excluded.last_failed_at",
           email, client, unixNow());
    countRequest(db, signInFailures, client);
}

// A success forgives this client's failures on the account; others' still count.
void forgiveFailedLogins(Connection &db, const std::string &email, const std::string &client)
{
    db.run("DELETE FROM login_failures WHERE email = ? AND client = ?", email, client);
}

void login(Context &ctx)
{
    const json body = ctx.body({"email", "password", "returnTo", "turnstileToken"});
    const std::string email = lowerCase(textField(body, "email"));
    const std::string password = textField(body, "password");
    if (!isValidEmail(email))
        throw formError("email", invalidEmail);
    if (password.empty())
        throw formError("password", "Password is required");

    const std::string client = clientOf(ctx);
    refuseWhileLockedOut(*ctx.db, email, client);
    bool found = false;
    std::string userId;
    std::string hash = decoyHash();
    bool verified = false;
    {
        auto s = ctx.db->query("SELECT id, password_hash, verified FROM users WHERE email = ?", email);
        found = s.step();
        if (found) {
            userId = s.text(0);
            if (!s.isNull(1))
                hash = s.text(1);
            verified = s.integer(2) != 0;
        }
    }
    // Checked outside any transaction: the hash takes long, the write lock must not.
    if (!verifyPassword(hash, password) || !found) {
        recordFailedLogin(*ctx.db, email, client);
        throw HttpError(401, invalidCredentials);
    }
    forgiveFailedLogins(*ctx.db, email, client);

    const std::string next = verified ? inAppPath(textField(body, "returnTo")) : verifyEmailPath(email);
    ctx.reply(success({{"redirectTo", beginSignIn(ctx, userId, next)}}));
}

} // namespace

bool accountHasPassword(Context &ctx)
{
    auto s = ctx.db->query("SELECT password_hash IS NOT NULL FROM users WHERE id = ?", ctx.user().id);
    return s.step() && s.integer(0) != 0;
}

void confirmAccountPassword(Context &ctx, const std::string &password)
{
    const User &user = ctx.user();
    std::optional<std::string> hash;
    {
        auto s = ctx.db->query("SELECT password_hash FROM users WHERE id = ?", user.id);
        if (s.step() && !s.isNull(0))
            hash = s.text(0);
    }
    if (!hash)
        return;
    if (password.empty())
        throw formError("password", "Password is required");
    // A session left open on someone's desk must not become a way to guess the
    // password: failures count as failed sign-ins of the account.
    const std::string client = clientOf(ctx);
    refuseWhileLockedOut(*ctx.db, user.email, client);
    if (!verifyPassword(*hash, password)) {
        recordFailedLogin(*ctx.db, user.email, client);
        throw formError("password", "Incorrect password");
    }
    forgiveFailedLogins(*ctx.db, user.email, client);
}

namespace {

void signout(Context &ctx)
{
    ctx.body({});
    endSession(ctx);
    ctx.reply(success());
}

// The account's time zone, for dates the service writes on its behalf.
void setTimeZone(Context &ctx)
{
    const json body = ctx.body({"timezone"});
    const std::string zone = textField(body, "timezone");
    static const std::regex pattern(R"(^[A-Za-z0-9_+\-/]{1,64}$)");
    if (!std::regex_match(zone, pattern))
        throw formError("timezone", "Invalid time zone");
    ctx.db->run("UPDATE users SET time_zone = ? WHERE id = ?", zone, ctx.user().id);
    ctx.reply(success());
}

constexpr const char *tokenNow = "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";

// A one-time token for `purpose`; only its digest is stored.
std::string issueToken(Connection &db, const std::string &purpose, const std::string &userId,
                       const std::string &returnTo, const std::string &lifetime)
{
    const std::string token = randomToken();
    db.run("INSERT INTO auth_tokens (token_digest, purpose, user_id, return_to, expires_at)"
           " VALUES (?, ?, ?, ?, strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?))",
           tokenDigest(token), purpose, userId, returnTo, lifetime);
    return token;
}

struct RedeemedToken {
    std::string userId;
    std::string returnTo;
};

// Marks the token used and returns what it was issued for; nothing when it is
// unknown, used, expired or for another purpose.
std::optional<RedeemedToken> redeemToken(Connection &db, const std::string &purpose, const std::string &token)
{
    const std::string digest = tokenDigest(token);
    return db.transaction([&]() -> std::optional<RedeemedToken> {
        auto s = db.query(std::string("SELECT user_id, return_to FROM auth_tokens WHERE token_digest = ?"
                                      " AND purpose = ? AND used_at IS NULL AND expires_at > ") +
                              tokenNow,
                          digest, purpose);
        if (!s.step())
            return std::nullopt;
        RedeemedToken redeemed{s.text(0), s.text(1)};
        db.run(std::string("UPDATE auth_tokens SET used_at = ") + tokenNow + " WHERE token_digest = ?",
               digest);
        return redeemed;
    });
}

void requestPasswordReset(Context &ctx)
{
    const json body = ctx.body({"email"});
    const std::string email = lowerCase(textField(body, "email"));
    if (!isValidEmail(email))
        throw HttpError(400, invalidEmail);
    // The answer is the same whether or not the address has an account.
    std::optional<std::string> userId;
    {
        auto s = ctx.db->query("SELECT id FROM users WHERE email = ?", email);
        if (s.step())
            userId = s.text(0);
    }
    // Past the client's share no mail goes out; the answer does not tell that either.
    if (userId && takeTurn(*ctx.db, resetMails, clientOf(ctx)) == 0) {
        const std::string token = issueToken(*ctx.db, "reset", *userId, "/", "+1 hour");
        queueMessage(*ctx.db, Channel::Email, email, "Reset your Wendox password",
                     "Open this link to choose a new password: /auth/reset-password?token=" + token);
    }
    ctx.reply(success());
}

// The password rules of a reset: length, upper case, lower case, digit.
void checkResetPassword(const std::string &password)
{
    const auto any = [&password](int (*test)(int)) {
        return std::any_of(password.begin(), password.end(),
                           [test](unsigned char c) { return test(c) != 0; });
    };
    if (password.size() < 8)
        throw formError("password", "Password must be at least 8 characters");
    if (!any(std::isupper))
        throw formError("password", "Password must contain at least one uppercase letter");
    if (!any(std::islower))
        throw formError("password", "Password must contain at least one lowercase letter");
    if (!any(std::isdigit))
        throw formError("password", "Password must contain at least one number");
}

void checkSignUpPassword(const std::string &password)
{
    checkResetPassword(password);
    if (std::all_of(password.begin(), password.end(), [](unsigned char c) { return std::isalnum(c) != 0; }))
        throw formError("password", "Password must contain at least one special character");
}

void confirmPasswordReset(Context &ctx)
{
    const json body = ctx.body({"token", "password", "confirmPassword"});
    const std::string token = textField(body, "token");
    const std::string password = textField(body, "password");
    checkResetPassword(password);
    if (textField(body, "confirmPassword") != password)
        throw formError("confirmPassword", "Passwords don't match");
    const auto redeemed = token.empty() ? std::nullopt : redeemToken(*ctx.db, "reset", token);
    if (!redeemed)
        throw HttpError(400, "This password reset link is invalid or has expired");
    const std::string hash = hashPassword(password);
    ctx.db->transaction([&] {
        ctx.db->run("UPDATE users SET password_hash = ? WHERE id = ?", hash, redeemed->userId);
        // Whoever held the old password is signed out everywhere.
        ctx.db->run(std::string("UPDATE sessions SET revoked_at = ") + tokenNow +
                        " WHERE user_id = ? AND revoked_at IS NULL",
                    redeemed->userId);
    });
    ctx.reply(success({{"redirectTo", "/auth"}}));
}

// A person who lost the second factor asks for help; the request waits in the outbox.
void mfaSupportRequest(Context &ctx)
{
    const json body = ctx.body({"email", "name", "message"});
    const std::string email = lowerCase(textField(body, "email"));
    const std::string name = textField(body, "name");
    const std::string message = textField(body, "message");
    if (!isValidEmail(email))
        throw formError("email", "Enter a valid email address");
    if (name.empty())
        throw formError("name", "Name is required");
    if (name.size() > 100)
        throw formError("name", "Name must be 100 characters or fewer");
    if (message.size() < 10)
        throw formError("message", "Please describe your situation (at least 10 characters)");
    if (message.size() > 2000)
        throw formError("message", "Message must be 2000 characters or fewer");
    if (const int64_t wait = takeTurn(*ctx.db, supportMails, clientOf(ctx)))
        throw HttpError(429, "Too many support requests. " + tryAgainIn(wait));
    queueMessage(*ctx.db, Channel::Email, "support@wendox.example", "Second-factor recovery request",
                 "From: " + name + " <" + email + ">\n\n" + message);
    ctx.reply(success());
}

// The client's scheme link hands over a one-time token; this turns it into a session.
void exchangeToken(Context &ctx)
{
    const json body = ctx.body({"token"});
    const std::string token = textField(body, "token");
    const auto redeemed = token.empty() ? std::nullopt : redeemToken(*ctx.db, "sign-in", token);
    if (!redeemed)
        throw HttpError(400, "Invalid or expired sign-in token");
    ctx.reply(success({{"returnTo", beginSignIn(ctx, redeemed->userId, inAppPath(redeemed->returnTo))}}));
}

// The identity providers' pages, played by this service: pick a demo account.
std::string htmlEscape(const std::string &value)
{
    std::string out;
    for (const char c : value) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string urlEncode(const std::string &value)
{
    static const char *hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

const std::array<std::pair<const char *, const char *>, 3> providers{
    {{"google", "Google"}, {"microsoft", "Microsoft"}, {"apple", "Apple"}}};

const char *providerName(const std::string &key)
{
    for (const auto &[id, name] : providers)
        if (key == id)
            return name;
    throw HttpError(404, "Not found");
}

void replyHtml(Context &ctx, const std::string &title, const std::string &body,
               const std::string &script = {})
{
    ctx.response.set_header("Content-Security-Policy",
                            "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'");
    ctx.response.set_header("Cache-Control", "no-store");
    ctx.response.set_header("Referrer-Policy", "no-referrer");
    ctx.response.set_content(
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) +
            "</title><style>body{font-family:sans-serif;max-width:28rem;margin:4rem auto;color:#111827}"
            "a.account{display:block;padding:.75rem 1rem;margin:.5rem 0;border:1px solid #d1d5db;"
            "border-radius:6px;text-decoration:none;color:inherit}small{color:#6b7280}"
            ".error{color:#b91c1c}label,input,button{display:block;margin:.5rem 0}"
            "input{width:100%;padding:.5rem}</style></head><body>" +
            body + (script.empty() ? std::string() : "<script>" + script + "</script>") + "</body></html>",
        "text/html; charset=utf-8");
}

// The page asks for the address the provider is to vouch for; it lists no
// accounts. What the sign-in goes on with (return address, the app's state) is
// kept under a one-time token that the form posts back.
void providerPage(Context &ctx)
{
    const std::string provider = ctx.param("provider");
    const std::string name = providerName(provider);
    const std::string token = randomToken();
    ctx.db->run(
        "INSERT INTO provider_states (token_digest, provider, return_to, native, platform, state,"
        " expires_at) VALUES (?, ?, ?, ?, ?, ?, strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+10 minutes'))",
        tokenDigest(token), provider, inAppPath(queryParam(ctx, "returnTo")),
        queryParam(ctx, "native") == "1", queryParam(ctx, "platform"), queryParam(ctx, "state"));
    const std::string body =
        "<h1>Sign in with " + htmlEscape(name) +
        "</h1><form id=\"by-address\" method=\"post\" action=\"/auth/" + provider +
        "/continue\"><input type=\"hidden\" name=\"token\" value=\"" + htmlEscape(token) +
        "\"><label for=\"email\">" + htmlEscape("Your " + name + " account") +
        "</label><input id=\"email\" name=\"email\" type=\"email\" autocomplete=\"email\" required>"
        "<button type=\"submit\">Continue</button></form>";
    replyHtml(ctx, "Sign in with " + name, body);
}

// How a provider sign-in goes on once the provider has vouched for an account.
struct ProviderReturn {
    std::string returnTo;
    bool native = false;
    std::string platform;
    std::string state;
};

// The provider now knows this account: remembered for the sign-in screen's previews.
void linkProvider(Connection &db, const std::string &userId, const std::string &provider)
{
    db.run("INSERT INTO provider_links (user_id, provider, email, name, linked_at)"
           " SELECT id, ?, email, trim(first_name || ' ' || last_name), " +
               std::string(tokenNow) +
               " FROM users WHERE id = ?"
               " ON CONFLICT (user_id, provider) DO UPDATE SET email = excluded.email,"
               " name = excluded.name, linked_at = excluded.linked_at",
           provider, userId);
}

// Signs the account in: at once in a browser, or through a one-time token that
// the native-callback page hands to the app's scheme link.
void finishProviderSignIn(Context &ctx, const std::string &userId, const ProviderReturn &back,
                          int status = 302)
{
    if (!back.native) {
        ctx.response.set_redirect(beginSignIn(ctx, userId, back.returnTo), status);
        return;
    }
    const std::string token = issueToken(*ctx.db, "sign-in", userId, back.returnTo, "+2 minutes");
    std::string target = "/auth/native-callback?token=" + urlEncode(token) +
                         "&returnTo=" + urlEncode(back.returnTo) + "&platform=" + urlEncode(back.platform);
    if (!back.state.empty())
        target += "&state=" + urlEncode(back.state);
    ctx.response.set_redirect(target, status);
}

// A link waiting for the account's password, under a token that lives ten minutes.
std::string requestProviderLink(Connection &db, const std::string &userId, const std::string &provider,
                                const ProviderReturn &back)
{
    const std::string token = randomToken();
    db.run("INSERT INTO provider_link_requests (token_digest, user_id, provider, return_to, native,"
           " platform, state, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?,"
           " strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+10 minutes'))",
           tokenDigest(token), userId, provider, back.returnTo, back.native, back.platform, back.state);
    return token;
}

// The page's form: the one-time token of the page and the address chosen.
void providerContinue(Context &ctx)
{
    const std::string provider = ctx.param("provider");
    providerName(provider);
    const std::string token = ctx.request.get_param_value("token");
    std::optional<ProviderReturn> back;
    if (!token.empty()) {
        auto s = ctx.db->query(std::string("SELECT return_to, native, platform, state FROM provider_states"
                                           " WHERE token_digest = ? AND provider = ? AND used_at IS NULL"
                                           " AND expires_at > ") +
                                   tokenNow,
                               tokenDigest(token), provider);
        if (s.step())
            back = ProviderReturn{s.text(0), s.integer(1) != 0, s.text(2), s.text(3)};
    }
    // One use, also when the form is sent twice at once.
    if (!back || ctx.db->run(std::string("UPDATE provider_states SET used_at = ") + tokenNow +
                                 " WHERE token_digest = ? AND used_at IS NULL",
                             tokenDigest(token)) != 1)
        throw HttpError(400, "This sign-in page has expired. Start again.");
    const std::string email = lowerCase(ctx.request.get_param_value("email"));
    std::string userId;
    {
        auto s = ctx.db->query("SELECT id FROM users WHERE email = ?", email);
        if (email.empty() || !s.step())
            throw HttpError(404, "Not found");
        userId = s.text(0);
    }
    // Meeting an account the provider is not linked to does not link it: its
    // owner confirms with the password first.
    if (ctx.db->scalar("SELECT COUNT(*) FROM provider_links WHERE user_id = ? AND provider = ?", userId,
                       provider) == 0) {
        ctx.response.set_redirect("/auth/oauth-link-confirm?token=" +
                                      urlEncode(requestProviderLink(*ctx.db, userId, provider, *back)),
                                  303);
        return;
    }
    linkProvider(*ctx.db, userId, provider);
    finishProviderSignIn(ctx, userId, *back, 303);
}

struct LinkRequest {
    std::string userId;
    std::string provider;
    std::string email;
    bool hasPassword = false;
    ProviderReturn back;
};

// The live request of a token: not used, not expired.
std::optional<LinkRequest> pendingLinkRequest(Connection &db, const std::string &token)
{
    if (token.empty())
        return std::nullopt;
    auto s = db.query(std::string("SELECT r.user_id, r.provider, u.email, u.password_hash IS NOT NULL,"
                                  " r.return_to, r.native, r.platform, r.state"
                                  " FROM provider_link_requests r JOIN users u ON u.id = r.user_id"
                                  " WHERE r.token_digest = ? AND r.used_at IS NULL AND r.expires_at > ") +
                          tokenNow,
                      tokenDigest(token));
    if (!s.step())
        return std::nullopt;
    return LinkRequest{s.text(0), s.text(1), s.text(2), s.integer(3) != 0,
                       ProviderReturn{s.text(4), s.integer(5) != 0, s.text(6), s.text(7)}};
}

constexpr const char *linkRequestInvalid = "This link request is invalid or has expired.";

constexpr const char *linkConfirmScript = R"js(
const form = document.getElementById('link-form');
form.addEventListener('submit', () => {
  const button = document.getElementById('link-account');
  button.disabled = true;
  button.textContent = 'Linking...';
});
)js";

// The page a browser shows when a provider sign-in meets an existing account.
// Every value in it is escaped: addresses and messages are outside text here.
void replyLinkConfirmPage(Context &ctx, int status, const std::string &token, const LinkRequest *request,
                          const std::string &error)
{
    std::string body = "<h1>Confirm account link</h1>";
    if (!error.empty())
        body += "<p id=\"form-error\" class=\"error\" role=\"alert\">" + htmlEscape(error) + "</p>";
    const bool withForm = request && request->hasPassword;
    if (request) {
        const std::string name = providerName(request->provider);
        body += "<dl><dt>Provider</dt><dd id=\"provider\">" + htmlEscape(name) +
                "</dd><dt>Existing Wendox account</dt><dd id=\"account\">" + htmlEscape(request->email) +
                "</dd></dl>";
        if (withForm)
            body += "<form id=\"link-form\" method=\"post\" action=\"/auth/oauth-link-confirm\">"
                    "<input type=\"hidden\" name=\"token\" value=\"" +
                    htmlEscape(token) +
                    "\"><label for=\"password\">Password</label><input id=\"password\" name=\"password\""
                    " type=\"password\" autocomplete=\"current-password\" required>"
                    "<button id=\"link-account\" type=\"submit\">" +
                    htmlEscape("Link " + name + " account") + "</button></form>";
        else
            body += "<p id=\"no-password\">" +
                    htmlEscape("This Wendox account doesn't have a password set. Sign in with your existing "
                               "provider first, then link " +
                               name + " from your account settings.") +
                    "</p>";
    }
    body += "<p><a id=\"back\" href=\"/auth\">Back to sign in</a></p>";
    ctx.response.status = status;
    replyHtml(ctx, "Confirm account link \u00b7 Wendox", body, withForm ? linkConfirmScript : "");
}

void linkConfirmPage(Context &ctx)
{
    const std::string token = queryParam(ctx, "token");
    const auto request = pendingLinkRequest(*ctx.db, token);
    if (!request) {
        replyLinkConfirmPage(ctx, 400, {}, nullptr, linkRequestInvalid);
        return;
    }
    replyLinkConfirmPage(ctx, 200, token, &*request, {});
}

// The page's form: the account's password links the provider and signs in.
void confirmProviderLink(Context &ctx)
{
    const std::string token = ctx.request.get_param_value("token");
    const auto request = pendingLinkRequest(*ctx.db, token);
    if (!request) {
        replyLinkConfirmPage(ctx, 400, {}, nullptr, linkRequestInvalid);
        return;
    }
    if (!request->hasPassword) {
        replyLinkConfirmPage(ctx, 400, token, &*request, {});
        return;
    }
    // The same guard against guessing as the sign-in form's.
    try {
        refuseWhileLockedOut(*ctx.db, request->email, clientOf(ctx));
    } catch (const HttpError &e) {
        replyLinkConfirmPage(ctx, e.status, token, &*request, e.what());
        return;
    }
    const std::string password = ctx.request.get_param_value("password");
    bool accepted = false;
    {
        auto s = ctx.db->query("SELECT password_hash FROM users WHERE id = ?", request->userId);
        accepted = s.step() && !s.isNull(0) && !password.empty() && verifyPassword(s.text(0), password);
    }
    if (!accepted) {
        recordFailedLogin(*ctx.db, request->email, clientOf(ctx));
        replyLinkConfirmPage(ctx, 401, token, &*request, "Incorrect password");
        return;
    }
    forgiveFailedLogins(*ctx.db, request->email, clientOf(ctx));
    // One use, also when the form is sent twice at once.
    if (ctx.db->run(std::string("UPDATE provider_link_requests SET used_at = ") + tokenNow +
                        " WHERE token_digest = ? AND used_at IS NULL",
                    tokenDigest(token)) != 1) {
        replyLinkConfirmPage(ctx, 400, {}, nullptr, linkRequestInvalid);
        return;
    }
    linkProvider(*ctx.db, request->userId, request->provider);
    finishProviderSignIn(ctx, request->userId, request->back, 303);
}

// Ends a provider sign-in in the browser by handing the token to the app's
// scheme link. The service builds the link and the browser's way back from the
// return address it accepts; the script only follows them.
constexpr const char *nativeCallbackScript = R"js(
const openApp = document.getElementById('open-app');
openApp.addEventListener('click', () => { location.href = openApp.dataset.link; });
location.href = openApp.dataset.link;
setTimeout(() => { document.getElementById('fallback').hidden = false; }, 2000);
)js";

void nativeCallbackPage(Context &ctx)
{
    const std::string returnTo = inAppPath(queryParam(ctx, "returnTo"));
    std::string link = "wendox://oauth-callback?token=" + urlEncode(queryParam(ctx, "token")) +
                       "&returnTo=" + urlEncode(returnTo);
    if (const std::string state = queryParam(ctx, "state"); !state.empty())
        link += "&state=" + urlEncode(state);
    replyHtml(ctx, "Returning to app...",
              "<p id=\"status\">Returning to app...</p><div id=\"fallback\" hidden>"
              "<p><button id=\"open-app\" type=\"button\" data-link=\"" +
                  htmlEscape(link) +
                  "\">Open Wendox App</button></p>"
                  "<p><a id=\"continue\" href=\"" +
                  htmlEscape(returnTo) + "\">Continue in the browser</a></p></div>",
              nativeCallbackScript);
}

} // namespace

void registerAuth(Service &service)
{
    service.post("/api/auth/login", Requirement::publicRoute(), login);
    service.post("/api/auth/signup", Requirement::publicRoute(), signup);
    service.post("/api/auth/verify-email", Requirement::signedIn(), verifyEmail);
    service.post("/api/auth/send-otp", Requirement::signedIn(), sendOtp);
    service.post("/api/auth/signout", Requirement::publicRoute(), signout);
    service.post("/api/auth/reset-password", Requirement::publicRoute(), requestPasswordReset);
    service.post("/api/auth/reset-password/confirm", Requirement::publicRoute(), confirmPasswordReset);
    service.post("/api/auth/mfa-support", Requirement::publicRoute(), mfaSupportRequest);
    service.post("/api/auth/exchange-token", Requirement::publicRoute(), exchangeToken);
    service.post("/api/settings/timezone", Requirement::signedIn(), setTimeZone);
    service.get("/auth/native-callback", Requirement::publicRoute(), nativeCallbackPage);
    service.get("/auth/oauth-link-confirm", Requirement::publicRoute(), linkConfirmPage);
    service.postForm("/auth/oauth-link-confirm", Requirement::publicRoute(), confirmProviderLink);
    if (service.options().demoIdentityProviders) {
        service.get("/auth/{provider}", Requirement::publicRoute(), providerPage);
        service.postForm("/auth/{provider}/continue", Requirement::publicRoute(), providerContinue);
    }
}

} // namespace wendox::service
