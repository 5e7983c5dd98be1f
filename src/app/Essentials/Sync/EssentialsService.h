#pragma once

#include "Essentials/Store/ArtworkPrefetcher.h"

#include "kit/store/PersistentTaskQueue.h"

#include <QString>
#include <QUrl>

#include <memory>

class SharedData;
namespace kit {
class ImageDownloader;
}

/// The artwork prefetcher: a persistent task queue of image URLs, downloaded one at a time at
/// low priority into the image downloader's cache, with retries and back-off (its disk cache:
/// the memory cache keeps what the screens show).
/// While the setting "sync_prefetch_artwork_wifi_only" is present, an attempt fails unless
/// SharedData's reachability status says Wi-Fi. The queue file is kept across starts, so the
/// tasks pending at exit run after the next start.
///
/// Only http and https URLs are queued (the downloader fetches nothing else); tasks are named
/// by `ImageDownloader::cacheKey(url)`, the key the cache keeps the image under.
///
/// The composition root links the content stores to it as their ArtworkPrefetcher. Call
/// `fetchArtworkForURL` and `removeArtworkForURL` on the main thread (they come from record
/// notices). The queue's handler runs on the queue's worker thread and never waits for the main
/// thread.
class EssentialsService : public ArtworkPrefetcher {
public:
    static inline const QString QueueFileName =
        QStringLiteral("EssentialsService_TaskQueue.sqlite3");
    static inline const QString UrlKey = QStringLiteral("url");
    static constexpr int MaximumRetries = 10;

    /// The composition root's prefetcher.
    static EssentialsService& shared();

    /// `downloader` and `shared` (whose reachability status the Wi-Fi-only setting reads)
    /// must outlive the service.
    EssentialsService(const QString& queuePath, kit::ImageDownloader& downloader,
                      SharedData& shared);
    /// Stops the queue: a download still under way is forgotten and its task stays in the
    /// file.
    ~EssentialsService() override;
    EssentialsService(const EssentialsService&) = delete;
    EssentialsService& operator=(const EssentialsService&) = delete;

    /// Documents + "EssentialsService_TaskQueue.sqlite3"; empty without a Documents folder.
    static QString defaultQueuePath();

    kit::PersistentTaskQueue& artworkFetchQueue() { return *m_queue; }

    /// Queues the URL unless a task for it is stored already; an empty URL, or one that is
    /// not http or https, does nothing.
    void fetchArtworkForURL(const QUrl& url) override;
    /// As fetchArtworkForURL for each URL, the tasks written together in one transaction on
    /// the queue's worker (every method of the queue sees them as queued at once).
    void fetchArtworkForURLs(const QList<QUrl>& urls) override;
    /// Removes the URL's image from the downloader's cache, memory and disk; a queued task
    /// for it stays. An empty URL does nothing.
    void removeArtworkForURL(const QUrl& url) override;

    /// The queue's handler: one attempt of one task.
    kit::PersistentTaskQueue::Handler fetchArtworkTaskHandler();

private:
    kit::ImageDownloader& m_downloader;
    SharedData& m_shared;
    std::unique_ptr<kit::PersistentTaskQueue> m_queue;
};
