/*
 * Tests a task queue kept in a SQLite file: the order tasks run in, what each outcome does to a
 * task, retry delays, batches of names, restarts and unusable files. A test opens a queue on a
 * path in a fresh folder, adds tasks and installs a handler, which records attempts in a Journal
 * and reports an outcome through the completion it is given. Handlers run away from the test's
 * thread, so the Journal is locked and the tests poll for results. The program also has a second
 * role: started with ChildFlag and a path it becomes a process that leaves its first task
 * unfinished, so that a test can kill it.
 */
#include "kit/core/Log.h"
#include "kit/core/MainQueue.h"
#include "kit/store/PersistentTaskQueue.h"

#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

using namespace kit;
using namespace std::chrono_literals;

namespace {

// The parent passes this as the first argument and the queue's path as the second; main looks for
// exactly that form.
constexpr const char* ChildFlag = "--queue-child";

/// What the handler saw, shared with the handler's thread.
struct Journal {
    // Guards all the fields below. Code that reads a field directly while attempts may still be
    // recorded has to take it as well.
    std::mutex mutex;
    // names and times grow together, so one index describes one attempt, and a task that is
    // retried appears once for each attempt.
    QStringList names;
    QList<qint64> times; ///< ms since epoch of each attempt
    int running = 0;
    int mostRunning = 0;

    void started(const QString& name) {
        std::lock_guard lock(mutex);
        names.append(name);
        times.append(QDateTime::currentMSecsSinceEpoch());
        // The count is raised inside the comparison, so the peak includes the attempt just
        // starting: two overlapping attempts would leave 2 here for good.
        mostRunning = std::max(mostRunning, ++running);
    }
    void ended() {
        std::lock_guard lock(mutex);
        --running;
    }
    // Returns a copy taken under the lock, so a test can compare it while the handler goes on
    // adding names.
    QStringList seen() {
        std::lock_guard lock(mutex);
        return names;
    }
};

/// A handler that reports `outcome` for every task, later and from the main thread.
PersistentTaskQueue::Handler reporting(const std::shared_ptr<Journal>& journal,
                                       TaskOutcome outcome) {
    // The handler returns at once and the outcome follows from a timer on the main thread, so the
    // test must keep its event loop running. The Journal is shared by value, which keeps it alive
    // for a timer that fires after the test function has returned.
    return [journal, outcome](const PersistentTask& task, PersistentTaskQueue::Completion done) {
        journal->started(task.name);
        main::after(0.02, [journal, done, outcome] {
            // Has to come before done: the outcome lets the queue start the next task on its own
            // thread, and that would count as an overlap while this one was still marked as
            // running.
            journal->ended();
            done(outcome);
        });
    };
}

// A positive msAgo makes a task that is already due, and a larger one has waited longer. A
// negative value puts it in the future: -3,600,000 is due in an hour.
PersistentTask taskAt(const QString& name, qint64 msAgo) {
    PersistentTask task;
    task.name = name;
    task.payload = {{QStringLiteral("url"), QStringLiteral("https://example.org/%1").arg(name)}};
    task.availableFrom = QDateTime::currentDateTimeUtc().addMSecs(-msAgo);
    task.maximumRetries = 10;
    return task;
}

/// Child mode: queue five tasks, start the first and never finish it, say so, then wait to
/// be killed.
int runChild(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString path = QFile::decodeName(argv[2]);
    PersistentTaskQueue queue(path);
    // task-0 has been available for 5000 ms and task-4 for 4600, so the queue should start with
    // task-0 and follow the numbers.
    for (int i = 0; i < 5; ++i)
        queue.enqueue(taskAt(QStringLiteral("task-%1").arg(i), 5000 - i * 100));
    // The completion is dropped unused, so task-0 stays the running task and the other four keep
    // waiting.
    queue.setExecutionHandler([](const PersistentTask& task, PersistentTaskQueue::Completion) {
        std::printf("running %s\n", qPrintable(task.name));
        // Output to a pipe is held back in a buffer; without the flush the parent would wait for a
        // line that does not come.
        std::fflush(stdout);
    });
    return app.exec();
}

// True only when every byte was accepted. Opening for writing alone also empties a file that was
// there before.
bool writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

} // namespace

