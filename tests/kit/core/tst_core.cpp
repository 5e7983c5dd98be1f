/*
 * Checks the core library one behaviour per test slot, and Qt Test runs the slots in declaration
 * order on the main thread. Promise handlers and delayed calls arrive through that thread's event
 * loop, so a test starts the work, confirms that nothing has run yet where that matters, then
 * waits in a QTRY_ macro, which spins the loop until the condition holds or time runs out. The log
 * level and filter rules, the default notification centre, the standard settings and the main
 * bundle are shared by the whole process, so what one slot leaves in them is what the next slot
 * finds.
 */
#include "kit/core/Bundle.h"
#include "kit/core/Log.h"
#include "kit/core/MainQueue.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/Promise.h"
#include "kit/core/RateLimiter.h"
#include "kit/core/SerialQueue.h"
#include "kit/core/UserDefaults.h"

#include "support/LogCapture.h"

#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <sys/stat.h>

using namespace kit;

// Qt Test finds the tests through the meta-object, so a new test has to be declared under private
// slots to run at all. There is no init or cleanup slot: a test that changes process-wide state
// has to put it back itself.
class TestCore : public QObject {
    Q_OBJECT
private slots:
    void promiseHandlersRunAsynchronouslyOnMain();
    void promiseChainsValuesAndPromises();
    void promiseRejectionSkipsThenAndReachesCatch();
    void promiseThrowingHandlerRejectsNext();
    void promiseSettlesOnce();
    void promiseSettledFromWorkerDeliversOnMain();
    void promiseFinallyKeepsOutcome();
    void promiseRecoverAndWhenAll();
    void promiseHandlersOfAContextThatIsGoneAreDropped();
    void logAreasTurnTheirDebugDetailOnByName();
    void mainQueueSyncAsyncAfter();
    void manualClockRunsDelayedCallsAsItMovesOn();
    void serialQueueRunsInOrderAndSyncIsReentrant();
    void notificationFilteringAndRemovalDuringDelivery();
    void logLevelsAndSystemLines();
    void aNormalRunWritesDebugLinesOnlyWhereTheRulesAsk();
    void rateLimiterDropsCallsInsideTheLimit();
    void userDefaultsPersistToInjectedFile();
    void userDefaultsFileIsPrivate();
    void bundleFindsResourcesAndRefusesPaths();
};

void TestCore::logAreasTurnTheirDebugDetailOnByName() {
    // A failed QCOMPARE or QVERIFY returns from the function at once, so the rules are cleared by
    // a guard rather than by a last statement that might not be reached.
    const auto restore = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    LogCapture capture;
    // Off by default; the other levels are always written, named after their area.
    Log::store().debug(QStringLiteral("hidden"));
    Log::net().warning(QStringLiteral("timed out"));
    QCOMPARE(capture.texts(Log::Level::Debug), QStringList());
    QCOMPARE(capture.texts(Log::Level::Warning), QStringList{QStringLiteral("net: timed out")});

    // What QT_LOGGING_RULES="store.debug=true" does at start-up.
    QLoggingCategory::setFilterRules(QStringLiteral("store.debug=true"));
    QVERIFY(Log::store().isDebugEnabled());
    QVERIFY(!Log::sync().isDebugEnabled());
    Log::store().debug(QStringLiteral("SELECT 1"));
    Log::sync().debug(QStringLiteral("still hidden"));
    QCOMPARE(capture.texts(Log::Level::Debug), QStringList{QStringLiteral("store: SELECT 1")});

    // Each setFilterRules call replaces the rules set before it. The wildcard now covers areas
    // that no rule has named, such as download.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    QVERIFY(Log::download().isDebugEnabled());
    QCOMPARE(QString::fromLatin1(Log::audio().name()), QStringLiteral("audio"));
}

