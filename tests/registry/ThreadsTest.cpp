// Commands on worker threads and the thread manager: many threaded runs while listeners change
// the registry, ownership of the argument objects, member-function jobs, waiting, forgetting a
// job, and a worker that cannot be started.

#include "platform/Sanitizers.h"
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "FakeApp.h"
#include "context/Arguments.h"
#include "registry/ManagerThread.h"
#include "platform/Event.h"

namespace {

FakeApp* ThreadsAppOf(CKOR* context)
{
    // The downcast holds because the tests here build their application as a FakeApp.
    return static_cast<FakeApp*>(context->GetApp());
}

// Atomic because worker threads change these counters while the test thread reads them. They
// outlive a test, so each test that checks one first sets it back to zero.
std::atomic<int> g_made{0};
std::atomic<int> g_destroyed{0};
std::atomic<int> g_badDeletes{0};
std::atomic<int> g_executed{0};

// Argument object that makes ownership errors countable: an object nobody frees leaves made above
// destroyed, and the cleared magic makes a second destruction of the same storage count as a bad
// delete.
class CountedArguments : public Ckor_Arguments {
public:
    CountedArguments() { ++g_made; }
    ~CountedArguments() override
    {
        if (m_magic != kAlive)
            ++g_badDeletes;
        m_magic = 0;
        ++g_destroyed;
    }
    int GetSerializeSize(void*, int) override { return 4; }
    // Without a buffer nothing is copied and the size alone is returned; a nonzero read loads the
    // value from the buffer, zero stores it there. The 4 must match GetSerializeSize.
    int Serialize(void* buffer, int read) override
    {
        if (buffer) {
            if (read)
                std::memcpy(&value, buffer, 4);
            else
                std::memcpy(buffer, &value, 4);
        }
        return 4;
    }
    int32_t value = 3;

private:
    static constexpr uint32_t kAlive = 0xA11CE;
    uint32_t m_magic = kAlive;
};

Ckor_Arguments* MakeCounted(CKOR*, int)
{
    return new CountedArguments;
}

// Runs on a worker. The cast relies on AddWork pairing this function with MakeCounted, and reading
// the first byte touches the 4-byte data block, so a block freed too early can show up under a
// memory checker.
bool Work(CKOR*, OV_PARAM* p)
{
    auto* a = static_cast<CountedArguments*>(p->arguments);
    const auto* buffer = static_cast<const uint8_t*>(p->dataBuffer);
    a->value += buffer[0];
    return (++g_executed % 2) == 0;   // answers alternate; the broadcast follows either way
}

std::atomic<int> g_heard{0};
// Listen compares and unregisters by these ids, so the test must store the new id whenever it
// registers a listener again.
uint32_t g_selfRemover = 0, g_neighbourRemover = 0, g_neighbour = 0;

// One callback serves all the listeners and tells them apart by the command id. It covers two
// awkward removals from inside a callback: a listener dropping itself and a listener dropping
// another. A second removal of an absent neighbour may be asked for, and its result is ignored.
void Listen(CKOR* context, OV_PARAM* p)
{
    ++g_heard;
    CFunctionsList& fn = ThreadsAppOf(context)->Functions();
    if (p->commandId == g_selfRemover)
        fn.UnregisterFunction(g_selfRemover);
    else if (p->commandId == g_neighbourRemover)
        fn.UnregisterFunction(g_neighbour);
}

uint32_t AddListener(CFunctionsList& fn, const char* key)
{
    OV_FUNCTION_IDENTIFY r = MakeRecord(key, OV_BEHAVIOUR_LISTENS);
    r.onMessage = &Listen;
    return fn.RegisterFunction(nullptr, &r, 0);
}

uint32_t AddWork(CFunctionsList& fn)
{
    OV_FUNCTION_IDENTIFY r = MakeRecord("Work");
    r.threaded = 1;
    // Needed for the macro count at the end of the long test to equal the number of runs.
    r.flags = OV_FLAG_RECORD_MACRO;
    r.execute = &Work;
    r.createArguments = &MakeCounted;
    r.dataBufferSize = 4;
    return fn.RegisterFunction(nullptr, &r, 0);
}

// Delivers the workers' messages until every job has ended.
void Drain(FakeApp& app)
{
    Ckor_ManagerThread* threads = app.Functions().GetManagerThread();
    // An empty job list is not enough, since argument objects may still be waiting to be
    // destroyed. The counters must start out equal, otherwise this loop does not end.
    while (threads->GetCount() > 0 || g_made.load() != g_destroyed.load()) {
        app.Pump();
        app.WaitPosted();
    }
    // Delivers what was posted between the last pump and the loop's final check.
    app.Pump();
}

int Runs()
{
    // Text that is not a number gives 0 runs.
    if (const char* n = std::getenv("OV_THREAD_RUNS"))
        return std::atoi(n);
    // Three command replacements and sixty listener swaps; OV_THREAD_RUNS asks for more.
    return 3000;
}

TEST(Threads, ManyThreadedRunsWhileListenersChangeTheRegistry)
{
    g_made = g_destroyed = g_badDeletes = g_executed = g_heard = 0;
    // Declared outside the inner block so that it outlives the application that records into it.
    FakeMacros macro;
    {
        FakeApp app;
        app.traceDocuments = false;
        app.macros.Start(&macro, nullptr);
        CFunctionsList& fn = app.Functions();
        g_selfRemover = AddListener(fn, "SelfRemover");
        g_neighbourRemover = AddListener(fn, "NeighbourRemover");
        g_neighbour = AddListener(fn, "Neighbour");
        AddListener(fn, "Quiet");
        AddWork(fn);
        const int runs = Runs();
        for (int i = 0; i < runs; ++i) {
            // The index is looked up by name on each round because replacing the command can
            // change it.
            ASSERT_TRUE(fn.DoFunction(fn.GetFuncIndexByName("Work"), nullptr, 1));
            app.Pump();
            if (i % 50 == 49) {
                // A negative index means the listener has removed itself since the last check, so
                // it is registered again to keep the removals going.
                if (fn.GetFuncIndexByID(g_selfRemover) < 0)
                    g_selfRemover = AddListener(fn, "SelfRemover");
                if (fn.GetFuncIndexByID(g_neighbour) < 0)
                    g_neighbour = AddListener(fn, "Neighbour");
            }
            // Replace the command now and then: running jobs keep the one they started with.
            if (i % 1000 == 999) {
                fn.UnregisterFunction(static_cast<uint32_t>(fn.GetFunctionIDByName("Work")));
                AddWork(fn);
            }
            // Keeps the backlog bounded: above 64 listed jobs the test delivers messages until
            // enough have ended.
            while (fn.GetManagerThread()->GetCount() > 64) {
                app.Pump();
                app.WaitPosted();
            }
        }
        Drain(app);
        app.macros.Stop();
        EXPECT_EQ(g_executed.load(), runs);
        EXPECT_EQ(g_made.load(), runs);
        EXPECT_EQ(g_destroyed.load(), runs);
        EXPECT_EQ(g_badDeletes.load(), 0);
        EXPECT_GT(g_heard.load(), 0);
        // Each run was recorded with its arguments before its worker started.
        EXPECT_EQ(macro.GetCount(), runs);
    }
}

// Job with a handshake: Run reports that it is on the worker, then blocks until the test releases
// it, so a test can inspect a job that is certainly still running.
class Job {
public:
    int Run()
    {
        started.Set();
        release.Wait();
        return 42;
    }
    void Done() { ++completions; }

