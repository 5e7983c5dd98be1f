/*
 * Delivers levelled log lines to registered sinks through one process-wide writer. Level and area
 * tests come first; a line that passes goes straight to the sinks if it is an error, otherwise
 * into a shared queue drained on the LogWriter's serial queue or, when none lives, on the logging
 * thread. An error can therefore reach a sink before earlier lines that are still queued. Plain
 * system lines skip the tests and the queue, and of the registered callbacks reach just their own
 * observers.
 */
#include "kit/core/Log.h"

#include "kit/core/SerialQueue.h"
#include "kit/core/SystemLog.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <syslog.h>

namespace kit {

namespace {

struct Line {
    Log::Level level;
    QString text;
};

class Writer {
public:
    // Never destroyed: lines may be written while the process exits. It has no thread of
    // its own: a live LogWriter's queue writes the lines, else the thread that logs them.
    static Writer& instance() {
        static Writer* writer = new Writer;
        return *writer;
    }

    /// Errors synchronously, the rest through the writer's queue when one lives.
    void write(Log::Level level, const QString& text) {
        if (level == Log::Level::Error)
            deliver(level, text);
        else
            enqueue(level, text);
    }

    void enqueue(Log::Level level, const QString& text) {
        bool inline_ = false;
        {
            std::lock_guard lock(m_queueMutex);
            m_queue.push_back({level, text});
            ++m_enqueued;
            // The drain is posted while the mutex is held, so once setBackground has returned no
            // thread still uses the queue that was set before.
            if (m_background)
                m_background->async([this] { drain(); });
            else
                inline_ = true;
        }
        if (inline_)
            drain();
    }

    void deliver(Log::Level level, const QString& text, bool systemLine = false) {
        std::lock_guard lock(m_sinkMutex);
        for (auto& [id, sink] : m_sinks)
            if (sink.systemLine == systemLine)
                sink.fn(level, text);
    }

    void flush() {
        std::unique_lock lock(m_queueMutex);
        // The target is fixed here, so lines queued during the wait do not prolong it: with 5
        // queued and 3 written, it returns once the written count reaches 5. A sink must not flush
        // while it handles a queued line, since that line is not counted until the sinks return.
        const auto target = m_enqueued;
        m_done.wait(lock, [&] { return m_written >= target; });
    }

    int add(Log::Sink sink, bool systemLine = false) {
        std::lock_guard lock(m_sinkMutex);
        // Ids start at 1 and are not reused after a removal, so 0 never names a sink.
        m_sinks.emplace(++m_nextId, Registered{std::move(sink), systemLine});
        return m_nextId;
    }
    // Waits for a delivery running on another thread, so the sink is not called again once this
    // returns. An unknown id changes nothing.
    void remove(int id) {
        std::lock_guard lock(m_sinkMutex);
        m_sinks.erase(id);
    }

    /// Lines go through `queue` from now on (null: on the thread that logs them again).
    void setBackground(SerialQueue* queue) {
        std::lock_guard lock(m_queueMutex);
        m_background = queue;
    }

    std::atomic<int> maximumLevel{static_cast<int>(Log::Level::Debug)};

private:
    Writer() = default;

    /// Writes the queued lines in order. The drain lock (recursive, so a sink may log) keeps
    /// two threads that drain at once from interleaving.
    void drain() {
        std::lock_guard drainLock(m_drainMutex);
        for (;;) {
            Line line;
            {
                std::lock_guard lock(m_queueMutex);
                if (m_queue.empty())
                    return;
                line = std::move(m_queue.front());
                m_queue.pop_front();
            }
            // The queue mutex is free here, so other threads can go on adding lines while a slow
            // sink runs.
            deliver(line.level, line.text);
            {
                std::lock_guard lock(m_queueMutex);
                // Counted only after the sinks have returned, so that flush does not end while the
                // line is still being written.
                ++m_written;
            }
            m_done.notify_all();
        }
    }

    // Guards the queue, both counts and the background pointer.
    std::mutex m_queueMutex;
    std::condition_variable m_done;
    std::deque<Line> m_queue;
    quint64 m_enqueued = 0;
    quint64 m_written = 0;
    SerialQueue* m_background = nullptr;
    std::recursive_mutex m_drainMutex;

