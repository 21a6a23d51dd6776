#include "warp/ActiveObject.h"

#include <cmath>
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
    object->m_done.Set();
}

void WaitForOldestJob(JobWaitContext& context)
{
    if (context.queue.empty())
        return;
    ActiveObject* oldest = context.queue.front();
    Ckor_MainFrame* frame = context.kor ? context.kor->GetMainFrame() : nullptr;
    while (!oldest->WaitFor(std::chrono::milliseconds(100))) {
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
    oldest->Join();
    context.queue.pop_front();
    delete oldest;
}
