// An app program at rest: wait until its background work is done (its CPU use has stayed
// under 2% for a while), then take its usage over a stretch of time. Both read /proc through
// ProcessUsage.h and sleep between samples: they are for a child process, and the caller's
// own thread does nothing meanwhile.
#pragma once

#include "ProcessUsage.h"

#include <chrono>
#include <optional>
#include <thread>

namespace bench {

/// Waits until the process's CPU use has stayed under 2% for `quietSeconds`; false when it
/// did not within `limitSeconds`, or when the process ended.
inline bool waitUntilQuiet(pid_t pid, double quietSeconds, double limitSeconds) {
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const auto start = Clock::now();
    auto since = sampleUsage(pid);
    auto quietSince = Clock::now();
    while (since && seconds(Clock::now() - start) < limitSeconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto now = sampleUsage(pid);
        if (!now)
            return false;
        const double elapsed = seconds(Clock::now() - quietSince);
        // A clock tick (10 ms) of CPU is the finest step /proc shows.
        if ((*now - *since).cpuSeconds > 0.02 * elapsed + 0.011) {
            since = now;
            quietSince = Clock::now();
        } else if (elapsed >= quietSeconds) {
            return true;
        }
    }
    return false;
}

/// The process's usage over `seconds` from now; nothing when it ended meanwhile.
inline std::optional<ProcessUsage> usageOver(pid_t pid, double seconds) {
    const auto before = sampleUsage(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const auto after = sampleUsage(pid);
    if (!before || !after)
        return std::nullopt;
    return *after - *before;
}

} // namespace bench
