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
    void Lock();
    // Waits at most the given time; true when the lock was taken.
    bool Lock(std::chrono::milliseconds timeout);
    // Takes the lock only when it is free at once.
    bool TryLock();
    void Unlock();
    // Waits until the lock is free and retires it; later Lock calls return at once.
    void Close();
    bool IsClosed() const { return m_closed.load(); }

private:
    ov::Event m_event;
    std::atomic<bool> m_closed{false};
};
