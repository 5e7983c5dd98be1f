#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kit {

/// What a task's handler reports when an attempt has ended.
enum class TaskOutcome {
    Success = 0, ///< the task is removed
    Failure = 1, ///< retried later while retries remain, then removed
    Abandon = 2, ///< the task is removed
};

/// One task as the queue keeps it.
struct PersistentTask {
    QString name;        ///< unique within the queue
    QJsonObject payload; ///< small; stored as JSON text
    QDateTime availableFrom;
    int retryCount = 0; ///< failed attempts retried so far
    int maximumRetries = 0;
    bool retryWithBackoff = false;
};

/// A queue of named tasks kept in a SQLite file of its own, run one at a time by a handler on
/// the queue's own worker thread, the task that has been available longest first.
///
/// - A handler reports its outcome through the completion it is given, from any thread and at
///   any later time; the next task starts only after that. A completion called again is
///   ignored. A handler that throws counts as a failure.
/// - Failure: while the task's retry count is below its maximum retries, the retry count goes
///   up by one and the task is available again after 2^n x polling interval - 1 s (n: the
///   retry count before the increase) when back-off is allowed on the queue and chosen for the
///   task, else after one polling interval; otherwise it is removed. The wait is never below
///   one second and never above a day.
/// - An idle queue looks for due tasks every polling interval, at least one second apart,
///   and at once when a task is queued.
/// - A task is removed from the file only when its outcome says so: a task that was running
///   when the process ended is available again at the next start.
/// - A file that cannot be read as a task queue (damaged, or another program's database) is
///   moved aside with a log line and the queue starts with a new, empty file.
///
/// All methods may be called from any thread. The handler must not wait for the thread that
/// destroys the queue.
class PersistentTaskQueue {
public:
    using Completion = std::function<void(TaskOutcome)>;
    using Handler = std::function<void(const PersistentTask& task, Completion completion)>;

    static constexpr std::chrono::seconds MinimumWait{1};
    static constexpr std::chrono::seconds MaximumWait{86400};

    /// Opens the queue file at `path`, creating it when missing. Nothing runs before a
    /// handler is set.
    explicit PersistentTaskQueue(const QString& path);
    /// Stops the worker; a running task's late completion is then ignored (the task stays
    /// in the file).
    ~PersistentTaskQueue();
    PersistentTaskQueue(const PersistentTaskQueue&) = delete;
    PersistentTaskQueue& operator=(const PersistentTaskQueue&) = delete;

    QString path() const;
    /// False when no file could be opened at all (the queue then holds nothing).
    bool isOpen() const;

    /// The retry-with-back-off choice of tasks queued without one (process-wide; off at
    /// first).
    static void setDefaultRetryWithBackoff(bool on);
    static bool defaultRetryWithBackoff();

    /// Deletes a queue file with its companion journal files; true when none remains.
    static bool removeFile(const QString& path);

    void setBackoffAllowed(bool allowed);
    /// The polling interval and the base of the back-off, in whole seconds (negative: 0).
    void setPollingInterval(std::int64_t seconds);
    /// Installs the handler and starts running due tasks.
    void setExecutionHandler(Handler handler);

    /// True when a task of that name is stored (waiting, due or running).
    bool hasTaskNamed(const QString& name) const;
    /// Queues a task available now and wakes the queue. False when a task of that name is
    /// already stored or the file could not be written.
    bool enqueue(const QString& name, const QJsonObject& payload, int maximumRetries,
                 std::optional<bool> retryWithBackoff = std::nullopt);
    /// Queues a task as given (its retry count and time included).
    bool enqueue(const PersistentTask& task);
    /// Makes the payload of a task queued by `enqueueNamed`, from its name.
    using PayloadMaker = std::function<QJsonObject(const QString& name)>;
    /// Queues a task available now for each of `names` that no stored task has (nor an
    /// earlier name of the list), in the list's order, all with the same retries and back-off
    /// choice; `payload` makes each one's payload. The tasks are written in one transaction
    /// on the queue's worker thread, so the call returns at once, and as soon as the worker
    /// wakes, also while a task runs (a long list queued in slices is held in memory a slice
    /// at a time); every other method of the queue sees them as queued (a call that comes
    /// first writes them itself).
    void enqueueNamed(QStringList names, PayloadMaker payload, int maximumRetries,
                      std::optional<bool> retryWithBackoff = std::nullopt);
    /// Writes the tasks queued by `enqueueNamed` that are not in the file yet, on the calling
    /// thread: when it returns, they are in the file.
    void writeQueuedTasks();
    /// The stored tasks, the next due first.
    QList<PersistentTask> tasks() const;
    int count() const;

    /// The wait before a failed task's next attempt (see above).
    static std::chrono::seconds retryDelay(int retryCount, std::int64_t pollingInterval,
                                           bool backoff);

private:
    struct Private;
    std::shared_ptr<Private> d;
};

} // namespace kit
