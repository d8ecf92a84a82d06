#include "core/crypto.h"
#include "core/service.h"
#include "modules.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <httplib.h>
#include <mutex>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wendox::service {

namespace {

// The stand-in of the error-reporting service: reports of the project
// "{project}" that name the key in DIR/report-key are appended, one JSON object
// a line, to DIR/error-reports.jsonl, where tests and the demo read them. The
// key is made at the first start; the client's reporting key is then
// "https://{key}@{host}:{port}/{project}".
std::string reportKey(const std::filesystem::path &dataDir)
{
    const auto path = dataDir / "report-key";
    if (std::ifstream in(path); in) {
        std::string key;
        std::getline(in, key);
        if (!key.empty())
            return key;
    }
    const std::string key = randomToken();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot write " + path.string());
    const std::string line = key + "\n";
    const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    if (!ok)
        throw std::runtime_error("cannot write " + path.string());
    return key;
}

// "key=K, client=..." → K.
std::string keyOf(const std::string &header)
{
    const auto start = header.find("key=");
    if (start == std::string::npos)
        return {};
    const auto end = header.find(',', start);
    return header.substr(start + 4, end == std::string::npos ? std::string::npos : end - start - 4);
}

} // namespace

void registerErrorReports(Service &service)
{
    const std::string key = reportKey(service.options().dataDir);
    const auto log = service.options().dataDir / "error-reports.jsonl";
    auto writing = std::make_shared<std::mutex>();
    service.post("/api/{project}/store/", Requirement::publicRoute(), [key, log, writing](Context &ctx) {
        const std::string given = keyOf(ctx.request.get_header_value("X-Report-Auth"));
        if (given.size() != key.size() || sodium_memcmp(given.data(), key.data(), key.size()) != 0)
            throw HttpError(401, texts::notSignedIn);
        if (ctx.request.body.empty())
            throw HttpError(400, texts::malformedJson);
        const json report = parseBodyObject(ctx.request.body);
        json line = report;
        line["project"] = ctx.param("project");
        {
            const std::lock_guard lock(*writing);
            std::ofstream out(log, std::ios::app | std::ios::binary);
            out << line.dump() << '\n';
            ::chmod(log.c_str(), 0600);
        }
        ctx.reply({{"id", report.value("event_id", std::string())}});
    });
}

} // namespace wendox::service
