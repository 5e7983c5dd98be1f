/*
 * Downloads files on one serial thread per session, each into a partial file that a later request
 * can continue with Range and If-Range. A resumed task goes through start to beginRequest, the
 * reply's signals then drive headersArrived, bodyArrived and replyFinished, and success, failure
 * and cancelling meet in complete. Other threads hand their work over with post, and the task
 * lists and flags they share are guarded by a mutex. A background session also keeps a journal,
 * from which its constructor rebuilds and resumes the transfers of an earlier run. Stopping ends
 * the thread before the delegate and owner pointers are cleared.
 */
#include "kit/net/TransferSession.h"

#include "kit/core/Log.h"
#include "kit/core/MainQueue.h"
#include "kit/core/PrivateFiles.h"
#include "kit/core/SerialQueue.h"
#include "kit/net/HttpClient.h"
#include "kit/net/Reachability.h"
#include "kit/net/TransferStaging.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <mutex>

namespace kit {

namespace {

// Counts for the whole process, so tasks of different sessions never share an identifier.
std::atomic<quint64> g_nextTaskIdentifier{1};
std::mutex g_handlerMutex;
TransferSession::BackgroundEventsHandler g_backgroundEventsHandler;
std::atomic<int> g_backgroundEventsCompletions{0};

// Counts attempts in a row without progress: any body bytes written set a task's count back to 0,
// so a poor link that still moves data is not given up.
constexpr int MaximumRetries = 5;
constexpr qint64 ReadChunk = 256 * 1024;
constexpr qint64 ReportBytes = 1024 * 1024;
constexpr qint64 ReportIntervalMs = 100;

/// A file-system-safe form of a session identifier.
QString folderName(const QString& identifier) {
    // Encoding turns "/" into "%2F", so the name stays a single path component. It leaves dots
    // alone, which is why ".." becomes "_.."; an empty identifier becomes "_".
    QString name = QString::fromLatin1(QUrl::toPercentEncoding(identifier));
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name.prepend(QLatin1Char('_'));
    return name;
}

Error transferError(int code, const QString& message) {
    return {QString::fromLatin1(TransferSession::ErrorDomain), code, message};
}

QString networkErrorName(QNetworkReply::NetworkError code) {
    const char* key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
    return key ? QString::fromLatin1(key) : QStringLiteral("NetworkError");
}

/// "bytes first-last/total": the first byte and the total (-1 when "*").
bool parseContentRange(const QByteArray& value, qint64& first, qint64& total) {
    const QByteArray v = value.trimmed();
    if (!v.startsWith("bytes "))
        return false;
    const qsizetype dash = v.indexOf('-');
    const qsizetype slash = v.indexOf('/');
    if (dash < 0 || slash < dash)
        return false;
    bool ok = false;
    first = v.mid(6, dash - 6).trimmed().toLongLong(&ok);
    if (!ok)
        return false;
    const QByteArray t = v.mid(slash + 1).trimmed();
    total = t == "*" ? -1 : t.toLongLong(&ok);
    return ok;
}

} // namespace

// --- configuration -------------------------------------------------------------

TransferSessionConfiguration TransferSessionConfiguration::defaultConfiguration() {
    return {};
}

TransferSessionConfiguration
TransferSessionConfiguration::backgroundConfiguration(const QString& identifier) {
    TransferSessionConfiguration c;
    c.identifier = identifier;
    c.background = true;
    return c;
}

// --- the shared core -----------------------------------------------------------

struct TransferSessionCore : std::enable_shared_from_this<TransferSessionCore> {
    TransferSessionConfiguration config;
    // Called on the session's thread, each time after a look at stopping, and with owner as the
    // first argument. The destructor clears both pointers only after stop.
    TransferSessionDelegate* delegate = nullptr;
    TransferSession* owner = nullptr;
    /// The session's thread; null once the session has stopped. Guarded by queueMutex.
    std::unique_ptr<SerialQueue> queue;
    // Guards the queue pointer alone, so that stop can take the queue away while other threads
    // post.
    std::mutex queueMutex;
    QObject* worker = nullptr;                // the queue's context: lives on the session's thread
    QNetworkAccessManager* network = nullptr; // made and used on the session's thread
    std::unique_ptr<Reachability> reachability;
    // A copy of the monitor's last status, so the session's thread can read it without touching an
    // object that belongs to the main thread.
    std::atomic<int> networkStatus{Reachability::ViaWiFi};
    // Set once by stop and never cleared. From then on no new delegate call is made and no retry
    // is scheduled.
    std::atomic<bool> stopping{false};

    mutable std::mutex mutex; // guards what follows
    // Tasks that have not ended; complete takes them out. The reconnected list below keeps its
    // tasks even after they end.
    QList<std::shared_ptr<TransferTask>> tasks;
    QList<std::shared_ptr<TransferTask>> reconnected;
    QString description;
    bool invalidated = false;
    // With the two flags below this lets didFinishEventsForBackgroundSession happen once: the
    // app's handler step is over, the reconnected transfers have ended, and nothing was reported
    // yet.
    bool eventsHandlerCalled = false;
    bool reconnectedDelivered = false;
    bool eventsReported = false;

    QString partialFolder;
    QString journalPath;
    /// A foreground session's folder, owned while the session lives.
    std::unique_ptr<ForegroundStagingFolder> staging;
    /// A background session's hold on its identifier's folder and journal.
    std::unique_ptr<OwnerLock> backgroundLock;
    int pendingReconnected = 0; // session thread
    QElapsedTimer clock;        // session thread

