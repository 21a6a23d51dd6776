/*
 * Tests the raster store from its memory layout up to its pyramid: blocks are locked, copied and
 * filled, pixels are read back, and the coarser levels are rebuilt from level 0. A Store ties a
 * description, a recording progress and a raster together; a test may still change the
 * description, then calls Init, which lays out the memory and must come before blocks or pixels
 * are used. What the raster reports while it fills or updates lands in the recorder, where a test
 * reads it or asks for a cancel. One group of cases compares whole pyramids with pixels that GDAL
 * read from image files.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "RasterTestSupport.h"
#include "TestApp.h"
#include "platform/Cp1251.h"
#include "raster/ImageInfo.h"
#include "raster/Raster.h"
#include "raster/RasterProgress.h"
#include "RequirePeers.h"

namespace {

// Records what the store reports and cancels on request.
class RecordingProgress : public ov::RasterProgress {
public:
    // With window set to false this acts as an application without a progress window, and pyramid
    // updates then report nothing.
    bool HasWindow() override { return window; }
    void StartProgress(int levels) override { log.push_back("start " + std::to_string(levels)); }
    void IncreaseProgress(double step) override { percent += step; }
    void EndProgress(int levels) override { log.push_back("end " + std::to_string(levels)); }
    // Checks are counted only while cancelling is enabled. From check number cancelAfter on the
    // answer is 1: with 10, the first nine checks return 0 and the tenth cancels.
    int CheckCanceledSignal() override { return cancelEnabled && ++checks >= cancelAfter ? 1 : 0; }
    // Returns the former setting, so a caller can switch cancelling off and later put back what it
    // found.
    int ProgressEnableCancel(int enable) override
    {
        log.push_back("cancel " + std::to_string(enable));
        const int old = cancelEnabled;
        cancelEnabled = enable;
        return old;
    }
    // Returns the pane 3 text from before the call, so a caller can restore it; a restored initial
    // text appears in texts as "3:before".
    std::string SetMessageBarText(const std::string& text, int pane, int) override
    {
        texts.push_back(std::to_string(pane) + ":" + text);
        std::string old = pane3;
        if (pane == 3)
            pane3 = text;
        return old;
    }
    std::string GetMessageBarText(int pane) override { return pane == 3 ? pane3 : std::string(); }

    bool window = true;
    int cancelEnabled = 1;
    int checks = 0;
    int cancelAfter = 1 << 30;
    // Sums the steps until a test clears it, so an update of two bands at 100 percent each ends at
    // 200.
    double percent = 0;
    std::string pane3 = "before";
    std::vector<std::string> log;
    std::vector<std::string> texts;
};

// The order of the members matters: info takes the app in t, and raster takes info, the frame and
// progress, so these must be constructed before it and destroyed after it.
struct Store {
    // Leaves raster.Init to the test, because pixel types, names, fixed block sizes and
    // backgrounds set in info afterwards must be in place when Init reads them.
    explicit Store(int bands, int64_t w, int64_t h, uint32_t type = OV_PIXEL_UCHAR, int mode = OV_COLOR_GRAY)
        : info(&t.app)
        , raster(&info, &t.app.frame, &progress)
    {
        info.Init(static_cast<unsigned long>(bands), static_cast<int>(type), mode, 0);
        info.SetImageSize(w, h);
    }
    TestAppWithTexts t;
    RecordingProgress progress;
    COV_ImageInfo info;
    CRaster raster;
};

// A description whose blocks need more bytes than 63 bits count (a damaged file's sizes) makes
// no store: a level's bytes, the sum of a band's levels or the sum over bands would overflow.
TEST(RasterStore, SizesBeyondSixtyThreeBitsMakeNoStore)
{
    struct Case {
        const char* what;
        int bands;
        int64_t width;
        int64_t height;
    };
    // With 128 x 128 blocks, the first case needs 2^55 columns of 2^14 bytes, 2^69 in all. In the
    // second, level 0 fits with about 7.4 x 10^18 bytes, but the quarter added by level 1 passes
    // 2^63, about 9.2 x 10^18. In the third, a band with its levels takes about 6.1 x 10^18, so
    // one fits and two do not.
    const Case cases[] = {
        {"one level", 1, int64_t(1) << 62, 64},
        {"the levels of a band", 1, int64_t(1) << 31, int64_t(3435973837)},
        {"the bands", 2, int64_t(1) << 31, int64_t(1) << 31},
    };
    for (const Case& c : cases) {
        Store s(c.bands, c.width, c.height);
        EXPECT_EQ(s.raster.Init(0), 0) << c.what;
        EXPECT_EQ(s.raster.IsReady(), 0) << c.what;
    }
    // Overflow is answered with -1, which no real size can equal.
    EXPECT_EQ(ov::LevelSpace(int64_t(1) << 62, 64, 128, 128, 1, false), -1);
    // The largest level that fits is still counted.
    EXPECT_EQ(ov::LevelSpace(int64_t(1) << 31, int64_t(1) << 31, 128, 128, 1, false), int64_t(1) << 62);
}

TEST(RasterStore, LayoutOfBandsLevelsAndBlocks)
{
    Store s(2, 300, 200);
    // Two bytes a pixel in band 1 give the bands different sizes, so an offset worked out from the
    // wrong band would show.
    s.info.bands[1].pixelType = OV_PIXEL_SHORT;
    ASSERT_EQ(s.raster.Init(0), 1);
    EXPECT_EQ(s.raster.IsReady(), 1);
    // Halving goes on until the longer side is 1: 300 >> 8 = 1, which gives levels 0 to 8.
    EXPECT_EQ(s.raster.GetLevelCount(), 9);
    // The block rectangle is inclusive: 2 is the last of 3 columns and 1 the last of 2 rows.
    EXPECT_EQ(s.raster.GetBlockRect().right, 2);
    EXPECT_EQ(s.raster.GetBlockRect().bottom, 1);
    EXPECT_EQ(s.info.bands[0].blockWidth, 128u);
    EXPECT_EQ(s.info.bands[1].blockHeight, 128u);

    const CRasterBand* level0 = s.raster.GetImage(0)->GetLevel(0);
    EXPECT_EQ(level0->GetAcross(), 3);
    EXPECT_EQ(level0->GetDown(), 2);
    // The remainders of the image: 300 - 2 x 128 = 44 and 200 - 128 = 72.
    EXPECT_EQ(level0->GetLastColumnWidth(), 44);
    EXPECT_EQ(level0->GetLastRowHeight(), 72);
    EXPECT_EQ(level0->GetLevelBytes(), 98304);
    // The 6 blocks hold 98,304 bytes, but the level occupies the next multiple of the 65,536-byte
    // granularity, so the level after it starts on such a multiple too.
    EXPECT_EQ(ov::LevelSpace(300, 200, 128, 128, 1, false), 131072);
    EXPECT_EQ(level0->GetStreamPageSize(), 655360) << "ten granularity units";

    // Levels follow one another inside a band, bands one another in the memory.
    const CRasterImage& band0 = *s.raster.GetImage(0);
    // offset gathers the space of the levels before l, so a gap or an overlap between two levels
    // shows at the first one it moves.
    int64_t offset = 0;
    for (int l = 0; l < band0.GetLevelCount(); ++l) {
        const CRasterBand& level = *band0.GetLevel(l);
        EXPECT_EQ(level.GetOffset(), offset) << l;
        EXPECT_EQ(level.GetWidth(), 300 >> l);
        EXPECT_EQ(level.GetHeight(), 200 >> l);
        offset += ov::LevelSpace(level.GetWidth(), level.GetHeight(), 128, 128, 1, false);
    }
    EXPECT_EQ(s.info.bands[0].position, 0);
    EXPECT_EQ(s.info.bands[1].position, s.raster.GetLevelSize(s.info.bands[0]));
    EXPECT_EQ(s.raster.GetImage(1)->GetLevel(0)->GetOffset(), s.info.bands[1].position);
    EXPECT_EQ(s.raster.GetVirtualMem()->GetMemSize(1),
              s.raster.GetLevelSize(s.info.bands[0]) + s.raster.GetLevelSize(s.info.bands[1]));

    // Every pixel of the new memory is zero.
    const char* block = s.raster.LockBlock(1, 0, 2, 1);
    ASSERT_NE(block, nullptr);
    // The whole block is checked, 32,768 bytes, including the part beyond the 44 columns and 72
    // rows that belong to the image.
    for (int i = 0; i < 128 * 128 * 2; ++i)
        ASSERT_EQ(block[i], 0);
    s.raster.UnlockBlock(1, 0, 2, 1);

    COV_Rect64 pixels(10, 10, 5000, 150), blocks;
    // At level 0 the right edge 5000 is cut to the last column, 2, and row 150 falls into block
    // row 1 (150 / 128).
    s.raster.GetViewBlocks(0, &pixels, &blocks);
    EXPECT_EQ(blocks.left, 0);
    EXPECT_EQ(blocks.right, 2);
    EXPECT_EQ(blocks.bottom, 1);
    s.raster.GetViewBlocks(1, &pixels, &blocks);
    EXPECT_EQ(blocks.right, 2);
    EXPECT_EQ(blocks.bottom, 0);
}

TEST(RasterStore, NamesPyramidFlagAndRefusals)
{
    {
        Store s(4, 1000, 1);
        // Init fills in a name where the field is empty. The number is the band's index plus 1, so
        // band 2 becomes Канал_3 even though band 1 keeps its own name.
        std::strcpy(s.info.bands[1].name, "mine");
        ASSERT_EQ(s.raster.Init(0), 1);
        EXPECT_EQ(ov::Cp1251FieldToUtf8(s.info.bands[0].name, 128), "Канал_1");
        EXPECT_EQ(ov::Cp1251FieldToUtf8(s.info.bands[1].name, 128), "mine");
        EXPECT_EQ(ov::Cp1251FieldToUtf8(s.info.bands[3].name, 128), "Канал_4");
        EXPECT_EQ(s.raster.GetImage(2)->GetName(), "Канал_3");
        EXPECT_EQ(s.raster.GetLevelCount(), 10);
        // The longer side decides the number of levels, so an image one row high has levels with 1
        // >> 1 = 0 rows and no blocks. A lock there gives null, and the unlock must be accepted
        // all the same.
        const CRasterBand& level1 = *s.raster.GetImage(0)->GetLevel(1);
        EXPECT_EQ(level1.GetHeight(), 0);
        EXPECT_EQ(level1.GetTotal(), 0);
        EXPECT_EQ(s.raster.LockBlock(0, 1, 0, 0), nullptr);
        s.raster.UnlockBlock(0, 1, 0, 0);
    }
    {
        Store s(1, 1000, 1000);
        // Without the pyramid flag just level 0 is laid out, although 1000 pixels would give 10
        // levels.
        s.info.pyramid = 0;
        ASSERT_EQ(s.raster.Init(0), 1);
        EXPECT_EQ(s.raster.GetLevelCount(), 1);
        EXPECT_EQ(s.raster.GetImage(0)->GetLevelCount(), 1);
    }
    {
        Store s(0, 10, 10);
        EXPECT_EQ(s.raster.Init(0), 0);
        // A band index outside throws, unlike a block coordinate outside, for which LockBlock
        // returns null.
        EXPECT_THROW(s.raster.LockBlock(0, 0, 0, 0), std::out_of_range);
        COV_Rect64 p, b;
        EXPECT_THROW(s.raster.GetViewBlocks(0, &p, &b), std::out_of_range);
    }
    {
        // A format-fixed block whose byte count does not fit 32 bits is refused.
        Store s(1, 100, 100, OV_PIXEL_CDOUBLE);
        s.info.bands[0].fixedBlock = 1;
        // 16384 x 8192 is 2^27 pixels; at 16 bytes each that makes 2^31, one more than a signed
        // 32-bit count can hold.
        s.info.bands[0].blockWidth = 16384;
        s.info.bands[0].blockHeight = 8192;
        EXPECT_EQ(s.raster.Init(0), 0);
    }
    {
        // A fixed size of 0 keeps the store's own on that axis.
        Store s(1, 100, 100);
        s.info.bands[0].fixedBlock = 1;
        s.info.bands[0].blockWidth = 45;
        s.info.bands[0].blockHeight = 0;
        ASSERT_EQ(s.raster.Init(0), 1);
        EXPECT_EQ(s.raster.GetBlockWidth(), 45);
        EXPECT_EQ(s.raster.GetBlockHeight(), 128);
    }
}

TEST(RasterStore, BlockLocksChecksBothCoordinates)
{
    Store s(1, 300, 200);
    ASSERT_EQ(s.raster.Init(0), 1);
    char* block = s.raster.LockBlock(0, 0, 1, 1);
    ASSERT_NE(block, nullptr);
    std::memset(block, 7, 128 * 128);
    s.raster.UnlockBlock(0, 0, 1, 1);

    // (4, 0) has the linear index 4 = block (1, 1): it must not be lent.
    for (auto [c, r] : {std::pair<int64_t, int64_t>{4, 0}, {3, 0}, {-1, 1}, {0, 2}, {2, -1}})
        EXPECT_EQ(s.raster.LockBlock(0, 0, c, r), nullptr) << c << "," << r;
    // None of them took the lock: the level lends again at once.
    block = s.raster.LockBlock(0, 0, 1, 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 7);
    s.raster.UnlockBlock(0, 0, 1, 1);

    unsigned char pixel = 99;
    // Pixel (128, 128) is the first one of block (1, 1), which was filled with 7.
    EXPECT_EQ(s.raster.ReadPixel(0, 0, 128, 128, &pixel), 1);
    EXPECT_EQ(pixel, 7);
    // 300 and 200 are the first coordinates outside. A refused read returns 0 and leaves the
    // caller's 99 in place.
    for (auto [x, y] : {std::pair<int64_t, int64_t>{300, 0}, {0, 200}, {-1, 0}, {0, -1}, {1000, 1000}}) {
        pixel = 99;
        EXPECT_EQ(s.raster.ReadPixel(0, 0, x, y, &pixel), 0) << x << "," << y;
        EXPECT_EQ(pixel, 99);
    }
    // The levels are 0 to 8. A pixel read refuses level 9, whereas LockBlock takes a level above
    // the last as the last.
    EXPECT_EQ(s.raster.ReadPixel(0, 9, 0, 0, &pixel), 0) << "a level outside the band";
    EXPECT_THROW(s.raster.ReadPixel(1, 0, 0, 0, &pixel), std::out_of_range);
    EXPECT_THROW(s.raster.LockBlock(-1, 0, 0, 0), std::out_of_range);
}

TEST(RasterStore, LevelAboveTheLastMeansTheLast)
{
    Store s(1, 16, 16);  // 5 levels
    ASSERT_EQ(s.raster.Init(0), 1);
    ASSERT_EQ(s.raster.GetLevelCount(), 5);
    char* a = s.raster.LockBlock(0, 12, 0, 0);
    ASSERT_NE(a, nullptr);
    std::atomic<bool> got{false};
    // A level lends one block at a time, so this thread has to wait. If 12 and 4 were locked
    // separately, it would get its block at once.
    std::thread other([&] {
        char* b = s.raster.LockBlock(0, 4, 0, 0);
        got = b != nullptr;
        s.raster.UnlockBlock(0, 4, 0, 0);
    });
    // Gives the other thread time to reach the lock, so that a level wrongly left free would
    // already have set got.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got.load()) << "level 12 locked level 4";
    // The unlock has to turn 12 into level 4 just as the lock did, or the join would wait for
    // ever.
    s.raster.UnlockBlock(0, 12, 0, 0);
    other.join();
    EXPECT_TRUE(got.load());
}

TEST(RasterStore, BlockCopiesAndMemoryInAFile)
{
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        Store s(1, 300, 200, OV_PIXEL_FLOAT);
        ASSERT_EQ(s.raster.Init(mode), 1);
        EXPECT_EQ(s.raster.GetVirtualMem()->GetLocation(), mode == 2 ? OV_VM_FILE : OV_VM_RAM);
        std::vector<float> in(128 * 128), out(128 * 128, -1.0f);
        // Multiples of 0.5 in this range are exact in a float, so the two vectors can be compared
        // for equality.
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<float>(i) * 0.5f;
        s.raster.WriteBlock(0, 0, 2, 1, in.data(), 1);
        s.raster.ReadBlock(0, 0, 2, 1, out.data());
        EXPECT_EQ(in, out);
        // Nothing happens for a null buffer, a band or a level outside.
        s.raster.WriteBlock(0, 0, 2, 1, nullptr, 0);
        s.raster.WriteBlock(3, 0, 2, 1, in.data(), 0);
        std::vector<float> untouched(128 * 128, -1.0f);
        // For a level or a block outside, the buffer is left as it was, not even cleared to zero.
        s.raster.ReadBlock(0, 9, 0, 0, untouched.data());
        s.raster.ReadBlock(0, 0, 5, 5, untouched.data());
        EXPECT_EQ(untouched[0], -1.0f);
        float value = 0;
        // Pixel (259, 130) is column 3, row 2 of block (2, 1), hence index 2 x 128 + 3.
        EXPECT_EQ(s.raster.ReadPixel(0, 0, 256 + 3, 128 + 2, &value), 1);
        EXPECT_EQ(value, in[2 * 128 + 3]);
    }
}

// A band keeps its pixel reader open from one read to the next: what is written or filled
// after a read, near or far from it (beyond the reader's window of a memory in a file), shows
// in the next read of every level.
TEST(RasterStore, PixelReadsSeeWhatWasWrittenSince)
{
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        Store s(1, 3000, 2000);
        ASSERT_EQ(s.raster.Init(mode), 1);
        const auto pixel = [&s](int level, int64_t x, int64_t y) {
            unsigned char value = 0;
            EXPECT_EQ(s.raster.ReadPixel(0, level, x, y, &value), 1) << level << " " << x << "," << y;
            return static_cast<int>(value);
        };
        // These reads open the readers of levels 0 and 1 before anything is written, so the fills
        // that follow meet readers holding old content.
        EXPECT_EQ(pixel(0, 0, 0), 0);
        EXPECT_EQ(pixel(1, 5, 5), 0);
        // The second value meets readers that have already seen 7, so stale data would show in
        // this round as well.
        for (const double v : {7.0, 201.0}) {
            ASSERT_EQ(s.raster.FillBackground(0, -1, &v), 1);
            // The points run from the first pixel to the last and back to the first, which moves
            // the reader's window away and makes it return.
            for (const auto& [x, y] : {std::pair<int64_t, int64_t>{0, 0}, {2999, 1999}, {1500, 3}, {0, 0}})
                EXPECT_EQ(pixel(0, x, y), static_cast<int>(v));
            EXPECT_EQ(pixel(1, 1499, 999), static_cast<int>(v));
        }
        std::vector<unsigned char> block(128 * 128);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<unsigned char>(i % 251);
        // (23, 15) is the last of 24 x 16 blocks. The pixel checked next is at index 2 x 128 + 5 =
        // 261 of the block, so its value is 261 % 251 = 10.
        s.raster.WriteBlock(0, 0, 23, 15, block.data(), 0);
        EXPECT_EQ(pixel(0, 23 * 128 + 5, 15 * 128 + 2), block[2 * 128 + 5]);
        EXPECT_EQ(pixel(0, 0, 0), 201);
    }
}

TEST(RasterStore, FillConvertsTheValueToThePixelType)
{
    struct Case {
        uint32_t type;
        double value;
        double stored;
    };
    // Integer types drop the fraction towards zero and then wrap: 300 - 256 = 44, -1.5 becomes -1,
    // and -1 in an unsigned short is 65535.
    for (const Case& c : {Case{OV_PIXEL_UCHAR, 300, 44}, Case{OV_PIXEL_SHORT, -1.5, -1}, Case{OV_PIXEL_USHORT, -1, 65535},
                          Case{OV_PIXEL_CDOUBLE, 2.5, 2.5}, Case{OV_PIXEL_FLOAT, -0.25, -0.25}}) {
        SCOPED_TRACE(c.type);
        Store s(1, 130, 70, c.type);
        ASSERT_EQ(s.raster.Init(0), 1);
        EXPECT_EQ(s.raster.FillBackground(0, -1, &c.value), 1);
        for (int level = 0; level < s.raster.GetLevelCount(); ++level) {
            const CRasterBand& b = *s.raster.GetImage(0)->GetLevel(level);
            if (b.GetTotal() == 0)
                continue;  // the coarsest levels of a wide image have no rows
            // The first and the last pixel of the level, so a fill that stops early is noticed.
            for (auto [x, y] : {std::pair<int64_t, int64_t>{0, 0}, {b.GetWidth() - 1, b.GetHeight() - 1}}) {
                unsigned char pixel[16] = {};
                ASSERT_EQ(s.raster.ReadPixel(0, level, x, y, pixel), 1);
                EXPECT_EQ(ov::PixelToDouble(pixel, c.type), c.stored) << level;
            }
        }
    }
    // Without a value each band gets its background; a band outside is refused.
    Store s(2, 64, 64, OV_PIXEL_SHORT);
    s.info.bands[1].background = -7;
    ASSERT_EQ(s.raster.Init(0), 1);
    // Band -1 means all bands, level 0 limits the fill to the finest level, and the null value
    // makes band 1 take its own -7.
    EXPECT_EQ(s.raster.FillBackground(-1, 0, nullptr), 1);
    short pixel = 0;
    s.raster.ReadPixel(1, 0, 63, 63, &pixel);
    EXPECT_EQ(pixel, -7);
    s.raster.ReadPixel(1, 1, 0, 0, &pixel);
    EXPECT_EQ(pixel, 0) << "only level 0 was filled";
    EXPECT_EQ(s.raster.FillBackground(2, 0, nullptr), 0);
    // Just -1 stands for all bands; -2 is refused in the same way as 2.
    EXPECT_EQ(s.raster.FillBackground(-2, 0, nullptr), 0);
    EXPECT_EQ(s.raster.FillBackground(0, 7, nullptr), 0) << "a level outside the band";
    // The refused bands leave no entry, but the refused level does: its band is accepted first, so
    // progress starts and ends around the failure. The number is that of the bands to fill.
    EXPECT_EQ(s.progress.log, (std::vector<std::string>{"start 2", "end 2", "start 1", "end 1"}));
}

TEST(RasterStore, NewAlphaBandIsOpaque)
{
    Store s(0, 0, 0);
    // This form of Init describes the store anew as RGB with an alpha band, four bands in all.
    s.info.Init(OV_COLOR_RGB, 1);
    s.info.SetImageSize(200, 100);
    // The four bands get the same maximum, so a fill that reached the colour bands would show.
    // Init fills just band 3 with it, on the levels that have rows.
    for (int b = 0; b < 4; ++b)
        s.info.bands[b].displayMaximum = 255;
    ASSERT_EQ(s.raster.Init(0), 1);
    for (int level = 0; level < s.raster.GetLevelCount(); ++level) {
        if (s.raster.GetImage(3)->GetLevel(level)->GetTotal() == 0)
            continue;
        unsigned char pixel = 0;
        ASSERT_EQ(s.raster.ReadPixel(3, level, 0, 0, &pixel), 1);
        EXPECT_EQ(pixel, 255) << level;
        ASSERT_EQ(s.raster.ReadPixel(0, level, 0, 0, &pixel), 1);
        EXPECT_EQ(pixel, 0) << level;
    }
}

TEST(RasterStore, LargeFillShowsItsTextAndCanBeCancelled)
{
    Store s(1, 1000, 1000);
    s.raster.SetBlockSize(8, 8);  // 125 x 125 blocks at level 0
    ASSERT_EQ(s.raster.Init(0), 1);
    const double value = 3;
    ASSERT_EQ(s.raster.GetImage(0)->Fill(0, value), 1);
    ASSERT_GE(s.progress.texts.size(), 2u);
    // 15,625 blocks are enough for a text, which names the band and, after the p, the level.
    EXPECT_EQ(s.progress.texts[0], "3:Канал_1-p0: Инициализация фона ...");
    EXPECT_EQ(s.progress.texts.back(), "3:before");
    EXPECT_NEAR(s.progress.percent, 100.0, 1e-6);

    // Level 1 is 500 x 500 pixels, or 63 x 63 blocks. The fill shows no text of its own for them
    // but still puts the old one back.
    s.progress.texts.clear();
    EXPECT_EQ(s.raster.GetImage(0)->Fill(1, value), 1);
    EXPECT_EQ(s.progress.texts, std::vector<std::string>({"3:before"})) << "3,969 blocks show no text";

    // The earlier fills have used up checks, so the count starts again and the cancel comes at the
    // tenth check of this fill.
    s.progress.checks = 0;
    s.progress.cancelAfter = 10;
    EXPECT_EQ(s.raster.GetImage(0)->Fill(-1, 9), 0);
    EXPECT_EQ(s.progress.pane3, "before");
    unsigned char pixel = 0;
    // The check follows the writing of a block: the tenth one cancels after blocks 0 to 9, so
    // block 9 holds the new value and block 10 keeps the 3 of the first fill.
    s.raster.ReadPixel(0, 0, 9 * 8, 0, &pixel);
    EXPECT_EQ(pixel, 9) << "the blocks done so far stay written";
    s.raster.ReadPixel(0, 0, 10 * 8, 0, &pixel);
    EXPECT_EQ(pixel, 3);
}

TEST(RasterStore, PyramidUpdateReportsWithCancellingOff)
{
    Store s(2, 300, 200);
    ASSERT_EQ(s.raster.Init(0), 1);
    s.progress.cancelAfter = 1;  // any check would cancel, were cancelling on
    // The update switches cancelling off while it runs and then restores the former 1, so it
    // cannot be stopped halfway with some coarser levels still out of date.
    EXPECT_EQ(s.raster.UpdateAll(-1, 1), 1);
    EXPECT_EQ(s.progress.log, (std::vector<std::string>{"start 2", "cancel 0", "cancel 1", "end 2"}));
    // Unlike a fill, the update leaves pane 3 empty at the end instead of restoring its earlier
    // text.
    EXPECT_EQ(s.progress.texts, (std::vector<std::string>{"3:Инициализация ....", "3:"}));
    EXPECT_NEAR(s.progress.percent, 200.0, 1e-6);

    s.progress.log.clear();
    s.progress.window = false;
    EXPECT_EQ(s.raster.UpdateAll(0, 1), 1);
    EXPECT_TRUE(s.progress.log.empty()) << "no window, no progress";
    EXPECT_EQ(s.raster.UpdateAll(2, 0), 0);
    EXPECT_EQ(s.raster.UpdatePyramid(-2, 0, 0, 1, 1, 0), 0);
}

// ---- pyramid levels against the source image sampled with a stride of 2^level

struct PyramidCase {
    const char* raster;
    int band;
    uint32_t blockWidth, blockHeight;  // 0: the store's default
    bool fixed;
};

// Loads a band read by GDAL into level 0, has the store rebuild the coarser levels, and compares
// them pixel by pixel with the source. The blocks are walked through LockBlock, so the partial
// blocks at the right and lower edges are covered too.
void CheckPyramid(const PyramidCase& c)
{
    const TestRaster* peer = nullptr;
    for (const TestRaster& r : TestRasters())
        if (r.name == c.raster)
            peer = &r;
    ASSERT_NE(peer, nullptr);
    const BandPixels source = ReadBandWithGdal(peer->path, c.band);
    ASSERT_FALSE(source.bytes.empty());
    // One byte means unsigned char and any other size is taken as short, so the list of cases has
    // to stay with these two types.
    const uint32_t type = source.pixelSize == 1 ? OV_PIXEL_UCHAR : OV_PIXEL_SHORT;
    Store s(1, peer->width, peer->height, type);
    if (c.fixed) {
        s.info.bands[0].fixedBlock = 1;
        s.info.bands[0].blockWidth = c.blockWidth;
        s.info.bands[0].blockHeight = c.blockHeight;
    }
    ASSERT_EQ(s.raster.Init(0), 1);
    // Asked after Init, because the store chooses the size when the case does not fix it.
    const int64_t bw = s.raster.GetBlockWidth(), bh = s.raster.GetBlockHeight();
    const int ps = source.pixelSize;

    // Level 0 from the source, then the coarser levels from it; old content of the coarser
    // levels must not survive, so they start filled with a marker.
    const double marker = 77;
    ASSERT_EQ(s.raster.FillBackground(0, -1, &marker), 1);
    const CRasterBand& level0 = *s.raster.GetImage(0)->GetLevel(0);
    for (int64_t r = 0; r < level0.GetDown(); ++r) {
        for (int64_t col = 0; col < level0.GetAcross(); ++col) {
            char* block = s.raster.LockBlock(0, 0, col, r);
            ASSERT_NE(block, nullptr);
            // A row step is bw pixels in edge blocks too. The loops stop at the image border, and
            // what lies beyond it in the block keeps the marker.
            for (int64_t y = 0; y < bh && r * bh + y < peer->height; ++y)
                for (int64_t x = 0; x < bw && col * bw + x < peer->width; ++x)
                    std::memcpy(block + (y * bw + x) * ps, source.At(col * bw + x, r * bh + y), static_cast<size_t>(ps));
            s.raster.UnlockBlock(0, 0, col, r);
        }
    }
    ASSERT_EQ(s.raster.UpdateAll(0, 0), 1);

    for (int level = 0; level < s.raster.GetLevelCount(); ++level) {
        const CRasterBand& b = *s.raster.GetImage(0)->GetLevel(level);
        EXPECT_EQ(b.GetWidth(), peer->width >> level);
        EXPECT_EQ(b.GetHeight(), peer->height >> level);
        // Pixel (x, y) of a level must equal source pixel (x << level, y << level), with no
        // averaging: at level 2, (3, 5) is source (12, 20). The shift stays inside the image
        // because the level's sides were shifted down and rounded off. Counting gives one message
        // per level instead of one per pixel.
        int mismatches = 0;
        for (int64_t r = 0; r < b.GetDown(); ++r) {
            for (int64_t col = 0; col < b.GetAcross(); ++col) {
                const char* block = s.raster.LockBlock(0, level, col, r);
                ASSERT_NE(block, nullptr);
                for (int64_t y = 0; y < bh && r * bh + y < b.GetHeight(); ++y)
                    for (int64_t x = 0; x < bw && col * bw + x < b.GetWidth(); ++x)
                        if (std::memcmp(block + (y * bw + x) * ps,
                                        source.At((col * bw + x) << level, (r * bh + y) << level),
                                        static_cast<size_t>(ps))
                            != 0)
                            ++mismatches;
                s.raster.UnlockBlock(0, level, col, r);
            }
        }
        EXPECT_EQ(mismatches, 0) << c.raster << " level " << level << " blocks " << bw << "x" << bh;
    }
}

TEST(RasterStorePeer, PyramidLevelsEqualStridedSamples)
{
    if (TestRasters().empty())
        OV_PEER_MISSING() << "convert or gdal_translate missing";
    // Odd block sizes are the hard ones: with a width of 45, block column 1 starts at the odd
    // pixel 45, so its first sample for level 1 is its second pixel, 46. Strips and single columns
    // take the same rule to blocks one pixel high or wide.
    const PyramidCase cases[] = {
        {"rgb300", 0, 0, 0, false},
        {"t", 1, 0, 0, false},
        {"t", 2, 45, 37, true},
        {"t", 0, 301, 1, true},  // strips of one row
        {"t", 0, 1, 199, true},  // columns of one pixel
        {"grey300s16", 0, 45, 37, true},
        {"grey300s16", 0, 300, 1, true},
    };
    for (const PyramidCase& c : cases)
        CheckPyramid(c);
}

TEST(RasterStore, UpdateRectRebuildsOnlyTheChangedBlocks)
{
    // 512 pixels a side make 4 x 4 blocks at level 0, 2 x 2 at level 1 and one at level 2.
    Store s(1, 512, 512);
    ASSERT_EQ(s.raster.Init(0), 1);
    const double one = 1;
    // Fills level 0 alone: the coarser levels still hold zeros, so a 1 found there was brought by
    // an update.
    ASSERT_EQ(s.raster.FillBackground(0, 0, &one), 1);
    // Rebuild only around pixel (10, 10): level 1 block (0, 0) takes the ones, the rest of
    // level 1 stays zero.
    ASSERT_EQ(s.raster.UpdateRect(0, 10, 10, 10, 10, 0), 1);
    unsigned char pixel = 0;
    s.raster.ReadPixel(0, 1, 0, 0, &pixel);
    EXPECT_EQ(pixel, 1);
    // Pixel (200, 200) is in block (1, 1) of level 1, which samples level 0 around (400, 400), far
    // from the changed pixel.
    s.raster.ReadPixel(0, 1, 200, 200, &pixel);
    EXPECT_EQ(pixel, 0);
    // The rebuild goes on upwards: this pixel comes from (20, 20) of level 1, which lies in the
    // block just rebuilt.
    s.raster.ReadPixel(0, 2, 10, 10, &pixel);
    EXPECT_EQ(pixel, 1);
    // Clamped to the image.
    EXPECT_EQ(s.raster.UpdateRect(0, -100, -100, 100000, 100000, 0), 1);
    s.raster.ReadPixel(0, 1, 200, 200, &pixel);
    EXPECT_EQ(pixel, 1);
}

}  // namespace
