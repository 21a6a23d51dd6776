#include "platform/Event.h"

namespace ov {

Event::Event(Mode mode, bool initiallySet)
    : m_mode(mode)
    , m_signalled(initiallySet)
{
}

void Event::Set()
{
    // Notified under the lock: a woken waiter may destroy the event as soon as it returns
    // (a thread object that waits for its start and then deletes itself), and it cannot
    // return before this lock is released, so the notify never touches a destroyed event.
    std::lock_guard lock(m_mutex);
    m_signalled = true;
    if (m_mode == Mode::AutoReset)
        m_cv.notify_one();
    else
        m_cv.notify_all();
}

void Event::Reset()
{
    std::lock_guard lock(m_mutex);
    m_signalled = false;
}

void Event::Wait()
{
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_signalled; });
    if (m_mode == Mode::AutoReset)
        m_signalled = false;
}

bool Event::WaitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    if (!m_cv.wait_for(lock, timeout, [this] { return m_signalled; }))
        return false;
    if (m_mode == Mode::AutoReset)
        m_signalled = false;
    return true;
}

bool Event::TryWait()
{
    std::lock_guard lock(m_mutex);
    if (!m_signalled)
        return false;
    if (m_mode == Mode::AutoReset)
        m_signalled = false;
    return true;
}

bool Event::IsSet() const
{
    std::lock_guard lock(m_mutex);
    return m_signalled;
}

}  // namespace ov
