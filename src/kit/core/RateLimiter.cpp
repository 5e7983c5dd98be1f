/*
 * Records under a mutex when each name was last accepted, to refuse early repeats.
 */
#include "kit/core/RateLimiter.h"

namespace kit {

RateLimiter& RateLimiter::shared() {
    static RateLimiter limiter;
    return limiter;
}

bool RateLimiter::execute(const QString& name, double limitSeconds,
                          const std::function<void()>& fn) {
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(m_mutex);
        auto it = m_lastRun.constFind(name);
        if (it != m_lastRun.constEnd() &&
            now - *it < std::chrono::duration<double>(limitSeconds))
            return false;
        // Refused calls never get here, so they don't extend the wait: with limit 2, a run at 10
        // refuses 11.5 and allows 12.
        m_lastRun.insert(name, now);
    }
    // Runs unlocked, so fn may use this limiter itself.
    fn();
    return true;
}

void RateLimiter::reset(const QString& name) {
    std::lock_guard lock(m_mutex);
    m_lastRun.remove(name);
}

void RateLimiter::resetAll() {
    std::lock_guard lock(m_mutex);
    m_lastRun.clear();
}

} // namespace kit
