/*
 * Keeps named tasks as rows of a SQLite file and hands them one at a time to a handler on a single
 * worker thread. Tasks reach the file by a direct insert or through an in-memory list of batches,
 * which the next code to take the file's lock writes out first, so later reads see them. The
 * worker loop picks the earliest due row, calls the handler without holding a lock, and waits for
 * the completion to report an outcome, which deletes or reschedules the row. The row stays in the
 * file until then, which is how an interrupted task comes back at the next start. The worker's
 * state and the file have separate mutexes that are never held together, and the one for the
 * batches is taken alone or inside the file's.
 */
#include "kit/store/PersistentTaskQueue.h"

#include "kit/core/Log.h"
#include "kit/core/PrivateFiles.h"
#include "kit/core/SerialQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace kit {

namespace {

/// Marks a file as one of ours ("VLTQ") in SQLite's application_id.
constexpr int ApplicationId = 0x564C5451;
// Has to equal the user_version set at the end of CreateSchemaSql; otherwise a file created here
// would be refused and moved aside at its next opening.
constexpr int SchemaVersion = 1;

// UNIQUE on name is what lets INSERT OR IGNORE drop a second task of the same name. AUTOINCREMENT
// never reuses an id, so ids also record the order of queuing, and the index matches the ORDER BY
// of the search for the next task.
constexpr const char* CreateSchemaSql = "CREATE TABLE tasks ("
                                        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                                        " name TEXT NOT NULL UNIQUE,"
                                        " payload TEXT NOT NULL,"
                                        " available_at INTEGER NOT NULL,"
                                        " retry_count INTEGER NOT NULL,"
                                        " maximum_retries INTEGER NOT NULL,"
                                        " backoff INTEGER NOT NULL);"
                                        "CREATE INDEX tasks_due ON tasks (available_at, id);"
                                        "PRAGMA application_id = 1447842897;"
                                        "PRAGMA user_version = 1;";
static_assert(ApplicationId == 1447842897);

// The column order is a contract with readTask, which reads by position; the other task queries in
// this file repeat the same list.
constexpr const char* SelectColumns =
    "SELECT id, name, payload, available_at, retry_count, maximum_retries, backoff FROM tasks ";

// Read at the moment a task is queued, and the result is stored with the task, so a later change
// leaves tasks already queued as they are.
std::atomic<bool> g_defaultRetryWithBackoff{false};

// Wall-clock time, because the values are stored in the file and compared again after a restart,
// where a steady clock's readings would mean nothing.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// SQLite keeps its write-ahead log, shared index and rollback journal beside the database under
// these suffixes. They belong to one database, so they are restricted, moved and deleted together
// with it.
const QStringList CompanionSuffixes = {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"),
                                       QStringLiteral("-journal")};

/// A prepared statement that finalises itself.
class Statement {
public:
    // A null database or SQL that does not compile leaves the statement null. Callers may carry on
    // regardless: binding then does nothing, and step() reports a code that is neither a row nor
    // done.
    Statement(sqlite3* db, const char* sql) {
        if (db)
            sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    // A copy would finalise the same statement a second time.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return m_statement != nullptr; }
    sqlite3_stmt* get() const { return m_statement; }
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(m_statement, index, value); }
    // SQLITE_TRANSIENT makes SQLite take its own copy, which is required because callers pass
    // temporaries such as name.toUtf8() that are gone before step() runs.
    void bind(int index, const QByteArray& text) {
        sqlite3_bind_text(m_statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    int step() { return m_statement ? sqlite3_step(m_statement) : SQLITE_MISUSE; }
    QString text(int column) const {
        return QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column)),
            sqlite3_column_bytes(m_statement, column));
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(m_statement, column); }

private:
    sqlite3_stmt* m_statement = nullptr;
};

struct StoredTask {
    std::int64_t id = 0;
    PersistentTask task;
};

