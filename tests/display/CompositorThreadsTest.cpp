// The compositor under threads: paints on a worker while the user-interface thread
// invalidates, copies the screen to the window and adds layers.

#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "CompositorFixture.h"

namespace {

QImage Pattern(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    // Written row by row: setPixel costs a call per pixel, which the thread checker slows a lot.
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgba(x % 256, y % 256, 7, 255);
    }
    return image;
}

}  // namespace

TEST(CompositorThreads, InvalidationDuringADrawSurvivesIt)
{
    CompositorScene scene;
    const QImage picture = Pattern(700, 400);
    PictureObject* object = scene.AddLayer(&picture);
    ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);

    // The next paint draws tile (0, 0) of the layer; meanwhile the tile is invalidated.
    std::barrier sync(2);
    std::atomic<bool> armed{true};
    object->hook = [&] {
        if (armed.exchange(false)) {
            sync.arrive_and_wait();  // the drawing has begun
            sync.arrive_and_wait();  // the invalidation is done
        }
    };
    const ov::RECT tile{0, 0, 10, 10};
    scene.compositor->InvalidateRect(&scene.view, &tile, 1, 0);
    std::thread painter([&] { scene.view.Paint(*scene.compositor, nullptr, nullptr, &tile); });
    sync.arrive_and_wait();
    scene.compositor->InvalidateRect(&scene.view, &tile, 1, 0);
    sync.arrive_and_wait();
    painter.join();
    EXPECT_EQ(scene.compositor->GetLayerMemDC(0)->GetTileState(0, 0), 0);
    EXPECT_EQ(scene.compositor->GetScreenMemDC()->GetTileState(0, 0), 0);
    // The next paint draws it again, and then it stays valid.
    object->hook = nullptr;
    const int draws = object->draws.load();
    ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr, nullptr, &tile), 0);
    EXPECT_EQ(object->draws.load(), draws + 1);
    EXPECT_EQ(scene.compositor->GetLayerMemDC(0)->GetTileState(0, 0), 1);
    ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr, nullptr, &tile), 0);
    EXPECT_EQ(object->draws.load(), draws + 1);
}

TEST(CompositorThreads, PaintsWhileTheInterfaceInvalidatesAndCopies)
{
    CompositorScene scene;
    const QImage picture = Pattern(2000, 1500);
    scene.AddLayer(&picture);
    scene.AddLayer(&picture, 50);
    scene.view.width = 300;
    scene.view.height = 200;
    RecordingWindowDC window;
    std::atomic<bool> stop{false};
    std::atomic<int> cancel{0};
    std::thread worker([&] {
        std::mt19937 random(3);
        for (int i = 0; i < 800; ++i) {
            if (i % 7 == 0)
                scene.view.SetOrigin(random() % 1500, random() % 1200);
            cancel.store(i % 11 == 0 ? 1 : 0);
            scene.view.Paint(*scene.compositor, &window, &cancel);
        }
        stop = true;
    });
    std::mt19937 random(4);
    QImage target(400, 300, QImage::Format_RGB32);
    while (!stop) {
        const int x = static_cast<int>(random() % 300);
        const int y = static_cast<int>(random() % 200);
        const ov::RECT r{x, y, x + static_cast<int>(random() % 100), y + static_cast<int>(random() % 100)};
        const int layer = static_cast<int>(random() % 4) - 1;
        scene.compositor->InvalidateRect(&scene.view, &r, static_cast<int>(random() % 2), layer);
        if (random() % 5 == 0)
            scene.compositor->InvalidateLayer(layer);
        // An expose of part of the window, as the window system sends them; now and then one
        // that reaches past the surface.
        QPainter painter(&target);
        scene.compositor->CopyToWindow(&painter, QRect(static_cast<int>(random() % 300), static_cast<int>(random() % 200),
                                                       static_cast<int>(random() % 100) + 1,
                                                       static_cast<int>(random() % 100) + 1));
        window.Take();
    }
    worker.join();
    // Settled: a paint without cancel leaves everything valid.
    ASSERT_EQ(scene.view.Paint(*scene.compositor, &window), 0);
    int64_t before = scene.compositor->GetComposedTileCount();
    ASSERT_EQ(scene.view.Paint(*scene.compositor, &window), 0);
    EXPECT_EQ(scene.compositor->GetComposedTileCount(), before);
}

TEST(CompositorThreads, RefreshForViewAgainstAStartingPaint)
{
    CompositorScene scene;
    const QImage picture = Pattern(700, 400);
    scene.AddLayer(&picture);
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop)
            scene.view.Paint(*scene.compositor, nullptr);
    });
    for (int i = 0; i < 20; ++i) {
        {
            // Layers change only with painting disabled, as commands change them under the
            // document's locks.
            scene.view.DisablePaint(0);
            scene.AddLayer(&picture);
            scene.view.EnablePaint();
        }
        scene.compositor->RefreshForView(&scene.view);
    }
    stop = true;
    worker.join();
    EXPECT_EQ(scene.compositor->GetLayerMemDCCount(), 21);
}

