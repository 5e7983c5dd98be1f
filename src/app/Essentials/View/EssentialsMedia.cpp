#include "Essentials/View/EssentialsMedia.h"

#include "Services/Audio/AudioService.h"

#include "kit/core/Log.h"

namespace {
EssentialsMedia::Handlers& installed() {
    static EssentialsMedia::Handlers handlers;
    return handlers;
}
} // namespace

void EssentialsMedia::setHandlers(Handlers handlers) {
    installed() = std::move(handlers);
}

const EssentialsMedia::Handlers& EssentialsMedia::handlers() {
    return installed();
}

void EssentialsMedia::playPlaylist(const std::shared_ptr<Playlist>& playlist, quint64 index) {
    if (installed().playPlaylist)
        installed().playPlaylist(playlist, index);
    else if (playlist)
        AudioService::shared().playPlaylist(playlist, unsigned(index));
}

bool EssentialsMedia::isPlaying() {
    return installed().isPlaying ? installed().isPlaying() : AudioService::shared().playing();
}

void EssentialsMedia::presentMovie(const QList<QUrl>& urls) {
    if (installed().presentMovie)
        installed().presentMovie(urls);
    else
        kit::Log::ui().information(QStringLiteral("No movie player to show the video"));
}
