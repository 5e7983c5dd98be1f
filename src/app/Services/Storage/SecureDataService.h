#pragma once

#include "kit/core/Error.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace kit {
class Keychain;
}

/// Encrypts and decrypts the account's authentication token with a master password that is
/// made once per installation and kept in the keychain. The service keeps neither the
/// password nor keys nor clear text between calls; none of them is ever logged.
class SecureDataService {
public:
    /// The keychain item's account name; its service is the bundle identifier.
    static const QString KeychainAccount;
    static const QString ErrorDomain;

    /// The composition root's instance over the app's keychain; made on first use, which reads the
    /// master password and makes one when there is none.
    static SecureDataService& shared();

    /// A service over the given keychain (the app's default keychain when null).
    explicit SecureDataService(std::shared_ptr<kit::Keychain> keychain = nullptr);
    SecureDataService(const SecureDataService&) = delete;
    SecureDataService& operator=(const SecureDataService&) = delete;

    /// The encrypted-blob bytes of the text's UTF-8 bytes; nothing when there is no usable
    /// master password or encryption fails.
    std::optional<QByteArray> encryptPlaintext(const QString& plaintext,
                                               kit::Error* error = nullptr);
    /// The text the bytes hold; nothing for no or empty bytes (without touching the
    /// keychain), a malformed or tampered blob, no usable master password, or bytes that are
    /// not UTF-8 text.
    std::optional<QString> decryptPlaintext(const std::optional<QByteArray>& data,
                                            kit::Error* error = nullptr);

private:
    /// Reads the master password and makes one when the keychain says there is none.
    void _inspectAndInitialiseKeychain();
    /// The master password (its UTF-8 bytes). Made only when the keychain definitely has no
    /// item, never over an existing one, and under a lock so that one is made at most once.
    std::optional<QByteArray> _getMaster(kit::Error* error);
    /// Makes a new master password and stores it; the caller holds the lock and has seen
    /// that there is none.
    bool createMaster();

    std::shared_ptr<kit::Keychain> keychain() const;

    std::shared_ptr<kit::Keychain> m_keychain;
    std::mutex m_createMutex;
};
