/*
 * Turns a URL into a decoded image for one or more waiting callers. Each request passes through
 * begin on the main thread, which answers from memory, joins the job already running for that key,
 * or creates one. A job goes through loadFromDisk and, if that yields no image, fetch; both decode
 * on the CPU pool and post the outcome back to the main queue, where finish hands it to the
 * waiters. The jobs table is used on the main thread alone and so has no lock, but every step that
 * returns there must check that its job is still the one in the table. The downloader's destructor
 * blocks until its background work has ended, which is what makes the raw pointers in that work
 * valid.
 */
#include "kit/net/ImageDownloader.h"

#include "kit/core/CpuPool.h"
#include "kit/core/MainQueue.h"
#include "kit/net/ImageCache.h"

#include <QHash>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace kit {

// --- ImageDownload ---------------------------------------------------------------------

struct ImageDownload::State {
    std::atomic<bool> cancelled{false};
    // Guards detach, which begin sets on the main thread while cancel may take it on another. The
    // flag above is atomic because deliveries read it without this lock.
    std::mutex mutex;
    std::function<void()> detach; ///< takes the caller off its transfer; main thread
};

// The first call wins: exchange answers true to later ones, which return. The detach function is
// swapped out under the lock but run after its release, so whatever it sets off may take the same
// mutex.
void ImageDownload::cancel() const {
    if (!d)
        return;
    std::function<void()> detach;
    {
        std::lock_guard lock(d->mutex);
        if (d->cancelled.exchange(true))
            return;
        detach.swap(d->detach);
    }
    // Empty when the request has not been registered yet or has already been finished; the
    // cancelled flag alone then keeps the callbacks from running.
    if (!detach)
        return;
    if (main::isMainThread())
        detach();
    else
        main::async(std::move(detach));
}

// A default-constructed handle has no state and answers false.
bool ImageDownload::isCancelled() const {
    return d && d->cancelled;
}

// --- ImageDownloader -------------------------------------------------------------------

namespace {

struct Waiter {
    std::shared_ptr<ImageDownload::State> handle;
    ImageDownloader::Progress progress;
    ImageDownloader::Completion completion;
};

/// One URL's way to an image, shared by every caller that asked for it meanwhile.
struct Job {
    QString key;
    QUrl url;
    // Set by the caller that created the job; callers that join later do not change it.
    HttpPriority priority = HttpPriority::Normal;
    bool keepsInMemory = true; ///< false while only prefetches wait for it
    std::vector<Waiter> waiters;
    // Handed to the HTTP request in fetch, so cancelling it here reaches the running transfer.
    HttpCancellation cancellation;
};

Error imageError(ImageDownloader::ErrorCode code, const QString& message) {
    return {QString::fromLatin1(ImageDownloader::ErrorDomain), int(code), message};
}

} // namespace

struct ImageDownloader::Private : std::enable_shared_from_this<ImageDownloader::Private> {
    HttpClient& client;
    ImageCache& cache;
    mutable std::mutex settingsMutex;
    Settings settings;
    /// Disk reads, decoding and disk writes run on the CPU pool; the downloader waits for
    /// its own before it goes, since they use its cache.
    std::mutex workMutex;
    std::condition_variable workDone;
    int workRunning = 0;
    // Main thread only:
    QHash<QString, std::shared_ptr<Job>> jobs;

    Private(HttpClient& c, ImageCache& ic) : client(c), cache(ic) {}

    void begin(const std::shared_ptr<Private>& self, const QUrl& url, HttpPriority priority,
               bool keepsInMemory, Waiter waiter);
    ImageDownload start(const QUrl& url, HttpPriority priority, bool keepsInMemory,
                        Progress progress, Completion completion);
    void loadFromDisk(const std::shared_ptr<Private>& self, const std::shared_ptr<Job>& job);
    void fetch(const std::shared_ptr<Private>& self, const std::shared_ptr<Job>& job);
    void finish(const std::shared_ptr<Job>& job, const ImageDownloadResult& result);
    void detach(const QString& key, const ImageDownload::State* handle);