// Expects the statement to stand on a row with the columns in the order of SelectColumns. A
// payload that is not a JSON object comes back as an empty object.
StoredTask readTask(const Statement& s) {
    StoredTask t;
    t.id = s.integer(0);
    t.task.name = s.text(1);
    t.task.payload = QJsonDocument::fromJson(s.text(2).toUtf8()).object();
    t.task.availableFrom = QDateTime::fromMSecsSinceEpoch(s.integer(3), Qt::UTC);
    t.task.retryCount = int(s.integer(4));
    t.task.maximumRetries = int(s.integer(5));
    t.task.retryWithBackoff = s.integer(6) != 0;
    return t;
}

} // namespace

struct PersistentTaskQueue::Private {
    QString path;

    // The file; every use holds dbMutex.
    mutable std::mutex dbMutex;
    // Null when no usable file could be opened; the methods then find nothing and store nothing.
    sqlite3* db = nullptr;

    /// Tasks queued by name and not written yet; guarded by pendingMutex. Whoever holds
    /// dbMutex first writes them (the worker, or a caller that reads or writes the file).
    struct Batch {
        QStringList names;
        PayloadMaker payload;
        int maximumRetries = 0;
        bool backoff = false;
        // Milliseconds since the epoch, taken when the batch was queued rather than when it is
        // written.
        std::int64_t availableAt = 0;
    };
    std::mutex pendingMutex;
    std::vector<Batch> pending;

    // The worker's state; guarded by mutex.
    std::mutex mutex;
    std::condition_variable wake;
    // Set once by the destructor and never cleared.
    bool stopping = false;
    // Remembers that something changed while the worker was not waiting, since a notification
    // alone would be lost then.
    bool woken = false;
    bool running = false;
    // Number of the latest handler call. Each completion carries the number it was made for, so
    // one left over from an earlier task can be told apart.
    std::uint64_t attempt = 0;
    // Filled by a completion, emptied by the worker just before it applies the result to the file.
    std::optional<TaskOutcome> outcome;
    Handler handler;
    bool backoffAllowed = false;
    // In seconds, unlike the stored times and the wait in run, which are in milliseconds.
    std::int64_t interval = 0;
    /// Runs the worker's loop (run) until the queue stops.
    std::unique_ptr<SerialQueue> worker;

    ~Private() {
        if (db)
            sqlite3_close_v2(db);
    }

    bool open();
    /// Writes the pending batches; called with dbMutex held.
    void writePending();
    std::optional<QString> problemWithFile();
    void moveAside(const QString& reason);
    bool exec(const char* sql);

    std::optional<StoredTask> nextDue(std::int64_t now, std::optional<std::int64_t>& earliest);
    void apply(const StoredTask& task, TaskOutcome outcome, std::int64_t interval, bool backoff);
    void run(const std::weak_ptr<Private>& self);
    Completion completionFor(const std::weak_ptr<Private>& self, std::uint64_t attempt);
};

// Runs every statement in the text and stops at the first that fails. The message is allocated by
// SQLite and has to be freed here; it may be null, hence the fallback text.
bool PersistentTaskQueue::Private::exec(const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        Log::error(QStringLiteral("Task queue statement failed (%1: %2)")
                       .arg(rc)
                       .arg(QString::fromUtf8(message ? message : sqlite3_errstr(rc))));
    }
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