    /// Runs fn on the session's thread; dropped once the session has stopped.
    void post(std::function<void()> fn) {
        // The lock is held while queueing, so stop cannot move the queue away between the test and
        // the call. When fn is dropped, a callback captured in it is not called either.
        std::lock_guard lock(queueMutex);
        if (queue)
            queue->async(std::move(fn));
    }
    QString name() const {
        std::lock_guard lock(mutex);
        return description.isEmpty() ? config.identifier : description;
    }
    /// The tasks as they stand now.
    QList<std::shared_ptr<TransferTask>> taskList() const {
        std::lock_guard lock(mutex);
        return tasks;
    }
    // Takes mutex through name(), so it must not be called with mutex held: std::mutex cannot be
    // locked twice by one thread.
    void log(const QString& line) const {
        Log::information(QStringLiteral("TransferSession %1: %2").arg(name(), line));
    }

    // Everything below runs on the session's thread.
    void start(const std::shared_ptr<TransferTask>& task);
    void beginRequest(const std::shared_ptr<TransferTask>& task);
    void headersArrived(const std::shared_ptr<TransferTask>& task, QNetworkReply* reply);
    void bodyArrived(const std::shared_ptr<TransferTask>& task, QNetworkReply* reply);
    void reportProgress(const std::shared_ptr<TransferTask>& task);
    void replyFinished(const std::shared_ptr<TransferTask>& task, QNetworkReply* reply);
    void dropReply(TransferTask& task);
    void restartFromZero(const std::shared_ptr<TransferTask>& task, const QString& reason);
    void fail(const std::shared_ptr<TransferTask>& task, const Error& error);
    void complete(const std::shared_ptr<TransferTask>& task, const std::optional<Error>& error);
    void cancel(const std::shared_ptr<TransferTask>& task, bool produceResumeData,
                const std::function<void(std::optional<TransferResumeData>)>& done);
    void networkChanged(int status);
    void writeJournal();
    void reconnectedEnded();
    void reportEventsIfDone();
    // Without cellular access only status 1 passes, so both 0 and 2 hold a transfer back. With it
    // the answer is true even at status 0: the request is tried and fails on its own.
    bool mayRun() const {
        return config.allowsCellularAccess || networkStatus.load() == Reachability::ViaWiFi;
    }
};

// --- tasks -----------------------------------------------------------------------

TransferTask::TransferTask(quint64 identifier, QUrl url, std::weak_ptr<TransferSessionCore> core)
    : m_identifier(identifier), m_url(std::move(url)), m_core(std::move(core)) {}

TransferTask::~TransferTask() = default;

std::optional<Error> TransferTask::error() const {
    std::lock_guard lock(m_errorMutex);
    return m_error;
}

// Only queues the start. The queued function holds the core and the task, so both live until it
// has run; once the core is gone the call does nothing.
void TransferTask::resume() {
    if (auto core = m_core.lock()) {
        auto self = shared_from_this();
        core->post([core, self] { core->start(self); });
    }
}

void TransferTask::cancelByProducingResumeData(
    std::function<void(std::optional<TransferResumeData>)> done) {
    // With the core gone, done runs at once on the caller's thread with no data; otherwise it runs
    // on the session's thread.
    auto core = m_core.lock();
    if (!core) {
        if (done)
            done(std::nullopt);
        return;
    }
    auto self = shared_from_this();
    core->post([core, self, done = std::move(done)] { core->cancel(self, true, done); });
}

void TransferSessionCore::start(const std::shared_ptr<TransferTask>& task) {
    // Suspended and Waiting tasks go on from here, so resuming a waiting task again is harmless,
    // and resuming a running one does not open a second request.
    const auto state = task->m_state.load();
    if (state == TransferTask::State::Completed || state == TransferTask::State::Canceling ||
        state == TransferTask::State::Running)
        return;
    const QString scheme = task->m_url.scheme().toLower();
    // Checked at the start and not when the task is made, so the error reaches the delegate
    // through didComplete like other failures.
    if (!task->m_url.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        complete(task, transferError(TransferSession::UnsupportedURLError,
                                     QStringLiteral("Only http and https URLs are fetched")));
        return;
    }
    // An empty name means a first start; tasks rebuilt from the journal arrive with theirs set and
    // keep it.
    if (task->m_partialFile.isEmpty()) {
        PrivateFiles::makeFolder(partialFolder);
        const QString own = QDir(partialFolder)
                                .filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                          QStringLiteral(".part"));
        // Renaming takes the file over, so the same resume data cannot feed two tasks: the second
        // rename fails. The validators are copied only after a successful rename because they
        // describe exactly those bytes; without them beginRequest starts at byte 0.
        if (task->m_resumeFrom && !task->m_resumeFrom->partialFile.isEmpty() &&
            QFile::rename(task->m_resumeFrom->partialFile, own)) {
            task->m_etag = task->m_resumeFrom->etag;
            task->m_lastModified = task->m_resumeFrom->lastModified;
            task->m_expected = task->m_resumeFrom->expectedTotal;
        }
        task->m_partialFile = own;
        task->m_resumeFrom.reset();
    }
    if (!mayRun()) {
        if (config.background) {
            // When the exchange fails, the variable receives the state actually found. A task
            // already Waiting passes, while one in another state, such as a cancelled one, is left
            // alone.
            auto suspended = TransferTask::State::Suspended;
            if (!task->m_state.compare_exchange_strong(suspended, TransferTask::State::Waiting) &&
                suspended != TransferTask::State::Waiting)
                return;
            log(QStringLiteral("waiting for an unmetered link: %1").arg(task->m_url.toString()));
            // The state is now Waiting, which the journal lists, so the transfer is not lost if
            // the program ends before the link changes.
            writeJournal();
        } else {
            fail(task, transferError(TransferSession::NotConnectedError,
                                     QStringLiteral("No connection that this session may use")));
        }
        return;
    }
    // The weak exchange may fail without cause and reloads from each time, hence the loop. On
    // success from still holds the old state, Suspended or Waiting, and that is how the test after
    // the loop tells success from a state changed by someone else.
    auto from = task->m_state.load();
    while (from == TransferTask::State::Suspended || from == TransferTask::State::Waiting)
        if (task->m_state.compare_exchange_weak(from, TransferTask::State::Running))
            break;
    if (from != TransferTask::State::Suspended && from != TransferTask::State::Waiting)
        return; // cancelled meanwhile
    beginRequest(task);
}

