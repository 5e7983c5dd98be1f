/*
 * Wraps OpenSSL's EVP, HMAC and random calls in functions that take and return QByteArray. Sizes
 * and counts are checked before the library is called where a wrong one could make it read or
 * write past a buffer, and a failed call gives an empty result instead of partial output. Both AES
 * entry points go through one helper that differs only in a direction flag. No state is kept
 * between calls: the cipher context lives for a single call.
 */
#include "kit/security/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <memory>

namespace kit {

namespace {

const unsigned char* bytesOf(const QByteArray& a) {
    return reinterpret_cast<const unsigned char*>(a.constData());
}

unsigned char* bytesOf(QByteArray& a) {
    return reinterpret_cast<unsigned char*>(a.data());
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Runs the whole input through one cipher context, in the direction given by `encrypt`. OpenSSL
// gets bare pointers for the key and IV and reads 32 and 16 bytes from them, so their sizes are
// checked first.
std::optional<QByteArray> aes256Cbc(const QByteArray& key, const QByteArray& iv,
                                    const QByteArray& input, bool encrypt) {
    if (key.size() != Crypto::Aes256KeySize || iv.size() != Crypto::AesBlockSize)
        return std::nullopt;
    // Padding always adds at least one byte, so even an empty plaintext encrypts to 16 bytes; a
    // ciphertext is therefore never empty and always whole blocks.
    if (!encrypt && (input.isEmpty() || input.size() % Crypto::AesBlockSize != 0))
        return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, bytesOf(key), bytesOf(iv),
                                  encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // One spare block covers the padding: 20 bytes of plaintext get a 36-byte buffer, fill 32 of
    // it and are truncated to that.
    QByteArray out(input.size() + Crypto::AesBlockSize, Qt::Uninitialized);
    int written = 0;
    int last = 0;
    const bool ok = EVP_CipherUpdate(ctx.get(), bytesOf(out), &written, bytesOf(input),
                                     int(input.size())) == 1 &&
                    EVP_CipherFinal_ex(ctx.get(), bytesOf(out) + written, &last) == 1;
    // When decrypting, the update step may already have written plaintext before the final step
    // rejects the padding, so the buffer is wiped before it is dropped.
    if (!ok) {
        Crypto::wipe(out);
        return std::nullopt;
    }
    out.truncate(written + last);
    return out;
}

} // namespace

std::optional<QByteArray> Crypto::randomBytes(int count) {
    if (count < 0)
        return std::nullopt;
    // A count of zero skips the generator and succeeds with an empty array.
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(bytesOf(out), count) != 1)
        return std::nullopt;
    return out;
}

QByteArray Crypto::sha256(const QByteArray& data) {
    QByteArray out(Sha256Size, Qt::Uninitialized);
    unsigned int size = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), bytesOf(out), &size, EVP_sha256(),
                   nullptr) != 1)
        return {};
    return out;
}

std::optional<QByteArray> Crypto::hmacSha256(const QByteArray& key, const QByteArray& data) {
    QByteArray out(Sha256Size, Qt::Uninitialized);
    unsigned int size = 0;
    // HMAC() refuses a null key pointer even with length 0.
    static const unsigned char emptyKey = 0;
    if (!HMAC(EVP_sha256(), key.isEmpty() ? &emptyKey : bytesOf(key), int(key.size()),
              bytesOf(data), size_t(data.size()), bytesOf(out), &size) ||
        size != unsigned(Sha256Size))
        return std::nullopt;
    return out;
}

std::optional<QByteArray> Crypto::pbkdf2(const QByteArray& password, const QByteArray& salt,
                                         int rounds, int keyLength, Digest digest) {
    if (rounds < 1 || keyLength < 1)
        return std::nullopt;
    QByteArray out(keyLength, Qt::Uninitialized);
    const EVP_MD* md = digest == Digest::Sha1 ? EVP_sha1() : EVP_sha256();
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), bytesOf(salt),
                          int(salt.size()), rounds, md, keyLength, bytesOf(out)) != 1) {
        wipe(out);
        return std::nullopt;
    }
    return out;
}

std::optional<QByteArray> Crypto::aes256CbcEncrypt(const QByteArray& key, const QByteArray& iv,
                                                   const QByteArray& plaintext) {
    return aes256Cbc(key, iv, plaintext, true);
}

std::optional<QByteArray> Crypto::aes256CbcDecrypt(const QByteArray& key, const QByteArray& iv,
                                                   const QByteArray& ciphertext) {
    return aes256Cbc(key, iv, ciphertext, false);
}

bool Crypto::constantTimeEqual(const QByteArray& a, const QByteArray& b) {
    // Only the length is given away by this early return; CRYPTO_memcmp needs equal sizes and
    // takes the same time wherever the bytes differ.
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

// data() detaches a shared array first, so other QByteArrays sharing the bytes keep theirs.
// OPENSSL_cleanse is used because a plain memset just before the memory is released may be
// optimised away.
void Crypto::wipe(QByteArray& bytes) {
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

} // namespace kit
