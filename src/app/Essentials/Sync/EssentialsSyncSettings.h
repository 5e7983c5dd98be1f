#pragma once

#include <QString>

#include <cstdint>

/// The configuration settings that the catalogue sync, the class-detail queue and the
/// artwork prefetcher read, with their defaults. Every reading takes the configuration as it
/// is at that moment (settings are read afresh for each sync, page and task). Safe on any
/// thread: the configuration is an immutable snapshot.
namespace EssentialsSyncSettings {

inline const QString RateLimitSecondsKey = QStringLiteral("sync_ratelimit_seconds");
inline const QString AllowInitialModeKey = QStringLiteral("sync_allow_initial_mode");
inline const QString InitialBlockSizeKey = QStringLiteral("sync_initial_blocksize");
inline const QString SubsequentBlockSizeKey = QStringLiteral("sync_subsequent_blocksize");
inline const QString RetryAttemptsKey = QStringLiteral("sync_retry_attempts");
inline const QString RetryIntervalSecondsKey = QStringLiteral("sync_retry_interval_seconds");
inline const QString PrefetchDetailsKey = QStringLiteral("sync_prefetch_details");
inline const QString PrefetchArtworkWifiOnlyKey = QStringLiteral("sync_prefetch_artwork_wifi_only");

constexpr std::int64_t DefaultRateLimitSeconds = 600;
constexpr std::uint64_t DefaultInitialBlockSize = 10;
constexpr std::uint64_t DefaultSubsequentBlockSize = 50;

/// "sync_ratelimit_seconds"; 600 when absent or not a number.
std::int64_t rateLimitSeconds();
/// "sync_allow_initial_mode" as a boolean; false when absent.
bool allowsInitialMode();
/// The limit of a limited page: "sync_initial_blocksize" (10) in initial mode,
/// "sync_subsequent_blocksize" (50) in update mode. 0 means no limit; a negative value counts
/// as absent.
std::uint64_t blockSize(bool initial);
/// "sync_retry_attempts" as an 8-bit unsigned value (its low eight bits); 0 when absent.
int retryAttempts();
/// "sync_retry_interval_seconds"; 0 when absent or not a number.
std::int64_t retryIntervalSeconds();
/// "sync_prefetch_details" as a boolean; false when absent.
bool prefetchesDetails();
/// "sync_prefetch_artwork_wifi_only" by presence: any value, false included, turns it on.
bool prefetchesArtworkOnWifiOnly();

} // namespace EssentialsSyncSettings
