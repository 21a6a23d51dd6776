/*
 * Compares the blocks a read source delivers through the test plug-in with GDAL's own pixels, and
 * counts the plug-in's reads to see what comes from the buffers. A raster is opened, its
 * description may be altered, and then Init settles block sizes and band names; blocks are fetched
 * only after that. Each GetBlock is paired with a ReleaseBlock, even when it gave null, because
 * the file's lock is held in between. Failed reads, blocks past the grid and a source without a
 * module give zeros instead of stale pixels.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FmtTestModule.h"
#include "RasterTestSupport.h"
#include "platform/Cp1251.h"
#include "RequirePeers.h"

namespace {

bool AllZero(const char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

class ReadSource : public testing::Test {
protected:
    void SetUp() override
    {
        if (!FmtTestModule::Get().handle)
            GTEST_SKIP() << "fmt_test.so not loaded: " << dlerror();
        if (TestRasters().empty())
            OV_PEER_MISSING() << "convert or gdal_translate missing";
        FmtTestModule::Get().reset();
    }
    const TestRaster& Find(const std::string& name)
    {
        for (const TestRaster& r : TestRasters())
            if (r.name == name)
                return r;
        // The failure is recorded but a reference must still be returned; SetUp has made sure that
        // the list is not empty.
        ADD_FAILURE() << "no raster " << name;
        return TestRasters().front();
    }
    static int Reads() { return FmtTestModule::Get().reads(); }
};

// Every block of levels 0 and 1 against GDAL's RasterIO of the whole band sampled at
// (x 2^level, y 2^level); beyond the image every band reads 0; one OV_Read per block for all
// bands and none for blocks outside the grid.
void CompareWithGdal(OpenedRaster& raster, const TestRaster& peer)
{
    CRasterReadSource& source = *raster.source;
    std::vector<BandPixels> reference;
    for (int b = 0; b < peer.bands; ++b) {
        reference.push_back(ReadBandWithGdal(peer.path, b));
        ASSERT_FALSE(reference.back().bytes.empty());
    }
    const int64_t bw = source.GetBlockWidth();
    const int64_t bh = source.GetBlockHeight();
    for (int level = 0; level < 2; ++level) {
        // Sizes are halved rounding down: 301 x 199 becomes 150 x 99 on level 1, so the last odd
        // column and row have no sample there.
        const int64_t lw = int64_t(peer.width) >> level;
        const int64_t lh = int64_t(peer.height) >> level;
        // Rounded up, so a partly filled block counts: for that raster with 128 x 128 blocks,
        // level 0 has 3 x 2 and level 1 has 2 x 1.
        const int64_t across = (lw + bw - 1) / bw;
        const int64_t down = (lh + bh - 1) / bh;
        const int before = FmtTestModule::Get().reads();
        for (int64_t r = 0; r < down; ++r) {
            for (int64_t c = 0; c < across; ++c) {
                // Bands run innermost: the bands of one block share a read only while that block
                // is still in the buffers.
                for (int b = 0; b < peer.bands; ++b) {
                    const char* block = source.GetBlock(b, level, c, r);
                    ASSERT_NE(block, nullptr);
                    const BandPixels& ref = reference[static_cast<size_t>(b)];
                    const int ps = ref.pixelSize;
                    ASSERT_EQ(static_cast<uint32_t>(ps), source.GetPixelSize(b));
                    int mismatches = 0;
                    for (int64_t y = 0; y < bh; ++y) {
                        for (int64_t x = 0; x < bw; ++x) {
                            const char* got = block + (y * bw + x) * ps;
                            const int64_t lx = c * bw + x, ly = r * bh + y;
                            // Level 1 pixel (149, 98) stands for image pixel (298, 196). Bytes are
                            // compared, so every pixel type is handled alike without rounding.
                            if (lx < lw && ly < lh) {
                                if (std::memcmp(got, ref.At(lx << level, ly << level), static_cast<size_t>(ps)) != 0)
                                    ++mismatches;
                            } else if (!AllZero(got, static_cast<size_t>(ps))) {
                                ++mismatches;
                            }
                        }
                    }
                    source.ReleaseBlock(b, level, c, r);
                    EXPECT_EQ(mismatches, 0) << peer.name << " level " << level << " block " << c << "," << r
                                             << " band " << b;
                }
            }
        }
        // For 301 x 199 on level 0 this is 3 * 2 = 6 reads with 128 x 128 blocks, however many
        // bands there are.
        EXPECT_EQ(FmtTestModule::Get().reads() - before, across * down) << peer.name << " level " << level;
        // Outside the level's grid: zeros, and the plug-in is not asked.
        const int outsideBefore = FmtTestModule::Get().reads();
        for (auto [c, r] : {std::pair<int64_t, int64_t>{across, 0}, {0, down}, {across + 5, down + 5}}) {
            for (int b = 0; b < peer.bands; ++b) {
                const char* block = source.GetBlock(b, level, c, r);
                ASSERT_NE(block, nullptr);
                EXPECT_TRUE(AllZero(block, source.GetBlockSize(b)));
                source.ReleaseBlock(b, level, c, r);
            }
        }
        EXPECT_EQ(FmtTestModule::Get().reads(), outsideBefore);
    }
}

TEST_F(ReadSource, EveryBlockEqualsGdal)
{
    for (const TestRaster& peer : TestRasters()) {
        SCOPED_TRACE(peer.name);
        OpenedRaster raster(peer.path);
        ASSERT_TRUE(raster.opened);
        ASSERT_EQ(raster.source->Init(), 1);
        EXPECT_EQ(raster.source->GetBlockWidth(), 128u);
        CompareWithGdal(raster, peer);
    }
}

TEST_F(ReadSource, FormatFixedOddBlockEqualsGdal)
{
    const TestRaster& peer = Find("rgb16");
    OpenedRaster raster(peer.path);
    ASSERT_TRUE(raster.opened);
    // The description is changed between opening and Init, since Init takes the block size from
    // it.
    RE_BAND_IMAGE_INFO* bands = raster.description.bands;
    bands[0].fixedBlock = 1;
    bands[0].blockWidth = 45;
    bands[0].blockHeight = 37;
    bands[1].blockWidth = 16;  // every band follows band 0, whatever its own record says
    bands[2].blockWidth = 500;
    bands[2].blockHeight = 500;
    ASSERT_EQ(raster.source->Init(), 1);
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(bands[b].blockWidth, 45u);
        EXPECT_EQ(bands[b].blockHeight, 37u);
        EXPECT_EQ(raster.source->GetBlockSize(b), 45u * 37u * 2u);
    }
    // Blocks of 45 x 37 do not divide the image: level 0 takes 7 x 6 = 42 reads and level 1 takes
    // 4 x 3 = 12.
    CompareWithGdal(raster, peer);
}

TEST_F(ReadSource, UnusableFixedBlocksAreRefused)
{
    const TestRaster& peer = Find("rgb16");
    struct Case {
        uint32_t w, h;
    };
    // Two sizes are empty. At two bytes a pixel, 32768 x 32768 is 2147483648 bytes, one more than
    // a signed 32-bit number holds, and 65536 x 65535 is 8589803520, past the unsigned range as
    // well.
    for (const Case& c : {Case{0, 37}, Case{45, 0}, Case{32768, 32768}, Case{65536, 65535}}) {
        OpenedRaster raster(peer.path);
        ASSERT_TRUE(raster.opened);
        raster.description.bands[0].fixedBlock = 1;
        raster.description.bands[0].blockWidth = c.w;
        raster.description.bands[0].blockHeight = c.h;
        EXPECT_EQ(raster.source->Init(), 0) << c.w << "x" << c.h;
    }
    // Without a fixed size the source's own block is used, whatever the records say.
    OpenedRaster raster(peer.path);
    raster.description.bands[0].blockWidth = 0;
    raster.description.bands[1].blockWidth = 1 << 30;
    EXPECT_EQ(raster.source->Init(), 1);
    EXPECT_EQ(raster.description.bands[1].blockWidth, 128u);
}

TEST_F(ReadSource, NamesAndCachedBlocks)
{
    OpenedRaster raster(Find("rgb300").path);
    ASSERT_TRUE(raster.opened);
    std::strcpy(raster.description.bands[1].name, "green");
    ASSERT_EQ(raster.source->Init(), 1);
    // Band 1 was named before Init and keeps its name; the unnamed ones get a number counted from
    // 1. The fields hold Windows-1251 text, so they are converted before comparing.
    EXPECT_EQ(ov::Cp1251FieldToUtf8(raster.description.bands[0].name, 128), "Канал_1");
    EXPECT_EQ(ov::Cp1251FieldToUtf8(raster.description.bands[1].name, 128), "green");
    EXPECT_EQ(ov::Cp1251FieldToUtf8(raster.description.bands[2].name, 128), "Канал_3");

    CRasterReadSource& s = *raster.source;
    const int start = Reads();
    s.GetBlock(0, 0, 1, 0);
    s.ReleaseBlock(0, 0, 1, 0);
    s.GetBlock(2, 0, 1, 0);
    s.ReleaseBlock(2, 0, 1, 0);
    EXPECT_EQ(Reads() - start, 1) << "band 2 of the same block costs no read";
    s.GetBlock(2, 1, 1, 0);
    s.ReleaseBlock(2, 1, 1, 0);
    EXPECT_EQ(Reads() - start, 2) << "another level reads again";

    EXPECT_EQ(s.Prepare(), 1);
    EXPECT_EQ(FmtTestModule::Get().prepares(), 1);

    COV_Rect64 pixels(0, 0, 299, 199), blocks;
    EXPECT_EQ(s.GetBlockRect(0, &pixels, &blocks), 1);
    // Both edges are inclusive: column 299 lies in block 299 / 128 = 2 and row 199 in block 1. On
    // level 1 they become 149 and 99, giving blocks 1 and 0.
    EXPECT_EQ(blocks.right, 2);
    EXPECT_EQ(blocks.bottom, 1);
    s.GetBlockRect(1, &pixels, &blocks);
    EXPECT_EQ(blocks.right, 1);
    EXPECT_EQ(blocks.bottom, 0);
}

TEST_F(ReadSource, FailedReadsAreNotServedAsData)
{
    OpenedRaster raster(Find("t").path);
    ASSERT_TRUE(raster.opened);
    ASSERT_EQ(raster.source->Init(), 1);
    CRasterReadSource& s = *raster.source;
    const uint32_t bytes = s.GetBlockSize(0);

    for (int mode : {1, 2}) {  // the plug-in answers 0; the plug-in throws
        SCOPED_TRACE(mode);
        // Fill the buffers with real pixels first.
        s.GetBlock(0, 0, 0, 0);
        s.ReleaseBlock(0, 0, 0, 0);
        // Only now do reads start to fail. The buffers still hold block (0, 0), so zeros later
        // show that they were cleared and not left over.
        FmtTestModule::Get().setFailMode(mode);
        const int before = Reads();
        // The second attempt must reach the plug-in again, since a failed block may not be
        // remembered as loaded.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const char* block = s.GetBlock(1, 0, 1, 0);
            ASSERT_NE(block, nullptr);
            EXPECT_TRUE(AllZero(block, bytes)) << "a failed read gives zeros in every band";
            s.ReleaseBlock(1, 0, 1, 0);
        }
        EXPECT_EQ(Reads() - before, 2) << "a failed block is read again";
        FmtTestModule::Get().setFailMode(0);
        const char* block = s.GetBlock(1, 0, 1, 0);
        EXPECT_FALSE(AllZero(block, bytes));
        s.ReleaseBlock(1, 0, 1, 0);
        EXPECT_EQ(Reads() - before, 3);
    }
}

TEST_F(ReadSource, ModuleWithoutReadGivesZeros)
{
    OpenedRaster raster(Find("t").path);
    ASSERT_TRUE(raster.opened);
    // With a null module there is nothing to read with, yet Init succeeds and the block comes back
    // as zeros instead of null.
    raster.source->SetModule(nullptr, &raster.file, 0);
    ASSERT_EQ(raster.source->Init(), 1);
    const char* block = raster.source->GetBlock(0, 0, 0, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(AllZero(block, raster.source->GetBlockSize(0)));
    raster.source->ReleaseBlock(0, 0, 0, 0);
    EXPECT_EQ(raster.source->Prepare(), 0);
}

TEST_F(ReadSource, NegativeBlocksKeepTheLockBalanced)
{
    OpenedRaster raster(Find("t").path);
    ASSERT_TRUE(raster.opened);
    ASSERT_EQ(raster.source->Init(), 1);
    CRasterReadSource& s = *raster.source;
    COV_ThreadEvents* lock = raster.file.GetThreadEvents();
    const int before = Reads();
    for (auto [c, r] : {std::pair<int64_t, int64_t>{-1, 0}, {0, -1}, {-5, -5}}) {
        EXPECT_EQ(s.GetBlock(0, 0, c, r), nullptr);
        EXPECT_FALSE(lock->TryLock()) << "the lock is held after a null block too";
        s.ReleaseBlock(0, 0, c, r);
        EXPECT_TRUE(lock->TryLock()) << "and the release gives it back exactly once";
        // Gives back the lock that the TryLock above took; otherwise the next GetBlock would wait
        // for it.
        lock->Unlock();

        // Filled with a non-zero byte, so the zeros found afterwards must come from ReadBlock.
        std::vector<char> dest(s.GetBlockSize(0), 'x');
        EXPECT_EQ(s.ReadBlock(0, 0, c, r, dest.data()), 1);
        EXPECT_TRUE(AllZero(dest.data(), dest.size()));
    }
    EXPECT_EQ(Reads(), before) << "negative blocks never reach the plug-in";
    EXPECT_EQ(s.GetBlock(7, 0, 0, 0), nullptr) << "a band outside the image";
    // The null block of a bad band is released all the same, as after a negative one.
    s.ReleaseBlock(7, 0, 0, 0);
    EXPECT_EQ(s.ReadBlock(7, 0, 0, 0, nullptr), 0);

    std::vector<char> dest(s.GetBlockSize(2));
    EXPECT_EQ(s.ReadBlock(2, 1, 0, 0, dest.data()), 1);
    const BandPixels ref = ReadBandWithGdal(Find("t").path, 2);
    EXPECT_EQ(std::memcmp(dest.data(), ref.At(0, 0), 1), 0);
    // The second pixel on level 1 is image pixel (2, 0); the raster has one byte a pixel.
    EXPECT_EQ(std::memcmp(dest.data() + 1, ref.At(2, 0), 1), 0);
}

}  // namespace
