#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wendox::service {

// Calls sodium_init once; every other function here relies on it.
void initCrypto();

// An opaque identifier: 21 characters of the URL-safe alphabet.
std::string randomId();
// A bearer secret (session id, one-time token): 32 random bytes, URL-safe base64.
std::string randomToken();
// What is stored instead of a bearer secret: a keyed-free BLAKE2b digest in hex.
// Tokens carry 256 bits of entropy, so a fast hash is enough here.
std::string tokenDigest(std::string_view token);

// Argon2id through libsodium's self-describing hash string.
std::string hashPassword(std::string_view password);
bool verifyPassword(std::string_view hash, std::string_view password);

// The key that seals secrets the service must read back (authenticator secrets).
// It lives in its own 0600 file beside the database, so a copy of the database
// alone reveals nothing.
class SecretKey {
public:
    // Reads the key file, creating it with a fresh random key on first start.
    static SecretKey loadOrCreate(const std::filesystem::path &file);
    SecretKey(const SecretKey &) = delete;
    SecretKey &operator=(const SecretKey &) = delete;
    SecretKey(SecretKey &&other) noexcept;
    SecretKey &operator=(SecretKey &&) = delete;
    ~SecretKey();

    // XSalsa20-Poly1305 with a random nonce; the result is printable (hex).
    std::string seal(const std::vector<uint8_t> &plain) const;
    // Nothing when the sealed text was altered or sealed under another key.
    std::optional<std::vector<uint8_t>> open(std::string_view sealed) const;

private:
    SecretKey() = default;
    std::array<uint8_t, 32> m_key{};
};

std::vector<uint8_t> randomBytes(size_t count);
// RFC 4648 base32, upper case, without padding.
std::string base32Encode(const std::vector<uint8_t> &bytes);

// RFC 6238 time step (30 s) for a Unix time, and the six-digit code of a step.
int64_t totpStep(int64_t unixSeconds);
std::string totpCode(const std::vector<uint8_t> &secret, int64_t step);

} // namespace wendox::service
