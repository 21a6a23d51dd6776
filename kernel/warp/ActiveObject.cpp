#include "warp/ActiveObject.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <system_error>

#include "context/Kor.h"
#include "context/MainFrame.h"

namespace {

std::atomic<int> g_failThreadStarts{0};

// Takes one forced failure if any are left.
bool TakeForcedFailure()
{
    int left = g_failThreadStarts.load();
    while (left > 0)
        if (g_failThreadStarts.compare_exchange_weak(left, left - 1))
            return true;
    return false;
}

}  // namespace

namespace ov::warp_test {
void FailThreadStarts(int count)
{
    g_failThreadStarts.store(count > 0 ? count : 0);
}
}  // namespace ov::warp_test

ActiveObject::ActiveObject() = default;

ActiveObject::~ActiveObject()
{
    Join();
}

void ActiveObject::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool ActiveObject::Start()
{
    try {
        if (TakeForcedFailure())
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        m_thread = std::thread(&ActiveObject::ActiveObjectThreadProc, this);
    } catch (const std::system_error&) {
        return false;
    }
    m_hasThread = true;
    m_threadId = static_cast<uint32_t>(std::hash<std::thread::id>{}(m_thread.get_id()));
    return true;
}

void ActiveObject::RunHere()
{
    ActiveObjectThreadProc(this);
}

void ActiveObject::ActiveObjectThreadProc(ActiveObject* object)
{
    object->OnThreadStart();
    object->Run();
    // The owner may delete the object once it is done, but only after joining this thread, so
    // the event pointer is still there to read.
    ov::Event* finished = object->m_finished;
    object->m_done.Set();
    if (finished)
        finished->Set();
}

namespace {

// What a wait does every 100 ms: the user's cancel goes to the jobs, whole percents of their
// progress to the main frame.
void PollWhileWaiting(JobWaitContext& context, Ckor_MainFrame* frame)
{
    if (frame)
        context.cancel.fetch_or(frame->CheckCanceledSignal() ? 1 : 0);
    double whole = 0.0;
    {
        std::lock_guard<std::mutex> lock(context.progressLock);
        if (context.progressSum > 1.0) {
            whole = std::floor(context.progressSum);
            context.progressSum -= whole;
        }
    }
    if (whole != 0.0 && frame)
        frame->IncreaseProgress(whole);
}

void RetireJob(JobWaitContext& context, size_t position)
{
    ActiveObject* job = context.queue[position];
    job->Join();
    context.queue.erase(context.queue.begin() + static_cast<std::ptrdiff_t>(position));
    delete job;
}

}  // namespace

void WaitForOldestJob(JobWaitContext& context)
{
    if (context.queue.empty())
        return;
    ActiveObject* oldest = context.queue.front();
    Ckor_MainFrame* frame = context.kor ? context.kor->GetMainFrame() : nullptr;
    while (!oldest->WaitFor(std::chrono::milliseconds(100)))
        PollWhileWaiting(context, frame);
    RetireJob(context, 0);
}

int WaitForFinishedJob(JobWaitContext& context, ov::Event& finished, std::chrono::steady_clock::time_point& nextPoll)
{
    using Clock = std::chrono::steady_clock;
    if (context.queue.empty())
        return -1;
    Ckor_MainFrame* frame = context.kor ? context.kor->GetMainFrame() : nullptr;
    for (;;) {
        // A job sets the event after it is done: one that ends between this look and the wait
        // leaves the event set, and the wait returns at once.
        for (size_t i = 0; i < context.queue.size(); ++i) {
            if (context.queue[i]->IsDone()) {
                RetireJob(context, i);
                return static_cast<int>(i);
            }
        }
        const Clock::time_point now = Clock::now();
        if (nextPoll == Clock::time_point{})
            nextPoll = now + std::chrono::milliseconds(100);
        if (now >= nextPoll) {
            PollWhileWaiting(context, frame);
            nextPoll = now + std::chrono::milliseconds(100);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextPoll - now);
        finished.WaitFor(std::max(left, std::chrono::milliseconds(1)));
    }
}
