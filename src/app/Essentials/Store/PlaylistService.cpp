/*
 * Loads playlists by joining three kinds of record: the playlist, its ordered join records and the
 * tracks they name. Reads try PlaylistCache first and fill it from the record store; saves drop
 * the affected entries before writing. The download methods build on the same lookup, so asking
 * for a playlist's sync state can load and cache it. Track insert and update notices take a
 * separate path that goes straight from the notice's records to the download service.
 */
#include "Essentials/Store/PlaylistService.h"

#include "App/AppRoot.h"

#include "Essentials/API/PlaylistAPI.h"
#include "Essentials/Model/Playlist.h"
#include "Essentials/Model/PlaylistTrack.h"
#include "Essentials/Model/Track.h"
#include "Essentials/Store/PlaylistCache.h"
#include "Services/Download/DownloadService.h"
#include "Services/Storage/ModelHelper.h"
#include "Utilities/UserConfigService.h"

#include "kit/core/Log.h"
#include "kit/store/RecordStore.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>

PlaylistService& PlaylistService::shared() {
    return AppRoot::current().service<PlaylistService>();
}

// Both observers are bound to the Track class's notice object, so notices of other record classes
// do not arrive here. The callbacks capture this, so the observations are members and end with the
// service.
PlaylistService::PlaylistService(PlaylistCache& cache, ServiceLink<DownloadService> downloads)
    : m_cache(cache), m_downloads(std::move(downloads)) {
    auto& center = kit::NotificationCenter::defaultCenter();
    const void* tracks = Track::staticRecordClass().noticeObject();
    m_trackInserted =
        center.addObserver(kit::RecordInsertNotification, tracks,
                           [this](const kit::Notification& n) { handleAddedTrack(n); });
    m_trackUpdated =
        center.addObserver(kit::RecordUpdateNotification, tracks,
                           [this](const kit::Notification& n) { handleUpdatedTrack(n); });
}

// A track listed twice yields its URL twice; syncProgressForPlaylistWithIdentifier therefore
// removes duplicates itself.
QList<QUrl> PlaylistService::urlsForPlaylist(const std::shared_ptr<Playlist>& playlist) {
    QList<QUrl> urls;
    if (!playlist)
        return urls;
    for (const auto& track : playlist->tracks())
        if (track && !track->audioURL().isEmpty())
            urls.append(track->audioURL());
    return urls;
}

void PlaylistService::syncPlaylistWithIdentifier(const QString& identifier) {
    const auto playlist = playlistWithIdentifier(identifier);
    QList<DownloadRequest> requests;
    if (playlist)
        for (const auto& track : playlist->tracks())
            if (track && !track->audioURL().isEmpty())
                requests.append({track->audioURL(), track->bytes()});
    // The request list may be empty here, when the playlist is not stored or no track has an audio
    // URL.
    if (auto* downloads = m_downloads.get())
        downloads->beginDownloadingFilesForRequests(requests);
}

// Without a download service nothing can be fetched, so the answer is false even when files are
// absent.
bool PlaylistService::syncRequiredForPlaylistWithIdentifier(const QString& identifier) {
    auto* downloads = m_downloads.get();
    return downloads && downloads->isDownloadRequiredForURLs(
                            urlsForPlaylist(playlistWithIdentifier(identifier)));
}

// Stops at the first URL with a live download or running transfer. A playlist that is not stored
// yields no URLs and so answers false.
bool PlaylistService::isSyncInProgressForPlaylistWithIdentifier(const QString& identifier) {
    auto* downloads = m_downloads.get();
    if (!downloads)
        return false;
    // Live transfers only: a failed file is still required but no longer under way.
    for (const auto& url : urlsForPlaylist(playlistWithIdentifier(identifier)))
        if (downloads->downloadForURL(url, false) || downloads->transfersForURL(url) > 0)
            return true;
    return false;
}