namespace {

// A picture layer whose tiles may be drawn on several threads.
struct ThreadedPictureObject : PictureObject, COV_ConcurrentTileDraw {
    static void* Make() { return static_cast<Ckor_LayerObject*>(new ThreadedPictureObject); }
    static inline CRuntimeClass runtime{"ThreadedPictureObject", &ThreadedPictureObject::Make};
    bool DrawsTilesConcurrently(Ckor_View*) override { return true; }
};

// A view of 3 x 2 tiles: a layer drawn on threads under a plain one at half opacity.
struct ThreadedScene : CompositorScene {
    ThreadedScene()
    {
        app.RegisterClassA("THREADED", &ThreadedPictureObject::runtime);
        COV_ObjectInfo info(&app, "THREADED", -1);
        document->layers.AddLayer(&info, 0);
        threaded = static_cast<ThreadedPictureObject*>(Layer(0)->GetObjectA());
        threaded->picture = &below;
        AddLayer(&above, 50);
    }
    QByteArray Screen()
    {
        CMemoryDC* screen = compositor->GetScreenMemDC();
        return QByteArray(reinterpret_cast<const char*>(screen->GetBits()),
                          qsizetype(screen->GetStride()) * screen->GetHeight());
    }
    int ValidTiles(int layer)
    {
        CMemoryDC* s = compositor->GetLayerMemDC(layer);
        int n = 0;
        for (int row = 0; row < s->GetNumBlocksHeight(); ++row)
            for (int column = 0; column < s->GetNumBlocksWidth(); ++column)
                n += s->GetTileState(column, row);
        return n;
    }

    const QImage below = Pattern(700, 400);
    const QImage above = [] {
        QImage image(700, 400, QImage::Format_ARGB32);
        image.fill(qRgba(30, 60, 90, 255));
        return image;
    }();
    ThreadedPictureObject* threaded = nullptr;
};

}  // namespace

// The layer's tiles are drawn on more than one thread (the first two draws wait for each other)
// and the screen is the one the painting thread composes alone.
TEST(CompositorThreads, LayerTilesDrawnOnSeveralThreadsComposeAsOnOne)
{
    ThreadedScene scene;
    scene.compositor->SetTileThreads(1);
    ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
    const QByteArray alone = scene.Screen();
    ASSERT_EQ(scene.threaded->draws.exchange(0), 6);

    scene.compositor->SetTileThreads(4);
    std::mutex lock;
    std::condition_variable met;
    int arrived = 0;
    bool together = false;
    scene.threaded->hook = [&] {
        std::unique_lock guard(lock);
        if (++arrived > 2)
            return;
        met.notify_all();
        together = met.wait_for(guard, std::chrono::seconds(20), [&] { return arrived >= 2; });
    };
    scene.compositor->InvalidateAll();
    ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
    EXPECT_TRUE(together);
    EXPECT_EQ(scene.threaded->draws.load(), 6);
    EXPECT_TRUE(scene.Screen() == alone);
}

// A thread whose layer stops inside its tile leaves that tile invalid; the tiles the other
// threads finished stay valid, and the next paint draws only the rest.
TEST(CompositorThreads, LayerStoppingOnOneOfSeveralThreadsLeavesItsTileToTheNextPaint)
{
    ThreadedScene scene;
    scene.compositor->SetTileThreads(1);
    ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
    const QByteArray alone = scene.Screen();

    scene.compositor->SetTileThreads(4);
    scene.compositor->InvalidateRect(&scene.view, nullptr, 1, 0);
    scene.threaded->draws = 0;
    std::atomic<int> cancel{0};
    std::atomic<bool> asked{false};
    scene.threaded->hook = [&] {
        if (scene.threaded->draws.load() >= 2 && !asked.exchange(true)) {
            cancel.store(1);
            EXPECT_TRUE(scene.compositor->IsPaintCancelled());
        }
    };
    EXPECT_EQ(scene.view.Paint(*scene.compositor, nullptr, &cancel), 1);
    scene.threaded->hook = nullptr;
    const int drawn = scene.threaded->draws.exchange(0);
    const int finished = scene.ValidTiles(0);
    EXPECT_TRUE(asked.load());
    EXPECT_EQ(finished, drawn - 1);
    EXPECT_FALSE(scene.compositor->IsPaintCancelled());
    ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
    EXPECT_EQ(scene.threaded->draws.load(), 6 - finished);
    EXPECT_EQ(scene.ValidTiles(0), 6);
    EXPECT_TRUE(scene.Screen() == alone);
}
