/*
 * Reads the shared configuration on each call; while no configuration is loaded, the setting
 * counts as off.
 */
#include "Essentials/Store/EssentialsSettings.h"

#include "Services/Config/ConfigService.h"

namespace EssentialsSettings {

bool prefetchesArtwork() {
    const auto config = ConfigService::shared().config();
    return config && config->settings.contains(PrefetchArtworkKey);
}

} // namespace EssentialsSettings
