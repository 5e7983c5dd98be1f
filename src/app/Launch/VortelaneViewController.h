#pragma once

#include "kit/ui/ViewController.h"

#include <QRectF>

class AppRoot;

namespace kit {
class ImageView;
class NavigationController;
} // namespace kit

/// The root navigation controller's first screen: it shows the launch image and at once
/// makes way for the app picker (the preview brand) or the welcome screen.
class VortelaneViewController : public kit::ViewController {
    Q_OBJECT
public:
    /// The preview app's brand, which starts with the app picker.
    static inline const QString PreviewMobileCustomerId = QStringLiteral("pellum");

    explicit VortelaneViewController(AppRoot& root, QObject* parent = nullptr);

    bool prefersStatusBarHidden() const override { return true; }
    /// Makes the initial screen of the "Launch" storyboard the navigation controller's only
    /// screen; false, logged, when that storyboard cannot be opened.
    static bool showLaunchStoryboard(kit::NavigationController* navigation, bool animated);

    /// The background rule for an interface orientation.
    void setBackgroundOpacity(int orientation);
    /// The launch-image size text (as VortelaneUtility gives it).
    QString sizeStringForBounds(const QRectF& bounds, double scale, int fromOrientation,
                                int toOrientation) const;

    kit::ImageView* backgroundPortrait() const { return m_backgroundPortrait; }
    kit::ImageView* backgroundLandscape() const { return m_backgroundLandscape; }

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    AppRoot& m_root;
    kit::ImageView* m_backgroundPortrait = nullptr;
    kit::ImageView* m_backgroundLandscape = nullptr;
};
