// The local service under load: CLIENTS concurrent clients, each on a TLS
// connection of its own kept alive, for SECONDS on /api/layout (signed in) and
// then on a saved-view write (a PATCH of the client's own view). Prints the
// throughput, the median and 99th-percentile latency, the errors and the
// service's peak memory (VmHWM) after each:
//   bench_service [--clients N] [--seconds S]
// Bounds: no errors and a 99th percentile under 50 ms on loopback.
//
// The service runs as its own process (the Release build's
// wendox-local-service with the demo seed in a temporary folder), so its
// memory is its own.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <httplib.h>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// The single account that main signs in with; its password comes from the demo-password file in
// the service's data folder.
constexpr const char *account = "alex.morgan@harbourbuild.example";
// report fails a phase whose 99th-percentile latency reaches this many milliseconds.
constexpr double p99BoundMs = 50.0;

// Owns the child service process and its temporary data folder, so every return from main,
// including the early failure paths, stops the child and deletes the folder.
struct Service {
    pid_t pid = -1;
    int port = 0;
    std::filesystem::path dir;

    ~Service()
    {
        // pid stays -1 if start failed before forking. waitpid blocks until the child has exited
        // after SIGTERM, so the folder is removed only once the service can no longer write to it.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }

    // Starts the service and reads its "port N" line.
    bool start()
    {
        // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so pattern holds
        // the real path afterwards.
        char pattern[] = "/tmp/wendox-bench-service-XXXXXX";
        if (!::mkdtemp(pattern))
            return false;
        dir = pattern;
        // The child's stdout is sent into this pipe so the parent can learn the port the service
        // chose for --port 0.
        int out[2];
        if (::pipe(out) != 0)
            return false;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            const std::string data = dir.string();
            ::execl(WENDOX_LOCAL_SERVICE_PATH, WENDOX_LOCAL_SERVICE_PATH, "--data", data.c_str(), "--port",
                    "0", "--seed", "demo", static_cast<char *>(nullptr));
            // This is reached only if execl failed; _Exit ends the child at once without flushing
            // stdio buffers inherited from the parent.
            std::_Exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c = 0;
        // Reads one byte at a time up to the first newline, so nothing after the port line is
        // taken from the pipe. End of file or an error, such as the child exiting, also stops the
        // loop, possibly with a partial line.
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        // For example, "port 41234" gives 41234. A value that atoi cannot parse gives 0, which
        // makes start report failure.
        if (line.rfind("port ", 0) != 0)
            return false;
        port = std::atoi(line.c_str() + 5);
        return port > 0;
    }

    // The most memory the service has held at once, in MB.
    double peakMemoryMb() const
    {
        // VmHWM is the peak resident size in kB; for example, "VmHWM:  204800 kB" gives 200 MB. A
        // missing file or line gives 0.
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmHWM:", 0) == 0)
                return std::atof(line.c_str() + 6) / 1024.0;
        return 0;
    }

    // Each call builds a new client that verifies the service against ca.pem in the data folder
    // and keeps one connection alive across its requests.
    std::unique_ptr<httplib::SSLClient> client() const
    {
        auto c = std::make_unique<httplib::SSLClient>("localhost", port);
        c->set_ca_cert_path((dir / "ca.pem").c_str());
        c->enable_server_certificate_verification(true);
        c->set_keep_alive(true);
        c->set_read_timeout(30);
        c->set_write_timeout(30);
        return c;
    }
};

// Holds the latency of every request, failed ones included, plus the count of failures.
struct Result {
    std::vector<double> latenciesMs;
    int64_t errors = 0;
};

// Takes the element at index floor(p × size), clamped to the last index; for example, 200 values
// at p 0.99 give index 198. nth_element partly reorders values in place.
double percentile(std::vector<double> &values, double p)
{
    if (values.empty())
        return 0;
    const size_t at =
        std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

// Runs `request` on `clients` threads, each with its own kept-alive
// connection, until `seconds` have passed.
Result load(const Service &service, int clients, int seconds,
            const std::function<bool(httplib::SSLClient &, int client, int64_t n)> &request)
{
    // total is shared by all threads and is touched only while merge is held.
    Result total;
    std::mutex merge;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    Clock::time_point end;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            auto client = service.client();
            Result mine;
            ++ready;
            // Spins until main sets go. main writes end before go, and because go is atomic, a
            // thread that sees true also sees that end.
            while (!go)
                std::this_thread::yield();
            // n counts this client's requests and lets the request vary by it. A request begun
            // just before end still finishes and is counted, so a phase can run slightly past its
            // length.
            for (int64_t n = 0; Clock::now() < end; ++n) {
                const auto start = Clock::now();
                const bool ok = request(*client, i, n);
                mine.latenciesMs.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                if (!ok)
                    ++mine.errors;
            }
            // Each thread merges its results only once, after its loop, so locking stays out of
            // the timed part.
            const std::lock_guard lock(merge);
            total.latenciesMs.insert(total.latenciesMs.end(), mine.latenciesMs.begin(),
                                     mine.latenciesMs.end());
            total.errors += mine.errors;
        });
    }
    // Waits for every thread to have built its client, so all clients start together against the
    // same end.
    while (ready < clients)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    end = Clock::now() + std::chrono::seconds(seconds);
    go = true;
    for (std::thread &t : threads)
        t.join();
    return total;
}

