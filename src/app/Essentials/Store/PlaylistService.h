#pragma once

#include "kit/core/Promise.h"
#include "kit/store/Record.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class Playlist;
class PlaylistCache;
class Track;

/// The store of class playlists: reads a stored playlist with its tracks in play order
/// through PlaylistCache, fetches one from the server, and saves a fetched one with its join
/// records rebuilt in the server's order. Main thread only.
class PlaylistService {
public:
    using Tracks = QList<std::shared_ptr<Track>>;

    /// The store installed with setShared (tests), else the composition root's.
    static PlaylistService& shared();
    static void setShared(PlaylistService* instance);

    /// `cache` must outlive the service.
    explicit PlaylistService(PlaylistCache& cache);
    PlaylistService(const PlaylistService&) = delete;
    PlaylistService& operator=(const PlaylistService&) = delete;

    /// The cached playlist, else the stored one with its tracks attached (then cached).
    std::shared_ptr<Playlist> playlistWithIdentifier(const std::optional<QString>& identifier);
    /// The playlist's tracks in play order (a join whose track is not stored is skipped and
    /// logged "bad"); nothing for no identifier.
    std::optional<Tracks> tracksForPlaylistIdentifier(const std::optional<QString>& identifier);
    std::shared_ptr<Track> trackForIdentifier(const std::optional<QString>& identifier);
    /// The unsaved playlist from the server; any failure rejects with nothing.
    kit::Promise<std::shared_ptr<Playlist>> fetchPlaylistForIdentifier(const QString& identifier);
    /// Saves the tracks, rebuilds the join records and merges the playlist onto the stored
    /// one; false when a write failed (the caller's transaction rolls back). Opens no
    /// transaction of its own.
    bool savePlaylist(const std::shared_ptr<Playlist>& playlist);
    /// Merges a server track onto the stored one (or inserts it).
    kit::RecordSaveResult saveTrack(const std::shared_ptr<Track>& track);

private:
    PlaylistCache& m_cache;
};
