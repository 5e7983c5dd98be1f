#pragma once

#include "kit/ui/ViewController.h"

class AppRoot;

namespace kit {
class Button;
class ImageView;
class Label;
} // namespace kit

/// The preview app's first screen. For now the least of the app picker: the launch
/// background with one button that hands over to the welcome screen of the bundled brand
/// (no customer code entry, no sign-in, no list of previewable apps yet).
class CustomerSelectionViewController : public kit::ViewController {
    Q_OBJECT
public:
    explicit CustomerSelectionViewController(AppRoot& root, QObject* parent = nullptr);

    bool prefersStatusBarHidden() const override { return true; }
    kit::Button* continueButton() const { return m_continueButton; }

    /// Makes the "Launch" storyboard's initial screen the only screen, animated.
    void showWelcomeScreen();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppRoot& m_root;
    void layoutControls();

    kit::ImageView* m_backgroundPortrait = nullptr;
    kit::ImageView* m_backgroundLandscape = nullptr;
    kit::Button* m_continueButton = nullptr;
    kit::Label* m_note = nullptr;
};
