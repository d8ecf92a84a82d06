#include "core/service.h"
#include "modules.h"

#include <fstream>
#include <httplib.h>
#include <sstream>

namespace wendox::service {

namespace {

// Update manifests and packages are files an operator drops into DIR/updates:
// latest.json, and the packages under DIR/updates/packages/. They are public:
// the application checks for updates before anyone signs in.
std::filesystem::path updatesDir(const Service &service)
{
    return service.options().dataDir / "updates";
}

} // namespace

void registerUpdates(Service &service)
{
    service.get("/api/desktop-updates/latest.json", Requirement::publicRoute(), [&service](Context &ctx) {
        std::ifstream in(updatesDir(service) / "latest.json", std::ios::binary);
        if (!in) {
            ctx.response.status = 204; // no update published
            return;
        }
        std::stringstream content;
        content << in.rdbuf();
        ctx.response.status = 200;
        ctx.response.set_content(content.str(), "application/json");
    });
    service.get("/api/desktop-updates/packages/{fileName}", Requirement::publicRoute(),
                [&service](Context &ctx) {
                    const auto path = updatesDir(service) / "packages" / ctx.param("fileName");
                    std::error_code error;
                    const auto size = std::filesystem::file_size(path, error);
                    if (error)
                        throw HttpError(404, texts::notFound);
                    // Streamed from disk in chunks: packages are large.
                    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
                    ctx.response.set_content_provider(
                        size, "application/octet-stream",
                        [file](size_t offset, size_t length, httplib::DataSink &sink) {
                            std::vector<char> buffer(std::min<size_t>(length, 1 << 16));
                            file->seekg(static_cast<std::streamoff>(offset));
                            file->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                            const auto n = file->gcount();
                            if (n <= 0)
                                return false;
                            sink.write(buffer.data(), static_cast<size_t>(n));
                            return true;
                        });
                });
}

} // namespace wendox::service