    // Guards the sinks and the id counter. Recursive, because a sink that logs an error re-enters
    // deliver on the same thread.
    std::recursive_mutex m_sinkMutex;
    struct Registered {
        Log::Sink fn;
        bool systemLine;
    };
    std::map<int, Registered> m_sinks;
    int m_nextId = 0;
};

int syslogPriority(Log::Level level) {
    switch (level) {
    case Log::Level::Error:
        return LOG_ERR;
    case Log::Level::Warning:
        return LOG_WARNING;
    case Log::Level::Information:
        return LOG_INFO;
    case Log::Level::Debug:
        return LOG_DEBUG;
    }
    return LOG_INFO;
}

} // namespace

// The QtInfoMsg threshold leaves debug off until a logging rule turns it on.
Log::Category::Category(const char* name)
    : m_category(std::make_unique<QLoggingCategory>(name, QtInfoMsg)) {}

// Defined here because the header only forward-declares QLoggingCategory, and destroying the
// unique_ptr needs the complete type.
Log::Category::~Category() = default;

const char* Log::Category::name() const {
    return m_category->categoryName();
}

bool Log::Category::isDebugEnabled() const {
    return m_category->isDebugEnabled();
}

void Log::Category::debug(const QString& line) const {
    // Tested here because write would still let the line through when the maximum level is Debug.
    if (isDebugEnabled())
        write(Level::Debug, line);
}

void Log::Category::write(Level level, const QString& line) const {
    const QString text = QString::fromLatin1(name()) + QStringLiteral(": ") + line;
    auto& writer = Writer::instance();
    if (level != Level::Debug) {
        Log::write(level, text);
        return;
    }
    // An area's debug detail that the rules turned on is written whatever the maximum level;
    // otherwise the maximum level decides (the rule of the lines of no area does not apply).
    if (isDebugEnabled() || static_cast<int>(level) <= writer.maximumLevel.load())
        writer.write(level, text);
}

#define KIT_LOG_CATEGORY(function, area)                                                           \
    const Log::Category& Log::function() {                                                         \
        static const Category category(area);                                                      \
        return category;                                                                           \
    }
KIT_LOG_CATEGORY(store, "store")
KIT_LOG_CATEGORY(net, "net")
KIT_LOG_CATEGORY(sync, "sync")
KIT_LOG_CATEGORY(ui, "ui")
KIT_LOG_CATEGORY(audio, "audio")
KIT_LOG_CATEGORY(download, "download")
KIT_LOG_CATEGORY(general, "general")
#undef KIT_LOG_CATEGORY

void Log::write(Level level, const QString& line) {
    auto& writer = Writer::instance();
    // Levels grow with detail: at a maximum of Information (2) a Warning (1) passes and a Debug
    // (3) needs the general switch. Error is 0, so no maximum drops it.
    if (static_cast<int>(level) > writer.maximumLevel.load() &&
        !(level == Level::Debug && general().isDebugEnabled()))
        return;
    writer.write(level, line);
}

void Log::system(const QString& line) {
    const QByteArray utf8 = line.toUtf8();
    SystemLog::shared().send(LOG_NOTICE, line);
    std::fprintf(stderr, "%s\n", utf8.constData());
    Writer::instance().deliver(Level::Information, line, /*systemLine=*/true);
}

int Log::addSystemObserver(std::function<void(const QString&)> observer) {
    return Writer::instance().add(
        [observer = std::move(observer)](Level, const QString& text) { observer(text); },
        /*systemLine=*/true);
}

void Log::setMaximumLevel(Level level) {
    Writer::instance().maximumLevel = static_cast<int>(level);
}

int Log::addSink(Sink sink) {
    return Writer::instance().add(std::move(sink));
}
void Log::removeSink(int id) {
    Writer::instance().remove(id);
}

// The time shown is taken when the sink runs, so a line that waited in the queue carries its
// writing time.
int Log::addConsoleSink() {
    return addSink([](Level level, const QString& text) {
        // The three texts go into one arg call, which fills the places in a single pass, so a "%1"
        // inside the line itself stays as it is.
        const QByteArray out =
            QStringLiteral("%1 [%2] %3")
                .arg(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")),
                     levelName(level), text)
                .toUtf8();
        std::fprintf(stderr, "%s\n", out.constData());
    });
}

int Log::addSystemLogSink() {
    return addSink([](Level level, const QString& text) {
        SystemLog::shared().send(syslogPriority(level), text);
    });
}

void Log::flush() {
    Writer::instance().flush();
}

LogWriter::LogWriter() : m_queue(std::make_unique<SerialQueue>(QStringLiteral("kit.log"))) {
    Writer::instance().setBackground(m_queue.get());
}

LogWriter::~LogWriter() {
    // Detached first, so that no further drain is posted to the queue while it is being destroyed.
    Writer::instance().setBackground(nullptr);
    m_queue.reset(); // writes what was queued
}

QString Log::levelName(Level level) {
    switch (level) {
    case Level::Error:
        return QStringLiteral("ERROR");
    case Level::Warning:
        return QStringLiteral("WARNING");
    case Level::Information:
        return QStringLiteral("INFO");
    case Level::Debug:
        return QStringLiteral("DEBUG");
    }
    return {};
}

} // namespace kit
