// What the updater reads from outside: the update manifest, the configured
// public key and a package's minisign signature. A signature passes only when
// libsodium, given the whole package at once, agrees that it is genuine; an
// offered update is newer than the running version and comes over https.

#include "manifest.h"
#include "minisign.h"

#include <QDir>
#include <QFile>
#include <cstdint>
#include <sodium.h>

namespace {

using namespace wendox;

// A test key pair's public half (the secret one signed the seed signatures
// of corpus/updates and was then thrown away) and the package they sign.
const QByteArray publicKeyFile = "untrusted comment: minisign public key B41C6D21FC937DDC\n"
                                 "RWTcfZP8IW0ctK7iJ1hDci/QntOfgVCQ9fJwGLpeKWaodfhGqk7aIJ1N\n";
const QByteArray package = "wendox update package\n";
QString packagePath;

// libsodium's verdict on the signature line of a minisign signature text.
bool genuine(const minisign::PublicKey &key, const QByteArray &signature)
{
    QByteArray text = signature.trimmed();
    if (!text.startsWith("untrusted comment:")) {
        const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return false;
        text = decoded.decoded.trimmed();
    }
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 2)
        return false;
    const auto raw =
        QByteArray::fromBase64Encoding(lines[1].trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!raw || raw.decoded.size() != 74)
        return false;
    const auto *sig = reinterpret_cast<const unsigned char *>(raw.decoded.constData()) + 10;
    if (raw.decoded.startsWith("ED")) {
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest,
                           reinterpret_cast<const unsigned char *>(package.constData()),
                           size_t(package.size()), nullptr, 0);
        return crypto_sign_verify_detached(sig, digest, sizeof digest, key.key.data()) == 0;
    }
    return crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char *>(package.constData()),
                                       size_t(package.size()), key.key.data()) == 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (sodium_init() < 0)
        __builtin_trap();
    std::atexit([] { QFile::remove(packagePath); });
    packagePath = QDir::temp().filePath(QStringLiteral("wendox-fuzz-package-%1").arg(getpid()));
    QFile file(packagePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(package) != package.size())
        __builtin_trap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    const SemVer current = *SemVer::parse(QStringLiteral("26.12.0"));
    const ManifestOutcome outcome = evaluateManifest(200, bytes, QStringLiteral("linux-x86_64"), current);
    if (outcome.update) {
        const auto offered = SemVer::parse(outcome.update->version);
        if (!outcome.error.isEmpty() || !offered || !(*offered > current) ||
            outcome.update->url.scheme() != QLatin1String("https") || outcome.update->signature.isEmpty())
            __builtin_trap();
    }

    QString error;
    if (!minisign::parsePublicKey(bytes, &error) && error.isEmpty())
        __builtin_trap();

    static const minisign::PublicKey key = *minisign::parsePublicKey(publicKeyFile);
    if (!minisign::verifyFile(key, packagePath, bytes) && !genuine(key, bytes))
        __builtin_trap();
    return 0;
}
