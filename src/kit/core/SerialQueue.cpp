#include "kit/core/SerialQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>
#include <future>
#include <optional>

namespace kit {

namespace {

/// One queued block, delivered as an event to the queue's context object.
class BlockEvent : public QEvent {
public:
    static QEvent::Type eventType() {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    BlockEvent(std::function<void()> fn, std::optional<quint64> generation)
        : QEvent(eventType()), block(std::move(fn)), generation(generation) {}

    std::function<void()> block;
    /// Dropped unrun when the queue's generation has moved on; none: runs whatever happens.
    std::optional<quint64> generation;
};

} // namespace

struct SerialQueue::Worker : QThread {
    /// Lives on the worker thread; runs the blocks delivered to it.
    class Context : public QObject {
    public:
        explicit Context(Worker* worker) : m_worker(worker) {}
        bool event(QEvent* e) override {
            if (e->type() != BlockEvent::eventType())
                return QObject::event(e);
            auto* block = static_cast<BlockEvent*>(e);
            if (!block->generation || *block->generation == m_worker->generation.load())
                block->block();
            m_worker->queued.fetch_sub(1);
            return true;
        }

    private:
        Worker* m_worker;
    };

    Worker() : context(this) { context.moveToThread(this); }

    void run() override {
        exec();
        // What was queued before (or while) the queue stopped still runs.
        while (queued.load() > 0)
            QCoreApplication::sendPostedEvents(&context, BlockEvent::eventType());
        context.moveToThread(nullptr);
    }

    void post(std::function<void()> fn, bool discardable = true) {
        queued.fetch_add(1);
        const auto stamp = discardable ? std::optional(generation.load()) : std::nullopt;
        QCoreApplication::postEvent(&context, new BlockEvent(std::move(fn), stamp));
    }

    Context context;
    std::atomic<int> queued = 0;
    /// Moves on with discardPending: blocks of an earlier generation are dropped unrun.
    std::atomic<quint64> generation = 0;
};

SerialQueue::SerialQueue(QString name)
    : m_name(std::move(name)), m_worker(std::make_unique<Worker>()) {
    m_worker->setObjectName(m_name);
    m_worker->start();
}

SerialQueue::~SerialQueue() {
    // The quit call is queued behind what is queued now, so that runs first.
    m_worker->post([worker = m_worker.get()] { worker->quit(); }, /*discardable=*/false);
    m_worker->wait();
}

void SerialQueue::async(std::function<void()> fn) {
    m_worker->post(std::move(fn));
}

void SerialQueue::sync(const std::function<void()>& fn) {
    if (isCurrent()) {
        fn();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    async([&] {
        try {
            fn();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

bool SerialQueue::isCurrent() const {
    return QThread::currentThread() == m_worker.get();
}

void SerialQueue::discardPending() {
    m_worker->generation.fetch_add(1);
}

QObject* SerialQueue::context() const {
    return &m_worker->context;
}

QThread* SerialQueue::thread() const {
    return m_worker.get();
}

} // namespace kit
