/*
 * Hands callbacks to the application's main thread by posting them to the QCoreApplication object,
 * which must exist before anything is posted. Delayed calls end in single-shot timers, except that
 * those made through the overload with a context go to a ManualClock while one lives. That clock
 * keeps its own time and list of calls, and runs them from advance.
 */
#include "kit/core/MainQueue.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>

namespace kit::main {

namespace {
QObject* mainContext() {
    auto* app = QCoreApplication::instance();
    Q_ASSERT_X(app, "kit::main", "no application object");
    return app;
}
} // namespace

bool isMainThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

namespace {
std::atomic<int> g_queued = 0;

/// Counts one queued call until the last copy of its functor is gone (run or dropped).
struct QueuedMark {
    QueuedMark() { ++g_queued; }
    ~QueuedMark() { --g_queued; }
    QueuedMark(const QueuedMark&) = delete;
    QueuedMark& operator=(const QueuedMark&) = delete;
};
} // namespace

void async(std::function<void()> fn) {
    // The mark is made before the call is posted and goes after fn has returned, so a call that fn
    // queues in turn is counted before this one is taken off.
    QMetaObject::invokeMethod(
        mainContext(), [fn = std::move(fn), mark = std::make_shared<QueuedMark>()] { fn(); },
        Qt::QueuedConnection);
}

int queuedCount() {
    return g_queued.load();
}

void sync(const std::function<void()>& fn) {
    // A blocking queued call to the current thread would wait for itself, so the main thread runs
    // fn directly.
    if (isMainThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(mainContext(), fn, Qt::BlockingQueuedConnection);
}

namespace {
int milliseconds(double seconds) {
    return seconds <= 0 ? 0 : static_cast<int>(seconds * 1000.0 + 0.5);
}

ManualClock* g_clock = nullptr; // main thread
} // namespace

void after(double seconds, std::function<void()> fn) {
    // The timer needs a thread with an event loop, so the call goes to the main thread first; the
    // delay counts from its arrival there.
    async([ms = milliseconds(seconds), fn = std::move(fn)]() mutable {
        QTimer::singleShot(ms, mainContext(), std::move(fn));
    });
}

void after(double seconds, QObject* context, std::function<void()> fn) {
    Q_ASSERT_X(isMainThread(), "kit::main::after", "with a context: main thread only");
    if (g_clock) {
        g_clock->hold(seconds, context, std::move(fn));
        return;
    }
    QTimer::singleShot(milliseconds(seconds), context ? context : mainContext(), std::move(fn));
}

struct ManualClock::Call {
    double due;
    quint64 order;
    QPointer<QObject> context;
    // Tells a call made without a context, which stays alive, from one whose context was
    // destroyed; the pointer is null in both.
    bool hasContext;
    std::function<void()> fn;

    bool alive() const { return !hasContext || context; }
};

ManualClock::ManualClock() {
    Q_ASSERT_X(!g_clock, "kit::main::ManualClock", "one at a time");
    g_clock = this;
}

ManualClock::~ManualClock() {
    g_clock = nullptr;
}

void ManualClock::hold(double seconds, QObject* context, std::function<void()> fn) {
    m_calls.push_back(std::make_unique<Call>(Call{m_now + std::max(0.0, seconds), m_made++, context,
                                                  context != nullptr, std::move(fn)}));
}

int ManualClock::pendingCount() const {
    return int(std::count_if(m_calls.begin(), m_calls.end(),
                             [](const auto& call) { return call->alive(); }));
}

void ManualClock::advance(double seconds) {
    const double until = m_now + std::max(0.0, seconds);
    for (;;) {
        m_calls.erase(std::remove_if(m_calls.begin(), m_calls.end(),
                                     [](const auto& call) { return !call->alive(); }),
                      m_calls.end());
        const auto next =
            std::min_element(m_calls.begin(), m_calls.end(), [](const auto& a, const auto& b) {
                return a->due != b->due ? a->due < b->due : a->order < b->order;
            });
        if (next == m_calls.end() || (*next)->due > until)
            break;
        // Taken out of the list before it runs, because fn may add calls and so move the vector's
        // elements.
        std::unique_ptr<Call> call = std::move(*next);
        m_calls.erase(next);
        // The clock stands at the due time while fn runs: in advance(2) from 0, a call due at 1
        // that asks for 0.5 more gets 1.5, which still runs in this loop.
        m_now = call->due;
        call->fn();
    }
    m_now = until;
}

} // namespace kit::main