    // The count goes up before the pool gets the work, so waitForWork cannot see zero while work
    // is still queued.
    void startWork(std::function<void()> work) {
        {
            std::lock_guard lock(workMutex);
            ++workRunning;
        }
        CpuPool::start([this, work = std::move(work)] {
            work();
            std::lock_guard lock(workMutex);
            --workRunning;
            // Notified with the lock held, so waitForWork cannot return and let the condition
            // variable be destroyed while this call is still using it.
            workDone.notify_all();
        });
    }
    // Blocks the calling thread. This can end even on the main thread, because the work posts its
    // result there without needing it to be handled first.
    void waitForWork() {
        std::unique_lock lock(workMutex);
        workDone.wait(lock, [this] { return workRunning == 0; });
    }
};

namespace {

// The flag is read right before the call, so a completion that cancels another waiter of the same
// job still prevents that one's delivery.
void deliverTo(const Waiter& waiter, const ImageDownloadResult& result) {
    if (!waiter.handle->cancelled && waiter.completion)
        waiter.completion(result);
}

} // namespace

void ImageDownloader::Private::begin(const std::shared_ptr<Private>& self, const QUrl& url,
                                     HttpPriority priority, bool keepsInMemory, Waiter waiter) {
    // A request started off the main thread may have been cancelled while it waited in the main
    // queue.
    if (waiter.handle->cancelled)
        return;
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        ImageDownloadResult result;
        result.url = url;
        result.error = imageError(UnsupportedUrl, QStringLiteral("only http and https images"));
        // Posted rather than called, so the caller has its handle first and can still cancel the
        // failure.
        main::async([waiter, result] { deliverTo(waiter, result); });
        return;
    }
    const QString key = cacheKey(url);
    // A hit is delivered at once, before start returns the handle; it needs neither a job nor a
    // detach function.
    if (const auto image = cache.memoryImage(key)) {
        deliverTo(waiter, {url, *image, std::nullopt, ImageCacheType::Memory});
        return;
    }
    {
        std::weak_ptr<Private> weak = self;
        std::lock_guard lock(waiter.handle->mutex);
        // The handle is captured as a raw pointer and serves only for comparison in detach. A
        // shared pointer would make the state own itself through its own function. The downloader
        // is held weakly because a caller may keep its handle for longer.
        waiter.handle->detach = [weak, key, handle = waiter.handle.get()] {
            if (const auto owner = weak.lock())
                owner->detach(key, handle);
        };
    }
    if (const auto existing = jobs.value(key)) {
        // Once true it stays true: a prefetch (false) joined by a download (true) gives true, and
        // a further prefetch leaves it so.
        existing->keepsInMemory = existing->keepsInMemory || keepsInMemory;
        existing->waiters.push_back(std::move(waiter));
        return;
    }
    auto job = std::make_shared<Job>();
    job->key = key;
    job->url = url;
    job->priority = priority;
    job->keepsInMemory = keepsInMemory;
    job->waiters.push_back(std::move(waiter));
    // Must be in the table before the disk read starts, or the returning result would be taken for
    // a stale one.
    jobs.insert(key, job);
    loadFromDisk(self, job);
}

void ImageDownloader::Private::loadFromDisk(const std::shared_ptr<Private>& self,
                                            const std::shared_ptr<Job>& job) {
    std::weak_ptr<Private> weak = self;
    ImageCache* diskCache = &cache;
    // The background work holds the job weakly, so the job (and the callers' handlers in it)
    // always goes away on the main thread.
    std::weak_ptr<Job> weakJob = job;
    startWork([weak, diskCache, weakJob, key = job->key] {
        const auto data = diskCache->diskData(key);
        // A missing file and an undecodable one both give a null image, which sends the job on to
        // fetch.
        QImage image = data ? QImage::fromData(*data) : QImage();
        if (data && image.isNull())
            diskCache->remove(key); // a damaged file is fetched again
        main::async([weak, weakJob, image = std::move(image)] {
            const auto owner = weak.lock();
            const auto job = weakJob.lock();
            // Compares the job itself, not just its key: if all callers cancelled and the URL was
            // asked for again, the table holds another job, and this late result must not finish
            // it.
            if (!owner || !job || owner->jobs.value(job->key) != job)
                return;
            if (image.isNull()) {
                owner->fetch(owner, job);
                return;
            }
            // Read here rather than before the disk read, so a download that joined a prefetch
            // meanwhile counts.
            if (job->keepsInMemory)
                owner->cache.storeInMemory(job->key, image);
            owner->finish(job, {job->url, image, std::nullopt, ImageCacheType::Disk});
        });
    });
}