void TransferSessionCore::beginRequest(const std::shared_ptr<TransferTask>& task) {
    // Made at the first request because it must be created on the thread that uses it. The
    // redirect policy refuses to go from https to http.
    if (!network) {
        network = new QNetworkAccessManager(worker);
        network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    TransferResumeData validators;
    validators.etag = task->m_etag;
    validators.lastModified = task->m_lastModified;
    const QByteArray ifRange = validators.ifRangeValidator();
    const QFileInfo info(task->m_partialFile);
    const qint64 onDisk = info.exists() ? info.size() : 0;
    // The size comes from the disk, not from a stored count, so it holds after a run that ended
    // abruptly. Bytes count only with a validator: 5000 bytes and a strong ETag give offset 5000,
    // while the same bytes without a validator give 0 and the file is truncated below.
    task->m_offset = (!ifRange.isEmpty() && onDisk > 0) ? onDisk : 0;

    task->m_file = std::make_unique<QFile>(task->m_partialFile);
    // The bytes of the member's file are private: made 0600 before they are written.
    PrivateFiles::makeFile(task->m_partialFile);
    // Unbuffered writing passes each chunk to the system at once, so the file's size keeps up with
    // the count of received bytes.
    const auto mode = QIODevice::WriteOnly | QIODevice::Unbuffered |
                      (task->m_offset > 0 ? QIODevice::Append : QIODevice::Truncate);
    if (!task->m_file->open(mode)) {
        fail(task, transferError(TransferSession::CannotWriteFileError,
                                 QStringLiteral("Cannot write the temporary file")));
        return;
    }
    task->m_received = task->m_offset;

    QNetworkRequest request(task->m_url);
    // Zero would switch Qt's timeout off, so the shortest value is 1 ms.
    request.setTransferTimeout(int(std::max<qint64>(1, config.transferTimeout.count())));
    request.setMaximumRedirectsAllowed(5);
    // The bytes on disk must be the bytes of the file, so no content coding.
    request.setRawHeader("Accept-Encoding", "identity");
    // Offset 5000 asks for "bytes=5000-", everything after the first 5000 bytes. If-Range makes
    // the server send the whole file with 200 when the validator no longer fits, so old and new
    // contents are not joined.
    if (task->m_offset > 0) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(task->m_offset) + "-");
        request.setRawHeader("If-Range", ifRange);
        log(QStringLiteral("resuming at %1: %2").arg(task->m_offset).arg(task->m_url.toString()));
    }
    if (!config.extraCaCertificates.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        for (const QByteArray& pem : config.extraCaCertificates)
            ssl.addCaCertificates(QSslCertificate::fromData(pem, QSsl::Pem));
        request.setSslConfiguration(ssl);
    }
    QNetworkReply* reply = network->get(request);
    // Qt stops reading from the network at this limit until bodyArrived empties the buffer, so a
    // slow disk does not fill the memory.
    reply->setReadBufferSize(1024 * 1024);
    // These fields describe one reply and must be reset for each request; m_retries is not among
    // them, because it has to count across requests. Clearing m_ignoreReply is harmless for a
    // dropped earlier reply, whose late signals fail the comparison with m_reply.
    task->m_reply = reply;
    task->m_replyBytes = 0;
    task->m_contentLength = -1;
    task->m_status = 0;
    task->m_headersSeen = false;
    task->m_ignoreReply = false;
    task->m_unreported = 0;
    if (!clock.isValid())
        clock.start();
    // The worker as context runs the slots on the session's thread. Each slot carries its own
    // reply pointer, so a signal from a replaced reply is recognised and ignored.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, worker,
                     [this, task, reply] { headersArrived(task, reply); });
    QObject::connect(reply, &QIODevice::readyRead, worker,
                     [this, task, reply] { bodyArrived(task, reply); });
    QObject::connect(reply, &QNetworkReply::finished, worker,
                     [this, task, reply] { replyFinished(task, reply); });
    writeJournal();
}

