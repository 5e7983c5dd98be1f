#pragma once

#include "Essentials/Store/ArtworkPrefetcher.h"
#include "Essentials/Store/EssentialsClassService.h"
#include "Essentials/Store/EssentialsClassSummaryService.h"
#include "Essentials/Store/EssentialsExerciseService.h"
#include "Essentials/Store/EssentialsGuideService.h"
#include "Essentials/Store/EssentialsRoutineService.h"
#include "Essentials/Store/PlaylistCache.h"
#include "Essentials/Store/PlaylistService.h"

#include <QList>
#include <QUrl>

#include <memory>

class EssentialsClass;

/// An artwork prefetcher that only records what it was asked.
class RecordingPrefetcher : public ArtworkPrefetcher {
public:
    void fetchArtworkForURL(const QUrl& url) override { fetched.append(url); }
    void removeArtworkForURL(const QUrl& url) override { removed.append(url); }
    QList<QUrl> fetched;
    QList<QUrl> removed;
};

/// A fresh set of content stores, installed as the shared ones while it lives (so that a
/// test never sees another test's caches), wired to a recording prefetcher or to `artwork`.
struct ContentStores {
    explicit ContentStores(ArtworkPrefetcher* artwork = nullptr);
    ~ContentStores();
    ContentStores(const ContentStores&) = delete;
    ContentStores& operator=(const ContentStores&) = delete;

    /// Saves a server class with everything below it as the class-detail save does: owner
    /// identifiers, positions and guide keys set, orphans removed, children before parents,
    /// in one transaction and one notice batch. False (rolled back) when a write failed.
    bool saveWholeClass(const std::shared_ptr<EssentialsClass>& cls);

    RecordingPrefetcher prefetcher;
    ArtworkPrefetcher* artwork; ///< what the summary and class stores queue artwork with
    PlaylistCache playlistCache;
    EssentialsExerciseService exercises;
    EssentialsGuideService guides;
    EssentialsRoutineService routines{exercises, guides};
    EssentialsClassSummaryService summaries{artwork};
    PlaylistService playlists{playlistCache};
    EssentialsClassService classes{routines, guides, playlists, artwork};
};
