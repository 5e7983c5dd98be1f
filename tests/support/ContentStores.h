#pragma once

#include "App/AppRoot.h"
#include "Essentials/Store/ArtworkPrefetcher.h"
#include "Essentials/Store/EssentialsClassService.h"
#include "Essentials/Store/EssentialsClassSummaryService.h"
#include "Essentials/Store/EssentialsClassWriter.h"
#include "Essentials/Store/EssentialsExerciseService.h"
#include "Essentials/Store/EssentialsGuideService.h"
#include "Essentials/Store/EssentialsRoutineService.h"
#include "Essentials/Store/PlaylistCache.h"
#include "Essentials/Store/PlaylistService.h"

#include <QList>
#include <QUrl>

#include <memory>

class EssentialsClass;
class EssentialsSyncService;
class Playlist;

/// An artwork prefetcher that only records what it was asked.
class RecordingPrefetcher : public ArtworkPrefetcher {
public:
    void fetchArtworkForURL(const QUrl& url) override { fetched.append(url); }
    void removeArtworkForURL(const QUrl& url) override { removed.append(url); }
    QList<QUrl> fetched;
    QList<QUrl> removed;
};

/// The content stores of a test's fresh composition root (so that a test never sees another
/// test's caches). With Artwork::Recorded, a recording prefetcher is registered on the root
/// first, in place of the artwork queue; with Artwork::Queued the stores queue artwork with
/// the root's EssentialsService. Make it before anything asks the root for a store.
struct ContentStores {
    enum class Artwork { Recorded, Queued };

    explicit ContentStores(AppRoot& root, Artwork artwork = Artwork::Recorded);
    ContentStores(const ContentStores&) = delete;
    ContentStores& operator=(const ContentStores&) = delete;

    /// Saves a server class with everything below it (and the playlist, when given) with the
    /// app's writer of a whole class; false (nothing stored) when a write failed.
    bool saveWholeClass(const std::shared_ptr<EssentialsClass>& cls,
                        const std::shared_ptr<Playlist>& playlist = nullptr);
    /// A catalogue sync of its own over these stores and the root's customer and account
    /// services, its detail queue at `detailQueuePath`.
    std::unique_ptr<EssentialsSyncService> makeSync(const QString& detailQueuePath);

    AppRoot& root;
    RecordingPrefetcher* prefetcher; ///< the recording prefetcher; null with Artwork::Queued
    PlaylistCache& playlistCache;
    EssentialsExerciseService& exercises;
    EssentialsGuideService& guides;
    EssentialsRoutineService& routines;
    EssentialsClassSummaryService& summaries;
    PlaylistService& playlists;
    EssentialsClassService& classes;
    EssentialsClassWriter& writer;
};
