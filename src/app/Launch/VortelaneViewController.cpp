/*
 * Puts up the launch backgrounds and, as soon as its view is loaded, replaces itself in the
 * navigation controller with either the customer picker or the first screen of the launch
 * storyboard. The choice depends on the brand's mobile customer id. If the screen has no
 * navigation controller, or the storyboard fails to open, the launch image simply stays.
 */
#include "Launch/VortelaneViewController.h"

#include "App/AppRoot.h"
#include "App/AppStoryboards.h"
#include "Launch/LaunchBackground.h"
#include "Services/Brand/BrandService.h"
#include "Utilities/VortelaneUtility.h"
#include "Views/Picker/CustomerSelectionViewController.h"

#include "kit/core/Log.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Screen.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"

VortelaneViewController::VortelaneViewController(AppRoot& root, QObject* parent)
    : kit::ViewController(parent), m_root(root) {}

void VortelaneViewController::loadView() {
    auto* view = new QWidget;
    LaunchBackground::addBackgroundViews(view, &m_backgroundPortrait, &m_backgroundLandscape);
    setView(view);
}

void VortelaneViewController::viewDidLoad() {
    // Comes before the hand-over below, so that there is an image to see on each path that leaves
    // this screen in place.
    LaunchBackground::showLaunchImages(m_backgroundPortrait, m_backgroundLandscape);

    kit::NavigationController* navigation = navigationController();
    if (!navigation)
        return;
    const auto brand = m_root.service<BrandService>().brand();
    // No brand, or a brand without this id, takes the ordinary path to the launch storyboard.
    if (brand && brand->mobileCustomerId.optional() == PreviewMobileCustomerId) {
        navigation->setViewControllers({new CustomerSelectionViewController(m_root)}, false);
        return;
    }
    showLaunchStoryboard(navigation, true);
}

bool VortelaneViewController::showLaunchStoryboard(kit::NavigationController* navigation,
                                                   bool animated) {
    // The new screen is created before setViewControllers is entered, so an error while opening
    // the storyboard leaves the current screens untouched. viewDidLoad ignores the result; other
    // callers can act on false.
    try {
        navigation->setViewControllers({kit::Storyboard::storyboardWithName(AppStoryboards::Launch)
                                            .instantiateInitialViewController()},
                                       animated);
        return true;
    } catch (const kit::StoryboardError& error) {
        kit::Log::error(QStringLiteral("Launch: %1").arg(QString::fromUtf8(error.what())));
        return false;
    }
}

void VortelaneViewController::viewWillAppear(bool animated) {
    if (auto* window = kit::Window::keyWindow())
        window->setBackgroundColor(Qt::white);
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(true, animated);
    // Applies the opacity rule for the orientation the screen has now, as it may have changed
    // since the backgrounds were made.
    setBackgroundOpacity(kit::Screen::main().statusBarOrientation());
}

void VortelaneViewController::setBackgroundOpacity(int orientation) {
    LaunchBackground::setBackgroundOpacity(m_backgroundPortrait, m_backgroundLandscape,
                                           orientation);
}

QString VortelaneViewController::sizeStringForBounds(const QRectF& bounds, double scale,
                                                     int fromOrientation, int toOrientation) const {
    return VortelaneUtility::sizeStringForBounds(bounds, scale, fromOrientation, toOrientation);
}
