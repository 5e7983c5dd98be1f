/*
 * Joins the account web calls, the local record store and the encryption service into the member's
 * sign-in state. A reply's account gets its token encrypted in the background, then one
 * transaction merges it into the stored row or puts it in that row's place, and the subscription
 * is fetched after that because its request is sent with the stored token. The decrypted token is
 * kept in a mutex-guarded cache shared with notification observers and pending reads, and a
 * generation counter stops a slow read from bringing back a dropped token. Reply handlers that use
 * the service first test a weak pointer to m_alive.
 */
#include "Services/Account/AccountService.h"

#include "App/AppRoot.h"

#include "App/SharedData.h"
#include "Services/Account/Account.h"
#include "Services/Account/AccountAPI.h"
#include "Services/Account/ResetPasswordAPI.h"
#include "Services/Account/Subscription/Subscription.h"
#include "Services/Account/Subscription/SubscriptionAPI.h"
#include "Services/Account/Subscription/SubscriptionCheck.h"
#include "Services/Account/Subscription/SubscriptionRules.h"
#include "Services/Analytics/AnalyticsService.h"
#include "Services/Storage/ModelHelper.h"
#include "Services/Storage/SecureDataService.h"

#include "kit/core/Log.h"
#include "kit/core/NotificationCenter.h"
#include "kit/store/RecordStore.h"
#include "kit/store/Transaction.h"

#include <exception>

namespace {

/// Runs `writes` in one transaction: committed when it answers true, rolled back otherwise.
bool inTransaction(const std::function<bool()>& writes) {
    // Captured by reference and read after inDatabase returns, so the block has to run before that
    // call ends.
    bool committed = false;
    kit::RecordStore::inDatabase([&](kit::Database& db) {
        kit::Transaction transaction(db);
        // The order matters: without an active transaction the writes do not run, and a false from
        // them skips the commit.
        committed = transaction.isActive() && writes() && transaction.commit();
    });
    return committed;
}

/// The stored token changed or went: its clear text, kept for the API's requests, goes.
void forgetCleartextToken() {
    // The observer set up in the constructor answers this by dropping the kept token and raising
    // its generation.
    kit::NotificationCenter::defaultCenter().post(
        SecureDataService::StoredTokenChangedNotification);
}

// Adds one row with the UTC time and the outcome; the save result is ignored. Called inside a
// transaction, the row shares that transaction's fate, so a failure has to be recorded after the
// rollback.
void recordSubscriptionCheck(const QString& result) {
    auto check = std::make_shared<SubscriptionCheck>();
    check->setTime(QDateTime::currentDateTimeUtc());
    check->setResult(result);
    check->save();
}

} // namespace

AccountService& AccountService::shared() {
    return AppRoot::current().service<AccountService>();
}

AccountService::AccountService(ServiceLink<SecureDataService> secureData,
                               AnalyticsService& analytics, SharedData& shared)
    : m_secureData(std::move(secureData)), m_analytics(analytics), m_shared(shared) {
    auto& center = kit::NotificationCenter::defaultCenter();
    // The observer holds the shared KeptToken rather than the service, so it does not depend on
    // the service's lifetime.
    const auto drop = [kept = m_keptToken](const kit::Notification&) { kept->drop(); };
    m_tokenChanges.push_back(
        center.addObserver(SecureDataService::StoredTokenChangedNotification, nullptr, drop));
    // Row notices are watched as well as the token notification, so an account saved by other
    // code, for example through save(), also drops the kept token.
    const void* accounts = Account::staticRecordClass().noticeObject();
    for (const QString& name : {kit::RecordInsertNotification, kit::RecordUpdateNotification,
                                kit::RecordDeleteNotification})
        m_tokenChanges.push_back(center.addObserver(name, accounts, drop));
}

void AccountService::KeptToken::drop() {
    std::lock_guard lock(mutex);
    text.reset();
    // Raised even when no text was kept: a read still in progress compares generations and must
    // see that something changed.
    ++generation;
}

SecureDataService& AccountService::secureData() const {
    return *m_secureData.get();
}

