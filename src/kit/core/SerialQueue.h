#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kit {

/// A named queue that runs its blocks one after another on a worker thread of its own.
class SerialQueue {
public:
    explicit SerialQueue(QString name);
    ~SerialQueue(); ///< Runs what is queued, then stops the worker.

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& name() const { return m_name; }

    /// Queues fn and returns at once.
    void async(std::function<void()> fn);
    /// Runs fn on the queue and waits for it; inline when called from this queue.
    void sync(const std::function<void()>& fn);
    /// True when the calling thread is this queue's worker.
    bool isCurrent() const;

private:
    void run();

    QString m_name;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_blocks;
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace kit
