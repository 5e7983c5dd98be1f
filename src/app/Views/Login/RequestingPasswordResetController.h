#pragma once

#include "kit/ui/ViewController.h"

#include <QString>

class AppRoot;

namespace kit {
class ActivityIndicatorView;
class Label;
} // namespace kit

/// The "RequestingPasswordReset" screen of the "Login" storyboard: as soon as it loads it
/// asks the server to mail a reset link to `email`, with a spinner meanwhile; on success it
/// hands over to the confirmation screen, on failure it offers to try again or to go back to
/// the first screen.
class RequestingPasswordResetController : public kit::ViewController {
    Q_OBJECT
public:
    static inline const QString RequestedPasswordResetIdentifier =
        QStringLiteral("RequestedPasswordReset");
    static inline const QString FailureTitleKey =
        QStringLiteral("password_reset.request.failure.alert.title");
    static inline const QString FailureMessageKey =
        QStringLiteral("password_reset.request.failure.alert.message");
    static inline const QString FailureCloseKey =
        QStringLiteral("password_reset.request.failure.alert.close_button");
    static inline const QString FailureTryAgainKey =
        QStringLiteral("password_reset.request.failure.alert.try_again_button");

    explicit RequestingPasswordResetController(AppRoot& root, QObject* parent = nullptr);

    /// The address the reset mail goes to; set before the screen loads.
    QString email() const { return m_email; }
    void setEmail(const QString& email) { m_email = email; }

    kit::Label* titleLabel() const { return m_titleLabel; }
    kit::Label* body() const { return m_body; }
    kit::ActivityIndicatorView* indicator() const { return m_indicator; }

    /// Sends the request (also the try-again action).
    void requestPasswordReset();
    /// The failure alert: close goes back to the first screen, try again sends anew.
    void requestFailed();

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    AppRoot& m_root;
    QString m_email;
    kit::Label* m_titleLabel = nullptr;
    kit::Label* m_body = nullptr;
    kit::ActivityIndicatorView* m_indicator = nullptr;
};
