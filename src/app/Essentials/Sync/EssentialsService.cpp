/*
 * Turns artwork URLs into stored tasks and each task back into one low-priority prefetch. The
 * fetch methods filter the URLs and queue them by cache key; the handler installed by the
 * constructor later rebuilds the URL from the task's payload alone. It reports the outcome through
 * the completion it is given, which may happen after the handler has returned.
 */
#include "Essentials/Sync/EssentialsService.h"

#include "App/AppRoot.h"
#include "App/SharedData.h"
#include "Essentials/Sync/EssentialsSyncSettings.h"
#include "Utilities/VortelaneUtility.h"

#include "kit/core/Log.h"
#include "kit/net/ImageCache.h"
#include "kit/net/ImageDownloader.h"

#include <exception>

namespace {

bool isWebUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// A missing or non-numeric status counts as not reachable, so Wi-Fi-only attempts fail until a
// status is there.
int reachabilityStatus(const SharedData& shared) {
    bool ok = false;
    const int status = shared.value(SharedData::ReachabilityKey).toInt(&ok);
    return ok ? status : ReachabilityStatusNotReachable;
}

} // namespace

EssentialsService& EssentialsService::shared() {
    return AppRoot::current().service<EssentialsService>();
}

QString EssentialsService::defaultQueuePath() {
    const auto url =
        VortelaneUtility::applicationDocumentsDirectoryWithSubdirectoryName(QueueFileName);
    return url ? url->toLocalFile() : QString();
}

EssentialsService::EssentialsService(const QString& queuePath, kit::ImageDownloader& downloader,
                                     SharedData& shared)
    : m_downloader(downloader), m_shared(shared),
      m_queue(std::make_unique<kit::PersistentTaskQueue>(queuePath)) {
    m_queue->setBackoffAllowed(true);
    m_queue->setPollingInterval(EssentialsSyncSettings::retryIntervalSeconds());
    kit::PersistentTaskQueue::setDefaultRetryWithBackoff(true);
    // Installed last, once back-off and polling are set, because tasks from an earlier run may
    // already be waiting.
    m_queue->setExecutionHandler(fetchArtworkTaskHandler());
}

EssentialsService::~EssentialsService() {
    // The handler holds bare pointers to the downloader and SharedData, so the queue must end
    // while both still exist.
    m_queue.reset();
}

void EssentialsService::fetchArtworkForURL(const QUrl& url) {
    fetchArtworkForURLs({url});
}

void EssentialsService::fetchArtworkForURLs(const QList<QUrl>& urls) {
    QStringList names;
    for (const QUrl& url : urls)
        if (!url.isEmpty() && isWebUrl(url))
            names.append(kit::ImageDownloader::cacheKey(url));
    // The name doubles as the payload, so the cache key has to be text that parses back into the
    // URL.
    m_queue->enqueueNamed(
        std::move(names),
        [](const QString& name) {
            return QJsonObject{{UrlKey, name}};
        },
        MaximumRetries);
}

void EssentialsService::removeArtworkForURL(const QUrl& url) {
    if (url.isEmpty())
        return;
    m_downloader.cache().remove(kit::ImageDownloader::cacheKey(url));
}

kit::PersistentTaskQueue::Handler EssentialsService::fetchArtworkTaskHandler() {
    kit::ImageDownloader* downloader = &m_downloader;
    const SharedData* shared = &m_shared;
    return [downloader, shared](const kit::PersistentTask& task,
                                kit::PersistentTaskQueue::Completion completion) {
        try {
            if (EssentialsSyncSettings::prefetchesArtworkOnWifiOnly() &&
                reachabilityStatus(*shared) != ReachabilityStatusViaWiFi) {
                // Failure, unlike Abandon, leaves the task to its retries; setting and status are
                // read afresh at each attempt.
                completion(kit::TaskOutcome::Failure);
                return;
            }
            const QJsonValue text = task.payload.value(UrlKey);
            const QUrl url(text.toString());
            if (!text.isString() || !isWebUrl(url)) {
                // A payload that is no web URL would be no better on a later attempt, so it is not
                // retried.
                completion(kit::TaskOutcome::Abandon);
                return;
            }
            // Into the disk cache: decoded images of a whole catalogue fetched ahead would
            // fill the memory cache and push out the ones on screen.
            downloader->prefetch(url, kit::HttpPriority::Low,
                                 [completion](const kit::ImageDownloadResult& result) {
                                     completion(result.succeeded() ? kit::TaskOutcome::Success
                                                                   : kit::TaskOutcome::Failure);
                                 });
        } catch (const std::exception& e) {
            kit::Log::system(QStringLiteral("Exception occurred: %1, %2")
                                 .arg(QString::fromUtf8(e.what()), QStringLiteral("{}")));
            // Reported here too, so that an exception does not leave the task without an outcome.
            completion(kit::TaskOutcome::Failure);
        }
    };
}
