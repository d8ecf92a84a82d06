/*
 * Reads minisign public keys and verifies a downloaded file against a minisign signature with
 * libsodium. Key and signature texts both pass through fileText and lines, so they may be given
 * raw or base64-wrapped, with LF or CRLF endings, and decode insists on exact byte counts.
 * verifyFile checks the layout, algorithm tag and key id first. It then streams the file once, in
 * 64 KiB chunks, into either BLAKE2b-512 or Ed25519Check, and last verifies the global signature
 * over the signature and the trusted comment.
 */
#include "minisign.h"

#include <QFile>
#include <sodium.h>

namespace wendox::minisign {

namespace {

// The text of a key or signature file, whether given as is or base64-encoded.
QByteArray fileText(const QByteArray &given)
{
    const QByteArray trimmed = given.trimmed();
    if (trimmed.startsWith("untrusted comment:"))
        return trimmed;
    // A bare base64 key line also decodes here, but its bytes lack the comment prefix, so the
    // trimmed input is returned unchanged below.
    const auto decoded = QByteArray::fromBase64Encoding(trimmed, QByteArray::AbortOnBase64DecodingErrors);
    if (decoded && decoded.decoded.trimmed().startsWith("untrusted comment:"))
        return decoded.decoded.trimmed();
    return trimmed;
}

QList<QByteArray> lines(const QByteArray &text)
{
    QList<QByteArray> out;
    for (QByteArray line : text.split('\n')) {
        // Dropping a trailing carriage return lets files with CRLF endings split into the same
        // lines.
        if (line.endsWith('\r'))
            line.chop(1);
        out << line;
    }
    return out;
}

std::optional<QByteArray> decode(const QByteArray &base64, qsizetype expectedSize)
{
    const auto r = QByteArray::fromBase64Encoding(base64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    // Sizes are exact: 42 for a key (2 algorithm, 8 key id, 32 key), 74 for a signature line, 64
    // for a global signature.
    if (!r || r.decoded.size() != expectedSize)
        return std::nullopt;
    return r.decoded;
}

const unsigned char *bytes(const QByteArray &a)
{
    return reinterpret_cast<const unsigned char *>(a.constData());
}

bool ensureSodium()
{
    // The static is initialised once per process; sodium_init reports failure with a negative
    // value and an earlier initialisation with 1.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Verifies an Ed25519 signature over a message that arrives in pieces. The
// check is the one crypto_sign_verify_detached makes: with h = SHA-512(R || A ||
// message) reduced mod L, [s]B - [h]A must encode to R; s must be below L and
// neither R nor A of small order.
class Ed25519Check {
public:
    // The SHA-512 input starts with R (the signature's first 32 bytes) and A, so the message
    // chunks fed to update only need appending.
    Ed25519Check(const unsigned char *signature, const unsigned char *publicKey)
    {
        std::copy_n(signature, 64, m_signature.begin());
        std::copy_n(publicKey, 32, m_publicKey.begin());
        crypto_hash_sha512_init(&m_hash);
        crypto_hash_sha512_update(&m_hash, m_signature.data(), 32);
        crypto_hash_sha512_update(&m_hash, m_publicKey.data(), 32);
    }

    void update(const unsigned char *data, unsigned long long size)
    {
        crypto_hash_sha512_update(&m_hash, data, size);
    }

    // Finalises the hash, so it is called once, after every chunk has gone through update.
    bool passes()
    {
        const unsigned char *r = m_signature.data();
        const unsigned char *s = m_signature.data() + 32;
        if (!crypto_core_ed25519_is_valid_point(r) || !crypto_core_ed25519_is_valid_point(m_publicKey.data()))
            return false;
        // s is canonical when reducing it mod L changes nothing.
        std::array<unsigned char, 64> wide{};
        // The reduce call reads 64 bytes, so s fills the low half and the high half stays zero.
        std::copy_n(s, 32, wide.begin());
        std::array<unsigned char, 32> reduced{};
        crypto_core_ed25519_scalar_reduce(reduced.data(), wide.data());
        if (sodium_memcmp(reduced.data(), s, 32) != 0)
            return false;
        std::array<unsigned char, 64> digest{};
        crypto_hash_sha512_final(&m_hash, digest.data());
        std::array<unsigned char, 32> h{};
        crypto_core_ed25519_scalar_reduce(h.data(), digest.data());
        std::array<unsigned char, 32> sB{};
        std::array<unsigned char, 32> hA{};
        std::array<unsigned char, 32> expectedR{};
        // Any failing step, including a result the noclamp multiplications refuse, rejects the
        // signature.
        if (crypto_scalarmult_ed25519_base_noclamp(sB.data(), s) != 0 ||
            crypto_scalarmult_ed25519_noclamp(hA.data(), h.data(), m_publicKey.data()) != 0 ||
            crypto_core_ed25519_sub(expectedR.data(), sB.data(), hA.data()) != 0)
            return false;
        // Compared with sodium_memcmp, which takes the same time whatever bytes differ.
        return sodium_memcmp(expectedR.data(), r, 32) == 0;
    }

private:
    std::array<unsigned char, 64> m_signature{};
    std::array<unsigned char, 32> m_publicKey{};
    crypto_hash_sha512_state m_hash{};
};

} // namespace

std::optional<PublicKey> parsePublicKey(const QByteArray &configured, QString *error)
{
    const auto fail = [&](const char *why) -> std::optional<PublicKey> {
        if (error)
            *error = QString::fromLatin1(why);
        return std::nullopt;
    };
    const QList<QByteArray> text = lines(fileText(configured));
    QByteArray keyLine;
    // With a comment line the key is on the second line, and a single line is the bare key; any
    // other shape leaves keyLine to fail the size check.
    if (text.size() >= 2 && text[0].startsWith("untrusted comment:"))
        keyLine = text[1];
    else if (text.size() == 1)
        keyLine = text[0];
    const auto raw = decode(keyLine, 42);
    if (!raw)
        return fail("The update public key is not a valid minisign public key");
    if (!raw->startsWith("Ed"))
        return fail("The update public key uses an unsupported signature algorithm");
    PublicKey key;
    // Bytes 2 to 9 are the key id and bytes 10 to 41 the Ed25519 key.
    std::copy_n(bytes(*raw) + 2, 8, key.keyId.begin());
    std::copy_n(bytes(*raw) + 10, 32, key.key.begin());
    return key;
}

std::optional<QString> verifyFile(const PublicKey &key, const QString &filePath, const QByteArray &signature)
{
    if (!ensureSodium())
        return QStringLiteral("The signature library could not be initialised");
    const QList<QByteArray> text = lines(fileText(signature));
    // untrusted comment, signature, trusted comment, global signature
    if (text.size() < 4 || !text[0].startsWith("untrusted comment:") ||
        !text[2].startsWith("trusted comment: "))
        return QStringLiteral("The update signature is not in the minisign format");
    const auto sig = decode(text[1], 74);
    const auto globalSig = decode(text[3], 64);
    if (!sig || !globalSig)
        return QStringLiteral("The update signature is not in the minisign format");
    const QByteArray algorithm = sig->left(2);
    // "ED" signs a BLAKE2b-512 digest of the file; "Ed" signs the file's bytes directly.
    const bool prehashed = algorithm == "ED";
    if (!prehashed && algorithm != "Ed")
        return QStringLiteral("The update signature uses an unsupported algorithm");
    // The key id is matched before the file is opened, so a package signed with another key fails
    // without being read.
    if (std::memcmp(bytes(*sig) + 2, key.keyId.data(), key.keyId.size()) != 0)
        return QStringLiteral("The update was signed with a different key");

    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The downloaded update could not be read");
    // The 64 signature bytes follow the 2-byte algorithm tag and the 8-byte key id.
    const unsigned char *signatureBytes = bytes(*sig) + 10;
    // Either form reads the package once, a chunk at a time, so its size does not matter.
    const auto readEach = [&file](const auto &use) {
        QByteArray chunk(1 << 16, Qt::Uninitialized);
        // The loop stops at 0 for end of file or -1 for an error; file.error then tells the two
        // apart.
        for (qint64 n; (n = file.read(chunk.data(), chunk.size())) > 0;)
            use(bytes(chunk), static_cast<unsigned long long>(n));
        return file.error() == QFile::NoError;
    };
    bool valid = false;
    if (prehashed) {
        // The signature covers the package's BLAKE2b-512 digest.
        crypto_generichash_state state;
        // No key and the largest output size give unkeyed BLAKE2b with a 64-byte digest.
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
        if (!readEach([&](const unsigned char *data, unsigned long long size) {
                crypto_generichash_update(&state, data, size);
            }))
            return QStringLiteral("The downloaded update could not be read");
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash_final(&state, digest.data(), digest.size());
        valid =
            crypto_sign_verify_detached(signatureBytes, digest.data(), digest.size(), key.key.data()) == 0;
    } else {
        // The signature covers the package itself: Ed25519's own check, with
        // the message hashed as it streams past instead of held whole.
        Ed25519Check check(signatureBytes, key.key.data());
        if (!readEach([&](const unsigned char *data, unsigned long long size) { check.update(data, size); }))
            return QStringLiteral("The downloaded update could not be read");
        valid = check.passes();
    }
    if (!valid)
        return QStringLiteral("The update signature does not match the package");

    // The global signature binds the trusted comment to the signature.
    const QByteArray trustedComment = text[2].mid(qsizetype(sizeof("trusted comment: ") - 1));
    // The global signature covers the 64 raw signature bytes followed by the trusted comment text.
    const QByteArray signedText = sig->mid(10, 64) + trustedComment;
    if (crypto_sign_verify_detached(bytes(*globalSig), bytes(signedText),
                                    static_cast<unsigned long long>(signedText.size()), key.key.data()) != 0)
        return QStringLiteral("The trusted comment of the update signature was altered");
    return std::nullopt;
}

} // namespace wendox::minisign
