#include "kit/security/Keychain.h"

#include "kit/security/SecretServiceKeychain.h"

#include <mutex>

namespace kit {

namespace {
std::mutex defaultMutex;
std::shared_ptr<Keychain> defaultInstance;
} // namespace

Keychain::~Keychain() = default;

std::shared_ptr<Keychain> Keychain::defaultKeychain() {
    std::lock_guard lock(defaultMutex);
    if (!defaultInstance)
        defaultInstance = std::make_shared<SecretServiceKeychain>();
    return defaultInstance;
}

void Keychain::setDefaultKeychain(std::shared_ptr<Keychain> keychain) {
    std::lock_guard lock(defaultMutex);
    defaultInstance = std::move(keychain);
}

} // namespace kit
