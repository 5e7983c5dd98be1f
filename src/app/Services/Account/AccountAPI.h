#pragma once

#include "kit/core/Promise.h"

#include <QString>

#include <memory>

class Account;

/// The account calls of version 1 of the API.
class AccountAPI {
public:
    /// POST "/auth" with "email" and "password". Fulfilled with the unsaved Account of the
    /// reply's "user", its clear-text token set from "token"; rejected with the client's
    /// error when the transfer fails, with nothing when the reply is not valid and with the
    /// mapper's error when "user" is missing or malformed.
    kit::Promise<std::shared_ptr<Account>> v1_authenticate(const QString& email,
                                                           const QString& cleartextPassword);
    /// GET "/users/<identifier>/profile", settled as v1_authenticate. An identifier that
    /// cannot be one path segment (empty, "." or "..") rejects with nothing and sends nothing.
    kit::Promise<std::shared_ptr<Account>> v1_fetchAccount(const QString& accountIdentifier);
    /// GET "/auth/validate". Fulfilled when the transfer fails (an unreachable server never
    /// counts as a refused token) and on a valid reply; rejected with nothing on a reply that
    /// is not valid: the server no longer accepts the stored token.
    kit::Promise<void> v1_validate();
};
