/*
 * Sends each playback request to its installed handler, or else to the app's own player; the two
 * handlers are checked separately, so one can be replaced alone.
 */
#include "Essentials/View/EssentialsMedia.h"

#include "Services/Audio/AudioService.h"
#include "Views/Audio/MovieController.h"

#include "kit/core/Log.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Window.h"

#include <QPointer>

namespace {
// A function-local static is built on first use, so handlers can be installed even during
// start-up.
EssentialsMedia::Handlers& installed() {
    static EssentialsMedia::Handlers handlers;
    return handlers;
}
} // namespace

void EssentialsMedia::setHandlers(Handlers handlers) {
    installed() = std::move(handlers);
}

void EssentialsMedia::playPlaylist(const std::shared_ptr<Playlist>& playlist, quint64 index) {
    if (installed().playPlaylist)
        installed().playPlaylist(playlist, index);
    else if (playlist)
        AudioService::shared().playPlaylist(playlist, unsigned(index));
}

void EssentialsMedia::presentMovie(const QList<QUrl>& urls) {
    if (installed().presentMovie) {
        installed().presentMovie(urls);
        return;
    }
    // Full screen over the key window's screens; Done goes back to them.
    kit::Window* window = kit::Window::keyWindow();
    auto* navigation =
        window ? qobject_cast<kit::NavigationController*>(window->rootViewController()) : nullptr;
    if (!navigation) {
        kit::Log::ui().information(QStringLiteral("No screen to show the video over"));
        return;
    }
    auto* movie = new MovieController(urls);
    // With the navigation controller as context, the connection ends when it is destroyed. Done
    // pops only while the movie is on top, so a late tap cannot pop another screen.
    QObject::connect(movie, &MovieController::doneTapped, navigation,
                     [navigation, movie = QPointer<MovieController>(movie)] {
                         if (movie && navigation->topViewController() == movie)
                             navigation->popViewController(true);
                     });
    navigation->pushViewController(movie, true);
}