class TestPersistentTaskQueue : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void runsTheLongestAvailableTaskFirstOneAtATime();
    void outcomes_data();
    void outcomes();
    void retryDelay_data();
    void retryDelay();
    void namesAreUniqueAndPayloadsKept();
    void namedTasksAreQueuedInOneWrite_data();
    void namedTasksAreQueuedInOneWrite();
    void namedTasksReachTheFileWhileATaskRuns();
    void failingTaskWithoutIntervalIsRetriedNoFasterThanOnceASecond();
    void queuingWakesAnIdleQueue();
    void aThrowingHandlerCountsAsFailure();
    void lateOrRepeatedCompletionsAreIgnored();
    void tasksAndRetriesSurviveARestart();
    void tasksOfAKilledProcessRunAtTheNextStart();
    void unusableFilesAreMovedAside_data();
    void unusableFilesAreMovedAside();
    void removeFileTakesTheJournalFiles();

private:
    // The same path throughout one test, so a second queue opened on it finds what the first one
    // stored.
    QString path() const { return m_dir->filePath(QStringLiteral("Queue_TaskQueue.sqlite3")); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPersistentTaskQueue::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // This default belongs to the whole process and one test turns it on, so it is set back before
    // each test.
    PersistentTaskQueue::setDefaultRetryWithBackoff(false);
}

void TestPersistentTaskQueue::cleanup() {
    // The queues are locals of the test functions and so are already closed when their folder is
    // removed.
    m_dir.reset();
}

void TestPersistentTaskQueue::runsTheLongestAvailableTaskFirstOneAtATime() {
    PersistentTaskQueue queue(path());
    QVERIFY(queue.isOpen());
    // Queued in another order than their times; one not due yet.
    QVERIFY(queue.enqueue(taskAt(QStringLiteral("b"), 2000)));
    QVERIFY(queue.enqueue(taskAt(QStringLiteral("c"), 1000)));
    QVERIFY(queue.enqueue(taskAt(QStringLiteral("a"), 3000)));
    QVERIFY(queue.enqueue(taskAt(QStringLiteral("later"), -3600 * 1000)));
    auto journal = std::make_shared<Journal>();
    // Installed only after all four tasks are stored, so the order seen comes from their times and
    // not from how quickly each was picked up.
    queue.setExecutionHandler(reporting(journal, TaskOutcome::Success));
    // The count falls to 1 when the three due tasks are done and only "later" is left.
    QTRY_COMPARE(queue.count(), 1);
    QCOMPARE(journal->seen(), (QStringList{"a", "b", "c"}));
    QCOMPARE(journal->mostRunning, 1);
    QVERIFY(queue.hasTaskNamed(QStringLiteral("later")));
}

// retryCount is the number of retries already used when the outcome is reported. A task is kept
// only after a failure with retries left: 9 of 10 is kept, 10 of 10 is not.
void TestPersistentTaskQueue::outcomes_data() {
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("retryCount");
    QTest::addColumn<int>("maximumRetries");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<int>("expectedDelaySeconds"); // for a kept task
    // Values of the outcomes are part of the contract: success 0, failure 1, abandon 2.
    QTest::newRow("success") << 0 << 0 << 10 << false << 0;
    QTest::newRow("abandon") << 2 << 0 << 10 << false << 0;
    QTest::newRow("abandon with retries left") << 2 << 3 << 10 << false << 0;
    // The interval is 10 s, doubled for each earlier retry, less one second: 10 - 1 = 9, then 4 x
    // 10 - 1 = 39, and 512 x 10 - 1 = 5119.
    QTest::newRow("failure, first retry") << 1 << 0 << 10 << true << 9;
    QTest::newRow("failure, third retry") << 1 << 2 << 10 << true << 39;
    QTest::newRow("failure, last retry") << 1 << 9 << 10 << true << 5119;
    QTest::newRow("failure, retries used up") << 1 << 10 << 10 << false << 0;
    QTest::newRow("failure, no retries") << 1 << 0 << 0 << false << 0;
}

