// The root context, the module state of facades, the event lock, the object base's null-safe
// check and the print resolution.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

#include "FakeApp.h"
#include "core/Object.h"
#include "context/EventLock.h"
#include "context/Kor.h"
#include "services/PrintResolution.h"

namespace {

TEST(KernelContext, ContextsCopyTheExternalOneWhenMade)
{
    // Clears any pair left by a test that ran earlier in this process, so that `early` has only
    // nulls to copy.
    SetExternalKor(nullptr, nullptr);
    CKOR early;
    FakeApp app;
    SetExternalKor(&app, &app.frame);
    CKOR late;
    EXPECT_EQ(early.GetApp(), nullptr);
    EXPECT_EQ(early.GetMainFrame(), nullptr);
    EXPECT_EQ(late.GetApp(), &app);
    EXPECT_EQ(late.GetMainFrame(), &app.frame);
    EXPECT_EQ(GetExternalKor()->GetApp(), &app);
    // The registry's context and the facades' GetKor are one and the same.
    EXPECT_EQ(app.GetKor(), app.Functions().GetContext());
    EXPECT_EQ(app.frame.GetKor(), app.GetKor());
    EXPECT_EQ(app.GetKor()->GetApp(), &app);
    // The external pair points at the local `app` and its frame, so it is cleared before they are
    // destroyed. `late` keeps its own pointers.
    SetExternalKor(nullptr, nullptr);
    EXPECT_EQ(late.GetApp(), &app);   // copies are not updated
}

// An application whose class registry notes the module state it is reached under.
class ModuleApp : public FakeApp {
public:
    // Null until the registry is first reached, then overwritten on each access.
    ov::ResourceModule* seen = nullptr;
    bool fail = false;

protected:
    CRegisterClasses* GetRegisterClassesImpl() override
    {
        // Recorded before the throw, so a failing call still notes its module.
        seen = ov::CurrentResourceModule();
        if (fail)
            throw std::runtime_error("registry unavailable");
        return FakeApp::GetRegisterClassesImpl();
    }
};

// The application is built under one module and called under another. `seen` shows which module
// was current inside the call, and the checks after it show that the caller's module is back.
TEST(KernelContext, SwitchingMembersRunUnderTheRecordedModuleState)
{
    ov::ResourceModule program("ORV-module", {{1, "program"}});
    ov::ResourceModule plugin("px-module", {{1, "plug-in"}});
    std::unique_ptr<ModuleApp> app;
    {
        // This scope ends before any member is called, so the application must have recorded the
        // module while it was being constructed.
        ov::ResourceModuleScope scope(&program);
        app = std::make_unique<ModuleApp>();
    }
    EXPECT_EQ(app->GetModuleState(), &program);
    EXPECT_EQ(app->frame.GetModuleState(), &program);

    ov::ResourceModuleScope caller(&plugin);
    app->GetRegisterClasses();
    EXPECT_EQ(app->seen, &program);
    EXPECT_EQ(ov::CurrentResourceModule(), &plugin);
    app->RegisterClassA("GRADIENT", nullptr);
    EXPECT_EQ(app->seen, &program);
    // Restored on every way out.
    app->fail = true;
    // The exception leaves through the switching member, so the caller's module has to be restored
    // during unwinding as well.
    EXPECT_THROW(app->GetRegisterClasses(), std::runtime_error);
    EXPECT_EQ(ov::CurrentResourceModule(), &plugin);
}

TEST(KernelContext, RegistryLogLineUsesTheProgramsTexts)
{
    // Both modules define text 7813 differently, so the logged line reveals which table was read.
    ov::ResourceModule program("ORV-log", {{7813, "    Init  function    - "}});
    ov::ResourceModule plugin("px-log", {{7813, "plug-in text"}});
    std::unique_ptr<FakeApp> app;
    {
        ov::ResourceModuleScope scope(&program);
        app = std::make_unique<FakeApp>();
    }
    ov::ResourceModuleScope caller(&plugin);
    OV_FUNCTION_IDENTIFY r = MakeRecord("Key");
    r.flags = 0x1F;
    app->Functions().RegisterFunction(nullptr, &r, 1);
    ASSERT_EQ(app->eventLog.size(), 1u);
    // The program's text comes first, then the record's name, and the flags 0x1F appear in
    // hexadecimal as 1f.
    EXPECT_EQ(app->eventLog[0], "    Init  function    -  Key [Key]  type:1f id:10000 -OK.");
}

TEST(KernelContext, NullObjectIsValidForNoId)
{
    for (int id : {0, -1, int(OV_CLASS_ATTRIBUTES), int(OV_CLASS_IMAGE_INFO), int(OV_CLASS_LAYER_OBJECT)})
        EXPECT_FALSE(COV_Object::IsValidObject(nullptr, id)) << id;
    COV_Object o(OV_CLASS_LAYER);
    EXPECT_TRUE(COV_Object::IsValidObject(&o, OV_CLASS_LAYER));
    EXPECT_FALSE(COV_Object::IsValidObject(&o, OV_CLASS_LAYERS));
}

// The lock belongs to no particular thread: one may take it and another release it, which a
// std::mutex does not allow.
TEST(EventLock, ReleasedByAnotherThread)
{
    CEventLock lock;
    EXPECT_TRUE(lock.TryLock());
    // Not recursive: a second take fails even on the thread that holds the lock.
    EXPECT_FALSE(lock.TryLock());
    EXPECT_FALSE(lock.Lock(std::chrono::milliseconds(20)));
    std::thread other([&] { lock.Unlock(); });
    other.join();
    EXPECT_TRUE(lock.Lock(std::chrono::milliseconds(1000)));
    lock.Unlock();
    lock.Lock();
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        lock.Close();
        closed = true;
    });
    // Gives the closer time to reach Close. If it starts late, `closed` is still false and the
    // check below holds anyway.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(closed.load());   // Close waits for the holder
    // Must come before the join, because Close returns only after this release.
    lock.Unlock();
    closer.join();
    EXPECT_TRUE(lock.IsClosed());
    lock.Lock();   // a closed lock does not block
}

