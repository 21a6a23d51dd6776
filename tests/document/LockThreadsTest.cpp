// Document locks under threads: drawing workers against the user-interface thread's use and
// exclusive locks, closes during a paint, and a close carried out by a worker's last unlock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "LockTestSupport.h"
#include "document/OrvDoc.h"
#include "platform/Event.h"

namespace {

TEST(LockThreads, DrawingWorkersAgainstUseAndExclusive)
{
    // Stopping the drawing waits for the drawing workers, as the views do.
    int document = 0;
    CLockManager* self = nullptr;
    CLockManager::Callbacks callbacks;
    callbacks.releaseDraw = [&self] {
        while (self->GetCount(1) != 0)
            std::this_thread::yield();
    };
    CLockManager manager(&document, callbacks);
    self = &manager;
    std::atomic<bool> stop{false};
    std::atomic<int> drawingHeld{0};
    std::atomic<int> violations{0};
    std::atomic<long> operations{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w)
        workers.emplace_back([&] {
            while (!stop.load()) {
                if (manager.Lock(1, nullptr, 0)) {
                    // Drawing locks exclude one another.
                    if (drawingHeld.fetch_add(1) != 0)
                        violations.fetch_add(1);
                    drawingHeld.fetch_sub(1);
                    manager.Unlock(1, nullptr);
                }
                operations.fetch_add(1);
                // A view draws now and then, not back to back.
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        });
    int exclusiveGranted = 0;
    // The user interface keeps going, past its share of the operations if need be, until it
    // has held the exclusive lock against the drawing workers a number of times.
    for (long i = 0; i < 100000 / 2 || (exclusiveGranted < 100 && i < 100000000); ++i) {
        const int kind = (i % 3 == 2) ? 2 : 4;
        const int value = static_cast<int>((i / 3) % 2);
        if (manager.Lock(kind, nullptr, value)) {
            if (kind == 4) {
                ++exclusiveGranted;
                // A zero value keeps drawing out for the whole exclusive lock.
                if (value == 0 && manager.GetCount(1) != 0)
                    violations.fetch_add(1);
            }
            manager.Unlock(kind, nullptr);
        }
        operations.fetch_add(1);
    }
    stop = true;
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(violations.load(), 0);
    EXPECT_GE(exclusiveGranted, 100);
    EXPECT_EQ(manager.GetTotalCount(), 0);
    EXPECT_TRUE(manager.IsFreeSignalled());
    EXPECT_EQ(manager.IsLock(0), 1);
}

// A second view's drawing waits for the first one's; meanwhile the user interface's requests
// (a save's use lock, a command's exclusive lock) are answered as if nothing waited, and the
// waiting drawing is then judged against what they left standing.
TEST(LockThreads, WaitingDrawingLeavesRequestsFree)
{
    struct Case {
        int kind;
        int value;
        int drawingAfter;  // what the waiting drawing gets once the first drawing ends
    };
    const Case cases[] = {
        {2, 0, 1},  // a use lock leaves drawing alone
        {4, 0, 0},  // an exclusive lock without value keeps drawing out
        {4, 1, 1},  // one with a value lets drawing go on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " value " << c.value);
        CLockManager manager;
        ASSERT_EQ(manager.Lock(1, nullptr, 0), 1);
        std::atomic<int> second{-1};
        std::thread waiting([&] { second = manager.Lock(1, nullptr, 0); });
        // Give the second drawing time to reach its wait; it cannot get past it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(second.load(), -1);
        int owner = 0;
        EXPECT_EQ(manager.Lock(c.kind, &owner, c.value), 1);
        manager.Unlock(1, nullptr);
        waiting.join();
        EXPECT_EQ(second.load(), c.drawingAfter);
        if (second.load() == 1)
            manager.Unlock(1, nullptr);
        manager.Unlock(c.kind, &owner);
        EXPECT_EQ(manager.GetTotalCount(), 0);
        // Drawing is free again: nothing of the wait is left behind.
        EXPECT_EQ(manager.Lock(1, nullptr, 0), 1);
        manager.Unlock(1, nullptr);
    }
}

// Views draw all the time (each drawing asks for its lock and gives it back); the user
// interface's requests meanwhile — a save's use lock, a command's exclusive lock that lets
// drawing go on — are all granted: meeting a drawing's own request for a moment refuses none.
TEST(LockThreads, RequestsAreNotRefusedForDrawingsComingAndGoing)
{
    CLockManager manager;
    std::atomic<bool> stop{false};
    std::atomic<long> drawings{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            while (!stop.load())
                if (manager.Lock(1, nullptr, 0)) {
                    drawings.fetch_add(1);
                    manager.Unlock(1, nullptr);
                }
        });
    while (drawings.load() < 100)
        std::this_thread::yield();
    int refused = 0;
    int owner = 0;
    for (int i = 0; i < 20000; ++i) {
        const int kind = i % 2 ? 2 : 4;
        if (manager.Lock(kind, &owner, 1))
            manager.Unlock(kind, &owner);
        else
            ++refused;
    }
    stop = true;
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(refused, 0);
    EXPECT_GT(drawings.load(), 100);
    EXPECT_EQ(manager.GetTotalCount(), 0);
}

// A view's paint: a worker holds the drawing lock until the document asks drawing to stop;
// stopping waits for the worker's unlock.
TEST(LockThreads, CloseDuringPaintFinishes)
{
    MessageApp app;
    for (int i = 0; i < 200; ++i) {
        std::atomic<bool> stopDrawing{false};
        ov::Event started(ov::Event::Mode::ManualReset, false);
        std::thread painter;
        auto* doc = new LockTestDocument(&app);
        CLockManager::Callbacks cb;
        cb.cancel = [doc](int v) { doc->CancelSignal(v); };
        cb.releaseDraw = [&] {
            stopDrawing = true;
            if (painter.joinable())
                painter.join();
        };
        auto* manager = new CLockManager(doc, cb);
        doc->ReplaceManager(manager);
        painter = std::thread([&] {
            ASSERT_EQ(manager->Lock(1, nullptr, 0), 1);
            started.Set();
            while (!stopDrawing.load())
                std::this_thread::yield();
            manager->Unlock(1, nullptr);
        });
        started.Wait();
        ASSERT_TRUE(doc->TryClose()) << i;
        delete doc;
    }
}

// A view whose drawing starts again while the document closes: its worker keeps asking the
// document for the drawing lock. The close stops the drawing, finds nothing held and gives the
// lock manager up; the worker's requests must then find a manager that refuses them, never one
// being deleted, and the manager goes with the document.
TEST(LockThreads, DrawingThatStartsAgainDuringTheClose)
{
    class ClosingDoc : public COrvDoc {
    public:
        ClosingDoc()
            : COrvDoc(nullptr)
        {
        }
        std::atomic<int> closes{0};

    protected:
        void FrameworkClose() override { closes.fetch_add(1); }
    };
    for (int i = 0; i < 50; ++i) {
        auto* doc = new ClosingDoc;
        std::atomic<bool> quit{false};
        std::atomic<long> requests{0};
        std::atomic<int> grantedAfterClose{0};
        std::atomic<bool> closed{false};
        std::thread worker([&] {
            while (!quit.load()) {
                const bool wasClosed = closed.load();
                if (doc->DrawLock()) {
                    if (wasClosed)
                        grantedAfterClose.fetch_add(1);
                    doc->DrawUnlock();
                }
                // Between its drawings a view asks whether it may draw: the close mostly finds
                // the lock free and gives the manager up at once.
                for (int k = 0; k < 256; ++k)
                    doc->GetDrawPermission();
                requests.fetch_add(1);
            }
        });
        while (requests.load() < 10)
            std::this_thread::yield();
        // Should the worker hold the lock just then, the close waits its time and its unlock
        // closes.
        doc->CloseDocument();
        closed = true;
        const long seen = requests.load();
        while (requests.load() < seen + 10)
            std::this_thread::yield();
        quit = true;
        worker.join();
        EXPECT_EQ(doc->closes.load(), 1) << i;
        EXPECT_EQ(grantedAfterClose.load(), 0) << i;
        delete doc;
    }
}

TEST(LockThreads, WorkersLastUnlockClosesOnTheUiThread)
{
    MessageApp app;
    const auto uiThread = std::this_thread::get_id();
    std::mutex queueMutex;
    std::deque<std::function<void()>> queue;
    ov::Event posted(ov::Event::Mode::ManualReset, false);

    CLockManager::ThreadHooks hooks;
    hooks.onUiThread = [uiThread] { return std::this_thread::get_id() == uiThread; };
    hooks.post = [&](std::function<void()> f) {
        std::lock_guard lock(queueMutex);
        queue.push_back(std::move(f));
        posted.Set();
    };
    std::atomic<int> destroyed{0};
    std::thread::id destroyedOn;
    struct ThreadCheckedDocument : LockTestDocument {
        ThreadCheckedDocument(Ckor_MainApp* a, CLockManager::ThreadHooks h, std::atomic<int>* d, std::thread::id* on)
            : LockTestDocument(a, std::move(h), d), m_on(on) {}
        ~ThreadCheckedDocument() override { *m_on = std::this_thread::get_id(); }
        std::thread::id* m_on;
    };
    auto* doc = new ThreadCheckedDocument(&app, hooks, &destroyed, &destroyedOn);

    ov::Event locked(ov::Event::Mode::ManualReset, false);
    ov::Event release(ov::Event::Mode::ManualReset, false);
    std::atomic<int> workerResult{-1};
    std::thread worker([&] {
        if (!doc->DrawLock())
            return;
        locked.Set();
        release.Wait();
        // UnlockDocument is what a worker calls; after 57005 it touches nothing of the document.
        workerResult = doc->UnlockDocument(1, nullptr, 1);
    });
    locked.Wait();
    EXPECT_FALSE(doc->TryClose());
    release.Set();
    worker.join();
    EXPECT_EQ(workerResult.load(), OV_UNLOCK_CLOSED);
    EXPECT_EQ(destroyed.load(), 0);  // not on the worker
    ASSERT_TRUE(posted.WaitFor(std::chrono::seconds(5)));
    std::function<void()> close;
    {
        std::lock_guard lock(queueMutex);
        ASSERT_EQ(queue.size(), 1u);
        close = std::move(queue.front());
    }
    close();
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(destroyedOn, uiThread);
    for (const auto& m : app.Take())
        EXPECT_NE(m.message, FNMSG_DOCUMENT_UNLOCKED);
}

}  // namespace