kit::Promise<bool>
AccountService::encryptTokenInBackground(const std::shared_ptr<Account>& account) const {
    // A null account or one without a clear token answers true, meaning there is nothing to
    // encrypt. A profile reply without a token therefore still goes on to be stored.
    const auto token = account ? account->cleartextAuthenticationToken() : std::nullopt;
    if (!token)
        return kit::Promise<bool>::resolved(true);
    return secureData().encryptPlaintextInBackground(*token).then(
        [account](const std::optional<QByteArray>& encrypted) {
            if (!encrypted)
                return false;
            // The encrypted value replaces the clear one on the same object, so
            // handleUpdatedAccount later finds no clear token and skips its own blocking
            // encryption.
            account->setEncryptedAuthenticationToken(*encrypted);
            account->setCleartextAuthenticationToken(std::nullopt);
            return true;
        });
}

std::shared_ptr<Account> AccountService::account() const {
    return kit::RecordStore::firstOrderedBy<Account>("rowid ASC");
}

std::shared_ptr<Subscription> AccountService::existingSubscription() const {
    return kit::RecordStore::firstOrderedBy<Subscription>("rowid ASC");
}

void AccountService::save(kit::Record& record) const {
    record.save();
}

kit::Promise<std::shared_ptr<Account>>
AccountService::authenticate(const QString& email, const QString& cleartextPassword) {
    kit::Promise<std::shared_ptr<Account>> promise;
    const auto signIn = AccountAPI().v1_authenticate(email, cleartextPassword);
    const std::weak_ptr<bool> alive = m_alive;
    signIn.whenSettled([this, alive, signIn, promise] {
        // Liveness is tested first, since the code below uses members through the captured this.
        if (alive.expired() || !signIn.isFulfilled()) {
            promise.reject();
            return;
        }
        const std::shared_ptr<Account> account = signIn.value();
        const auto encrypted = encryptTokenInBackground(account);
        encrypted.whenSettled([this, alive, encrypted, promise, account] {
            // The tests run left to right: the encryption result is read only once fulfilled, and
            // the account is stored only if the token was encrypted.
            if (alive.expired() || !encrypted.isFulfilled() || !encrypted.value() ||
                !handleUpdatedAccount(account)) {
                promise.reject();
                return;
            }
            m_analytics.identify(*account);
            const auto fetch = subscription();
            // Fulfils with the object built from the reply. For a member already stored, that is
            // not the saved row, which received a merge of its values.
            fetch.whenSettled([promise, account] { promise.fulfil(account); });
        });
    });
    return promise;
}

bool AccountService::handleUpdatedAccount(const std::shared_ptr<Account>& account) const {
    if (!account)
        return true;
    // Encryption comes before the transaction, so a failure returns with the database untouched.
    // This blocking path serves callers that have not already used encryptTokenInBackground.
    if (const auto token = account->cleartextAuthenticationToken()) {
        const auto encrypted = secureData().encryptPlaintext(*token);
        if (!encrypted)
            return false;
        account->setEncryptedAuthenticationToken(*encrypted);
        account->setCleartextAuthenticationToken(std::nullopt);
    }
    const bool stored = inTransaction([&] {
        const auto stored = this->account();
        // Example: with member "42" stored, a reply for "42" updates that row and keeps its local
        // times, and its encrypted token if the reply brought none. A reply for "57" deletes the
        // row and the subscriptions, then inserts a new one.
        if (stored && stored->identifier() == account->identifier()) {
            stored->mergeUpdatesFromServerAccount(*account);
            return ModelHelper::successForSaveResult(stored->save());
        }
        // Another member (or none) was stored: that member's row and subscription go.
        if (stored && !ModelHelper::successForSaveResult(stored->deleteRecord()))
            return false;
        for (const auto& subscription : kit::RecordStore::all<Subscription>()) {
            if (!ModelHelper::successForSaveResult(subscription->deleteRecord()))
                return false;
        }
        return ModelHelper::successForSaveResult(account->save());
    });
    // Posted after the commit, so an old token read and kept while the transaction was open is
    // dropped too.
    if (stored)
        forgetCleartextToken();
    return stored;
}

