#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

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
};

/// The usage-analytics client: identify and track calls are queued and posted in batches as
/// JSON when the queue reaches the flush threshold, or on flush(). Calls are accepted from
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

    /// Calls waiting to be uploaded (including a batch in flight).
    int queuedCount() const;
    int flushAt() const { return m_configuration.flushAt; }

private:
    explicit AnalyticsClient(const AnalyticsConfiguration& configuration);
    void enqueue(QJsonObject message);
    void upload();
    void uploadFinished(bool retry, std::deque<QJsonObject> batch);

    const AnalyticsConfiguration m_configuration;
    QTimer m_retryTimer;

    mutable std::mutex m_mutex; // guards the members below
    std::deque<QJsonObject> m_queue;
    int m_inFlight = 0; // calls of the batch being uploaded
    bool m_flushRequested = false;
    int m_failures = 0;
    QString m_userId;
};

} // namespace kit
