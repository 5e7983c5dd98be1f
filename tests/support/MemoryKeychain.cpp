/*
 * Keeps items in a hash under one mutex, with the availability switch and call counters as atomics
 * outside it.
 */
#include "support/MemoryKeychain.h"

kit::Keychain::ReadResult MemoryKeychain::read(const QString& service, const QString& account) {
    // Counted before anything else, so reads that fail are included.
    ++m_reads;
    std::function<void()> hook;
    {
        // The hook is copied under the lock but run outside it, so a hook that blocks does not
        // hold up other threads' calls.
        std::lock_guard lock(m_mutex);
        hook = m_readHook;
    }
    if (hook)
        hook();
    // Checked after the hook, so a switch made while the hook runs applies to this read.
    if (!m_available)
        return {ReadStatus::Unavailable, {}};
    std::lock_guard lock(m_mutex);
    const auto it = m_items.constFind({service, account});
    if (it == m_items.constEnd())
        return {ReadStatus::NotFound, {}};
    return {ReadStatus::Found, *it};
}

bool MemoryKeychain::write(const QString& service, const QString& account,
                           const QByteArray& value) {
    ++m_writes;
    if (!m_available)
        return false;
    std::lock_guard lock(m_mutex);
    m_items.insert({service, account}, value);
    return true;
}

bool MemoryKeychain::remove(const QString& service, const QString& account) {
    if (!m_available)
        return false;
    std::lock_guard lock(m_mutex);
    // Removing an item that is not there still returns true.
    m_items.remove({service, account});
    return true;
}

void MemoryKeychain::setReadHook(std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_readHook = std::move(hook);
}

int MemoryKeychain::itemCount() const {
    std::lock_guard lock(m_mutex);
    return int(m_items.size());
}
