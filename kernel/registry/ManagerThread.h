#pragma once
// Worker threads of the function registry: commands that may run threaded, and member
// functions that plug-ins hand over with DoThreadFunction.
//
// A job is listed from its start until its body removes its record; the thread object deletes
// itself when its thread ends. Threads are never killed: TerminateThread only forgets the job,
// which runs to its end (a long job stops early by watching its document's cancel flag).

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "context/EventLock.h"
#include "context/FunctionRecords.h"
#include "context/Kor.h"
#include "platform/Event.h"

class Ckor_ManagerThread;
struct ThreadJobList;

class CFunctionThread {
public:
    CFunctionThread(const CFunctionThread&) = delete;
    CFunctionThread& operator=(const CFunctionThread&) = delete;

    int64_t GetJobId() const { return m_id; }
    Ckor_ManagerThread* GetManager() const { return m_manager; }
    // The command's index when the job started; -1 for a member-function job.
    int GetCommandIndex() const { return m_commandIndex; }
    const CKOR& GetContext() const { return m_context; }

private:
    friend class Ckor_ManagerThread;
    friend struct std::default_delete<CFunctionThread>;
    CFunctionThread() = default;
    ~CFunctionThread() = default;

    void Body();
    void Resume() { m_resume.Set(); }

    int64_t m_id = 0;
    Ckor_ManagerThread* m_manager = nullptr;
    // The job list outlives the manager as long as a job of it still runs.
    std::shared_ptr<ThreadJobList> m_jobs;
    CKOR m_context;
    bool m_hasBlock = false;
    OV_PARAM m_param{};
    int m_commandIndex = -1;
    std::function<int()> m_job;
    std::function<void()> m_completion;
    int m_result = 0;
    // Taken from the registry when the job starts, so that the job runs the command it was
    // started for even when commands are removed and indices shift meanwhile.
    uint32_t m_commandId = 0;
    OV_ExecuteProc m_execute = nullptr;
    bool m_ownsArguments = false;
    std::shared_ptr<void> m_keepAlive;   // the command's data buffer
    ov::Event m_resume{ov::Event::Mode::ManualReset, false};
    std::shared_ptr<ov::Event> m_finished;
};

class Ckor_ManagerThread {
public:
    explicit Ckor_ManagerThread(const CKOR& context);
    ~Ckor_ManagerThread();
    Ckor_ManagerThread(const Ckor_ManagerThread&) = delete;
    Ckor_ManagerThread& operator=(const Ckor_ManagerThread&) = delete;

    // Runs `job` on a worker and then `completion` (either may be empty); the job id, or -1
    // when no thread could be created.
    int64_t DoThreadFunction(std::function<int()> job, std::function<void()> completion);

    // The designed form: an object with its member function (int, no arguments) and a
    // completion object with its member function (no result, no arguments). A null object or
    // function leaves that part out.
    template <class T, class C>
    int64_t DoThreadFunction(T* object, int (T::*function)(), C* completionObject, void (C::*completion)())
    {
        std::function<int()> job;
        if (object && function)
            job = [object, function] { return (object->*function)(); };
        std::function<void()> done;
        if (completionObject && completion)
            done = [completionObject, completion] { (completionObject->*completion)(); };
        return DoThreadFunction(std::move(job), std::move(done));
    }

    // The thread object of the job, or null. It deletes itself when its thread ends.
    CFunctionThread* GetThread(int64_t id);
    // When the job is listed: waits until its thread has ended, after its completion, handling
    // the calling thread's events meanwhile when it is the user-interface thread. A job that
    // is not listed (ended, never started or forgotten) is not waited for.
    void WaitThread(int64_t id);
    // Forgets the job: its records go; its thread is never killed and runs to its end.
    void TerminateThread(int64_t id);
    void RemoveThread(int64_t id);
    // Number of listed jobs.
    int GetCount();

    // The registry's start of a command on a worker: the thread is made and listed but held
    // until ResumeCommand, so that the caller can finish its own work on the arguments first.
    // `ownsArguments` hands the block's argument object to the job, which deletes it after
    // the run and its broadcast. Null when no thread could be created.
    // `keepAlive` holds the block's data buffer for as long as the job runs.
    CFunctionThread* CreateCommandThread(int index, uint32_t commandId, OV_ExecuteProc execute,
                                         const OV_PARAM* block, bool ownsArguments,
                                         std::shared_ptr<void> keepAlive);
    static void ResumeCommand(CFunctionThread* thread) { thread->Resume(); }

private:
    int64_t Start(std::unique_ptr<CFunctionThread> thread, bool resume, CFunctionThread** held);

    CKOR m_context;
    std::shared_ptr<ThreadJobList> m_jobs;
    CEventLock m_startLock;
};

// The listed jobs of one manager, guarded by the list lock.
struct ThreadJobList {
    struct THREAD_FUNCTION {
        int64_t id;
        int commandIndex;
        CFunctionThread* thread;
        std::shared_ptr<ov::Event> finished;
    };
    std::vector<THREAD_FUNCTION> records;
    // Jobs that took their own record away and are still finishing (their completion runs):
    // a wait that began while the job was listed goes on until the thread's end.
    struct Ending {
        int64_t id;
        std::shared_ptr<ov::Event> finished;
    };
    std::vector<Ending> ending;
    CEventLock listLock;

    void Remove(int64_t id);
    // The job's own removal of its record at the end of its run: it stays known as ending
    // until EndFinish, unless it had been forgotten already.
    void BeginFinish(int64_t id, const std::shared_ptr<ov::Event>& finished);
    void EndFinish(int64_t id);
};

namespace ov {
// How worker threads are started; replaced only by tests that need a start to fail.
using ThreadStarter = bool (*)(std::function<void()> body);
ThreadStarter SetThreadStarter(ThreadStarter starter);
}  // namespace ov