/// Why the open file is not a usable task queue, or nothing when it is one (a new, empty
/// file is made one here).
std::optional<QString> PersistentTaskQueue::Private::problemWithFile() {
    int applicationId = 0;
    int version = 0;
    int tables = 0;
    {
        // SQLite opens files lazily, so this first read is where a file that is no database at all
        // shows itself.
        Statement s(db, "PRAGMA application_id");
        if (!s || s.step() != SQLITE_ROW)
            return QString::fromUtf8(sqlite3_errmsg(db));
        applicationId = int(s.integer(0));
    }
    {
        Statement s(db, "PRAGMA user_version");
        if (!s || s.step() != SQLITE_ROW)
            return QString::fromUtf8(sqlite3_errmsg(db));
        version = int(s.integer(0));
    }
    {
        Statement s(db, "SELECT count(*) FROM sqlite_master");
        if (!s || s.step() != SQLITE_ROW)
            return QString::fromUtf8(sqlite3_errmsg(db));
        tables = int(s.integer(0));
    }
    // All three must be zero for the file to count as new. A database of another program that
    // never set an application id still has schema entries, so it falls through to the check below
    // instead of receiving our table.
    if (applicationId == 0 && version == 0 && tables == 0) {
        // The tables and both marks are written in one transaction: if the process dies halfway,
        // the file is still empty and the next start creates the schema again.
        if (!exec("BEGIN IMMEDIATE"))
            return QString::fromUtf8(sqlite3_errmsg(db));
        if (!exec(CreateSchemaSql) || !exec("COMMIT")) {
            // Read before the ROLLBACK, which would replace SQLite's last error with its own
            // result.
            const QString message = QString::fromUtf8(sqlite3_errmsg(db));
            exec("ROLLBACK");
            return message;
        }
        return std::nullopt;
    }
    if (applicationId != ApplicationId)
        return QStringLiteral("not a task queue");
    if (version != SchemaVersion)
        return QStringLiteral("unknown task queue version %1").arg(version);
    // The check gives a single row "ok" when it finds no damage, and otherwise a description of
    // the first problem.
    Statement check(db, "PRAGMA quick_check");
    if (!check || check.step() != SQLITE_ROW || check.text(0) != QLatin1String("ok"))
        return QStringLiteral("damaged (%1)").arg(QString::fromUtf8(sqlite3_errmsg(db)));
    // Never stepped: preparing it is enough to prove that the table and every expected column
    // exist.
    Statement columns(db, SelectColumns);
    if (!columns)
        return QStringLiteral("damaged (%1)").arg(QString::fromUtf8(sqlite3_errmsg(db)));
    return std::nullopt;
}

