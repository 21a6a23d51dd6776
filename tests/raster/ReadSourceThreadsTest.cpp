#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "FmtTestModule.h"
#include "RasterTestSupport.h"
#include "RequirePeers.h"

namespace {

// Eight threads take blocks of every band at two levels, with now and then a request outside
// the grid or at a negative position, and check each block against GDAL while they hold it.
// The plug-in notes any second entry while it is busy.
TEST(ReadSourceThreads, EightThreadsNeverEnterThePluginTwice)
{
    FmtTestModule& m = FmtTestModule::Get();
    if (!m.handle)
        GTEST_SKIP() << "fmt_test.so not loaded";
    const TestRaster* peer = GeoRaster();
    if (!peer)
        OV_PEER_MISSING() << "convert or gdal_translate missing";
    m.reset();
    m.setDelay(20);

    std::vector<BandPixels> reference;
    for (int b = 0; b < peer->bands; ++b)
        reference.push_back(ReadBandWithGdal(peer->path, b));

    OpenedRaster raster(peer->path);
    ASSERT_TRUE(raster.opened);
    ASSERT_EQ(raster.source->Init(), 1);
    CRasterReadSource& source = *raster.source;
    const int64_t bw = source.GetBlockWidth(), bh = source.GetBlockHeight();

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t) * 7919u + 1u);
            for (int i = 0; i < 150; ++i) {
                const int level = static_cast<int>(random() % 2);
                const int band = static_cast<int>(random() % static_cast<unsigned>(peer->bands));
                const int64_t lw = int64_t(peer->width) >> level, lh = int64_t(peer->height) >> level;
                int64_t c = static_cast<int64_t>(random() % 4) - (random() % 10 == 0 ? 5 : 0);
                int64_t r = static_cast<int64_t>(random() % 3);
                if (i % 3 == 0) {
                    std::vector<char> copy(source.GetBlockSize(band));
                    source.ReadBlock(band, level, c, r, copy.data());
                    continue;
                }
                const char* block = source.GetBlock(band, level, c, r);
                if (block) {
                    // Spot checks of the block while this thread holds it.
                    for (int64_t y = 0; y < bh; y += 17) {
                        for (int64_t x = 0; x < bw; x += 13) {
                            const int64_t lx = c * bw + x, ly = r * bh + y;
                            const char expected = lx < lw && ly < lh
                                ? static_cast<char>(*reference[static_cast<size_t>(band)].At(lx << level, ly << level))
                                : 0;
                            if (block[y * bw + x] != expected)
                                ++mismatches;
                        }
                    }
                }
                source.ReleaseBlock(band, level, c, r);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    m.setDelay(0);
    EXPECT_EQ(m.overlaps(), 0);
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GT(m.reads(), 0);
}

}  // namespace
