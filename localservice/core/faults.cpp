/*
 * Turns the --faults text into rules, and each request into a plan of what to do to it.
 * parseFaults splits RULES on ';'. It splits each rule on '=' into an optional method, a path
 * pattern and a ','-separated list of faults, and throws std::invalid_argument for anything it
 * cannot read. FaultInjector keeps one counter per rule under a mutex, so plan can be called from
 * many request threads. Each matching request raises that counter, and the counter decides whether
 * #COUNT and 401after faults are still due or already due. faultAnswer gives the fixed status,
 * content type and body of the faults that replace the answer.
 */
#include "faults.h"

#include "envelope.h"

#include <algorithm>
#include <fnmatch.h>
#include <stdexcept>

namespace wendox::service {

namespace {

// Strips only spaces and tabs at both ends; for example " GET /a " becomes "GET /a".
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Always gives at least one part and keeps empty ones: "a,,b" gives "a", "" and "b", and "" gives
// one empty part, which the callers then refuse.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

// Every parsing problem is reported through this exception; parseFaults catches it per rule to add
// the rule's text.
[[noreturn]] void refuse(const std::string &message)
{
    throw std::invalid_argument(message);
}

int64_t number(std::string_view text, std::string_view what, int64_t least, int64_t most)
{
    // Only digits, at most nine of them, so std::stoll cannot overflow, and signs, spaces or "1e3"
    // are refused before the range check.
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        refuse(std::string(what) + " takes a number, not \"" + std::string(text) + "\"");
    const int64_t value = std::stoll(std::string(text));
    if (value < least || value > most)
        refuse(std::string(what) + " takes a number from " + std::to_string(least) + " to " +
               std::to_string(most));
    return value;
}

struct KindName {
    std::string_view name;
    FaultKind kind;
    bool takesArgument;
};

constexpr KindName kindNames[] = {
    {"latency", FaultKind::Latency, true},
    {"slowupload", FaultKind::SlowUpload, true},
    {"500", FaultKind::Status500, false},
    {"503", FaultKind::Status503, false},
    {"malformed", FaultKind::Malformed, false},
    {"fail", FaultKind::Fail, false},
    {"401after", FaultKind::UnauthorisedAfter, true},
    {"drop", FaultKind::Drop, false},
};

Fault parseFault(std::string_view text)
{
    Fault fault;
    // The count is split off first, so "500#1" gives count 1 and name "500", and "latency:300#2"
    // leaves "latency:300" to be parsed for its argument.
    const size_t hash = text.find('#');
    if (hash != std::string_view::npos) {
        fault.count = number(text.substr(hash + 1), "#COUNT", 1, 1'000'000'000);
        text = text.substr(0, hash);
    }
    const size_t colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    const auto known = std::find_if(std::begin(kindNames), std::end(kindNames),
                                    [&](const KindName &k) { return k.name == name; });
    if (known == std::end(kindNames))
        refuse("unknown fault \"" + std::string(name) + "\"");
    fault.kind = known->kind;
    // A kind without an argument refuses any colon, even a bare "500:".
    if (!known->takesArgument) {
        if (colon != std::string_view::npos)
            refuse("the fault \"" + std::string(name) + "\" takes no argument");
        return fault;
    }
    if (colon == std::string_view::npos)
        refuse("the fault \"" + std::string(name) + "\" needs an argument (" + std::string(name) + ":N)");
    const std::string_view argument = text.substr(colon + 1);
    switch (fault.kind) {
    case FaultKind::Latency:
        // Within the time the service gives a request.
        fault.argument = number(argument, "latency", 0, 60'000);
        break;
    case FaultKind::SlowUpload:
        fault.argument = number(argument, "slowupload", 1, 1'000'000'000);
        break;
    // Only 401after reaches here; its N may be 0, so every matching request is answered 401.
    default:
        fault.argument = number(argument, std::string(name), 0, 1'000'000'000);
        break;
    }
    return fault;
}

FaultRule parseRule(std::string_view text)
{
    // The first '=' separates target from faults; for example "POST /api/x=500" gives method POST
    // and pattern /api/x.
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        refuse("the rule \"" + std::string(text) + "\" has no \"=\"");
    FaultRule rule;
    std::string_view target = trimmed(text.substr(0, equals));
    // A space in the trimmed target separates the method; without one the rule matches any method.
    const size_t space = target.find(' ');
    if (space != std::string_view::npos) {
        rule.method = target.substr(0, space);
        target = trimmed(target.substr(space + 1));
        static constexpr std::string_view methods[] = {"GET", "POST", "PUT", "PATCH", "DELETE"};
        if (std::find(std::begin(methods), std::end(methods), rule.method) == std::end(methods))
            refuse("unknown method \"" + rule.method + "\"");
    }
    // A '?' would start a query, and space or tab cannot appear in the request path, so such
    // patterns are refused.
    if (target.empty() || target.front() != '/' || target.find_first_of(" \t?") != std::string_view::npos)
        refuse("the pattern \"" + std::string(target) + "\" is not a path starting with \"/\"");
    rule.pattern = target;
    for (std::string_view part : split(text.substr(equals + 1), ',')) {
        part = trimmed(part);
        if (part.empty())
            refuse("the rule \"" + std::string(text) + "\" has an empty fault");
        rule.faults.push_back(parseFault(part));
    }
    return rule;
}

} // namespace

std::vector<FaultRule> parseFaults(std::string_view text)
{
    std::vector<FaultRule> rules;
    // A trailing or doubled ';' makes an empty rule, which is refused.
    for (std::string_view part : split(text, ';')) {
        part = trimmed(part);
        if (part.empty())
            refuse("empty rule in \"" + std::string(text) + "\"");
        try {
            rules.push_back(parseRule(part));
        } catch (const std::invalid_argument &e) {
            refuse(std::string(e.what()) + " in the rule \"" + std::string(part) + "\"");
        }
    }
    return rules;
}

FaultInjector::FaultInjector(std::vector<FaultRule> rules)
{
    for (FaultRule &rule : rules)
        m_rules.push_back({std::move(rule), 0});
}

FaultPlan FaultInjector::plan(const std::string &method, const std::string &path)
{
    FaultPlan plan;
    const std::lock_guard lock(m_mutex);
    for (Counted &counted : m_rules) {
        const FaultRule &rule = counted.rule;
        if ((!rule.method.empty() && rule.method != method) ||
            fnmatch(rule.pattern.c_str(), path.c_str(), 0) != 0)
            continue;
        // The counter rises once per matching request, not once per fault, and all of the rule's
        // faults share it. With "500#1", request 1 sees 1 and gets 500; request 2 sees 2, which is
        // over 1, so it is served.
        const int64_t seen = ++counted.seen;
        for (const Fault &fault : rule.faults) {
            if (fault.count > 0 && seen > fault.count)
                continue;
            switch (fault.kind) {
            // The latencies of every matching rule and fault add up.
            case FaultKind::Latency:
                plan.latency += std::chrono::milliseconds(fault.argument);
                break;
            case FaultKind::SlowUpload:
                // Arguments are at least 1, so 0 means no rate has been set yet; the slowest rate
                // among the due faults wins.
                plan.uploadBytesPerSecond = plan.uploadBytesPerSecond == 0
                                                ? fault.argument
                                                : std::min(plan.uploadBytesPerSecond, fault.argument);
                break;
            case FaultKind::UnauthorisedAfter:
                // With 401after:2, requests 1 and 2 are served; from request 3 on, seen exceeds 2
                // and the answer is 401.
                if (!plan.answer && seen > fault.argument)
                    plan.answer = fault.kind;
                break;
            default:
                // The first answer fault that is due, in rule order and then fault order, decides,
                // and later ones are ignored; drop is also chosen here.
                if (!plan.answer)
                    plan.answer = fault.kind;
                break;
            }
        }
    }
    return plan;
}

FaultAnswer faultAnswer(FaultKind kind)
{
    // Drop, Latency and SlowUpload have no fixed answer and reach the logic_error.
    switch (kind) {
    case FaultKind::Status500:
        return {500, "application/json", failure(texts::internalError).dump()};
    case FaultKind::Status503:
        // What a gateway in front of a hosted service answers while it is down.
        return {503, "text/html",
                "<html><head><title>503 Service Temporarily Unavailable</title></head><body>"
                "<center><h1>503 Service Temporarily Unavailable</h1></center></body></html>\n"};
    case FaultKind::Malformed:
        // The body stops inside a string, so no JSON parser accepts it.
        return {200, "application/json", R"({"success": true, "data": {"items": [{"id": ")"};
    case FaultKind::Fail:
        return {200, "application/json", failure("The service could not complete the request").dump()};
    case FaultKind::UnauthorisedAfter:
        return {401, "application/json", failure(texts::notSignedIn).dump()};
    default:
        throw std::logic_error("this fault has no answer of its own");
    }
}

} // namespace wendox::service
