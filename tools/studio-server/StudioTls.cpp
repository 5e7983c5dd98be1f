/*
 * Makes a two-step certificate chain in memory with OpenSSL and hands it to Qt as PEM. Two fresh
 * keys are made first, then an authority that signs itself, then a server certificate signed by
 * the authority's key. A null key or certificate ends the work with an all-null identity, so
 * callers never get half of one. The authority's private key is not returned and is freed with the
 * function, so nothing more can be signed under it.
 */
#include "StudioTls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

Key newKey() {
    return Key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
}

// The context names issuer and subject for extensions whose text refers to them. X509_add_ext()
// stores a copy, so the extension is freed here whether or not adding it worked.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

/// A certificate for `subjectKey` named `commonName`, signed by `issuerKey` (with
/// `issuer`'s name, or its own name when `issuer` is null).
Cert makeCertificate(EVP_PKEY* subjectKey, const char* commonName, X509* issuer,
                     EVP_PKEY* issuerKey, bool authority) {
    Cert cert(X509_new(), &X509_free);
    if (!cert)
        return cert;
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clears the top bit so the serial is a positive number that fits 16 bytes: a first byte of
    // 0xff becomes 0x7f.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    // Offsets are seconds from now. Starting an hour back tolerates a client whose clock runs
    // somewhat behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), subjectKey);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    // Without an issuer the certificate is its own signer, so the caller must pass the same key as
    // subjectKey and issuerKey.
    X509* signer = issuer ? issuer : cert.get();
    // Clients match the host against the subject alternative names, so the loopback address and
    // localhost are listed there and not left to the common name. The && chain stops at the first
    // extension that fails.
    const bool ok =
        authority
            ? addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
                  addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign")
            : addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
                  addExtension(cert.get(), signer, NID_subject_alt_name,
                               "IP:127.0.0.1,DNS:localhost") &&
                  addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    // Signing comes last because the signature covers every field set above; a later change would
    // invalidate it.
    if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0)
        cert.reset();
    return cert;
}

QByteArray pem(X509* cert) {
    Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_X509(bio.get(), cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The data pointer leads into the BIO's own buffer, so the bytes are copied before the BIO is
    // freed on return.
    return QByteArray(data, size);
}

QByteArray pem(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
    // No cipher is given, so the key is written unencrypted and QSslKey can read it without a
    // passphrase.
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}

} // namespace

StudioTlsIdentity StudioTlsIdentity::generate() {
    const Key authorityKey = newKey();
    const Key serverKey = newKey();
    if (!authorityKey || !serverKey)
        return StudioTlsIdentity{QSslCertificate(), QSslCertificate(), QSslKey()};
    const Cert authority = makeCertificate(authorityKey.get(), "Studio server test authority",
                                           nullptr, authorityKey.get(), true);
    if (!authority)
        return StudioTlsIdentity{QSslCertificate(), QSslCertificate(), QSslKey()};
    const Cert server =
        makeCertificate(serverKey.get(), "127.0.0.1", authority.get(), authorityKey.get(), false);
    if (!server)
        return StudioTlsIdentity{QSslCertificate(), QSslCertificate(), QSslKey()};
    return {QSslCertificate(pem(authority.get())), QSslCertificate(pem(server.get())),
            QSslKey(pem(serverKey.get()), QSsl::Ec)};
}
