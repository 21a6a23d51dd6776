#pragma once
// Short-lived job threads and the bounded queue a warp keeps them in. Every job gets a thread
// of its own that ends when the job returns; the caller keeps at most one live job per slot
// and retires them through WaitForOldestJob or WaitForFinishedJob, which also hand the user's
// cancel on to the jobs and pass their progress to the main frame.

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
    // Whether the work has returned, without waiting.
    bool IsDone() const { return m_done.IsSet(); }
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
    // An event set each time the work has returned, after IsDone turned true; given before
    // Start, and it must outlive the work.
    void SetFinishedEvent(ov::Event* finished) { m_finished = finished; }

    virtual void OnThreadStart() = 0;
    virtual void Run() = 0;

private:
    static void ActiveObjectThreadProc(ActiveObject* object);

    std::thread m_thread;
    uint32_t m_threadId = 0;
    bool m_hasThread = false;
    ov::Event m_done{ov::Event::Mode::ManualReset};
    ov::Event* m_finished = nullptr;
};

// Runs one callable of no arguments once, on a thread of its own that starts as soon as the
// object is whole. When the system cannot give a thread, the callable runs on the constructing
// thread before the constructor returns, so that no job is silently lost.
template <class Callable>
class AutoActiveObject : public ActiveObject {
public:
    explicit AutoActiveObject(const Callable& job, ov::Event* finished = nullptr)
        : m_job(job)
    {
        SetFinishedEvent(finished);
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

// The same for whichever job of the queue has returned first, so that one long job does not
// hold back the slots of those that ended after it: every job of the queue must set `finished`
// (an auto-reset event) when it has returned. The polls keep their 100 ms pace across calls
// through `nextPoll` (the time of the next one; a default value sets it 100 ms after the first
// wait), also where every call returns sooner. Answers the position the job had in the queue, or -1 when
// the queue is empty.
int WaitForFinishedJob(JobWaitContext& context, ov::Event& finished,
                       std::chrono::steady_clock::time_point& nextPoll);

namespace ov::warp_test {
// Makes the next `count` thread starts fail as the system would (0 stops it). For tests.
void FailThreadStarts(int count);
}  // namespace ov::warp_test
