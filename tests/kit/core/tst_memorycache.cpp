/*
 * Checks a keyed cache with an optional limit, and the notice that tells a program memory is low.
 * The cache tests look at which entries remain after storing, reading and removing, first on one
 * thread and then on four at once. The notice is posted from a second thread and must reach its
 * observer on the thread that runs the tests, with the event loop carrying it there.
 */
#include "kit/core/MemoryCache.h"
#include "kit/core/MemoryPressure.h"
#include "kit/core/NotificationCenter.h"

#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

class TestMemoryCache : public QObject {
    Q_OBJECT

private slots:
    void dropsTheLeastRecentlyUsedEntry();
    void removesAndReplaces();
    void staysWholeUnderConcurrentUse();
    void lowMemoryNoticeArrivesOnTheMainThread();
    void monitorStartsOnWhatTheSystemOffers();
};

void TestMemoryCache::dropsTheLeastRecentlyUsedEntry() {
    kit::MemoryCache<int> cache(3);
    cache.setObject("a", 1);
    cache.setObject("b", 2);
    cache.setObject("c", 3);
    // Reading counts as use: the order from oldest to newest becomes b, c, a, so "d" pushes out
    // "b" and not "a".
    QCOMPARE(cache.object("a"), std::optional<int>(1)); // "b" is now the oldest
    cache.setObject("d", 4);
    QCOMPARE(cache.count(), std::size_t(3));
    QVERIFY(!cache.object("b"));
    QCOMPARE(cache.object("a"), std::optional<int>(1));
    QCOMPARE(cache.object("d"), std::optional<int>(4));

    // Made without a limit, the cache keeps all 1000 entries.
    kit::MemoryCache<int> unbounded;
    for (int i = 0; i < 1000; ++i)
        unbounded.setObject(QString::number(i), i);
    QCOMPARE(unbounded.count(), std::size_t(1000));
}

void TestMemoryCache::removesAndReplaces() {
    kit::MemoryCache<QString> cache(2);
    cache.setObject("a", "1");
    // Storing under a key already present replaces the value and takes no second place.
    cache.setObject("a", "2");
    QCOMPARE(cache.count(), std::size_t(1));
    QCOMPARE(cache.object("a"), std::optional<QString>("2"));
    cache.removeObject("a");
    // Removing a key that is not there has no effect.
    cache.removeObject("missing");
    QVERIFY(!cache.object("a"));
    cache.setObject("b", "3");
    cache.setObject("c", "4");
    cache.removeAllObjects();
    QCOMPARE(cache.count(), std::size_t(0));
    // The cache stays usable after it has been emptied.
    cache.setObject("e", "5");
    QCOMPARE(cache.object("e"), std::optional<QString>("5"));
}

void TestMemoryCache::staysWholeUnderConcurrentUse() {
    kit::MemoryCache<int> cache(64);
    std::vector<std::thread> threads;
    std::atomic<int> wrong = 0;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, &wrong, t] {
            for (int i = 0; i < 5000; ++i) {
                // 7 and 200 share no factor, so each thread goes through all 200 keys in 200
                // rounds; with room for 64, entries are pushed out throughout.
                const QString key = QString::number((i * 7 + t) % 200);
                cache.setObject(key, key.toInt());
                // All threads store the same value under a key, so another value means a mixed-up
                // entry. None at all is allowed, as another thread may just have removed it or
                // pushed it out.
                if (auto v = cache.object(key); v && *v != key.toInt())
                    ++wrong;
                if (i % 97 == 0)
                    cache.removeObject(key);
            }
        });
    }
    // The threads use the cache and counter by reference, so they must end before these are
    // checked or go out of scope.
    for (auto& thread : threads)
        thread.join();
    QCOMPARE(wrong.load(), 0);
    QVERIFY(cache.count() <= 64);
}

void TestMemoryCache::lowMemoryNoticeArrivesOnTheMainThread() {
    QThread* deliveredOn = nullptr;
    int count = 0;
    const auto token = kit::NotificationCenter::defaultCenter().addObserver(
        kit::LowMemoryNotification, nullptr, [&](const kit::Notification& n) {
            // On a wrong name QCOMPARE returns from this lambda before the count grows, so the
            // wait below fails as well.
            QCOMPARE(n.name, QStringLiteral("kit.LowMemoryNotification"));
            deliveredOn = QThread::currentThread();
            ++count;
        });
    std::thread poster([] { kit::MemoryPressureMonitor::postLowMemoryNotification(); });
    poster.join();
    // QTRY_COMPARE handles events while it waits, so a delivery queued for this thread can run.
    QTRY_COMPARE(count, 1);
    QCOMPARE(deliveredOn, QThread::currentThread());
}

void TestMemoryCache::monitorStartsOnWhatTheSystemOffers() {
    kit::MemoryPressureMonitor monitor;
    const bool started = monitor.start();
    // Both outcomes are accepted, since a system may offer no source; start() and source() only
    // have to agree.
    QCOMPARE(started, monitor.source() != kit::MemoryPressureMonitor::Source::None);
    monitor.stop();
    QCOMPARE(monitor.source(), kit::MemoryPressureMonitor::Source::None);
}

QTEST_MAIN(TestMemoryCache)
#include "tst_memorycache.moc"
