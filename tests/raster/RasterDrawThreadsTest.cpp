// The tile renderer's workers: a paint composed of neighbouring draws gives the same bytes on
// one worker and on sixteen, while the workers share the edge-column cache; a drawer destroyed
// while another thread draws with it waits for that draw.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "FakeRasterView.h"
#include "RasterLayerSupport.h"
#include "raster/RasterDraw.h"

namespace {

// Every screen tile of two paints, 256 x 256 each, into one surface.
std::vector<uint8_t> PaintTwice(LayerApp& app, CRasterChif* layer, int threads, int mode,
                                int64_t pooledWork = CDrawRaster::kPooledWork)
{
    // The layer sits 64 pixels right of and 32 below the view's corner, so that screen tiles
    // cut block columns.
    FakeRasterView view(&app, 100, 500000 - 6400, 4600000 + 3200, 1024, 768);
    view.zoom = mode == 0 ? 1.0 : 0.7;
    TestSurface surface(1024, 768, 24, 0);
    layer->GetDrawRaster()->SetThreadCount(threads);
    layer->GetDrawRaster()->SetPooledWork(pooledWork);
    for (int paint = 0; paint < 2; ++paint) {
        ++view.generation;
        for (int y = 0; y < 768; y += 256)
            for (int x = 0; x < 1024; x += 256) {
                view.update = ov::RECT{x, y, x + 255, y + 255};
                layer->DrawInto(&view, surface.Get());
            }
    }
    return surface.bytes;
}

// Sixteen workers give the bytes of one, whether every draw is shared out among them or the
// draws of a screen tile each stay on the calling thread.
TEST(RasterDrawThreads, SixteenWorkersGiveTheBytesOfOne)
{
    LayerApp app;
    for (const int mode : {0, 1}) {
        OwnedRaster one(Ckor_Raster::NewRaster(MakeDescription(&app, 900, 700, 3).get(), nullptr));
        OwnedRaster many(Ckor_Raster::NewRaster(MakeDescription(&app, 900, 700, 3).get(), nullptr));
        OwnedRaster shared(Ckor_Raster::NewRaster(MakeDescription(&app, 900, 700, 3).get(), nullptr));
        for (Ckor_Raster* r : {one.get(), many.get(), shared.get()}) {
            FillPattern(r);
            r->UpdateImage(-1, false);
        }
        const std::vector<uint8_t> a = PaintTwice(app, one.chif(), 1, mode);
        const std::vector<uint8_t> b = PaintTwice(app, many.chif(), 16, mode);
        const std::vector<uint8_t> c = PaintTwice(app, shared.chif(), 16, mode, 0);
        EXPECT_EQ(a, b) << "zoom mode " << mode;
        EXPECT_EQ(a, c) << "zoom mode " << mode << ", every draw shared out";
        EXPECT_EQ(many.chif()->GetDrawRaster()->GetThreadCount(), 16);
        // The surface was drawn on, not left as it was.
        EXPECT_NE(std::count(a.begin(), a.end(), 0), static_cast<long>(a.size()));
    }
}

// A view whose blocks take a moment each and that tells when the draw has reached its blocks.
class SlowView : public FakeRasterView {
public:
    using FakeRasterView::FakeRasterView;
    int IsDrawCancel() override
    {
        started.store(true);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return 0;
    }
    std::atomic<bool> started{false};
};

// Ends the process when a round does not end in time: a drawer destroyed under a draw could
// otherwise hang the whole run.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : m_thread([this, limit] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, limit, [this] { return m_over; })) {
                std::fprintf(stderr, "a drawer destroyed during a draw did not come back\n");
                std::fflush(stderr);
                std::_Exit(1);
            }
        })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_over = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_over = false;
    std::thread m_thread;
};

// The owner destroys the drawer on its thread while a view's drawing thread is inside the draw
// (its own columns, or waiting for the workers'): the destruction waits for that draw and
// leaves no thread waiting on the drawer.
TEST(RasterDrawThreads, DrawerDestroyedDuringADrawWaitsForIt)
{
    LayerApp app;
    OwnedRaster layer(Ckor_Raster::NewRaster(MakeDescription(&app, 900, 700, 3).get(), nullptr));
    FillPattern(layer.get());
    layer->UpdateImage(-1, false);
    Watchdog watchdog(std::chrono::seconds(60));
    for (const int threads : {1, 2, 4, 16}) {
        for (int round = 0; round < 10; ++round) {
            SlowView view(&app, 100, 500000 - 6400, 4600000 + 3200, 1024, 768);
            auto* drawer = new CDrawRaster(layer.chif());
            drawer->SetThreadCount(threads);
            std::thread painter([&] { drawer->Draw(&view, nullptr); });
            while (!view.started.load())
                std::this_thread::yield();
            delete drawer;
            painter.join();
        }
    }
}

}  // namespace
