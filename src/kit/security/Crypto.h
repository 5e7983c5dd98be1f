#pragma once

#include <QByteArray>

#include <optional>

namespace kit {

/// Cryptographic primitives over OpenSSL's libcrypto. Every function is thread-safe and
/// reports a failure of the library as an empty optional (or false); none of them logs.
class Crypto {
public:
    enum class Digest { Sha1, Sha256 };

    static constexpr int Aes256KeySize = 32;
    static constexpr int AesBlockSize = 16;
    static constexpr int Sha256Size = 32;

    /// `count` bytes from the system's secure random source.
    static std::optional<QByteArray> randomBytes(int count);

    static QByteArray sha256(const QByteArray& data);
    static std::optional<QByteArray> hmacSha256(const QByteArray& key, const QByteArray& data);

    /// PBKDF2 with HMAC over `digest` as its pseudo-random function.
    static std::optional<QByteArray> pbkdf2(const QByteArray& password, const QByteArray& salt,
                                            int rounds, int keyLength, Digest digest);

    /// AES-256 in CBC mode with PKCS#7 padding. The key is 32 bytes, the IV 16.
    static std::optional<QByteArray> aes256CbcEncrypt(const QByteArray& key, const QByteArray& iv,
                                                      const QByteArray& plaintext);
    /// Nothing when the key or IV has the wrong size, the ciphertext is not a whole number
    /// of blocks or the padding is wrong.
    static std::optional<QByteArray> aes256CbcDecrypt(const QByteArray& key, const QByteArray& iv,
                                                      const QByteArray& ciphertext);

    /// Compares in time that depends only on the length, never on the contents.
    static bool constantTimeEqual(const QByteArray& a, const QByteArray& b);

    /// Overwrites the bytes (in this copy) and empties the array.
    static void wipe(QByteArray& bytes);
};

/// Key material that is wiped when it goes out of scope.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { Crypto::wipe(m_bytes); }

    const QByteArray& bytes() const { return m_bytes; }
    bool isEmpty() const { return m_bytes.isEmpty(); }

private:
    QByteArray m_bytes;
};

} // namespace kit
