#pragma once

#include "kit/core/MemoryCache.h"

#include <QList>
#include <QString>

#include <memory>

class Playlist;
class PlaylistTrack;
class Track;

/// The memory cache in front of the playlist records: playlists with their tracks
/// ("Playlist<id>"), each playlist's join records in position order ("PlaylistTrack<id>")
/// and tracks ("Track_<id>"). Entries may vanish at any time. Thread-safe.
class PlaylistCache {
public:
    using PlaylistTracks = QList<std::shared_ptr<PlaylistTrack>>;

    /// The composition root's store.
    static PlaylistCache& shared();

    PlaylistCache();
    PlaylistCache(const PlaylistCache&) = delete;
    PlaylistCache& operator=(const PlaylistCache&) = delete;

    std::shared_ptr<Playlist> playlistWithIdentifier(const QString& identifier);
    std::optional<PlaylistTracks> playlistTracksForPlaylistIdentifier(const QString& identifier);
    std::shared_ptr<Track> trackWithKey(const QString& identifier);

    /// Null does nothing.
    void setPlaylist(const std::shared_ptr<Playlist>& playlist);
    void setPlaylistTracks(const std::optional<PlaylistTracks>& joins,
                           const QString& playlistIdentifier);
    /// Null does nothing.
    void setTrack(const std::shared_ptr<Track>& track);
    /// Removes the playlist and its join list.
    void removePlaylistForIdentifier(const QString& identifier);
    void removePlaylistTracksForPlaylistIdentifier(const QString& identifier);
    void removeTrackForIdentifier(const QString& identifier);

    static QString keyForPlaylistIdentifier(const QString& identifier);
    static QString keyForPlaylistTrackWithPlaylistIdentifier(const QString& identifier);
    static QString keyForTrackIdentifier(const QString& identifier);

private:
    kit::MemoryCache<std::shared_ptr<Playlist>> m_playlists;
    kit::MemoryCache<PlaylistTracks> m_joins;
    kit::MemoryCache<std::shared_ptr<Track>> m_tracks;
};
