#pragma once

#include "kit/ui/ImageLoading.h"

namespace kit {

class ImageDownloader;

/// Image views' loads through an `ImageDownloader`: from its memory cache at once, else
/// from its disk cache or the network. A failed download delivers no image; cancelling
/// cancels the download.
class DownloaderImageLoader : public ImageLoading {
public:
    explicit DownloaderImageLoader(ImageDownloader& downloader) : m_downloader(&downloader) {}

    /// The binding of the app's shared downloader, looked up at each load (what
    /// `ImageLoading::shared` answers unless the app set another loader).
    static DownloaderImageLoader& shared();

    Cancel loadImage(const QUrl& url, Priority priority, Completion completion) override;
    QImage cachedImage(const QUrl& url) override;

private:
    DownloaderImageLoader() = default;

    ImageDownloader* m_downloader = nullptr; ///< null: ImageDownloader::shared()
};

} // namespace kit
