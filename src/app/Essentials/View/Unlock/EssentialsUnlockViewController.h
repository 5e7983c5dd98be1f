#pragma once

#include "Essentials/View/Guide/EssentialsArticleViewController.h"

#include <functional>

namespace kit {
class Button;
}

/// The "Unlock" screen of the "Essentials" storyboard: what a member meets instead of a class
/// their rights at the studio do not cover. It shows the unlock texts of the class's program
/// and offers sign-in (to a visitor without a stored account) and a mail to the studio's
/// support address, handed to the desktop's mail client as a `mailto:` URL.
class EssentialsUnlockViewController : public EssentialsArticleViewController {
    Q_OBJECT
public:
    static inline const QString SceneIdentifier = QStringLiteral("Unlock");
    static inline const QString SupportSubject = QStringLiteral("Need Help Signing In");
    static inline const QString SupportBody = QStringLiteral("I need help signing in.");
    static inline const QString NoMailTitle = QStringLiteral("Sorry");
    static inline const QString NoMailMessage =
        QStringLiteral("Your device is not configured to send email");
    static inline const QString NoMailButton = QStringLiteral("OK");
    static inline const QString PrimaryClass = QStringLiteral("primary");
    static inline const QString GenericClass = QStringLiteral("generic");
    static constexpr int SignInRowHeight = 44;

    /// `programIdentifier` may be set later, before the view loads.
    explicit EssentialsUnlockViewController(AppRoot& root, const QString& programIdentifier = {},
                                            QObject* parent = nullptr);

    QString programIdentifier() const { return m_programIdentifier; }
    void setProgramIdentifier(const QString& identifier) { m_programIdentifier = identifier; }

    kit::Button* primary() const { return m_primary; }
    kit::Button* secondary() const { return m_secondary; }
    /// The height of the sign-in row: 44, or 0 for a member with a stored account.
    int signInHeight() const { return m_signInHeight; }

    /// Replaces the welcome flow, animated: the "Launch" storyboard's first screen becomes the
    /// only screen.
    void primaryButtonTapped();
    /// Writes to the studio's support address; without one nothing happens; when no mail can
    /// be sent, the "Sorry" alert.
    void secondaryButtonTapped();

    /// Whether mail can be sent from here: the desktop names a program for `mailto:` URLs.
    static bool canSendMail();

protected:
    Article readArticle() const override;
    bool showsPlayWithoutArtwork() const override { return false; }
    void addControls(QVBoxLayout* layout) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void showNoMailAlert();

    QString m_programIdentifier;
    kit::Button* m_primary = nullptr;
    kit::Button* m_secondary = nullptr;
    int m_signInHeight = SignInRowHeight;
};
