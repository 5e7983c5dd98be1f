#pragma once

#include "kit/ui/ViewController.h"

#include <QString>

#include <memory>
#include <optional>

namespace kit {
class Button;
class ImageView;
} // namespace kit

class AppRoot;
class Program;
struct Launch;

/// The first screen of the "Launch" storyboard: the studio's welcome image, then what the
/// launch decision asks for: the first program's content, a wait for the programs, Sign In
/// (and Skip when allowed), and the update-password screen of a reset link.
class WelcomeController : public kit::ViewController {
    Q_OBJECT
public:
    static inline const QString SkipLoginFeature = QStringLiteral("skip_login");
    static inline const QString AccountInvalidNotification = QStringLiteral("accountinvalid");
    static inline const QString SkipLoginEvent = QStringLiteral("SKIP_LOGIN_WELCOME");
    static inline const QString SkipLoginFailedEvent =
        QStringLiteral("SKIP_LOGIN_WELCOME_PROGRAM_FAILED");
    static inline const QString InProgressMessageKey = QStringLiteral("hud.in_progress_message");
    static inline const QString RetrieveAlertTitleKey =
        QStringLiteral("welcome.program_retrieve.unsuccessful.alert.title");
    static inline const QString RetrieveAlertMessageKey =
        QStringLiteral("welcome.program_retrieve.unsuccessful.alert.message");
    static inline const QString RetrieveAlertCloseKey =
        QStringLiteral("welcome.program_retrieve.unsuccessful.alert.close_button");

    /// Layout priorities of the two Sign In constraints.
    static constexpr int HighPriority = 750;
    static constexpr int LowPriority = 250;
    /// A layout rule with a priority: the higher of the two Sign In rules places Sign In.
    struct LayoutConstraint {
        int priority = 0;
        int constant = 0;
    };

    /// A welcome screen over the root's services (the "Launch" storyboard makes it).
    explicit WelcomeController(AppRoot& root, QObject* parent = nullptr);

    bool prefersStatusBarHidden() const override { return true; }

    kit::Button* skipButton() const { return m_skipButton; }
    kit::Button* signIn() const { return m_signIn; }
    kit::ImageView* backgroundPortrait() const { return m_backgroundPortrait; }
    kit::ImageView* backgroundLandscape() const { return m_backgroundLandscape; }
    /// Pins Sign In to the bottom area.
    const LayoutConstraint& signInBottomConstraint() const { return m_signInBottomConstraint; }
    /// Spaces Sign In above Skip.
    const LayoutConstraint& signInSkipSpaceConstraint() const {
        return m_signInSkipSpaceConstraint;
    }

    /// The background rule for an interface orientation.
    void setBackgroundOpacity(int orientation);

    /// Sign In enabled and visible; Skip as the feature "skip_login" says.
    void showWelcomeUI();
    /// Skip visible, Sign In above it.
    void showSkipAction();
    /// Skip hidden, Sign In at the bottom.
    void hideSkipAction();

    /// Opens the first stored program, or waits for the decision's program sync under a
    /// progress display.
    void waitForProgramsForLaunch(const Launch& launch);
    /// Makes the initial screen of the program's template storyboard the only screen,
    /// animated; throws kit::StoryboardError when that storyboard cannot be opened.
    void navigateToProgram(const std::shared_ptr<Program>& program);
    /// The same for a storyboard name (none: a failure).
    void launchToStoryboard(const std::optional<QString>& storyboardName);

    /// Pushes the "Login" storyboard's initial screen, animated.
    void signInAction();
    /// Uses the app without signing in: the first stored program, or a program sync.
    void skipAction();
    void showProgramRetrieveUnsuccessfulAlert();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void willRotateToInterfaceOrientation(int orientation, double duration) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString translated(const QString& key) const;
    void handleLaunch(const Launch& launch);
    void layoutControls();

    AppRoot& m_root;
    kit::Button* m_skipButton = nullptr;
    kit::Button* m_signIn = nullptr;
    kit::ImageView* m_backgroundPortrait = nullptr;
    kit::ImageView* m_backgroundLandscape = nullptr;
    LayoutConstraint m_signInBottomConstraint{HighPriority, 20};
    LayoutConstraint m_signInSkipSpaceConstraint{LowPriority, 10};
};