void TestPersistentTaskQueue::outcomes() {
    QFETCH(int, outcome);
    QFETCH(int, retryCount);
    QFETCH(int, maximumRetries);
    QFETCH(bool, kept);
    QFETCH(int, expectedDelaySeconds);

    PersistentTaskQueue queue(path());
    queue.setBackoffAllowed(true);
    queue.setPollingInterval(10);
    PersistentTask task = taskAt(QStringLiteral("t"), 10);
    // Storing a task with retries already counted lets a single attempt stand for the third or the
    // tenth.
    task.retryCount = retryCount;
    task.maximumRetries = maximumRetries;
    // Back-off is switched on both here and on the queue above, as the doubled delays in the table
    // need it.
    task.retryWithBackoff = true;
    QVERIFY(queue.enqueue(task));

    // The outcome is reported from another thread, after the handler has returned.
    std::atomic<bool> reported{false};
    std::atomic<qint64> reportedAt{0};
    queue.setExecutionHandler([&](const PersistentTask&, PersistentTaskQueue::Completion done) {
        // The thread uses the test's locals by reference but has its own copy of done. Setting
        // reported is the last thing it does, and the test waits for that before it goes on.
        std::thread([&, done] {
            // Taken before done, so the queue cannot have worked out the new time any earlier than
            // this.
            reportedAt = QDateTime::currentMSecsSinceEpoch();
            done(TaskOutcome(outcome));
            reported = true;
        }).detach();
    });
    QTRY_VERIFY(reported.load());
    if (!kept) {
        QTRY_COMPARE(queue.count(), 0);
        return;
    }
    // The emptiness test comes first because first() needs an element. The raised retryCount shows
    // that the failure has been stored.
    QTRY_VERIFY(!queue.tasks().isEmpty() && queue.tasks().first().retryCount == retryCount + 1);
    // Taken after the change was seen, which makes it the upper bound. A first failure must be
    // rescheduled between reportedAt + 9000 ms and seenAt + 9000 ms.
    const qint64 seenAt = QDateTime::currentMSecsSinceEpoch();
    // Rescheduled, at the delay, from a moment between the report and this check.
    const PersistentTask stored = queue.tasks().first();
    const qint64 availableAt = stored.availableFrom.toMSecsSinceEpoch();
    const qint64 delay = expectedDelaySeconds * 1000LL;
    QVERIFY2(availableAt >= reportedAt + delay && availableAt <= seenAt + delay,
             qPrintable(QStringLiteral("%1 not in [%2, %3]")
                            .arg(availableAt)
                            .arg(reportedAt + delay)
                            .arg(seenAt + delay)));
    QCOMPARE(stored.payload, task.payload);
}

void TestPersistentTaskQueue::retryDelay_data() {
    QTest::addColumn<int>("retryCount");
    QTest::addColumn<qint64>("interval");
    QTest::addColumn<bool>("backoff");
    QTest::addColumn<qint64>("seconds");
    // 2^n x interval - 1 s: about 9 s, 19 s, 39 s after each failure with 10 s.
    QTest::newRow("10 s, n=0") << 0 << qint64(10) << true << qint64(9);
    QTest::newRow("10 s, n=1") << 1 << qint64(10) << true << qint64(19);
    QTest::newRow("10 s, n=2") << 2 << qint64(10) << true << qint64(39);
    // Without back-off the retry count plays no part, so the fourth retry still waits the plain 10
    // s.
    QTest::newRow("without back-off") << 3 << qint64(10) << false << qint64(10);
    // Never below a second: an interval of 0 (setting absent) must not spin.
    QTest::newRow("0 s") << 0 << qint64(0) << true << qint64(1);
    QTest::newRow("0 s without back-off") << 4 << qint64(0) << false << qint64(1);
    // 1 x 1 - 1 would be 0, which is raised to the minimum of one second.
    QTest::newRow("1 s, n=0") << 0 << qint64(1) << true << qint64(1);
    // Capped at a day, without overflow.
    QTest::newRow("1 s, n=16") << 16 << qint64(1) << true << qint64(65535);
    QTest::newRow("1 s, n=17") << 17 << qint64(1) << true << qint64(86400);
    // 2 to the power of 255 does not fit in 64 bits, so the limit has to apply before the number
    // is formed, not after.
    QTest::newRow("10 s, n=255") << 255 << qint64(10) << true << qint64(86400);
    QTest::newRow("huge interval")
        << 1 << std::numeric_limits<qint64>::max() << true << qint64(86400);
    QTest::newRow("huge interval without back-off")
        << 1 << std::numeric_limits<qint64>::max() << false << qint64(86400);
    // 2 x -5 - 1 is -11, which ends at the same minimum as an interval of 0.
    QTest::newRow("negative interval") << 1 << qint64(-5) << true << qint64(1);
}