void TestCore::promiseHandlersOfAContextThatIsGoneAreDropped() {
    // Held by pointer so that the test can choose the moment at which the context dies.
    auto owner = std::make_unique<QObject>();
    Promise<int> source;
    int seen = 0;
    bool caught = false;
    bool after = false;
    // The last step has no context, so it still runs after owner is gone and shows that the chain
    // settled.
    source.then(owner.get(), [&](int value) { seen = value; })
        .catchError(owner.get(), [&](const Rejection&) { caught = true; })
        .finally([&] { after = true; });
    // While the context lives, its handler runs.
    Promise<int> live;
    int liveSeen = 0;
    live.then(owner.get(), [&](int value) { liveSeen = value; });
    live.fulfil(3);
    // Shows that handlers with a living context do run, so the zero checked for seen below comes
    // from the context's end and not from a handler that could not run anyway.
    QTRY_COMPARE(liveSeen, 3);

    // The context goes while source is still pending, so its handlers are attached but not yet due
    // when it dies.
    owner.reset();
    source.fulfil(5);
    // Neither handler runs; the chain still settles, so what follows it runs.
    QTRY_VERIFY(after);
    QCOMPARE(seen, 0);
    QVERIFY(!caught);

    // A rejection passes a dropped catchError as handled.
    auto other = std::make_unique<QObject>();
    // The promise is already rejected here, but its handler waits for the event loop, which leaves
    // time to destroy the context first. The result ends fulfilled, not rejected.
    const auto handled =
        Promise<int>::rejected().catchError(other.get(), [&](const Rejection&) { caught = true; });
    other.reset();
    QTRY_VERIFY(handled.isFulfilled());
    QVERIFY(!caught);
}

void TestCore::promiseHandlersRunAsynchronouslyOnMain() {
    auto p = Promise<int>::resolved(7);
    bool ran = false;
    // A check that fails inside the lambda leaves only the lambda, so ran stays false and the wait
    // below fails as well.
    p.then([&](int v) {
        QCOMPARE(v, 7);
        QVERIFY(main::isMainThread());
        ran = true;
    });
    QVERIFY(!ran); // attached after settling: still asynchronous
    QTRY_VERIFY(ran);
}

void TestCore::promiseChainsValuesAndPromises() {
    Promise<int> source;
    // 21 is doubled to 42 and turned into "42"; the second handler returns a promise, and the
    // chain waits for that promise's value, "42!", instead of passing the promise itself on; the
    // last handler gives its length, 3.
    auto chained = source.then([](int v) { return QString::number(v * 2); })
                       .then([](const QString& s) {
                           Promise<QString> inner;
                           // The lambda holds a copy of inner. Copies share one state, so
                           // fulfilling the copy settles the promise that was returned to the
                           // chain.
                           main::after(0.01, [inner, s] { inner.fulfil(s + QStringLiteral("!")); });
                           return inner;
                       })
                       .then([](const QString& s) { return s.size(); });
    source.fulfil(21);
    QTRY_VERIFY(chained.isFulfilled());
    QCOMPARE(chained.value(), 3); // "42!"

    Promise<void> v;
    auto afterVoid = v.then([] { return 5; });
    v.fulfil();
    // value() is read only once the promise is fulfilled; until then the comparison sees 0, which
    // differs from the expected 5 and keeps the wait going.
    QTRY_COMPARE(afterVoid.isFulfilled() ? afterVoid.value() : 0, 5);
}

void TestCore::promiseRejectionSkipsThenAndReachesCatch() {
    Promise<int> p;
    bool thenRan = false;
    Rejection seen;
    bool caught = false;
    // The rejection passes over then and reaches this handler. As the handler returns normally,
    // end counts as fulfilled, so waiting for end also means that the handler has finished.
    auto end = p.then([&](int) { thenRan = true; }).catchError([&](const Rejection& e) {
        seen = e;
        caught = true;
    });
    p.reject(Error{QStringLiteral("test"), 3, QStringLiteral("boom")});
    QTRY_VERIFY(end.isFulfilled());
    QVERIFY(!thenRan);
    QVERIFY(caught);
    QVERIFY(seen.has_value());
    QCOMPARE(seen->code, 3);

    // A rejection may carry nothing.
    auto empty = Promise<int>::rejected();
    bool emptyCaught = false;
    // A Rejection can be empty, so a handler has to test has_value() before it reads the code or
    // message. The flag turns true only if the handler ran and found no error.
    empty.catchError([&](const Rejection& e) { emptyCaught = !e.has_value(); });
    QTRY_VERIFY(emptyCaught);
}

