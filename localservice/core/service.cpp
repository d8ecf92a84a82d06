#include "service.h"

#include "crypto.h"
#include "modules/modules.h"
#include "seed.h"
#include "tls.h"

#include <chrono>
#include <httplib.h>
#include <iostream>
#include <regex>
#include <thread>

namespace wendox::service {

namespace {

constexpr long sessionLifetimeSeconds = 30L * 24 * 60 * 60;

// Filled while a request is served on this worker thread, for the request log.
struct RequestTrace {
    std::chrono::steady_clock::time_point start;
    std::optional<std::string> userId;
};
thread_local RequestTrace trace;

std::string textForStatus(int status)
{
    switch (status) {
    case 400:
        return "Bad request";
    case 401:
        return texts::notSignedIn;
    case 403:
        return "Forbidden";
    case 404:
        return texts::notFound;
    case 405:
        return "Method not allowed";
    case 413:
        return texts::bodyTooLarge;
    case 414:
        return "The request address is too long";
    default:
        return status >= 500 ? texts::internalError : "Request failed";
    }
}

void writeJson(httplib::Response &response, const json &body, int status)
{
    response.status = status;
    response.set_content(body.dump(), "application/json");
    response.set_header("Cache-Control", "no-store");
}

} // namespace

Context::Context(const httplib::Request &req, httplib::Response &res, Database &database)
    : request(req)
    , response(res)
    , db(database.connection())
{}

std::string Context::param(const std::string &name) const
{
    for (const auto &[key, value] : m_params)
        if (key == name)
            return value;
    throw std::logic_error("route has no parameter " + name);
}

const User &Context::user() const
{
    if (!m_user)
        throw HttpError(401, texts::notSignedIn);
    return *m_user;
}

const OrganisationAccess &Context::organisation() const
{
    if (!m_organisation)
        throw std::logic_error("route names no organisation");
    return *m_organisation;
}

const ProjectAccess &Context::project() const
{
    if (!m_project)
        throw std::logic_error("route names no project");
    return *m_project;
}

json Context::body(std::initializer_list<std::string_view> allowed)
{
    json parsed = json::object();
    if (!request.body.empty()) {
        parsed = json::parse(request.body, nullptr, false);
        if (parsed.is_discarded())
            throw HttpError(400, texts::malformedJson);
        if (!parsed.is_object())
            throw HttpError(400, texts::bodyNotObject);
    }
    for (const auto &[key, value] : parsed.items()) {
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
            throw HttpError(400, "Unknown field \"" + key + "\"");
    }
    const auto idField = [&](const char *name) -> std::optional<std::string> {
        if (!parsed.contains(name) || parsed[name].is_null())
            return std::nullopt;
        if (!parsed[name].is_string() || !isValidIdentifier(parsed[name].get<std::string>()))
            throw formError(name, texts::invalidIdentifier);
        return parsed[name].get<std::string>();
    };
    const auto organisationId = idField("organisationId");
    const auto projectId = idField("projectId");
    if (organisationId)
        requireOrganisation(*db, user(), *organisationId);
    if (projectId) {
        const std::string owner = organisationId   ? *organisationId
                                  : m_project      ? m_project->organisationId
                                  : m_organisation ? m_organisation->id
                                                   : std::string();
        requireProject(*db, user(), owner, *projectId);
    }
    return parsed;
}

std::optional<std::string> Context::cookie(const std::string &name) const
{
    const std::string header = request.get_header_value("Cookie");
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        if (end == std::string::npos)
            end = header.size();
        std::string pair = header.substr(pos, end - pos);
        const size_t first = pair.find_first_not_of(' ');
        pair = first == std::string::npos ? std::string() : pair.substr(first);
        const size_t eq = pair.find('=');
        if (eq != std::string::npos && pair.substr(0, eq) == name)
            return pair.substr(eq + 1);
        pos = end + 1;
    }
    return std::nullopt;
}

