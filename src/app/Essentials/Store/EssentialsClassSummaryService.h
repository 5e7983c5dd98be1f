#pragma once

#include "App/ServiceLink.h"

#include "kit/core/MemoryCache.h"
#include "kit/core/NotificationCenter.h"
#include "kit/store/Record.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class ArtworkPrefetcher;
class EssentialsClassSummary;

/// What the catalogue grid shows of a stored summary, read without making its record.
struct EssentialsClassSummaryTile {
    QString identifier;
    QString artworkURL;     ///< the stored text; empty when none
    qint64 releaseDate = 0; ///< seconds since 1970 (UTC)
};

/// The store of the catalogue's class summaries, with a cache under "summary_<id>". It
/// follows the record layer's notices for summaries: inserted and updated ones queue their
/// artwork when the settings hold "sync_prefetch_artwork"; deleted ones leave the cache and
/// the image cache. Main thread only, except the two date queries.
class EssentialsClassSummaryService {
public:
    using Summaries = QList<std::shared_ptr<EssentialsClassSummary>>;

    /// The composition root's store.
    static EssentialsClassSummaryService& shared();

    /// Queues and removes artwork through `prefetcher` (nothing while it answers null).
    explicit EssentialsClassSummaryService(ServiceLink<ArtworkPrefetcher> prefetcher = {});
    EssentialsClassSummaryService(const EssentialsClassSummaryService&) = delete;
    EssentialsClassSummaryService& operator=(const EssentialsClassSummaryService&) = delete;

    /// Every stored summary, newest release first (within one release date, by identifier);
    /// not cached.
    Summaries summaries();
    /// The identifier, artwork and release date of every stored summary (the first `limit`
    /// of them when given), newest release first and, within one release date, by
    /// identifier; one query, no records made.
    QList<EssentialsClassSummaryTile> summaryTiles(std::optional<int> limit = std::nullopt);
    /// The cached summary, else the stored one (cached when found).
    std::shared_ptr<EssentialsClassSummary>
    summaryWithIdentifier(const std::optional<QString>& identifier);
    /// The cached summary, else the stored one, which stays out of the cache (for the
    /// background work that looks at every class once).
    std::shared_ptr<EssentialsClassSummary>
    summaryWithIdentifierUncached(const QString& identifier);
    /// Merge and save (the cache is bypassed for the look-up); cached on success.
    kit::RecordSaveResult saveSummary(const std::shared_ptr<EssentialsClassSummary>& summary);
    kit::RecordSaveResult deleteSummary(const std::shared_ptr<EssentialsClassSummary>& summary);
    /// The earliest stored release date, or nothing. Safe on any thread (touches no cache).
    std::optional<QDateTime> earliestReleaseDateForClassSummary();
    /// The latest stored server update time, or nothing. Safe on any thread.
    std::optional<QDateTime> latestUpdatedAtForClassSummary();
    /// Drops the summary's cache entry (after a rolled-back save, for example).
    void invalidateCacheForSummaryIdentifier(const QString& identifier);

    void handleAddedClassSummary(const kit::Notification& notice);
    void handleUpdatedClassSummary(const kit::Notification& notice);
    void handleDeletedClassSummary(const kit::Notification& notice);

    static QString cacheKeyForSummaryIdentifier(const QString& identifier);

private:
    void prefetchArtwork(const kit::Notification& notice);

    ServiceLink<ArtworkPrefetcher> m_prefetcher;
    kit::MemoryCache<std::shared_ptr<EssentialsClassSummary>> m_cache;
    kit::Observation m_inserted;
    kit::Observation m_updated;
    kit::Observation m_deleted;
};
