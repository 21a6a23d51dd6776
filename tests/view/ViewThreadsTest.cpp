// Painting under load: scripted wheel, scroll and resize events on the user-interface thread
// while worker threads invalidate and the overlay list changes; at most one drawing worker
// is alive at any time and nothing races.

#include <gtest/gtest.h>

#include <thread>

#include "ViewFixture.h"
#include "display/OverDraw.h"

namespace {

void Overlay(Ckor_View*, Ckor_MemoryDC*, void*) {}

// A callback that removes itself while the compositor runs it on the drawing worker.
void SelfRemoving(Ckor_View* view, Ckor_MemoryDC*, void* data)
{
    view->GetOverDraw()->Remove(&SelfRemoving, data);
}

TEST(ViewThreads, ScriptedEventsKeepOneDrawingWorker)
{
    ViewApp app;
    CViewDoc* d = MakeDocument(app, 3000, 2000);
    QuadObject::width = 3000;
    QuadObject::height = 2000;
    AddQuadLayer(app, d);
    {
        COrvView view(&app);
        view.resize(320, 200);
        view.show();
        // The window itself is not painted: Qt's backing store is written by Qt's own thread
        // pool, which the checker cannot see synchronised. The drawing workers still compose
        // and the paint machinery runs as it does for a visible window.
        view.setUpdatesEnabled(false);
        view.SetDocument(d);
        std::atomic<bool> stop{false};
        std::atomic<int> maxAlive{0};
        std::thread watcher([&] {
            while (!stop.load()) {
                const int n = COrvView::GetLiveWorkersAll();
                int m = maxAlive.load();
                while (n > m && !maxAlive.compare_exchange_weak(m, n)) {
                }
                std::this_thread::yield();
            }
        });
        std::thread invalidator([&] {
            for (int i = 0; i < 100 && !stop.load(); ++i) {
                view.InvalidateView(nullptr, i % 2, -1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        for (int i = 0; i < 200; ++i) {
            switch (i % 4) {
            case 0: view.MouseWheel(0, i % 8 < 4 ? 120 : -120, 100, 100); break;
            case 1: view.ScrollToPosition(i * 7, i * 3); break;
            case 2: view.resize(280 + i % 50, 180 + i % 30); break;
            case 3: view.GetOverDraw()->Register(&Overlay, nullptr, -1); view.GetOverDraw()->Remove(&Overlay, nullptr); break;
            }
            QCoreApplication::processEvents();
        }
        view.GetOverDraw()->Register(&SelfRemoving, &view, -1);
        view.InvalidateView(nullptr, 1, -1);
        invalidator.join();
        EXPECT_TRUE(view.WaitIdle(10000));
        stop.store(true);
        watcher.join();
        EXPECT_LE(maxAlive.load(), 1);
        EXPECT_GT(view.GetDrawCount(), 10);
        EXPECT_EQ(view.GetOverDraw()->Find(&SelfRemoving, &view), -1);
    }
    CloseDocument(d);
}

}  // namespace