void Context::setCookie(const std::string &name, const std::string &value, long maxAgeSeconds)
{
    response.set_header("Set-Cookie", name + "=" + value + "; Path=/; Max-Age=" +
                                          std::to_string(maxAgeSeconds) + "; Secure; HttpOnly; SameSite=Lax");
}

void Context::reply(const json &answer, int status)
{
    writeJson(response, answer, status);
}

Service::Service(Options options)
    : m_options(std::move(options))
    , m_database(m_options.dataDir / "service.sqlite")
{
    initCrypto();
    std::filesystem::create_directories(m_options.dataDir);
    std::filesystem::permissions(m_options.dataDir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    m_secretKey = std::make_unique<SecretKey>(SecretKey::loadOrCreate(m_options.dataDir / "secrets.key"));
    m_database.migrate();

    const TlsFiles tls = ensureTlsFiles(m_options.dataDir);
    m_server = std::make_unique<httplib::SSLServer>(tls.serverCertificate.c_str(), tls.serverKey.c_str());
    if (!m_server->is_valid())
        throw std::runtime_error("the TLS server could not load its certificate");
    m_server->set_payload_max_length(m_options.maxBodyBytes);
    m_server->set_read_timeout(15);

    m_server->set_pre_routing_handler([](const httplib::Request &, httplib::Response &) {
        trace = RequestTrace{std::chrono::steady_clock::now(), std::nullopt};
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Statuses that no handler answered (unknown path, oversized body...) still get the envelope.
    m_server->set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request &, httplib::Response &response) {
            if (!response.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            writeJson(response, failure(textForStatus(response.status)), response.status);
            return httplib::Server::HandlerResponse::Handled;
        }));
    // The log keeps the path without its query (links may carry one-time tokens)
    // and never headers or bodies, so no cookie, token or password reaches it.
    m_server->set_logger([this](const httplib::Request &request, const httplib::Response &response) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - trace.start)
                                 .count();
        try {
            auto db = m_database.connection();
            db->run("INSERT INTO request_log (at, method, path, status, user_id, duration_ms)"
                    " VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), ?, ?, ?, ?, ?)",
                    request.method, request.path, response.status, trace.userId,
                    static_cast<int64_t>(elapsed));
        } catch (const std::exception &e) {
            std::cerr << "request log: " << e.what() << '\n';
        }
        trace = {};
    });

    if (m_options.seed == "demo")
        seedDemo(m_database, m_options.dataDir);
    registerModules(*this);
}

Service::~Service() = default;

int Service::bind()
{
    if (m_options.port == 0)
        return m_server->bind_to_any_port(m_options.host);
    return m_server->bind_to_port(m_options.host, m_options.port) ? m_options.port : -1;
}

bool Service::listen()
{
    return m_server->listen_after_bind();
}