void TestCore::promiseThrowingHandlerRejectsNext() {
    auto p = Promise<int>::resolved(1);
    // The return type is spelled out because a body that only throws would be deduced as void, and
    // the next promise would then not be a Promise<int>. The text of a standard exception becomes
    // the message, while a thrown Error keeps its own code.
    auto thrown = p.then([](int) -> int { throw std::runtime_error("bad"); });
    auto kitError = p.then([](int) -> int { throw Error{QStringLiteral("d"), 9, {}}; });
    QTRY_VERIFY(thrown.isRejected() && kitError.isRejected());
    QCOMPARE(thrown.error()->message, QStringLiteral("bad"));
    QCOMPARE(kitError.error()->code, 9);
}

void TestCore::promiseSettlesOnce() {
    Promise<int> p;
    // The first outcome stands, and the later fulfil and reject are ignored. Settling itself is
    // immediate, so value() can be read below without a turn of the event loop; only handlers are
    // deferred.
    p.fulfil(1);
    p.fulfil(2);
    p.reject();
    QCOMPARE(p.value(), 1);
    int calls = 0;
    p.then([&](int) { ++calls; });
    QTRY_COMPARE(calls, 1);
    // Nothing else is on its way to the main thread: no second delivery follows.
    QTRY_COMPARE(main::queuedCount(), 0);
    QCOMPARE(calls, 1);
}

void TestCore::promiseSettledFromWorkerDeliversOnMain() {
    Promise<int> p;
    std::atomic<bool> onMain{false};
    int got = 0;
    p.then([&](int v) {
        onMain = main::isMainThread();
        got = v;
    });
    std::thread worker([p] { p.fulfil(11); });
    // join blocks the main thread without running its event loop, so fulfil has to return without
    // waiting for the handler. The handler runs later, inside QTRY_COMPARE.
    worker.join();
    QTRY_COMPARE(got, 11);
    QVERIFY(onMain);
}

void TestCore::promiseFinallyKeepsOutcome() {
    int finals = 0;
    // The callback receives neither value nor error and cannot see which outcome it follows; 4 and
    // the error pass through to the promises returned here.
    auto ok = Promise<int>::resolved(4).finally([&] { ++finals; });
    auto bad = Promise<int>::rejected(Error{QStringLiteral("x"), 1, {}}).finally([&] { ++finals; });
    QTRY_VERIFY(!ok.isPending() && !bad.isPending());
    QCOMPARE(finals, 2);
    QCOMPARE(ok.value(), 4);
    QCOMPARE(bad.error()->domain, QStringLiteral("x"));
}

void TestCore::promiseRecoverAndWhenAll() {
    // The handler's return value takes the place of the rejection, so the result is a fulfilled
    // Promise<int> holding 9.
    auto recovered = Promise<int>::rejected().recover([](const Rejection&) { return 9; });
    QTRY_VERIFY(recovered.isFulfilled());
    QCOMPARE(recovered.value(), 9);

    Promise<int> a, b;
    // Results follow the order of the list and not the order of settling: b settles first with 2,
    // yet the outcome is {1, 2}.
    auto all = whenAll<int>({a, b});
    b.fulfil(2);
    a.fulfil(1);
    QTRY_VERIFY(all.isFulfilled());
    QCOMPARE(all.value(), (std::vector<int>{1, 2}));

    Promise<int> c, d;
    // c is left pending for good; one rejection is enough to settle the whole.
    auto failed = whenAll<int>({c, d});
    d.reject(Error{QStringLiteral("d"), 2, {}});
    QTRY_VERIFY(failed.isRejected());
    QCOMPARE(failed.error()->code, 2);
}

void TestCore::mainQueueSyncAsyncAfter() {
    int order = 0;
    main::sync([&] { order = 1; }); // inline on main
    QCOMPARE(order, 1);
    std::atomic<int> fromWorker{0};
    // The worker's sync blocks until the main thread runs the block, so the loop has to spin
    // before join. Joining first would leave each thread waiting for the other.
    std::thread worker([&] { main::sync([&] { fromWorker = main::isMainThread() ? 2 : -1; }); });
    QTRY_COMPARE(fromWorker.load(), 2);
    worker.join();
    bool later = false;
    main::after(0.02, [&] { later = true; });
    QVERIFY(!later);
    QTRY_VERIFY(later);
}

