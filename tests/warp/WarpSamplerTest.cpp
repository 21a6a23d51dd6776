// The interpolating samplers over small rasters whose pixels the test sets: pixel centres,
// row values held in the pixel type, neighbours outside the source, the display-range clamp
// and the conversion back into the pixel type, complex magnitudes, and positions that do not
// fit any integer.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "WarpTestSupport.h"
#include "warp/WarpSampler.h"

namespace {

using ov::warp::CFloat;
using ov::warp::WarpSampler;
constexpr int kBilinear = OV_INTERPOLATION_BILINEAR;
constexpr int kBiquadratic = OV_INTERPOLATION_BIQUADRATIC;
constexpr int kBicubic = OV_INTERPOLATION_BICUBIC;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A one-band raster of the type holding `pixels` row by row, with the display range given.
template <class T>
RasterHolder Raster(WarpApp& app, uint32_t type, int64_t w, int64_t h, const std::vector<T>& pixels, double low,
                    double high)
{
    RasterHolder r(MakeMemoryRaster(&app, w, h, {type}, 32));
    if (r.get()) {
        WriteBand(r.get(), 0, pixels.data());
        r->GetImageInfo()->GetBand(0)->displayMinimum = low;
        r->GetImageInfo()->GetBand(0)->displayMaximum = high;
    }
    return r;
}

template <class T, int I>
T Sample(Ckor_Raster* r, double x, double y)
{
    WarpSourceSmall access(r, 0, 1, 1);
    return WarpSampler<T, WarpSourceSmall, I>(access, x, y, 0, 0);
}

TEST(WarpSampler, PixelCentresReturnThePixel)
{
    WarpApp app;
    std::mt19937 random(3);
    std::vector<uint8_t> bytes(40 * 40);
    std::vector<float> floats(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(random());
        floats[i] = static_cast<float>(random() % 100000) / 7.0f;
    }
    RasterHolder b = Raster(app, OV_PIXEL_UCHAR, 40, 40, bytes, 0, 255);
    RasterHolder f = Raster(app, OV_PIXEL_FLOAT, 40, 40, floats, 0, 1e6);
    ASSERT_TRUE(b.get() && f.get());
    // Edge pixels too: the outside neighbours weigh nothing at a centre. 31 and 32 straddle a block edge.
    for (int x : {0, 5, 31, 32, 39})
        for (int y : {0, 17, 31, 32, 39}) {
            const size_t at = static_cast<size_t>(y * 40 + x);
            EXPECT_EQ((Sample<uint8_t, kBilinear>(b.get(), x, y)), bytes[at]) << x << "," << y;
            EXPECT_EQ((Sample<uint8_t, kBiquadratic>(b.get(), x, y)), bytes[at]) << x << "," << y;
            EXPECT_EQ((Sample<uint8_t, kBicubic>(b.get(), x, y)), bytes[at]) << x << "," << y;
            EXPECT_EQ((Sample<float, kBilinear>(f.get(), x, y)), floats[at]) << x << "," << y;
            EXPECT_EQ((Sample<float, kBicubic>(f.get(), x, y)), floats[at]) << x << "," << y;
        }
}

TEST(WarpSampler, BilinearHoldsRowValuesInThePixelType)
{
    WarpApp app;
    RasterHolder r = Raster<uint8_t>(app, OV_PIXEL_UCHAR, 2, 2, {10, 11, 20, 21}, 0, 255);
    ASSERT_TRUE(r.get());
    // Row values 10.5 and 20.5 are held as 10 and 20.
    EXPECT_EQ((Sample<uint8_t, kBilinear>(r.get(), 0.5, 0.5)), 15);
    RasterHolder d = Raster<double>(app, OV_PIXEL_DOUBLE, 2, 2, {10, 11, 20, 21}, 0, 255);
    EXPECT_EQ((Sample<double, kBilinear>(d.get(), 0.5, 0.5)), 15.5);
}

TEST(WarpSampler, NeighboursOutsideTakeTheLowValue)
{
    WarpApp app;
    std::vector<uint8_t> column(4 * 4, 0);
    for (int y = 0; y < 4; ++y)
        column[static_cast<size_t>(y * 4)] = 100;
    RasterHolder r = Raster(app, OV_PIXEL_UCHAR, 4, 4, column, 0, 255);
    ASSERT_TRUE(r.get());
    EXPECT_EQ((Sample<uint8_t, kBilinear>(r.get(), -0.5, 2)), 50);
    // Wholly outside: low, for every kind, also where no integer holds the position.
    r->GetImageInfo()->GetBand(0)->displayMinimum = 7;
    for (double x : {-10.0, 1e300, -1e300, 3e9, kNaN, HUGE_VAL, -HUGE_VAL})
        for (double y : {1.0, kNaN, 1e300}) {
            EXPECT_EQ((Sample<uint8_t, kBilinear>(r.get(), x, y)), 7) << x << "," << y;
            EXPECT_EQ((Sample<uint8_t, kBiquadratic>(r.get(), x, y)), 7) << x << "," << y;
            EXPECT_EQ((Sample<uint8_t, kBicubic>(r.get(), x, y)), 7) << x << "," << y;
        }
}

TEST(WarpSampler, ClampsToTheDisplayRange)
{
    WarpApp app;
    // A step from 0 to 255: the bicubic kernel overshoots on both sides of it.
    std::vector<float> step(8 * 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            step[static_cast<size_t>(y * 8 + x)] = x < 4 ? 0.0f : 255.0f;
    RasterHolder f = Raster(app, OV_PIXEL_FLOAT, 8, 8, step, 0, 255);
    ASSERT_TRUE(f.get());
    double rise[16], late[16];
    for (int i = 0; i < 16; ++i) {
        rise[i] = i / 4 >= 1 ? 255 : 0;
        late[i] = i / 4 >= 3 ? 255 : 0;
    }
    ASSERT_GT(WarpBicubicKernel(rise, 0.25, 0), 255.0);
    ASSERT_LT(WarpBicubicKernel(late, 0.75, 0), 0.0);
    for (double x = 2.0; x < 6.0; x += 0.125) {
        const float s = Sample<float, kBicubic>(f.get(), x, 3.3);
        EXPECT_GE(s, 0.0f) << x;
        EXPECT_LE(s, 255.0f) << x;
    }

    // A range of 50..200 bounds every sample, even over zeros; a NaN pixel gives low.
    RasterHolder b = Raster(app, OV_PIXEL_UCHAR, 3, 3, std::vector<uint8_t>(9, 0), 50, 200);
    RasterHolder w = Raster(app, OV_PIXEL_UCHAR, 3, 3, std::vector<uint8_t>(9, 255), 50, 200);
    RasterHolder n = Raster<float>(app, OV_PIXEL_FLOAT, 2, 1, {std::numeric_limits<float>::quiet_NaN(), 5.0f}, -3, 10);
    EXPECT_EQ((Sample<uint8_t, kBilinear>(b.get(), 1.2, 1.7)), 50);
    EXPECT_EQ((Sample<uint8_t, kBiquadratic>(w.get(), 1.2, 1.7)), 200);
    EXPECT_EQ((Sample<uint8_t, kBicubic>(b.get(), 20, 1)), 50);
    EXPECT_EQ((Sample<float, kBilinear>(n.get(), 0.5, 0)), -3.0f);
    EXPECT_EQ((Sample<float, kBicubic>(n.get(), 0.5, 0)), -3.0f);
    // High below low: the second test wins.
    RasterHolder inverted = Raster<uint8_t>(app, OV_PIXEL_UCHAR, 1, 1, {100}, 80, 60);
    EXPECT_EQ((Sample<uint8_t, kBilinear>(inverted.get(), 0, 0)), 60);
}

TEST(WarpSampler, ResultsBeyondTheTypeSaturate)
{
    WarpApp app;
    // A display range wider than SHORT: the overshoot of a full-scale step must not wrap.
    std::vector<int16_t> step(8 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            step[static_cast<size_t>(y * 8 + x)] = x < 4 ? -32768 : 32767;
    RasterHolder r = Raster(app, OV_PIXEL_SHORT, 8, 4, step, -1e6, 1e6);
    ASSERT_TRUE(r.get());
    EXPECT_EQ((Sample<int16_t, kBicubic>(r.get(), 4.25, 1)), 32767);
    EXPECT_EQ((Sample<int16_t, kBicubic>(r.get(), 2.75, 1)), -32768);
}

TEST(WarpSampler, ComplexSamplesAreMagnitudes)
{
    WarpApp app;
    RasterHolder r = Raster<CFloat>(app, OV_PIXEL_CFLOAT, 3, 3, std::vector<CFloat>(9, CFloat(3, 4)), 0, 100);
    ASSERT_TRUE(r.get());
    EXPECT_EQ((Sample<CFloat, kBilinear>(r.get(), 1, 1)), CFloat(5, 0));
    EXPECT_EQ((Sample<CFloat, kBiquadratic>(r.get(), 1, 1)), CFloat(5, 0));
    EXPECT_EQ((Sample<CFloat, kBicubic>(r.get(), 1, 1)), CFloat(5, 0));
    r->GetImageInfo()->GetBand(0)->displayMaximum = 4;
    EXPECT_EQ((Sample<CFloat, kBilinear>(r.get(), 1, 1)), CFloat(4, 0));
    // Bilinear weighs the complex values before the magnitude: (3, 4) and (-3, -4) cancel.
    RasterHolder c = Raster<CFloat>(app, OV_PIXEL_CFLOAT, 2, 1, {CFloat(3, 4), CFloat(-3, -4)}, 0, 100);
    EXPECT_EQ((Sample<CFloat, kBilinear>(c.get(), 0.5, 0)), CFloat(0, 0));
}

}  // namespace
