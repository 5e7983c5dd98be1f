#pragma once

#include "kit/core/Promise.h"

#include <functional>
#include <optional>

/// The forced catalogue sync the Discover screen starts (on loading, on each appearance, on
/// pull-to-refresh and from the empty view): the sync service's `sync(true)`. The
/// composition root holds one; a test may rebind it.
struct EssentialsDiscoverSync {
    EssentialsDiscoverSync();

    /// Starts a forced sync; its promise fulfils once the changed summaries are stored and
    /// rejects when that failed. Nothing when no sync could start.
    std::function<std::optional<kit::Promise<void>>()> forcedSync;
};
