#pragma once

#include <QHash>
#include <QString>

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <utility>

namespace kit {

/// A small in-memory cache of values by text key, safe to use from any thread. It may drop
/// any entry at any time (here: the least recently used one once the count limit is
/// reached), so every reader must be ready to fall back to the source of the value.
template <class V> class MemoryCache {
public:
    /// `countLimit` 0 means no limit.
    explicit MemoryCache(std::size_t countLimit = 0) : m_countLimit(countLimit) {}
    MemoryCache(const MemoryCache&) = delete;
    MemoryCache& operator=(const MemoryCache&) = delete;

    /// The value under `key`, or nothing.
    std::optional<V> object(const QString& key) {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(key);
        if (it == m_entries.end())
            return std::nullopt;
        m_order.splice(m_order.end(), m_order, it->second);
        return it->first;
    }

    void setObject(const QString& key, V value) {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(key);
        if (it != m_entries.end()) {
            it->first = std::move(value);
            m_order.splice(m_order.end(), m_order, it->second);
            return;
        }
        m_order.push_back(key);
        m_entries.insert(key, {std::move(value), std::prev(m_order.end())});
        while (m_countLimit > 0 && std::size_t(m_entries.size()) > m_countLimit) {
            m_entries.remove(m_order.front());
            m_order.pop_front();
        }
    }

    void removeObject(const QString& key) {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(key);
        if (it == m_entries.end())
            return;
        m_order.erase(it->second);
        m_entries.erase(it);
    }

    void removeAllObjects() {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
        m_order.clear();
    }

    std::size_t count() const {
        std::lock_guard lock(m_mutex);
        return std::size_t(m_entries.size());
    }

private:
    using Order = std::list<QString>;
    mutable std::mutex m_mutex;
    std::size_t m_countLimit;
    Order m_order; ///< least recently used first
    QHash<QString, std::pair<V, typename Order::iterator>> m_entries;
};

} // namespace kit
