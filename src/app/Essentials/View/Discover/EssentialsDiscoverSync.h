#pragma once

#include "App/ServiceLink.h"

#include "kit/core/Promise.h"

#include <optional>

class EssentialsSyncService;

/// The forced catalogue sync the Discover screen starts (on loading, on each appearance, on
/// pull-to-refresh and from the empty view): the sync service's `sync(true)`. The
/// composition root holds one; a test registers a subclass of its own on its root.
class EssentialsDiscoverSync {
public:
    /// `sync` answers the sync service (made when the first sync starts).
    explicit EssentialsDiscoverSync(ServiceLink<EssentialsSyncService> sync);
    virtual ~EssentialsDiscoverSync() = default;
    EssentialsDiscoverSync(const EssentialsDiscoverSync&) = delete;
    EssentialsDiscoverSync& operator=(const EssentialsDiscoverSync&) = delete;

    /// Starts a forced sync; its promise fulfils once the changed summaries are stored and
    /// rejects when that failed. Nothing when no sync could start.
    virtual std::optional<kit::Promise<void>> forcedSync();

private:
    ServiceLink<EssentialsSyncService> m_sync;
};
