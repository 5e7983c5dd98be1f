#pragma once

#include "kit/core/Promise.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class Program;

/// What the app needs before it can show content, as LaunchDirector decides it.
struct Launch {
    /// The storyboard of the first stored program's template; only when no sign-in is needed
    /// and the template maps to one.
    std::optional<QString> storyboardName;
    /// An account with a token is stored.
    bool subscriptionCheckPending = false;
    /// No account with a token is stored.
    bool requiresLogin = false;
    /// No program is stored.
    bool requiresPrograms = false;
    /// The program sync started by the decision; only when programs are required.
    std::optional<kit::Promise<QList<std::shared_ptr<Program>>>> programsPromise;
    /// A password-reset token is held.
    bool updatePassword = false;
    std::optional<QString> updatePasswordToken;
};
