/*
 * Asks the link for the sync service on each call and passes its promise on; without a service
 * there is none.
 */
#include "Essentials/View/Discover/EssentialsDiscoverSync.h"

#include "Essentials/Sync/EssentialsSyncService.h"

EssentialsDiscoverSync::EssentialsDiscoverSync(ServiceLink<EssentialsSyncService> sync)
    : m_sync(std::move(sync)) {}

std::optional<kit::Promise<void>> EssentialsDiscoverSync::forcedSync() {
    if (EssentialsSyncService* sync = m_sync.get())
        return sync->sync(true);
    return std::nullopt;
}
