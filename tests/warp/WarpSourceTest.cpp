// The source access: pixel addressing through the per-slot block caches, the outside value of
// every pixel type, the first-in first-out eviction, and the choice of the size class.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "WarpTestSupport.h"

namespace {

using ov::warp::CDouble;
using ov::warp::CFloat;
using ov::warp::OutsideValue;

// Band b, pixel (x, y) of the test rasters: distinct across bands and blocks.
uint8_t Value(int b, int64_t x, int64_t y)
{
    // The cast keeps the low 8 bits, so large coordinates wrap: pixel (199, 149) of band 0 is 1393
    // + 1937 = 3330, stored as 2.
    return static_cast<uint8_t>(b * 60 + x * 7 + y * 13);
}

// The holder comes back empty when the raster cannot be made, since the loop then writes nothing;
// callers must check get() before use. The raster is made on the app, so the tests declare the app
// first and it is destroyed last.
RasterHolder PatternRaster(WarpApp& app, int64_t w, int64_t h, int bands, uint32_t block)
{
    RasterHolder r(MakeMemoryRaster(&app, w, h, std::vector<uint32_t>(static_cast<size_t>(bands), OV_PIXEL_UCHAR), block));
    for (int b = 0; r.get() && b < bands; ++b) {
        std::vector<uint8_t> pixels(static_cast<size_t>(w * h));
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x)
                pixels[static_cast<size_t>(y * w + x)] = Value(b, x, y);
        WriteBand(r.get(), b, pixels.data());
    }
    return r;
}

TEST(WarpSource, ReadsPixelsAndTheOutsideValueAtTheEdges)
{
    WarpApp app;
    RasterHolder r = PatternRaster(app, 200, 150, 1, 64);
    ASSERT_TRUE(r.get());
    // 9 tells an outside read from pixel (0, 0), whose pattern value is 0.
    r->GetImageInfo()->GetBand(0)->displayMinimum = 9;
    WarpSourceSmall access(r.get(), 0, 1, 2);
    EXPECT_EQ(access.GetSlotCount(), 2);
    EXPECT_EQ(access.bw, 64u);
    struct Case {
        int32_t x, y;
        int expected;
    };
    // With 64-pixel blocks, (64, 63) is the first column of block column 1 and the last row of
    // block row 0, and (199, 149) lies in the partly filled corner block. 200 and 150 are the
    // first coordinates outside.
    const Case cases[] = {
        {-1, 0, 9}, {0, -1, 9}, {200, 5, 9}, {5, 150, 9}, {std::numeric_limits<int32_t>::min(), 3, 9},
        {0, 0, Value(0, 0, 0)}, {199, 149, Value(0, 199, 149)}, {64, 63, Value(0, 64, 63)}, {130, 140, Value(0, 130, 140)},
    };
    for (const Case& c : cases)
        for (int slot = 0; slot < 2; ++slot)
            EXPECT_EQ(access.GetPixel<uint8_t>(c.x, c.y, 0, slot), c.expected) << c.x << ", " << c.y << " slot " << slot;
}

TEST(WarpSource, BandRunReadsEveryBandOfABlockPosition)
{
    WarpApp app;
    RasterHolder r = PatternRaster(app, 100, 100, 4, 32);
    ASSERT_TRUE(r.get());
    // The run is bands 1 and 2, the end 3 being exclusive, so low and high hold two entries while
    // the cache spans all four bands.
    WarpSourceSmall access(r.get(), 1, 3, 1);
    EXPECT_EQ(access.low.size(), 2u);
    EXPECT_EQ(access.high.size(), 2u);
    WarpBandBuffers& cache = *access.caches[0];
    EXPECT_EQ(cache.GetBandCount(), 4);
    EXPECT_EQ(cache.GetEntryCount(), 1);
    // The first read of a position asks for band 2, then band 1 hits the same entry.
    EXPECT_EQ(access.GetPixel<uint8_t>(70, 40, 2, 0), Value(2, 70, 40));
    EXPECT_EQ(access.GetPixel<uint8_t>(71, 41, 1, 0), Value(1, 71, 41));
    // One entry was there before any read; the two reads add only block column 2, row 1.
    EXPECT_EQ(cache.GetEntryCount(), 2);
    // Pixel (70, 40) is column 6, row 8 of that block. Band 3 is outside the access's run, yet the
    // cache serves it.
    EXPECT_EQ(Value(3, 70, 40), *reinterpret_cast<const uint8_t*>(cache.GetBlock(3, 2, 1) + 8 * 32 + 6));
}

