/*
 * Keeps one process-wide pointer to the live pool: the constructor claims it, the destructor
 * clears it, and the static calls reach the threads through it.
 */
#include "kit/core/CpuPool.h"

#include <QThreadPool>
#include <QtGlobal>

#include <atomic>

namespace kit {

namespace {
std::atomic<CpuPool*> g_live = nullptr;
}

struct CpuPool::Private {
    QThreadPool pool;
};

CpuPool::CpuPool(int threads) : d(std::make_unique<Private>()) {
    if (threads > 0)
        d->pool.setMaxThreadCount(threads);
    d->pool.setObjectName(QStringLiteral("kit.cpu"));
    CpuPool* expected = nullptr;
    // The exchange succeeds only while the pointer is null, so of two pools made at once just one
    // claims it.
    if (!g_live.compare_exchange_strong(expected, this))
        qFatal("CpuPool: a CPU pool lives already");
}

CpuPool::~CpuPool() {
    // Work given meanwhile still runs; waitForDone also ends the pool's threads.
    d->pool.waitForDone();
    g_live.store(nullptr);
    // Catches work queued between the end of the first wait and the clearing of the pointer.
    d->pool.waitForDone();
}

bool CpuPool::waitForDone(int timeoutMilliseconds) {
    CpuPool* live = g_live.load();
    return !live || live->d->pool.waitForDone(timeoutMilliseconds);
}

bool CpuPool::isLive() {
    return g_live.load() != nullptr;
}

void CpuPool::start(std::function<void()> fn) {
    CpuPool* live = g_live.load();
    if (!live)
        qFatal("CpuPool: no CPU pool lives (its owner makes one before giving it work)");
    live->d->pool.start(std::move(fn));
}

} // namespace kit
