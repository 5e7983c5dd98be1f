/*
 * Adapts image view loads to an ImageDownloader: the priority is translated, the result is reduced
 * to an image and a from-cache flag, and the download handle is wrapped in a cancel function.
 */
#include "kit/ui/DownloaderImageLoader.h"

#include "kit/net/ImageCache.h"
#include "kit/net/ImageDownloader.h"

namespace kit {

namespace {

HttpPriority httpPriority(ImageLoading::Priority priority) {
    switch (priority) {
    case ImageLoading::Priority::Low:
        return HttpPriority::Low;
    case ImageLoading::Priority::High:
        return HttpPriority::High;
    case ImageLoading::Priority::Normal:
        // Leaves the switch so that the final return also covers a value outside the enumerators.
        break;
    }
    return HttpPriority::Normal;
}

} // namespace

DownloaderImageLoader& DownloaderImageLoader::shared() {
    static DownloaderImageLoader* loader = new DownloaderImageLoader(); // lives for the run
    return *loader;
}

ImageLoading::Cancel DownloaderImageLoader::loadImage(const QUrl& url, Priority priority,
                                                      Completion completion) {
    ImageDownloader& downloader = m_downloader ? *m_downloader : ImageDownloader::shared();
    const ImageDownload download = downloader.download(
        url, httpPriority(priority),
        [completion = std::move(completion)](const ImageDownloadResult& result) {
            // An empty completion is skipped, since calling an empty std::function throws. A
            // failure arrives as a null QImage, so callers test isNull.
            if (completion)
                completion(result.succeeded() ? result.image : QImage(),
                           result.cacheType != ImageCacheType::None);
        });
    return [download] { download.cancel(); };
}

QImage DownloaderImageLoader::cachedImage(const QUrl& url) {
    ImageDownloader& downloader = m_downloader ? *m_downloader : ImageDownloader::shared();
    // Reads the memory cache only; a miss gives a null image and starts no download.
    return downloader.cache().memoryImage(ImageDownloader::cacheKey(url)).value_or(QImage());
}

} // namespace kit