TEST(WarpSource, EvictsTheOldestPositionEvenWhenJustRead)
{
    WarpApp app;
    // 320 pixels give ten blocks in one row, more than the eight entries of the cache.
    RasterHolder r = PatternRaster(app, 320, 32, 1, 32);
    ASSERT_TRUE(r.get());
    WarpBandBuffers cache(r.get(), 8);
    // Starts at 1 because a new cache already holds position (0, 0): 1 + 7 fills the eight
    // entries.
    for (int c = 1; c < 8; ++c)
        cache.GetBlock(0, c, 0);
    EXPECT_EQ(cache.GetEntryCount(), 8);
    cache.GetBlock(0, 0, 0);  // a hit does not renew the entry
    // The ninth position pushes out (0, 0), the first one in, although it was read just before.
    const char* ninth = cache.GetBlock(0, 8, 0);
    EXPECT_FALSE(cache.Holds(0, 0));
    EXPECT_TRUE(cache.Holds(1, 0));
    EXPECT_TRUE(cache.Holds(8, 0));
    EXPECT_EQ(static_cast<uint8_t>(ninth[5 * 32 + 3]), Value(0, 8 * 32 + 3, 5));
    EXPECT_EQ(cache.GetEntryCount(), 8);
}

TEST(WarpSource, OutsideValueOfEveryType)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(OutsideValue<uint8_t>(-1.0), 255);
    EXPECT_EQ(OutsideValue<uint8_t>(12.7), 12);
    EXPECT_EQ(OutsideValue<uint8_t>(300.0), 44);       // low bits of the 32-bit int
    EXPECT_EQ(OutsideValue<uint8_t>(1e300), 255);      // saturates at INT32_MAX first
    EXPECT_EQ(OutsideValue<uint8_t>(nan), 0);
    EXPECT_EQ(OutsideValue<int8_t>(-1.9), -1);
    // Only the low byte is kept and read as signed: 200 - 256 = -56.
    EXPECT_EQ(OutsideValue<int8_t>(200.0), -56);
    EXPECT_EQ(OutsideValue<uint16_t>(-2.0), 65534);
    // Wraps modulo 65536: -40000 + 65536 = 25536.
    EXPECT_EQ(OutsideValue<int16_t>(-40000.0), 25536);
    EXPECT_EQ(OutsideValue<uint32_t>(-1.0), 4294967295u);
    // 5000000000 - 4294967296 = 705032704; a signed 32-bit step would saturate instead, as the
    // int32_t case below does.
    EXPECT_EQ(OutsideValue<uint32_t>(5e9), 705032704u);  // through a 64-bit int
    EXPECT_EQ(OutsideValue<int32_t>(3e9), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(OutsideValue<int32_t>(-1e300), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(OutsideValue<float>(0.1), 0.1f);
    EXPECT_EQ(OutsideValue<double>(0.1), 0.1);
    EXPECT_EQ(OutsideValue<CFloat>(-3.5), CFloat(-3.5f, 0.0f));
    EXPECT_EQ(OutsideValue<CDouble>(2.25), CDouble(2.25, 0.0));
}

TEST(WarpSource, ComplexOutsideAndSizeClass)
{
    WarpApp app;
    RasterHolder r(MakeMemoryRaster(&app, 40, 30, {OV_PIXEL_CFLOAT}));
    ASSERT_TRUE(r.get());
    r->GetImageInfo()->GetBand(0)->displayMinimum = 7.5;
    WarpSourceSmall access(r.get(), 0, 1, 1);
    // The outside value becomes the real part with a zero imaginary part; 7.5 is exact in float,
    // so equality holds.
    EXPECT_EQ(access.GetPixel<CFloat>(-1, 0, 0, 0), CFloat(7.5f, 0.0f));

    // 65536 is the last small size; either dimension alone going one past it selects the large
    // class.
    EXPECT_FALSE(IsLargeWarpSource(65536, 65536));
    EXPECT_TRUE(IsLargeWarpSource(65537, 1));
    EXPECT_TRUE(IsLargeWarpSource(1, 65537));
}

TEST(WarpSource, LargeAccessAddressesPastThe32BitSmallRange)
{
    WarpApp app;
    RasterHolder r = PatternRaster(app, 65537, 3, 1, 64);
    ASSERT_TRUE(r.get());
    WarpSourceLarge access(r.get(), 0, 1, 1);
    EXPECT_EQ(access.width, 65537);
    // Column 65536 starts block column 1024, which holds this single image column. The expected
    // value is 458752 + 26, stored as 26, so it differs from the outside value 0.
    EXPECT_EQ(access.GetPixel<uint8_t>(65536, 2, 0, 0), Value(0, 65536, 2));
    EXPECT_EQ(access.GetPixel<uint8_t>(65537, 2, 0, 0), 0);
    EXPECT_EQ(access.GetPixel<uint8_t>(int64_t{1} << 40, 0, 0, 0), 0);
}

}  // namespace
