#pragma once

#include "access.h"
#include "database.h"
#include "envelope.h"
#include "faults.h"
#include "permissions.h"
#include "request.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace wendox::service {

class SecretKey;
class ConnectionGuard;
class ServiceServer;

struct Options {
    std::filesystem::path dataDir;
    std::string host = "127.0.0.1";
    int port = 8443;  // 0 picks a free one
    std::string seed; // "demo" or empty
    size_t maxBodyBytes = 1 << 20;
    size_t maxHeaderLines = 100;
    // Connections are served each on a worker of their own, up to this many at once.
    size_t maxConnections = 256;
    bool secondFactor = true; // off: enrolment answers 404, as where the feature is not offered
    // The stand-in identity providers' pages, which sign anyone in under any
    // address they type: only for demos and tests, never by default.
    bool demoIdentityProviders = false;
    // Fault mode: failures injected on purpose (see faults.h); none by default.
    std::vector<FaultRule> faults;
};

// Where a request works: an organisation and, inside it, maybe a project.
struct Place {
    std::string organisationId;
    std::optional<std::string> projectId;
    // The record is the organisation's and every one of its projects inherits
    // it (a base project template): a read also passes with the permission
    // held in one of those projects, where it is shown read-only.
    bool inheritedByProjects = false;
};

// What a route needs before its handler runs; `dispatch` checks it.
class Requirement {
public:
    enum class Kind { Public, SignedIn, Member, Permission };

    // Anyone, signed in or not.
    static Requirement publicRoute();
    // Any signed-in account; the handler keeps its own row-level rules.
    static Requirement signedIn();
    // Access to the organisation or project the request works in: for a
    // project its membership; for an organisation its membership or work in
    // one of its projects as a guest (who sees none of its own registers).
    static Requirement member();
    // A permission of the user's template in that scope, for example
    // permission(Scope::Project, "documents", "can_view_documents").
    static Requirement permission(Scope scope, std::string_view module, std::string_view name);
    // The permission in the scope of the place: the project's when the request
    // works in a project, else the organisation's (the name must exist in both).
    static Requirement permissionInPlace(std::string_view module, std::string_view name);

    Kind kind() const { return m_kind; }
    // The scope of a permission; nullopt for permissionInPlace (and for the other kinds).
    std::optional<Scope> scope() const { return m_scope; }
    const std::string &module() const { return m_module; }
    const std::string &name() const { return m_name; }
    bool needsPlace() const { return m_kind == Kind::Member || m_kind == Kind::Permission; }
    // "public", "signed in", "member", "project documents can_view_documents", ...
    std::string describe() const;

private:
    Kind m_kind = Kind::SignedIn;
    std::optional<Scope> m_scope;
    std::string m_module;
    std::string m_name;
};

// Finds the place of the record a path parameter names ("{templateId}" -> the
// template's organisation and project); nullopt when there is no such record.
using Resolver = std::function<std::optional<Place>(Connection &db, const std::string &value)>;

// Everything one request handler works with. The router has already checked
// the session, every identifier in the path, the user's access to the
// organisation and project the request works in and the route's requirement
// before the handler runs.
class Context {
public:
    Context(const httplib::Request &request, httplib::Response &response, Database &database);

    const httplib::Request &request;
    httplib::Response &response;
    Database::Lease db;

    std::string param(const std::string &name) const;
    const User &user() const;
    const OrganisationAccess &organisation() const;
    const ProjectAccess &project() const;
    bool hasProject() const { return m_project.has_value(); }

    // The JSON object body. Fields outside `allowed` are refused, and any
    // organisationId / projectId it names is checked like one in the path,
    // the archived-project rule included.
    json body(std::initializer_list<std::string_view> allowed);

    // Seals and opens the secrets the service keeps at rest.
    const SecretKey &secretKey() const { return *m_secretKey; }
    const Options &options() const { return *m_options; }

    std::optional<std::string> cookie(const std::string &name) const;
    void setCookie(const std::string &name, const std::string &value, long maxAgeSeconds);
    void reply(const json &answer, int status = 200);

private:
    friend class Service;
    const json &parsedBody();

    std::string m_method;
    std::vector<std::pair<std::string, std::string>> m_params;
    std::optional<User> m_user;
    std::optional<OrganisationAccess> m_organisation;
    std::optional<ProjectAccess> m_project;
    std::optional<json> m_body;
    const SecretKey *m_secretKey = nullptr;
    const Options *m_options = nullptr;
};

using Handler = std::function<void(Context &)>;

// One registered route, as Service::routes() lists it.
struct Route {
    std::string method;
    std::string pattern;
    Requirement requirement;
    std::vector<std::string> parameters;
};

// A module's part of /api/search: hits in one organisation or project for a
// query, offered only to those holding `viewPermission` there (in each scope
// whose catalogue has it).
struct SearchProvider {
    std::string category; // the heading the hits are listed under
    std::string module;
    std::string viewPermission;
    std::function<json(Connection &db, const Place &place, const std::string &query)> search;
};

// A module's count for a project's sidebar badges and dashboard (the answer's
// field, such as "openObservationCount"), given only to those holding
// `viewPermission` in the project. Counts no module computes are left out of
// the answer, never sent as zero.
struct BadgeCounter {
    std::string field;
    std::string module;
    std::string viewPermission;
    std::function<int64_t(Connection &db, const Place &place, const std::string &userId)> count;
};

