#pragma once

#include "App/ServiceLink.h"

#include <QList>
#include <QUrl>

#include <memory>

class AudioService;
class Playlist;

/// Where the content screens hand playback: the audio service (music of a class) and the
/// full-screen movie player (routine, guide and unlock videos), a MovieController pushed
/// over the key window's screens. The composition root holds one; a test registers a
/// subclass of its own on its root. Main thread only.
class EssentialsMedia {
public:
    /// Music goes to the audio service `audio` answers (made on first use).
    explicit EssentialsMedia(ServiceLink<AudioService> audio);
    virtual ~EssentialsMedia() = default;
    EssentialsMedia(const EssentialsMedia&) = delete;
    EssentialsMedia& operator=(const EssentialsMedia&) = delete;

    /// The composition root's instance.
    static EssentialsMedia& shared();
    /// `play` and `present` of the root's instance.
    static void playPlaylist(const std::shared_ptr<Playlist>& playlist, quint64 index);
    static void presentMovie(const QList<QUrl>& urls);

    /// Plays `playlist` from track `index` (a null playlist does nothing).
    virtual void play(const std::shared_ptr<Playlist>& playlist, quint64 index);
    /// Presents the movie player full screen over the key window for `urls`; it stops the
    /// audio and records the video event itself.
    virtual void present(const QList<QUrl>& urls);

private:
    ServiceLink<AudioService> m_audio;
};
