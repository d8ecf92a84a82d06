/*
 * Supplies the service's random identifiers and bearer tokens, the digests stored in their place,
 * Argon2id password hashing, a file-backed key that seals secrets so they can be read back, and
 * TOTP codes. Everything here runs on libsodium, so initCrypto must succeed before any other call.
 * Hashing and verifying passwords share one process-wide semaphore, so only a few hashes run at
 * once. A SecretKey comes only from loadOrCreate and zeroes its bytes when moved from or
 * destroyed. seal and open are inverses over a hex text.
 */
#include "crypto.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <semaphore>
#include <sodium.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace wendox::service {

void initCrypto()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

std::string randomId()
{
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
    // 21 characters from a 64-letter alphabet give 126 random bits, and randombytes_uniform picks
    // each letter without modulo bias.
    std::string id(21, '\0');
    for (char &c : id)
        c = alphabet[randombytes_uniform(static_cast<uint32_t>(alphabet.size()))];
    return id;
}

std::string randomToken()
{
    std::array<unsigned char, 32> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The encoded length counts a terminating NUL, so the buffer ends one byte past the text. The
    // resize cuts at that NUL, leaving 43 characters for 32 bytes.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
    out.resize(out.find('\0'));
    return out;
}

std::string tokenDigest(std::string_view token)
{
    std::array<unsigned char, 32> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char *>(token.data()),
                       token.size(), nullptr, 0);
    // Room for 64 hex digits plus the NUL that sodium_bin2hex writes, which pop_back then drops.
    std::string hex(digest.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    hex.pop_back();
    return hex;
}

namespace {

// Each hash takes 64 MB and a core for a while: fifty people signing in at once
// take turns instead of taking gigabytes.
class HashingTurn {
public:
    HashingTurn() { slots().acquire(); }
    ~HashingTurn() { slots().release(); }
    HashingTurn(const HashingTurn &) = delete;
    HashingTurn &operator=(const HashingTurn &) = delete;

private:
    static std::counting_semaphore<> &slots()
    {
        // One slot per hardware thread, kept between 2 and 8. For example, 4 threads give 4 slots
        // and 16 give 8. A report of 0 threads still gives 2.
        static std::counting_semaphore<> turns(
            std::ptrdiff_t(std::clamp(std::thread::hardware_concurrency(), 2u, 8u)));
        return turns;
    }
};

} // namespace

std::string hashPassword(std::string_view password)
{
    // The turn is held until the function returns, including when it throws, so the 64 MB are
    // counted for the whole hash.
    const HashingTurn turn;
    std::array<char, crypto_pwhash_STRBYTES> out{};
    if (crypto_pwhash_str(out.data(), password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    // The hash string ends at a NUL inside the fixed buffer. Building from the pointer stops
    // there.
    return std::string(out.data());
}

bool verifyPassword(std::string_view hash, std::string_view password)
{
    // The verify call needs a NUL-terminated string, which a string_view does not promise. The
    // copy is made before waiting for a turn.
    const std::string h(hash);
    const HashingTurn turn;
    return crypto_pwhash_str_verify(h.c_str(), password.data(), password.size()) == 0;
}

namespace {

// Loops over short reads and EINTR. It gives false on a read error or if the file ends before
// `size` bytes.
bool readExactly(int fd, uint8_t *out, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    // The file must hold the key and nothing else.
    uint8_t extra = 0;
    return ::read(fd, &extra, 1) == 0;
}

} // namespace

SecretKey SecretKey::loadOrCreate(const std::filesystem::path &file)
{
    SecretKey key;
    // O_EXCL: two services starting on one folder must not each write their own key.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // A fresh key is drawn only by the process whose O_EXCL create succeeded.
        randombytes_buf(key.m_key.data(), key.m_key.size());
        ::fchmod(fd, 0600);
        const bool ok =
            ::write(fd, key.m_key.data(), key.m_key.size()) == static_cast<ssize_t>(key.m_key.size()) &&
            ::fsync(fd) == 0;
        ::close(fd);
        // A short or unsynced file is removed, so the next start creates a new key instead of
        // failing on a truncated one.
        if (!ok) {
            std::filesystem::remove(file);
            throw std::runtime_error("cannot write " + file.string());
        }
        return key;
    }
    // EEXIST means the key already exists, so it is read. Any other error stops the start.
    if (errno != EEXIST)
        throw std::runtime_error("cannot create " + file.string());
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot read " + file.string());
    const bool ok = readExactly(fd, key.m_key.data(), key.m_key.size());
    ::close(fd);
    if (!ok)
        throw std::runtime_error(file.string() + " does not hold a 32-byte key");
    return key;
}

SecretKey::SecretKey(SecretKey &&other) noexcept
    : m_key(other.m_key)
{
    // The source is zeroed so only one live object holds the key bytes.
    sodium_memzero(other.m_key.data(), other.m_key.size());
}

SecretKey::~SecretKey()
{
    sodium_memzero(m_key.data(), m_key.size());
}

std::string SecretKey::seal(const std::vector<uint8_t> &plain) const
{
    // Layout is nonce (24 bytes), then MAC (16), then ciphertext of the plain length. A 20-byte
    // secret gives 60 bytes, or 120 hex characters.
    std::vector<uint8_t> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    uint8_t *nonce = box.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, plain.data(), plain.size(), nonce,
                          m_key.data());
    std::string hex(box.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), box.data(), box.size());
    hex.pop_back();
    return hex;
}