// A module's schema steps, oldest first; the service runs the new ones at start.
// Append new steps at the end; never edit a step that has shipped.
struct ModuleMigrations {
    std::string module;
    std::vector<std::string_view> steps;
};

class Service {
public:
    explicit Service(Options options);
    ~Service();
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    // Binds the port (a free one for port 0) and returns it.
    int bind();
    // Serves until stop(); returns false when serving failed.
    bool listen();
    // Stops serving; safe to call from another thread, also before listen() has begun.
    void stop();

    // Patterns name their parameters in braces: "/api/project/{organisationId}/{projectId}/layout".
    // Every parameter must be an identifier, except "{fileName}", a plain file name.
    void get(const std::string &pattern, Requirement requirement, Handler handler);
    void post(const std::string &pattern, Requirement requirement, Handler handler);
    void put(const std::string &pattern, Requirement requirement, Handler handler);
    void patch(const std::string &pattern, Requirement requirement, Handler handler);
    void del(const std::string &pattern, Requirement requirement, Handler handler);
    // A browser's form post to one of the service's own pages: the only kind of
    // state-changing request that is not JSON. The page's one-time token in the
    // form is what tells it from a form another site posts.
    void postForm(const std::string &pattern, Requirement requirement, Handler handler);

    // Routes with "{parameter}" and no organisation or project in their path
    // work where the record it names lives.
    void resolve(const std::string &parameter, Resolver resolver);
    void migrations(ModuleMigrations steps);
    // Runs once with the demo seed, inside its transaction, after the core's part.
    void seed(std::function<void(Connection &db)> part);
    void search(SearchProvider provider);
    void badgeCounter(BadgeCounter counter);

    // Runs at start: throws when a route or search names a permission the
    // catalogue does not hold, or needs a place its GET request cannot name.
    void checkRegistrations();

    // Every route with its requirement, in registration order.
    const std::vector<Route> &routes() const { return m_routes; }
    const std::vector<SearchProvider> &searchProviders() const { return m_searchProviders; }
    const std::vector<BadgeCounter> &badgeCounters() const { return m_badgeCounters; }

    // The access check of a request without its handler: finds the route for
    // `method` and `path` and checks the session of `cookieHeader` against it.
    // Gives the status the request would be refused with, or 200.
    int admit(const std::string &method, const std::string &path, const std::string &cookieHeader);

    // Serves one request given as the bytes a client sends (head and body) with
    // the same parsing, checks, routes and handlers as a connection, and gives
    // the answer's bytes: the request parsing, without a socket or TLS.
    std::string serveBytes(std::string_view request);

    Database &database() { return m_database; }
    const Options &options() const { return m_options; }

private:
    struct Entry;
    void route(const std::string &method, const std::string &pattern, Requirement requirement,
               Handler handler);
    void migrateModules();
    void prepare(Context &ctx, const Entry &entry, const httplib::Request &request,
                 const std::vector<std::string> &values);
    void checkOnlyStep(const User &user, const Route &route) const;
    void checkPlace(Context &ctx, const Entry &entry, const httplib::Request &request);
    void dispatch(const Entry &entry, const httplib::Request &request, httplib::Response &response);
    // Serves a routed request: through the fault due for it, if any, else by dispatch.
    void serve(const Entry &entry, const httplib::Request &request, httplib::Response &response);
    // What a request's head alone shows it cannot be served, before its body is read.
    std::optional<HttpError> refuseBeforeBody(httplib::Request &request) const;
    // Drops rows kept only for a while, when that was last done long enough ago.
    void pruneNowAndThen();

    Options m_options;
    Database m_database;
    std::unique_ptr<SecretKey> m_secretKey;
    std::unique_ptr<ConnectionGuard> m_guard; // outlives the server's connections
    std::unique_ptr<ServiceServer> m_server;
    std::unique_ptr<FaultInjector> m_faults; // only in fault mode
    int m_listenSocket = -1;
    std::vector<std::regex> m_formRoutes;
    std::vector<Route> m_routes;
    std::vector<std::shared_ptr<Entry>> m_entries;
    std::vector<std::pair<std::string, Resolver>> m_resolvers;
    std::vector<ModuleMigrations> m_moduleMigrations;
    std::vector<std::function<void(Connection &)>> m_seeds;
    std::vector<SearchProvider> m_searchProviders;
    std::vector<BadgeCounter> m_badgeCounters;
    std::atomic<int64_t> m_prunedAt{0}; // seconds since the epoch
};

// Starts a session for `userId` and sets its cookie on the answer.
void startSession(Context &ctx, const std::string &userId);
// Where a session that owes the second factor is sent.
inline constexpr const char *secondFactorPath = "/auth/totp-verify";
// Where an account that must use a second factor but has none enrols.
inline constexpr const char *forcedEnrolmentPath = "/auth/totp-setup?force=1";
inline constexpr const char *verifyEmailPrefix = "/auth/verify-email";
// Signs `userId` in after a first factor (password, identity provider). With the
// second factor enabled the session only waits for it and remembers `next`;
// gives the path to go to now: `next`, or the second-factor screen.
std::string beginSignIn(Context &ctx, const std::string &userId, const std::string &next);
// Revokes the session of the request, if any, and clears its cookie.
void endSession(Context &ctx);

} // namespace wendox::service
