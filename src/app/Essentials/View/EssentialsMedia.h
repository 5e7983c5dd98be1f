#pragma once

#include <QList>
#include <QUrl>

#include <functional>
#include <memory>

class Playlist;

/// Where the content screens hand playback: the audio service (music of a class) and the
/// full-screen movie player (routine, guide and unlock videos). Without handlers the music
/// goes to the root's `AudioService` and videos to a `MovieController` pushed over the key
/// window's screens. Tests install handlers of their own. Main thread only.
class EssentialsMedia {
public:
    struct Handlers {
        /// Plays `playlist` from track `index` (a null playlist does nothing).
        std::function<void(const std::shared_ptr<Playlist>& playlist, quint64 index)> playPlaylist;
        /// Presents the movie player full screen over the key window for `urls`; it stops the
        /// audio and records the video event itself.
        std::function<void(const QList<QUrl>& urls)> presentMovie;
    };

    /// Installs the handlers; a missing one falls back to the default above.
    static void setHandlers(Handlers handlers);

    static void playPlaylist(const std::shared_ptr<Playlist>& playlist, quint64 index);
    static void presentMovie(const QList<QUrl>& urls);
};
