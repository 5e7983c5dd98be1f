#pragma once

#include "kit/core/Error.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/Promise.h"

#include <QByteArray>
#include <QString>

#include <chrono>

#include <memory>
#include <mutex>
#include <optional>

namespace kit {
class Keychain;
class SerialQueue;
} // namespace kit

/// Encrypts and decrypts the account's authentication token with a master password that is
/// made once per installation and kept in the keychain. The service keeps neither the
/// password nor keys between calls; none of them, nor any clear text, is ever logged.
///
/// A keychain may take long to answer (a locked keyring, an unlock prompt): the main thread
/// never waits for it. decryptPlaintextInBackground reads and decrypts on a worker of its
/// own, callers wait on its promise, and calls that overlap share one read.
///
/// Every API request needs the token, and each decryption derives two keys (thousands of
/// rounds): decryptPlaintextInBackground keeps the clear text of the last bytes it decrypted,
/// in memory only, and answers the same bytes from it until forgetDecryptedText (sign-out, a
/// new token) or other bytes take its place.
class SecureDataService {
public:
    /// The keychain item's account name; its service is the bundle identifier.
    static const QString KeychainAccount;
    static const QString ErrorDomain;
    /// How long a background decryption waits for the keychain; then it gives nothing, as
    /// for a keychain that is unavailable.
    static constexpr std::chrono::milliseconds KeychainWait{3000};
    /// Posted (main thread) when the stored token changed or went: the composition root's
    /// instance, when it has been made, forgets the clear text it kept (forgetDecryptedText);
    /// one that was not made has kept nothing.
    static inline const QString StoredTokenChangedNotification =
        QStringLiteral("SecureDataServiceStoredTokenChanged");

    /// The composition root's instance over the root's keychain; made on first use, which
    /// reads the master password and makes one when there is none (in the background: the
    /// creating thread does not wait for the keychain).
    static SecureDataService& shared();

    /// A service over the given keychain.
    explicit SecureDataService(std::shared_ptr<kit::Keychain> keychain);
    /// Drops the background work not started yet and waits for the keychain call under way.
    ~SecureDataService();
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
    /// decryptPlaintext off the calling thread: no or empty bytes give nothing at once;
    /// otherwise the keychain is read and the bytes decrypted on the service's worker, and
    /// the promise (settled on the main thread, never rejected) gives the text or nothing.
    /// A keychain that does not answer within KeychainWait gives nothing. A missing master
    /// password gives nothing (a new one could not decrypt the bytes). The text of the bytes
    /// decrypted last is kept: the same bytes again are answered from memory (settled at
    /// once), without the keychain.
    kit::Promise<std::optional<QString>>
    decryptPlaintextInBackground(const std::optional<QByteArray>& data);
    /// Drops the kept clear text (its characters overwritten); a decryption still under way
    /// keeps nothing either. Main thread.
    void forgetDecryptedText();
    /// encryptPlaintext on the service's worker (making the master password when there is
    /// none); the promise (settled on the main thread, never rejected) gives the bytes or
    /// nothing, also when the keychain does not answer within KeychainWait.
    kit::Promise<std::optional<QByteArray>> encryptPlaintextInBackground(const QString& plaintext);

private:
    friend class AppRoot;
    enum class Inspection { Now, InBackground, None };
    SecureDataService(std::shared_ptr<kit::Keychain> keychain, Inspection inspection);
    struct Background;

    /// Reads the master password and makes one when the keychain says there is none.
    void _inspectAndInitialiseKeychain();
    /// The master password (its UTF-8 bytes). Made only when the keychain definitely has no
    /// item, never over an existing one, and under a lock so that one is made at most once.
    std::optional<QByteArray> _getMaster(kit::Error* error);
    /// Makes a new master password and stores it; the caller holds the lock and has seen
    /// that there is none.
    bool createMaster();

    std::shared_ptr<kit::Keychain> keychain() const;
    /// The worker that waits for the keychain in place of the main thread; made on first use.
    kit::SerialQueue& worker();

    std::shared_ptr<kit::Keychain> m_keychain;
    /// The root's instance: StoredTokenChangedNotification.
    kit::Observation m_tokenChanged;
    /// Decryptions under way, shared with the worker's jobs.
    std::shared_ptr<Background> m_background;
    std::once_flag m_workerMade;
    std::unique_ptr<kit::SerialQueue> m_worker;
};
