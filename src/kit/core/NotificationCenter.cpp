/*
 * Keeps a mutex-guarded list of observers and calls the matching ones synchronously. Registering
 * puts a shared entry in the list and hands back a token; resetting the token takes the entry out.
 * A post copies the matches under the lock and calls them after releasing it.
 */
#include "kit/core/NotificationCenter.h"

#include "kit/core/MainQueue.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace kit {

struct Observation::Entry {
    QString name;
    const void* object;
    NotificationCenter::Handler fn;
    std::atomic<bool> alive{true};
};

void Observation::reset() {
    if (m_entry && m_center)
        m_center->remove(m_entry);
    m_entry.reset();
    m_center = nullptr;
}

Observation& Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        reset();
        m_entry = std::move(other.m_entry);
        m_center = std::exchange(other.m_center, nullptr);
    }
    return *this;
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

Observation NotificationCenter::addObserver(const QString& name, const void* object, Handler fn) {
    auto entry = std::make_shared<Observation::Entry>();
    entry->name = name;
    entry->object = object;
    entry->fn = std::move(fn);
    std::lock_guard lock(m_mutex);
    m_entries.push_back(entry);
    return Observation(entry, this);
}

void NotificationCenter::remove(const std::shared_ptr<Observation::Entry>& entry) {
    // Cleared before the list is touched, so a delivery that already copied this entry skips it if
    // its turn has not come.
    entry->alive = false;
    std::lock_guard lock(m_mutex);
    m_entries.erase(std::remove(m_entries.begin(), m_entries.end(), entry), m_entries.end());
}

void NotificationCenter::post(const QString& name, const void* object,
                              const QVariantMap& userInfo) {
    post(Notification{name, object, userInfo});
}

void NotificationCenter::post(const Notification& notification) {
    // Handlers run from this copy with the mutex free, because adding or removing an observer
    // locks the same non-recursive mutex. One added meanwhile waits for the next post.
    std::vector<std::shared_ptr<Observation::Entry>> targets;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& e : m_entries) {
            if ((e->name.isEmpty() || e->name == notification.name) &&
                (!e->object || e->object == notification.object))
                targets.push_back(e);
        }
    }
    for (const auto& e : targets) {
        if (e->alive)
            e->fn(notification);
    }
}

void NotificationCenter::postOnMain(Notification notification) {
    // On the main thread the handlers have run when this returns; elsewhere the queued call
    // carries its own notification.
    if (main::isMainThread()) {
        post(notification);
        return;
    }
    main::async([this, n = std::move(notification)] { post(n); });
}

} // namespace kit
