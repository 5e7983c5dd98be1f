#pragma once

#include "kit/core/Error.h"
#include "kit/net/HttpClient.h"

#include <QImage>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace kit {

class ImageCache;

/// Where a delivered image came from.
enum class ImageCacheType { None, Memory, Disk };

/// What a download delivers: an image, or an error.
struct ImageDownloadResult {
    QUrl url;
    QImage image;                                    ///< null on failure
    Rejection error;                                 ///< set on failure
    ImageCacheType cacheType = ImageCacheType::None; ///< None: fresh from the network

    bool succeeded() const { return !image.isNull() && !error; }
};

/// One download as its caller sees it. Cancelling it (on any thread) means its completion
/// and progress are never called; the transfer stops when no other caller waits for it.
class ImageDownload {
public:
    ImageDownload() = default;
    void cancel() const;
    bool isCancelled() const;

    struct State; ///< internal

private:
    friend class ImageDownloader;
    std::shared_ptr<State> d;
};

/// Downloads images over http and https into an ImageCache, keyed by the URL's absolute
/// text. A request is answered from memory, else from disk, else from the network; only a
/// body that decodes as an image is delivered and cached. Decoding and disk reads run on the
/// CPU pool (kit::CpuPool, which must live while the downloader works); progress and completions
/// run on the main thread. Requests for the same URL share one transfer.
///
/// Failures carry an error of domain ErrorDomain (UnsupportedUrl, NotAnImage) or of the
/// HTTP client (a body over the size cap: HttpClient::NetworkErrorDomain,
/// QNetworkReply::UnknownContentError).
class ImageDownloader {
public:
    static constexpr const char* ErrorDomain = "kit.image";
    enum ErrorCode { UnsupportedUrl = 1, NotAnImage = 2 };

    struct Settings {
        /// The largest image body accepted, in bytes (not positive: the default, 20 MB).
        qint64 maximumBodySize = 20 * 1024 * 1024;
        /// Longest time without progress before a transfer is abandoned.
        std::chrono::milliseconds transferTimeout{30000};
    };

    /// Called on the main thread with the fraction of the body received (0 to 1).
    using Progress = std::function<void(double fraction)>;
    /// Called once on the main thread, unless the download was cancelled.
    using Completion = std::function<void(const ImageDownloadResult& result)>;

    ImageDownloader(HttpClient& client, ImageCache& cache);
    ImageDownloader(HttpClient& client, ImageCache& cache, const Settings& settings);
    ~ImageDownloader();
    ImageDownloader(const ImageDownloader&) = delete;
    ImageDownloader& operator=(const ImageDownloader&) = delete;

    /// The app's downloader: the one installed with setShared. Asking while none is
    /// installed is a programming error and stops the program with a message.
    static ImageDownloader& shared();
    /// Makes `downloader` what shared() answers (null: the default again); a downloader that
    /// goes uninstalls itself. The app's composition root installs the one it owns.
    static void setShared(ImageDownloader* downloader);

    ImageCache& cache() const;
    Settings settings() const;
    void setSettings(const Settings& settings);

    /// The cache key of a URL: its absolute text.
    static QString cacheKey(const QUrl& url);

    /// Downloads `url` (from any thread). An image in the memory cache is delivered before
    /// this returns when called on the main thread.
    ImageDownload download(const QUrl& url, HttpPriority priority, Progress progress,
                           Completion completion);
    ImageDownload download(const QUrl& url, HttpPriority priority, Completion completion);
    /// As download, for an image fetched ahead of its display: it is checked and written to
    /// the disk cache like any other, but kept in the memory cache only when a download of
    /// the same URL asked for it meanwhile, so that fetching many images ahead neither
    /// grows the memory nor pushes out the images on screen.
    ImageDownload prefetch(const QUrl& url, HttpPriority priority, Completion completion);

private:
    struct Private;
    std::shared_ptr<Private> d;
};

} // namespace kit
