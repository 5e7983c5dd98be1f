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

    /// The binding of the app's shared downloader (what `ImageLoading::shared` answers
    /// unless the app set another loader).
    static DownloaderImageLoader& shared();

    Cancel loadImage(const QUrl& url, Priority priority, Completion completion) override;

private:
    DownloaderImageLoader() = default;
    /// Null: the shared downloader at each load.
    ImageDownloader* m_downloader = nullptr;
};

} // namespace kit
