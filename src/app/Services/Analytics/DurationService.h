#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

/// Named stopwatch timers, measured on a steady clock so that changes of the wall clock do
/// not bend them. Safe to call from any thread: each operation runs whole under one lock.
class DurationService {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    /// The composition root's service (AppRoot), on the steady clock.
    static DurationService& shared();

    /// A service reading the given clock (tests pass their own).
    explicit DurationService(Clock clock = std::chrono::steady_clock::now);

    /// Starts the timer of that name from now, forgetting any earlier start of the name.
    /// No name: nothing.
    void start(const std::optional<QString>& name);
    /// Seconds since the timer's start; 0 with no name or when the timer is not running.
    double duration(const std::optional<QString>& name) const;
    /// The timer's duration, after which the timer is forgotten; 0 and no change with no
    /// name or when the timer is not running.
    double stop(const std::optional<QString>& name);

private:
    double durationLocked(const QString& name) const;

    const Clock m_clock;
    mutable std::mutex m_mutex;
    QHash<QString, std::chrono::steady_clock::time_point> m_startingTimes;
};
