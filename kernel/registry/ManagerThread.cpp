#include "registry/ManagerThread.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

#include "context/Arguments.h"
#include "context/MainApp.h"

namespace {

bool StartStdThread(std::function<void()> body)
{
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (...) {
        return false;
    }
}

std::atomic<ov::ThreadStarter> g_starter{&StartStdThread};

// One process-wide counter; the first job id is 1.
std::atomic<int64_t> g_nextJobId{0};

// The job whose thread this is (0 on other threads): a job that waits for itself would wait
// for ever.
thread_local int64_t t_ownJob = 0;

}  // namespace

namespace ov {

ThreadStarter SetThreadStarter(ThreadStarter starter)
{
    return g_starter.exchange(starter ? starter : &StartStdThread);
}

}  // namespace ov

// --- CFunctionThread ----------------------------------------------------------------------

void CFunctionThread::Body()
{
    m_resume.Wait();
    t_ownJob = m_id;
    // Nothing may leave a thread's top: a failing job counts as a result of 0.
    try {
        if (m_commandIndex < 0) {
            if (m_job)
                m_result = m_job();
        } else {
            const uint32_t message = m_hasBlock ? m_param.message : FNMSG_EXECUTE;
            OV_PARAM* block = m_hasBlock ? &m_param : nullptr;
            if (m_execute) {
                try {
                    m_result = m_execute(&m_context, block) ? 1 : 0;
                } catch (...) {
                    m_result = 0;
                }
            }
            // Announced whatever the result; the application marshals the delivery to the
            // user-interface thread.
            if (Ckor_MainApp* app = m_context.GetApp())
                app->SendMessageToFunctions(message, m_commandIndex, 0, m_context.GetMainFrame());
        }
    } catch (...) {
        m_result = 0;
    }
    if (m_ownsArguments) {
        delete m_param.arguments;
        m_param.arguments = nullptr;
    }
    const std::shared_ptr<ThreadJobList> jobs = m_jobs;
    const std::shared_ptr<ov::Event> finished = m_finished;
    const int64_t id = m_id;
    jobs->BeginFinish(id, finished);
    if (m_completion) {
        try {
            m_completion();
        } catch (...) {
        }
    }
    delete this;
    // Whoever waits may free what the completion used as soon as this is set.
    jobs->EndFinish(id);
    finished->Set();
}

// --- Ckor_ManagerThread -------------------------------------------------------------------

void ThreadJobList::Remove(int64_t id)
{
    listLock.Lock();
    std::erase_if(records, [id](const THREAD_FUNCTION& r) { return r.id == id; });
    listLock.Unlock();
}

void ThreadJobList::BeginFinish(int64_t id, const std::shared_ptr<ov::Event>& finished)
{
    listLock.Lock();
    const size_t before = records.size();
    std::erase_if(records, [id](const THREAD_FUNCTION& r) { return r.id == id; });
    if (records.size() != before)
        ending.push_back({id, finished});
    listLock.Unlock();
}

void ThreadJobList::EndFinish(int64_t id)
{
    listLock.Lock();
    std::erase_if(ending, [id](const Ending& e) { return e.id == id; });
    listLock.Unlock();
}

Ckor_ManagerThread::Ckor_ManagerThread(const CKOR& context)
    : m_context(context)
    , m_jobs(std::make_shared<ThreadJobList>())
{
}

Ckor_ManagerThread::~Ckor_ManagerThread() = default;

int64_t Ckor_ManagerThread::Start(std::unique_ptr<CFunctionThread> thread, bool resume, CFunctionThread** held)
{
    m_startLock.Lock();
    thread->m_id = ++g_nextJobId;
    thread->m_manager = this;
    thread->m_jobs = m_jobs;
    thread->m_finished = std::make_shared<ov::Event>(ov::Event::Mode::ManualReset, false);
    CFunctionThread* raw = thread.get();
    // The record is listed before the thread can run: a job that ends at once must find its
    // record to remove, or the list would keep a pointer to a deleted thread object.
    m_jobs->listLock.Lock();
    m_jobs->records.push_back({raw->m_id, raw->m_commandIndex, raw, raw->m_finished});
    m_jobs->listLock.Unlock();
    const bool started = g_starter.load()([raw] { raw->Body(); });
    if (!started) {
        RemoveThread(raw->m_id);
        m_startLock.Unlock();
        return -1;   // `thread` frees the object
    }
    thread.release();   // the running thread deletes it
    const int64_t id = raw->m_id;
    if (held)
        *held = raw;
    // Once resumed, a job may end and delete its thread object at any moment.
    if (resume)
        raw->Resume();
    m_startLock.Unlock();
    return id;
}

