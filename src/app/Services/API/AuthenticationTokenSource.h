#pragma once

#include "kit/core/Promise.h"

#include <QString>

#include <optional>

/// Where the API's requests take the member's token from. The account service is the one
/// source; the API layer knows only this interface, so that it does not depend on the
/// services that call it. The composition root answers the account service for it.
class AuthenticationTokenSource {
public:
    /// The composition root's source (its account service).
    static AuthenticationTokenSource& shared();

    virtual ~AuthenticationTokenSource() = default;
    /// The stored account's token in clear text, read off the main thread (the keychain may
    /// take long); nothing when there is no account, it has no token or the token cannot be
    /// decrypted.
    virtual kit::Promise<std::optional<QString>> authenticationToken() const = 0;
};
