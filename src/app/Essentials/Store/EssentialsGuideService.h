#pragma once

#include "Essentials/Store/WriteCaching.h"

#include "kit/core/MemoryCache.h"
#include "kit/store/Record.h"

#include <QString>

#include <memory>
#include <optional>

class EssentialsGuide;

/// The store of class and routine guides, with a cache under "guide_<identifier>".
/// Main thread only (the record layer's rule), like every content store.
class EssentialsGuideService {
public:
    /// The composition root's store.
    static EssentialsGuideService& shared();
    /// Installs the process's store (the composition root's); null goes back to the default.

    EssentialsGuideService();
    EssentialsGuideService(const EssentialsGuideService&) = delete;
    EssentialsGuideService& operator=(const EssentialsGuideService&) = delete;

    /// The cached guide, else the stored one (cached when found); null for no identifier.
    std::shared_ptr<EssentialsGuide> guideWithIdentifier(const std::optional<QString>& identifier);
    /// Merges a server guide onto the stored one (or inserts it) and caches it on success
    /// (WriteCaching::Skip: drops its entry instead). A null guide gives NoChanges and
    /// touches nothing.
    kit::RecordSaveResult saveGuide(const std::shared_ptr<EssentialsGuide>& guide,
                                    WriteCaching caching = WriteCaching::Cache);
    /// Drops the guide's cache entry; no identifier does nothing.
    void invalidateGuideWithIdentifier(const std::optional<QString>& identifier);

    static QString cacheKeyForGuideIdentifier(const QString& identifier);

private:
    kit::MemoryCache<std::shared_ptr<EssentialsGuide>> m_cache;
};
