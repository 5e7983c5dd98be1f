#pragma once

#include <QImage>
#include <QUrl>

#include <functional>

namespace kit {

/// Where image views get remote images from (the app binds it to its image downloader).
/// A load delivers once, on the main thread, possibly before `loadImage` returns (an image
/// already in memory); a null image means it failed. Calling the returned cancel function
/// means the completion is never called.
class ImageLoading {
public:
    enum class Priority { Low, Normal, High };
    /// `fromCache`: the image came from a cache rather than the network.
    using Completion = std::function<void(const QImage& image, bool fromCache)>;
    using Cancel = std::function<void()>;

    virtual ~ImageLoading() = default;
    virtual Cancel loadImage(const QUrl& url, Priority priority, Completion completion) = 0;
    /// The image of `url` when the loader holds it in memory now (null otherwise); starts
    /// nothing. A loader without a memory cache answers null.
    virtual QImage cachedImage(const QUrl& url) {
        Q_UNUSED(url);
        return {};
    }

    /// The loader image views use when given none: the one set (not owned), else the app's
    /// image downloader (`DownloaderImageLoader::shared`).
    static ImageLoading* shared();
    /// Null goes back to the image downloader.
    static void setShared(ImageLoading* loader);
};

} // namespace kit
