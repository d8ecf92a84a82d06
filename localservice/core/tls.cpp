/*
 * Keeps a local certificate authority and a localhost server certificate on disk, reusing them
 * from one start to the next. ensureTlsFiles reads the CA certificate and key. If either is
 * missing or unreadable, or the CA expires within 30 days, it makes a new P-256 key and a
 * self-signed CA valid for 3650 days, writes both, and deletes the server certificate. It then
 * issues a new server key and certificate when the old ones can't be read, expire within 7 days,
 * or were not signed by the current CA's key. Each OpenSSL failure becomes a runtime_error through
 * fail.
 */
#include "tls.h"

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace wendox::service {

namespace {

// The template argument is the release function. The aliases below use EVP_PKEY_free, X509_free
// and fclose, so each object is released when its owner goes out of scope, including when fail
// throws.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T *p) const
    {
        Free(p);
    }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509_free>>;
using File = std::unique_ptr<FILE, Deleter<fclose>>;

// Seconds in one day; validity periods and expiry margins are counted as days times this.
constexpr long day = 24L * 60 * 60;

[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error("TLS set-up failed: " + what);
}

File openForWrite(const std::filesystem::path &path, mode_t mode)
{
    // O_TRUNC replaces an earlier file. The mode argument only applies when the file is created,
    // so fchmod sets it on an existing file too.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        fail("cannot write " + path.string());
    ::fchmod(fd, mode);
    File f(fdopen(fd, "w"));
    // If fdopen fails, no FILE owns the descriptor yet, so it is closed by hand. On success, the
    // File deleter's fclose closes it.
    if (!f) {
        ::close(fd);
        fail("cannot write " + path.string());
    }
    return f;
}

Key newKey()
{
    Key key(EVP_EC_gen("P-256"));
    if (!key)
        fail("key generation");
    return key;
}

void addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The issuer is set so that "keyid:always" can take the authority key identifier from the
    // issuer's subject key identifier.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext || !X509_add_ext(cert, ext, -1))
        fail("certificate extension");
    X509_EXTENSION_free(ext);
}

Cert newCertificate(EVP_PKEY *key, const char *commonName, long validDays)
{
    Cert cert(X509_new());
    // The value 2 means X.509 version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    // 16 random bytes keep serials from one CA apart; clearing the top bit leaves 127 random bits.
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f; // keep the serial positive
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // notBefore is one day back, so a client whose clock runs slightly behind still accepts it;
    // notAfter is validDays from now, for example 397 days for the server.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -day);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), validDays * day);
    X509_set_pubkey(cert.get(), key);
    // Only the subject is filled in here. The caller sets the issuer and extensions and then
    // signs.
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Wendox"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName),
                               -1, -1, 0);
    return cert;
}

void writeCert(const std::filesystem::path &path, X509 *cert)
{
    File f = openForWrite(path, 0644);
    if (!PEM_write_X509(f.get(), cert))
        fail("cannot write " + path.string());
}

void writeKey(const std::filesystem::path &path, EVP_PKEY *key)
{
    File f = openForWrite(path, 0600);
    if (!PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr))
        fail("cannot write " + path.string());
}

Cert readCert(const std::filesystem::path &path)
{
    File f(fopen(path.c_str(), "r"));
    // Null when the file is missing or holds no readable PEM; callers treat both as needing a new
    // one.
    return Cert(f ? PEM_read_X509(f.get(), nullptr, nullptr, nullptr) : nullptr);
}

Key readKey(const std::filesystem::path &path)
{
    File f(fopen(path.c_str(), "r"));
    return Key(f ? PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr) : nullptr);
}

bool expiresWithin(X509 *cert, long seconds)
{
    time_t limit = time(nullptr) + seconds;
    // Negative when notAfter falls before now plus `seconds`, so an already expired certificate
    // also counts.
    return X509_cmp_time(X509_get0_notAfter(cert), &limit) < 0;
}

void issueServerCertificate(const TlsFiles &files, X509 *ca, EVP_PKEY *caKey)
{
    Key key = newKey();
    Cert cert = newCertificate(key.get(), "localhost", 397);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(ca));
    addExtension(cert.get(), ca, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), ca, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(cert.get(), ca, NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), ca, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    addExtension(cert.get(), ca, NID_subject_key_identifier, "hash");
    // Needs the CA to carry a subject key identifier, which ensureTlsFiles gives it.
    addExtension(cert.get(), ca, NID_authority_key_identifier, "keyid:always");
    if (!X509_sign(cert.get(), caKey, EVP_sha256()))
        fail("signing the server certificate");
    writeKey(files.serverKey, key.get());
    writeCert(files.serverCertificate, cert.get());
}

} // namespace

TlsFiles ensureTlsFiles(const std::filesystem::path &dataDir)
{
    const TlsFiles files{dataDir / "ca.pem", dataDir / "server.pem", dataDir / "server-key.pem"};
    const auto caKeyPath = dataDir / "ca-key.pem";

    Cert ca = readCert(files.caCertificate);
    Key caKey = readKey(caKeyPath);
    // With 30 days of margin on the CA, a new CA is made well before clients would reject the old
    // one.
    if (!ca || !caKey || expiresWithin(ca.get(), 30 * day)) {
        caKey = newKey();
        ca = newCertificate(caKey.get(), "Wendox Local Service CA", 3650);
        // Self-signed: issuer equals subject. pathlen:0 lets this CA sign end-entity certificates
        // only.
        X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
        addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
        if (!X509_sign(ca.get(), caKey.get(), EVP_sha256()))
            fail("signing the CA certificate");
        writeKey(caKeyPath, caKey.get());
        writeCert(files.caCertificate, ca.get());
        // Forces the check below to fail, so the server certificate is issued again from the new
        // CA.
        std::filesystem::remove(files.serverCertificate);
    }

    Cert server = readCert(files.serverCertificate);
    const bool serverUsable = server && readKey(files.serverKey) && !expiresWithin(server.get(), 7 * day) &&
                              X509_verify(server.get(), X509_get0_pubkey(ca.get())) == 1;
    if (!serverUsable)
        issueServerCertificate(files, ca.get(), caKey.get());
    return files;
}

} // namespace wendox::service
