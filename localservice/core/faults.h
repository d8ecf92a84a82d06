#pragma once

// Fault mode: the service misbehaves on purpose, per route, the way a hosted
// service and the network in front of it do, so the client's handling of each
// failure can be seen and tested. Off unless the service is started with
// --faults RULES; the grammar is `faultsHelp` below.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wendox::service {

inline constexpr const char *faultsHelp =
    R"(--faults RULES makes the service fail on purpose, for testing its clients.
  RULES    RULE[;RULE...]
  RULE     [METHOD ]PATTERN=FAULT[,FAULT...]
           PATTERN is a path without its query; * stands for any run of
           characters (also "/"), ? for one. METHOD (GET, POST, ...) limits the
           rule to requests of that method.
  FAULT    KIND[#COUNT]: with #COUNT only the first COUNT requests the rule
           matches get the fault, later ones are served as usual.
  KIND     latency:MS        wait MS milliseconds before serving the request
           slowupload:BPS    read the request body at BPS bytes a second (what
                             came with the head in its TLS record is read at once)
           500               answer 500 with the failure envelope; not served
           503               answer 503 with a gateway's HTML page; not served
           malformed         answer 200 with JSON cut off halfway; not served
           fail              answer 200 with success false and an error; not served
           401after:N        serve the first N requests, then answer 401 "You are
                             not signed in" to every later one
           drop              serve the request, then cut its answer off halfway
                             through the body and close the connection
  Rules are tried in order; every matching rule's latency and upload rate
  apply, and the first answer fault (500, 503, malformed, fail, 401after, drop)
  that is due decides the answer.
  Example: --faults 'POST /api/presets/*=500#1;/api/layout=latency:300'
)";

enum class FaultKind { Latency, SlowUpload, Status500, Status503, Malformed, Fail, UnauthorisedAfter, Drop };

struct Fault {
    FaultKind kind = FaultKind::Latency;
    int64_t argument = 0; // milliseconds, bytes a second or the requests served first
    int64_t count = 0;    // only the first `count` matching requests; 0 for all
};

struct FaultRule {
    std::string method; // empty: any
    std::string pattern;
    std::vector<Fault> faults;
};

// Parses RULES; throws std::invalid_argument with a message that names the part
// it cannot read.
std::vector<FaultRule> parseFaults(std::string_view text);

// What fault mode does to one request.
struct FaultPlan {
    std::chrono::milliseconds latency{0};
    int64_t uploadBytesPerSecond = 0; // 0: as fast as it comes
    std::optional<FaultKind> answer;  // the answer fault, if one is due
};

class FaultInjector {
public:
    explicit FaultInjector(std::vector<FaultRule> rules);

    // Counts the request against every rule it matches and gives its plan.
    FaultPlan plan(const std::string &method, const std::string &path);

private:
    struct Counted {
        FaultRule rule;
        int64_t seen = 0; // requests matched so far
    };
    std::mutex m_mutex;
    std::vector<Counted> m_rules;
};

// The answers of the answer faults, as status, content type and body.
struct FaultAnswer {
    int status;
    std::string contentType;
    std::string body;
};
FaultAnswer faultAnswer(FaultKind kind);

} // namespace wendox::service
