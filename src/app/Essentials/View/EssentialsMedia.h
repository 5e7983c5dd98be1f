#pragma once

#include <QList>
#include <QUrl>

#include <functional>
#include <memory>

class Playlist;

/// Where the content screens hand playback: the audio service (music of a class) and the
/// full-screen movie player (routine, guide and unlock videos). The audio and player
/// screens install their handlers when they start; until then, and in tests that replace
/// them, these hooks stand in. Main thread only.
class EssentialsMedia {
public:
    struct Handlers {
        /// Plays `playlist` from track `index` (a null playlist does nothing).
        std::function<void(const std::shared_ptr<Playlist>& playlist, quint64 index)> playPlaylist;
        /// Whether audio is playing now.
        std::function<bool()> isPlaying;
        /// Presents the movie player full screen over the key window for `urls`; it stops the
        /// audio and records the video event itself.
        std::function<void(const QList<QUrl>& urls)> presentMovie;
    };

    /// Installs the handlers (missing ones do nothing, and `isPlaying` answers false).
    static void setHandlers(Handlers handlers);
    static const Handlers& handlers();

    static void playPlaylist(const std::shared_ptr<Playlist>& playlist, quint64 index);
    static bool isPlaying();
    static void presentMovie(const QList<QUrl>& urls);
};
