#pragma once

#include <QString>

namespace kit {
class ViewController;
}

/// Lets a screen that shows the member's content answer the notice "accountinvalid" (the
/// launch check found that the server no longer accepts the stored account): the screen
/// shows the sign-in failure alert and, once the member closes it, the account is signed out
/// and the "Launch" storyboard's initial screen replaces the screen's whole navigation stack.
///
/// A screen holds at most one registration; it ends with `unregisterForAccountValidationNotices`
/// or when the screen is destroyed. The observer and the alert refer to the screen weakly.
/// Main thread only.
namespace AccountValidation {

inline const QString AccountInvalidNotification = QStringLiteral("accountinvalid");
inline const QString AlertTitleKey = QStringLiteral("login.login_screen.unsuccessful.alert.title");
inline const QString AlertMessageKey =
    QStringLiteral("login.login_screen.unsuccessful.alert.message");
inline const QString AlertCloseKey =
    QStringLiteral("login.login_screen.unsuccessful.alert.close_button");

/// Observes the notice for `controller`; a second call while registered adds nothing.
void registerForAccountValidationNotices(kit::ViewController* controller);
/// Ends the registration, when there is one.
void unregisterForAccountValidationNotices(kit::ViewController* controller);

} // namespace AccountValidation
