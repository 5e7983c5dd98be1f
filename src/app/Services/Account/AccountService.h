#pragma once

#include "App/ServiceLink.h"
#include "Services/API/AuthenticationTokenSource.h"

#include "kit/core/NotificationCenter.h"
#include "kit/core/Promise.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class Account;
class AnalyticsService;
class SecureDataService;
class SharedData;
class Subscription;
namespace kit {
class Record;
}

/// The app's one entry to the member's account: sign-in, the stored account and its
/// encrypted token, profile and subscription refresh, token validation, access, password
/// reset and sign-out. What it knows is in the database, the keychain and SharedData; the
/// composition root holds the one instance. Call it on the main thread; its promises settle
/// there (a reply that arrives after the service is gone changes nothing).
/// Passwords and tokens never reach a log line or an analytics event.
class AccountService : public AuthenticationTokenSource {
public:
    static inline const QString SignoutEvent = QStringLiteral("SIGNOUT");

    /// The composition root's service.
    static AccountService& shared();

    /// Tokens are encrypted and decrypted with the secure-data service `secureData` answers
    /// (made on first use: it reads the keychain when made); sign-in and sign-out are
    /// reported to `analytics`; the password-reset token is read from `shared`. The link must
    /// answer, and the services outlive this one.
    AccountService(ServiceLink<SecureDataService> secureData, AnalyticsService& analytics,
                   SharedData& shared);
    AccountService(const AccountService&) = delete;
    AccountService& operator=(const AccountService&) = delete;

    /// The stored account (the first row of its table), or null.
    std::shared_ptr<Account> account() const;
    /// The stored subscription, or null.
    std::shared_ptr<Subscription> existingSubscription() const;
    /// Saves the record; the result is not looked at.
    void save(kit::Record& record) const;

    /// Signs in: on the server's account, stores it with its token encrypted, then fetches
    /// the subscription and, whatever its outcome, fulfils with the account. Rejects with
    /// nothing when the server does not sign the member in or the account cannot be stored.
    kit::Promise<std::shared_ptr<Account>> authenticate(const QString& email,
                                                        const QString& cleartextPassword);

    /// Stores an account from a server reply as the one account row: encrypts its
    /// clear-text token, then, in one transaction, merges it into the stored account of the
    /// same member, or replaces another member's row (and that member's subscription) with
    /// it. False, with nothing changed, when the token cannot be encrypted or the database
    /// refuses the row. Given no account it does nothing.
    bool handleUpdatedAccount(const std::shared_ptr<Account>& account) const;

    /// Refreshes the stored account's profile from the server, when a signed-in account is
    /// stored; failures are logged. The promise tells when it is done and never rejects.
    kit::Promise<void> fetchLatestAccount() const;

    /// Fetches the subscription and stores it in place of the stored one, recording the
    /// outcome as a SubscriptionCheck. Rejects with nothing when the fetch fails or the new
    /// subscription cannot be stored; the stored subscription then stays as it was.
    kit::Promise<std::shared_ptr<Subscription>> subscription() const;

    /// Rejected with nothing only when the server refuses the stored token.
    kit::Promise<void> authenticateExistingAccount() const;

    /// The stored account's token decrypted (what API requests send). Kept in memory once
    /// read, until the stored token changes or goes (StoredTokenChangedNotification) or an
    /// account row is inserted, updated or deleted.
    kit::Promise<std::optional<QString>> authenticationToken() const override;
    /// The account's token decrypted; nothing when it has none or it cannot be decrypted.
    std::optional<QString> cleartextTokenForAccount(const Account& account) const;
    /// The same, read and decrypted off the calling thread (the keychain may take long to
    /// answer); the promise never rejects. Main thread.
    kit::Promise<std::optional<QString>>
    cleartextTokenForAccountInBackground(const Account& account) const;

    /// An account is stored and it has an encrypted token.
    bool hasActiveAccount() const;
    /// hasActiveAccount, and the stored subscription allows access.
    bool hasAccountAndValidSubscription() const;

    kit::Promise<void> requestPasswordResetForEmail(const std::optional<QString>& email) const;
    /// Completes a password reset with the reset token in SharedData. When the reply names
    /// the stored member and carries a token, that token becomes the stored one.
    kit::Promise<void> updatePassword(const std::optional<QString>& password) const;

    /// Tracks "SIGNOUT" and clears the stored account's token; the row and the stored
    /// subscription stay.
    void signout() const;

private:
    SecureDataService& secureData() const;
    /// Encrypts the account's clear-text token as handleUpdatedAccount does, but off the main
    /// thread (the keychain may take long to answer); false when it cannot be encrypted.
    kit::Promise<bool> encryptTokenInBackground(const std::shared_ptr<Account>& account) const;

    /// The clear token authenticationToken answers without reading the database again.
    struct KeptToken {
        std::mutex mutex;
        std::optional<QString> text;
        quint64 generation = 0; ///< counts the times it was dropped
        void drop();
    };

    ServiceLink<SecureDataService> m_secureData;
    AnalyticsService& m_analytics;
    SharedData& m_shared;
    /// Reply handlers that outlive the service check it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<KeptToken> m_keptToken = std::make_shared<KeptToken>();
    std::vector<kit::Observation> m_tokenChanges; ///< drop the kept token
};
