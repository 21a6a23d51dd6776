#pragma once
// A plain lock on one auto-reset event, created free. Unlike a mutex it may be released by
// another thread than the one that took it.

#include <atomic>
#include <chrono>

#include "platform/Event.h"

class CEventLock {
public:
    CEventLock();
    CEventLock(const CEventLock&) = delete;
    CEventLock& operator=(const CEventLock&) = delete;
    ~CEventLock();

    // Waits without time-out.
    void Lock()
    {
        int free = kFree;
        if (!m_state.compare_exchange_strong(free, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
            LockWaiting();
    }
    // Waits at most the given time; true when the lock was taken.
    bool Lock(std::chrono::milliseconds timeout);
    // Takes the lock only when it is free at once.
    bool TryLock()
    {
        int free = kFree;
        return m_state.compare_exchange_strong(free, kHeld, std::memory_order_acquire, std::memory_order_relaxed) ||
               m_closed.load(std::memory_order_acquire);
    }
    void Unlock()
    {
        if (m_closed.load(std::memory_order_acquire))
            return;
        // The event is only signalled when a waiter may be asleep on it.
        if (m_state.exchange(kFree, std::memory_order_release) == kContended)
            m_event.Set();
    }
    // Waits until the lock is free and retires it; later Lock calls return at once.
    void Close();
    bool IsClosed() const { return m_closed.load(); }

private:
    // The state word takes a free lock without a system call; the event puts the threads that
    // find it held to sleep. Contended means a thread may be waiting for the event.
    static constexpr int kFree = 0;
    static constexpr int kHeld = 1;
    static constexpr int kContended = 2;
    void LockWaiting();

    std::atomic<int> m_state{kFree};
    ov::Event m_event;
    std::atomic<bool> m_closed{false};
};
