// Raster streams under several threads: eight workers read every block of one raster through
// their own cursors and get the bytes GDAL writes for the raster, read-through and in edit
// mode; and a writer on the raster's memory never deadlocks against streams being made.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>
#include <vector>

#include "RasterLayerSupport.h"
#include "core/VMStream.h"
#include "raster/Raster.h"
#include "raster/RasterStream.h"
#include "RequirePeers.h"

namespace {

class RasterStreamThreads : public testing::Test {
protected:
    void SetUp() override
    {
        if (!FmtTestModule::Get().handle || TestRasters().empty())
            OV_PEER_MISSING() << "test plug-in or rasters missing";
        // The overlap counter belongs to the shared plug-in, so it starts from zero here for each
        // test.
        FmtTestModule::Get().reset();
    }
    LayerApp app;
};

TEST_F(RasterStreamThreads, EightWorkersReadTheBytesGdalWrites)
{
    const TestRaster& t = *GeoRaster();
    TempFolder dir;
    const std::string raw = dir.File("t.raw");
    bool ok = false;
    // ENVI with BSQ interleave is plain pixel data without a header in the file, one whole band
    // after another, so a pixel's offset can be computed.
    RunCommand("gdal_translate -q -of ENVI -co INTERLEAVE=BSQ " + t.path + " " + raw, &ok);
    ASSERT_TRUE(ok);
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> bsq((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bsq.size(), size_t(3) * t.width * t.height);

    for (int edit : {0, 1}) {
        FileLayer layer(app, t.path, edit);
        ASSERT_EQ(layer.loaded, 1);
        Ckor_Raster* raster = layer.raster;
        const int64_t bw = raster->GetBlockWidth();
        const int64_t bh = raster->GetBlockHeight();
        const COV_Point64 n = raster->GetNumberBlocks(0, 0);
        Ckor_RasterStream stream(raster, 8);
        std::atomic<int> mismatches{0};
        std::vector<std::thread> workers;
        for (int cursor = 0; cursor < 8; ++cursor) {
            // The cursor number is captured by value, since the loop changes its variable while
            // the workers run; the rest is shared by reference.
            workers.emplace_back([&, cursor] {
                // Counted locally and added to the shared total once, at the end of the worker.
                int wrong = 0;
                for (int b = 0; b < 3; ++b)
                    for (int64_t row = 0; row < n.y; ++row)
                        for (int64_t col = 0; col < n.x; ++col) {
                            // Each cursor's first block through the gradient makes that
                            // cursor's buffer only, while the others read.
                            for (const bool grad : {false, true}) {
                                const char* block = grad ? stream.Get_lpBlockGrad(cursor, b, 0, col, row)
                                                         : stream.Get_lpBlock(cursor, b, 0, col, row);
                                if (!block) {
                                    ++wrong;
                                    continue;
                                }
                                for (int64_t y = 0; y < bh && row * bh + y < t.height; ++y) {
                                    // The last block column is only partly image: with 128-pixel
                                    // blocks, 301 - 2 * 128 leaves 45 bytes to compare.
                                    const int64_t cols = std::min<int64_t>(bw, t.width - col * bw);
                                    // One byte per pixel. With 128 x 128 blocks, row 5 of block
                                    // (2, 1) in band 1 starts at (199 + 128 + 5) * 301 + 256 =
                                    // 100188.
                                    const char* want =
                                        bsq.data() + (int64_t(b) * t.height + row * bh + y) * t.width + col * bw;
                                    wrong += std::memcmp(block + y * bw, want, static_cast<size_t>(cols)) != 0;
                                }
                            }
                        }
                mismatches.fetch_add(wrong);
            });
        }
        for (std::thread& w : workers)
            w.join();
        EXPECT_EQ(mismatches.load(), 0) << "edit " << edit;
        // Although eight workers ask at once, calls into the plug-in must not run at the same
        // time.
        EXPECT_EQ(FmtTestModule::Get().overlaps(), 0);
    }
}

TEST_F(RasterStreamThreads, AWriterNeverBlocksStreamsBeingMade)
{
    auto d = MakeDescription(&app, 256, 256, 3);
    OwnedRaster raster(Ckor_Raster::NewRaster(d.get(), nullptr));
    ASSERT_NE(raster.get(), nullptr);
    Ckor_VirtualMem* memory = raster.chif()->GetStore()->GetVirtualMem();
    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    std::thread writer([&] {
        // The writer has its own stream on the memory that the raster streams hold for reading, so
        // the two sides compete for one lock.
        Ckor_VMStream own(memory);
        while (!stop.load()) {
            own.Start(2);
            own.Stop();
            writes.fetch_add(1);
        }
    });
    // A future can be waited for with a time limit; a plain join would hang for ever on a
    // deadlock.
    auto made = std::async(std::launch::async, [&] {
        for (int i = 0; i < 1000; ++i) {
            Ckor_RasterStream stream(raster.get(), 16);
            if (!stream.Get_lpBlock(i % 16, i % 3, 0, 1, 1))
                return false;
        }
        return true;
    });
    const bool finished = made.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    stop.store(true);
    if (!finished) {
        ADD_FAILURE() << "streams and a writer deadlocked";
        // The destructor of a future from std::async waits for its task, which would hang here;
        // _Exit ends the process without running destructors.
        std::_Exit(1);
    }
    writer.join();
    EXPECT_TRUE(made.get());
    // Without a single write the streams would have had no competition and the result would prove
    // nothing.
    EXPECT_GT(writes.load(), 0);
}

}  // namespace
