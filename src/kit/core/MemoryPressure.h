#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QFileSystemWatcher;
class QSocketNotifier;

namespace kit {

/// The notice that the system is short of memory: caches that can be rebuilt drop their
/// entries. Posted on the main thread with no object and no payload.
inline const QString LowMemoryNotification = QStringLiteral("kit.LowMemoryNotification");

/// Hands the heap's free pages back to the system (every thread's heap). For the end of a
/// large one-time piece of work whose temporary allocations are gone: the allocator keeps
/// freed memory for reuse, and the process would go on holding it. Any thread.
void releaseFreeMemory();

/// Watches the kernel's memory-pressure information and posts LowMemoryNotification.
///
/// Where the kernel offers pressure stall information, a trigger on /proc/pressure/memory
/// fires when tasks stall on memory for `stallMilliseconds` within a two-second window;
/// otherwise the "high", "max" and "oom" counters of the process's cgroup (v2) file
/// memory.events are watched. Without either, nothing is posted. Runs on the thread that
/// starts it (the main thread), through its event loop.
class MemoryPressureMonitor : public QObject {
    Q_OBJECT
public:
    explicit MemoryPressureMonitor(QObject* parent = nullptr);
    ~MemoryPressureMonitor() override;

    enum class Source { None, PressureStall, CgroupEvents };

    /// Starts watching; false (and Source::None) when the system offers neither source.
    bool start(int stallMilliseconds = 150);
    void stop();
    Source source() const { return m_source; }

    /// Posts LowMemoryNotification on the main thread (what the monitor does on pressure;
    /// tests call it directly).
    static void postLowMemoryNotification();

private:
    bool startPressureStall(int stallMilliseconds);
    bool startCgroupEvents();
    void readCgroupEvents(bool post);

    Source m_source = Source::None;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    QString m_eventsPath;
    qint64 m_lastEventCount = 0;
};

} // namespace kit