void TestPersistentTaskQueue::retryDelay() {
    QFETCH(int, retryCount);
    QFETCH(qint64, interval);
    QFETCH(bool, backoff);
    QFETCH(qint64, seconds);
    // Called without a queue or a file: the delay depends on the three arguments alone.
    QCOMPARE(PersistentTaskQueue::retryDelay(retryCount, interval, backoff).count(), seconds);
}

void TestPersistentTaskQueue::namesAreUniqueAndPayloadsKept() {
    PersistentTaskQueue queue(path());
    QVERIFY(!queue.hasTaskNamed(QStringLiteral("https://example.org/a.png")));
    // Changed after the queue was opened and still honoured, so the default is looked up when a
    // task is queued without a back-off argument.
    PersistentTaskQueue::setDefaultRetryWithBackoff(true);
    const QJsonObject payload{{QStringLiteral("url"), QStringLiteral("https://example.org/a.png")}};
    QVERIFY(queue.enqueue(QStringLiteral("https://example.org/a.png"), payload, 10));
    // The refused call brings an empty payload and 3 retries; the checks below find the first
    // payload and 10, so a duplicate changes nothing.
    QVERIFY(!queue.enqueue(QStringLiteral("https://example.org/a.png"), {}, 3));
    // A name is only text: quotes and SQL in it are stored as they are.
    const QString odd = QStringLiteral("x'); DROP TABLE tasks; --");
    QVERIFY(queue.enqueue(odd, {{QStringLiteral("identifier"), odd}}, 0, false));
    QVERIFY(queue.hasTaskNamed(QStringLiteral("https://example.org/a.png")));
    QVERIFY(queue.hasTaskNamed(odd));
    QCOMPARE(queue.count(), 2);

    const auto tasks = queue.tasks();
    QCOMPARE(tasks[0].name, QStringLiteral("https://example.org/a.png"));
    QCOMPARE(tasks[0].payload, payload);
    QCOMPARE(tasks[0].maximumRetries, 10);
    QCOMPARE(tasks[0].retryCount, 0);
    QVERIFY(tasks[0].retryWithBackoff); // the process-wide default
    // The difference is taken without its sign, so a time shortly before or after now passes.
    QVERIFY(qAbs(tasks[0].availableFrom.msecsTo(QDateTime::currentDateTimeUtc())) < 5000);
    QCOMPARE(tasks[1].payload.value(QStringLiteral("identifier")).toString(), odd);
    QVERIFY(!tasks[1].retryWithBackoff);
}

void TestPersistentTaskQueue::namedTasksAreQueuedInOneWrite_data() {
    QTest::addColumn<QString>("reader"); // how the queued tasks are first seen
    QTest::newRow("a reader that comes first") << "reader";
    QTest::newRow("the handler, on the worker") << "handler";
    QTest::newRow("the next start, after teardown") << "restart";
}