std::optional<std::vector<uint8_t>> SecretKey::open(std::string_view sealed) const
{
    // An odd length, a character that is not hex, or a box shorter than nonce plus MAC all give
    // nothing before decryption is tried.
    std::vector<uint8_t> box(sealed.size() / 2);
    size_t length = 0;
    if (sealed.size() % 2 != 0 ||
        sodium_hex2bin(box.data(), box.size(), sealed.data(), sealed.size(), nullptr, &length, nullptr) !=
            0 ||
        length != box.size() || box.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    std::vector<uint8_t> plain(box.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES);
    // The MAC is checked first. An altered box or another key makes the call fail, and nothing is
    // returned.
    if (crypto_secretbox_open_easy(plain.data(), box.data() + crypto_secretbox_NONCEBYTES,
                                   box.size() - crypto_secretbox_NONCEBYTES, box.data(), m_key.data()) != 0)
        return std::nullopt;
    return plain;
}

std::vector<uint8_t> randomBytes(size_t count)
{
    std::vector<uint8_t> bytes(count);
    randombytes_buf(bytes.data(), bytes.size());
    return bytes;
}

std::string base32Encode(const std::vector<uint8_t> &bytes)
{
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    // Fewer than 5 bits stay pending after each byte, so at most 12 bits matter. The mask with 31
    // discards older bits left in the buffer. For example, 20 bytes make 160 bits, exactly 32
    // letters; 1 byte makes two letters, the last padded with two zero bits.
    for (const uint8_t byte : bytes) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            out += alphabet[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    if (bits > 0)
        out += alphabet[(buffer << (5 - bits)) & 31];
    return out;
}

int64_t totpStep(int64_t unixSeconds)
{
    // C++ division truncates toward zero, so negative times are shifted to floor. For example, -1
    // gives (-30)/30 = -1, and -30 gives -59/30 = -1.
    return unixSeconds >= 0 ? unixSeconds / 30 : (unixSeconds - 29) / 30;
}

std::string totpCode(const std::vector<uint8_t> &secret, int64_t step)
{
    // The step becomes an 8-byte big-endian counter. A negative step is carried in its
    // two's-complement form.
    std::array<uint8_t, 8> counter{};
    auto value = static_cast<uint64_t>(step);
    for (int i = 7; i >= 0; --i) {
        counter[static_cast<size_t>(i)] = static_cast<uint8_t>(value & 0xff);
        value >>= 8;
    }
    std::array<uint8_t, EVP_MAX_MD_SIZE> mac{};
    unsigned int macLength = 0;
    // SHA-1 gives 20 bytes. The check keeps the indexing of mac[19] below in range.
    if (!HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()), counter.data(), counter.size(),
              mac.data(), &macLength) ||
        macLength != 20)
        throw std::runtime_error("HMAC-SHA1 failed");
    // RFC 4226 dynamic truncation.
    const size_t offset = mac[19] & 0x0f;
    // offset is at most 15, so offset+3 is at most 18. Masking the top bit keeps the value within
    // 31 bits.
    const uint32_t binary = (static_cast<uint32_t>(mac[offset] & 0x7f) << 24) |
                            (static_cast<uint32_t>(mac[offset + 1]) << 16) |
                            (static_cast<uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
    char digits[7];
    // %06u keeps leading zeros: 42 becomes "000042". The 7-byte buffer holds six digits and the
    // NUL.
    std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(binary % 1000000));
    return std::string(digits, 6);
}

} // namespace wendox::service
