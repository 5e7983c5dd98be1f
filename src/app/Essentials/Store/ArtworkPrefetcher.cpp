/*
 * Keeps one process-wide prefetcher pointer, which is null until set and isn't owned here.
 */
#include "Essentials/Store/ArtworkPrefetcher.h"

namespace {
ArtworkPrefetcher* g_shared = nullptr;
}

ArtworkPrefetcher* ArtworkPrefetcher::shared() {
    return g_shared;
}

void ArtworkPrefetcher::setShared(ArtworkPrefetcher* prefetcher) {
    g_shared = prefetcher;
}