void PersistentTaskQueue::Private::moveAside(const QString& reason) {
    // Closed before the renames so that SQLite no longer has the files in use; open() then makes a
    // fresh connection.
    sqlite3_close_v2(db);
    db = nullptr;
    const QString aside =
        path + QStringLiteral(".unusable-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    bool moved = true;
    // Each companion keeps its suffix behind the new name, so the moved database can still be
    // opened with its own log. A file that cannot be renamed is deleted instead, because a stale
    // log must not meet the new database.
    for (const QString& suffix : CompanionSuffixes) {
        if (QFile::exists(path + suffix) && !QFile::rename(path + suffix, aside + suffix))
            moved = QFile::remove(path + suffix) && moved;
    }
    Log::error(QStringLiteral("Task queue file \"%1\" cannot be used (%2); %3, starting with an "
                              "empty queue")
                   .arg(path, reason,
                        moved ? QStringLiteral("moved to \"%1\"").arg(aside)
                              : QStringLiteral("it could not be moved aside")));
}

bool PersistentTaskQueue::Private::open() {
    PrivateFiles::makeFolder(QFileInfo(path).absolutePath());
    // The first round may find an unusable file and move it aside; the second starts with a new
    // one. A failure in the second round is final and leaves db null.
    for (int round = 0; round < 2; ++round) {
        // The queue holds the user's requests: mode 0600 before SQLite opens it (its
        // write-ahead log and index take the mode of the file).
        PrivateFiles::makeFile(path);
        for (const QString& suffix : CompanionSuffixes)
            PrivateFiles::restrictIfPresent(path + suffix);
        const int rc = sqlite3_open_v2(
            QFile::encodeName(path).constData(), &db,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
        std::optional<QString> problem;
        // A failed open usually still yields a handle that holds the message and has to be closed;
        // without one, only the result code can be described.
        if (rc != SQLITE_OK)
            problem = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        else {
            // Waits up to 5 seconds for a lock held by another connection before a statement fails
            // as busy.
            sqlite3_busy_timeout(db, 5000);
            problem = problemWithFile();
        }
        if (!problem) {
            // A write-ahead log keeps queuing cheap; it survives a killed process.
            exec("PRAGMA journal_mode = WAL");
            // With a write-ahead log this skips the sync at each commit: a power failure may lose
            // the latest commits but leaves the database consistent.
            exec("PRAGMA synchronous = NORMAL");
            // The queue reads its next task and appends: a small page cache serves that, also
            // for a queue of many tasks.
            exec("PRAGMA cache_size = -256");
            return true;
        }
        if (round == 0) {
            moveAside(*problem);
        } else {
            Log::error(
                QStringLiteral("Task queue file \"%1\" cannot be opened (%2)").arg(path, *problem));
            sqlite3_close_v2(db);
            db = nullptr;
        }
    }
    return false;
}

// Payload makers run in here, on whichever thread got the file first and with dbMutex held, so
// they must not call a method of the queue that uses the file.
void PersistentTaskQueue::Private::writePending() {
    std::vector<Batch> batches;
    {
        std::lock_guard lock(pendingMutex);
        // Swapping keeps pendingMutex held only for a moment, so enqueueNamed does not wait while
        // payloads are made and rows written.
        batches.swap(pending);
    }
    if (batches.empty() || !db)
        return;
    // One transaction for all batches spares a commit per row. If it cannot begin, the inserts
    // still run, each committing by itself.
    const bool began = exec("BEGIN IMMEDIATE");
    {
        // A name that is already stored, or came earlier in the list, is skipped without an error:
        // for "a", "b", "a" two rows are written. The payload is made before the insert, so also
        // for a skipped name.
        Statement s(db, "INSERT OR IGNORE INTO tasks (name, payload, available_at, retry_count,"
                        " maximum_retries, backoff) VALUES (?, ?, ?, 0, ?, ?)");
        for (const Batch& batch : batches) {
            for (const QString& name : batch.names) {
                s.bind(1, name.toUtf8());
                s.bind(2, QJsonDocument(batch.payload ? batch.payload(name) : QJsonObject())
                              .toJson(QJsonDocument::Compact));
                s.bind(3, batch.availableAt);
                s.bind(4, std::int64_t(std::max(0, batch.maximumRetries)));
                s.bind(5, std::int64_t(batch.backoff ? 1 : 0));
                if (s.step() != SQLITE_DONE)
                    Log::error(QStringLiteral("Task queue could not store a task (%1)")
                                   .arg(QString::fromUtf8(sqlite3_errmsg(db))));
                // A statement that has run must be reset before new values can be bound for the
                // next name.
                sqlite3_reset(s.get());
            }
        }
    }
    if (began && !exec("COMMIT"))
        exec("ROLLBACK");
}

// Looks only at the first row in due order, for if that one is not due, no other is. With now at
// 5000 and a first row at 8000, it returns nothing and sets earliest to 8000; with an empty table
// earliest stays empty too.
std::optional<StoredTask>
PersistentTaskQueue::Private::nextDue(std::int64_t now, std::optional<std::int64_t>& earliest) {
    std::lock_guard lock(dbMutex);
    writePending();
    earliest.reset();
    Statement s(db, "SELECT id, name, payload, available_at, retry_count, maximum_retries, "
                    "backoff FROM tasks ORDER BY available_at, id LIMIT 1");
    if (!s || s.step() != SQLITE_ROW)
        return std::nullopt;
    StoredTask first = readTask(s);
    if (s.integer(3) <= now)
        return first;
    earliest = s.integer(3);
    return std::nullopt;
}

void PersistentTaskQueue::Private::apply(const StoredTask& stored, TaskOutcome outcome,
                                         std::int64_t pollInterval, bool backoff) {
    std::lock_guard lock(dbMutex);
    // Must come before the row is deleted: a name queued while its namesake was running is then
    // still treated as a duplicate, rather than stored as a new task.
    writePending();
    const PersistentTask& task = stored.task;
    // With maximumRetries 2, failures at counts 0 and 1 reschedule the task and the failure at
    // count 2 removes it, so the handler runs three times at most.
    if (outcome == TaskOutcome::Failure && task.retryCount < task.maximumRetries) {
        const auto delay =
            retryDelay(task.retryCount, pollInterval, backoff && task.retryWithBackoff);
        Statement s(db, "UPDATE tasks SET retry_count = retry_count + 1, available_at = ? "
                        "WHERE id = ?");
        // The wait counts from the moment the outcome is applied, not from the start of the
        // attempt.
        s.bind(1, nowMs() + std::chrono::milliseconds(delay).count());
        s.bind(2, stored.id);
        if (s.step() != SQLITE_DONE)
            Log::error(QStringLiteral("Task queue could not reschedule a task (%1)")
                           .arg(QString::fromUtf8(sqlite3_errmsg(db))));
        return;
    }
    Statement s(db, "DELETE FROM tasks WHERE id = ?");
    s.bind(1, stored.id);
    if (s.step() != SQLITE_DONE)
        Log::error(QStringLiteral("Task queue could not remove a task (%1)")
                       .arg(QString::fromUtf8(sqlite3_errmsg(db))));
}

// Holds the queue weakly, since a handler may keep the completion longer than the queue lives; a
// call after that does nothing.
PersistentTaskQueue::Completion
PersistentTaskQueue::Private::completionFor(const std::weak_ptr<Private>& self,
                                            std::uint64_t attempt) {
    return [self, attempt](TaskOutcome outcome) {
        const auto d = self.lock();
        if (!d)
            return;
        {
            std::lock_guard lock(d->mutex);
            // Dropped when no task runs, when a newer attempt has begun (completion 3 called
            // during attempt 4), or when an outcome is already waiting for the worker.
            if (!d->running || d->attempt != attempt || d->outcome)
                return;
            d->outcome = outcome;
        }
        d->wake.notify_all();
    };
}

// The loop holds the mutex while it inspects state and releases it around file work and the
// handler, so state has to be tested again after each relock; hence the many returns to the top.
void PersistentTaskQueue::Private::run(const std::weak_ptr<Private>& self) {
    std::unique_lock lock(mutex);
    StoredTask current;
    while (!stopping) {
        if (outcome) {
            const TaskOutcome reported = *outcome;
            outcome.reset();
            // The settings are copied under the lock, as apply runs without it.
            const std::int64_t pollInterval = interval;
            const bool backoff = backoffAllowed;
            lock.unlock();
            apply(current, reported, pollInterval, backoff);
            lock.lock();
            running = false;
            continue;
        }
        if (running || !handler) {
            if (woken) {
                // Tasks queued by name while one runs go to the file now rather than wait
                // in memory for its outcome: a long list queued in slices is held a slice
                // at a time.
                woken = false;
                lock.unlock();
                {
                    std::lock_guard files(dbMutex);
                    writePending();
                }
                lock.lock();
                continue;
            }
            // Needs no condition, because every wake-up goes back to the top and tests everything
            // again. The lock is held from those tests until the wait begins, so no change slips
            // in between.
            wake.wait(lock);
            continue;
        }
        // Cleared before the file is read: a task queued during the read sets it again and ends
        // the wait below at once. Clearing it afterwards could lose that wake-up.
        woken = false;
        const std::int64_t pollInterval = interval;
        lock.unlock();
        std::optional<std::int64_t> earliest;
        const std::int64_t now = nowMs();
        std::optional<StoredTask> due = nextDue(now, earliest);
        lock.lock();
        if (stopping)
            break;
        if (due) {
            current = *due;
            // Set with the new attempt number before the handler is called, so a completion called
            // from inside the handler is accepted.
            running = true;
            const std::uint64_t thisAttempt = ++attempt;
            // A copy, because setExecutionHandler may replace the handler while this call is under
            // way.
            const Handler h = handler;
            lock.unlock();
            Completion completion = completionFor(self, thisAttempt);
            // An exception must not leave the worker's loop. If the handler had already reported
            // an outcome before throwing, that one stands and the Failure is dropped.
            try {
                h(current.task, completion);
            } catch (const std::exception& e) {
                Log::error(QStringLiteral("Task \"%1\" failed with an exception: %2")
                               .arg(current.task.name, QString::fromUtf8(e.what())));
                completion(TaskOutcome::Failure);
            } catch (...) {
                Log::error(
                    QStringLiteral("Task \"%1\" failed with an exception").arg(current.task.name));
                completion(TaskOutcome::Failure);
            }
            lock.lock();
            continue;
        }
        // Idle: look again after the polling interval (never more often than the least
        // wait), or when the next waiting task comes due, whichever is first.
        std::int64_t waitMs =
            std::chrono::milliseconds(
                std::clamp<std::int64_t>(pollInterval, MinimumWait.count(), MaximumWait.count()) *
                1000)
                .count();
        // With an interval of 30 s, a task due in 4 s shortens the wait to 4000 ms, while one due
        // in 90 s leaves it at 30000 ms.
        if (earliest)
            waitMs = std::clamp<std::int64_t>(*earliest - now, 1, waitMs);
        wake.wait_for(lock, std::chrono::milliseconds(waitMs),
                      [this] { return stopping || woken || outcome.has_value(); });
    }
}

// --- PersistentTaskQueue ---------------------------------------------------------------

PersistentTaskQueue::PersistentTaskQueue(const QString& path) : d(std::make_shared<Private>()) {
    d->path = path;
    d->open();
    std::weak_ptr<Private> weak = d;
    d->worker = std::make_unique<SerialQueue>(QStringLiteral("PersistentTaskQueue"));
    // The job gets a raw pointer because the worker belongs to Private: a shared pointer in it
    // would keep Private alive through its own member. The destructor ends the worker before it
    // lets go of d.
    d->worker->async([raw = d.get(), weak] { raw->run(weak); });
}

PersistentTaskQueue::~PersistentTaskQueue() {
    {
        std::lock_guard lock(d->mutex);
        // Changed under the mutex so the worker cannot test the flag, miss the notification and
        // then go to sleep.
        d->stopping = true;
    }
    d->wake.notify_all();
    d->worker.reset(); // the loop sees `stopping` and ends
    // Tasks queued by name are in the file when the queue is gone.
    std::lock_guard lock(d->dbMutex);
    // Runs on the destroying thread, so payload makers still waiting are called here.
    d->writePending();
}

QString PersistentTaskQueue::path() const {
    return d->path;
}

bool PersistentTaskQueue::isOpen() const {
    std::lock_guard lock(d->dbMutex);
    return d->db != nullptr;
}

void PersistentTaskQueue::setDefaultRetryWithBackoff(bool on) {
    g_defaultRetryWithBackoff = on;
}

bool PersistentTaskQueue::defaultRetryWithBackoff() {
    return g_defaultRetryWithBackoff;
}

bool PersistentTaskQueue::removeFile(const QString& path) {
    bool gone = true;
    for (const QString& suffix : CompanionSuffixes)
        if (QFile::exists(path + suffix))
            gone = QFile::remove(path + suffix) && gone;
    return gone;
}

void PersistentTaskQueue::setBackoffAllowed(bool allowed) {
    // No wake-up is needed, since the worker reads this only when it applies an outcome.
    std::lock_guard lock(d->mutex);
    d->backoffAllowed = allowed;
}

void PersistentTaskQueue::setPollingInterval(std::int64_t seconds) {
    {
        std::lock_guard lock(d->mutex);
        d->interval = std::max<std::int64_t>(0, seconds);
        // Ends the current wait, so a shorter interval takes effect now rather than after the old
        // one has run out.
        d->woken = true;
    }
    d->wake.notify_all();
}

void PersistentTaskQueue::setExecutionHandler(Handler handler) {
    {
        std::lock_guard lock(d->mutex);
        d->handler = std::move(handler);
        d->woken = true;
    }
    d->wake.notify_all();
}

bool PersistentTaskQueue::hasTaskNamed(const QString& name) const {
    std::lock_guard lock(d->dbMutex);
    d->writePending();
    Statement s(d->db, "SELECT 1 FROM tasks WHERE name = ?");
    s.bind(1, name.toUtf8());
    return s.step() == SQLITE_ROW;
}

bool PersistentTaskQueue::enqueue(const QString& name, const QJsonObject& payload,
                                  int maximumRetries, std::optional<bool> retryWithBackoff) {
    PersistentTask task;
    task.name = name;
    task.payload = payload;
    task.availableFrom = QDateTime::currentDateTimeUtc();
    task.maximumRetries = maximumRetries;
    task.retryWithBackoff = retryWithBackoff.value_or(defaultRetryWithBackoff());
    return enqueue(task);
}

void PersistentTaskQueue::enqueueNamed(QStringList names, PayloadMaker payload, int maximumRetries,
                                       std::optional<bool> retryWithBackoff) {
    if (names.isEmpty())
        return;
    {
        std::lock_guard lock(d->pendingMutex);
        // The payload maker is kept until the batch is written, so whatever it captures must stay
        // valid until then. All names share one time, and the ascending ids keep them in list
        // order.
        d->pending.push_back({std::move(names), std::move(payload), maximumRetries,
                              retryWithBackoff.value_or(defaultRetryWithBackoff()), nowMs()});
    }
    {
        // The batch is already in the list when the flag is set, so a worker that wakes now will
        // find it.
        std::lock_guard lock(d->mutex);
        d->woken = true;
    }
    d->wake.notify_all();
}

bool PersistentTaskQueue::enqueue(const PersistentTask& task) {
    {
        std::lock_guard lock(d->dbMutex);
        // Earlier batches go in first, so they keep their place ahead of this task and win when
        // the names are equal.
        d->writePending();
        Statement s(d->db, "INSERT OR IGNORE INTO tasks (name, payload, available_at, retry_count,"
                           " maximum_retries, backoff) VALUES (?, ?, ?, ?, ?, ?)");
        if (!s)
            return false;
        s.bind(1, task.name.toUtf8());
        s.bind(2, QJsonDocument(task.payload).toJson(QJsonDocument::Compact));
        // An invalid time means now; a later time holds the task back until then.
        s.bind(3, task.availableFrom.isValid() ? task.availableFrom.toMSecsSinceEpoch() : nowMs());
        s.bind(4, std::max(0, task.retryCount));
        s.bind(5, std::max(0, task.maximumRetries));
        s.bind(6, task.retryWithBackoff ? 1 : 0);
        if (s.step() != SQLITE_DONE) {
            Log::error(QStringLiteral("Task queue could not store a task (%1)")
                           .arg(QString::fromUtf8(sqlite3_errmsg(d->db))));
            return false;
        }
        // An ignored duplicate also ends as done, and only the count of changed rows tells it from
        // a stored task.
        if (sqlite3_changes(d->db) == 0)
            return false;
    }
    {
        std::lock_guard lock(d->mutex);
        d->woken = true;
    }
    d->wake.notify_all();
    return true;
}

void PersistentTaskQueue::writeQueuedTasks() {
    std::lock_guard lock(d->dbMutex);
    d->writePending();
}

QList<PersistentTask> PersistentTaskQueue::tasks() const {
    std::lock_guard lock(d->dbMutex);
    d->writePending();
    QList<PersistentTask> result;
    Statement s(d->db, "SELECT id, name, payload, available_at, retry_count, maximum_retries, "
                       "backoff FROM tasks ORDER BY available_at, id");
    while (s.step() == SQLITE_ROW)
        result.append(readTask(s).task);
    return result;
}

int PersistentTaskQueue::count() const {
    std::lock_guard lock(d->dbMutex);
    d->writePending();
    Statement s(d->db, "SELECT count(*) FROM tasks");
    return s.step() == SQLITE_ROW ? int(s.integer(0)) : 0;
}

// With back-off and an interval of 30, counts 0, 1 and 3 give 29, 59 and 239 seconds; without it,
// 30 each time.
std::chrono::seconds PersistentTaskQueue::retryDelay(int retryCount, std::int64_t pollingInterval,
                                                     bool backoff) {
    const std::int64_t interval = std::max<std::int64_t>(0, pollingInterval);
    const std::int64_t cap = MaximumWait.count();
    std::int64_t seconds = interval;
    if (backoff) {
        // 2^n x interval - 1, worked out without overflow: anything past the cap is the cap.
        const int n = std::max(0, retryCount);
        if (interval == 0)
            seconds = -1;
        else if (n >= 62 || interval > (cap + 1) >> n)
            seconds = cap;
        else
            seconds = (interval << n) - 1;
    }
    // Lifts the results 0 and -1, which intervals of 1 and 0 can give, to one second.
    return std::chrono::seconds(std::clamp(seconds, MinimumWait.count(), cap));
}

} // namespace kit
