// wendox-local-service --data DIR --port N [--seed demo] [--host ADDRESS] [--no-second-factor]
//                      [--demo-identity-providers] [--faults RULES]
//
// Prints "port N" as the first line of standard output once it accepts
// connections, so scripts and tests started with --port 0 can read the port.

#include "core/service.h"

#include <csignal>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// Printed both for usage errors and for --help.
constexpr const char *usageText =
    "usage: wendox-local-service --data DIR --port N [--seed demo] [--host ADDRESS] "
    "[--no-second-factor]\n"
    "       [--demo-identity-providers] [--faults RULES]\n";

int usage(const std::string &message)
{
    std::cerr << "wendox-local-service: " << message << "\n" << usageText;
    // Exit status 2 marks command-line errors; failures at run time return 1.
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    wendox::service::Options options;
    bool havePort = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that takes a value only matches when another argument follows. Otherwise it
        // falls through to the unknown-or-incomplete branch, as a trailing "--port" does.
        const bool hasValue = i + 1 < argc;
        if (arg == "--data" && hasValue) {
            options.dataDir = argv[++i];
        } else if (arg == "--port" && hasValue) {
            try {
                size_t used = 0;
                const std::string value = argv[++i];
                // `used` catches trailing text such as "80x". stoi throws on text that is not a
                // number or on values outside int; both land in the catch below.
                options.port = std::stoi(value, &used);
                if (used != value.size() || options.port < 0 || options.port > 65535)
                    return usage("--port takes a number from 0 to 65535");
            } catch (const std::exception &) {
                return usage("--port takes a number from 0 to 65535");
            }
            havePort = true;
        } else if (arg == "--demo-identity-providers") {
            options.demoIdentityProviders = true;
        } else if (arg == "--no-second-factor") {
            options.secondFactor = false;
        } else if (arg == "--seed" && hasValue) {
            options.seed = argv[++i];
            if (options.seed != "demo")
                return usage("the only seed is \"demo\"");
        } else if (arg == "--host" && hasValue) {
            options.host = argv[++i];
        } else if (arg == "--faults" && hasValue) {
            try {
                options.faults = wendox::service::parseFaults(argv[++i]);
            } catch (const std::invalid_argument &e) {
                std::cerr << "wendox-local-service: --faults: " << e.what() << "\n"
                          << "Run wendox-local-service --help for the grammar.\n";
                return 2;
            }
        } else if (arg == "--help") {
            std::cout << usageText << "\n" << wendox::service::faultsHelp;
            return 0;
        } else {
            return usage("unknown or incomplete argument " + arg);
        }
    }
    // Checked after the loop, so the options may come in any order; port 0 passes the range check.
    if (options.dataDir.empty() || !havePort)
        return usage("--data and --port are required");

    // SIGINT and SIGTERM are taken by one thread that stops the server cleanly.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads created after this inherit the blocked mask, so SIGINT and SIGTERM stay pending for
    // sigwait in the waiter thread instead of reaching another thread.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a closed socket then returns an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        wendox::service::Service service(options);
        // bind reports the port actually bound, or a value of 0 or below on failure.
        const int port = service.bind();
        if (port <= 0) {
            std::cerr << "wendox-local-service: cannot listen on " << options.host << ':' << options.port
                      << '\n';
            return 1;
        }
        // The detached thread blocks until either stop signal arrives, then calls stop on the
        // service.
        std::thread([&service, stopSignals] {
            int received = 0;
            sigwait(&stopSignals, &received);
            service.stop();
        }).detach();
        if (!options.faults.empty())
            std::cerr << "wendox-local-service: fault mode, " << options.faults.size()
                      << (options.faults.size() == 1 ? " rule\n" : " rules\n");
        // std::endl flushes, so a script reading the pipe sees the port line at once, before
        // listen starts.
        std::cout << "port " << port << std::endl;
        return service.listen() ? 0 : 1;
    } catch (const std::exception &e) {
        std::cerr << "wendox-local-service: " << e.what() << '\n';
        return 1;
    }
}
