#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace kit::main {

/// True on the thread that runs the application's event loop.
bool isMainThread();

/// Runs fn later on the main thread, from any thread.
void async(std::function<void()> fn);
/// Calls handed over with async that have not finished yet (promise handlers among them):
/// zero once the work queued on the main thread has settled. Any thread.
int queuedCount();

/// Runs fn on the main thread and waits for it; inline when already on the main thread.
/// Never call it from a worker that the main thread may be waiting for.
void sync(const std::function<void()>& fn);

/// Runs fn on the main thread after the given number of seconds (from any thread).
void after(double seconds, std::function<void()> fn);
/// Main thread: runs fn after the given number of seconds unless `context` is gone by then.
/// While a ManualClock lives, the call waits for it instead of the event loop's timers.
void after(double seconds, QObject* context, std::function<void()> fn);

/// A clock that a test moves on by hand, in place of the event loop's timers, for the delayed
/// calls given to after() with a context while it lives: the test sees what is pending and
/// runs what falls due without waiting. Main thread; at most one lives. Calls still pending
/// when it goes are dropped.
class ManualClock {
public:
    ManualClock();
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    /// Delayed calls not yet run whose context lives.
    int pendingCount() const;
    /// Moves the clock on by `seconds`, running every call that falls due on the way in the
    /// order of its due time (a call that a running call makes is held from that moment).
    void advance(double seconds);

private:
    friend void after(double, QObject*, std::function<void()>);
    struct Call;
    void hold(double seconds, QObject* context, std::function<void()> fn);

    double m_now = 0;
    quint64 m_made = 0;
    std::vector<std::unique_ptr<Call>> m_calls;
};

} // namespace kit::main
