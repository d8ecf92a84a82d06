// The request check runs on every call: session lookup plus the permission map
// of the project. Measured against a database holding many sessions.

#include "core/access.h"
#include "core/crypto.h"
#include "core/database.h"
#include "core/seed.h"

#include <benchmark/benchmark.h>
#include <filesystem>

using namespace wendox::service;

namespace {

struct Fixture {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("wendox-bench-" + randomId());
    Database db{(std::filesystem::create_directories(dir), dir / "service.sqlite")};
    std::string token;
    User user;
    std::string organisationId;
    std::string projectId;

    Fixture()
    {
        db.migrate();
        seedDemo(db, dir);
        auto c = db.connection();
        auto s = c->query("SELECT pm.user_id, p.organisation_id, p.id FROM project_members pm"
                          " JOIN projects p ON p.id = pm.project_id JOIN users u ON u.id = pm.user_id"
                          " WHERE u.email = ? AND p.archived_at IS NULL",
                          demoAccount);
        s.step();
        const std::string userId = s.text(0);
        organisationId = s.text(1);
        projectId = s.text(2);
        c->transaction([&] {
            for (int i = 0; i < 100000; ++i)
                c->run("INSERT INTO sessions (token_digest, user_id, created_at, expires_at)"
                       " VALUES (?, ?, '2026-01-01', '2999-01-01')",
                       tokenDigest(randomToken()), userId);
            token = randomToken();
            c->run("INSERT INTO sessions (token_digest, user_id, created_at, expires_at)"
                   " VALUES (?, ?, '2026-01-01', '2999-01-01')",
                   tokenDigest(token), userId);
        });
        user = *userById(*c, userId);
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_SessionLookup(benchmark::State &state)
{
    initCrypto();
    Fixture &f = fixture();
    auto c = f.db.connection();
    for (auto _ : state)
        benchmark::DoNotOptimize(userBySessionToken(*c, f.token));
}
BENCHMARK(BM_SessionLookup);

void BM_ProjectAccessCheck(benchmark::State &state)
{
    initCrypto();
    Fixture &f = fixture();
    auto c = f.db.connection();
    for (auto _ : state)
        benchmark::DoNotOptimize(requireProject(*c, f.user, f.organisationId, f.projectId));
}
BENCHMARK(BM_ProjectAccessCheck);

} // namespace

BENCHMARK_MAIN();
