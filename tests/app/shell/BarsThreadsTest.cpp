// The frame's toolbar services called from a worker: each is handed to the user-interface
// thread through the main-thread call, and the requests of a command update coalesce there.

#include <gtest/gtest.h>

#include <QPoint>

#include <atomic>
#include <thread>

#include "FrameTestSupport.h"
#include "context/CmdUI.h"
#include "controls/ToolBar.h"
#include "shell/MainThreadDispatcher.h"
#include "shell/ToolBars.h"

TEST(BarsThreads, WorkerCreatesAndRemovesAPlugInToolBar)
{
    FrameApp app;
    CMainFrame& frame = *app.frame;
    frame.GetToolBars()->Init(&frame);
    frame.show();
    CMainThreadDispatcher dispatcher(&app.block, &app);
    COV_ToolBar bar(nullptr, 0);
    auto* button = new COV_ToolBarButton(nullptr, 0xE12B, QStringLiteral("undo"));
    button->setEnabled(true);
    bar.InsertButton(button);

    std::atomic<int> created{-1};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        created = static_cast<Ckor_MainFrame&>(frame).CreateToolBar(nullptr, &bar, "Worker", 3, 0, 0xE81B, QPoint());
        // Many requests, one pass.
        for (int i = 0; i < 50; ++i)
            frame.RefreshToolBars();
        done = true;
    });
    ASSERT_TRUE(PumpFrameEvents([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(created.load(), 1);
    EXPECT_EQ(bar.windowTitle(), QStringLiteral("Worker_3"));
    EXPECT_EQ(bar.parent(), &frame);
    // The pass reached the plug-in toolbar: undo has no document to work on.
    ASSERT_TRUE(PumpFrameEvents([&] { return !button->isEnabled(); }));

    std::atomic<bool> removed{false};
    std::thread remover([&] {
        frame.RemoveToolBar(&bar);
        removed = true;
    });
    ASSERT_TRUE(PumpFrameEvents([&] { return removed.load(); }));
    remover.join();
    EXPECT_EQ(bar.parent(), nullptr);
}
