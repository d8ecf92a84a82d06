#include "service.h"

#include "connections.h"
#include "crypto.h"
#include "modules/modules.h"
#include "seed.h"
#include "tls.h"

#include <algorithm>
#include <chrono>
#include <httplib.h>
#include <iostream>
#include <regex>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <utility>

namespace wendox::service {

namespace {

constexpr long sessionLifetimeSeconds = 30L * 24 * 60 * 60;

// Filled while a request is served on this worker thread, for the request log.
struct RequestTrace {
    std::chrono::steady_clock::time_point start;
    std::optional<std::string> userId;
};
thread_local RequestTrace trace;
// What fault mode does to the request being served on this worker thread.
thread_local FaultPlan faultPlan;

// A request's bytes in memory in place of a connection, and the answer's.
class MemoryStream final : public httplib::Stream {
public:
    explicit MemoryStream(std::string_view request)
        : m_request(request)
    {}

    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char *ptr, size_t size) override
    {
        const size_t n = std::min(size, m_request.size() - m_read);
        std::copy_n(m_request.data() + m_read, n, ptr);
        m_read += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char *ptr, size_t size) override
    {
        answer.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        ip = "127.0.0.1";
        port = 0;
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        ip = "127.0.0.1";
        port = 0;
    }
    socket_t socket() const override { return INVALID_SOCKET; }

    std::string answer;

private:
    std::string_view m_request;
    size_t m_read = 0;
};

} // namespace

// The library's server, which can also serve one request from memory.
class ServiceServer final : public httplib::SSLServer {
public:
    using httplib::SSLServer::SSLServer;

    std::string serve(std::string_view request)
    {
        MemoryStream stream(request);
        bool closed = false;
        process_request(stream, true, closed, nullptr);
        return std::move(stream.answer);
    }
};

namespace {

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
    case 411:
        return texts::lengthRequired;
    case 413:
        return texts::bodyTooLarge;
    case 414:
        return "The request address is too long";
    case 415:
        return texts::jsonRequired;
    case 431:
        return texts::headersTooLarge;
    default:
        return status >= 500 ? texts::internalError : "Request failed";
    }
}

// A read transaction that ends with the scope: committed when done, rolled back
// when a refusal leaves early (a connection left inside one is not reused).
class ReadTransaction {
public:
    explicit ReadTransaction(Connection &db)
        : m_db(db)
    {
        m_db.run("BEGIN");
    }
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;
    ~ReadTransaction()
    {
        if (m_done)
            return;
        try {
            m_db.run("ROLLBACK");
        } catch (const std::exception &) {
            // The lease sees the open transaction and drops the connection.
        }
    }
    void commit()
    {
        m_db.run("COMMIT");
        m_done = true;
    }

private:
    Connection &m_db;
    bool m_done = false;
};

void writeJson(httplib::Response &response, const json &body, int status)
{
    response.status = status;
    response.set_content(body.dump(), "application/json");
    response.set_header("Cache-Control", "no-store");
}

} // namespace

Requirement Requirement::publicRoute()
{
    Requirement r;
    r.m_kind = Kind::Public;
    return r;
}

Requirement Requirement::signedIn()
{
    return Requirement();
}

Requirement Requirement::member()
{
    Requirement r;
    r.m_kind = Kind::Member;
    return r;
}

Requirement Requirement::permission(Scope scope, std::string_view module, std::string_view name)
{
    Requirement r = permissionInPlace(module, name);
    r.m_scope = scope;
    return r;
}

Requirement Requirement::permissionInPlace(std::string_view module, std::string_view name)
{
    Requirement r;
    r.m_kind = Kind::Permission;
    r.m_module = module;
    r.m_name = name;
    return r;
}

std::string Requirement::describe() const
{
    switch (m_kind) {
    case Kind::Public:
        return "public";
    case Kind::SignedIn:
        return "signed in";
    case Kind::Member:
        return "member";
    case Kind::Permission:
        break;
    }
    const char *scope = !m_scope ? "place" : *m_scope == Scope::Organisation ? "organisation" : "project";
    return std::string(scope) + " " + m_module + " " + m_name;
}

