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
    const auto decoded = QByteArray::fromBase64Encoding(trimmed, QByteArray::AbortOnBase64DecodingErrors);
    if (decoded && decoded.decoded.trimmed().startsWith("untrusted comment:"))
        return decoded.decoded.trimmed();
    return trimmed;
}

QList<QByteArray> lines(const QByteArray &text)
{
    QList<QByteArray> out;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        out << line;
    }
    return out;
}

std::optional<QByteArray> decode(const QByteArray &base64, qsizetype expectedSize)
{
    const auto r = QByteArray::fromBase64Encoding(base64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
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
    static const bool ready = sodium_init() >= 0;
    return ready;
}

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
    const bool prehashed = algorithm == "ED";
    if (!prehashed && algorithm != "Ed")
        return QStringLiteral("The update signature uses an unsupported algorithm");
    if (std::memcmp(bytes(*sig) + 2, key.keyId.data(), key.keyId.size()) != 0)
        return QStringLiteral("The update was signed with a different key");

    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The downloaded update could not be read");
    const unsigned char *signatureBytes = bytes(*sig) + 10;
    bool valid = false;
    if (prehashed) {
        // Stream the package through BLAKE2b-512, so its size does not matter.
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
        QByteArray chunk(1 << 16, Qt::Uninitialized);
        for (qint64 n; (n = file.read(chunk.data(), chunk.size())) > 0;)
            crypto_generichash_update(&state, bytes(chunk), static_cast<unsigned long long>(n));
        if (file.error() != QFile::NoError)
            return QStringLiteral("The downloaded update could not be read");
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash_final(&state, digest.data(), digest.size());
        valid =
            crypto_sign_verify_detached(signatureBytes, digest.data(), digest.size(), key.key.data()) == 0;
    } else {
        const QByteArray content = file.readAll();
        if (file.error() != QFile::NoError)
            return QStringLiteral("The downloaded update could not be read");
        valid =
            crypto_sign_verify_detached(signatureBytes, bytes(content),
                                        static_cast<unsigned long long>(content.size()), key.key.data()) == 0;
    }
    if (!valid)
        return QStringLiteral("The update signature does not match the package");

    // The global signature binds the trusted comment to the signature.
    const QByteArray trustedComment = text[2].mid(qsizetype(sizeof("trusted comment: ") - 1));
    const QByteArray signedText = sig->mid(10, 64) + trustedComment;
    if (crypto_sign_verify_detached(bytes(*globalSig), bytes(signedText),
                                    static_cast<unsigned long long>(signedText.size()), key.key.data()) != 0)
        return QStringLiteral("The trusted comment of the update signature was altered");
    return std::nullopt;
}

} // namespace wendox::minisign