void TransferSessionCore::headersArrived(const std::shared_ptr<TransferTask>& task,
                                         QNetworkReply* reply) {
    // Also called from bodyArrived in case data comes first; m_headersSeen makes the work happen
    // once per reply.
    if (task->m_reply != reply || task->m_ignoreReply || task->m_headersSeen)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0 || (status >= 300 && status < 400))
        return; // not the final reply yet
    task->m_headersSeen = true;
    task->m_status = status;
    if (status == 416 && task->m_offset > 0) {
        // The bytes on disk do not fit the file on the server (it shrank, or they are all
        // there but the end was never seen): fetch it whole again.
        restartFromZero(task, QStringLiteral("the server cannot send the rest"));
        return;
    }
    if (status < 200 || status >= 300)
        return; // the body is not the file; the end reports the status
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    task->m_contentLength = length.isValid() ? length.toLongLong() : -1;
    const QByteArray etag = reply->rawHeader("ETag");
    const QByteArray lastModified = reply->rawHeader("Last-Modified");

    qint64 total = -1;
    if (task->m_offset > 0) {
        qint64 first = -1;
        // For offset 5000, "bytes 5000-9999/10000" fits, and a range starting at 4096 does not,
        // since appending it would repeat bytes.
        bool matches = status == 206 &&
                       parseContentRange(reply->rawHeader("Content-Range"), first, total) &&
                       first == task->m_offset;
        // A validator that the reply leaves out is no objection; only a different one is. Dates
        // are compared only when no ETag was stored.
        if (matches && !task->m_etag.isEmpty() && !etag.isEmpty() && etag != task->m_etag)
            matches = false;
        if (matches && task->m_etag.isEmpty() && !task->m_lastModified.isEmpty() &&
            !lastModified.isEmpty() && lastModified != task->m_lastModified)
            matches = false;
        // A 206 that does not fit, or another 2xx status, is not known to carry the whole file, so
        // its body must not be written.
        if (!matches && status != 200) {
            restartFromZero(task,
                            QStringLiteral("the partial reply does not match the bytes on disk"));
            return;
        }
        if (matches) {
            // Content-Length counts only the rest: at offset 5000 with a length of 5000 the total
            // is 10000.
            if (total < 0 && task->m_contentLength >= 0)
                total = task->m_offset + task->m_contentLength;
            task->m_expected = total;
            if (!stopping && delegate)
                delegate->didResumeAtOffset(*owner, *task, task->m_offset, total);
            return;
        }
        // 200: the server sent the whole file, either ignoring Range or because the
        // validator no longer holds. Its body replaces what is on disk.
        log(QStringLiteral("the server sent the whole file (200) instead of the rest; "
                           "starting over from byte 0: %1")
                .arg(task->m_url.toString()));
        // No body byte of this reply has been written yet, because bodyArrived handles the headers
        // first. The file is open for appending, so after the cut the writing goes on at byte 0.
        task->m_file->resize(0);
        task->m_offset = 0;
        task->m_received = 0;
        task->m_etag = etag;
        task->m_lastModified = lastModified;
        task->m_expected = task->m_contentLength;
        if (!stopping && delegate)
            delegate->didResumeAtOffset(*owner, *task, 0, task->m_contentLength);
        writeJournal();
        return;
    }
    task->m_etag = etag;
    task->m_lastModified = lastModified;
    task->m_expected = task->m_contentLength;
    // Stored before the first body byte is written, so a run that ends midway leaves the
    // validators that belong to its partial file.
    writeJournal();
}

void TransferSessionCore::bodyArrived(const std::shared_ptr<TransferTask>& task,
                                      QNetworkReply* reply) {
    if (task->m_reply != reply || task->m_ignoreReply)
        return;
    if (!task->m_headersSeen)
        headersArrived(task, reply);
    // Checked again because headersArrived may have started over, which drops this reply and puts
    // a new one in its place.
    if (task->m_reply != reply || task->m_ignoreReply)
        return;
    // The body of an error reply is thrown away, but it must be read: a full buffer would keep the
    // reply from finishing.
    if (task->m_status < 200 || task->m_status >= 300) {
        reply->skip(reply->bytesAvailable());
        return;
    }
    qint64 written = 0;
    while (reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->read(ReadChunk);
        if (chunk.isEmpty())
            break;
        // A short write, as on a full disk, counts as a failure and ends the task; going on would
        // leave a gap in the file.
        if (task->m_file->write(chunk) != chunk.size()) {
            fail(task, transferError(TransferSession::CannotWriteFileError,
                                     QStringLiteral("Cannot write the temporary file")));
            return;
        }
        written += chunk.size();
    }
    if (written == 0)
        return;
    task->m_replyBytes += written;
    task->m_retries = 0;
    // m_replyBytes counts this reply only, so the offset is added: resumed at 5000 with 1000 new
    // bytes, the task has received 6000.
    task->m_received = task->m_offset + task->m_replyBytes;
    task->m_unreported += written;
    // Reports are gathered: one per ReportBytes or ReportInterval, and always the last.
    const qint64 now = clock.elapsed();
    // Compared with this reply's own bytes, because Content-Length does not include what was on
    // disk before. Without a length no chunk is known to be the last.
    const bool last = task->m_contentLength >= 0 && task->m_replyBytes >= task->m_contentLength;
    if (!last && task->m_unreported < ReportBytes && now - task->m_lastReport < ReportIntervalMs) {
        // Bytes that wait for more are reported after the interval all the same.
        if (!task->m_flushPending) {
            // One timer serves all chunks that arrive while it is pending. It may find nothing
            // left to report, and reportProgress then returns.
            task->m_flushPending = true;
            QTimer::singleShot(ReportIntervalMs, worker, [this, task] {
                task->m_flushPending = false;
                if (task->m_state.load() == TransferTask::State::Running)
                    reportProgress(task);
            });
        }
        return;
    }
    reportProgress(task);
}

void TransferSessionCore::reportProgress(const std::shared_ptr<TransferTask>& task) {
    // The delegate gets the bytes added since the last report together with the running total, so
    // the count is cleared before the call.
    const qint64 bytes = task->m_unreported;
    if (bytes <= 0)
        return;
    task->m_unreported = 0;
    task->m_lastReport = clock.elapsed();
    if (!stopping && delegate)
        delegate->didWriteData(*owner, *task, bytes, task->m_received.load(),
                               task->m_expected.load());
}

