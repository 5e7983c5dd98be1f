#include "App/AppStoryboards.h"

#include "Launch/StandInViewController.h"
#include "Launch/WelcomeController.h"
#include "Views/Login/LoginController.h"
#include "Views/Login/RequestedPasswordResetController.h"
#include "Views/Login/RequestingPasswordResetController.h"
#include "Views/Login/UpdatePasswordController.h"

#include "kit/ui/Storyboard.h"

namespace {
kit::Storyboard::Factory standIn(const QString& storyboard, const QString& scene = {}) {
    return [storyboard, scene] { return new StandInViewController(storyboard, scene); };
}
} // namespace

void AppStoryboards::registerStoryboards() {
    kit::Storyboard::registerStoryboard(Launch, [] { return new WelcomeController; });
    kit::Storyboard::registerStoryboard(
        Login, [] { return new LoginController; },
        {{RequestingPasswordReset, [] { return new RequestingPasswordResetController; }},
         {RequestedPasswordReset, [] { return new RequestedPasswordResetController; }},
         {UpdatePassword, [] { return new UpdatePasswordController; }}});
    kit::Storyboard::registerStoryboard(Essentials, standIn(Essentials));
    kit::Storyboard::registerStoryboard(Universal, standIn(Universal));
}
