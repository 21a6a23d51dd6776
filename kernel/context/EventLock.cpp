#include "context/EventLock.h"

CEventLock::CEventLock()
    : m_event(ov::Event::Mode::AutoReset, false)
{
}

CEventLock::~CEventLock() = default;

void CEventLock::LockWaiting()
{
    // A closed lock stays taken by its closer and lends itself to everyone.
    while (!m_closed.load(std::memory_order_acquire)) {
        if (m_state.exchange(kContended, std::memory_order_acquire) == kFree)
            return;
        // A signal left over from an earlier release only costs one more look at the state.
        m_event.Wait();
    }
    // Passed on to the next thread asleep on it.
    m_event.Set();
}

bool CEventLock::Lock(std::chrono::milliseconds timeout)
{
    int free = kFree;
    if (m_state.compare_exchange_strong(free, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
        return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_closed.load(std::memory_order_acquire)) {
        if (m_state.exchange(kContended, std::memory_order_acquire) == kFree)
            return true;
        // Given up, the state stays contended: the holder's release then signals the event
        // once more than needed, which the next waiter takes as one more look at the state.
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        m_event.WaitFor(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    }
    m_event.Set();
    return true;
}

void CEventLock::Close()
{
    if (m_closed)
        return;
    Lock();
    m_closed = true;
    // Threads asleep on the event wake to find it closed.
    m_event.Set();
}
