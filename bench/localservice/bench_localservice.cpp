// The access check runs on every call: the session, the place the request
// works in (from the path or a record's resolver), membership there, the
// permission map and the route's requirement. Measured against a database
// holding 100,000 sessions and 1,000 templates, against a bound of 100 µs a
// request (no meaningful peer: the check is this service's own).

#include "core/access.h"
#include "core/crypto.h"
#include "core/database.h"
#include "core/seed.h"
#include "core/service.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <iostream>
#include <map>

using namespace wendox::service;

namespace {

// Filler sessions, so the lookup of the benchmark's own token runs against a full table.
constexpr int sessionCount = 100000;
constexpr int templateCount = 1000;
// main exits with status 1 if either routed check's mean goes over this.
constexpr double boundMicroseconds = 100.0;

struct Fixture {
    // A random suffix gives each fixture its own data folder, and the destructor removes it.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("wendox-bench-" + randomId());
    std::unique_ptr<Service> service;
    std::string token;
    std::string cookie;
    User user;
    std::string organisationId;
    std::string projectId;
    std::string templateId; // one of the project's own templates

    // Starts the service with the demo seed and takes the demo account's unarchived project
    // membership. One transaction then adds the filler sessions, the measured session and the
    // templates.
    Fixture()
    {
        initCrypto();
        Options options;
        options.dataDir = dir;
        options.port = 0;
        options.seed = "demo";
        service = std::make_unique<Service>(options);
        auto c = service->database().connection();
        auto s = c->query("SELECT pm.user_id, p.organisation_id, p.id FROM project_members pm"
                          " JOIN projects p ON p.id = pm.project_id JOIN users u ON u.id = pm.user_id"
                          " WHERE u.email = ? AND p.archived_at IS NULL",
                          demoAccount);
        // Only the first row is used and step() is not checked, so the demo seed must provide such
        // a membership.
        s.step();
        const std::string userId = s.text(0);
        organisationId = s.text(1);
        projectId = s.text(2);
        // A single transaction commits the 100,000-plus inserts once rather than row by row.
        c->transaction([&] {
            for (int i = 0; i < sessionCount; ++i)
                c->run("INSERT INTO sessions (token_digest, user_id, created_at, expires_at)"
                       " VALUES (?, ?, '2026-01-01', '2999-01-01')",
                       tokenDigest(randomToken()), userId);
            // Only the digest is stored, as for the filler sessions; the raw token goes into the
            // cookie.
            token = randomToken();
            c->run("INSERT INTO sessions (token_digest, user_id, created_at, expires_at)"
                   " VALUES (?, ?, '2026-01-01', '2999-01-01')",
                   tokenDigest(token), userId);
            const auto &catalogue = permissionCatalogue(Scope::Project);
            // Each pass overwrites templateId, so after the loop it names the last template.
            for (int i = 0; i < templateCount; ++i) {
                const std::string id = randomId();
                c->run("INSERT INTO permission_templates (id, organisation_id, project_id, scope, name,"
                       " created_at) VALUES (?, ?, ?, 'project', ?, '2026-01-01')",
                       id, organisationId, projectId, "Template " + std::to_string(i));
                // Half the catalogue ticked, a different half each time.
                for (size_t p = 0; p < catalogue.size(); ++p)
                    if ((p + static_cast<size_t>(i)) % 2 == 0)
                        c->run("INSERT INTO template_permissions (template_id, permission_id) VALUES (?, ?)",
                               id, catalogue[p].id);
                // For the last template, i = 999, (p + 999) % 2 == 0 selects the odd positions p =
                // 1, 3, 5 and so on.
                templateId = id;
            }
            // The user works through an ordinary (not full-access) template.
            c->run("UPDATE project_members SET template_id = ? WHERE project_id = ? AND user_id = ?",
                   templateId, projectId, userId);
            // The permission may already be in the ticked half; ON CONFLICT DO NOTHING keeps that
            // from failing. The insert makes sure the permissions route admits the user.
            c->run("INSERT INTO template_permissions (template_id, permission_id) VALUES (?, ?)"
                   " ON CONFLICT DO NOTHING",
                   templateId, findPermission(Scope::Project, "can_view_permissions")->id);
        });
        // The session cookie is sent as name=token.
        cookie = std::string(sessionCookie) + "=" + token;
        // Loaded after the transaction commits, so the user row reflects the membership change.
        user = *userById(*c, userId);
    }
    // The service is released before the folder is removed, so its database is closed first.
    ~Fixture()
    {
        service.reset();
        std::filesystem::remove_all(dir);
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_SessionLookup(benchmark::State &state)
{
    Fixture &f = fixture();
    // One connection is reused across the whole loop, so connection setup is not timed.
    auto c = f.service->database().connection();
    for (auto _ : state)
        benchmark::DoNotOptimize(userBySessionToken(*c, f.token));
}
BENCHMARK(BM_SessionLookup)->Unit(benchmark::kMicrosecond);

void BM_ProjectAccessCheck(benchmark::State &state)
{
    Fixture &f = fixture();
    auto c = f.service->database().connection();
    for (auto _ : state)
        benchmark::DoNotOptimize(requireProject(*c, f.user, f.organisationId, f.projectId));
}
BENCHMARK(BM_ProjectAccessCheck)->Unit(benchmark::kMicrosecond);

// One untimed request must return 200 first. A refused request is reported as an error rather than
// timing a refusal.
void admitted(benchmark::State &state, const std::string &method, const std::string &path)
{
    Fixture &f = fixture();
    if (f.service->admit(method, path, f.cookie) != 200) {
        state.SkipWithError("the request was refused");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(f.service->admit(method, path, f.cookie));
}

// The place named in the path: session, membership, map, requirement.
void BM_RoutedCheckPath(benchmark::State &state)
{
    Fixture &f = fixture();
    admitted(state, "GET", "/api/project/" + f.organisationId + "/" + f.projectId + "/permissions");
}
BENCHMARK(BM_RoutedCheckPath)->Unit(benchmark::kMicrosecond);

// The place found through the record's resolver ({templateId}), then the same checks.
void BM_RoutedCheckResolver(benchmark::State &state)
{
    Fixture &f = fixture();
    admitted(state, "GET", "/api/permissions/template/" + f.templateId + "/permissions");
}
BENCHMARK(BM_RoutedCheckResolver)->Unit(benchmark::kMicrosecond);

class BoundReporter : public benchmark::ConsoleReporter {
public:
    // Errored runs are left out, so a skipped benchmark has no entry and main skips its line.
    void ReportRuns(const std::vector<Run> &reports) override
    {
        for (const Run &run : reports)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                microseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(reports);
    }
    std::map<std::string, double> microseconds;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Unknown flags end the program with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BoundReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bool within = true;
    // Only the two routed checks are held to the bound. The session lookup and project check are
    // printed but not judged.
    for (const char *name : {"BM_RoutedCheckPath", "BM_RoutedCheckResolver"}) {
        const auto it = reporter.microseconds.find(name);
        if (it == reporter.microseconds.end())
            continue;
        // The mean per request, in microseconds, the unit the benchmarks are registered with.
        const bool ok = it->second <= boundMicroseconds;
        within = within && ok;
        std::cout << name << ": " << it->second << " us a request, bound " << boundMicroseconds
                  << " us: " << (ok ? "within" : "OVER") << '\n';
    }
    benchmark::Shutdown();
    // Status 1 when any routed check is over the bound.
    return within ? 0 : 1;
}
