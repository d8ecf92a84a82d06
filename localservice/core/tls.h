#pragma once

#include <filesystem>

namespace wendox::service {

struct TlsFiles {
    std::filesystem::path caCertificate; // ca.pem: what clients trust
    std::filesystem::path serverCertificate;
    std::filesystem::path serverKey;
};

// Creates, on first start, a local certificate authority and a server
// certificate for localhost, 127.0.0.1 and ::1 signed by it; later starts reuse
// them (a server certificate close to expiry is issued anew from the same CA).
// Private keys are written with mode 0600.
TlsFiles ensureTlsFiles(const std::filesystem::path &dataDir);

} // namespace wendox::service
