#include "kit/core/CpuPool.h"
#include "kit/core/Log.h"
#include "kit/core/SerialQueue.h"

#include "support/ThreadCensus.h"

#include <QFutureWatcher>
#include <QHash>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

using namespace kit;

/// The kit's worker types: the serial queue (a named thread with an event loop) and the CPU
/// pool. Each stops when its owner drops it, with its queued work done or dropped as its
/// contract says, and leaves no thread behind.
class TestWorkers : public QObject {
    Q_OBJECT
private slots:
    void aQueueStopsWithItsQueuedWorkDoneOrDiscarded_data();
    void aQueueStopsWithItsQueuedWorkDoneOrDiscarded();
    void objectsOnAQueueUseItsEventLoopUntilItStops();
    void theCpuPoolRunsWorkAndEndsItsThreadsWhenDropped();
    void logLinesGoThroughTheWriterWhileItLives();
};

void TestWorkers::aQueueStopsWithItsQueuedWorkDoneOrDiscarded_data() {
    QTest::addColumn<bool>("discard");
    QTest::newRow("dropped: what is queued still runs") << false;
    QTest::newRow("discarded first: only the running block finishes") << true;
}

void TestWorkers::aQueueStopsWithItsQueuedWorkDoneOrDiscarded() {
    QFETCH(bool, discard);
    const ThreadCensus before = ThreadCensus::take();
    std::vector<int> ran;
    std::mutex ranMutex;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    {
        auto queue = std::make_unique<SerialQueue>(QStringLiteral("kit.test.q"));
        QCOMPARE(ThreadCensus::take().newSince(before).size(), 1);
        // The first block holds the queue until the test lets it go.
        queue->async([&] {
            started.set_value();
            released.wait();
            std::lock_guard lock(ranMutex);
            ran.push_back(0);
        });
        for (int i = 1; i <= 20; ++i)
            queue->async([&, i, q = queue.get()] {
                std::lock_guard lock(ranMutex);
                ran.push_back(i);
                if (i == 20) // queued while the queue stops: runs as well, unless discarded
                    q->async([&] {
                        std::lock_guard lock(ranMutex);
                        ran.push_back(21);
                    });
            });
        started.get_future().wait();
        if (discard)
            queue->discardPending();
        release.set_value();
    } // the owner drops it
    std::vector<int> expected{0};
    if (!discard)
        for (int i = 1; i <= 21; ++i)
            expected.push_back(i);
    QCOMPARE(ran, expected);
    QStringList left;
    QTRY_VERIFY2((left = ThreadCensus::take().newSince(before)).isEmpty(),
                 qPrintable(left.join(QStringLiteral(", "))));
}

void TestWorkers::objectsOnAQueueUseItsEventLoopUntilItStops() {
    SerialQueue queue(QStringLiteral("kit.test.loop"));
    QCOMPARE(queue.context()->thread(), queue.thread());
    // A timer on the queue's thread fires there.
    std::atomic<bool> onQueue = false;
    std::promise<void> fired;
    queue.async([&] {
        QTimer::singleShot(1, queue.context(), [&] {
            onQueue = queue.isCurrent();
            fired.set_value();
        });
    });
    fired.get_future().wait();
    QVERIFY(onQueue);
    // sync waits for the queue, runs inline from the queue itself, and passes exceptions on.
    bool nested = false;
    queue.sync([&] { queue.sync([&] { nested = true; }); });
    QVERIFY(nested);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             queue.sync([] { throw std::runtime_error("block failed"); }));
    QVERIFY(!queue.isCurrent());
}

void TestWorkers::theCpuPoolRunsWorkAndEndsItsThreadsWhenDropped() {
    const ThreadCensus before = ThreadCensus::take();
    std::atomic<int> done = 0;
    QFuture<int> answer;
    {
        CpuPool pool(4);
        answer = CpuPool::run([] { return 6 * 7; });
        QFutureWatcher<int> watcher;
        QSignalSpy finished(&watcher, &QFutureWatcher<int>::finished);
        watcher.setFuture(answer);
        QVERIFY(finished.wait());
        QCOMPARE(answer.result(), 42);
        for (int i = 0; i < 50; ++i)
            CpuPool::start([&] { ++done; });
    } // dropping the pool runs what was given to it first
    QCOMPARE(done.load(), 50);
    QStringList left;
    QTRY_VERIFY2((left = ThreadCensus::take().newSince(before)).isEmpty(),
                 qPrintable(left.join(QStringLiteral(", "))));
}

void TestWorkers::logLinesGoThroughTheWriterWhileItLives() {
    std::mutex mutex;
    QHash<QString, Qt::HANDLE> writtenOn;
    const int sink = Log::addSink([&](Log::Level, const QString& text) {
        std::lock_guard lock(mutex);
        writtenOn.insert(text, QThread::currentThreadId());
    });
    const auto threadOf = [&](const QString& text) {
        std::lock_guard lock(mutex);
        return writtenOn.value(text);
    };
    {
        LogWriter writer;
        Log::information(QStringLiteral("through the writer"));
        Log::error(QStringLiteral("an error"));
        QCOMPARE(threadOf(QStringLiteral("an error")), QThread::currentThreadId());
        Log::flush();
        QVERIFY(threadOf(QStringLiteral("through the writer")) != nullptr);
        QVERIFY(threadOf(QStringLiteral("through the writer")) != QThread::currentThreadId());
        Log::information(QStringLiteral("queued as the writer goes"));
    }
    // The writer wrote what was queued before it went; now lines are written before the call
    // returns, on the caller's thread.
    QVERIFY(threadOf(QStringLiteral("queued as the writer goes")) != nullptr);
    Log::information(QStringLiteral("on the caller's thread"));
    QCOMPARE(threadOf(QStringLiteral("on the caller's thread")), QThread::currentThreadId());
    Log::removeSink(sink);
}

QTEST_MAIN(TestWorkers)
#include "tst_workers.moc"
