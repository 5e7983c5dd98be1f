#pragma once

#include "support/MemoryKeychain.h"

#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

/// Makes the test's keychain answer only when the test lets it, as a locked keyring waiting
/// on an unlock prompt does. Reads on the main thread are counted and never held (holding
/// them would hang the test).
class HeldKeychain {
public:
    explicit HeldKeychain(MemoryKeychain& keychain) : m_keychain(keychain) {
        QThread* main = QThread::currentThread();
        keychain.setReadHook([this, main] {
            ++m_reads;
            if (QThread::currentThread() == main) {
                ++m_mainThreadReads;
                return;
            }
            ++m_holding;
            std::unique_lock lock(m_mutex);
            m_released.wait_for(lock, std::chrono::seconds(30), [this] { return m_open; });
            --m_holding;
        });
    }
    ~HeldKeychain() {
        release();
        QTRY_COMPARE(m_holding.load(), 0); // the hook refers to this object
        m_keychain.setReadHook({});
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_released.notify_all();
    }
    int reads() const { return m_reads; }
    int mainThreadReads() const { return m_mainThreadReads; }

private:
    MemoryKeychain& m_keychain;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_open = false;
    std::atomic<int> m_reads{0};
    std::atomic<int> m_mainThreadReads{0};
    std::atomic<int> m_holding{0};
};