kit::Promise<void> AccountService::fetchLatestAccount() const {
    const auto stored = account();
    // After sign-out the row remains without a token, so the token is tested as well as the row;
    // no request is sent then.
    if (!stored || !stored->encryptedAuthenticationToken())
        return kit::Promise<void>::resolved();
    kit::Promise<void> done;
    const auto fetch = AccountAPI().v1_fetchAccount(stored->identifier());
    const std::weak_ptr<bool> alive = m_alive;
    fetch.whenSettled([this, alive, fetch, done] {
        if (!fetch.isFulfilled()) {
            kit::Log::error(QStringLiteral("Unable to retrieve latest account"));
            // A rejection may carry no error, as with a reply that is not valid, hence the test.
            if (const auto error = fetch.error())
                kit::Log::error(QStringLiteral("Error: %1").arg(error->description()));
            done.fulfil();
            return;
        }
        if (alive.expired()) { // the reply came after the service went: nothing is stored
            done.fulfil();
            return;
        }
        const auto account = fetch.value();
        const auto encrypted = encryptTokenInBackground(account);
        encrypted.whenSettled([this, alive, encrypted, account, done] {
            // A failed encryption or store leaves the stored row as it was; the promise is
            // fulfilled either way.
            if (!alive.expired() && encrypted.isFulfilled() && encrypted.value())
                handleUpdatedAccount(account);
            done.fulfil();
        });
    });
    return done;
}

kit::Promise<std::shared_ptr<Subscription>> AccountService::subscription() const {
    kit::Promise<std::shared_ptr<Subscription>> promise;
    const auto fetch = SubscriptionAPI().v1_fetchSubscription();
    fetch.whenSettled([fetch, promise] {
        if (!fetch.isFulfilled()) {
            recordSubscriptionCheck(SubscriptionCheck::ResultFailed);
            promise.reject();
            return;
        }
        const std::shared_ptr<Subscription> subscription = fetch.value();
        // Delete and insert together: a subscription the database refuses leaves the stored
        // one in place.
        const bool replaced = inTransaction([&] {
            for (const auto& old : kit::RecordStore::all<Subscription>()) {
                if (!ModelHelper::successForSaveResult(old->deleteRecord()))
                    return false;
            }
            if (!ModelHelper::successForSaveResult(subscription->save()))
                return false;
            // Written inside the transaction, so "contacted" is recorded only together with the
            // new subscription. If the commit fails, this row is rolled back and the failed check
            // below is the one that remains.
            recordSubscriptionCheck(SubscriptionCheck::ResultContacted);
            return true;
        });
        if (!replaced) {
            recordSubscriptionCheck(SubscriptionCheck::ResultFailed);
            promise.reject();
            return;
        }
        promise.fulfil(subscription);
    });
    return promise;
}

kit::Promise<void> AccountService::authenticateExistingAccount() const {
    return AccountAPI().v1_validate();
}

kit::Promise<std::optional<QString>> AccountService::authenticationToken() const {
    using Result = kit::Promise<std::optional<QString>>;
    // Taken before the database is read. Example: the read starts at generation 3, a sign-out
    // raises it to 4, and the late token is not kept because 3 differs from 4; the caller that
    // asked still receives it.
    quint64 generation = 0;
    {
        // The lock ends with this block. The mutex is not recursive and keep() below may lock it
        // again on this same thread.
        std::lock_guard lock(m_keptToken->mutex);
        if (m_keptToken->text)
            return Result::resolved(m_keptToken->text);
        generation = m_keptToken->generation;
    }
    const auto stored = account();
    if (!stored)
        return Result::resolved(std::nullopt);
    const Result token = cleartextTokenForAccountInBackground(*stored);
    // Kept only when nothing changed while it was read: a sign-out meanwhile leaves no token.
    const auto keep = [kept = m_keptToken, token, generation] {
        // A failed or empty result is not kept, so the next call reads and decrypts again.
        if (!token.isFulfilled() || !token.value())
            return;
        std::lock_guard lock(kept->mutex);
        if (kept->generation == generation)
            kept->text = token.value();
    };
    // An already settled token is kept before this call returns, so the next request can find it.
    if (token.isPending())
        token.whenSettled(keep);
    else
        keep();
    return token;
}

