#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <deque>
#include <mutex>

namespace kit {

/// How the usage-analytics client is set up.
struct AnalyticsConfiguration {
    /// The service's write key; sent as the user name of HTTP basic authorization.
    QString writeKey;
    /// Where batches are posted.
    QUrl url;
    /// The number of queued calls that starts an upload.
    int flushAt = 20;
    /// The most calls kept while uploads fail; beyond it the oldest are dropped.
    int maxQueueSize = 1000;
    /// The most calls in one upload.
    int maxBatchSize = 100;
    /// Transfer timeout of one upload, in seconds.
    double requestTimeout = 30;
    /// First wait before an upload that failed is tried again, in seconds; it doubles with
    /// every failure in a row, up to maxRetryInterval.
    double retryInterval = 2;
    double maxRetryInterval = 300;
    /// Seconds between uploads of whatever is queued, below the threshold too; not positive:
    /// no timer.
    double flushInterval = 30;
    /// At quit, the longest wait in seconds for the last upload.
    double quitTimeout = 3;
    /// Where calls not yet uploaded are kept across a restart (a JSON array, mode 0600);
    /// empty: they are not kept.
    QString queueFile = {};
};

/// The usage-analytics client: identify and track calls are queued and posted in batches as
/// JSON when the queue reaches the flush threshold, every flush interval, on flush(), and at
/// quit (finish, waiting at most quitTimeout). Calls not uploaded by then are kept in the
/// queue file and queued again by the next setup. Calls are accepted from
/// any thread; uploads go through the app's HttpClient from the main thread. Upload failures stay
/// inside the client: the batch is kept for a later try (within maxQueueSize), except when the
/// service refuses it for good (a 4xx other than 408 and 429), then it is dropped.
///
/// Batch body: {"batch": [message...], "sentAt": ISO-8601}; a message is
/// {"type": "identify"|"track", "messageId", "timestamp", "userId", "traits"|"event"+"properties"}.
class AnalyticsClient : public QObject {
    Q_OBJECT
public:
    /// Sets up the shared client, once; later calls are ignored. Refuses (returns false) a
    /// configuration without a write key or with an invalid URL. Main thread.
    static bool setup(const AnalyticsConfiguration& configuration);
    /// The shared client; null until setup succeeded.
    static AnalyticsClient* shared();
    /// Drops the shared client with what it has queued (tests). Main thread.
    static void tearDown();

    ~AnalyticsClient() override;

    /// Remembers the user for later track calls and queues an identify call.
    void identify(const QString& userId, const QJsonObject& traits);
    /// Queues a track call.
    void track(const QString& event, const QJsonObject& properties);
    /// Uploads everything queued now, in as many batches as it takes.
    void flush();
    /// At quit: uploads what is queued, waiting (with a local event loop) at most `wait` or
    /// until an upload fails, then keeps what was not uploaded in the queue file. The
    /// timers stop. Main thread. Set up to run when the application is about to quit.
    void finish(std::chrono::milliseconds wait);

    /// Calls waiting to be uploaded (including a batch in flight).
    int queuedCount() const;
    int flushAt() const { return m_configuration.flushAt; }
    const AnalyticsConfiguration& configuration() const { return m_configuration; }

signals:
    /// An upload ended; `failed` when it will be tried again later.
    void uploadEnded(bool failed);

private:
    explicit AnalyticsClient(const AnalyticsConfiguration& configuration);
    void enqueue(QJsonObject message);
    void upload();
    void uploadFinished(bool retry, std::deque<QJsonObject> batch);
    /// Uploads on the flush timer, unless waiting to retry after a failure.
    void flushOnTimer();
    /// Reads the calls kept by an earlier run into the queue.
    void restore();
    /// Writes the calls not yet uploaded (the batch in flight first) to the queue file, or
    /// removes the file when there are none.
    void persist() const;

    const AnalyticsConfiguration m_configuration;
    QTimer m_retryTimer;
    QTimer m_flushTimer;

    mutable std::mutex m_mutex; // guards the members below
    std::deque<QJsonObject> m_queue;
    std::deque<QJsonObject> m_inFlight; // the batch being uploaded
    bool m_flushRequested = false;
    int m_failures = 0;
    QString m_userId;
};

} // namespace kit