    ov::Event started{ov::Event::Mode::ManualReset, false};
    // Manual reset keeps the event set, so a release given before Run reaches its wait is not
    // lost.
    ov::Event release{ov::Event::Mode::ManualReset, false};
    std::atomic<int> completions{0};
};

TEST(Threads, MemberFunctionJobsAreListedUntilTheyEnd)
{
    FakeApp app;
    Ckor_ManagerThread* threads = app.Functions().GetManagerThread();
    Job job;
    const int64_t first = threads->DoThreadFunction(&job, &Job::Run, &job, &Job::Done);
    ASSERT_GT(first, 0);
    job.started.Wait();
    CFunctionThread* thread = threads->GetThread(first);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->GetJobId(), first);
    // The job was started from a member function and not from a registered command, so it has no
    // index.
    EXPECT_EQ(thread->GetCommandIndex(), -1);
    EXPECT_EQ(threads->GetThread(first + 1000), nullptr);
    // The release has to come from another thread because this one is about to block in
    // WaitThread. The 20 ms delay makes it likely that the wait begins while the job is still
    // running.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        job.release.Set();
    });
    threads->WaitThread(first);
    releaser.join();
    EXPECT_EQ(threads->GetThread(first), nullptr);
    // The next job gets the next id.
    Job second;
    // Released before it starts, as nothing else would free it during the wait below.
    second.release.Set();
    // A completion method with a null object is accepted: the job runs and the completion is
    // skipped, so the second count stays 0.
    const int64_t next = threads->DoThreadFunction(&second, &Job::Run, static_cast<Job*>(nullptr), &Job::Done);
    EXPECT_EQ(next, first + 1);
    threads->WaitThread(next);
    EXPECT_EQ(job.completions.load(), 1);
    EXPECT_EQ(second.completions.load(), 0);
    threads->WaitThread(12345);   // no such job: returns at once
}