void TestPersistentTaskQueue::namedTasksAreQueuedInOneWrite() {
    QFETCH(QString, reader);
    // Held by pointer so that the test can close the queue partway and open the file again.
    auto queue = std::make_unique<PersistentTaskQueue>(path());
    QVERIFY(queue->enqueue(QStringLiteral("b"), {{QStringLiteral("id"), QStringLiteral("old")}}, 1,
                           false));
    QStringList names;
    for (int i = 0; i < 2000; ++i)
        names.append(QStringLiteral("n%1").arg(i));
    // The list becomes a, b, a, n0 to n1999, which is 2003 entries. Of these 2001 are new, and
    // with the stored b and the later "last" the queue again holds 2003 tasks.
    names.prepend(QStringLiteral("a"));
    names.insert(1, QStringLiteral("b")); // stored already: kept as it is
    names.insert(2, QStringLiteral("a")); // twice in the list: queued once
    // The function is given a name and returns that task's payload, so tasks of one batch can
    // differ in payload while they share the 4 retries and the back-off.
    queue->enqueueNamed(
        names,
        [](const QString& name) {
            return QJsonObject{{QStringLiteral("id"), name}};
        },
        4, true);
    // A single task queued after the batch comes after it.
    QVERIFY(queue->enqueue(QStringLiteral("last"), {}, 0, false));

    if (reader == QLatin1String("handler")) {
        auto journal = std::make_shared<Journal>();
        queue->setExecutionHandler(reporting(journal, TaskOutcome::Success));
        // Waits for at least three attempts rather than for all 2003, and compares only the first
        // three, since more may have started by the time it looks.
        QTRY_VERIFY_WITH_TIMEOUT(journal->seen().size() >= 3, 20000);
        QCOMPARE(journal->seen().mid(0, 3),
                 (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("n0")}));
        queue.reset();
        return;
    }
    if (reader == QLatin1String("restart")) {
        // Closed straight after queuing, so names not yet written must reach the file during
        // teardown for the new queue to find them.
        queue.reset();
        queue = std::make_unique<PersistentTaskQueue>(path());
    }
    // The very first question asks for the last name of the batch, so a reader must see the whole
    // batch even if it has not been written yet.
    QVERIFY(queue->hasTaskNamed(QStringLiteral("n1999")));
    const auto tasks = queue->tasks();
    QCOMPARE(tasks.size(), 2003); // b, a, n0..n1999, last
    QCOMPARE(tasks[0].name, QStringLiteral("b"));
    QCOMPARE(tasks[0].payload.value(QStringLiteral("id")).toString(), QStringLiteral("old"));
    QCOMPARE(tasks[0].maximumRetries, 1);
    QCOMPARE(tasks[1].name, QStringLiteral("a"));
    QCOMPARE(tasks[2].name, QStringLiteral("n0"));
    // b and a take the first two places, so the task n followed by k sits at index k + 2, and
    // n1999 at 2001.
    QCOMPARE(tasks[2001].name, QStringLiteral("n1999"));
    QCOMPARE(tasks[2002].name, QStringLiteral("last"));
    QCOMPARE(tasks[1].payload.value(QStringLiteral("id")).toString(), QStringLiteral("a"));
    QCOMPARE(tasks[1].maximumRetries, 4);
    QVERIFY(tasks[1].retryWithBackoff);
    QCOMPARE(tasks[1].retryCount, 0);
    QVERIFY(qAbs(tasks[1].availableFrom.msecsTo(QDateTime::currentDateTimeUtc())) < 60000);
}

/// The tasks in the queue's file, as another connection reads them; -1 when unreadable.
int tasksInFile(const QString& path) {
    sqlite3* db = nullptr;
    int count = -1;
    // Opened read-only, so looking does not create a file. count stays -1 unless a row was really
    // read, which keeps "unreadable" apart from an empty table.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM tasks", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            count = sqlite3_column_int(s, 0);
        // Runs also when preparing failed, because finalizing a null statement does nothing.
        sqlite3_finalize(s);
    }
    // SQLite usually hands out a connection even when opening fails, so it is closed on both
    // paths.
    sqlite3_close_v2(db);
    return count;
}