void TransferSessionCore::replyFinished(const std::shared_ptr<TransferTask>& task,
                                        QNetworkReply* reply) {
    // The reply is still emitting its signal, so it cannot be deleted directly. This applies to
    // dropped replies too, hence its place before the checks.
    reply->deleteLater();
    if (task->m_reply != reply)
        return;
    if (task->m_ignoreReply) {
        task->m_reply = nullptr;
        return;
    }
    // Data can still be unread when finished arrives. It is drained while m_reply is set, since
    // bodyArrived ignores a reply that is not the current one.
    bodyArrived(task, reply);
    if (task->m_reply != reply)
        return; // failed while writing
    task->m_reply = nullptr;
    if (!task->m_headersSeen)
        headersArrived(task, reply);
    const auto networkError = reply->error();
    const int status = task->m_status;
    const bool success = status >= 200 && status < 300;
    if (success && networkError == QNetworkReply::NoError) {
        // Catches a body cut short without a network error, such as 9000 bytes of an announced
        // 10000. A reply without Content-Length cannot be checked this way.
        if (task->m_contentLength >= 0 && task->m_replyBytes != task->m_contentLength) {
            fail(task, transferError(TransferSession::ConnectionLostError,
                                     QStringLiteral("The body ended before its Content-Length")));
            return;
        }
        // Closed before the delegate gets the path. The delegate must move or copy the file during
        // the call, because it is removed right afterwards; if it was moved away, the removal
        // finds nothing.
        task->m_file->close();
        task->m_file.reset();
        if (!stopping && delegate)
            delegate->didFinishDownloading(*owner, *task, task->m_partialFile);
        QFile::remove(task->m_partialFile);
        complete(task, std::nullopt);
        return;
    }
    // The server has answered, so this is final and not retried even in the background: a 404
    // becomes error code 404 in the status domain.
    if (status >= 300 || (status > 0 && status < 200)) {
        fail(task, Error{QString::fromLatin1(HttpClient::StatusErrorDomain), status,
                         QStringLiteral("HTTP status %1").arg(status)});
        return;
    }
    // No complete reply: the connection dropped, timed out or never came up. A background
    // transfer tries again from the bytes on disk, as the system does for its transfers.
    if (config.background && task->m_retries < MaximumRetries && !stopping) {
        ++task->m_retries;
        task->m_file->close();
        task->m_file.reset();
        log(QStringLiteral("%1; trying again (%2 of %3): %4")
                .arg(networkErrorName(networkError))
                .arg(task->m_retries)
                .arg(MaximumRetries)
                .arg(task->m_url.toString()));
        // The pauses grow from 200 ms at the first retry to 1000 ms at the fifth. The task stays
        // Running meanwhile, so it can be cancelled or set waiting before the timer fires.
        const int delayMs = 200 * task->m_retries;
        QTimer::singleShot(delayMs, worker, [this, task] {
            // A reply that is already there means a network change restarted the task during the
            // pause; a second request would write into the same file.
            if (task->m_state.load() != TransferTask::State::Running || task->m_reply)
                return;
            if (!mayRun()) {
                // networkChanged takes the task up again when the link allows it.
                task->m_state = TransferTask::State::Waiting;
                return;
            }
            beginRequest(task);
        });
        return;
    }
    fail(task, Error{QString::fromLatin1(HttpClient::NetworkErrorDomain), int(networkError),
                     networkErrorName(networkError)});
}

void TransferSessionCore::dropReply(TransferTask& task) {
    if (QNetworkReply* reply = task.m_reply) {
        // Set before abort, which emits finished: replyFinished must see the flag, or it would
        // treat the abort as a lost connection and fail or retry the task.
        task.m_ignoreReply = true;
        reply->abort();
        task.m_reply = nullptr;
    }
    // Closing lets callers measure or remove the partial file; whether it is kept is their
    // decision.
    if (task.m_file) {
        task.m_file->close();
        task.m_file.reset();
    }
}

void TransferSessionCore::restartFromZero(const std::shared_ptr<TransferTask>& task,
                                          const QString& reason) {
    log(QStringLiteral("%1; starting over from byte 0: %2").arg(reason, task->m_url.toString()));
    // The file has to be closed before it is removed. Clearing the validators makes the next
    // request go out without Range, so a server that answers 416 again cannot cause an endless
    // restart.
    dropReply(*task);
    QFile::remove(task->m_partialFile);
    task->m_etag.clear();
    task->m_lastModified.clear();
    task->m_received = 0;
    if (!stopping && delegate)
        delegate->didResumeAtOffset(*owner, *task, 0, task->m_expected.load());
    beginRequest(task);
}

// The partial file goes with the failure, so a failed task cannot be continued. Where the bytes
// are still wanted, callers use dropReply instead.
void TransferSessionCore::fail(const std::shared_ptr<TransferTask>& task, const Error& error) {
    dropReply(*task);
    if (!task->m_partialFile.isEmpty())
        QFile::remove(task->m_partialFile);
    complete(task, error);
}

