#pragma once

#include "Essentials/Store/WriteCaching.h"

#include "App/ServiceLink.h"

#include "kit/core/NotificationCenter.h"
#include "kit/core/Promise.h"
#include "kit/store/Record.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class DownloadProgress;
class DownloadService;
class Playlist;
class PlaylistCache;
class Track;
namespace kit {
struct Notification;
}

/// The store of class playlists: reads a stored playlist with its tracks in play order
/// through PlaylistCache, fetches one from the server, and saves a fetched one with its join
/// records rebuilt in the server's order. It is also the bridge to downloads: it hands a
/// playlist's track files to the download service, answers the playlist's download state,
/// and, while the member's automatic-download switch is on, downloads inserted and changed
/// tracks (it observes the Track insert and update notices for its whole life). Main thread
/// only.
class PlaylistService {
public:
    using Tracks = QList<std::shared_ptr<Track>>;

    /// The composition root's store.
    static PlaylistService& shared();

    /// `cache` must outlive the service. Track files go to the download service `downloads`
    /// answers (none: no download starts).
    explicit PlaylistService(PlaylistCache& cache, ServiceLink<DownloadService> downloads = {});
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
    /// transaction of its own. The stored playlist is cached with its tracks afterwards;
    /// with WriteCaching::Skip nothing it reads or writes goes into the cache.
    bool savePlaylist(const std::shared_ptr<Playlist>& playlist,
                      WriteCaching caching = WriteCaching::Cache);
    /// Merges a server track onto the stored one (or inserts it); the stored track it looks
    /// up is cached unless `caching` is WriteCaching::Skip.
    kit::RecordSaveResult saveTrack(const std::shared_ptr<Track>& track,
                                    WriteCaching caching = WriteCaching::Cache);

    // --- download state ---
    /// The audio URL of each track that has one, in play order; empty for none.
    static QList<QUrl> urlsForPlaylist(const std::shared_ptr<Playlist>& playlist);
    /// Hands the track files of the playlist to the download service (which skips files that
    /// exist or are under way).
    void syncPlaylistWithIdentifier(const QString& identifier);
    /// True when at least one track file is not downloaded (a failed one included); false
    /// for a playlist that is not stored or has no track with an audio URL.
    bool syncRequiredForPlaylistWithIdentifier(const QString& identifier);
    /// True while a transfer of one of the track files runs (a failed file without a
    /// transfer does not count).
    bool isSyncInProgressForPlaylistWithIdentifier(const QString& identifier);
    DownloadProgress syncProgressForPlaylistWithIdentifier(const QString& identifier);
    /// The automatic download of inserted and updated tracks.
    void handleAddedTrack(const kit::Notification& notification);
    void handleUpdatedTrack(const kit::Notification& notification);

private:
    void autoDownloadTracks(const kit::Notification& notification);

    PlaylistCache& m_cache;
    ServiceLink<DownloadService> m_downloads;
    kit::Observation m_trackInserted;
    kit::Observation m_trackUpdated;
};