void TestPersistentTaskQueue::namedTasksReachTheFileWhileATaskRuns() {
    // A long list queued slice by slice while a task runs is written as it comes, not held in
    // memory until that task's outcome.
    PersistentTaskQueue queue(path());
    QVERIFY(queue.enqueue(QStringLiteral("running"), {}, 0, false));
    auto journal = std::make_shared<Journal>();
    queue.setExecutionHandler(
        [journal](const PersistentTask& task, const PersistentTaskQueue::Completion&) {
            journal->started(task.name); // never completes
        });
    // The slices are added only after this task has started, so all of them arrive while the queue
    // is busy.
    QTRY_COMPARE(journal->seen(), QStringList{QStringLiteral("running")});
    for (int slice = 0; slice < 3; ++slice) {
        QStringList names;
        for (int i = 0; i < 500; ++i)
            names.append(QStringLiteral("s%1-%2").arg(slice).arg(i));
        queue.enqueueNamed(names, {}, 0);
        // Expects 501, 1001 and then 1501 rows: the running task stays in the file and each slice
        // adds 500. It polls because the write may come after the call has returned.
        QTRY_COMPARE(tasksInFile(path()), 1 + 500 * (slice + 1));
    }
    // Still a single attempt, so the rows were written without the running task having ended.
    QCOMPARE(journal->seen().size(), 1);
    // Written on the caller's thread when it asks: in the file when the call returns.
    queue.enqueueNamed({QStringLiteral("asked"), QStringLiteral("running")}, {}, 0);
    queue.writeQueuedTasks();
    QCOMPARE(tasksInFile(path()), 1 + 1500 + 1);
}

void TestPersistentTaskQueue::failingTaskWithoutIntervalIsRetriedNoFasterThanOnceASecond() {
    PersistentTaskQueue queue(path());
    queue.setBackoffAllowed(true);
    queue.setPollingInterval(0);
    QVERIFY(queue.enqueue(QStringLiteral("t"), {}, 2, true));
    auto journal = std::make_shared<Journal>();
    queue.setExecutionHandler(reporting(journal, TaskOutcome::Failure));
    // Three attempts (two retries), then the task is gone.
    QTRY_COMPARE_WITH_TIMEOUT(queue.count(), 0, 10000);
    // The attempts are read field by field below, so the lock is taken here instead of using seen.
    std::lock_guard lock(journal->mutex);
    QCOMPARE(journal->names.size(), 3);
    // The times are those at which attempts started. The limit of 950 ms leaves a little slack
    // below the full second.
    for (int i = 1; i < journal->times.size(); ++i)
        QVERIFY2(journal->times[i] - journal->times[i - 1] >= 950,
                 qPrintable(QString::number(journal->times[i] - journal->times[i - 1])));
}

void TestPersistentTaskQueue::queuingWakesAnIdleQueue() {
    PersistentTaskQueue queue(path());
    // The polling macros give up long before an hour has passed, so a task that runs in this test
    // was started by being queued and not by the regular look.
    queue.setPollingInterval(3600); // an idle look only once an hour
    auto journal = std::make_shared<Journal>();
    queue.setExecutionHandler(reporting(journal, TaskOutcome::Success));
    QVERIFY(queue.enqueue(QStringLiteral("first"), {}, 0));
    // With the first task gone the queue has nothing to do, so the second one has to wake it
    // again.
    QTRY_COMPARE(queue.count(), 0);
    QVERIFY(queue.enqueue(QStringLiteral("second"), {}, 0));
    QTRY_COMPARE(queue.count(), 0);
    QCOMPARE(journal->seen(), (QStringList{"first", "second"}));
}

void TestPersistentTaskQueue::aThrowingHandlerCountsAsFailure() {
    // Created before the queue, so it is already listening when the handler throws and is
    // destroyed only after the queue.
    LogCapture log;
    PersistentTaskQueue queue(path());
    // Without back-off the retry is due after this hour, so retryCount rests at 1 while the test
    // looks instead of climbing on.
    queue.setPollingInterval(3600);
    QVERIFY(queue.enqueue(QStringLiteral("t"), {}, 5));
    queue.setExecutionHandler([](const PersistentTask&, PersistentTaskQueue::Completion) {
        throw std::runtime_error("broken");
    });
    QTRY_VERIFY(!queue.tasks().isEmpty() && queue.tasks().first().retryCount == 1);
    QTRY_VERIFY(log.contains(QStringLiteral("broken")));
}

