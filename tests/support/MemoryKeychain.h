#pragma once

#include "kit/security/Keychain.h"

#include <QHash>
#include <QPair>

#include <atomic>
#include <functional>
#include <mutex>

/// A keychain that keeps its items in memory only. It can be switched to behave like a
/// keychain that cannot be reached.
class MemoryKeychain : public kit::Keychain {
public:
    ReadResult read(const QString& service, const QString& account) override;
    bool write(const QString& service, const QString& account, const QByteArray& value) override;
    bool remove(const QString& service, const QString& account) override;

    /// While unavailable every call fails and the items stay as they are.
    void setAvailable(bool available) { m_available = available; }

    /// Runs at the start of every read, outside the keychain's lock (tests use it to line
    /// threads up).
    void setReadHook(std::function<void()> hook);

    int itemCount() const;
    int readCount() const { return m_reads; }
    int writeCount() const { return m_writes; }

private:
    mutable std::mutex m_mutex;
    QHash<QPair<QString, QString>, QByteArray> m_items;
    std::function<void()> m_readHook;
    std::atomic<bool> m_available{true};
    std::atomic<int> m_reads{0};
    std::atomic<int> m_writes{0};
};
