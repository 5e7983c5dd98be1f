#pragma once

/// Whether a store's save keeps what it wrote in the store's memory cache. `Skip` leaves the
/// written records (and the stored ones it merged onto) out of the cache and drops any entry
/// it replaces: the background detail fetch writes thousands of classes nobody is looking at,
/// and the caches are there for what screens read.
enum class WriteCaching { Cache, Skip };
