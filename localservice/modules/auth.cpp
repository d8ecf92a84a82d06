#include "core/crypto.h"
#include "core/service.h"
#include "modules.h"

#include <algorithm>
#include <regex>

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

std::string text(const json &body, const char *field)
{
    if (!body.contains(field) || body[field].is_null())
        return {};
    if (!body[field].is_string())
        throw formError(field, std::string("Invalid ") + field);
    return body[field].get<std::string>();
}

// Where to go after signing in: an in-app path only, never another site.
std::string inAppPath(const std::string &returnTo)
{
    if (returnTo.size() < 1 || returnTo[0] != '/' ||
        (returnTo.size() > 1 && (returnTo[1] == '/' || returnTo[1] == '\\')))
        return "/";
    if (returnTo.find_first_of("\r\n\t") != std::string::npos)
        return "/";
    return returnTo;
}

// A hash to check unknown addresses against, so a wrong address costs as long as a wrong password.
const std::string &decoyHash()
{
    static const std::string hash = hashPassword(randomToken());
    return hash;
}

void login(Context &ctx)
{
    const json body = ctx.body({"email", "password", "returnTo", "turnstileToken"});
    const std::string email = lowerCase(text(body, "email"));
    const std::string password = text(body, "password");
    if (!isValidEmail(email))
        throw formError("email", invalidEmail);
    if (password.empty())
        throw formError("password", "Password is required");

    auto s = ctx.db->query("SELECT id, password_hash FROM users WHERE email = ?", email);
    const bool found = s.step();
    const std::string userId = found ? s.text(0) : std::string();
    const std::string hash = found && !s.isNull(1) ? s.text(1) : decoyHash();
    if (!verifyPassword(hash, password) || !found)
        throw HttpError(401, invalidCredentials);

    startSession(ctx, userId);
    ctx.reply(success({{"redirectTo", inAppPath(text(body, "returnTo"))}}));
}

void signout(Context &ctx)
{
    ctx.body({});
    endSession(ctx);
    ctx.reply(success());
}

} // namespace

void registerAuth(Service &service)
{
    service.post("/api/auth/login", Access::Public, login);
    service.post("/api/auth/signout", Access::Public, signout);
}

} // namespace wendox::service
