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

// The bands of a pyramid update without progress are rebuilt side by side, while readers take
// blocks of every level: each level of each band ends up as the strided samples of its level 0.
// In RAM and in a swap file, whose windows the threads then move through one mapping.
constexpr int64_t kB = 32;

class BandsSideBySide : public testing::TestWithParam<int> {};

TEST_P(BandsSideBySide, RebuildTheirPyramids)
{
    TestApp app;
    COV_ImageInfo info(&app);
    info.Init(3ul, OV_PIXEL_UCHAR, OV_COLOR_RGB, 0);
    info.SetImageSize(700, 500);
    CRaster raster(&info, &app.frame);
    raster.SetBlockSize(kB, kB);  // 22 x 16 blocks: enough for the bands to go on threads
    ASSERT_EQ(raster.Init(GetParam()), 1);
    EXPECT_EQ(raster.GetVirtualMem()->GetLocation(), GetParam() == 2 ? OV_VM_FILE : OV_VM_RAM);
    ASSERT_GT(raster.GetLevelCount(), 5);
    auto value = [](int band, int64_t x, int64_t y) { return static_cast<uint8_t>(x * 3 + y * 5 + band * 70); };
    for (int band = 0; band < 3; ++band) {
        const CRasterBand& level0 = *raster.GetImage(band)->GetLevel(0);
        for (int64_t r = 0; r < level0.GetDown(); ++r)
            for (int64_t c = 0; c < level0.GetAcross(); ++c) {
                auto* block = reinterpret_cast<uint8_t*>(raster.LockBlock(band, 0, c, r));
                ASSERT_NE(block, nullptr);
                for (int64_t y = 0; y < kB; ++y)
                    for (int64_t x = 0; x < kB; ++x)
                        block[y * kB + x] = value(band, c * kB + x, r * kB + y);
                raster.UnlockBlock(band, 0, c, r);
            }
    }

    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t) + 11u);
            while (!done) {
                const int band = static_cast<int>(random() % 3);
                const int level = static_cast<int>(random() % 4);
                const int64_t c = static_cast<int64_t>(random() % 22), r = static_cast<int64_t>(random() % 16);
                if (const char* block = raster.LockBlock(band, level, c, r)) {
                    volatile char sink = block[0];
                    (void)sink;
                }
                raster.UnlockBlock(band, level, c, r);
            }
        });
    }
    EXPECT_EQ(raster.UpdateAll(-1, 0), 1);
    done = true;
    for (auto& t : readers)
        t.join();

    int mismatches = 0;
    for (int band = 0; band < 3; ++band)
        for (int level = 1; level < raster.GetLevelCount(); ++level) {
            const CRasterBand& b = *raster.GetImage(band)->GetLevel(level);
            for (int64_t r = 0; r < b.GetDown(); ++r)
                for (int64_t c = 0; c < b.GetAcross(); ++c) {
                    const auto* block = reinterpret_cast<const uint8_t*>(raster.LockBlock(band, level, c, r));
                    ASSERT_NE(block, nullptr);
                    for (int64_t y = 0; y < kB && r * kB + y < b.GetHeight(); ++y)
                        for (int64_t x = 0; x < kB && c * kB + x < b.GetWidth(); ++x)
                            if (block[y * kB + x] != value(band, (c * kB + x) << level, (r * kB + y) << level))
                                ++mismatches;
                    raster.UnlockBlock(band, level, c, r);
                }
        }
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(RasterStoreThreads, BandsSideBySide, testing::Values(0, 2));

}  // namespace
