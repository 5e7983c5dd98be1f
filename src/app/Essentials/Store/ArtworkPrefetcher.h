#pragma once

#include <QList>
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
    /// The URLs of one notice, in their order: fetchArtworkForURL for each, unless the
    /// prefetcher queues them together.
    virtual void fetchArtworkForURLs(const QList<QUrl>& urls) {
        for (const QUrl& url : urls)
            fetchArtworkForURL(url);
    }
    /// An empty URL does nothing.
    virtual void removeArtworkForURL(const QUrl& url) = 0;
};
