#pragma once

#include <string>
#include <string_view>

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

} // namespace wendox::service
