#include "Essentials/View/EssentialsMedia.h"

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
    else
        kit::Log::audio().information(QStringLiteral("No audio player to start the playlist"));
}

bool EssentialsMedia::isPlaying() {
    return installed().isPlaying && installed().isPlaying();
}

void EssentialsMedia::presentMovie(const QList<QUrl>& urls) {
    if (installed().presentMovie)
        installed().presentMovie(urls);
    else
        kit::Log::ui().information(QStringLiteral("No movie player to show the video"));
}