void TransferSessionCore::complete(const std::shared_ptr<TransferTask>& task,
                                   const std::optional<Error>& error) {
    // The exchange lets only the first ending through, so didComplete comes at most once per task.
    if (task->m_state.exchange(TransferTask::State::Completed) == TransferTask::State::Completed)
        return;
    {
        std::lock_guard lock(task->m_errorMutex);
        task->m_error = error;
    }
    {
        // Taken out before the journal is written, so that the finished transfer is no longer
        // listed. The lock is released before the delegate is called, which leaves the delegate
        // free to ask the session for its tasks.
        std::lock_guard lock(mutex);
        tasks.removeAll(task);
    }
    writeJournal();
    if (!stopping && delegate)
        delegate->didComplete(*owner, *task, error);
    if (task->m_reconnected)
        reconnectedEnded();
}

void TransferSessionCore::cancel(
    const std::shared_ptr<TransferTask>& task, bool produceResumeData,
    const std::function<void(std::optional<TransferResumeData>)>& done) {
    const auto state = task->m_state.load();
    if (state == TransferTask::State::Completed || state == TransferTask::State::Canceling) {
        if (done)
            done(std::nullopt);
        return;
    }
    // Set before the reply is dropped. A start queued later finds Canceling or Completed and
    // returns.
    task->m_state = TransferTask::State::Canceling;
    // The file is closed before its size is taken below.
    dropReply(*task);
    std::optional<TransferResumeData> resumeData;
    if (produceResumeData) {
        TransferResumeData data;
        data.url = task->m_url;
        data.etag = task->m_etag;
        data.lastModified = task->m_lastModified;
        data.expectedTotal = task->m_expected.load();
        if (!task->m_partialFile.isEmpty()) {
            data.partialFile = task->m_partialFile;
            data.bytesOnDisk = QFileInfo(task->m_partialFile).size();
        } else if (task->m_resumeFrom) {
            // Never started here: hand on what it was made from.
            data = *task->m_resumeFrom;
        }
        // Bytes without a usable validator are not worth keeping: 5000 bytes with only a weak ETag
        // and no date give no resume data, and the file is removed. When there is resume data the
        // file stays and passes to whoever holds the data.
        if (data.bytesOnDisk > 0 && !data.ifRangeValidator().isEmpty())
            resumeData = data;
    }
    if (!resumeData && !task->m_partialFile.isEmpty())
        QFile::remove(task->m_partialFile);
    // The caller gets its answer before the delegate hears of the cancelled task from complete.
    if (done)
        done(resumeData);
    complete(task, transferError(TransferSession::CancelledError, QStringLiteral("cancelled")));
}

void TransferSessionCore::networkChanged(int status) {
    networkStatus = status;
    if (config.allowsCellularAccess)
        return;
    // A copy, because fail takes tasks out of the list during the loop.
    const QList<std::shared_ptr<TransferTask>> current = taskList();
    for (const auto& task : current) {
        const auto state = task->m_state.load();
        if (mayRun() && state == TransferTask::State::Waiting) {
            // No start is needed: a waiting task already has its partial file, and beginRequest
            // continues from its size.
            task->m_state = TransferTask::State::Running;
            beginRequest(task);
        } else if (!mayRun() && state == TransferTask::State::Running) {
            // When the status goes from 1 to 2, a background task keeps its bytes and waits, while
            // a foreground one ends with an error.
            if (config.background) {
                dropReply(*task);
                task->m_state = TransferTask::State::Waiting;
                log(QStringLiteral("waiting for an unmetered link: %1")
                        .arg(task->m_url.toString()));
            } else {
                fail(task,
                     transferError(TransferSession::NotConnectedError,
                                   QStringLiteral("No connection that this session may use")));
            }
        }
    }
}

void TransferSessionCore::writeJournal() {
    // Only background sessions outlive a run, so only they write a journal. It is rewritten whole
    // each time from the current task list.
    if (!config.background || journalPath.isEmpty())
        return;
    QJsonArray entries;
    {
        std::lock_guard lock(mutex);
        for (const auto& task : tasks) {
            // Tasks that were never resumed are left out, so the next run does not start them by
            // itself.
            if (task->m_state.load() == TransferTask::State::Suspended ||
                task->m_partialFile.isEmpty())
                continue;
            QJsonObject e;
            e.insert(QStringLiteral("url"), task->m_url.toString(QUrl::FullyEncoded));
            // Only the file name is stored, and the constructor joins it to its own folder. The
            // number of received bytes is left out because the file's size tells it.
            e.insert(QStringLiteral("partialFile"), QFileInfo(task->m_partialFile).fileName());
            e.insert(QStringLiteral("etag"), QString::fromLatin1(task->m_etag));
            e.insert(QStringLiteral("lastModified"), QString::fromLatin1(task->m_lastModified));
            e.insert(QStringLiteral("expectedTotal"), double(task->m_expected.load()));
            entries.append(e);
        }
    }
    // No journal at all stands for no transfers.
    if (entries.isEmpty()) {
        QFile::remove(journalPath);
        return;
    }
    QJsonObject root;
    root.insert(QStringLiteral("transfers"), entries);
    if (!PrivateFiles::makeFolder(QFileInfo(journalPath).absolutePath()) ||
        !PrivateFiles::writeFile(journalPath, QJsonDocument(root).toJson(QJsonDocument::Compact)))
        log(QStringLiteral("cannot write the journal"));
}

void TransferSessionCore::reconnectedEnded() {
    // complete gets here once per reconnected task: with three of them the count goes 2, 1, 0, and
    // only the last one passes.
    if (--pendingReconnected > 0)
        return;
    {
        std::lock_guard lock(mutex);
        reconnectedDelivered = true;
    }
    reportEventsIfDone();
}

