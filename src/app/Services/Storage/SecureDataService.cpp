/*
 * Encrypts and decrypts text under a master password that lives in the keychain and is made when
 * first needed. The direct calls read the keychain on the calling thread; the background calls do
 * so on one serial worker and answer through a promise, which gets nothing if the keychain takes
 * too long. Background decryption also remembers its last clear text and shares work under way for
 * the same bytes, state that belongs to the main thread and is dropped when the stored token
 * changes.
 */
#include "Services/Storage/SecureDataService.h"

#include "App/AppRoot.h"

#include "kit/core/Bundle.h"
#include "kit/core/Log.h"
#include "kit/core/MainQueue.h"
#include "kit/core/SerialQueue.h"
#include "kit/security/Crypto.h"
#include "kit/security/EncryptedBlob.h"
#include "kit/security/Keychain.h"

#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <mutex>

const QString SecureDataService::KeychainAccount =
    QStringLiteral("d09e7b2c4f1a83e56b0c9d24e7f18a3b");
const QString SecureDataService::ErrorDomain = QStringLiteral("SecureDataService");

namespace {

constexpr int MasterPasswordBytes = 16;

/// One master password is made per process at most: creation runs under this lock.
std::mutex& creationMutex() {
    // Shared by the whole process instead of held per service, because background work makes
    // short-lived services of its own over the same keychain.
    static std::mutex mutex;
    return mutex;
}

/// The text the encrypted-blob bytes hold under this master password; nothing (with the
/// error set) when they do not decrypt or are not UTF-8 text.
std::optional<QString> decryptWith(const QByteArray& data, const QByteArray& master,
                                   kit::Error* error);

// Returns nullopt so that a caller can report and leave in one statement, whichever optional type
// it returns. The code is 0 for each failure; only the message tells them apart.
std::nullopt_t fail(kit::Error* error, const QString& message) {
    if (error)
        *error = kit::Error{SecureDataService::ErrorDomain, 0, message};
    return std::nullopt;
}

QString keychainService() {
    return kit::Bundle::main().bundleIdentifier();
}

/// A keychain that has not answered within KeychainWait gives nothing: `result` is fulfilled
/// with nothing then, unless it has settled already.
template <class T> void giveUpAfterKeychainWait(const kit::Promise<std::optional<T>>& result) {
    kit::main::after(
        std::chrono::duration<double>(SecureDataService::KeychainWait).count(), [result] {
            // The timer is not cancelled when the work ends in time, so it usually finds a settled
            // promise and does nothing.
            if (!result.isPending())
                return;
            kit::Log::error(
                QStringLiteral("SecureDataService: the keychain did not answer in time"));
            result.fulfil(std::nullopt);
        });
}

} // namespace

/// The background decryptions under way, by the bytes they decrypt, and the clear text of
/// the bytes decrypted last; main thread only.
struct SecureDataService::Background {
    // Lets a second request for the same bytes join the first one's promise instead of reading the
    // keychain again.
    QHash<QByteArray, kit::Promise<std::optional<QString>>> pending;
    QByteArray keptBytes;
    QString keptText;
    /// Moves on with every forget: a decryption that began before keeps nothing.
    quint64 generation = 0;

    // Going through forget() moves the generation on as well. If two decryptions start at
    // generation 3 and the first is kept, the generation is 4, so the second is delivered to its
    // caller but not kept.
    void keep(const QByteArray& bytes, const QString& text) {
        forget();
        keptBytes = bytes;
        keptText = text;
    }
    // On a shared string, the non-const begin() would detach first and the fill would wipe only
    // the fresh copy, hence the check.
    void forget() {
        // The characters are overwritten where this copy holds them alone.
        if (keptText.isDetached())
            std::fill(keptText.begin(), keptText.end(), QChar());
        keptText.clear();
        keptBytes.clear();
        ++generation;
    }
};

SecureDataService& SecureDataService::shared() {
    return AppRoot::current().service<SecureDataService>();
}

SecureDataService::SecureDataService(std::shared_ptr<kit::Keychain> keychain)
    : SecureDataService(std::move(keychain), Inspection::Now) {}

