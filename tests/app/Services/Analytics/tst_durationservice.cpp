/*
 * Checks named timers: start opens one under a name, duration reads it while it runs, and stop
 * reads and forgets it, all in seconds. Four tests give the service a clock that moves only when
 * they advance it, so exact values can be compared. The last test uses the shared service, real
 * time and several threads.
 */
#include "Services/Analytics/DurationService.h"

#include "support/AppTestEnvironment.h"

#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

/// A clock the test moves by hand.
struct ManualClock {
    // Held by shared pointer, so a clock function handed out earlier sees later advances.
    std::shared_ptr<steady_clock::time_point> now =
        std::make_shared<steady_clock::time_point>(100s);
    DurationService::Clock clock() const {
        // Captures the pointer and not this, so the function stays usable without the ManualClock.
        return [now = now] { return *now; };
    }
    void advance(milliseconds by) const { *now += by; }
};

} // namespace

class TestDurationService : public QObject {
    Q_OBJECT
private slots:
    void stopGivesTheSecondsSinceStartThenForgets();
    void startingAgainRestartsFromZero();
    void unknownOrMissingNamesGiveZero();
    void timersAreIndependentByName();
    void sharedServiceUsesTheSteadyClockAndManyThreads();
};

void TestDurationService::stopGivesTheSecondsSinceStartThenForgets() {
    ManualClock time;
    DurationService service(time.clock());
    service.start(QStringLiteral("track-7"));
    time.advance(5000ms);
    QCOMPARE(service.duration(QStringLiteral("track-7")), 5.0);
    time.advance(250ms);
    // 5000 ms and 250 ms add up to 5.25 s: the duration call in between left the timer running.
    QCOMPARE(service.stop(QStringLiteral("track-7")), 5.25);
    QCOMPARE(service.stop(QStringLiteral("track-7")), 0.0);
    QCOMPARE(service.duration(QStringLiteral("track-7")), 0.0);
}

void TestDurationService::startingAgainRestartsFromZero() {
    ManualClock time;
    DurationService service(time.clock());
    service.start(QStringLiteral("track-7"));
    time.advance(3000ms);
    service.start(QStringLiteral("track-7"));
    time.advance(2000ms);
    // The 3 s before the second start are dropped; a timer that kept its first start would give
    // 5.0.
    QCOMPARE(service.stop(QStringLiteral("track-7")), 2.0);
}

void TestDurationService::unknownOrMissingNamesGiveZero() {
    ManualClock time;
    DurationService service(time.clock());
    service.start(std::nullopt);
    time.advance(1000ms);
    // A second has passed, so a timer wrongly kept for the missing name would show here as 1.0.
    QCOMPARE(service.duration(std::nullopt), 0.0);
    QCOMPARE(service.stop(std::nullopt), 0.0);
    QCOMPARE(service.stop(QStringLiteral("never started")), 0.0);
    // An empty name is a name like any other.
    service.start(QString());
    time.advance(1000ms);
    QCOMPARE(service.stop(QString()), 1.0);
}

void TestDurationService::timersAreIndependentByName() {
    ManualClock time;
    DurationService service(time.clock());
    service.start(QStringLiteral("a"));
    time.advance(1000ms);
    service.start(QStringLiteral("b"));
    time.advance(500ms);
    QCOMPARE(service.stop(QStringLiteral("b")), 0.5);
    // "a" started 1 s before "b" and is untouched by its stop: 1000 ms and 500 ms give 1.5.
    QCOMPARE(service.duration(QStringLiteral("a")), 1.5);
}

void TestDurationService::sharedServiceUsesTheSteadyClockAndManyThreads() {
    AppTestEnvironment environment(AppTestEnvironment::Root);
    auto& service = DurationService::shared();
    QCOMPARE(&service, &DurationService::shared());
    // The workers only count bad results, and the main thread compares the total after joining
    // them.
    std::atomic<int> negative{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const QString name = QStringLiteral("thread-%1").arg(t);
            for (int i = 0; i < 2000; ++i) {
                service.start(name);
                service.start(QStringLiteral("common"));
                // Another thread may have stopped "common" already; the zero that gives is
                // accepted, only a negative time is not.
                if (service.duration(name) < 0 || service.stop(QStringLiteral("common")) < 0)
                    ++negative;
            }
            service.stop(name);
        });
    for (auto& thread : threads)
        thread.join();
    QCOMPARE(negative.load(), 0);
    const auto before = steady_clock::now();
    service.start(QStringLiteral("steady"));
    const double measured = service.stop(QStringLiteral("steady"));
    QVERIFY(measured >= 0);
    // The outer interval opens before start and closes after stop, so it bounds the measured time
    // however slow the machine is.
    QVERIFY(measured <= duration<double>(steady_clock::now() - before).count());
}

QTEST_GUILESS_MAIN(TestDurationService)
#include "tst_durationservice.moc"