bool report(const char *what, Result &result, int clients, int seconds, const Service &service)
{
    // The rate counts failed requests too and divides by the nominal seconds, not the measured
    // time.
    const double rate = static_cast<double>(result.latenciesMs.size()) / seconds;
    const double p50 = percentile(result.latenciesMs, 0.50);
    const double p99 = percentile(result.latenciesMs, 0.99);
    std::printf("service %d clients %d s %s: %.0f req/s, p50 %.1f ms, p99 %.1f ms, errors %lld, "
                "peak memory %.0f MB\n",
                clients, seconds, what, rate, p50, p99, static_cast<long long>(result.errors),
                service.peakMemoryMb());
    std::fflush(stdout);
    // A phase passes only with zero errors and a p99 strictly below the bound.
    return result.errors == 0 && p99 < p99BoundMs;
}

// Returns just the first line, without its newline; a missing file gives an empty string.
std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    int clients = 50;
    int seconds = 60;
    // Options are read in pairs, and a final option with no value is ignored. A count below 1, or
    // text that atoi cannot parse, becomes 1.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--clients")
            clients = std::max(1, std::atoi(argv[i + 1]));
        else if (arg == "--seconds")
            seconds = std::max(1, std::atoi(argv[i + 1]));
        else {
            std::cerr << "usage: bench_service [--clients N] [--seconds S]\n";
            return 2;
        }
    }
    // Ignoring SIGPIPE makes a write to a closed connection fail instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    Service service;
    if (!service.start()) {
        std::cerr << "bench_service: the local service did not start\n";
        return 1;
    }

    // One sign-in; every client sends its session cookie.
    auto setup = service.client();
    const json login{{"email", account}, {"password", readFile(service.dir / "demo-password")}};
    const auto signedIn = setup->Post("/api/auth/login", login.dump(), "application/json");
    if (!signedIn || signedIn->status != 200) {
        std::cerr << "bench_service: signing in failed\n";
        return 1;
    }
    const std::string setCookie = signedIn->get_header_value("Set-Cookie");
    // Keeps only the name=value part before the first ';' and drops the cookie attributes.
    const httplib::Headers headers{{"Cookie", setCookie.substr(0, setCookie.find(';'))}};
    const auto layout = setup->Get("/api/layout", headers);
    if (!layout || layout->status != 200) {
        std::cerr << "bench_service: /api/layout failed\n";
        return 1;
    }
    // The user's organisation id is needed in the body that creates each saved view.
    const std::string organisationId = json::parse(layout->body)["user"]["organisationId"];

    // Each client's own saved view, written over and over.
    std::vector<std::string> views;
    // Each client gets its own view, so concurrent writes never hit the same record; index i
    // matches the client index that load passes.
    for (int i = 0; i < clients; ++i) {
        const json view{{"name", "Bench view " + std::to_string(i)},
                        {"scope", "user"},
                        {"tableKey", "bench"},
                        {"organisationId", organisationId},
                        {"config", json::object()}};
        const auto made = setup->Post("/api/data-table-presets", headers, view.dump(), "application/json");
        if (!made || made->status != 200) {
            std::cerr << "bench_service: creating a saved view failed\n";
            return 1;
        }
        views.push_back(json::parse(made->body)["data"]["id"]);
    }
    // Closes the setup connection before the timed phases begin.
    setup.reset();

    Result layouts = load(service, clients, seconds, [&](httplib::SSLClient &client, int, int64_t) {
        const auto answer = client.Get("/api/layout", headers);
        return answer && answer->status == 200;
    });
    const bool layoutsOk = report("layout", layouts, clients, seconds, service);

    Result writes = load(service, clients, seconds, [&](httplib::SSLClient &client, int i, int64_t n) {
        // The sort direction alternates with n: even requests send desc false and odd ones true,
        // so each write changes the stored config.
        const json change{{"config", {{"sorting", {{{"id", "title"}, {"desc", n % 2 == 1}}}}}}};
        const auto answer = client.Patch("/api/data-table-presets/" + views[static_cast<size_t>(i)], headers,
                                         change.dump(), "application/json");
        return answer && answer->status == 200;
    });
    const bool writesOk = report("saved-view write", writes, clients, seconds, service);
    // Both phases always run; the exit code is 0 only if both pass.
    return layoutsOk && writesOk ? 0 : 1;
}
