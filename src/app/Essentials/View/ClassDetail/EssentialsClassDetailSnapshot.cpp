/*
 * Copies what the class detail shows out of a summary or class record and its playlist into a
 * plain snapshot. A summary supplies only a title and artwork; a class also supplies durations,
 * routine rows, a guide title and the flags for music and video. The playlist is looked up by
 * identifier through the playlist service, so the music flags reflect its state at the time of the
 * call.
 */
#include "Essentials/View/ClassDetail/EssentialsClassDetailSnapshot.h"

#include "Essentials/Model/EssentialsClass.h"
#include "Essentials/Model/EssentialsClassSummary.h"
#include "Essentials/Model/EssentialsGuide.h"
#include "Essentials/Model/EssentialsRoutine.h"
#include "Essentials/Model/Playlist.h"
#include "Essentials/Model/Track.h"
#include "Essentials/Store/PlaylistService.h"
#include "Utilities/VortelaneUtility.h"

namespace {

const QString ModeOpen = QStringLiteral("OPEN");
const QString ModeNone = QStringLiteral("NONE");
const QString ModeIntegrated = QStringLiteral("INTEGRATED");

std::shared_ptr<Playlist> playlistOf(const std::shared_ptr<EssentialsClass>& cls) {
    if (!cls || cls->playlistIdentifier().isEmpty())
        return nullptr;
    return PlaylistService::shared().playlistWithIdentifier(cls->playlistIdentifier());
}

} // namespace

EssentialsClassDetailSnapshot
EssentialsClassDetailSnapshot::ofSummary(const std::shared_ptr<EssentialsClassSummary>& summary,
                                         EssentialsClassDetailButtonState buttonState) {
    EssentialsClassDetailSnapshot snapshot;
    if (summary) {
        snapshot.title = summary->title();
        snapshot.artworkURL = summary->artworkURL();
    }
    snapshot.buttonState = buttonState;
    return snapshot;
}

EssentialsClassDetailSnapshot
EssentialsClassDetailSnapshot::ofClass(const std::shared_ptr<EssentialsClass>& cls,
                                       EssentialsClassDetailButtonState buttonState) {
    EssentialsClassDetailSnapshot snapshot;
    snapshot.buttonState = buttonState;
    // A null class keeps the button state but leaves hasClass false, as in a summary's snapshot.
    if (!cls)
        return snapshot;
    snapshot.hasClass = true;
    snapshot.identifier = cls->identifier();
    snapshot.title = cls->title();
    snapshot.duration = VortelaneUtility::formattedDuration(cls->totalTimeSeconds());
    snapshot.artworkURL = cls->artworkURL();
    // The service is asked about sync only once a usable playlist is known to exist.
    snapshot.showPlaylist =
        hasPlaylistForClass(cls) &&
        !PlaylistService::shared().syncRequiredForPlaylistWithIdentifier(cls->playlistIdentifier());
    const auto playlist = playlistOf(cls);
    snapshot.playlistIsOpen = playlist && playlist->mode() == ModeOpen;
    snapshot.showWatch = hasVideoForClass(cls);

    const auto routines = cls->routines();
    // Tracks pair with routines by index, so the counts must match: 5 tracks against 6 routines
    // leave every row without a track title.
    const bool integrated = cls->playlistMode() == ModeIntegrated && playlist &&
                            playlist->tracks().size() == routines.size();
    for (int i = 0; i < routines.size(); ++i) {
        const auto& routine = routines[i];
        Routine row;
        row.identifier = routine->identifier();
        row.title = routine->title();
        if (integrated && playlist->tracks()[i])
            row.track = playlist->tracks()[i]->title();
        // Filled in with or without a track; the routine cell drops the duration from its own copy
        // when its model has no track title.
        row.duration = VortelaneUtility::formattedDuration(routine->totalTimeSeconds());
        snapshot.routines.append(row);
    }
    if (cls->guide())
        snapshot.guideTitle = cls->guide()->title();
    return snapshot;
}

bool EssentialsClassDetailSnapshot::hasPlaylistForClass(
    const std::shared_ptr<EssentialsClass>& cls) {
    const auto playlist = playlistOf(cls);
    if (!playlist || playlist->mode() == ModeNone || playlist->tracks().isEmpty())
        return false;
    // Modes other than "INTEGRATED" need just one track; an integrated playlist with 5 tracks for
    // 6 routines does not count as music.
    return playlist->mode() != ModeIntegrated ||
           playlist->tracks().size() == cls->routines().size();
}

bool EssentialsClassDetailSnapshot::hasVideoForClass(const std::shared_ptr<EssentialsClass>& cls) {
    return !videosForClass(cls).isEmpty();
}

QList<QUrl>
EssentialsClassDetailSnapshot::videosForClass(const std::shared_ptr<EssentialsClass>& cls) {
    QList<QUrl> videos;
    if (!cls)
        return videos;
    // Skipped routines shift the indexes: with clips on routines 0 and 2 only, the list holds two
    // URLs, at 0 and 1.
    for (const auto& routine : cls->routines())
        if (routine && !routine->videoURL().isEmpty())
            videos.append(routine->videoURL());
    return videos;
}
