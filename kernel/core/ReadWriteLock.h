#pragma once
// The paged memory's reader/writer lock.
//
// Readers share the lock, a writer holds it alone. A writer that waits goes before every reader
// that arrives after it, and when the last holder leaves, one waiting writer is let in before
// all waiting readers, which then enter together. The lock is not re-entrant: a thread that
// holds it releases it before asking for it again, for reading or for writing.

#include <condition_variable>
#include <cstdint>
#include <mutex>

class CReadWriteLock {
public:
    CReadWriteLock() = default;
    CReadWriteLock(const CReadWriteLock&) = delete;
    CReadWriteLock& operator=(const CReadWriteLock&) = delete;

    void LockRead();
    void LockWrite();
    // Releases one hold, a reader's or the writer's.
    void Unlock();

    // n > 0: n readers inside; -1: one writer inside; 0: free.
    int GetState() const;
    int GetWaitingReaders() const;
    int GetWaitingWriters() const;

private:
    // A counting semaphore: Release lets that many waits through, in any order.
    class Semaphore {
    public:
        void Wait();
        void Release(int count);

    private:
        std::mutex m_mutex;
        std::condition_variable m_cv;
        int64_t m_count = 0;
    };

    mutable std::mutex m_section;
    Semaphore m_readers;
    Semaphore m_writers;
    int m_waitingReaders = 0;
    int m_waitingWriters = 0;
    int m_state = 0;
};