std::optional<QString> AccountService::cleartextTokenForAccount(const Account& account) const {
    return secureData().decryptPlaintext(account.encryptedAuthenticationToken());
}

kit::Promise<std::optional<QString>>
AccountService::cleartextTokenForAccountInBackground(const Account& account) const {
    return secureData().decryptPlaintextInBackground(account.encryptedAuthenticationToken());
}

bool AccountService::hasActiveAccount() const {
    // The row outlives sign-out, so its presence alone does not mean signed in.
    const auto stored = account();
    return stored && stored->encryptedAuthenticationToken().has_value();
}

bool AccountService::hasAccountAndValidSubscription() const {
    // The subscription is read only for an active account, and may be null when handed to the
    // rules.
    return hasActiveAccount() &&
           SubscriptionRules::allowAccessForSubscription(existingSubscription());
}

kit::Promise<void>
AccountService::requestPasswordResetForEmail(const std::optional<QString>& email) const {
    return ResetPasswordAPI().v1_requestPasswordReset(email);
}

kit::Promise<void> AccountService::updatePassword(const std::optional<QString>& password) const {
    kit::Promise<void> promise;
    // Catches what is thrown while the request is being prepared and started; a handler that runs
    // after this function has returned is outside it.
    try {
        const QVariant stored = m_shared.value(SharedData::ResetPasswordTokenKey);
        // An invalid variant means no reset token is stored. It is passed on as none, and the call
        // then rejects without sending anything.
        const std::optional<QString> token =
            stored.isValid() ? std::optional<QString>(stored.toString()) : std::nullopt;
        const auto update = ResetPasswordAPI().v1_updatePassword(password, token);
        const std::weak_ptr<bool> alive = m_alive;
        update.whenSettled([this, alive, update, promise] {
            if (alive.expired() || !update.isFulfilled()) {
                promise.reject();
                return;
            }
            const QJsonObject reply = update.value();
            const QJsonValue email = reply.value(QStringLiteral("email"));
            const QJsonValue token = reply.value(QStringLiteral("token"));
            // The reset token is spent: the update screen is not offered again.
            m_shared.removeValue(SharedData::ResetPasswordTokenKey);
            const auto account = this->account();
            // A missing key gives a value that is not a string, so an empty reply ends here. The
            // address must match exactly, case included, and a stored account without a login
            // never matches. The promise is still fulfilled, because the server has accepted the
            // new password.
            if (!account || !email.isString() || account->account() != email.toString() ||
                !token.isString()) {
                promise.fulfil();
                return;
            }
            // A token that cannot be encrypted is not stored; the stored one stays. The
            // keychain is read off the main thread.
            const auto encrypted = secureData().encryptPlaintextInBackground(token.toString());
            encrypted.whenSettled([encrypted, account, promise] {
                // Two layers are tested: the promise was fulfilled, and the optional inside it
                // holds encrypted bytes.
                if (encrypted.isFulfilled() && encrypted.value()) {
                    account->setEncryptedAuthenticationToken(*encrypted.value());
                    account->setCleartextAuthenticationToken(std::nullopt);
                    account->save();
                    forgetCleartextToken();
                }
                promise.fulfil();
            });
        });
    } catch (const std::exception& e) {
        kit::Log::system(QStringLiteral("Exception occurred: %1, %2")
                             .arg(QString::fromUtf8(e.what()), QString()));
        promise.reject();
    }
    return promise;
}

void AccountService::signout() const {
    m_analytics.track(SignoutEvent);
    if (const auto stored = account()) {
        // Clearing the token while keeping the row makes hasActiveAccount false, yet lets a later
        // sign-in by the same member merge into it.
        stored->setEncryptedAuthenticationToken(std::nullopt);
        stored->save();
    }
    // Posted even when no account is stored, which also keeps a token read still in progress out
    // of the cache.
    forgetCleartextToken();
}