TEST(Threads, WaitingEndsAfterTheCompletion)
{
    // The job gives up its record before its completion runs; a waiter that frees what the
    // completion uses must not return before it is done.
    FakeApp app;
    Ckor_ManagerThread* threads = app.Functions().GetManagerThread();
    for (int round = 0; round < 3; ++round) {
        auto done = std::make_shared<std::atomic<int>>(0);
        const int64_t id = threads->DoThreadFunction([] { return 1; },
                                                     [done] {
                                                         // The delay makes an early return visible: a waiter
                                                         // that did not wait for the completion would read 0
                                                         // instead of 1.
                                                         std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                                         done->store(1);
                                                     });
        ASSERT_GT(id, 0);
        threads->WaitThread(id);
        EXPECT_EQ(done->load(), 1) << "round " << round;
    }
    // A completion may wait for its own job: it does not wait for itself.
    ov::Event finished{ov::Event::Mode::ManualReset, false};
    std::atomic<int64_t> own{0};
    ov::Event started{ov::Event::Mode::ManualReset, false};
    const int64_t id = threads->DoThreadFunction([&] {
        // Holds the job until its id is stored; otherwise the completion could read 0 and wait for
        // the wrong job.
        started.Wait();
        return 1;
    }, [&] {
        threads->WaitThread(own.load());
        finished.Set();
    });
    own.store(id);
    started.Set();
    threads->WaitThread(id);
    // A zero timeout merely polls, so the completion must already have ended when WaitThread
    // returned. That also matters because the lambdas use this function's locals by reference.
    EXPECT_TRUE(finished.WaitFor(std::chrono::milliseconds(0)));
}

TEST(Threads, TerminateForgetsTheJobButLetsItFinish)
{
    FakeApp app;
    Ckor_ManagerThread* threads = app.Functions().GetManagerThread();
    Job job;
    const int64_t id = threads->DoThreadFunction(&job, &Job::Run, &job, &Job::Done);
    job.started.Wait();
    threads->TerminateThread(id);
    EXPECT_EQ(threads->GetThread(id), nullptr);
    EXPECT_EQ(threads->GetCount(), 0);
    // The job is still blocked here and is released on the next line, so this wait must return at
    // once for a forgotten id or the test would hang.
    threads->WaitThread(id);
    job.release.Set();
    // The manager can no longer wait for this job, so the test spins until Done has run; the job
    // lives on this stack and must outlast the worker's use of it.
    while (job.completions.load() == 0)
        std::this_thread::yield();
}

// Thread starter that drops the work unrun and reports failure.
bool NeverStarts(std::function<void()>)
{
    return false;
}

