// The main frame's progress and lookups with worker threads: the delayed dialog of a job on a
// worker, Esc during a job on the user-interface thread, many workers increasing one progress,
// and the lookups that workers hand to the user-interface thread.

#include <gtest/gtest.h>

#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "FrameTestSupport.h"
#include "context/MainFrame.h"
#include "shell/MainThreadDispatcher.h"
#include "shell/ProgressDialog.h"

namespace {

// Runs a job of `ms` milliseconds on a worker, reporting as a long loop does, while the
// user-interface thread handles its events; answers how long after the start the dialog
// appeared (-1: never).
int64_t DialogDelayOfJob(CMainFrame& frame, int ms)
{
    // Written on the worker and read on the user-interface thread, hence atomic. It is stored
    // before StartProgress, so a visible dialog is never measured against a start of 0.
    std::atomic<int64_t> started{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        started.store(ov::TickCountMs());
        frame.StartProgress(1);
        const int64_t end = started.load() + ms;
        while (ov::TickCountMs() < end) {
            frame.IncreaseProgress(0.1);
            frame.CheckCanceledSignal();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        frame.EndProgress(1);
        done.store(true);
    });
    int64_t shown = -1;
    // This thread has to keep handling events while the job runs, or the dialog could not appear.
    // The limit grows with the job: 3000 ms gives 8000 ms.
    PumpFrameEvents([&] {
        // The test for shown < 0 keeps the first sighting; later rounds leave the measured delay
        // alone.
        if (shown < 0 && frame.ProgressDialog() && frame.ProgressDialog()->isVisible())
            shown = ov::TickCountMs() - started.load();
        return done.load();
    }, ms + 5000);
    worker.join();
    // The end reaches the widgets too.
    PumpFrameEvents([&] { return frame.ProgressDialog() == nullptr; }, 2000);
    // A non-fatal check, since gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_EQ(frame.ProgressDialog(), nullptr);
    return shown;
}

}  // namespace

TEST(MainFrameProgressThreads, DialogAppearsAfterTheDelayOnlyForLongJobs)
{
    FrameApp app;
    CMainFrame& frame = *app.frame;
    frame.show();
    app.SetSetting("Общие", "Тип индикатора процесса", 1);
    app.SetSetting("Общие", "Задержка диалога", 20);
    // The frame already exists when the settings change, so they are read again before the first
    // job starts.
    frame.ReadProgressSettings();

    const int64_t shown = DialogDelayOfJob(frame, 3000);
    // With the setting at 20 the dialog is expected about 2000 ms after the start. The 3000 ms job
    // outlasts that; the 1500 ms job ends first and gets -1.
    EXPECT_GE(shown, 1800);
    EXPECT_LE(shown, 2200);
    EXPECT_EQ(DialogDelayOfJob(frame, 1500), -1);
}

TEST(MainFrameProgressThreads, EscDuringAJobOnTheUserInterfaceThreadCancelsWithinTheWindow)
{
    FrameApp app;
    CMainFrame& frame = *app.frame;
    frame.show();
    frame.StartProgress(1);
    int64_t pressed = 0;
    // The timer fires on this same thread, so the key press arrives only if the progress calls in
    // the loop below handle events. That is also why pressed needs no atomic.
    QTimer::singleShot(700, &frame, [&] {
        pressed = ov::TickCountMs();
        QTest::keyClick(&frame, Qt::Key_Escape);
    });
    const int64_t start = ov::TickCountMs();
    int64_t answered = 0;
    // Without a cancel the loop ends after 5000 ms with answered still 0, which the second
    // assertion reports.
    while (ov::TickCountMs() - start < 5000) {
        frame.IncreaseProgress(0.01);
        if (frame.CheckCanceledSignal()) {
            answered = ov::TickCountMs();
            break;
        }
    }
    // Ends the progress before the assertions, because a failing ASSERT leaves the test at once.
    frame.EndProgress(1);
    // Both times must be set: two zeros would give a difference of 0 and pass the 600 ms check.
    ASSERT_NE(pressed, 0);
    ASSERT_NE(answered, 0);
    EXPECT_LE(answered - pressed, 600);
}

