#pragma once
// CZCriticalSection: a re-entrant lock. The thread that holds it may enter it
// again (the out-of-memory path re-enters locks its thread already holds);
// every Enter is matched by one Leave. It also meets the standard Lockable
// requirements, so std::scoped_lock can hold it.
#include <mutex>

class CZCriticalSection {
public:
    CZCriticalSection() = default;
    CZCriticalSection(const CZCriticalSection&) = delete;
    CZCriticalSection& operator=(const CZCriticalSection&) = delete;

    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }

    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return m_mutex.try_lock(); }

private:
    std::recursive_mutex m_mutex;
};