TEST(EventLock, KeepsThreadsApartUnderContention)
{
    // Plain and timed takers, releases by the taker: no two inside at once, no wake-up lost.
    CEventLock lock;
    // Plain integers on purpose: only the lock keeps the four threads from racing on them.
    int inside = 0;
    int64_t total = 0;
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 20000; ++k) {
                // Threads 0 and 2 block without limit. Threads 1 and 3 retry after 1 ms timeouts,
                // so expiring waits mix with releases.
                if (t % 2 == 0)
                    lock.Lock();
                else
                    while (!lock.Lock(std::chrono::milliseconds(1))) {
                    }
                if (++inside != 1)
                    overlap = true;
                ++total;
                --inside;
                lock.Unlock();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(overlap.load());
    // An increment lost to overlapping threads would leave the total below 80000.
    EXPECT_EQ(total, 4 * 20000);
    EXPECT_TRUE(lock.TryLock());
    lock.Unlock();
}

TEST(PrintResolution, SetAndGetInUnits)
{
    CPrintResolution r;
    double x = 0, y = 0;
    r.Get(CPrintResolution::PerInch, &x, &y);
    EXPECT_DOUBLE_EQ(x, 72.0);
    EXPECT_DOUBLE_EQ(y, 72.0);
    r.Get(CPrintResolution::PerCentimetre, &x, &y);
    EXPECT_DOUBLE_EQ(x, 72.0 / 2.54);
    EXPECT_DOUBLE_EQ(y, 72.0 / 2.54);
    r.Get(7, &x, &y);   // any other unit: as stored
    EXPECT_DOUBLE_EQ(x, 72.0);

    // Any replaced value turns the unit into 1. For {-5, 40, 0}, x becomes 72, y stays 40 and the
    // unit changes from 0 to 1.
    const struct {
        double x, y;
        int unit;
        double wantX, wantY;
        int wantUnit;
    } cases[] = {
        {300, 150, 0, 300, 150, 0},
        {100, 0, 0, 100, 100, 1},   // y not above 0 takes x, per centimetre
        {0, 0, 0, 72, 72, 1},
        {-5, 40, 0, 72, 40, 1},
        {118.11, 118.11, 1, 118.11, 118.11, 1},
    };
    for (const auto& c : cases) {
        r.Set(c.x, c.y, c.unit);
        EXPECT_DOUBLE_EQ(r.GetX(), c.wantX);
        EXPECT_DOUBLE_EQ(r.GetY(), c.wantY);
        EXPECT_EQ(r.GetUnit(), c.wantUnit);
    }
    // One value sets both axes: 10 per centimetre times 2.54 gives 25.4 per inch.
    r.Set(10.0, CPrintResolution::PerCentimetre);
    r.Get(CPrintResolution::PerInch, &x, &y);
    EXPECT_DOUBLE_EQ(x, 25.4);
    EXPECT_DOUBLE_EQ(y, 25.4);
}

}  // namespace

namespace {

TEST(KernelContext, MainFrameResolutionIsTheScreensOrNinetySix)
{
    FakeFrame frame;
    // Qt allows one application object per process, so the checks run only when none exists yet.
    if (!QCoreApplication::instance()) {
        EXPECT_EQ(frame.GetLogPixelsY(), 96);
        // `argc` and `argv` are declared before `gui` because Qt requires them to outlive the
        // application object.
        int argc = 1;
        char name[] = "test_context";
        char* argv[] = {name, nullptr};
        QGuiApplication gui(argc, argv);
        const int screen = static_cast<int>(std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInchY()));
        EXPECT_EQ(frame.GetLogPixelsY(), screen);
        int onWorker = 0;
        // Joined within the same statement, so `onWorker` is written before it is read. Off the
        // GUI thread the result is 96, even though a screen now exists.
        std::thread([&] { onWorker = frame.GetLogPixelsY(); }).join();
        EXPECT_EQ(onWorker, 96);
    }
}

}  // namespace