// Inspection::None touches nothing, Now reads or creates the master password before returning, and
// the remaining mode does that on the worker so that construction does not wait for the keychain.
// The observer and the worker job capture the shared state or the keychain, not this service.
SecureDataService::SecureDataService(std::shared_ptr<kit::Keychain> keychain, Inspection inspection)
    : m_keychain(std::move(keychain)), m_background(std::make_shared<Background>()) {
    if (inspection == Inspection::None)
        return;
    if (inspection == Inspection::Now) {
        _inspectAndInitialiseKeychain();
        return;
    }
    // The root's instance, the one that keeps clear text for the app's requests.
    m_tokenChanged = kit::NotificationCenter::defaultCenter().addObserver(
        StoredTokenChangedNotification, nullptr,
        [background = m_background](const kit::Notification&) { background->forget(); });
    // A failure is logged; the next encryption or decryption tries again.
    worker().async(
        [chain = this->keychain()] { SecureDataService service(chain, Inspection::Now); });
}

SecureDataService::~SecureDataService() {
    // Null when no background work was ever asked for. The promise of a job dropped here is still
    // settled by its keychain timer, which does not depend on this object.
    if (m_worker)
        m_worker->discardPending();
}

kit::SerialQueue& SecureDataService::worker() {
    // Made on first use, so the short-lived services built with Now or None never create a queue.
    // call_once keeps two simultaneous first callers from making two.
    std::call_once(m_workerMade, [this] {
        m_worker = std::make_unique<kit::SerialQueue>(QStringLiteral("securedata"));
    });
    return *m_worker;
}

std::shared_ptr<kit::Keychain> SecureDataService::keychain() const {
    return m_keychain;
}

// Called for its side effect: _getMaster creates the password if there is none, and the value
// itself is not used.
void SecureDataService::_inspectAndInitialiseKeychain() {
    // A failure is logged by _getMaster; the next encryption or decryption tries again.
    kit::SecretBytes master(_getMaster(nullptr).value_or(QByteArray()));
}

// Reads without the lock first, as the password normally exists, and takes the lock only to create
// it. A successful result is never empty, so callers can let an empty array stand for failure.
std::optional<QByteArray> SecureDataService::_getMaster(kit::Error* error) {
    const auto chain = keychain();
    const QString service = keychainService();
    auto result = chain->read(service, KeychainAccount);
    // Only a definite NotFound leads to creation. Making a new password while the keychain is
    // merely unavailable could replace the one that existing data was encrypted under.
    if (result.status == kit::Keychain::ReadStatus::NotFound) {
        std::lock_guard lock(creationMutex());
        // Another thread may have made it while this one waited.
        result = chain->read(service, KeychainAccount);
        if (result.status == kit::Keychain::ReadStatus::NotFound) {
            if (!createMaster()) {
                kit::Log::error(
                    QStringLiteral("SecureDataService: could not store a new master password"));
                return fail(error, QStringLiteral("Could not store the master password"));
            }
            // Read back so that what is used is what the keychain really holds; if it is still not
            // there, the switch below reports it as missing.
            result = chain->read(service, KeychainAccount);
        }
    }
    switch (result.status) {
    case kit::Keychain::ReadStatus::Found:
        // An empty item is reported and left in place, not replaced by a new password.
        if (result.value.isEmpty()) {
            kit::Log::error(QStringLiteral("SecureDataService: the master password item is empty"));
            return fail(error, QStringLiteral("Empty master password"));
        }
        return std::move(result.value);
    case kit::Keychain::ReadStatus::NotFound:
        kit::Log::error(QStringLiteral("SecureDataService: the new master password is missing"));
        return fail(error, QStringLiteral("Master password missing"));
    case kit::Keychain::ReadStatus::Unavailable:
        break;
    }
    kit::Log::error(QStringLiteral("SecureDataService: the keychain is unavailable"));
    return fail(error, QStringLiteral("Keychain unavailable"));
}

// Expects the caller to hold the creation lock and to have found no item. Without random bytes it
// fails before anything is written.
bool SecureDataService::createMaster() {
    auto random = kit::Crypto::randomBytes(MasterPasswordBytes);
    if (!random)
        return false;
    kit::SecretBytes raw(std::move(*random));
    // Stored as Base64 text: 16 random bytes give 24 characters, and those characters are the
    // password.
    kit::SecretBytes password(raw.bytes().toBase64());
    return keychain()->write(keychainService(), KeychainAccount, password.bytes());
}

std::optional<QByteArray> SecureDataService::encryptPlaintext(const QString& plaintext,
                                                              kit::Error* error) {
    kit::SecretBytes bytes(plaintext.toUtf8());
    kit::SecretBytes master(_getMaster(error).value_or(QByteArray()));
    // The error is already set by _getMaster. Empty plaintext is not turned away, whereas
    // decryption refuses empty data.
    if (master.isEmpty())
        return std::nullopt;
    auto blob = kit::EncryptedBlob::encrypt(bytes.bytes(), master.bytes(), error);
    if (!blob)
        kit::Log::error(QStringLiteral("SecureDataService: encryption failed"));
    return blob;
}