void TestCore::manualClockRunsDelayedCallsAsItMovesOn() {
    QObject context;
    QList<int> ran;
    {
        // While the clock lives it holds the delayed calls, and they run only when advance reaches
        // their time. The enclosing block ends it, so the calls made further down use real timers
        // again.
        main::ManualClock clock;
        main::after(2.0, &context, [&] { ran.append(2); });
        main::after(1.0, &context, [&] {
            ran.append(1);
            main::after(0.5, &context, [&] { ran.append(3); }); // held from 1.0
        });
        // A null context ties the call to no object, so it stays due until the clock reaches it.
        main::after(1.0, nullptr, [&] { ran.append(4); });
        auto gone = std::make_unique<QObject>();
        main::after(0.5, gone.get(), [&] { ran.append(-1); });
        QCOMPARE(clock.pendingCount(), 4);
        gone.reset(); // a call whose context is gone is no longer pending
        QCOMPARE(clock.pendingCount(), 3);

        // This passes 0.5, where the call of the destroyed context would have appended -1.
        clock.advance(0.99);
        QVERIFY(ran.isEmpty());
        clock.advance(0.01); // due at 1.0: in the order they were made
        QCOMPARE(ran, (QList<int>{1, 4}));
        // Left are the call due at 2.0 and the one made while 1.0 was running, due at 1.5.
        QCOMPARE(clock.pendingCount(), 2);
        // Moves from 1.0 to 6.0 in one step, yet the calls run by due time: the one at 1.5 appends
        // 3 before the one at 2.0 appends 2, although it was made later.
        clock.advance(5);
        QCOMPARE(ran, (QList<int>{1, 4, 3, 2}));
        QCOMPARE(clock.pendingCount(), 0);
    }
    // Without a clock the event loop's timers run them, unless the context goes first.
    bool later = false;
    main::after(0.01, &context, [&] { later = true; });
    auto gone = std::make_unique<QObject>();
    bool dropped = true;
    main::after(0, gone.get(), [&] { dropped = false; });
    gone.reset();
    QVERIFY(!later);
    // The dropped call had no delay and this one waits 0.01 s, so by the time later is true the
    // other would have had its turn.
    QTRY_VERIFY(later);
    QVERIFY(dropped);
}

void TestCore::serialQueueRunsInOrderAndSyncIsReentrant() {
    SerialQueue queue(QStringLiteral("com.vortelane.test"));
    std::vector<int> seen;
    // i is captured by value because the block may run after the loop has moved on. seen needs no
    // lock: only blocks on the queue write to it, one at a time.
    for (int i = 0; i < 100; ++i)
        queue.async([&, i] { seen.push_back(i); });
    bool nested = false;
    // Takes its place behind the 100 blocks above, so when it returns they have all run and seen
    // can be read from this thread.
    queue.sync([&] {
        QVERIFY(queue.isCurrent());
        queue.sync([&] { nested = true; }); // from its own queue: runs inline
    });
    QVERIFY(nested);
    QCOMPARE(seen.size(), size_t(100));
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));
    QVERIFY(!queue.isCurrent());
}

void TestCore::notificationFilteringAndRemovalDuringDelivery() {
    auto& center = NotificationCenter::defaultCenter();
    // Only the addresses matter, as two distinct senders; the values are not used.
    int objectA = 0, objectB = 0;
    int anyCount = 0, filteredCount = 0, selfRemovingCount = 0;
    auto any =
        center.addObserver(QStringLiteral("n"), nullptr, [&](const Notification&) { ++anyCount; });
    // Listens to objectA alone. The post from objectB carries k = 2, so a filter that let it
    // through would fail the comparison as well as the count.
    auto filtered = center.addObserver(QStringLiteral("n"), &objectA, [&](const Notification& n) {
        QCOMPARE(n.userInfo.value(QStringLiteral("k")).toInt(), 1);
        ++filteredCount;
    });
    // Both tokens exist before either observer is added, because the first handler refers to both
    // of them.
    Observation selfRemoving;
    Observation removedByOther;
    int removedByOtherCount = 0;
    selfRemoving = center.addObserver(QStringLiteral("n"), nullptr, [&](const Notification&) {
        ++selfRemovingCount;
        // The handler goes on using its captures after this line, so the centre has to keep the
        // closure alive until the call returns.
        selfRemoving.reset();
        removedByOther.reset(); // removed mid-delivery: must not be called afterwards
    });
    removedByOther = center.addObserver(QStringLiteral("n"), nullptr,
                                        [&](const Notification&) { ++removedByOtherCount; });
    center.post(QStringLiteral("n"), &objectA, {{QStringLiteral("k"), 1}});
    center.post(QStringLiteral("n"), &objectB, {{QStringLiteral("k"), 2}});
    center.post(QStringLiteral("other"), &objectA);
    QCOMPARE(anyCount, 2);
    QCOMPARE(filteredCount, 1);
    QCOMPARE(selfRemovingCount, 1);
    QCOMPARE(removedByOtherCount, 0);
    {
        // The returned token owns the observer. It is destroyed at the closing brace, so the post
        // that follows raises anyCount from 2 to 3 and not to 4.
        auto scoped = center.addObserver(QStringLiteral("n"), nullptr,
                                         [&](const Notification&) { ++anyCount; });
    }
    center.post(QStringLiteral("n"));
    QCOMPARE(anyCount, 3); // the scoped observer is gone

    // A token given a new observation removes the observer it held before.
    int firstCount = 0, secondCount = 0;
    Observation token = center.addObserver(QStringLiteral("r"), nullptr,
                                           [&](const Notification&) { ++firstCount; });
    // The new observer is added before the assignment releases the old one, so both exist for a
    // moment; no post falls between.
    token = center.addObserver(QStringLiteral("r"), nullptr,
                               [&](const Notification&) { ++secondCount; });
    center.post(QStringLiteral("r"));
    QCOMPARE(firstCount, 0);
    QCOMPARE(secondCount, 1);
    token = Observation();
    center.post(QStringLiteral("r"));
    QCOMPARE(secondCount, 1);
}