// Called when the reconnected transfers have ended and again after the app's handler was called;
// whichever comes second passes the test. eventsReported is set under the same lock, so the report
// cannot be queued twice.
void TransferSessionCore::reportEventsIfDone() {
    {
        std::lock_guard lock(mutex);
        if (!reconnectedDelivered || !eventsHandlerCalled || eventsReported)
            return;
        eventsReported = true;
    }
    auto self = shared_from_this();
    post([self] {
        if (!self->stopping && self->delegate)
            self->delegate->didFinishEventsForBackgroundSession(*self->owner);
    });
}

// --- the session -------------------------------------------------------------------

TransferSession::TransferSession(TransferSessionConfiguration configuration,
                                 TransferSessionDelegate* delegate)
    : d(std::make_shared<TransferSessionCore>()) {
    d->config = std::move(configuration);
    d->delegate = delegate;
    d->owner = this;
    const QString stateFolder =
        d->config.stateDirectory.isEmpty() ? defaultStateDirectory() : d->config.stateDirectory;
    if (d->config.background) {
        d->partialFolder = QDir(stateFolder).filePath(folderName(d->config.identifier));
        d->journalPath =
            QDir(stateFolder)
                .filePath(folderName(d->config.identifier) + QStringLiteral(".journal"));
        // One live session per identifier keeps its folder; a second one (in this process or
        // another) leaves the partial files alone.
        PrivateFiles::makeFolder(stateFolder);
        d->backgroundLock = std::make_unique<OwnerLock>(
            QDir(stateFolder).filePath(folderName(d->config.identifier) + QStringLiteral(".lock")));
    } else {
        // Also removes the folders of earlier runs that ended without removing their own.
        d->staging = std::make_unique<ForegroundStagingFolder>(stateFolder);
        d->partialFolder = d->staging->path();
    }

    d->reachability = std::make_unique<Reachability>();
    // Read before any task can start, so that mayRun does not decide on the default value.
    d->networkStatus = d->reachability->status();
    d->queue = std::make_unique<SerialQueue>(QStringLiteral("TransferSession"));
    d->worker = d->queue->context();
    // The monitor belongs to the core, so a strong pointer in its slot would form a cycle and the
    // core would never be freed.
    std::weak_ptr<TransferSessionCore> weak = d;
    QObject::connect(d->reachability.get(), &Reachability::statusChanged, d->reachability.get(),
                     [weak](int status) {
                         if (auto core = weak.lock())
                             core->post([core, status] { core->networkChanged(status); });
                     });
    d->reachability->startNotifier();

    if (!d->config.background)
        return;
    // Reconnect to the transfers of the journal; they go on from the bytes on disk.
    QFile journal(d->journalPath);
    // A journal that is absent or does not parse gives an empty list, and the session begins
    // without tasks.
    const QJsonArray entries = journal.open(QIODevice::ReadOnly)
                                   ? QJsonDocument::fromJson(journal.readAll())
                                         .object()
                                         .value(QStringLiteral("transfers"))
                                         .toArray()
                                   : QJsonArray();
    QSet<QString> listed;
    for (const auto& value : entries) {
        const QJsonObject e = value.toObject();
        const QUrl url(e.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
        // Taking only the last path component keeps the file inside the session's folder:
        // "../a.part" becomes "a.part".
        const QString partial =
            QFileInfo(e.value(QStringLiteral("partialFile")).toString()).fileName();
        if (!url.isValid() || url.isEmpty() || partial.isEmpty())
            continue;
        auto task = std::shared_ptr<TransferTask>(new TransferTask(g_nextTaskIdentifier++, url, d));
        task->m_reconnected = true;
        task->m_partialFile = QDir(d->partialFolder).filePath(partial);
        task->m_etag = e.value(QStringLiteral("etag")).toString().toLatin1();
        task->m_lastModified = e.value(QStringLiteral("lastModified")).toString().toLatin1();
        task->m_expected = qint64(e.value(QStringLiteral("expectedTotal")).toDouble(-1));
        // The file's real size, 0 when it is gone; the transfer then begins at byte 0.
        task->m_received = QFileInfo(task->m_partialFile).size();
        listed.insert(partial);
        std::lock_guard lock(d->mutex);
        d->tasks.append(task);
        d->reconnected.append(task);
    }
    // A run that ended between moving a partial file in and listing it left a file that no
    // task will ever take.
    if (d->backgroundLock->isHeld()) {
        if (const int removed = removeUnlistedPartialFiles(d->partialFolder, listed); removed > 0)
            d->log(QStringLiteral("removed %1 partial files that no transfer lists").arg(removed));
    } else {
        d->log(QStringLiteral("another session of this identifier is live; its partial files "
                              "stay"));
    }
    // Set before the first resume, because a task may end on the session's thread at once and
    // count this down.
    d->pendingReconnected = int(d->reconnected.size());
    if (d->reconnected.isEmpty())
        return;
    d->log(QStringLiteral("reconnected %1 transfers").arg(d->reconnected.size()));
    for (const auto& task : d->reconnected)
        task->resume();
    // Tell the app, as the system would, that this session has events for it.
    kit::main::async([weak] {
        auto core = weak.lock();
        if (!core)
            return;
        BackgroundEventsHandler handler;
        {
            std::lock_guard lock(g_handlerMutex);
            // Copied and called outside the lock, so the handler may itself install another one.
            handler = g_backgroundEventsHandler;
        }
        const QString identifier = core->config.identifier;
        // Calling this only counts and logs; the report to the delegate does not wait for it.
        auto completion = [identifier] {
            ++g_backgroundEventsCompletions;
            Log::information(
                QStringLiteral("Background transfer events handled: %1").arg(identifier));
        };
        if (handler)
            handler(identifier, completion);
        {
            std::lock_guard lock(core->mutex);
            // Set even when no handler is installed, otherwise the delegate would never be told
            // that the events are over.
            core->eventsHandlerCalled = true;
        }
        core->post([core] { core->reportEventsIfDone(); });
    });
}

TransferSession::~TransferSession() {
    // The order matters: the thread must be done with the files before the foreground folder is
    // removed or the identifier's lock is given up, after which another session may take the
    // folder over.
    stop();
    d->staging.reset(); // a foreground session's partial files go with it
    d->backgroundLock.reset();
    d->owner = nullptr;
    d->delegate = nullptr;
}

void TransferSession::stop() {
    // A second call returns here, so the destructor may follow an explicit stop.
    if (d->stopping.exchange(true))
        return;
    // Goes first, so that no more network changes are posted.
    d->reachability.reset();
    auto core = d;
    SerialQueue* queue = d->queue.get();
    d->post([core, queue] {
        // Replies are dropped without completing their tasks. Background transfers therefore keep
        // their partial files and journal entries for the next run.
        const QList<std::shared_ptr<TransferTask>> current = core->taskList();
        for (const auto& task : current)
            core->dropReply(*task);
        // Deleted on the session's thread, where it was made.
        delete core->network;
        core->network = nullptr;
        queue->discardPending(); // what was queued behind the stop never runs
    });
    std::unique_ptr<SerialQueue> stopping;
    {
        std::lock_guard lock(d->queueMutex);
        // Only moved out under the lock; the queue is destroyed after it is released. A function
        // still running on the session's thread may call post, which needs this lock, and would
        // otherwise block for good.
        stopping = std::move(d->queue);
    }
    // Nothing on the session's thread waits for this one: the delegate hands its work to the
    // main thread without waiting.
    stopping.reset();
    d->worker = nullptr;
}

QString TransferSession::sessionDescription() const {
    std::lock_guard lock(d->mutex);
    return d->description;
}

void TransferSession::setSessionDescription(const QString& description) {
    std::lock_guard lock(d->mutex);
    d->description = description;
}

std::shared_ptr<TransferTask> TransferSession::downloadTask(const QUrl& url) {
    auto task = std::shared_ptr<TransferTask>(new TransferTask(g_nextTaskIdentifier++, url, d));
    std::lock_guard lock(d->mutex);
    // After invalidation the caller still gets a task, but one that is already Completed with an
    // error. It is never listed, and resuming it does nothing.
    if (d->invalidated) {
        task->m_state = TransferTask::State::Completed;
        task->m_error = transferError(CancelledError, QStringLiteral("session invalidated"));
        return task;
    }
    d->tasks.append(task);
    return task;
}

std::shared_ptr<TransferTask>
TransferSession::downloadTaskWithResumeData(const TransferResumeData& data) {
    auto task = downloadTask(data.url);
    // The old partial file is not touched until the task starts. The two values set below let the
    // task show its earlier progress before that.
    task->m_resumeFrom = data;
    task->m_expected = data.expectedTotal;
    task->m_received = data.bytesOnDisk;
    return task;
}

QList<std::shared_ptr<TransferTask>> TransferSession::tasks() const {
    return d->taskList();
}

void TransferSession::getTasks(std::function<void(QList<std::shared_ptr<TransferTask>>)> done) {
    auto core = d;
    d->post([core, done = std::move(done)] {
        // Taken on the session's thread, so work queued before this call is already reflected in
        // the list. done runs on that thread as well.
        const QList<std::shared_ptr<TransferTask>> current = core->taskList();
        if (done)
            done(current);
    });
}

QList<std::shared_ptr<TransferTask>> TransferSession::reconnectedTasks() const {
    std::lock_guard lock(d->mutex);
    return d->reconnected;
}

void TransferSession::invalidateAndCancel() {
    {
        std::lock_guard lock(d->mutex);
        if (d->invalidated)
            return;
        // Set before the cancelling is queued: a task made from now on is refused, and one made
        // earlier is in the list when the queued function runs.
        d->invalidated = true;
    }
    auto core = d;
    SerialQueue* queue = d->queue.get();
    d->post([core, queue] {
        // cancel takes each task out of the list, so the loop needs a copy. No resume data is
        // asked for, so the partial files of started tasks are removed.
        const QList<std::shared_ptr<TransferTask>> current = core->taskList();
        for (const auto& task : current)
            core->cancel(task, false, {});
        if (!core->journalPath.isEmpty())
            QFile::remove(core->journalPath);
        // Comes after the loop, so the delegate has heard didComplete for the cancelled tasks
        // before it learns that the session is invalid.
        if (!core->stopping && core->delegate)
            core->delegate->didBecomeInvalid(*core->owner, std::nullopt);
    });
}

bool TransferSession::isInvalidated() const {
    std::lock_guard lock(d->mutex);
    return d->invalidated;
}

void TransferSession::setBackgroundEventsHandler(BackgroundEventsHandler handler) {
    // One handler serves all sessions of the process. A session reads it from the main queue after
    // it was constructed, so a handler installed before that step runs is still called.
    std::lock_guard lock(g_handlerMutex);
    g_backgroundEventsHandler = std::move(handler);
}

int TransferSession::backgroundEventsCompletions() {
    return g_backgroundEventsCompletions.load();
}

QString TransferSession::defaultStateDirectory() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("TransferSessions"));
}

} // namespace kit
