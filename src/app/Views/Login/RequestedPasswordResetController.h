#pragma once

#include "kit/ui/ViewController.h"

class AppRoot;

namespace kit {
class Button;
class Label;
} // namespace kit

/// The "RequestedPasswordReset" screen of the "Login" storyboard: the reset mail is on its
/// way. Once shown it takes the requesting screen below it off the stack, so that going back
/// returns to the sign-in screen; any other screen below it stays.
class RequestedPasswordResetController : public kit::ViewController {
    Q_OBJECT
public:
    explicit RequestedPasswordResetController(AppRoot& root, QObject* parent = nullptr);

    kit::Label* titleLabel() const { return m_titleLabel; }
    kit::Label* body() const { return m_body; }
    kit::Button* dismissButton() const { return m_dismissButton; }

    /// Back one screen.
    void closeAction();

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

private:
    AppRoot& m_root;
    kit::Label* m_titleLabel = nullptr;
    kit::Label* m_body = nullptr;
    kit::Button* m_dismissButton = nullptr;
};
