#include "Essentials/View/EssentialsMedia.h"

#include "App/AppRoot.h"
#include "Services/Audio/AudioService.h"
#include "Views/Audio/MovieController.h"

#include "kit/core/Log.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Window.h"

#include <QPointer>

EssentialsMedia::EssentialsMedia(ServiceLink<AudioService> audio) : m_audio(std::move(audio)) {}

EssentialsMedia& EssentialsMedia::shared() {
    return AppRoot::current().service<EssentialsMedia>();
}

void EssentialsMedia::playPlaylist(const std::shared_ptr<Playlist>& playlist, quint64 index) {
    shared().play(playlist, index);
}

void EssentialsMedia::presentMovie(const QList<QUrl>& urls) {
    shared().present(urls);
}

void EssentialsMedia::play(const std::shared_ptr<Playlist>& playlist, quint64 index) {
    if (!playlist)
        return;
    if (AudioService* audio = m_audio.get())
        audio->playPlaylist(playlist, unsigned(index));
}

void EssentialsMedia::present(const QList<QUrl>& urls) {
    // Full screen over the key window's screens; Done goes back to them.
    kit::Window* window = kit::Window::keyWindow();
    auto* navigation =
        window ? qobject_cast<kit::NavigationController*>(window->rootViewController()) : nullptr;
    if (!navigation) {
        kit::Log::ui().information(QStringLiteral("No screen to show the video over"));
        return;
    }
    auto* movie = new MovieController(urls);
    QObject::connect(movie, &MovieController::doneTapped, navigation,
                     [navigation, movie = QPointer<MovieController>(movie)] {
                         if (movie && navigation->topViewController() == movie)
                             navigation->popViewController(true);
                     });
    navigation->pushViewController(movie, true);
}
