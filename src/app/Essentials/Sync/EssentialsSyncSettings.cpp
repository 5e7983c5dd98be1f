/*
 * Reads each setting from the configuration snapshot current at the call and puts a default or
 * false in place of a missing configuration or value. Nothing is cached, so two calls can see
 * different configurations, while one call tests and reads the same snapshot.
 */
#include "Essentials/Sync/EssentialsSyncSettings.h"

#include "Services/Config/ConfigService.h"

namespace EssentialsSyncSettings {

namespace {

std::shared_ptr<const Config> config() {
    return ConfigService::shared().config();
}

std::optional<qint64> intSetting(const QString& key) {
    const auto c = config();
    return c ? c->intSettingForKey(key) : std::nullopt;
}

bool boolSetting(const QString& key) {
    const auto c = config();
    return c && c->boolSettingForKey(key);
}

} // namespace

std::int64_t rateLimitSeconds() {
    return intSetting(RateLimitSecondsKey).value_or(DefaultRateLimitSeconds);
}

bool allowsInitialMode() {
    return boolSetting(AllowInitialModeKey);
}

std::uint64_t blockSize(bool initial) {
    const auto value = intSetting(initial ? InitialBlockSizeKey : SubsequentBlockSizeKey);
    // Negatives are caught before the cast, which would turn -1 into a huge limit.
    if (!value || *value < 0)
        return initial ? DefaultInitialBlockSize : DefaultSubsequentBlockSize;
    return std::uint64_t(*value);
}

int retryAttempts() {
    // Wraps instead of clamping: 256 gives 0, 257 gives 1 and -1 gives 255.
    return int(std::uint64_t(intSetting(RetryAttemptsKey).value_or(0)) & 0xffu);
}

std::int64_t retryIntervalSeconds() {
    return intSetting(RetryIntervalSecondsKey).value_or(0);
}

bool prefetchesDetails() {
    return boolSetting(PrefetchDetailsKey);
}

bool prefetchesArtworkOnWifiOnly() {
    const auto c = config();
    return c && c->settings.contains(PrefetchArtworkWifiOnlyKey);
}

} // namespace EssentialsSyncSettings
