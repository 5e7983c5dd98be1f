/*
 * Fills the storyboard registry with one entry per storyboard name. An entry holds a factory for
 * the storyboard's first screen and, where there are more screens, a map from scene identifier to
 * factory. Registering makes no screen by itself: the `new` in a lambda runs when that lambda is
 * called, and each call gives a fresh controller.
 */
#include "App/AppStoryboards.h"

#include "App/AppRoot.h"
#include "Essentials/View/Discover/EssentialsDiscoverController.h"

#include "Essentials/View/Guide/EssentialsGuideViewController.h"
#include "Essentials/View/Unlock/EssentialsUnlockViewController.h"
#include "Launch/UniversalController.h"
#include "Launch/WelcomeController.h"
#include "Views/Audio/AudioStoryboard.h"
#include "Views/Audio/AudioViewController.h"
#include "Views/Login/LoginController.h"
#include "Views/Login/RequestedPasswordResetController.h"
#include "Views/Login/RequestingPasswordResetController.h"
#include "Views/Login/UpdatePasswordController.h"

#include "kit/ui/Storyboard.h"

// The lambdas capture `root` by reference, so none of them may be called once the root is gone.
void AppStoryboards::registerStoryboards(AppRoot& root) {
    kit::Storyboard::registerStoryboard(Launch, [&root] { return new WelcomeController(root); });
    kit::Storyboard::registerStoryboard(
        Login, [&root] { return new LoginController(root); },
        {{RequestingPasswordReset, [&root] { return new RequestingPasswordResetController(root); }},
         {RequestedPasswordReset, [&root] { return new RequestedPasswordResetController(root); }},
         {UpdatePassword, [&root] { return new UpdatePasswordController(root); }}});
    // The scene keys come from the controllers' own constants here, while the Login scenes use the
    // names declared in AppStoryboards.
    kit::Storyboard::registerStoryboard(
        Essentials, [&root] { return new EssentialsDiscoverController(root); },
        {{EssentialsGuideViewController::SceneIdentifier,
          [&root] { return new EssentialsGuideViewController(root); }},
         {EssentialsUnlockViewController::SceneIdentifier,
          [&root] { return new EssentialsUnlockViewController(root); }}});
    kit::Storyboard::registerStoryboard(Universal,
                                        [&root] { return new UniversalController(root); });
    // The audio screen takes no root, so its factory captures nothing.
    kit::Storyboard::registerStoryboard(AudioStoryboard::Name,
                                        [] { return new AudioViewController; });
}
