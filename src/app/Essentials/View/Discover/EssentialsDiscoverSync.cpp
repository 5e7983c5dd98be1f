#include "Essentials/View/Discover/EssentialsDiscoverSync.h"

#include "Essentials/Sync/EssentialsSyncService.h"

EssentialsDiscoverSync::EssentialsDiscoverSync() {
    forcedSync = []() -> std::optional<kit::Promise<void>> {
        return EssentialsSyncService::shared().sync(true);
    };
}
