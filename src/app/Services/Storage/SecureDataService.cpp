#include "Services/Storage/SecureDataService.h"

#include "App/AppRoot.h"

#include "kit/core/Bundle.h"
#include "kit/core/Log.h"
#include "kit/security/Crypto.h"
#include "kit/security/EncryptedBlob.h"
#include "kit/security/Keychain.h"

#include <QStringDecoder>

const QString SecureDataService::KeychainAccount =
    QStringLiteral("d09e7b2c4f1a83e56b0c9d24e7f18a3b");
const QString SecureDataService::ErrorDomain = QStringLiteral("SecureDataService");

namespace {

constexpr int MasterPasswordBytes = 16;

std::nullopt_t fail(kit::Error* error, const QString& message) {
    if (error)
        *error = kit::Error{SecureDataService::ErrorDomain, 0, message};
    return std::nullopt;
}

QString keychainService() {
    return kit::Bundle::main().bundleIdentifier();
}

} // namespace

SecureDataService& SecureDataService::shared() {
    return AppRoot::current().service<SecureDataService>();
}

SecureDataService::SecureDataService(std::shared_ptr<kit::Keychain> keychain)
    : m_keychain(std::move(keychain)) {
    _inspectAndInitialiseKeychain();
}

std::shared_ptr<kit::Keychain> SecureDataService::keychain() const {
    return m_keychain ? m_keychain : kit::Keychain::defaultKeychain();
}

void SecureDataService::_inspectAndInitialiseKeychain() {
    // A failure is logged by _getMaster; the next encryption or decryption tries again.
    kit::SecretBytes master(_getMaster(nullptr).value_or(QByteArray()));
}

std::optional<QByteArray> SecureDataService::_getMaster(kit::Error* error) {
    const auto chain = keychain();
    const QString service = keychainService();
    auto result = chain->read(service, KeychainAccount);
    if (result.status == kit::Keychain::ReadStatus::NotFound) {
        std::lock_guard lock(m_createMutex);
        // Another thread may have made it while this one waited.
        result = chain->read(service, KeychainAccount);
        if (result.status == kit::Keychain::ReadStatus::NotFound) {
            if (!createMaster()) {
                kit::Log::error(
                    QStringLiteral("SecureDataService: could not store a new master password"));
                return fail(error, QStringLiteral("Could not store the master password"));
            }
            result = chain->read(service, KeychainAccount);
        }
    }
    switch (result.status) {
    case kit::Keychain::ReadStatus::Found:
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

bool SecureDataService::createMaster() {
    auto random = kit::Crypto::randomBytes(MasterPasswordBytes);
    if (!random)
        return false;
    kit::SecretBytes raw(std::move(*random));
    kit::SecretBytes password(raw.bytes().toBase64());
    return keychain()->write(keychainService(), KeychainAccount, password.bytes());
}

std::optional<QByteArray> SecureDataService::encryptPlaintext(const QString& plaintext,
                                                              kit::Error* error) {
    kit::SecretBytes bytes(plaintext.toUtf8());
    kit::SecretBytes master(_getMaster(error).value_or(QByteArray()));
    if (master.isEmpty())
        return std::nullopt;
    auto blob = kit::EncryptedBlob::encrypt(bytes.bytes(), master.bytes(), error);
    if (!blob)
        kit::Log::error(QStringLiteral("SecureDataService: encryption failed"));
    return blob;
}

std::optional<QString> SecureDataService::decryptPlaintext(const std::optional<QByteArray>& data,
                                                           kit::Error* error) {
    if (!data || data->isEmpty())
        return fail(error, QStringLiteral("No data"));
    kit::SecretBytes master(_getMaster(error).value_or(QByteArray()));
    if (master.isEmpty())
        return std::nullopt;
    kit::Error blobError;
    auto decrypted = kit::EncryptedBlob::decrypt(*data, master.bytes(), &blobError);
    if (!decrypted) {
        kit::Log::warning(
            QStringLiteral("SecureDataService: decryption failed: %1").arg(blobError.message));
        if (error)
            *error = blobError;
        return std::nullopt;
    }
    kit::SecretBytes bytes(std::move(*decrypted));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes.bytes());
    if (decoder.hasError()) {
        kit::Log::warning(QStringLiteral("SecureDataService: the decrypted token is not text"));
        return fail(error, QStringLiteral("Invalid UTF-8"));
    }
    return text;
}
