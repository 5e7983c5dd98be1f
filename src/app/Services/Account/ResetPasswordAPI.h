#pragma once

#include "kit/core/Promise.h"

#include <QJsonObject>
#include <QString>

#include <optional>

/// The password-reset calls of version 1 of the API.
class ResetPasswordAPI {
public:
    /// POST "/auth/password/reset" with "email" and "app_scheme" (the app's URL scheme, which
    /// the server puts into the reset link). Fulfilled on a valid reply; rejected with
    /// nothing otherwise, and at once, sending nothing, when there is no e-mail or no scheme.
    kit::Promise<void> v1_requestPasswordReset(const std::optional<QString>& email);
    /// POST "/auth/<reset token>/password" with "password". Fulfilled with the reply's
    /// "update" object ("email", "token"; empty when the reply has none) on a valid reply; rejected
    /// with nothing otherwise, and at once, sending nothing, when the password or the token is
    /// missing or the token cannot be one path segment.
    kit::Promise<QJsonObject> v1_updatePassword(const std::optional<QString>& password,
                                                const std::optional<QString>& token);
};
