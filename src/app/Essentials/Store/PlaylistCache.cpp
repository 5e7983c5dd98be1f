/*
 * Keeps playlists, join lists and tracks in three memory caches, each with its own limit, so a
 * flood of tracks does not push out playlists. Getters, setters and removals build their keys
 * through the same static functions, which keeps them in step. Removing a track or a join list
 * leaves a cached playlist that already holds those tracks as it is.
 */
#include "Essentials/Store/PlaylistCache.h"

#include "App/AppRoot.h"

#include "Essentials/Model/Playlist.h"
#include "Essentials/Model/PlaylistTrack.h"
#include "Essentials/Model/Track.h"

namespace {
// Applied twice, once to the playlists and once to their join lists, as there is at most one of
// each per identifier.
constexpr std::size_t PlaylistLimit = 256;
constexpr std::size_t TrackLimit = 4096;
} // namespace

PlaylistCache& PlaylistCache::shared() {
    return AppRoot::current().service<PlaylistCache>();
}

PlaylistCache::PlaylistCache()
    : m_playlists(PlaylistLimit), m_joins(PlaylistLimit), m_tracks(TrackLimit) {}

QString PlaylistCache::keyForPlaylistIdentifier(const QString& identifier) {
    return QStringLiteral("Playlist") + identifier;
}

QString PlaylistCache::keyForPlaylistTrackWithPlaylistIdentifier(const QString& identifier) {
    return QStringLiteral("PlaylistTrack") + identifier;
}

QString PlaylistCache::keyForTrackIdentifier(const QString& identifier) {
    return QStringLiteral("Track_") + identifier;
}

// A miss becomes null, which PlaylistService takes as the signal to read the store.
std::shared_ptr<Playlist> PlaylistCache::playlistWithIdentifier(const QString& identifier) {
    return m_playlists.object(keyForPlaylistIdentifier(identifier)).value_or(nullptr);
}

// The optional separates a miss from a cached empty list: a playlist without joins is a hit and
// needs no further query.
std::optional<PlaylistCache::PlaylistTracks>
PlaylistCache::playlistTracksForPlaylistIdentifier(const QString& identifier) {
    return m_joins.object(keyForPlaylistTrackWithPlaylistIdentifier(identifier));
}

std::shared_ptr<Track> PlaylistCache::trackWithKey(const QString& identifier) {
    return m_tracks.object(keyForTrackIdentifier(identifier)).value_or(nullptr);
}

void PlaylistCache::setPlaylist(const std::shared_ptr<Playlist>& playlist) {
    if (playlist)
        m_playlists.setObject(keyForPlaylistIdentifier(playlist->identifier()), playlist);
}

// No value stores nothing and keeps the old entry, while an empty list is stored and replaces it.
void PlaylistCache::setPlaylistTracks(const std::optional<PlaylistTracks>& joins,
                                      const QString& playlistIdentifier) {
    if (joins)
        m_joins.setObject(keyForPlaylistTrackWithPlaylistIdentifier(playlistIdentifier), *joins);
}

void PlaylistCache::setTrack(const std::shared_ptr<Track>& track) {
    if (track)
        m_tracks.setObject(keyForTrackIdentifier(track->identifier()), track);
}

// The join list goes too, so the next load reads the play order from the store again instead of
// pairing a fresh playlist with old joins.
void PlaylistCache::removePlaylistForIdentifier(const QString& identifier) {
    m_playlists.removeObject(keyForPlaylistIdentifier(identifier));
    removePlaylistTracksForPlaylistIdentifier(identifier);
}

void PlaylistCache::removePlaylistTracksForPlaylistIdentifier(const QString& identifier) {
    m_joins.removeObject(keyForPlaylistTrackWithPlaylistIdentifier(identifier));
}

void PlaylistCache::removeTrackForIdentifier(const QString& identifier) {
    m_tracks.removeObject(keyForTrackIdentifier(identifier));
}
