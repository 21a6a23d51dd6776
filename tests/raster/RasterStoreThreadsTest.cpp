#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "TestApp.h"
#include "raster/ImageInfo.h"
#include "raster/Raster.h"

namespace {

// Threads take blocks of two bands at all levels, fill each with their own mark and check it
// is intact before they give it back: a level never lends two blocks at once. A pyramid
// rebuild runs beside them.
TEST(RasterStoreThreads, OneBlockPerLevelAtATime)
{
    TestApp app;
    COV_ImageInfo info(&app);
    info.Init(2ul, OV_PIXEL_USHORT, OV_COLOR_GRAY, 0);
    info.SetImageSize(300, 200);
    CRaster raster(&info, &app.frame);
    raster.SetBlockSize(64, 64);
    ASSERT_EQ(raster.Init(0), 1);

    std::atomic<int> broken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t) + 1u);
            const uint16_t mark = static_cast<uint16_t>(0x1000 + t);
            for (int i = 0; i < 300; ++i) {
                const int band = static_cast<int>(random() % 2);
                const int level = static_cast<int>(random() % 3);
                const int64_t c = static_cast<int64_t>(random() % 5), r = static_cast<int64_t>(random() % 4);
                if (t == 7 && i % 50 == 0) {
                    raster.UpdateAll(band, 0);
                    continue;
                }
                auto* block = reinterpret_cast<uint16_t*>(raster.LockBlock(band, level, c, r));
                if (block) {
                    for (int k = 0; k < 64 * 64; ++k)
                        block[k] = mark;
                    std::this_thread::yield();
                    for (int k = 0; k < 64 * 64; ++k)
                        if (block[k] != mark) {
                            ++broken;
                            break;
                        }
                }
                raster.UnlockBlock(band, level, c, r);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(broken.load(), 0);
}

}  // namespace
