#pragma once

#include <QString>

#include <functional>
#include <memory>

class QObject;
class QThread;

namespace kit {

/// The kit's one worker type: a named thread that runs its blocks one after another, in the
/// order they were queued. The thread runs a Qt event loop, so objects that need one (a
/// network manager, D-Bus jobs, timers) can live on it: they are made on the queue (or moved
/// to `thread()`) and use `context()` as their parent or as the context of their
/// connections and timers.
///
/// The owner stops the queue by destroying it, on any thread but the queue's own: what is
/// queued by then still runs (blocks those blocks queue too), unless `discardPending()` was
/// called first; timers and objects left on the thread stop with it. Every queue has one
/// owner that stops it: a kit object for its own work, or the app's composition root.
class SerialQueue {
public:
    explicit SerialQueue(QString name);
    ~SerialQueue(); ///< Runs what is queued, then stops the worker and waits for it.

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& name() const { return m_name; }

    /// Queues fn and returns at once. Any thread.
    void async(std::function<void()> fn);
    /// Runs fn on the queue and waits for it; inline when called from this queue.
    void sync(const std::function<void()>& fn);
    /// True when the calling thread is this queue's worker.
    bool isCurrent() const;
    /// Drops the blocks queued and not started yet (the one running goes on). Any thread.
    void discardPending();

    /// An object that lives on the queue's thread until the queue stops.
    QObject* context() const;
    /// The queue's thread, for QObject::moveToThread.
    QThread* thread() const;

    struct Worker; ///< internal

private:
    QString m_name;
    std::unique_ptr<Worker> m_worker;
};

} // namespace kit
