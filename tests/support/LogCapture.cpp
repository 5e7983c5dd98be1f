/*
 * Gathers log output through two callbacks into one buffer guarded by a mutex, and hands out
 * copies of it. Levelled and system lines are kept in separate lists.
 */
#include "support/LogCapture.h"

#include <mutex>
#include <vector>

using kit::Log;

// Shared with both callbacks, which hold their own reference, so the buffer outlives the capture
// if a callback does.
struct LogCapture::Data {
    struct Line {
        Log::Level level;
        QString text;
    };
    std::mutex mutex;
    std::vector<Line> lines;
    QStringList systemLines;
};

LogCapture::LogCapture() : m_data(std::make_shared<Data>()) {
    m_systemObserver = Log::addSystemObserver([data = m_data](const QString& text) {
        std::lock_guard lock(data->mutex);
        data->systemLines << text;
    });
    m_sink = Log::addSink([data = m_data](Log::Level level, const QString& text) {
        std::lock_guard lock(data->mutex);
        data->lines.push_back({level, text});
    });
}

LogCapture::~LogCapture() {
    Log::removeSink(m_sink);
    Log::removeSink(m_systemObserver);
}

QStringList LogCapture::systemLines() const {
    // Unlike the levelled lines, these are read without a flush.
    std::lock_guard lock(m_data->mutex);
    return m_data->systemLines;
}

QStringList LogCapture::lines() const {
    // The flush must come before the lock: the sink takes the same mutex, so waiting for the
    // writer while holding it could deadlock.
    Log::flush();
    std::lock_guard lock(m_data->mutex);
    QStringList out;
    for (const auto& l : m_data->lines)
        out << Log::levelName(l.level) + QStringLiteral(": ") + l.text;
    return out;
}

QStringList LogCapture::texts(Log::Level level) const {
    Log::flush();
    std::lock_guard lock(m_data->mutex);
    QStringList out;
    for (const auto& l : m_data->lines)
        if (l.level == level)
            out << l.text;
    return out;
}

bool LogCapture::contains(const QString& fragment) const {
    // Searches the "LEVEL: text" form, so a fragment can also match the level name; system lines
    // are not searched.
    for (const auto& line : lines())
        if (line.contains(fragment))
            return true;
    return false;
}

void LogCapture::clear() {
    // Flushing first keeps lines logged before the call from turning up after it.
    Log::flush();
    std::lock_guard lock(m_data->mutex);
    m_data->lines.clear();
    m_data->systemLines.clear();
}
