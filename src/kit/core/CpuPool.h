#pragma once

#include <QFuture>
#include <QPromise>

#include <functional>
#include <memory>
#include <type_traits>

namespace kit {

/// The one pool of threads for pure CPU work: decoding images, blurring, building a list's
/// rows, reading font files. A block given to it touches only what it captured and hands
/// its result to the main thread (kit::main::async, or a QFuture watched there).
///
/// One pool lives at a time, and someone owns it: the app's composition root makes it first
/// and drops it last; a test of kit parts that use it makes its own. Dropping the pool runs
/// what was given to it, then its threads end. Giving it work while none lives is a
/// programming error and stops the program with a message.
class CpuPool {
public:
    /// Makes this pool the live one; stops the program when another lives. `threads`: at
    /// most this many threads (not positive: one per core).
    explicit CpuPool(int threads = 0);
    /// Runs what was given to the pool, then ends its threads; no pool lives after it.
    ~CpuPool();
    CpuPool(const CpuPool&) = delete;
    CpuPool& operator=(const CpuPool&) = delete;

    /// Waits until the live pool has run all that was given to it (true), or the timeout
    /// (milliseconds; negative: none) has passed (false). True when no pool lives. Not from
    /// the pool's own threads.
    static bool waitForDone(int timeoutMilliseconds = -1);
    /// Whether a pool lives, to be given work. Any thread (a pool goes only on the thread of
    /// its owner).
    static bool isLive();
    /// Runs fn on one of the live pool's threads. Any thread.
    static void start(std::function<void()> fn);
    /// Runs fn on the live pool and answers its result as a future. Any thread.
    template <class Fn> static auto run(Fn fn) -> QFuture<std::invoke_result_t<Fn>> {
        using Result = std::invoke_result_t<Fn>;
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        start([promise, fn = std::move(fn)]() mutable {
            if constexpr (std::is_void_v<Result>)
                fn();
            else
                promise->addResult(fn());
            promise->finish();
        });
        return future;
    }

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace kit