TEST(Threads, NoWorkerNoRun)
{
    g_made = g_destroyed = g_executed = 0;
    FakeMacros macro;
    FakeApp app;
    app.macros.Start(&macro, nullptr);
    CFunctionsList& fn = app.Functions();
    AddWork(fn);
    const ov::ThreadStarter previous = ov::SetThreadStarter(&NeverStarts);
    // An expectation and not an assertion, so that a failure still reaches the line that restores
    // the previous starter.
    EXPECT_FALSE(fn.DoFunction(fn.GetFuncIndexByName("Work"), nullptr, 1));
    Job job;
    EXPECT_EQ(fn.GetManagerThread()->DoThreadFunction(&job, &Job::Run, &job, &Job::Done), -1);
    ov::SetThreadStarter(previous);
    // The arguments are created before the worker is asked for, so the failed start must free
    // them: one made, one destroyed, none executed.
    EXPECT_EQ(g_made.load(), 1);
    EXPECT_EQ(g_destroyed.load(), 1);
    EXPECT_EQ(g_executed.load(), 0);
    EXPECT_EQ(fn.GetManagerThread()->GetCount(), 0);
    EXPECT_EQ(macro.GetCount(), 0);
    app.macros.Stop();
}

// The command callback is a plain function without state, so it reaches the test's local event
// through this pointer.
ov::Event* g_gate = nullptr;
std::atomic<int> g_originalRan{0};
std::atomic<int> g_replacementRan{0};

bool Original(CKOR*, OV_PARAM* p)
{
    g_gate->Wait();
    // Index 7 is the last byte of the 8-byte block asked for at registration, written after the
    // command has been unregistered.
    static_cast<uint8_t*>(p->dataBuffer)[7] = 1;   // the block is still the registry's
    ++g_originalRan;
    return true;
}

bool Replacement(CKOR*, OV_PARAM*)
{
    ++g_replacementRan;
    return true;
}

TEST(Threads, JobRunsTheCommandItStartedWith)
{
    ov::Event gate(ov::Event::Mode::ManualReset, false);
    g_gate = &gate;
    g_originalRan = 0;
    g_replacementRan = 0;
    FakeApp app;
    CFunctionsList& fn = app.Functions();
    OV_FUNCTION_IDENTIFY r = MakeRecord("Original");
    r.threaded = 1;
    r.execute = &Original;
    r.dataBufferSize = 8;
    const uint32_t original = fn.RegisterFunction(nullptr, &r, 0);
    // Index 0 is the sole command registered so far.
    ASSERT_TRUE(fn.DoFunction(0, nullptr, 1));
    // Meanwhile the command goes and another takes its index.
    ASSERT_EQ(fn.UnregisterFunction(original), 1);
    r = MakeRecord("Replacement");
    r.execute = &Replacement;
    fn.RegisterFunction(nullptr, &r, 0);
    // Opened after the swap, so the waiting job finishes its work when its index already belongs
    // to the replacement.
    gate.Set();
    while (fn.GetManagerThread()->GetCount() > 0) {
        app.Pump();
        app.WaitPosted();
    }
    app.Pump();
    EXPECT_EQ(g_originalRan.load(), 1);
    EXPECT_EQ(g_replacementRan.load(), 0);
}

TEST(Threads, ManyRunsUnderValgrind)
{
#if defined(OV_UNDER_ASAN) || defined(OV_UNDER_TSAN)
    GTEST_SKIP() << "sanitizer builds cannot run under valgrind";
#else
    // The child run sets OV_THREAD_RUNS, so this check also stops the test from starting itself
    // again.
    if (std::getenv("OV_THREAD_RUNS") || std::system("valgrind --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "valgrind is not available, or this is the run under it";
    const std::string self = std::string(OV_BUILD_DIR) + "/test_document_threads";
    // The error exit code turns a valgrind finding into a nonzero status, which the check below
    // sees. With 2000 runs the child replaces the command twice, at i = 999 and 1999.
    const std::string command = "OV_THREAD_RUNS=2000 valgrind --error-exitcode=1 --quiet " + self +
                                " --gtest_filter=Threads.ManyThreadedRunsWhileListenersChangeTheRegistry > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
#endif
}

}  // namespace