// Builds one entry per distinct file and sums them. With a placed file of 4 MB and an unstarted
// track of 6 MB, the entries are 4 of 4 and 0 of 6, so the sum covers 10 MB rather than the
// remaining 6.
DownloadProgress PlaylistService::syncProgressForPlaylistWithIdentifier(const QString& identifier) {
    auto* downloads = m_downloads.get();
    const auto playlist = playlistWithIdentifier(identifier);
    if (!downloads || !playlist)
        return {};
    // The whole playlist, not only the files under way: a file already placed counts as done
    // and one not started yet as nothing received, so the fraction grows steadily to 1.
    QList<std::shared_ptr<DownloadProgress>> entries;
    QHash<QString, bool> seen;
    for (const auto& track : playlist->tracks()) {
        if (!track || track->audioURL().isEmpty())
            continue;
        const QUrl url = track->audioURL();
        const QString file = DownloadService::identifierForURL(url);
        // The first lookup inserts false and exchange returns it while storing true; a second
        // track with the same file identifier gets true back and is skipped.
        if (std::exchange(seen[file], true))
            continue; // a track listed twice is one file
        // A live transfer knows its own received and expected bytes, so it takes precedence over
        // the track's recorded size and the file on disk.
        if (auto live = downloads->progressForIdentifier(file)) {
            entries.append(live);
            continue;
        }
        auto entry = std::make_shared<DownloadProgress>();
        // The track's recorded size stands in until the file exists. Once it does, the size on
        // disk replaces it on both sides, so the entry is complete even when the recorded size
        // differs.
        entry->expectedFileSizeBytes = qint64(track->bytes());
        if (downloads->downloadFileExistsForURL(url)) {
            const auto path = DownloadService::filePathForURL(url);
            const qint64 size = path ? QFileInfo(*path).size() : 0;
            entry->expectedFileSizeBytes = size;
            entry->receivedFileSizeBytes = size;
        }
        entries.append(entry);
    }
    const DownloadProgress progress = DownloadProgress::sum(entries);
    kit::Log::download().debug(
        QStringLiteral("Playlist progress: %1 - > %2").arg(identifier, progress.description()));
    return progress;
}

void PlaylistService::handleAddedTrack(const kit::Notification& notification) {
    autoDownloadTracks(notification);
}

void PlaylistService::handleUpdatedTrack(const kit::Notification& notification) {
    autoDownloadTracks(notification);
}

// The switch is read at each notice, so changing it takes effect from the next one; tracks that
// arrived while it was off are not picked up later.
void PlaylistService::autoDownloadTracks(const kit::Notification& notification) {
    if (!UserConfigService::autoDownloadMusic())
        return;
    const auto tracks = kit::recordsInNotice<Track>(notification.userInfo);
    kit::Log::system(QStringLiteral("Auto download of %1 tracks").arg(tracks.size()));
    QList<DownloadRequest> requests;
    for (const auto& track : tracks)
        if (!track->audioURL().isEmpty())
            requests.append({track->audioURL(), track->bytes()});
    if (requests.isEmpty())
        return;
    if (auto* downloads = m_downloads.get())
        downloads->beginDownloadingFilesForRequests(requests);
}

// Callers share the cached object, so a change one of them makes is seen by the others.
std::shared_ptr<Playlist>
PlaylistService::playlistWithIdentifier(const std::optional<QString>& identifier) {
    if (!identifier)
        return nullptr;
    if (auto cached = m_cache.playlistWithIdentifier(*identifier))
        return cached;
    auto playlist = kit::RecordStore::load<Playlist>(*identifier);
    // Runs even when the playlist is not stored, which caches its join list, possibly empty.
    // savePlaylist clears that entry before it writes new joins.
    const auto tracks = tracksForPlaylistIdentifier(identifier);
    if (playlist) {
        playlist->setTracks(tracks.value_or(Tracks()));
        m_cache.setPlaylist(playlist);
    }
    return playlist;
}

std::optional<PlaylistService::Tracks>
PlaylistService::tracksForPlaylistIdentifier(const std::optional<QString>& identifier) {
    if (!identifier)
        return std::nullopt;
    auto joins = m_cache.playlistTracksForPlaylistIdentifier(*identifier);
    if (!joins) {
        auto stored = kit::RecordStore::where<PlaylistTrack>(
            "playlistIdentifier = ? ORDER BY position ASC", {*identifier});
        // Orders by the positions the record objects hold; equal positions keep the order the
        // query gave.
        std::stable_sort(stored.begin(), stored.end(), [](const auto& a, const auto& b) {
            return a->position() < b->position();
        });
        joins = stored;
        m_cache.setPlaylistTracks(joins, *identifier);
    }
    Tracks tracks;
    tracks.reserve(joins->size());
    // The result can be shorter than the join list: three joins with one track not stored give two
    // tracks, the rest still in order.
    for (const auto& join : *joins) {
        if (auto track = trackForIdentifier(join->trackIdentifier()))
            tracks.append(std::move(track));
        else
            kit::Log::system(QStringLiteral("bad"));
    }
    return tracks;
}