void TestPersistentTaskQueue::lateOrRepeatedCompletionsAreIgnored() {
    // Declared outside the block so that the completion of "b" is still there after its queue has
    // been destroyed.
    PersistentTaskQueue::Completion kept;
    {
        PersistentTaskQueue queue(path());
        queue.setPollingInterval(3600);
        std::atomic<int> calls{0};
        queue.enqueue(QStringLiteral("a"), {}, 5);
        // Due one second from now with no retries used, 5 allowed and no back-off. "a" is due at
        // once, so it is handled first.
        queue.enqueue(PersistentTask{
            QStringLiteral("b"), {}, QDateTime::currentDateTimeUtc().addSecs(1), 0, 5, false});
        queue.setExecutionHandler(
            [&](const PersistentTask& task, PersistentTaskQueue::Completion done) {
                ++calls;
                if (task.name == QLatin1String("a")) {
                    done(TaskOutcome::Failure); // "a" fails once...
                    done(TaskOutcome::Success); // ...and the second report is ignored
                } else {
                    kept = done; // "b" is still running when the queue goes
                }
            });
        // One attempt for each task: the retry of "a" is an hour away, so the number does not go
        // past 2.
        QTRY_COMPARE(calls.load(), 2);
        const auto tasks = queue.tasks();
        QCOMPARE(tasks.size(), 2);
        // The list is ordered by time. After its failure "a" is due in an hour and "b" after a
        // second, so "a" comes last.
        QCOMPARE(tasks.last().name, QStringLiteral("a"));
        QCOMPARE(tasks.last().retryCount, 1);
    }
    kept(TaskOutcome::Success); // after the queue: nothing happens
    PersistentTaskQueue reopened(path());
    // Had the late success been accepted, "b" would have been removed from the file.
    QVERIFY(reopened.hasTaskNamed(QStringLiteral("b")));
}

void TestPersistentTaskQueue::tasksAndRetriesSurviveARestart() {
    {
        PersistentTaskQueue queue(path());
        // Due in a minute, so the stored time can be told apart from one that was set afresh on
        // reopening.
        PersistentTask task = taskAt(QStringLiteral("kept"), -60000);
        task.retryCount = 3;
        task.retryWithBackoff = true;
        QVERIFY(queue.enqueue(task));
    }
    PersistentTaskQueue queue(path());
    const auto tasks = queue.tasks();
    QCOMPARE(tasks.size(), 1);
    QCOMPARE(tasks[0].retryCount, 3);
    QCOMPARE(tasks[0].maximumRetries, 10);
    QVERIFY(tasks[0].retryWithBackoff);
    QCOMPARE(tasks[0].payload.value(QStringLiteral("url")).toString(),
             QStringLiteral("https://example.org/kept"));
    // The stored time was 60 s ahead; the limit of 50 leaves 10 s for closing and reopening.
    QVERIFY(tasks[0].availableFrom > QDateTime::currentDateTimeUtc().addSecs(50));
}

void TestPersistentTaskQueue::tasksOfAKilledProcessRunAtTheNextStart() {
    QProcess child;
    // The test starts its own executable again, and main turns it into the child because of the
    // arguments.
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QString::fromLatin1(ChildFlag), path()});
    child.start();
    QVERIFY(child.waitForStarted());
    QByteArray output;
    // Output is gathered over the polls because the line may come in pieces. The second condition
    // ends the wait early if the child dies, and the next check then fails.
    QTRY_VERIFY_WITH_TIMEOUT((output += child.readAllStandardOutput()).contains("running task-0") ||
                                 child.state() == QProcess::NotRunning,
                             20000);
    QCOMPARE(child.state(), QProcess::Running);
    child.kill(); // SIGKILL while task-0 runs and the others wait
    // The child must be gone before its file is opened here.
    QVERIFY(child.waitForFinished());

    PersistentTaskQueue queue(path());
    // Five and not four: a task leaves the file when its outcome is reported, not when it starts,
    // so the interrupted task-0 is still there and runs again.
    QCOMPARE(queue.count(), 5);
    auto journal = std::make_shared<Journal>();
    queue.setExecutionHandler(reporting(journal, TaskOutcome::Success));
    QTRY_COMPARE(queue.count(), 0);
    QCOMPARE(journal->seen(), (QStringList{"task-0", "task-1", "task-2", "task-3", "task-4"}));
}

void TestPersistentTaskQueue::unusableFilesAreMovedAside_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("not a database") << 0;
    QTest::newRow("another program's database") << 1;
    QTest::newRow("a queue of an unknown version") << 2;
    QTest::newRow("damaged pages") << 3;
}

