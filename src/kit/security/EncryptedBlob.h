#pragma once

#include "kit/core/Error.h"

#include <QByteArray>

#include <optional>

namespace kit {

/// The password-based encrypted-blob format:
///
///   offset 0       1 byte   version (3)
///   offset 1       1 byte   options (1: keys derived from a password)
///   offset 2       8 bytes  encryption key salt
///   offset 10      8 bytes  HMAC key salt
///   offset 18     16 bytes  IV
///   offset 34      n bytes  AES-256-CBC ciphertext with PKCS#7 padding (n = 16k, k >= 1)
///   offset 34 + n 32 bytes  HMAC-SHA256 with the HMAC key over every byte before it
///
/// Both 32-byte keys come from PBKDF2 with HMAC-SHA1, 15707 rounds, over the password and
/// their own salt. The round count is part of the format.
class EncryptedBlob {
public:
    static constexpr char Version = 3;
    static constexpr char Options = 1;
    static constexpr int SaltSize = 8;
    static constexpr int IvSize = 16;
    static constexpr int HeaderSize = 2 + SaltSize + SaltSize + IvSize; // 34
    static constexpr int HmacSize = 32;
    static constexpr int KeySize = 32;
    static constexpr int Rounds = 15707;
    /// A header, one cipher block and the HMAC.
    static constexpr int MinimumSize = HeaderSize + 16 + HmacSize; // 82

    /// The error domain and the messages of the failures.
    static const QString ErrorDomain;
    static const QString UnknownHeaderMessage; ///< "Unknown header"
    static const QString HmacMismatchMessage;  ///< "HMAC Mismatch"
    static const QString InvalidLengthMessage; ///< not a header, whole blocks and an HMAC
    static const QString DecryptionFailedMessage;
    static const QString EncryptionFailedMessage;

    /// Encrypts with fresh random salts and IV.
    static std::optional<QByteArray> encrypt(const QByteArray& plaintext,
                                             const QByteArray& password, Error* error = nullptr);
    /// Encrypts with the given salts and IV (for reproducible output); they must have the
    /// sizes above.
    static std::optional<QByteArray> encrypt(const QByteArray& plaintext,
                                             const QByteArray& password,
                                             const QByteArray& encryptionSalt,
                                             const QByteArray& hmacSalt, const QByteArray& iv,
                                             Error* error = nullptr);

    /// The plaintext bytes; nothing when the blob is malformed, the header unknown, the HMAC
    /// wrong (checked in constant time before anything is decrypted) or the padding bad.
    static std::optional<QByteArray> decrypt(const QByteArray& blob, const QByteArray& password,
                                             Error* error = nullptr);
};

} // namespace kit
