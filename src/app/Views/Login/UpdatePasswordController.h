#pragma once

#include "kit/ui/ViewController.h"

#include <QString>

class AppRoot;

namespace kit {
class ActivityIndicatorView;
class Button;
class Label;
class TextField;
} // namespace kit

/// The "UpdatePassword" screen of the "Login" storyboard: sets a new password with the token
/// of the reset link (which the account service reads itself), then leaves; once the new
/// password is set the link's token is forgotten, so no later welcome screen offers the used
/// link again. The new password
/// never reaches a log line or an analytics event; the field is emptied when the screen
/// leaves.
class UpdatePasswordController : public kit::ViewController {
    Q_OBJECT
public:
    static inline const QString PasswordChangedEvent = QStringLiteral("PASSWORD_CHANGED");
    static inline const QString PasswordChangeFailureEvent =
        QStringLiteral("PASSWORD_CHANGE_FAILURE");
    /// Alert stems (keys ending in ".alert.title", ".alert.message", ".alert.close_button").
    static inline const QString MissingPasswordStem =
        QStringLiteral("password_reset.update_screen.missing_password");
    static inline const QString SuccessStem =
        QStringLiteral("password_reset.update_screen.success");
    static inline const QString UnsuccessfulTitleKey =
        QStringLiteral("password_reset.update_screen.unsuccessful.alert.title");
    static inline const QString UnsuccessfulMessageKey =
        QStringLiteral("password_reset.update_screen.unsuccessful.alert.message");
    static inline const QString UnsuccessfulCancelKey =
        QStringLiteral("password_reset.update_screen.unsuccessful.alert.cancel_button");

    explicit UpdatePasswordController(AppRoot& root, QObject* parent = nullptr);

    kit::Label* passwordLabel() const { return m_passwordLabel; }
    kit::TextField* password() const { return m_password; }
    kit::Button* setPasswordButton() const { return m_setPasswordButton; }
    kit::ActivityIndicatorView* progress() const { return m_progress; }

    /// Sends the new password (the button's action).
    void submitPassword();
    void showSomethingWrongAlert();
    /// Back one screen, to whatever this screen was pushed onto.
    void launchApplication();
    /// The busy look on and off.
    void hideAction();
    void showAction();

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    AppRoot& m_root;
    kit::Label* m_passwordLabel = nullptr;
    kit::TextField* m_password = nullptr;
    kit::Button* m_setPasswordButton = nullptr;
    kit::ActivityIndicatorView* m_progress = nullptr;
};
