/*
 * Turns kernel memory-pressure signals into LowMemoryNotification. Starting clears an earlier
 * watch, tries a stall trigger and falls back to cgroup counters; the source that worked is
 * recorded and decides the result. Both routes end in the same static post, which goes through the
 * default notification center to the main thread.
 */
#include "kit/core/MemoryPressure.h"

#include "kit/core/Log.h"
#include "kit/core/NotificationCenter.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QSocketNotifier>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace kit {

MemoryPressureMonitor::MemoryPressureMonitor(QObject* parent) : QObject(parent) {}

MemoryPressureMonitor::~MemoryPressureMonitor() {
    stop();
}

void releaseFreeMemory() {
    malloc_trim(0);
}

void MemoryPressureMonitor::postLowMemoryNotification() {
    NotificationCenter::defaultCenter().postOnMain(
        Notification{LowMemoryNotification, nullptr, {}});
}

bool MemoryPressureMonitor::start(int stallMilliseconds) {
    stop();
    if (startPressureStall(stallMilliseconds))
        m_source = Source::PressureStall;
    else if (startCgroupEvents())
        m_source = Source::CgroupEvents;
    return m_source != Source::None;
}

void MemoryPressureMonitor::stop() {
    // The notifier goes before the descriptor is closed, so it never watches a number the system
    // may already have reused.
    m_notifier.reset();
    m_watcher.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_source = Source::None;
}

bool MemoryPressureMonitor::startPressureStall(int stallMilliseconds) {
    const int fd = ::open("/proc/pressure/memory", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Unprivileged triggers need a window that is a multiple of two seconds.
    const QByteArray trigger = QByteArrayLiteral("some ") +
                               QByteArray::number(qint64(stallMilliseconds) * 1000) +
                               QByteArrayLiteral(" 2000000");
    // The length includes the terminating null. With 150 ms the text is "some 150000 2000000", in
    // microseconds; if the write fails, start goes on to the cgroup route.
    if (::write(fd, trigger.constData(), size_t(trigger.size()) + 1) < 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    // A fired trigger arrives as a priority event, which Qt reports through the Exception type,
    // not Read.
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Exception);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [] {
        Log::information(QStringLiteral("Memory pressure: dropping caches"));
        postLowMemoryNotification();
    });
    return true;
}

bool MemoryPressureMonitor::startCgroupEvents() {
    QFile cgroup(QStringLiteral("/proc/self/cgroup"));
    if (!cgroup.open(QIODevice::ReadOnly))
        return false;
    QString path;
    for (const QByteArray& line : cgroup.readAll().split('\n'))
        if (line.startsWith("0::"))
            path = QString::fromUtf8(line.mid(3)).trimmed();
    if (path.isEmpty() || path.contains(QLatin1String("..")))
        return false;
    m_eventsPath = QStringLiteral("/sys/fs/cgroup") + path + QStringLiteral("/memory.events");
    if (!QFile::exists(m_eventsPath))
        return false;
    // Takes the current total as the baseline without posting, so events counted before the start
    // raise no notice.
    readCgroupEvents(false);
    m_watcher = std::make_unique<QFileSystemWatcher>(QStringList{m_eventsPath});
    connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, this,
            [this] { readCgroupEvents(true); });
    return true;
}

void MemoryPressureMonitor::readCgroupEvents(bool post) {
    QFile events(m_eventsPath);
    if (!events.open(QIODevice::ReadOnly))
        return;
    qint64 count = 0;
    // The counters are cumulative, so their sum is compared with the last one: high 3, max 1 and
    // oom 0 give 4, and a later 5 posts. Names must match exactly, so oom_kill is not added.
    for (const QByteArray& line : events.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2 && (parts[0] == "high" || parts[0] == "max" || parts[0] == "oom"))
            count += parts[1].toLongLong();
    }
    const bool raised = count > m_lastEventCount;
    m_lastEventCount = count;
    if (post && raised) {
        Log::information(QStringLiteral("Memory pressure: dropping caches"));
        postLowMemoryNotification();
    }
}

} // namespace kit
