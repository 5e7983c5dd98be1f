/*
 * Puts the audio dock into a screen's navigation toolbar and opens the full player. The functions
 * bound in the composition root's AudioDockBinding tell whether audio plays, make the dock and
 * hand it its host, so an unbound one just skips its step.
 */
#include "Essentials/View/AudioDockHosting.h"

#include "App/AppRoot.h"
#include "Services/Audio/AudioService.h"

#include "kit/core/Log.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Toolbar.h"
#include "kit/ui/ViewTag.h"

AudioDockBinding::AudioDockBinding() {
    playing = [] { return AudioService::shared().playing(); };
}

namespace AudioDockHosting {

QWidget* showAudioDock(kit::ViewController* screen, AudioDockHost* host) {
    kit::NavigationController* navigation = screen ? screen->navigationController() : nullptr;
    if (!navigation)
        return nullptr;
    const auto& binding = AppRoot::current().service<AudioDockBinding>();
    const bool playing = binding.playing && binding.playing();
    // Shown while music plays, hidden otherwise.
    navigation->setToolbarHidden(!playing, true);

    kit::Toolbar* toolbar = navigation->toolbar();
    QWidget* dock = toolbar->viewWithTag(AudioDockBinding::StaticTag);
    // The tag set on a new dock lets the next call find it again; without it each call would add
    // another dock to the toolbar.
    if (!dock && binding.makeDock) {
        dock = binding.makeDock(toolbar->bounds());
        if (dock) {
            kit::setTag(dock, AudioDockBinding::StaticTag);
            toolbar->addItemView(dock);
            dock->updateGeometry();
        }
    }
    // Done for a found dock too: the toolbar is the navigation controller's, so the dock may still
    // point to another screen's host.
    if (dock && binding.setDelegate)
        binding.setDelegate(dock, host);
    return dock;
}

void openAudioPlayer(kit::ViewController* screen) {
    kit::NavigationController* navigation = screen ? screen->navigationController() : nullptr;
    if (!navigation)
        return;
    // A storyboard error skips the push and leaves the current screen in place.
    try {
        auto* player = kit::Storyboard::storyboardWithName(QStringLiteral("Audio"))
                           .instantiateInitialViewController();
        navigation->pushViewController(player, true);
    } catch (const kit::StoryboardError& error) {
        kit::Log::ui().warning(QStringLiteral("The audio player cannot be opened: %1")
                                   .arg(QString::fromUtf8(error.what())));
    }
}

} // namespace AudioDockHosting
