#include "App/AppStoryboards.h"

#include "App/AppRoot.h"

#include "Launch/StandInViewController.h"
#include "Launch/WelcomeController.h"
#include "Views/Audio/AudioStoryboard.h"
#include "Views/Audio/AudioViewController.h"

#include "kit/ui/Storyboard.h"

namespace {
kit::Storyboard::Factory standIn(const QString& storyboard, const QString& scene = {}) {
    return [storyboard, scene] { return new StandInViewController(storyboard, scene); };
}
} // namespace

void AppStoryboards::registerStoryboards(AppRoot& root) {
    kit::Storyboard::registerStoryboard(Launch, [&root] { return new WelcomeController(root); });
    kit::Storyboard::registerStoryboard(Login, standIn(Login),
                                        {{UpdatePassword, standIn(Login, UpdatePassword)}});
    kit::Storyboard::registerStoryboard(Essentials, standIn(Essentials));
    kit::Storyboard::registerStoryboard(Universal, standIn(Universal));
    kit::Storyboard::registerStoryboard(AudioStoryboard::Name,
                                        [] { return new AudioViewController; });
}