void TestCore::logLevelsAndSystemLines() {
    LogCapture capture;
    Log::error(QStringLiteral("e1"));
    Log::warning(QStringLiteral("w1"));
    Log::information(QStringLiteral("i1"));
    Log::debug(QStringLiteral("d1"));
    Log::system(QStringLiteral("Version: 1, Build: 2"));
    // Plain lines carry only their level and no area name. System lines go to a list of their own
    // and take no place in this order.
    QCOMPARE(capture.lines(),
             (QStringList{QStringLiteral("ERROR: e1"), QStringLiteral("WARNING: w1"),
                          QStringLiteral("INFO: i1"), QStringLiteral("DEBUG: d1")}));
    QCOMPARE(capture.systemLines(), QStringList{QStringLiteral("Version: 1, Build: 2")});
    Log::setMaximumLevel(Log::Level::Warning);
    Log::information(QStringLiteral("hidden"));
    // The level is put back before the check, since a failing check would return and leave it
    // lowered for later tests.
    Log::setMaximumLevel(Log::Level::Debug);
    QVERIFY(!capture.contains(QStringLiteral("hidden")));
}

void TestCore::aNormalRunWritesDebugLinesOnlyWhereTheRulesAsk() {
    const auto restore = qScopeGuard([] {
        QLoggingCategory::setFilterRules(QString());
        Log::setMaximumLevel(Log::Level::Debug);
    });
    LogCapture capture;
    // The program's level: information and above, no debug line of any kind.
    Log::setMaximumLevel(Log::Level::Information);
    Log::information(QStringLiteral("i2"));
    Log::debug(QStringLiteral("plain detail"));
    // Calling write with the level given explicitly is held back just like debug().
    Log::store().write(Log::Level::Debug, QStringLiteral("SELECT 2"));
    QCOMPARE(capture.texts(Log::Level::Debug), QStringList());
    QCOMPARE(capture.texts(Log::Level::Information), QStringList{QStringLiteral("i2")});

    // An area's rule brings that area's detail back; "general" the lines of no area.
    QLoggingCategory::setFilterRules(QStringLiteral("store.debug=true"));
    Log::store().debug(QStringLiteral("SELECT 3"));
    Log::debug(QStringLiteral("still hidden"));
    // Replaces the store rule instead of adding to it. "general" opens only the lines without an
    // area, so the net line below stays hidden.
    QLoggingCategory::setFilterRules(QStringLiteral("general.debug=true"));
    Log::debug(QStringLiteral("Start-up: root screen at 12 ms"));
    Log::net().debug(QStringLiteral("hidden too"));
    QCOMPARE(capture.texts(Log::Level::Debug),
             (QStringList{QStringLiteral("store: SELECT 3"),
                          QStringLiteral("Start-up: root screen at 12 ms")}));
    // The maximum level still holds for the other levels.
    Log::setMaximumLevel(Log::Level::Warning);
    Log::information(QStringLiteral("i3"));
    QVERIFY(!capture.contains(QStringLiteral("i3")));
}

