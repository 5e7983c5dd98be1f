#pragma once

#include "kit/core/NotificationCenter.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/TextField.h"
#include "kit/ui/ViewController.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace kit {
class ActivityIndicatorView;
class Button;
class Label;
class ScrollView;
} // namespace kit

class AppRoot;
class Program;

/// The sign-in screen, the initial screen of the "Login" storyboard: a member signs in with
/// an e-mail and a password and lands on the first program's content. It also starts a
/// password reset, opens a help mail to the studio's support address and, where the
/// configuration allows it, lets the member skip signing in.
///
/// The password never reaches a log line or an analytics event; the field is emptied when the
/// screen leaves.
class LoginController : public kit::ViewController, public kit::TextFieldDelegate {
    Q_OBJECT
public:
    static inline const QString SkipLoginFeature = QStringLiteral("skip_login");
    static inline const QString RequestingPasswordResetIdentifier =
        QStringLiteral("RequestingPasswordReset");

    static inline const QString LoginSuccessEvent = QStringLiteral("LOGIN_SUCCESS");
    static inline const QString LoginFailedProgramsEvent = QStringLiteral("LOGIN_FAILED_PROGRAMS");
    static inline const QString LoginFailedEvent = QStringLiteral("LOGIN_FAILED");
    static inline const QString SkipLoginEvent = QStringLiteral("SKIP_LOGIN");
    static inline const QString ForgotPasswordEvent = QStringLiteral("FORGOT_PASSWORD");
    static inline const QString NeedHelpEvent = QStringLiteral("NEED_HELP_REQUESTED");
    static inline const QString NeedHelpNoEmailEvent =
        QStringLiteral("NEED_HELP_REQUESTED_NO_EMAIL");

    /// Alert stems: each stands for its keys ending in ".alert.title", ".alert.message" and
    /// ".alert.close_button".
    static inline const QString MissingAllStem = QStringLiteral("login.login_screen.missing_all");
    static inline const QString MissingEmailStem =
        QStringLiteral("login.login_screen.missing_email");
    static inline const QString MissingPasswordStem =
        QStringLiteral("login.login_screen.missing_password");
    static inline const QString UnsuccessfulStem =
        QStringLiteral("login.login_screen.unsuccessful");
    static inline const QString ErrorStem = QStringLiteral("login.login_screen.error");
    static inline const QString ErrorTryAgainKey =
        QStringLiteral("login.login_screen.error.alert.try_again_button");
    static inline const QString ProgramRetrieveStem =
        QStringLiteral("login.program_retrieve.unsuccessful");
    static inline const QString ResetMissingEmailStem =
        QStringLiteral("password_reset.login_screen.missing_email");

    /// Fixed texts of the skip wait and the help mail.
    static inline const QString PleaseWaitText = QStringLiteral("Please wait");
    static inline const QString HelpSubject = QStringLiteral("Need Help Signing In");
    static inline const QString HelpBody = QStringLiteral("I need help signing in.");
    static inline const QString NoMailTitle = QStringLiteral("Sorry");
    static inline const QString NoMailMessage =
        QStringLiteral("Your device is not configured to send email");
    static inline const QString NoMailButton = QStringLiteral("OK");

    explicit LoginController(AppRoot& root, QObject* parent = nullptr);
    ~LoginController() override;

    kit::Label* emailLabel() const { return m_emailLabel; }
    kit::Label* passwordLabel() const { return m_passwordLabel; }
    kit::TextField* emailField() const { return m_emailField; }
    kit::TextField* passwordField() const { return m_passwordField; }
    kit::ActivityIndicatorView* progress() const { return m_progress; }
    kit::Button* signIn() const { return m_signIn; }
    kit::Button* forgotPassword() const { return m_forgotPassword; }
    kit::Button* needHelp() const { return m_needHelp; }
    kit::BarButtonItem* skipButton() const { return m_skipButton.data(); }
    kit::ScrollView* scrollView() const { return m_scrollView; }
    /// The height of the spacer that makes room for an on-screen keyboard.
    int keyboardSpacerHeight() const;

    /// Signs in with the two fields (the Sign In action).
    void login();
    void skipAction();
    void forgotPasswordAction();
    void needHelpAction();
    /// Makes the initial screen of the program's template storyboard the only screen,
    /// animated; throws kit::StoryboardError when that storyboard cannot be opened.
    void navigateToProgram(const std::shared_ptr<Program>& program);

    /// The busy look on and off.
    void hideLoginItems();
    void showLoginItems();
    /// Both fields hold text (a space counts).
    bool fieldsPopulated() const;

    bool textFieldShouldReturn(kit::TextField* textField) override;
    void keyboardDidShow(const kit::Notification& notification);
    void keyboardWillBeHidden(const kit::Notification& notification);

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    void startSignIn();
    QString translated(const QString& key) const;
    void track(const QString& event) const;
    /// Tracks the event and shows the unsuccessful alert; closing it restores the idle look.
    void signInFailed(const QString& event);
    /// Tracks the success and opens the program; a program that opens nothing ends as a
    /// sign-in without a program.
    void openProgramAfterSignIn(const std::shared_ptr<Program>& program);
    void showStemAlert(const QString& stem, std::function<void()> closed);

    AppRoot& m_root;
    kit::ScrollView* m_scrollView = nullptr;
    kit::Label* m_emailLabel = nullptr;
    kit::Label* m_passwordLabel = nullptr;
    kit::TextField* m_emailField = nullptr;
    kit::TextField* m_passwordField = nullptr;
    kit::ActivityIndicatorView* m_progress = nullptr;
    kit::Button* m_signIn = nullptr;
    kit::Button* m_forgotPassword = nullptr;
    kit::Button* m_needHelp = nullptr;
    /// Held by the screen: it goes into the navigation bar only where skipping is allowed.
    QPointer<kit::BarButtonItem> m_skipButton;
    /// No mail program was found when the screen loaded: the help button stays hidden.
    bool m_mailUnavailable = false;
    kit::Observation m_keyboardDidShow;
    kit::Observation m_keyboardWillHide;
};
