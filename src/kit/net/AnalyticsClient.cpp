/*
 * Collects usage calls in a queue and posts them in batches, one batch at a time. A call enters
 * through enqueue() on the caller's thread, upload() moves the oldest ones into m_inFlight, and
 * uploadFinished() either drops that batch or puts it back at the front and arms the retry timer.
 * The mutex guards queue, batch, flags and user id, and is released before timers, files or the
 * network are touched. Timers and uploads belong to the client's own thread, so other threads
 * reach upload() through a queued call.
 */
#include "kit/net/AnalyticsClient.h"

#include "kit/core/Log.h"
#include "kit/core/PrivateFiles.h"
#include "kit/net/HttpClient.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace kit {

namespace {

// Atomic because shared() can be read on one thread while setup() or tearDown() changes the
// pointer on another.
std::atomic<AnalyticsClient*> g_shared{nullptr};

QString now() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// The fields common to both kinds of call. The timestamp is the moment of the call; the moment of
// sending goes separately into the batch as sentAt.
QJsonObject message(const QString& type) {
    return QJsonObject{
        {QStringLiteral("type"), type},
        {QStringLiteral("messageId"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
        {QStringLiteral("timestamp"), now()}};
}

} // namespace

bool AnalyticsClient::setup(const AnalyticsConfiguration& configuration) {
    if (g_shared.load())
        return false;
    const QUrl& url = configuration.url;
    if (configuration.writeKey.isEmpty() || !url.isValid() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        Log::warning(QStringLiteral("Analytics client not set up: write key or URL missing"));
        return false;
    }
    auto* client = new AnalyticsClient(configuration);
    g_shared.store(client);
    if (auto* app = QCoreApplication::instance()) {
        // 3 seconds become 3000 ms; a negative timeout counts as 0.
        const auto wait = std::chrono::milliseconds(
            static_cast<qint64>(std::max(0.0, client->m_configuration.quitTimeout) * 1000));
        // The client is the context object, so deleting it in tearDown() also breaks this
        // connection.
        QObject::connect(app, &QCoreApplication::aboutToQuit, client,
                         [client, wait] { client->finish(wait); });
    }
    return true;
}

AnalyticsClient* AnalyticsClient::shared() {
    return g_shared.load();
}

void AnalyticsClient::tearDown() {
    // The pointer is cleared before the object is deleted, so shared() stops handing it out first;
    // with no client this deletes null, which does nothing.
    delete g_shared.exchange(nullptr);
}

AnalyticsClient::AnalyticsClient(const AnalyticsConfiguration& configuration)
    : m_configuration([&] {
          // Adjusted once here because the member is const. The queue limit is raised to the batch
          // size at least, so a full batch put back after a failure fits: limits of 50 and 100
          // become 100 and 100.
          auto c = configuration;
          c.flushAt = std::max(1, c.flushAt);
          c.maxBatchSize = std::max(1, c.maxBatchSize);
          c.maxQueueSize = std::max(c.maxQueueSize, c.maxBatchSize);
          return c;
      }()) {
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &AnalyticsClient::upload);
    restore();
    if (m_configuration.flushInterval > 0) {
        connect(&m_flushTimer, &QTimer::timeout, this, &AnalyticsClient::flushOnTimer);
        m_flushTimer.start(static_cast<int>(std::min(m_configuration.flushInterval * 1000,
                                                     double(std::numeric_limits<int>::max()))));
    }
}

AnalyticsClient::~AnalyticsClient() = default;

void AnalyticsClient::identify(const QString& userId, const QJsonObject& traits) {
    auto m = message(QStringLiteral("identify"));
    m.insert(QStringLiteral("userId"), userId);
    m.insert(QStringLiteral("traits"), traits);
    {
        // The scope ends before enqueue(), which takes the same non-recursive mutex and would
        // otherwise deadlock.
        std::lock_guard lock(m_mutex);
        m_userId = userId;
    }
    enqueue(std::move(m));
}

void AnalyticsClient::track(const QString& event, const QJsonObject& properties) {
    auto m = message(QStringLiteral("track"));
    m.insert(QStringLiteral("event"), event);
    m.insert(QStringLiteral("properties"), properties);
    enqueue(std::move(m));
}

void AnalyticsClient::enqueue(QJsonObject m) {
    bool start = false;
    {
        std::lock_guard lock(m_mutex);
        // The user is stamped on when the call is queued, so a later identify() does not change
        // calls already waiting. An identify message brings its own id.
        if (!m_userId.isEmpty() && !m.contains(QStringLiteral("userId")))
            m.insert(QStringLiteral("userId"), m_userId);
        m_queue.push_back(std::move(m));
        while (static_cast<int>(m_queue.size()) > m_configuration.maxQueueSize)
            m_queue.pop_front();
        // No start while a batch is under way or a retry is pending; uploadFinished() or the retry
        // timer carries on from there. Two starts may be posted before the first one runs, and the
        // second then returns early in upload().
        start = m_inFlight.empty() && m_failures == 0 &&
                static_cast<int>(m_queue.size()) >= m_configuration.flushAt;
    }
    if (start)
        QMetaObject::invokeMethod(this, &AnalyticsClient::upload, Qt::QueuedConnection);
}

void AnalyticsClient::flush() {
    {
        std::lock_guard lock(m_mutex);
        // Lets uploadFinished() go on to the next batch even when the rest is below flushAt. The
        // failure count is not consulted here, so flush() also cuts a retry wait short.
        m_flushRequested = true;
    }
    QMetaObject::invokeMethod(this, &AnalyticsClient::upload, Qt::QueuedConnection);
}

void AnalyticsClient::flushOnTimer() {
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.empty() || !m_inFlight.empty() || m_failures > 0)
            return;
    }
    upload();
}

