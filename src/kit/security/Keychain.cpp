#include "kit/security/Keychain.h"

namespace kit {

Keychain::~Keychain() = default;

} // namespace kit