void TestCore::rateLimiterDropsCallsInsideTheLimit() {
    RateLimiter limiter;
    int runs = 0;
    // execute reports whether it ran the block. The runs counted are a, b, c twice, and a once
    // more after its reset, which makes 5.
    QVERIFY(limiter.execute(QStringLiteral("a"), 60, [&] { ++runs; }));
    QVERIFY(!limiter.execute(QStringLiteral("a"), 60, [&] { ++runs; }));
    QVERIFY(limiter.execute(QStringLiteral("b"), 60, [&] { ++runs; })); // names are separate
    QVERIFY(limiter.execute(QStringLiteral("c"), 0, [&] { ++runs; }));
    QVERIFY(limiter.execute(QStringLiteral("c"), 0, [&] { ++runs; })); // zero limit never refuses
    limiter.reset(QStringLiteral("a"));
    QVERIFY(limiter.execute(QStringLiteral("a"), 60, [&] { ++runs; }));
    QCOMPARE(runs, 5);
}

void TestCore::userDefaultsPersistToInjectedFile() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("defaults.ini"));
    auto& defaults = UserDefaults::standard();
    defaults.setStorageFile(file);
    QVERIFY(!defaults.contains(QStringLiteral("v1_x")));
    QCOMPARE(defaults.boolValue(QStringLiteral("v1_x"), true), true);
    // Stores the opposite of the fallback used in the reads, so the final check can tell a stored
    // false from a missing key, which would give true.
    defaults.setValue(QStringLiteral("v1_x"), false);
    defaults.synchronize();
    // Moving to another file and back makes the last read depend on what reached the first file,
    // not on a value still held in memory.
    defaults.setStorageFile(dir.filePath(QStringLiteral("other.ini")));
    QVERIFY(!defaults.contains(QStringLiteral("v1_x")));
    defaults.setStorageFile(file);
    QCOMPARE(defaults.boolValue(QStringLiteral("v1_x"), true), false);
}

void TestCore::userDefaultsFileIsPrivate() {
    // Settings are the user's own, whatever the umask says.
    const mode_t previous = ::umask(022);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("defaults.ini"));
    auto& defaults = UserDefaults::standard();
    defaults.setStorageFile(file);
    defaults.setValue(QStringLiteral("v1_x"), true);
    defaults.synchronize();
    ::umask(previous);
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
    // The mask drops the file type bits and keeps the permission and special bits; 0600 is read
    // and write for the owner alone.
    QCOMPARE(int(info.st_mode & 07777), 0600);
    defaults.setStorageFile(dir.filePath(QStringLiteral("other.ini")));
}

void TestCore::bundleFindsResourcesAndRefusesPaths() {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("json"));
    QFile f(dir.filePath(QStringLiteral("json/config.json")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("{}");
    f.close();
    auto& bundle = Bundle::main();
    bundle.setResourceRoot(dir.path());
    // The name "config" with the type "json" is found as json/config.json below the root.
    QCOMPARE(bundle.dataForResource(QStringLiteral("config"), QStringLiteral("json")),
             QByteArray("{}"));
    QVERIFY(!bundle.dataForResource(QStringLiteral("missing"), QStringLiteral("json")));
    // Joined to the json folder this name would lead back to the file that exists, so the empty
    // result shows a refusal of the path and not merely a missing file.
    QVERIFY(!bundle.pathForResource(QStringLiteral("../json/config"), QStringLiteral("json")));
    QVERIFY(!bundle.pathForResource(QStringLiteral("json/config"), QStringLiteral("json")));
    bundle.setInfoValue(QStringLiteral("VL_BUILD_TYPE"), QStringLiteral("beta"));
    QCOMPARE(bundle.infoValue(QStringLiteral("VL_BUILD_TYPE")), QStringLiteral("beta"));
    bundle.reset();
    QVERIFY(QStringList({"alpha", "beta", "rc", "release"})
                .contains(bundle.infoValue(QStringLiteral("VL_BUILD_TYPE"))));
    QVERIFY(!bundle.bundleIdentifier().isEmpty());
}

// Creates a QCoreApplication, whose event loop the waits above need, without requiring a display.
// The moc output is included after it because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestCore)
#include "tst_core.moc"
