#pragma once
// Short-lived job threads and the bounded queue a warp keeps them in. Every job gets a thread
// of its own that ends when the job returns; the caller keeps at most one live job per slot
// and retires them oldest first through WaitForOldestJob, which also hands the user's cancel
// on to the jobs and passes their progress to the main frame.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/Event.h"

class CKOR;

// An object that owns one thread and runs its own work on it.
class ActiveObject {
public:
    virtual ~ActiveObject();
    ActiveObject(const ActiveObject&) = delete;
    ActiveObject& operator=(const ActiveObject&) = delete;

    // True once the work has returned (within the time).
    bool WaitFor(std::chrono::milliseconds timeout) { return m_done.WaitFor(timeout); }
    // Waits for the thread to end; nothing when it never started or was joined.
    void Join();
    // Whether the work runs (or ran) on a thread of its own.
    bool HasThread() const { return m_hasThread; }
    uint32_t GetThreadId() const { return m_threadId; }

protected:
    // Creates no thread yet: the derived object starts it once it is whole.
    ActiveObject();
    // Starts the thread on ActiveObjectThreadProc; false when the system refuses a thread.
    bool Start();
    // Runs the work on the calling thread instead, as the thread would.
    void RunHere();

    virtual void OnThreadStart() = 0;
    virtual void Run() = 0;

private:
    static void ActiveObjectThreadProc(ActiveObject* object);

    std::thread m_thread;
    uint32_t m_threadId = 0;
    bool m_hasThread = false;
    ov::Event m_done{ov::Event::Mode::ManualReset};
};

// Runs one callable of no arguments once, on a thread of its own that starts as soon as the
// object is whole. When the system cannot give a thread, the callable runs on the constructing
// thread before the constructor returns, so that no job is silently lost.
template <class Callable>
class AutoActiveObject : public ActiveObject {
public:
    explicit AutoActiveObject(const Callable& job)
        : m_job(job)
    {
        if (!Start())
            RunHere();
    }
    ~AutoActiveObject() override { Join(); }

protected:
    void OnThreadStart() override {}
    void Run() override { m_job(); }

private:
    Callable m_job;
};

// The live jobs of one operation, oldest first; the queue owns them.
using ActiveObjectQueue = std::deque<ActiveObject*>;

// The caller's state that WaitForOldestJob works on.
struct JobWaitContext {
    ActiveObjectQueue& queue;
    // 0 while the operation goes on; the user's cancel ORs 1 into it, a failed job 2.
    std::atomic<int>& cancel;
    CKOR* kor;
    // Percent finished by the jobs and not yet passed on, guarded by `progressLock`.
    double& progressSum;
    std::mutex& progressLock;
};

// Waits for the oldest job in 100 ms steps, polling cancel and passing whole percents of
// progress on while it runs, then joins it, removes it from the queue and deletes it. Nothing
// when the queue is empty.
void WaitForOldestJob(JobWaitContext& context);

namespace ov::warp_test {
// Makes the next `count` thread starts fail as the system would (0 stops it). For tests.
void FailThreadStarts(int count);
}  // namespace ov::warp_test