void ImageDownloader::Private::fetch(const std::shared_ptr<Private>& self,
                                     const std::shared_ptr<Job>& job) {
    Settings s;
    {
        // Copied under the lock since settings may be replaced from another thread; a transfer
        // keeps the values it began with.
        std::lock_guard lock(settingsMutex);
        s = settings;
    }
    HttpRequest request;
    request.url = job->url;
    request.priority = job->priority;
    // A limit of 0 or -1 falls back to the default of 20 * 1024 * 1024 = 20971520 bytes.
    request.maximumBodySize =
        s.maximumBodySize > 0 ? s.maximumBodySize : Settings{}.maximumBodySize;
    request.transferTimeout = s.transferTimeout;
    request.cancellation = job->cancellation;
    std::weak_ptr<Job> weakJob = job;
    request.progress = [weakJob](qint64 received, qint64 total) {
        const auto j = weakJob.lock();
        // Without a known total there is no fraction to report, and the division below would have
        // no valid divisor.
        if (!j || total <= 0)
            return;
        // For example, 5242880 of 20971520 bytes gives 0.25; more bytes than announced still gives
        // 1.
        const double fraction = std::clamp(double(received) / double(total), 0.0, 1.0);
        // A copy: a progress handler may cancel its own or another download.
        const std::vector<Waiter> waiters = j->waiters;
        for (const Waiter& w : waiters)
            if (!w.handle->cancelled && w.progress)
                w.progress(fraction);
    };

    std::weak_ptr<Private> weak = self;
    const Promise<HttpResponse> reply = client.send(std::move(request));
    reply.whenSettled([weak, job, reply] {
        const auto owner = weak.lock();
        // Also drops the reply of a transfer that detach cancelled, since its job has left the
        // table by then.
        if (!owner || owner->jobs.value(job->key) != job)
            return;
        if (reply.isRejected()) {
            ImageDownloadResult result;
            result.url = job->url;
            result.error = reply.error();
            owner->finish(job, result);
            return;
        }
        const QByteArray body = reply.value().body;
        ImageCache* diskCache = &owner->cache;
        std::weak_ptr<Job> weakJob = job;
        owner->startWork([weak, diskCache, weakJob, key = job->key, body] {
            // Decoded before it is stored, so a body that is no image does not reach the disk
            // cache. The result of the write is not used: the image is delivered even if it could
            // not be saved.
            QImage image = QImage::fromData(body);
            if (!image.isNull())
                diskCache->storeOnDisk(key, body);
            main::async([weak, weakJob, image = std::move(image)] {
                const auto owner = weak.lock();
                const auto job = weakJob.lock();
                if (!owner || !job || owner->jobs.value(job->key) != job)
                    return;
                ImageDownloadResult result;
                result.url = job->url;
                if (image.isNull()) {
                    result.error =
                        imageError(NotAnImage, QStringLiteral("the body is not an image"));
                } else {
                    if (job->keepsInMemory)
                        owner->cache.storeInMemory(job->key, image);
                    result.image = image;
                }
                owner->finish(job, result);
            });
        });
    });
}

// The job leaves the table before any completion runs, so a completion that asks for the same URL
// starts a new job instead of joining a finished one. The waiters move to a local list, and their
// detach functions are cleared first, so a cancel from within a completion just sets its flag.
void ImageDownloader::Private::finish(const std::shared_ptr<Job>& job,
                                      const ImageDownloadResult& result) {
    if (jobs.value(job->key) == job)
        jobs.remove(job->key);
    std::vector<Waiter> waiters;
    waiters.swap(job->waiters);
    for (const Waiter& waiter : waiters) {
        std::lock_guard lock(waiter.handle->mutex);
        waiter.handle->detach = nullptr;
    }
    for (const Waiter& waiter : waiters)
        deliverTo(waiter, result);
}

