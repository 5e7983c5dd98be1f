/*
 * Builds and opens password-encrypted blobs with an encrypt-then-MAC scheme. Two keys are derived
 * from one password through separate salts: one encrypts, the other signs the header and
 * ciphertext. Opening goes the other way round: header and length, then the HMAC, and only then
 * the decryption, so altered data never reaches the cipher. Each failure leaves through one helper
 * that fills the caller's optional Error, and the derived keys are held in SecretBytes, which
 * wipes them on every return path.
 */
#include "kit/security/EncryptedBlob.h"

#include "kit/security/Crypto.h"

namespace kit {

const QString EncryptedBlob::ErrorDomain = QStringLiteral("kit.security.EncryptedBlob");
const QString EncryptedBlob::UnknownHeaderMessage = QStringLiteral("Unknown header");
const QString EncryptedBlob::HmacMismatchMessage = QStringLiteral("HMAC Mismatch");
const QString EncryptedBlob::InvalidLengthMessage = QStringLiteral("Invalid length");
const QString EncryptedBlob::DecryptionFailedMessage = QStringLiteral("Decryption failed");
const QString EncryptedBlob::EncryptionFailedMessage = QStringLiteral("Encryption failed");

namespace {

// Returns nullopt so that a caller can set the error and leave in one statement. The code is 0 for
// every failure; only the message tells them apart.
std::nullopt_t fail(Error* error, const QString& message) {
    if (error)
        *error = Error{EncryptedBlob::ErrorDomain, 0, message};
    return std::nullopt;
}

// A failed derivation becomes an empty key, which callers must test with isEmpty before using it.
SecretBytes deriveKey(const QByteArray& password, const QByteArray& salt) {
    return SecretBytes(Crypto::pbkdf2(password, salt, EncryptedBlob::Rounds, EncryptedBlob::KeySize,
                                      Crypto::Digest::Sha1)
                           .value_or(QByteArray()));
}

} // namespace

std::optional<QByteArray> EncryptedBlob::encrypt(const QByteArray& plaintext,
                                                 const QByteArray& password, Error* error) {
    // A single draw of 32 bytes is cut into the encryption salt (bytes 0 to 7), the HMAC salt (8
    // to 15) and the IV (16 to 31).
    const auto random = Crypto::randomBytes(SaltSize + SaltSize + IvSize);
    if (!random)
        return fail(error, EncryptionFailedMessage);
    return encrypt(plaintext, password, random->first(SaltSize), random->sliced(SaltSize, SaltSize),
                   random->sliced(2 * SaltSize), error);
}

std::optional<QByteArray> EncryptedBlob::encrypt(const QByteArray& plaintext,
                                                 const QByteArray& password,
                                                 const QByteArray& encryptionSalt,
                                                 const QByteArray& hmacSalt, const QByteArray& iv,
                                                 Error* error) {
    if (encryptionSalt.size() != SaltSize || hmacSalt.size() != SaltSize || iv.size() != IvSize)
        return fail(error, EncryptionFailedMessage);
    const SecretBytes encryptionKey = deriveKey(password, encryptionSalt);
    const SecretBytes hmacKey = deriveKey(password, hmacSalt);
    if (encryptionKey.isEmpty() || hmacKey.isEmpty())
        return fail(error, EncryptionFailedMessage);

    QByteArray blob;
    // An upper bound that avoids reallocation: 20 bytes of plaintext reserve 102, while the
    // finished blob takes 34 + 32 + 32 = 98.
    blob.reserve(HeaderSize + plaintext.size() + 16 + HmacSize);
    // This order is the format, and decrypt cuts the fields out at the same offsets. The header
    // must be in place before the HMAC is computed, since the salts and IV are signed too.
    blob.append(Version).append(Options).append(encryptionSalt).append(hmacSalt).append(iv);
    const auto ciphertext = Crypto::aes256CbcEncrypt(encryptionKey.bytes(), iv, plaintext);
    if (!ciphertext)
        return fail(error, EncryptionFailedMessage);
    blob.append(*ciphertext);
    const auto hmac = Crypto::hmacSha256(hmacKey.bytes(), blob);
    if (!hmac)
        return fail(error, EncryptionFailedMessage);
    blob.append(*hmac);
    return blob;
}

std::optional<QByteArray> EncryptedBlob::decrypt(const QByteArray& blob, const QByteArray& password,
                                                 Error* error) {
    // Tested before the length, so a short blob with a foreign header is reported as an unknown
    // header; a blob under two bytes falls through to the length error.
    if (blob.size() >= 2 && (blob.at(0) != Version || blob.at(1) != Options))
        return fail(error, UnknownHeaderMessage);
    // The slices below rely on this check. At 82 bytes, 82 - 34 - 32 leaves one block of 16; 83
    // bytes would leave 17 and is refused.
    if (blob.size() < MinimumSize || (blob.size() - HeaderSize - HmacSize) % 16 != 0)
        return fail(error, InvalidLengthMessage);

    const QByteArray encryptionSalt = blob.sliced(2, SaltSize);
    const QByteArray hmacSalt = blob.sliced(2 + SaltSize, SaltSize);
    const QByteArray iv = blob.sliced(2 + 2 * SaltSize, IvSize);
    const QByteArray signedPart = blob.first(blob.size() - HmacSize);
    const QByteArray ciphertext = signedPart.sliced(HeaderSize);

    // The HMAC key comes first and the encryption key only after a match, so a wrong password
    // normally ends as an HMAC mismatch after one slow derivation instead of two.
    const SecretBytes hmacKey = deriveKey(password, hmacSalt);
    if (hmacKey.isEmpty())
        return fail(error, DecryptionFailedMessage);
    const auto hmac = Crypto::hmacSha256(hmacKey.bytes(), signedPart);
    if (!hmac)
        return fail(error, DecryptionFailedMessage);
    if (!Crypto::constantTimeEqual(*hmac, blob.last(HmacSize)))
        return fail(error, HmacMismatchMessage);

    const SecretBytes encryptionKey = deriveKey(password, encryptionSalt);
    if (encryptionKey.isEmpty())
        return fail(error, DecryptionFailedMessage);
    auto plaintext = Crypto::aes256CbcDecrypt(encryptionKey.bytes(), iv, ciphertext);
    if (!plaintext)
        return fail(error, DecryptionFailedMessage);
    return plaintext;
}

} // namespace kit