int64_t Ckor_ManagerThread::DoThreadFunction(std::function<int()> job, std::function<void()> completion)
{
    std::unique_ptr<CFunctionThread> thread(new CFunctionThread);
    thread->m_context = m_context;
    thread->m_commandIndex = -1;
    thread->m_job = std::move(job);
    thread->m_completion = std::move(completion);
    return Start(std::move(thread), true, nullptr);
}

CFunctionThread* Ckor_ManagerThread::CreateCommandThread(int index, uint32_t commandId, OV_ExecuteProc execute,
                                                         const OV_PARAM* block, bool ownsArguments,
                                                         std::shared_ptr<void> keepAlive)
{
    std::unique_ptr<CFunctionThread> thread(new CFunctionThread);
    thread->m_context = m_context;
    thread->m_commandIndex = index;
    thread->m_commandId = commandId;
    thread->m_execute = execute;
    if (block) {
        thread->m_param = *block;
        thread->m_hasBlock = true;
    }
    thread->m_ownsArguments = ownsArguments && block;
    thread->m_keepAlive = std::move(keepAlive);
    CFunctionThread* held = nullptr;
    Start(std::move(thread), false, &held);
    return held;
}

CFunctionThread* Ckor_ManagerThread::GetThread(int64_t id)
{
    CFunctionThread* found = nullptr;
    m_jobs->listLock.Lock();
    for (const auto& r : m_jobs->records)
        if (r.id == id) {
            found = r.thread;
            break;
        }
    m_jobs->listLock.Unlock();
    return found;
}

void Ckor_ManagerThread::RemoveThread(int64_t id)
{
    m_jobs->Remove(id);
}

void Ckor_ManagerThread::TerminateThread(int64_t id)
{
    // Ending a thread in the middle of a callback would leave document and heap locks held;
    // the job is forgotten instead and finishes on its own.
    RemoveThread(id);
}

int Ckor_ManagerThread::GetCount()
{
    m_jobs->listLock.Lock();
    const int n = static_cast<int>(m_jobs->records.size());
    m_jobs->listLock.Unlock();
    return n;
}

void Ckor_ManagerThread::WaitThread(int64_t id)
{
    // The job removes its record before its completion runs; the wait is for the thread's end,
    // so that a caller may free what the completion uses once this returns.
    if (id == t_ownJob)
        return;
    std::shared_ptr<ov::Event> finished;
    m_jobs->listLock.Lock();
    for (const auto& r : m_jobs->records)
        if (r.id == id) {
            finished = r.finished;
            break;
        }
    if (!finished)
        for (const auto& e : m_jobs->ending)
            if (e.id == id) {
                finished = e.finished;
                break;
            }
    m_jobs->listLock.Unlock();
    if (!finished)
        return;
    for (;;) {
        if (finished->WaitFor(std::chrono::milliseconds(10)))
            return;
        // Forgotten meanwhile (TerminateThread): no longer waited for, as a killed thread
        // would not be.
        bool known = false;
        m_jobs->listLock.Lock();
        for (const auto& r : m_jobs->records)
            known = known || r.id == id;
        for (const auto& e : m_jobs->ending)
            known = known || e.id == id;
        m_jobs->listLock.Unlock();
        if (!known && !finished->WaitFor(std::chrono::milliseconds(0)))
            return;
        // While waiting on the user-interface thread, keep its windows alive.
        QCoreApplication* app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread())
            QCoreApplication::processEvents();
    }
}
