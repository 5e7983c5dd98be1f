#pragma once

#include <QUrl>

/// What the summary and class stores ask of the artwork prefetcher: queue an image URL for
/// download into the image cache, and remove an image from that cache. The prefetcher
/// registers itself with `setShared`; until one does, nothing is queued or removed.
class ArtworkPrefetcher {
public:
    virtual ~ArtworkPrefetcher() = default;
    /// An empty URL does nothing.
    virtual void fetchArtworkForURL(const QUrl& url) = 0;
    /// An empty URL does nothing.
    virtual void removeArtworkForURL(const QUrl& url) = 0;

    /// The registered prefetcher, or null.
    static ArtworkPrefetcher* shared();
    /// Registers the process's prefetcher (null unregisters it). Main thread only.
    static void setShared(ArtworkPrefetcher* prefetcher);
};