void TestPersistentTaskQueue::unusableFilesAreMovedAside() {
    QFETCH(int, kind);
    // The SQLite C functions take the path as bytes, not as a QString.
    const QByteArray path8 = QFile::encodeName(path());
    if (kind == 0) {
        // 300 lines of 20 bytes make 6000 bytes of plain text, more than the 100 bytes of a SQLite
        // header, so the content is at fault and not the length.
        QVERIFY(writeFile(path(), QByteArray("this is no database\n").repeated(300)));
    } else if (kind == 3) {
        {
            PersistentTaskQueue queue(path());
            // Names of 140 characters and more spread the tasks over many pages, so the bytes
            // overwritten below fall inside the database.
            for (int i = 0; i < 200; ++i)
                queue.enqueue(QStringLiteral("task %1 ").arg(i).repeated(20), {}, 1);
        }
        QFile f(path());
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Starts past the first 4096 bytes, which leaves the file header as it was. The file still
        // opens as a database, and the damage shows only when later pages are read.
        QVERIFY(f.seek(4096 + 100));
        f.write(QByteArray(8000, '\x5a'));
    } else {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(path8.constData(), &db), SQLITE_OK);
        // Kind 1 has a table of the expected name with other columns and sets no identifying
        // number. Kind 2 sets an application id but a version of 7.
        const char* sql = kind == 1
                              ? "CREATE TABLE tasks (id INTEGER, name TEXT); "
                                "INSERT INTO tasks VALUES (1, 'theirs');"
                              : "CREATE TABLE tasks (id INTEGER); "
                                "PRAGMA application_id = 1447842897; PRAGMA user_version = 7;";
        QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    // Read before the queue is opened, because opening it puts a new file at this path.
    QFile original(path());
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();

    LogCapture log;
    PersistentTaskQueue queue(path());
    // An unusable file does not stop the queue from opening: it starts empty and says so in the
    // log.
    QVERIFY(queue.isOpen());
    QCOMPARE(queue.count(), 0);
    QVERIFY(log.contains(QStringLiteral("cannot be used")));
    // The old file is kept beside the new one, unchanged.
    const QStringList aside =
        QDir(m_dir->path())
            .entryList({QStringLiteral("Queue_TaskQueue.sqlite3.unusable-*")}, QDir::Files);
    // Checked before first() is used; on failure the message lists what the folder does hold.
    QVERIFY2(!aside.isEmpty(), qPrintable(QDir(m_dir->path()).entryList().join(", ")));
    QFile moved(m_dir->filePath(aside.first()));
    QVERIFY(moved.open(QIODevice::ReadOnly));
    QCOMPARE(moved.readAll(), before);
    // The new queue works.
    auto journal = std::make_shared<Journal>();
    queue.setExecutionHandler(reporting(journal, TaskOutcome::Success));
    QVERIFY(queue.enqueue(QStringLiteral("fresh"), {}, 0));
    QTRY_COMPARE(journal->seen(), QStringList{QStringLiteral("fresh")});
}

void TestPersistentTaskQueue::removeFileTakesTheJournalFiles() {
    {
        PersistentTaskQueue queue(path());
        queue.enqueue(QStringLiteral("a"), {}, 0);
    }
    // What a killed process leaves beside the file.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        QVERIFY(writeFile(path() + QLatin1String(suffix), "left over"));
    // Called with no queue open on the path; the one above closed at the end of its block.
    QVERIFY(PersistentTaskQueue::removeFile(path()));
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QVERIFY2(!QFile::exists(path() + QLatin1String(suffix)), suffix);
    QVERIFY(PersistentTaskQueue::removeFile(path())); // nothing there: fine
    PersistentTaskQueue queue(path());
    // The task "a" stored at the start is gone, so the queue began with a new file.
    QCOMPARE(queue.count(), 0);
}

// Written by hand instead of with QTEST_MAIN, because child mode has to be chosen before Qt Test
// reads the arguments and rejects the flag. argc is compared first, so argv[1] and argv[2] exist
// when they are used.
int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], ChildFlag) == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestPersistentTaskQueue test;
    // Returns the number of failed tests, so the process ends with 0 only when all have passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_persistenttaskqueue.moc"
