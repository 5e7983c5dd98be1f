#include "kit/core/MainQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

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

void async(std::function<void()> fn) {
    QMetaObject::invokeMethod(mainContext(), std::move(fn), Qt::QueuedConnection);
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