TEST(MainFrameProgressThreads, SmallStepsReachTheValue)
{
    FrameApp app;
    CMainFrame& frame = *app.frame;
    frame.StartProgress(1);
    // The reporting thread reads its own steps at once, however small.
    for (int i = 0; i < 3; ++i)
        frame.IncreaseProgress(0.125);
    frame.IncreaseProgress(0.0625);
    // 3 x 0.125 + 0.0625 = 0.4375. The steps are exact binary fractions, so the sums carry no
    // rounding error; the displayed percent is still 0.
    EXPECT_DOUBLE_EQ(frame.GetAccumulatedProgress(), 0.4375);
    EXPECT_EQ(frame.GetProgressDisplay().percent, 0);
    // 0.4375 + 0.5625 is exactly 1, the point where the displayed percent changes.
    frame.IncreaseProgress(0.5625);
    EXPECT_EQ(frame.GetProgressDisplay().percent, 1);

    // Another thread's steps below a percent reach the value once its tick moves on.
    std::atomic<bool> reported{false};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        for (int i = 0; i < 4; ++i)
            frame.IncreaseProgress(0.25 / 4);
        reported.store(true);
        // Zero steps add nothing to the sum but keep the worker calling in, so its four steps of
        // 0.0625 can reach the value: 1 + 0.25 = 1.25.
        while (!stop.load()) {
            frame.IncreaseProgress(0.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const int64_t start = ov::TickCountMs();
    // This wait sleeps without handling events, so the worker's steps have to arrive without help
    // from the event loop.
    while (frame.GetAccumulatedProgress() < 1.25 && ov::TickCountMs() - start < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(reported.load());
    EXPECT_DOUBLE_EQ(frame.GetAccumulatedProgress(), 1.25);
    // Must come before the join, since the worker leaves its loop only when stop is set.
    stop.store(true);
    worker.join();
    frame.EndProgress(1);
}

TEST(MainFrameProgressThreads, EightWorkersIncreaseOneProgress)
{
    FrameApp app;
    CMainFrame& frame = *app.frame;
    frame.StartProgress(2);
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w)
        workers.emplace_back([&] {
            // Each worker reports 2000 x 0.05 = 100, so 800 in all, while the expected value is
            // 200, or 100 for each of the two levels.
            for (int i = 0; i < 2000; ++i)
                frame.IncreaseProgress(0.05);
            ++finished;
        });
    PumpFrameEvents([&] { return finished.load() == 8; });
    for (std::thread& t : workers)
        t.join();
    // 8 x 100 percent were reported into two levels.
    EXPECT_DOUBLE_EQ(frame.GetAccumulatedProgress(), 200.0);
    EXPECT_EQ(frame.GetProgressDisplay().percent, 100);
    // Ends both levels opened by StartProgress(2) in one call, which brings the nesting back to 0.
    frame.EndProgress(2);
    EXPECT_EQ(frame.GetProgressNesting(), 0);
}

TEST(MainFrameProgressThreads, WorkersReachThePaneBarAndTheLookupsThroughTheUserInterfaceThread)
{
    FrameApp app;
    CMainFrame& frame = *app.frame;
    frame.show();
    // Declared after app, so it is destroyed first, while the block it was given still exists.
    CMainThreadDispatcher dispatcher(&app.block, &app);
    FakeDocument* a = app.AddDocument("A");
    FakeView* map = a->AddFakeView(4);
    app.ShowInFrame(map);
    frame.SetActiveView(map);

    // A worker's progress: only atomic state changes there; the bar follows on this thread.
    std::atomic<int> step{0};
    // The two threads take turns through step: the worker sets 1, 3 and 5 after starting,
    // reporting and ending, and this thread answers with 2 and 4 once the bar has followed.
    std::thread progress([&] {
        frame.StartProgress(1);
        step = 1;
        while (step.load() != 2)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(260));
        frame.IncreaseProgress(70);
        step = 3;
        while (step.load() != 4)
            std::this_thread::yield();
        frame.EndProgress(1);
        step = 5;
    });
    ASSERT_TRUE(PumpFrameEvents([&] { return step.load() == 1 && !frame.PaneProgressBar()->isHidden(); }));
    step = 2;
    ASSERT_TRUE(PumpFrameEvents([&] { return step.load() == 3 && frame.PaneProgressBar()->value() == 70; }));
    step = 4;
    ASSERT_TRUE(PumpFrameEvents([&] { return step.load() == 5 && frame.PaneProgressBar()->isHidden(); }));
    progress.join();

    // The int answers start at -1, which no check below expects, so a lookup that stored nothing
    // is noticed. The fields need no atomics because they are read only after the join.
    struct Answers {
        Ckor_View* active = nullptr;
        Ckor_View* activeTable = nullptr;
        Ckor_Document* document = nullptr;
        Ckor_View* byHandle = nullptr;
        int isView = -1;
        int isDocument = -1;
        int nameFree = -1;
        int nameTaken = -1;
        std::string previousText;
    } got;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        got.active = frame.GetActiveView(-1);
        got.activeTable = frame.GetActiveView(6);
        got.document = frame.GetActiveDocument();
        got.byHandle = frame.GetViewFromHandle(map->GetHWND());
        got.isView = frame.IsView(map);
        got.isDocument = frame.IsDocument(a);
        got.nameFree = app.FindOpenDocument("B");
        got.nameTaken = app.FindOpenDocument("A");
        frame.SetMessageBarText(std::string("первый"), 2);
        // Returns the text that the call before it put in the same pane.
        got.previousText = frame.SetMessageBarText(std::string("второй"), 2);
        frame.InitialView(nullptr);
        done = true;
    });
    ASSERT_TRUE(PumpFrameEvents([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(got.active, map);
    // The active view was made with 4, so asking for 6 finds nothing, while -1 above accepts it.
    EXPECT_EQ(got.activeTable, nullptr);
    EXPECT_EQ(got.document, a);
    EXPECT_EQ(got.byHandle, map);
    EXPECT_EQ(got.isView, 1);
    EXPECT_EQ(got.isDocument, 1);
    // FindOpenDocument answers 1 for a name no open document has and 0 for one in use.
    EXPECT_EQ(got.nameFree, 1);
    EXPECT_EQ(got.nameTaken, 0);
    EXPECT_EQ(got.previousText, "первый");
    EXPECT_EQ(frame.GetMessageBarText(2), "второй");
    // InitialView was given null, yet the active map is expected to have recorded exactly one fit.
    EXPECT_EQ(map->fits.size(), 1u);
}