std::shared_ptr<Track>
PlaylistService::trackForIdentifier(const std::optional<QString>& identifier) {
    if (!identifier)
        return nullptr;
    if (auto cached = m_cache.trackWithKey(*identifier))
        return cached;
    auto track = kit::RecordStore::load<Track>(*identifier);
    // A null track is not cached, so an identifier that is not stored is looked up in the store
    // again next time.
    m_cache.setTrack(track);
    return track;
}

// Neither saves nor caches the result; the caller passes it to savePlaylist to keep it.
kit::Promise<std::shared_ptr<Playlist>>
PlaylistService::fetchPlaylistForIdentifier(const QString& identifier) {
    return PlaylistAPI().v1_fetchPlaylist(identifier).withoutReason();
}

kit::RecordSaveResult PlaylistService::saveTrack(const std::shared_ptr<Track>& track,
                                                 WriteCaching caching) {
    if (!track)
        return kit::RecordSaveResult::Failed;
    std::shared_ptr<Track> target = track;
    // trackForIdentifier would put the stored track into the cache, so Skip loads it directly from
    // the store.
    const auto stored = caching == WriteCaching::Cache
                            ? trackForIdentifier(track->identifier())
                            : kit::RecordStore::load<Track>(track->identifier());
    // Merging onto the stored object updates it for everyone who shares it. When the caller passes
    // that very object there is nothing to merge, and it is saved as it is.
    if (stored && stored != track) {
        stored->apply(*track);
        target = stored;
    }
    // Must follow the lookup, which may have just cached the track. In both modes the entry is
    // gone before the save, and the next trackForIdentifier reads the store.
    m_cache.removeTrackForIdentifier(track->identifier());
    return target->save();
}

// Replaces the join records outright instead of comparing them. Tracks A, B, A give joins at
// positions 0, 1 and 2, with A saved twice. A failure stops the track loop, but the playlist
// itself is still merged and saved before false is returned, so the caller has to roll back.
bool PlaylistService::savePlaylist(const std::shared_ptr<Playlist>& playlist,
                                   WriteCaching caching) {
    if (!playlist)
        return false;
    const QString identifier = playlist->identifier();
    bool failed = false;
    // Has to come before the lookup further down: a cached playlist would be returned there with
    // its former tracks, and a cached join list would hide the joins written below.
    m_cache.removePlaylistForIdentifier(identifier);

    // Removes joins of tracks the new list no longer names; the track records themselves stay.
    const auto joins =
        kit::RecordStore::where<PlaylistTrack>("playlistIdentifier = ?", {identifier});
    for (const auto& join : joins) {
        if (!ModelHelper::successForSaveResult(join->deleteRecord())) {
            failed = true;
            break;
        }
    }

    quint64 position = 0;
    for (const auto& track : playlist->tracks()) {
        if (failed)
            break;
        // The track is saved before its join, so a join is not written for a track whose save
        // failed.
        if (!ModelHelper::successForSaveResult(saveTrack(track, caching))) {
            failed = true;
            break;
        }
        auto join = std::make_shared<PlaylistTrack>();
        join->setPlaylistIdentifier(identifier);
        join->setTrackIdentifier(track->identifier());
        join->setPosition(position++);
        if (!ModelHelper::successForSaveResult(join->save()))
            failed = true;
    }

    // With Cache this reads back the joins just written and caches the playlist with its new
    // tracks. A playlist not stored before gives null here and is saved as passed in.
    auto stored = caching == WriteCaching::Cache ? playlistWithIdentifier(identifier)
                                                 : kit::RecordStore::load<Playlist>(identifier);
    if (stored && caching == WriteCaching::Skip && !failed) {
        // The stored playlist gets the tracks just saved, as a load would attach them (each is
        // the live record now, so no query runs), and stays out of the cache.
        Tracks tracks;
        for (const auto& track : playlist->tracks())
            if (auto saved = kit::RecordStore::load<Track>(track->identifier()))
                tracks.append(std::move(saved));
        stored->setTracks(tracks);
    }
    std::shared_ptr<Playlist> target = playlist;
    // The merge goes onto the stored object, which with Cache is the one now in the cache, so the
    // cached playlist takes part in the merge without being set again.
    if (stored && stored != playlist) {
        stored->apply(*playlist);
        target = stored;
    }
    if (!ModelHelper::successForSaveResult(target->save()))
        failed = true;
    return !failed;
}
