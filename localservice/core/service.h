#pragma once

#include "access.h"
#include "database.h"
#include "envelope.h"

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
class SSLServer;
} // namespace httplib

namespace wendox::service {

class SecretKey;

struct Options {
    std::filesystem::path dataDir;
    std::string host = "127.0.0.1";
    int port = 8443;  // 0 picks a free one
    std::string seed; // "demo" or empty
    size_t maxBodyBytes = 1 << 20;
    bool secondFactor = true; // off: enrolment answers 404, as where the feature is not offered
};

// Everything one request handler works with. The router has already checked
// the session, every identifier in the path, and the user's access to the
// organisation and project the path names before the handler runs.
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

    // The JSON object body. Fields outside `allowed` are refused, and any
    // organisationId / projectId it names is checked like one in the path.
    json body(std::initializer_list<std::string_view> allowed);

    // Seals and opens the secrets the service keeps at rest.
    const SecretKey &secretKey() const { return *m_secretKey; }
    const Options &options() const { return *m_options; }

    std::optional<std::string> cookie(const std::string &name) const;
    void setCookie(const std::string &name, const std::string &value, long maxAgeSeconds);
    void reply(const json &answer, int status = 200);

private:
    friend class Service;
    std::vector<std::pair<std::string, std::string>> m_params;
    std::optional<User> m_user;
    std::optional<OrganisationAccess> m_organisation;
    std::optional<ProjectAccess> m_project;
    const SecretKey *m_secretKey = nullptr;
    const Options *m_options = nullptr;
};

enum class Access { Public, SignedIn };
using Handler = std::function<void(Context &)>;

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
    void get(const std::string &pattern, Access access, Handler handler);
    void post(const std::string &pattern, Access access, Handler handler);
    void patch(const std::string &pattern, Access access, Handler handler);
    void del(const std::string &pattern, Access access, Handler handler);

    Database &database() { return m_database; }
    const Options &options() const { return m_options; }

private:
    void route(const std::string &method, const std::string &pattern, Access access, Handler handler);
    void dispatch(const std::string &method, const std::vector<std::string> &names, Access access,
                  const Handler &handler, const httplib::Request &request, httplib::Response &response);

    Options m_options;
    Database m_database;
    std::unique_ptr<SecretKey> m_secretKey;
    std::unique_ptr<httplib::SSLServer> m_server;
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