void AnalyticsClient::finish(std::chrono::milliseconds wait) {
    m_flushTimer.stop();
    m_retryTimer.stop();
    {
        std::lock_guard lock(m_mutex);
        m_flushRequested = true;
    }
    // Counts the batch in flight too, so a quit during an upload waits for that one.
    if (queuedCount() > 0) {
        QEventLoop loop;
        QTimer bound;
        bound.setSingleShot(true);
        connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        // Connected before upload() so that an early end is not missed. While more batches follow,
        // the loop goes on, and their queued upload() calls run inside it.
        connect(this, &AnalyticsClient::uploadEnded, &loop, [this, &loop](bool failed) {
            if (failed || queuedCount() == 0)
                loop.quit();
        });
        bound.start(wait);
        upload();
        if (queuedCount() > 0)
            loop.exec();
        m_retryTimer.stop(); // a failed upload is tried again by the next run
    }
    persist();
}

void AnalyticsClient::restore() {
    if (m_configuration.queueFile.isEmpty())
        return;
    QFile file(m_configuration.queueFile);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        Log::warning(QStringLiteral("Analytics: the kept calls cannot be read"));
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    std::lock_guard lock(m_mutex);
    // Entries that are not objects are skipped, and a file that is not a JSON array yields
    // nothing. The file itself stays until the next persist() rewrites or removes it.
    for (const auto& value : document.array())
        if (value.isObject())
            m_queue.push_back(value.toObject());
    while (static_cast<int>(m_queue.size()) > m_configuration.maxQueueSize)
        m_queue.pop_front();
}

void AnalyticsClient::persist() const {
    if (m_configuration.queueFile.isEmpty())
        return;
    QJsonArray kept;
    {
        // Held just for the copy, so callers queuing events do not wait for the disk.
        std::lock_guard lock(m_mutex);
        for (const auto* part : {&m_inFlight, &m_queue})
            for (const auto& m : *part)
                kept.append(m);
    }
    const QString& path = m_configuration.queueFile;
    // Without the removal, the next run would read and send calls that are already delivered.
    if (kept.isEmpty()) {
        if (QFile::exists(path) && !QFile::remove(path))
            Log::warning(QStringLiteral("Analytics: the queue file cannot be removed"));
        return;
    }
    if (!PrivateFiles::writeFile(path, QJsonDocument(kept).toJson(QJsonDocument::Compact)))
        Log::warning(QStringLiteral("Analytics: %1 calls could not be kept").arg(kept.size()));
}

int AnalyticsClient::queuedCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_queue.size() + m_inFlight.size());
}

