#include "kit/core/MainQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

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
    QMetaObject::invokeMethod(
        mainContext(), [fn = std::move(fn), mark = std::make_shared<QueuedMark>()] { fn(); },
        Qt::QueuedConnection);
}

int queuedCount() {
    return g_queued.load();
}

void sync(const std::function<void()>& fn) {
    if (isMainThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(mainContext(), fn, Qt::BlockingQueuedConnection);
}

void after(double seconds, std::function<void()> fn) {
    const int ms = seconds <= 0 ? 0 : static_cast<int>(seconds * 1000.0 + 0.5);
    async([ms, fn = std::move(fn)]() mutable {
        QTimer::singleShot(ms, mainContext(), std::move(fn));
    });
}

} // namespace kit::main
