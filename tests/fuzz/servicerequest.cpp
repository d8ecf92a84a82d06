// The local service's request handling in process: each input is the bytes a
// client sends (request line, headers, body), served by the service's own
// parser, checks, router and handlers over a demo database, without a socket.
// "@SESSION@" in an input stands for the session of the signed-in demo owner,
// so inputs reach the handlers behind the sign-in too.
//
// Every answer is a well-formed HTTP answer; a JSON answer is the whole
// envelope with `success`; and no request makes the service fail with a 500.

#include "core/seed.h"
#include "core/service.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace wendox::service;

std::unique_ptr<Service> service;
std::filesystem::path dataDir;
std::string session;

std::string body(const std::string &answer)
{
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

int status(const std::string &answer)
{
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12)
        return 0;
    return std::atoi(answer.substr(9, 3).c_str());
}

void signIn()
{
    std::ifstream file(dataDir / "demo-password");
    std::string password;
    std::getline(file, password);
    const std::string credentials = json{{"email", demoAccount}, {"password", password}}.dump();
    const std::string answer = service->serveBytes(
        "POST /api/auth/login HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        std::to_string(credentials.size()) + "\r\n\r\n" + credentials);
    const std::string name = std::string(sessionCookie) + "=";
    const size_t at = answer.find("Set-Cookie: " + name);
    if (status(answer) != 200 || at == std::string::npos) {
        std::fprintf(stderr, "the demo owner could not sign in:\n%s\n", answer.c_str());
        std::abort();
    }
    const size_t start = at + 12 + name.size();
    session = answer.substr(start, answer.find(';', start) - start);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // In memory where there is a tmpfs: every request writes to the request log.
    const std::filesystem::path base = access("/dev/shm", W_OK) == 0 ? std::filesystem::path("/dev/shm")
                                                                     : std::filesystem::temp_directory_path();
    dataDir = base / ("wendox-fuzz-service-" + std::to_string(getpid()));
    std::filesystem::remove_all(dataDir);
    std::atexit([] {
        service.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dataDir, ignored);
    });
    Options options;
    options.dataDir = dataDir;
    options.port = 0;
    options.seed = "demo";
    service = std::make_unique<Service>(options);
    signIn();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string request(reinterpret_cast<const char *>(data), size);
    for (size_t at = 0; (at = request.find("@SESSION@", at)) != std::string::npos; at += session.size())
        request.replace(at, 9, session);

    std::string answer = service->serveBytes(request);
    // "Expect: 100-continue" is answered first with an interim answer.
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    if (answer.rfind(interim, 0) == 0)
        answer.erase(0, interim.size());
    if (answer.empty())
        return 0; // the connection was dropped without an answer
    const int code = status(answer);
    if (code < 100 || code > 599 || answer.find("\r\n\r\n") == std::string::npos)
        __builtin_trap();
    if (code == 500) {
        std::fprintf(stderr, "answered 500:\n%s\n", answer.c_str());
        __builtin_trap();
    }
    const std::string text = body(answer);
    if (!text.empty() && answer.find("\r\nContent-Type: application/json") != std::string::npos) {
        const json envelope = json::parse(text, nullptr, false);
        if (!envelope.is_object() || !envelope.contains("success") || !envelope["success"].is_boolean() ||
            envelope["success"].get<bool>() != (code < 400))
            __builtin_trap();
    }
    return 0;
}
