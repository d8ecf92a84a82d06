#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

namespace wendox {

// Verification of detached signatures in the minisign format with libsodium.
namespace minisign {

struct PublicKey {
    std::array<unsigned char, 8> keyId{};
    std::array<unsigned char, 32> key{};
};

// Reads the configured key: the base64 encoding of a public-key file
// ("untrusted comment: ..." then the key line), the file's text itself, or the
// bare key line. Empty when it is none of these.
std::optional<PublicKey> parsePublicKey(const QByteArray &configured, QString *error = nullptr);

// Checks `filePath` against a signature given as the signature file's text or
// its base64 encoding. Both the prehashed ("ED") and the legacy ("Ed") forms are
// accepted; the key id must match and the global signature must cover the
// trusted comment. Returns an error text, or nothing when the file verifies.
std::optional<QString> verifyFile(const PublicKey &key, const QString &filePath, const QByteArray &signature);

} // namespace minisign
} // namespace wendox