void AnalyticsClient::upload() {
    std::deque<QJsonObject> batch;
    {
        std::lock_guard lock(m_mutex);
        if (!m_inFlight.empty() || m_queue.empty())
            return;
        // With 250 calls queued and a limit of 100, the oldest 100 leave and 150 stay.
        const auto count = std::min<size_t>(m_queue.size(), m_configuration.maxBatchSize);
        batch.assign(std::make_move_iterator(m_queue.begin()),
                     std::make_move_iterator(m_queue.begin() + count));
        m_queue.erase(m_queue.begin(), m_queue.begin() + count);
        m_inFlight = batch;
    }
    // This upload takes the place of a pending retry.
    m_retryTimer.stop();

    QJsonArray messages;
    for (const auto& m : batch)
        messages.append(m);
    const QJsonObject body{{QStringLiteral("batch"), messages}, {QStringLiteral("sentAt"), now()}};

    HttpRequest request;
    request.method = "POST";
    request.url = m_configuration.url;
    request.setJsonBody(body);
    request.setHeader("Authorization",
                      "Basic " + (m_configuration.writeKey + QLatin1Char(':')).toUtf8().toBase64());
    request.transferTimeout =
        std::chrono::milliseconds(static_cast<qint64>(m_configuration.requestTimeout * 1000));
    const auto count = batch.size();
    auto sent = std::make_shared<std::deque<QJsonObject>>(std::move(batch));
    // The reply can arrive after tearDown(); the guarded pointer is null by then and the result is
    // ignored.
    QPointer<AnalyticsClient> self(this);
    HttpClient::shared()
        .send(std::move(request))
        .then([self](const HttpResponse&) {
            if (self)
                self->uploadFinished(false, {});
        })
        .catchError([self, sent, count](const Rejection& error) {
            // The domain has to be checked because Qt's network error codes also reach into the
            // 400s. HTTP 401 is dropped, while 429, 503 and a lost connection are kept.
            const bool status =
                error && error->domain == QLatin1String(HttpClient::StatusErrorDomain);
            const int code = error ? error->code : 0;
            // A request the service refuses for good would be refused again.
            const bool refused = status && code >= 400 && code < 500 && code != 408 && code != 429;
            Log::warning(QStringLiteral("Analytics upload of %1 calls failed (%2); %3")
                             .arg(count)
                             .arg(status ? QStringLiteral("HTTP %1").arg(code)
                                         : QStringLiteral("network error %1").arg(code))
                             .arg(refused ? QStringLiteral("dropped")
                                          : QStringLiteral("kept for a later try")));
            if (self)
                self->uploadFinished(!refused, std::move(*sent));
        });
}

void AnalyticsClient::uploadFinished(bool retry, std::deque<QJsonObject> batch) {
    bool more = false;
    double wait = 0;
    {
        std::lock_guard lock(m_mutex);
        m_inFlight.clear();
        if (retry) {
            // Back at the front, so the order of the calls survives; the trimming below may then
            // drop some of this very batch.
            m_queue.insert(m_queue.begin(), std::make_move_iterator(batch.begin()),
                           std::make_move_iterator(batch.end()));
            while (static_cast<int>(m_queue.size()) > m_configuration.maxQueueSize)
                m_queue.pop_front();
            ++m_failures;
            // With the default 2 and 300 seconds, the waits run 2, 4, 8 and so on up to 256 at the
            // eighth failure, then stay at 300. The exponent is capped to keep the power bounded.
            wait = std::min(m_configuration.maxRetryInterval,
                            m_configuration.retryInterval *
                                std::pow(2.0, std::min(m_failures - 1, 20)));
        } else {
            // A refused batch comes this way too: it is gone, so the next one can go out at once.
            m_failures = 0;
            if (m_queue.empty())
                m_flushRequested = false;
            more = !m_queue.empty() && (m_flushRequested || static_cast<int>(m_queue.size()) >=
                                                                m_configuration.flushAt);
        }
    }
    persist();
    if (retry)
        m_retryTimer.start(static_cast<int>(wait * 1000));
    else if (more)
        QMetaObject::invokeMethod(this, &AnalyticsClient::upload, Qt::QueuedConnection);
    // Comes last because finish() reads queuedCount() in its handler and needs the settled queue.
    emit uploadEnded(retry);
}

} // namespace kit