// Takes one caller off the job. With two waiters the first cancel leaves the transfer running; the
// second empties the list and stops it. The job is removed before the cancellation, so a reply
// settled by it finds no job to finish.
void ImageDownloader::Private::detach(const QString& key, const ImageDownload::State* handle) {
    const auto job = jobs.value(key);
    if (!job)
        return;
    std::erase_if(job->waiters, [handle](const Waiter& w) { return w.handle.get() == handle; });
    if (job->waiters.empty()) {
        jobs.remove(key);
        job->cancellation.cancel();
    }
}

ImageDownloader::ImageDownloader(HttpClient& client, ImageCache& cache)
    : ImageDownloader(client, cache, Settings{}) {}

ImageDownloader::ImageDownloader(HttpClient& client, ImageCache& cache, const Settings& settings)
    : d(std::make_shared<Private>(client, cache)) {
    d->settings = settings;
}

namespace {
std::atomic<ImageDownloader*> g_installed = nullptr;
}

ImageDownloader::~ImageDownloader() {
    ImageDownloader* self = this;
    // Clears the installed pointer only if it is this downloader; one installed later stays. The
    // local copy is needed because a failed exchange writes the current value into it.
    g_installed.compare_exchange_strong(self, nullptr);
    // On the main thread: transfers under way stop, and no background work outlives the
    // cache it uses.
    for (const auto& job : std::as_const(d->jobs))
        job->cancellation.cancel();
    // Releases the waiters without calling their completions.
    d->jobs.clear();
    d->waitForWork();
}

ImageDownloader& ImageDownloader::shared() {
    ImageDownloader* installed = g_installed.load();
    if (!installed)
        qFatal("ImageDownloader: none is installed (its owner installs one with setShared)");
    return *installed;
}

void ImageDownloader::setShared(ImageDownloader* downloader) {
    // Does not take ownership; the destructor resets the pointer.
    g_installed.store(downloader);
}

ImageCache& ImageDownloader::cache() const {
    return d->cache;
}

ImageDownloader::Settings ImageDownloader::settings() const {
    std::lock_guard lock(d->settingsMutex);
    return d->settings;
}

void ImageDownloader::setSettings(const Settings& settings) {
    std::lock_guard lock(d->settingsMutex);
    d->settings = settings;
}

QString ImageDownloader::cacheKey(const QUrl& url) {
    // The fragment is part of the text, so URLs that differ only there have separate cache entries
    // and transfers.
    return url.toString(QUrl::FullyEncoded);
}

ImageDownload ImageDownloader::download(const QUrl& url, HttpPriority priority,
                                        Completion completion) {
    return download(url, priority, {}, std::move(completion));
}

ImageDownload ImageDownloader::download(const QUrl& url, HttpPriority priority, Progress progress,
                                        Completion completion) {
    return d->start(url, priority, true, std::move(progress), std::move(completion));
}

ImageDownload ImageDownloader::prefetch(const QUrl& url, HttpPriority priority,
                                        Completion completion) {
    return d->start(url, priority, false, {}, std::move(completion));
}

// Off the main thread the request is queued and the handle returned at once. If the downloader is
// gone when the queue reaches it, the request is dropped and its completion is not called.
ImageDownload ImageDownloader::Private::start(const QUrl& url, HttpPriority priority,
                                              bool keepsInMemory, Progress progress,
                                              Completion completion) {
    ImageDownload handle;
    handle.d = std::make_shared<ImageDownload::State>();
    Waiter waiter{handle.d, std::move(progress), std::move(completion)};
    if (main::isMainThread()) {
        begin(shared_from_this(), url, priority, keepsInMemory, std::move(waiter));
    } else {
        std::weak_ptr<Private> weak = weak_from_this();
        // Mutable so that the waiter can be moved out of the capture.
        main::async([weak, url, priority, keepsInMemory, waiter = std::move(waiter)]() mutable {
            if (const auto owner = weak.lock())
                owner->begin(owner, url, priority, keepsInMemory, std::move(waiter));
        });
    }
    return handle;
}

} // namespace kit