Context::Context(const httplib::Request &req, httplib::Response &res, Database &database)
    : request(req)
    , response(res)
    , db(database.connection())
    , m_method(req.method)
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

const json &Context::parsedBody()
{
    if (m_body)
        return *m_body;
    m_body = parseBodyObject(request.body);
    return *m_body;
}

json Context::body(std::initializer_list<std::string_view> allowed)
{
    const json &parsed = parsedBody();
    for (const auto &[key, value] : parsed.items()) {
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
            throw HttpError(400, "Unknown field \"" + key + "\"");
    }
    const auto organisationId = optionalId(parsed, "organisationId");
    const auto projectId = optionalId(parsed, "projectId");
    if (organisationId && !(m_organisation && m_organisation->id == *organisationId))
        requireOrganisation(*db, user(), *organisationId);
    if (projectId && !(m_project && m_project->id == *projectId)) {
        const std::string owner = organisationId   ? *organisationId
                                  : m_project      ? m_project->organisationId
                                  : m_organisation ? m_organisation->id
                                                   : projectOrganisation(*db, *projectId);
        const ProjectAccess project = requireProject(*db, user(), owner, *projectId);
        // A project named only in the body is as read-only when archived as one in the path.
        if (m_method != "GET" && project.archived())
            throw HttpError(403, texts::archivedProject);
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

    const TlsFiles tls = ensureTlsFiles(m_options.dataDir);
    m_server = std::make_unique<ServiceServer>(tls.serverCertificate.c_str(), tls.serverKey.c_str());
    if (!m_server->is_valid())
        throw std::runtime_error("the TLS server could not load its certificate");
    m_server->set_payload_max_length(m_options.maxBodyBytes);
    // Each wait for the client; the guard bounds the whole head and request.
    m_server->set_read_timeout(5);
    m_server->set_write_timeout(5);
    m_server->set_keep_alive_timeout(5);
    m_server->set_keep_alive_max_count(1000);
    m_server->set_tcp_nodelay(true);
    m_server->set_default_headers({{"X-Content-Type-Options", "nosniff"}});
    const size_t maxConnections = m_options.maxConnections;
    m_server->new_task_queue = [maxConnections] {
        return new ConnectionPool(maxConnections);
    };
    m_server->set_socket_options([this](int socket) {
        httplib::default_socket_options(socket);
        m_listenSocket = socket;
    });
    ConnectionLimits limits;
    limits.maxBodyBytes = m_options.maxBodyBytes;
    m_guard = std::make_unique<ConnectionGuard>(m_server->ssl_context(), limits);

    m_server->set_pre_routing_handler([this](const httplib::Request &request, httplib::Response &response) {
        trace = RequestTrace{std::chrono::steady_clock::now(), std::nullopt};
        ConnectionGuard::headReceived();
        // The library's request object is its own and not const: the check may
        // give a body-less request its length of 0.
        if (const auto refusal = refuseBeforeBody(const_cast<httplib::Request &>(request))) {
            // The body was not read: it must not be taken for the next request.
            ConnectionGuard::closeAfterAnswer();
            response.set_header("Connection", "close");
            writeJson(response, failure(refusal->what()), refusal->status);
            return httplib::Server::HandlerResponse::Handled;
        }
        faultPlan = m_faults ? m_faults->plan(request.method, request.path) : FaultPlan();
        // Before the body is read: a slow upload is slow from its first byte.
        ConnectionGuard::throttleBody(faultPlan.uploadBytesPerSecond);
        if (faultPlan.latency.count() > 0)
            std::this_thread::sleep_for(faultPlan.latency);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Statuses that no handler answered (unknown path, oversized body...) still get the envelope.
    m_server->set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request &, httplib::Response &response) {
            if (!response.body.empty() || response.content_provider_)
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
        ConnectionGuard::answered();
        pruneNowAndThen();
    });

    // Modules first: their routes are checked against the catalogue and their
    // migrations and seed parts run with the core's.
    if (!m_options.faults.empty())
        m_faults = std::make_unique<FaultInjector>(m_options.faults);
    registerModules(*this);
    checkRegistrations();
    m_database.migrate();
    migrateModules();
    if (m_options.seed == "demo")
        seedDemo(m_database, m_options.dataDir, m_seeds);
    pruneNowAndThen();
}

// What the service keeps only for a while: the request log (a month, and at
// most its newest 100,000 rows), sessions ended a day ago, and failed sign-ins
// and request counts a day old (every wait they cause is over by then). At
// start and then at most every ten minutes, after a request is answered.
void Service::pruneNowAndThen()
{
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    int64_t last = m_prunedAt.load();
    if (now - last < 10 * 60 || !m_prunedAt.compare_exchange_strong(last, now))
        return;
    try {
        auto db = m_database.connection();
        db->run("DELETE FROM request_log WHERE at < strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-30 days')");
        db->run("DELETE FROM request_log WHERE id <= (SELECT max(id) FROM request_log) - 100000");
        db->run("DELETE FROM sessions WHERE min(expires_at, coalesce(revoked_at, expires_at)) <"
                " strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-1 day')");
        db->run("DELETE FROM login_failures WHERE last_failed_at < ?", now - 24 * 60 * 60);
        db->run("DELETE FROM request_throttle WHERE window_start < ?", now - 24 * 60 * 60);
    } catch (const std::exception &e) {
        std::cerr << "pruning: " << e.what() << '\n';
    }
}

Service::~Service() = default;

int Service::bind()
{
    const int port = m_options.port == 0 ? m_server->bind_to_any_port(m_options.host)
                     : m_server->bind_to_port(m_options.host, m_options.port) ? m_options.port
                                                                              : -1;
    // The library listens with a backlog of 5: a burst of clients connecting
    // at once would be refused. Listening again only raises the backlog.
    if (port > 0 && m_listenSocket >= 0)
        ::listen(m_listenSocket, SOMAXCONN);
    return port;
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

struct Service::Entry {
    Route route;
    std::string prefix; // the pattern's text before its first parameter: a cheap first test
    std::regex regex;
    Handler handler;
    const Resolver *resolver = nullptr; // of the route's first parameter that has one
    std::string resolverParameter;
};

void Service::get(const std::string &pattern, Requirement requirement, Handler handler)
{
    route("GET", pattern, std::move(requirement), std::move(handler));
}

void Service::post(const std::string &pattern, Requirement requirement, Handler handler)
{
    route("POST", pattern, std::move(requirement), std::move(handler));
}

void Service::put(const std::string &pattern, Requirement requirement, Handler handler)
{
    route("PUT", pattern, std::move(requirement), std::move(handler));
}

void Service::patch(const std::string &pattern, Requirement requirement, Handler handler)
{
    route("PATCH", pattern, std::move(requirement), std::move(handler));
}

void Service::del(const std::string &pattern, Requirement requirement, Handler handler)
{
    route("DELETE", pattern, std::move(requirement), std::move(handler));
}

void Service::postForm(const std::string &pattern, Requirement requirement, Handler handler)
{
    route("POST", pattern, std::move(requirement), std::move(handler));
    m_formRoutes.push_back(m_entries.back()->regex);
}

namespace {

// The media type of a Content-Type value, in lower case, without its parameters.
std::string mediaType(const std::string &contentType)
{
    std::string type = contentType.substr(0, contentType.find(';'));
    type.erase(type.find_last_not_of(" \t") + 1);
    type.erase(0, type.find_first_not_of(" \t"));
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return type;
}

bool isDigits(const std::string &text)
{
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// Runs before the library reads any body: what the head shows cannot be
// served is refused without reading it (the library would read a chunked body,
// or one without a length, whole, and inflate a compressed one).
std::optional<HttpError> Service::refuseBeforeBody(httplib::Request &request) const
{
    // Answers go whole: a JSON answer cut to the bytes a Range header asks
    // for reads as no answer at all, and no client fetches anything in parts.
    request.ranges.clear();
    request.headers.erase("Range");
    if (request.headers.size() > m_options.maxHeaderLines)
        return HttpError(431, texts::headersTooLarge);
    size_t headerBytes = 0;
    for (const auto &[name, value] : request.headers)
        headerBytes += name.size() + value.size();
    if (headerBytes > 32 * 1024)
        return HttpError(431, texts::headersTooLarge);
    // A body of unknown length could only be refused once read past the limit.
    if (request.has_header("Transfer-Encoding"))
        return HttpError(411, texts::lengthRequired);
    if (request.has_header("Content-Encoding") && request.get_header_value("Content-Encoding") != "identity")
        return HttpError(415, texts::encodingNotSupported);
    if (request.get_header_value_count("Content-Length") > 1)
        return HttpError(400, "Bad request");
    if (!request.has_header("Content-Length")) {
        // A request with neither a length nor chunks has no body (HTTP/1.1);
        // the library would read one until the client closes the connection.
        request.set_header("Content-Length", "0");
        return std::nullopt;
    }
    const std::string length = request.get_header_value("Content-Length");
    if (!isDigits(length))
        return HttpError(400, "Bad request");
    const unsigned long long bytes = std::stoull(length);
    const bool takesBody = request.method == "POST" || request.method == "PUT" || request.method == "PATCH" ||
                           request.method == "DELETE";
    if (!takesBody)
        return bytes == 0 ? std::nullopt : std::optional(HttpError(400, "Bad request"));
    if (bytes > m_options.maxBodyBytes)
        return HttpError(413, texts::bodyTooLarge);
    // A cross-site page can post a form or text/plain without asking first;
    // a JSON body it cannot send, so the service's endpoints take nothing else.
    const std::string type = mediaType(request.get_header_value("Content-Type"));
    const bool form = std::any_of(m_formRoutes.begin(), m_formRoutes.end(), [&](const std::regex &route) {
        return std::regex_match(request.path, route);
    });
    if (form && type != "application/x-www-form-urlencoded")
        return HttpError(415, texts::formRequired);
    if (!form && type != "application/json")
        return HttpError(415, texts::jsonRequired);
    return std::nullopt;
}

void Service::resolve(const std::string &parameter, Resolver resolver)
{
    for (const auto &[name, existing] : m_resolvers)
        if (name == parameter)
            throw std::logic_error("two resolvers for {" + parameter + "}");
    m_resolvers.emplace_back(parameter, std::move(resolver));
}

void Service::migrations(ModuleMigrations steps)
{
    m_moduleMigrations.push_back(std::move(steps));
}

void Service::seed(std::function<void(Connection &)> part)
{
    m_seeds.push_back(std::move(part));
}

void Service::search(SearchProvider provider)
{
    m_searchProviders.push_back(std::move(provider));
}

void Service::badgeCounter(BadgeCounter counter)
{
    m_badgeCounters.push_back(std::move(counter));
}

void Service::route(const std::string &method, const std::string &pattern, Requirement requirement,
                    Handler handler)
{
    static const std::regex placeholder(R"(\{([A-Za-z]+)\})");
    auto entry = std::make_shared<Entry>();
    for (auto it = std::sregex_iterator(pattern.begin(), pattern.end(), placeholder);
         it != std::sregex_iterator(); ++it)
        entry->route.parameters.push_back((*it)[1]);
    entry->route.method = method;
    entry->route.pattern = pattern;
    entry->route.requirement = std::move(requirement);
    entry->prefix = pattern.substr(0, pattern.find('{'));
    const std::string regex = std::regex_replace(pattern, placeholder, "([^/]+)");
    entry->regex = std::regex(regex);
    entry->handler = std::move(handler);
    m_routes.push_back(entry->route);
    m_entries.push_back(entry);
    auto serve = [this, entry](const httplib::Request &request, httplib::Response &response) {
        this->serve(*entry, request, response);
    };
    if (method == "GET")
        m_server->Get(regex, serve);
    else if (method == "PUT")
        m_server->Put(regex, serve);
    else if (method == "PATCH")
        m_server->Patch(regex, serve);
    else if (method == "DELETE")
        m_server->Delete(regex, serve);
    else
        m_server->Post(regex, serve);
}

namespace {

bool hasParameter(const Route &route, std::string_view name)
{
    return std::find(route.parameters.begin(), route.parameters.end(), name) != route.parameters.end();
}

// The catalogue entry `name` of `scope` when it is grouped under `module`.
bool inCatalogue(Scope scope, std::string_view module, std::string_view name)
{
    const Permission *p = findPermission(scope, name);
    return p && p->module == module;
}

} // namespace

// A route that names a permission the catalogue does not hold could never be
// passed (or, mistyped, would guard nothing): the service refuses to start.
void Service::checkRegistrations()
{
    for (const auto &entry : m_entries) {
        const Route &r = entry->route;
        const std::string where = r.method + " " + r.pattern;
        for (const std::string &parameter : r.parameters) {
            if (parameter == "organisationId" || parameter == "projectId" || entry->resolver)
                continue;
            for (const auto &[name, resolver] : m_resolvers)
                if (name == parameter) {
                    entry->resolver = &resolver;
                    entry->resolverParameter = name;
                }
        }
        const Requirement &need = r.requirement;
        if (need.kind() == Requirement::Kind::Permission) {
            const bool known = need.scope() ? inCatalogue(*need.scope(), need.module(), need.name())
                                            : inCatalogue(Scope::Organisation, need.module(), need.name()) &&
                                                  inCatalogue(Scope::Project, need.module(), need.name());
            if (!known)
                throw std::runtime_error(
                    where + " needs a permission the catalogue does not hold: " + need.describe());
        }
        const bool placeInPath =
            hasParameter(r, "organisationId") || hasParameter(r, "projectId") || entry->resolver;
        if (need.needsPlace() && !placeInPath && r.method == "GET")
            throw std::runtime_error(where + " needs an organisation or project but names none");
    }
    for (const SearchProvider &provider : m_searchProviders)
        if (!inCatalogue(Scope::Organisation, provider.module, provider.viewPermission) &&
            !inCatalogue(Scope::Project, provider.module, provider.viewPermission))
            throw std::runtime_error("search of " + provider.category +
                                     " needs a permission the catalogue does not hold: " + provider.module +
                                     " " + provider.viewPermission);
    for (const BadgeCounter &counter : m_badgeCounters)
        if (!inCatalogue(Scope::Project, counter.module, counter.viewPermission))
            throw std::runtime_error("badge count " + counter.field +
                                     " needs a permission the catalogue does not hold: " + counter.module +
                                     " " + counter.viewPermission);
}

void Service::migrateModules()
{
    auto db = m_database.connection();
    for (const ModuleMigrations &module : m_moduleMigrations) {
        const auto done = static_cast<size_t>(
            db->scalar("SELECT version FROM module_migrations WHERE module = ?", module.module));
        for (size_t version = done; version < module.steps.size(); ++version) {
            db->transaction([&] {
                db->exec(module.steps[version]);
                db->run("INSERT INTO module_migrations (module, version) VALUES (?, ?)"
                        " ON CONFLICT (module) DO UPDATE SET version = excluded.version",
                        module.module, static_cast<int64_t>(version + 1));
            });
        }
    }
}

// Session, identifiers, and then (for all but public routes) the place and the route's requirement.
void Service::prepare(Context &ctx, const Entry &entry, const httplib::Request &request,
                      const std::vector<std::string> &values)
{
    const Route &r = entry.route;
    ctx.m_secretKey = m_secretKey.get();
    ctx.m_options = &m_options;
    for (size_t i = 0; i < r.parameters.size() && i < values.size(); ++i) {
        if (r.parameters[i] == "fileName" ? !isSafeFileName(values[i]) : !isValidIdentifier(values[i]))
            throw HttpError(400, texts::invalidIdentifier);
        ctx.m_params.emplace_back(r.parameters[i], values[i]);
    }
    // One read snapshot for the whole check: consistent, and far fewer lock calls than a query each.
    ReadTransaction snapshot(*ctx.db);
    if (const auto token = ctx.cookie(sessionCookie))
        ctx.m_user = userBySessionToken(*ctx.db, *token);
    if (ctx.m_user)
        trace.userId = ctx.m_user->id;
    if (r.requirement.kind() != Requirement::Kind::Public) {
        checkOnlyStep(ctx.user(), r);
        checkPlace(ctx, entry, request);
    }
    snapshot.commit();
}

// A session that still owes a step of signing up or in reaches only that step:
// an unverified address only its verification, an account that must enrol a
// second factor only the enrolment (signing out is public). The layout, the
// account's own, stays readable: the client learns from it who is signed in.
void Service::checkOnlyStep(const User &user, const Route &route) const
{
    static const std::set<std::string> verification{"/api/layout", "/api/auth/verify-email",
                                                    "/api/auth/send-otp"};
    static const std::set<std::string> enrolment{"/api/layout", "/api/auth/totp/enrol-init",
                                                 "/api/auth/totp/enrol-confirm",
                                                 "/api/settings/account/security"};
    if (!user.verified && !verification.contains(route.pattern))
        throw HttpError(403, texts::verifyFirst);
    if (user.verified && user.mustEnrol && m_options.secondFactor && !enrolment.contains(route.pattern))
        throw HttpError(403, texts::enrolFirst);
}

// The place the request works in (path, resolved record or body, in that
// order), membership there, the archived-project rule, and the permission.
void Service::checkPlace(Context &ctx, const Entry &entry, const httplib::Request &request)
{
    const Route &r = entry.route;
    const Requirement &need = r.requirement;
    const User &user = ctx.user();

    std::optional<Place> place;
    const bool organisationInPath = hasParameter(r, "organisationId");
    if (hasParameter(r, "projectId")) {
        const std::string projectId = ctx.param("projectId");
        place =
            Place{organisationInPath ? ctx.param("organisationId") : projectOrganisation(*ctx.db, projectId),
                  projectId};
    } else if (organisationInPath) {
        place = Place{ctx.param("organisationId"), std::nullopt};
    } else if (entry.resolver) {
        place = (*entry.resolver)(*ctx.db, ctx.param(entry.resolverParameter));
        if (!place)
            throw HttpError(404, texts::notFound);
    } else if (need.needsPlace()) {
        const json &body = ctx.parsedBody();
        const auto organisationId = optionalId(body, "organisationId");
        const auto projectId = optionalId(body, "projectId");
        if (projectId)
            place =
                Place{organisationId ? *organisationId : projectOrganisation(*ctx.db, *projectId), projectId};
        else if (organisationId)
            place = Place{*organisationId, std::nullopt};
        else if (need.scope() == Scope::Project)
            throw formError("projectId", "Project is required");
        else
            throw formError("organisationId", "Organisation is required");
    }
    if (place) {
        if (place->projectId) {
            ctx.m_project = requireProject(*ctx.db, user, place->organisationId, *place->projectId);
            if (request.method != "GET" && ctx.m_project->archived())
                throw HttpError(403, texts::archivedProject);
        } else {
            ctx.m_organisation = requireOrganisation(*ctx.db, user, place->organisationId);
        }
    }
    if (need.kind() != Requirement::Kind::Permission)
        return;

    const Scope scope = need.scope()       ? *need.scope()
                        : place->projectId ? Scope::Project
                                           : Scope::Organisation;
    if (scope == Scope::Project) {
        if (!ctx.m_project)
            throw formError("projectId", "Project is required");
        if (!hasPermission(ctx.m_project->permissions, need.module(), need.name()))
            throw HttpError(403, texts::noPermission);
        return;
    }
    if (!ctx.m_organisation)
        ctx.m_organisation = requireOrganisation(*ctx.db, user, place->organisationId);
    const OrganisationAccess &org = *ctx.m_organisation;
    if (org.isMember && hasPermission(org.permissions, need.module(), need.name()))
        return;
    // An inherited record is read where it is inherited: in any of the organisation's projects.
    if (place->inheritedByProjects && !need.scope() && request.method == "GET" &&
        holdsInAnyProject(*ctx.db, user, org.id, need.module(), need.name()))
        return;
    throw HttpError(403, texts::noPermission);
}

void Service::dispatch(const Entry &entry, const httplib::Request &request, httplib::Response &response)
{
    try {
        Context ctx(request, response, m_database);
        std::vector<std::string> values;
        for (size_t i = 1; i < request.matches.size(); ++i)
            values.push_back(request.matches[static_cast<int>(i)]);
        ctx.db->beginRequest();
        try {
            prepare(ctx, entry, request, values);
            entry.handler(ctx);
        } catch (const HttpError &) {
            // A refusal keeps what was written on the way (a failed attempt counted).
            ctx.db->endRequest(true);
            throw;
        } catch (...) {
            ctx.db->endRequest(false);
            throw;
        }
        ctx.db->endRequest(true);
    } catch (const HttpError &e) {
        writeJson(response, failure(e.what(), e.fieldErrors), e.status);
    } catch (const std::exception &e) {
        std::cerr << request.method << ' ' << request.path << ": " << e.what() << '\n';
        writeJson(response, failure(texts::internalError), 500);
    }
}

void Service::serve(const Entry &entry, const httplib::Request &request, httplib::Response &response)
{
    const std::optional<FaultKind> fault = std::exchange(faultPlan.answer, std::nullopt);
    if (!fault) {
        dispatch(entry, request, response);
        return;
    }
    if (*fault != FaultKind::Drop) {
        // The request is not served: nothing it asks for happens.
        const FaultAnswer answer = faultAnswer(*fault);
        response.status = answer.status;
        response.set_content(answer.body, answer.contentType);
        response.set_header("Cache-Control", "no-store");
        return;
    }
    // Served, and its answer lost on the way: the client cannot tell whether it happened.
    dispatch(entry, request, response);
    auto body = std::make_shared<std::string>(std::move(response.body));
    response.body.clear();
    const std::string type = response.get_header_value("Content-Type");
    response.headers.erase("Content-Type");
    response.set_content_provider(body->size(), type,
                                  [body](size_t offset, size_t length, httplib::DataSink &sink) {
                                      // Half the body, then the connection is closed.
                                      const size_t half = body->size() / 2;
                                      if (offset >= half)
                                          return false;
                                      sink.write(body->data() + offset, std::min(length, half - offset));
                                      return true;
                                  });
}

namespace {

// The values of a pattern's parameters when `path` matches it segment by segment.
std::optional<std::vector<std::string>> matchSegments(std::string_view pattern, std::string_view path)
{
    std::vector<std::string> values;
    while (!pattern.empty() || !path.empty()) {
        const size_t p = pattern.find('/');
        const size_t q = path.find('/');
        const std::string_view want = pattern.substr(0, p);
        const std::string_view have = path.substr(0, q);
        if (want.size() > 1 && want.front() == '{' && want.back() == '}') {
            if (have.empty())
                return std::nullopt;
            values.emplace_back(have);
        } else if (want != have) {
            return std::nullopt;
        }
        if ((p == std::string_view::npos) != (q == std::string_view::npos))
            return std::nullopt;
        pattern = p == std::string_view::npos ? std::string_view() : pattern.substr(p + 1);
        path = q == std::string_view::npos ? std::string_view() : path.substr(q + 1);
        if (p == std::string_view::npos)
            break;
    }
    return values;
}

} // namespace

std::string Service::serveBytes(std::string_view request)
{
    return m_server->serve(request);
}

int Service::admit(const std::string &method, const std::string &path, const std::string &cookieHeader)
{
    httplib::Request request;
    request.method = method;
    request.path = path;
    request.headers.emplace("Cookie", cookieHeader);
    for (const auto &entry : m_entries) {
        if (entry->route.method != method || path.compare(0, entry->prefix.size(), entry->prefix) != 0)
            continue;
        std::optional<std::vector<std::string>> values = matchSegments(entry->route.pattern, path);
        if (!values)
            continue;
        httplib::Response response;
        try {
            Context ctx(request, response, m_database);
            prepare(ctx, *entry, request, *values);
            return 200;
        } catch (const HttpError &e) {
            return e.status;
        }
    }
    return 404;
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
