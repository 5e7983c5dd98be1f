#include "Essentials/View/Discover/EssentialsDiscoverSync.h"

#include "kit/core/Log.h"

EssentialsDiscoverSync::EssentialsDiscoverSync() {
    forcedSync = []() -> std::optional<kit::Promise<void>> {
        kit::Log::sync().warning(QStringLiteral("No catalogue sync is available"));
        return std::nullopt;
    };
}
