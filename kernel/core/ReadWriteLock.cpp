#include "core/ReadWriteLock.h"

void CReadWriteLock::Semaphore::Wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return m_count > 0; });
    --m_count;
}

void CReadWriteLock::Semaphore::Release(int count)
{
    if (count <= 0)
        return;
    // Notified under the lock, so that a woken thread that goes on to destroy the lock
    // cannot do so while this notify still runs.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_count += count;
    if (count == 1)
        m_cv.notify_one();
    else
        m_cv.notify_all();
}

void CReadWriteLock::LockRead()
{
    bool wait = false;
    {
        std::lock_guard<std::mutex> lock(m_section);
        // Queue behind a writer that is inside or waiting, so that writers are not starved.
        if (m_state < 0 || m_waitingWriters > 0) {
            ++m_waitingReaders;
            wait = true;
        } else {
            ++m_state;
        }
    }
    // The thread that lets us in has already counted us into the state.
    if (wait)
        m_readers.Wait();
}

void CReadWriteLock::LockWrite()
{
    bool wait = false;
    {
        std::lock_guard<std::mutex> lock(m_section);
        if (m_state == 0) {
            m_state = -1;
        } else {
            ++m_waitingWriters;
            wait = true;
        }
    }
    if (wait)
        m_writers.Wait();
}

void CReadWriteLock::Unlock()
{
    int releaseWriters = 0;
    int releaseReaders = 0;
    {
        std::lock_guard<std::mutex> lock(m_section);
        if (m_state > 0)
            --m_state;
        else if (m_state < 0)
            m_state = 0;
        if (m_state == 0) {
            if (m_waitingWriters > 0) {
                m_state = -1;
                --m_waitingWriters;
                releaseWriters = 1;
            } else if (m_waitingReaders > 0) {
                m_state = m_waitingReaders;
                releaseReaders = m_waitingReaders;
                m_waitingReaders = 0;
            }
        }
    }
    m_writers.Release(releaseWriters);
    m_readers.Release(releaseReaders);
}

int CReadWriteLock::GetState() const
{
    std::lock_guard<std::mutex> lock(m_section);
    return m_state;
}

int CReadWriteLock::GetWaitingReaders() const
{
    std::lock_guard<std::mutex> lock(m_section);
    return m_waitingReaders;
}

int CReadWriteLock::GetWaitingWriters() const
{
    std::lock_guard<std::mutex> lock(m_section);
    return m_waitingWriters;
}
