#include "context/ProgressClock.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

namespace ov {

int64_t TickCountMs()
{
    // The coarse monotonic clock: millisecond gates need no finer tick, and the precise clock
    // costs several times more.
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0)
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

alignas(64) std::atomic<int64_t> ProgressClock::s_nowMs{ProgressClock::kNotRefreshed};

namespace {

// The refreshing thread and its users. The thread is joined when the last user goes; one that
// still runs at exit (a progress never ended) only ever touches the refresher, which is never
// destroyed, and the shared reading.
class ClockRefresher {
public:
    void Acquire(std::atomic<int64_t>& nowMs)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_users++ != 0)
            return;
        nowMs.store(TickCountMs(), std::memory_order_relaxed);
        m_thread = std::thread([this, &nowMs, run = m_run] { Run(nowMs, run); });
    }

    // `notRefreshed` goes into the reading once the thread can no longer overwrite it.
    void Release(std::atomic<int64_t>& nowMs, int64_t notRefreshed)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_users == 0 || --m_users != 0)
            return;
        StopLocked(lock);
        if (m_users == 0)
            nowMs.store(notRefreshed, std::memory_order_relaxed);
    }

private:
    // Runs until StopLocked ends run `run`: a later Acquire may start the next run while this
    // one is still being joined.
    void Run(std::atomic<int64_t>& nowMs, uint64_t run)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        while (m_run == run) {
            nowMs.store(TickCountMs(), std::memory_order_relaxed);
            m_wake.wait_for(lock, std::chrono::milliseconds(1));
        }
    }

    void StopLocked(std::unique_lock<std::mutex>& lock)
    {
        if (!m_thread.joinable())
            return;
        ++m_run;
        m_wake.notify_all();
        std::thread thread = std::move(m_thread);
        lock.unlock();
        thread.join();
        lock.lock();
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::thread m_thread;
    int m_users = 0;
    uint64_t m_run = 0;
};

ClockRefresher& Refresher()
{
    static ClockRefresher* const refresher = new ClockRefresher;
    return *refresher;
}

}  // namespace

void ProgressClock::Acquire()
{
    Refresher().Acquire(s_nowMs);
}

void ProgressClock::Release()
{
    Refresher().Release(s_nowMs, kNotRefreshed);
}

}  // namespace ov
