/*
 * Checks the block pointers a raster stream hands to its numbered cursors. In edit mode they lead
 * into the raster's memory, on which the stream keeps one read hold until it is cleared or
 * destroyed. Over a file opened for reading, each cursor has its own buffer, and its next block
 * overwrites the last one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "RasterLayerSupport.h"
#include "core/VMStream.h"
#include "core/VirtualMem.h"
#include "raster/Raster.h"
#include "raster/RasterStream.h"
#include "RequirePeers.h"

namespace {

// A stream whose cursors the tests can look at.
struct OpenStream : Ckor_RasterStream {
    using Ckor_RasterStream::Ckor_RasterStream;
    int64_t Page(int cursor) const { return m_pStreams ? m_pStreams[cursor]->GetPageSize() : 0; }
    bool HasBuffer(int cursor) const { return m_pBuffers && m_pBuffers[cursor] != nullptr; }
};

class RasterStream : public testing::Test {
protected:
    OwnedRaster Make(int64_t w, int64_t h, int bands)
    {
        auto d = MakeDescription(&app, w, h, bands);
        OwnedRaster r(Ckor_Raster::NewRaster(d.get(), nullptr));
        FillPattern(r.get());
        // The update comes after the pattern, because the level 1 check expects samples of it.
        r->UpdateImage(-1, false);
        return r;
    }
    // Asks the memory's lock itself, so a hold the stream fails to give back shows up.
    static int ReadHolders(Ckor_Raster* r)
    {
        return static_cast<CRasterChif*>(r)->GetStore()->GetVirtualMem()->GetMemObject()->GetLock()->GetState();
    }
    LayerApp app;
};

TEST_F(RasterStream, WindowSizesFollowTheCursorCount)
{
    OwnedRaster r = Make(64, 64, 1);
    // The expected windows share 268435456 bytes among the cursors, capped at 16777216 each: 32
    // cursors get 8388608, and 100 get 2684354 with the fraction dropped. A count of 0 is treated
    // as 1.
    const struct {
        int cursors;
        int64_t page;
    } cases[] = {{1, 16777216}, {32, 8388608}, {100, 2684354}, {0, 16777216}};
    for (const auto& c : cases) {
        OpenStream s(r.get(), c.cursors);
        EXPECT_EQ(s.GetCount(), std::max(c.cursors, 1));
        EXPECT_EQ(s.Page(0), c.page) << c.cursors;
        EXPECT_EQ(s.Page(s.GetCount() - 1), c.page) << c.cursors;
    }
}

TEST_F(RasterStream, EditModeCursorsPointIntoTheRaster)
{
    OwnedRaster r = Make(300, 200, 2);
    {
        OpenStream s(r.get(), 16);
        // One read hold for the whole stream object, whatever the number of cursors.
        EXPECT_EQ(ReadHolders(r.get()), 1);
        const char* p = s.Get_lpBlock(3, 1, 0, 2, 1);
        ASSERT_NE(p, nullptr);
        // Pixel (9, 5) of block (2, 1) is pixel (265, 133) of the image with 128 x 128 blocks.
        EXPECT_EQ(static_cast<uint8_t>(p[5 * 128 + 9]), PatternByte(1, 2 * 128 + 9, 128 + 5));
        const char* level1 = s.Get_lpBlock(4, 0, 1, 1, 0);
        ASSERT_NE(level1, nullptr);
        // Level 1 keeps every second pixel: (3, 2) in block (1, 0) is (131, 2) on the level and
        // (262, 4) in the image.
        EXPECT_EQ(static_cast<uint8_t>(level1[2 * 128 + 3]), PatternByte(0, 2 * (128 + 3), 2 * 2));
        // Writes through a cursor land in the raster.
        char* w = s.Get_lpBlock(0, 0, 0, 0, 0);
        w[0] = 42;
        EXPECT_EQ(s.Get_lpBlock(1, 1, 0, 9, 0), nullptr);   // outside the level
        EXPECT_EQ(s.Get_lpBlock(16, 0, 0, 0, 0), nullptr);  // no such cursor
        EXPECT_EQ(s.Get_lpBlock(-1, 0, 0, 0, 0), nullptr);
        const int levels = static_cast<CRasterChif*>(r.get())->GetStore()->GetLevelCount();
        // A level or band out of range throws, while a column or cursor out of range only gives
        // null.
        EXPECT_THROW(s.Get_lpBlock(0, 0, levels, 0, 0), std::out_of_range);
        EXPECT_THROW(s.Get_lpBlock(0, 2, 0, 0, 0), std::out_of_range);
        EXPECT_FALSE(s.HasBuffer(0));
        // A cursor's first gradient read makes its own buffer only.
        EXPECT_NE(s.Get_lpBlockGrad(5, 0, 0, 0, 0), nullptr);
        EXPECT_TRUE(s.HasBuffer(5));
        EXPECT_FALSE(s.HasBuffer(4));
        s.Clear();
        EXPECT_EQ(ReadHolders(r.get()), 0);
        EXPECT_EQ(s.GetCount(), 0);
        EXPECT_EQ(s.Get_lpBlock(0, 0, 0, 0, 0), nullptr);
    }
    // The stream was already cleared, so its destructor must not release the hold a second time.
    EXPECT_EQ(ReadHolders(r.get()), 0);
    uint8_t v = 0;
    r->GetPixel(0, 0, 0, 0, &v, nullptr);
    EXPECT_EQ(v, 42);
}

TEST_F(RasterStream, ReadThroughCursorsRefillTheirOwnBuffer)
{
    if (!FmtTestModule::Get().handle || TestRasters().empty())
        OV_PEER_MISSING() << "test plug-in or rasters missing";
    const TestRaster& t = *GeoRaster();
    FileLayer layer(app, t.path, 0);
    ASSERT_EQ(layer.loaded, 1);
    OpenStream s(layer.raster, 3);
    EXPECT_TRUE(s.HasBuffer(0) && s.HasBuffer(2));
    const BandPixels blue = ReadBandWithGdal(t.path, 2);
    const char* a = s.Get_lpBlock(1, 2, 0, 0, 0);
    ASSERT_NE(a, nullptr);
    // This byte has to be compared before the next call, which puts block (1, 1) in the same
    // buffer.
    EXPECT_EQ(static_cast<uint8_t>(a[7 * 128 + 3]), *blue.At(3, 7));
    const char* b = s.Get_lpBlock(1, 2, 0, 1, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(static_cast<uint8_t>(b[7 * 128 + 3]), *blue.At(131, 135));
    EXPECT_NE(s.Get_lpBlock(0, 2, 0, 1, 1), a);
    EXPECT_THROW(s.Get_lpBlock(0, 3, 0, 0, 0), std::out_of_range);
}

}  // namespace
