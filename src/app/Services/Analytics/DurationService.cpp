/*
 * Keeps one start time per name and works out the elapsed seconds only when asked, so a running
 * timer needs no work between calls.
 */
#include "Services/Analytics/DurationService.h"

#include "App/AppRoot.h"

DurationService& DurationService::shared() {
    return AppRoot::current().service<DurationService>();
}

DurationService::DurationService(Clock clock) : m_clock(std::move(clock)) {}

void DurationService::start(const std::optional<QString>& name) {
    if (!name)
        return;
    std::lock_guard lock(m_mutex);
    m_startingTimes.insert(*name, m_clock());
}

double DurationService::duration(const std::optional<QString>& name) const {
    if (!name)
        return 0;
    std::lock_guard lock(m_mutex);
    return durationLocked(*name);
}

double DurationService::stop(const std::optional<QString>& name) {
    if (!name)
        return 0;
    std::lock_guard lock(m_mutex);
    // Read before the removal and under the same lock, so no start from another thread can slip in
    // between.
    const double seconds = durationLocked(*name);
    m_startingTimes.remove(*name);
    return seconds;
}

// The caller holds m_mutex, which is not recursive and must not be locked again here. A start 1500
// ms ago gives 1.5.
double DurationService::durationLocked(const QString& name) const {
    const auto found = m_startingTimes.constFind(name);
    if (found == m_startingTimes.constEnd())
        return 0;
    return std::chrono::duration<double>(m_clock() - *found).count();
}