kit::Promise<std::optional<QString>>
SecureDataService::decryptPlaintextInBackground(const std::optional<QByteArray>& data) {
    using Result = kit::Promise<std::optional<QString>>;
    // No data is an ordinary answer here, given at once and without a log entry.
    if (!data || data->isEmpty())
        return Result::resolved(std::nullopt);
    const auto background = m_background;
    if (!background->keptBytes.isEmpty() && background->keptBytes == *data)
        return Result::resolved(background->keptText);
    if (const auto found = background->pending.constFind(*data);
        found != background->pending.cend())
        return *found;

    Result result;
    background->pending.insert(*data, result);
    // The generation is captured at the start. If it was 5 then and a forget has made it 6, the
    // caller still gets the text but it is not kept. The pending entry goes whatever the outcome,
    // so a failed decryption can be tried again.
    result.whenSettled([background, key = *data, generation = background->generation, result] {
        background->pending.remove(key);
        // Kept only when nothing was forgotten meanwhile: a sign-out while the keychain
        // was read leaves no token behind.
        if (generation == background->generation && result.isFulfilled() && result.value())
            background->keep(key, *result.value());
    });
    worker().async([chain = keychain(), bytes = *data, result] {
        std::optional<QString> text;
        // Reads the keychain directly instead of through _getMaster: a newly made password could
        // not open bytes that were encrypted earlier, so none is created here.
        const auto master = chain->read(keychainService(), KeychainAccount);
        if (master.status == kit::Keychain::ReadStatus::Found && !master.value.isEmpty()) {
            kit::SecretBytes password(master.value);
            text = decryptWith(bytes, password.bytes(), nullptr);
        } else if (master.status == kit::Keychain::ReadStatus::Unavailable) {
            kit::Log::error(QStringLiteral("SecureDataService: the keychain is unavailable"));
        } else {
            kit::Log::error(QStringLiteral("SecureDataService: no usable master password"));
        }
        // Failures arrive as a fulfilled promise with nothing in it, not as a rejection.
        result.fulfil(std::move(text));
    });
    giveUpAfterKeychainWait(result);
    return result;
}

// Also moves the generation on, so decryptions still running will not be kept.
void SecureDataService::forgetDecryptedText() {
    m_background->forget();
}

kit::Promise<std::optional<QByteArray>>
SecureDataService::encryptPlaintextInBackground(const QString& plaintext) {
    kit::Promise<std::optional<QByteArray>> result;
    worker().async([chain = keychain(), plaintext, result] {
        // A temporary service over the same keychain does the work, so the job does not need this
        // one to stay alive. Inspection is skipped because encryptPlaintext fetches the master
        // password itself.
        result.fulfil(SecureDataService(chain, Inspection::None).encryptPlaintext(plaintext));
    });
    giveUpAfterKeychainWait(result);
    return result;
}

// Works on the calling thread and neither uses nor fills the kept text.
std::optional<QString> SecureDataService::decryptPlaintext(const std::optional<QByteArray>& data,
                                                           kit::Error* error) {
    if (!data || data->isEmpty())
        return fail(error, QStringLiteral("No data"));
    kit::SecretBytes master(_getMaster(error).value_or(QByteArray()));
    if (master.isEmpty())
        return std::nullopt;
    return decryptWith(*data, master.bytes(), error);
}

namespace {

std::optional<QString> decryptWith(const QByteArray& data, const QByteArray& master,
                                   kit::Error* error) {
    // A local error lets the reason be logged even when the caller passed no error pointer.
    kit::Error blobError;
    auto decrypted = kit::EncryptedBlob::decrypt(data, master, &blobError);
    if (!decrypted) {
        kit::Log::warning(
            QStringLiteral("SecureDataService: decryption failed: %1").arg(blobError.message));
        if (error)
            *error = blobError;
        return std::nullopt;
    }
    kit::SecretBytes bytes(std::move(*decrypted));
    // Stateless makes a multi-byte character cut off at the end count as an error instead of being
    // held back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The explicit QString matters: decode() returns a lazy object that converts on assignment,
    // and hasError() is meaningful only after that.
    QString text = decoder.decode(bytes.bytes());
    if (decoder.hasError()) {
        kit::Log::warning(QStringLiteral("SecureDataService: the decrypted token is not text"));
        return fail(error, QStringLiteral("Invalid UTF-8"));
    }
    return text;
}

} // namespace
