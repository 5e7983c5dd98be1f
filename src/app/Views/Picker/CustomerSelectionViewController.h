#pragma once

#include "kit/ui/SecretGestureRecognizer.h"
#include "kit/ui/ViewController.h"

#include <QList>
#include <QString>

class AppRoot;

namespace kit {
class Alert;
class Button;
class ImageView;
class Label;
} // namespace kit

/// The preview app's first screen, the app picker: the logo, a heading and a subheading,
/// and Start, which replaces the stack with the picker's own sign-in. A hidden switch (a
/// secret sequence of eight swipes, then a choice) reloads the configuration of another
/// server environment for the rest of the run.
class CustomerSelectionViewController : public kit::ViewController {
    Q_OBJECT
public:
    static inline const QString LogoImage = QStringLiteral("vortelane");
    static inline const QString HeadingText = QStringLiteral("TRYSCOPE");
    static inline const QString SubheadingText =
        QStringLiteral("Experience your Vortelane app before it goes live");
    static inline const QString StartTitle = QStringLiteral("Start");
    /// The environment choice: the alert's buttons and the build types they load.
    static inline const QString EnvironmentTitle = QStringLiteral("Environment");
    static inline const QString EnvironmentMessage = QStringLiteral("Select your environment");
    static inline const QString CancelTitle = QStringLiteral("Cancel");
    static const QStringList EnvironmentButtons;
    static const QStringList EnvironmentBuildTypes;

    enum EnvironmentChoice {
        EnvironmentChoiceDevelopment = 1,
        EnvironmentChoiceStaging,
        EnvironmentChoiceProductionHTTP,
        EnvironmentChoiceProductionHTTPS,
    };

    explicit CustomerSelectionViewController(AppRoot& root, QObject* parent = nullptr);

    bool prefersStatusBarHidden() const override { return true; }

    kit::ImageView* logo() const { return m_logo; }
    kit::Label* heading() const { return m_heading; }
    kit::Label* subheading() const { return m_subheading; }
    kit::Button* start() const { return m_start; }
    /// The recogniser of the environment switch, once the screen has appeared.
    kit::SecretGestureRecognizer* secretGesture() const { return m_secretGesture; }

    /// The eight swipes of the environment switch.
    static QList<kit::SecretGestureRecognizer::Direction> secretSequence();

    /// Start: a new picker sign-in becomes the only screen, animated.
    void startTapped();
    /// Attaches the recogniser of the environment switch (once).
    void addSecretGesture();
    /// The recogniser finished without confirmation (it never does here): nothing.
    void secretGestureRecognized();
    /// Shows the environment choice.
    void secretGestureNeedsConfirmation();
    /// Reloads the configuration for a choice of the alert (0, Cancel: nothing).
    void chooseEnvironment(int buttonIndex);

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutViews();

    AppRoot& m_root;
    kit::ImageView* m_logo = nullptr;
    kit::Label* m_heading = nullptr;
    kit::Label* m_subheading = nullptr;
    kit::Button* m_start = nullptr;
    kit::SecretGestureRecognizer* m_secretGesture = nullptr;
};
