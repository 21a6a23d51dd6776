#include "context/EventLock.h"

CEventLock::CEventLock()
    : m_event(ov::Event::Mode::AutoReset, true)
{
}

CEventLock::~CEventLock() = default;

void CEventLock::Lock()
{
    if (!m_closed)
        m_event.Wait();
}

bool CEventLock::Lock(std::chrono::milliseconds timeout)
{
    return m_closed || m_event.WaitFor(timeout);
}

bool CEventLock::TryLock()
{
    return m_closed || m_event.TryWait();
}

void CEventLock::Unlock()
{
    if (!m_closed)
        m_event.Set();
}

void CEventLock::Close()
{
    if (m_closed)
        return;
    m_event.Wait();
    m_closed = true;
}
