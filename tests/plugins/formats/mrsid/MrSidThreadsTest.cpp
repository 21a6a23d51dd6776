// Eight threads read blocks of one MrSID image through one read-through raster layer: the
// layer's read source serialises the reader's calls, and the reader takes no lock of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "MrSidTestSupport.h"
#include "ServicesApp.h"
#include "raster/RasterChif.h"
#include "RequirePeers.h"

namespace {

// Opens the test image through the plug-in, binds it to a raster layer and lets eight threads each
// read four random blocks at levels 0 and 1. Sampled pixels are compared with what TruthOf gives,
// and mismatches go into one shared atomic counter that is checked once the threads are done.
TEST(MrSidThreads, EightThreadsReadOneLayer)
{
    if (!SidModule::Get().handle || FixtureDir().empty())
        OV_PEER_MISSING() << "fmt_mrsid.so or the test images missing";
    const Truth& truth = TruthOf("rgb");
    ASSERT_FALSE(truth.data.empty());
    ServicesApp app;
    ASSERT_NE(app.LoadFormats(OV_PLUGIN_LIB_DIR "/fmt_mrsid.so"), nullptr);
    CFileInfo* file = app.files.Open(Fixture("rgb.sid").c_str());
    ASSERT_NE(file, nullptr);
    auto* raster = new CRasterChif(&app);
    int edit = 0;
    ASSERT_EQ(raster->Init(app.GetKor(), file->GetItem(0), &edit), 1);
    ASSERT_EQ(raster->ReadFile(file->GetModule(), file, 0), 1);

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread has its own fixed seed (3, 980, 1957 and so on), so a rerun asks for the
            // same blocks.
            std::mt19937 random(static_cast<unsigned>(t) * 977u + 3u);
            std::vector<uint8_t> block(1024 * 1024);
            for (int i = 0; i < 4; ++i) {
                const int level = static_cast<int>(random() % 2);
                const int band = static_cast<int>(random() % 3);
                const int64_t bx = static_cast<int64_t>(random() % (level ? 2 : 3));
                // The grid is 3 x 2 blocks at level 0 and 2 x 1 at level 1 (1250 x 900).
                const int64_t by = level ? 0 : static_cast<int64_t>(random() % 2);
                raster->ReadBlock(static_cast<uint32_t>(band), static_cast<uint32_t>(level), bx, by, block.data());
                // 61 shares no factor with 1024, so the sampled columns shift from row to row.
                for (size_t p = 0; p < block.size(); p += 61) {
                    // Maps the sample back to full resolution: at level 1, column 226 of block 1
                    // is (1024 + 226) << 1 = 2500, the first one past the edge.
                    const int64_t fx = (bx * 1024 + static_cast<int64_t>(p % 1024)) << level;
                    const int64_t fy = (by * 1024 + static_cast<int64_t>(p / 1024)) << level;
                    const uint8_t want = fx < truth.width && fy < truth.height ? truth.At(band, fx, fy) : kBackground;
                    if (block[p] != want)
                        ++wrong;
                }
            }
        });
    // The threads use the raster and the counter by reference, so they must end before either is
    // checked or released.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    raster->DeleteObject();
    app.files.Close(file);
}

}  // namespace
