#pragma once

#include <QUrl>

/// What the summary and class stores ask of the artwork prefetcher: queue an image URL for
/// download into the image cache, and remove an image from that cache. The composition root
/// links the stores to its prefetcher when it makes them; a store without one queues and
/// removes nothing.
class ArtworkPrefetcher {
public:
    virtual ~ArtworkPrefetcher() = default;
    /// An empty URL does nothing.
    virtual void fetchArtworkForURL(const QUrl& url) = 0;
    /// An empty URL does nothing.
    virtual void removeArtworkForURL(const QUrl& url) = 0;
};