void Service::stop()
{
    // httplib ignores a stop that comes before its loop runs: a SIGTERM right
    // after start-up would be lost. Wait (briefly) for the loop to run first.
    for (int i = 0; i < 500 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    m_server->stop();
}

void Service::get(const std::string &pattern, Access access, Handler handler)
{
    route("GET", pattern, access, std::move(handler));
}

void Service::post(const std::string &pattern, Access access, Handler handler)
{
    route("POST", pattern, access, std::move(handler));
}

void Service::patch(const std::string &pattern, Access access, Handler handler)
{
    route("PATCH", pattern, access, std::move(handler));
}

void Service::del(const std::string &pattern, Access access, Handler handler)
{
    route("DELETE", pattern, access, std::move(handler));
}

void Service::route(const std::string &method, const std::string &pattern, Access access, Handler handler)
{
    static const std::regex placeholder(R"(\{([A-Za-z]+)\})");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(pattern.begin(), pattern.end(), placeholder);
         it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    const std::string regex = std::regex_replace(pattern, placeholder, "([^/]+)");
    auto serve = [this, method, names, access, handler = std::move(handler)](const httplib::Request &request,
                                                                             httplib::Response &response) {
        dispatch(method, names, access, handler, request, response);
    };
    if (method == "GET")
        m_server->Get(regex, serve);
    else if (method == "PATCH")
        m_server->Patch(regex, serve);
    else if (method == "DELETE")
        m_server->Delete(regex, serve);
    else
        m_server->Post(regex, serve);
}

void Service::dispatch(const std::string &method, const std::vector<std::string> &names, Access access,
                       const Handler &handler, const httplib::Request &request, httplib::Response &response)
{
    try {
        Context ctx(request, response, m_database);
        ctx.m_secretKey = m_secretKey.get();
        ctx.m_options = &m_options;
        for (size_t i = 0; i < names.size(); ++i) {
            std::string value = request.matches[static_cast<int>(i + 1)];
            if (names[i] == "fileName" ? !isSafeFileName(value) : !isValidIdentifier(value))
                throw HttpError(400, texts::invalidIdentifier);
            ctx.m_params.emplace_back(names[i], std::move(value));
        }
        if (const auto token = ctx.cookie(sessionCookie))
            ctx.m_user = userBySessionToken(*ctx.db, *token);
        if (ctx.m_user)
            trace.userId = ctx.m_user->id;
        if (access == Access::SignedIn) {
            const User &user = ctx.user();
            const auto has = [&](const char *name) {
                return std::find(names.begin(), names.end(), name) != names.end();
            };
            if (has("organisationId"))
                ctx.m_organisation = requireOrganisation(*ctx.db, user, ctx.param("organisationId"));
            if (has("projectId")) {
                ctx.m_project =
                    requireProject(*ctx.db, user, ctx.param("organisationId"), ctx.param("projectId"));
                if (method != "GET" && ctx.m_project->archived())
                    throw HttpError(403, texts::archivedProject);
            }
        }
        handler(ctx);
    } catch (const HttpError &e) {
        writeJson(response, failure(e.what(), e.fieldErrors), e.status);
    } catch (const std::exception &e) {
        std::cerr << method << ' ' << request.path << ": " << e.what() << '\n';
        writeJson(response, failure(texts::internalError), 500);
    }
}

void startSession(Context &ctx, const std::string &userId)
{
    const std::string token = randomToken();
    ctx.db->run("INSERT INTO sessions (token_digest, user_id, created_at, expires_at)"
                " VALUES (?, ?, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),"
                " strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+30 days'))",
                tokenDigest(token), userId);
    ctx.setCookie(sessionCookie, token, sessionLifetimeSeconds);
}

std::string beginSignIn(Context &ctx, const std::string &userId, const std::string &next)
{
    if (!secondFactorEnabled(*ctx.db, userId)) {
        startSession(ctx, userId);
        // An account that must use a second factor enrols before anything else
        // (after its e-mail is verified).
        if (ctx.options().secondFactor && next.rfind(verifyEmailPrefix, 0) != 0 &&
            secondFactorRequired(*ctx.db, userId))
            return forcedEnrolmentPath;
        return next;
    }
    const std::string token = randomToken();
    // Long enough to fetch the code from a phone, short enough that a stolen
    // half-signed-in cookie is soon worthless.
    ctx.db->run("INSERT INTO sessions (token_digest, user_id, created_at, expires_at, mfa_pending, return_to)"
                " VALUES (?, ?, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),"
                " strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+15 minutes'), 1, ?)",
                tokenDigest(token), userId, next);
    ctx.setCookie(sessionCookie, token, 15L * 60);
    return secondFactorPath;
}

void endSession(Context &ctx)
{
    if (const auto token = ctx.cookie(sessionCookie))
        ctx.db->run("UPDATE sessions SET revoked_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')"
                    " WHERE token_digest = ? AND revoked_at IS NULL",
                    tokenDigest(*token));
    ctx.setCookie(sessionCookie, "", 0);
}

} // namespace wendox::service
