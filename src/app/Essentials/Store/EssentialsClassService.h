#pragma once

#include "Essentials/Store/WriteCaching.h"

#include "App/ServiceLink.h"
#include "Essentials/Store/CacheInvalidationDelegate.h"

#include "kit/core/MemoryCache.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/Promise.h"
#include "kit/store/Record.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ArtworkPrefetcher;
class EssentialsClass;
class EssentialsGuideService;
class EssentialsRoutine;
class EssentialsRoutineService;
class PlaylistService;
class Track;

/// The store of class details, with a cache under "class_<id>" that the kit's low-memory
/// notice empties. It is the routine store's invalidation delegate (the top of the chain
/// exercise -> routine -> class). Inserted and updated classes queue their artwork when the
/// settings hold "sync_prefetch_artwork"; deleted ones leave the cache. Main thread only:
/// work that runs on another thread hops to the main thread before calling it.
class EssentialsClassService : public CacheInvalidationDelegate {
public:
    /// The composition root's store.
    static EssentialsClassService& shared();

    /// Becomes `routines`' invalidation delegate; the three stores must outlive this one.
    /// Queues artwork through `prefetcher` (nothing while it answers null).
    EssentialsClassService(EssentialsRoutineService& routines, EssentialsGuideService& guides,
                           PlaylistService& playlists,
                           ServiceLink<ArtworkPrefetcher> prefetcher = {});
    ~EssentialsClassService() override;
    EssentialsClassService(const EssentialsClassService&) = delete;
    EssentialsClassService& operator=(const EssentialsClassService&) = delete;

    /// The cached or stored class with its routines and guide attached afresh; null when
    /// not stored.
    std::shared_ptr<EssentialsClass> classWithIdentifier(const std::optional<QString>& identifier);
    /// With `cachedOnly`, the cached class as it is (no database, nothing re-attached).
    std::shared_ptr<EssentialsClass> classWithIdentifier(const std::optional<QString>& identifier,
                                                         bool cachedOnly);
    /// The cached class as it is, else the stored row alone (no routines or guide attached),
    /// which stays out of the cache; null when not stored.
    std::shared_ptr<EssentialsClass> classRowWithIdentifier(const QString& identifier);
    /// Merges a server copy onto the stored class (or inserts it) and caches the saved
    /// class on success (with WriteCaching::Skip: leaves it out of the cache, and looks the
    /// stored class up without caching it).
    kit::RecordSaveResult saveClass(const std::shared_ptr<EssentialsClass>& serverClass,
                                    WriteCaching caching = WriteCaching::Cache);
    /// The unsaved class from the server; any failure rejects with nothing.
    kit::Promise<std::shared_ptr<EssentialsClass>>
    fetchClassDetailsForIdentifier(const QString& identifier);
    /// The identifiers of stored classes whose detail is not complete.
    QStringList identifiersForIncompleteClasses();
    /// The track that plays with a routine of an "INTEGRATED" class whose playlist has as
    /// many tracks as the class has routines; null otherwise.
    std::shared_ptr<Track> trackForRoutine(const EssentialsRoutine& routine);

    static QString cacheKeyForClassIdentifier(const QString& identifier);
    /// CacheInvalidationDelegate: a class identifier.
    void invalidate(const QString& identifier) override;
    void invalidateCacheForClassWithIdentifier(const QString& identifier);
    /// Empties the cache (the low-memory observer).
    void memoryWarning();

    void handleAddedClass(const kit::Notification& notice);
    void handleUpdatedClass(const kit::Notification& notice);
    void handleDeletedClass(const kit::Notification& notice);

private:
    void prefetchArtwork(const kit::Notification& notice);

    EssentialsRoutineService& m_routines;
    EssentialsGuideService& m_guides;
    PlaylistService& m_playlists;
    ServiceLink<ArtworkPrefetcher> m_prefetcher;
    kit::MemoryCache<std::shared_ptr<EssentialsClass>> m_cache;
    kit::Observation m_inserted;
    kit::Observation m_updated;
    kit::Observation m_deleted;
    kit::Observation m_lowMemory;
};
