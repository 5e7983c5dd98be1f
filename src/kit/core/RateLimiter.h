#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <mutex>

namespace kit {

/// Runs a named block at once unless the same name ran less than `limit` seconds ago; a
/// refused call is dropped. Thread-safe; measured on a steady clock.
class RateLimiter {
public:
    static RateLimiter& shared();

    /// Returns true when fn ran.
    bool execute(const QString& name, double limitSeconds, const std::function<void()>& fn);
    /// Forgets when `name` last ran.
    void reset(const QString& name);
    void resetAll();

private:
    std::mutex m_mutex;
    QHash<QString, std::chrono::steady_clock::time_point> m_lastRun;
};

} // namespace kit
