// The worker's own cases over small in-memory rasters: the nearest lookup at the source's
// edges and for positions no integer holds, complex outside values, edge blocks written whole,
// a band run inside a wider source, the nearest lookup and the windowed samplers of a band run
// bit for bit as the per-pixel lookup and the per-band sampler give them, and the refusal of a
// missing output description.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "WarpTestSupport.h"
#include "warp/WarpSampler.h"

namespace {

using ov::warp::CDouble;
using ov::warp::CFloat;

// A transform that puts the listed source pixel positions into the first points (the rest at
// pixel (1, 1)) of a source whose upper-left centre is (0.5, -0.5) with 1 m pixels, and
// reports failure, which the worker must not look at.
WarpTransform Positions(std::vector<std::pair<double, double>> at)
{
    return [at](int n, double* x, double* y) {
        for (int i = 0; i < n; ++i) {
            const auto p = i < static_cast<int>(at.size()) ? at[static_cast<size_t>(i)] : std::pair{1.0, 1.0};
            x[i] = p.first + 0.5;
            y[i] = -0.5 - p.second;
        }
        return 0;
    };
}

TEST(WarpWorker, NearestLookupAtTheEdgesAndBeyondIntegers)
{
    WarpApp app;
    RasterHolder source(MakeMemoryRaster(&app, 4, 3, {OV_PIXEL_UCHAR}));
    ASSERT_TRUE(source.get());
    std::vector<uint8_t> pixels(12);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(100 + i);
    WriteBand(source.get(), 0, pixels.data());
    source->GetImageInfo()->GetBand(0)->displayMinimum = 12.7;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x, y;
        int expected;
    };
    const Case cases[] = {
        {-0.5, 0, 100},
        {std::nextafter(-0.5, -1.0), 0, 12},
        {3.5, 0, 12},  // width - 0.5
        {std::nextafter(3.5, 0.0), 1, 107},
        {1.49, std::nextafter(2.5, 0.0), 109},
        {1, 2.5, 12},
        {nan, 0, 12},
        {0, nan, 12},
        {HUGE_VAL, 1, 12},
        {-HUGE_VAL, 1, 12},
        {1e300, 1, 12},
        {1, -1e300, 12},
        {3e9, 0, 12},
        {-3e9, 0, 12},
    };
    std::vector<std::pair<double, double>> at;
    for (const Case& c : cases)
        at.emplace_back(c.x, c.y);
    tagOV_MAPINFO p = Placement(0.5, -0.5, 1, static_cast<int64_t>(at.size()), 1);
    RasterHolder out(MakeWarpOutput(source.get(), p));
    ASSERT_TRUE(out.get());
    ASSERT_TRUE(RunWarp(OV_INTERPOLATION_NEAREST, &app.kor, source.get(), out.get(), Positions(at), &p, 0, 1, 2));
    const std::vector<uint8_t> got = ReadBand(out.get(), 0);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(got[i], cases[i].expected) << "position " << cases[i].x << ", " << cases[i].y;
}

TEST(WarpWorker, ComplexOutsideHasAZeroImaginaryPart)
{
    WarpApp app;
    for (uint32_t type : {OV_PIXEL_CFLOAT, OV_PIXEL_CDOUBLE}) {
        RasterHolder source(MakeMemoryRaster(&app, 2, 2, {type}));
        ASSERT_TRUE(source.get());
        source->GetImageInfo()->GetBand(0)->displayMinimum = 3.25;
        FillBandBytes(source.get(), 0, 0x41);
        tagOV_MAPINFO p = Placement(0.5, -0.5, 1, 2, 1);
        RasterHolder out(MakeWarpOutput(source.get(), p));
        ASSERT_TRUE(out.get());
        for (int kind : {OV_INTERPOLATION_NEAREST, OV_INTERPOLATION_BILINEAR}) {
            ASSERT_TRUE(RunWarp(kind, &app.kor, source.get(), out.get(), Positions({{-7, 0}, {0.5, -9}}), &p, 0, 1, 1));
            const std::vector<uint8_t> got = ReadBand(out.get(), 0);
            for (int i = 0; i < 2; ++i)
                if (type == OV_PIXEL_CFLOAT) {
                    CFloat v;
                    std::memcpy(&v, got.data() + i * sizeof v, sizeof v);
                    EXPECT_EQ(v, CFloat(3.25f, 0.0f)) << kind;
                } else {
                    CDouble v;
                    std::memcpy(&v, got.data() + i * sizeof v, sizeof v);
                    EXPECT_EQ(v, CDouble(3.25, 0.0)) << kind;
                }
        }
    }
}

TEST(WarpWorker, EdgeBlocksAreWrittenWhole)
{
    WarpApp app;
    RasterHolder source(MakeMemoryRaster(&app, 4, 4, {OV_PIXEL_UCHAR}));
    ASSERT_TRUE(source.get());
    FillBandBytes(source.get(), 0, 200);
    tagOV_MAPINFO p = Placement(0.5, -0.5, 1, 40, 3);
    RasterHolder out(MakeWarpOutput(source.get(), p, 32));
    ASSERT_TRUE(out.get());
    ASSERT_EQ(out->GetBlockWidth(), 32u);
    FillBandBytes(out.get(), 0, 77);
    ASSERT_TRUE(RunWarp(OV_INTERPOLATION_BILINEAR, &app.kor, source.get(), out.get(), Positions({}), &p, 0, 1, 2));
    for (int64_t column : {0, 1}) {
        const char* block = out->Get_lpBlock(0, 0, column, 0);
        ASSERT_TRUE(block);
        int written = 0;
        for (int i = 0; i < 32 * 32; ++i)
            written += static_cast<uint8_t>(block[i]) == 200 ? 1 : 0;
        out->ReleaseLPBlock(0, 0, column, 0);
        EXPECT_EQ(written, 32 * 32) << "block column " << column;
    }
}

TEST(WarpWorker, BandRunLeavesTheOtherBands)
{
    WarpApp app;
    RasterHolder source(MakeMemoryRaster(&app, 50, 40, std::vector<uint32_t>(4, OV_PIXEL_USHORT), 32));
    ASSERT_TRUE(source.get());
    std::vector<uint16_t> pixels(50 * 40);
    for (int b = 0; b < 4; ++b) {
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint16_t>(b * 10000 + i);
        WriteBand(source.get(), b, pixels.data());
    }
    tagOV_MAPINFO p = Placement(0.5, -0.5, 1, 50, 40);
    RasterHolder out(MakeWarpOutput(source.get(), p));
    ASSERT_TRUE(out.get());
    for (int b = 0; b < 4; ++b)
        FillBandBytes(out.get(), b, 0xEE);
    ASSERT_TRUE(RunWarp(OV_INTERPOLATION_BICUBIC, &app.kor, source.get(), out.get(),
                        [](int, double*, double*) { return 1; }, &p, 1, 3, 3));
    for (int b = 0; b < 4; ++b) {
        const std::vector<uint8_t> got = ReadBand(out.get(), b);
        if (b == 1 || b == 2)
            EXPECT_TRUE(got == ReadBand(source.get(), b)) << "band " << b;
        else
            EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](uint8_t v) { return v == 0xEE; })) << "band " << b;
    }
}

// A source of random values over the whole type in 16 x 16 blocks (three bands unless told,
// the second with a narrow display range), warped by a turn and a scale that put windows
// inside blocks, across block edges and outside the source: every output pixel must be what
// the per-band sampler gives at the same position.
template <class T, int I>
void ExpectWindowedRunIsTheSampler(uint32_t type, int bands = 3)
{
    constexpr int kW = 75, kH = 61, kOutW = 90, kOutH = 80;
    WarpApp app;
    RasterHolder source(MakeMemoryRaster(&app, kW, kH, std::vector<uint32_t>(static_cast<size_t>(bands), type), 16));
    ASSERT_TRUE(source.get());
    std::mt19937 random(static_cast<uint32_t>(type * 10 + I));
    const ov::PixelRange range = ov::DefaultRange(type);
    std::uniform_real_distribution<double> any(range.minimum, range.maximum);
    for (int b = 0; b < bands; ++b) {
        std::vector<T> pixels(kW * kH);
        for (T& v : pixels)
            v = static_cast<T>(any(random));
        WriteBand(source.get(), b, pixels.data());
    }
    if (bands > 1) {
        RE_BAND_IMAGE_INFO* narrow = source->GetImageInfo()->GetBand(1);
        narrow->displayMinimum = range.minimum + (range.maximum - range.minimum) * 0.2;
        narrow->displayMaximum = range.minimum + (range.maximum - range.minimum) * 0.7;
    }

    const WarpTransform turn = [](int n, double* x, double* y) {
        const double c = std::cos(0.4) * 0.83, s = std::sin(0.4) * 0.83;
        for (int i = 0; i < n; ++i) {
            const double dx = x[i] - 30.0, dy = y[i] + 20.0;
            x[i] = 30.0 + dx * c - dy * s;
            y[i] = -20.0 + dx * s + dy * c;
        }
        return 1;
    };
    tagOV_MAPINFO p = Placement(-6.5, 4.5, 1, kOutW, kOutH);
    RasterHolder out(MakeWarpOutput(source.get(), p, 32));
    ASSERT_TRUE(out.get());
    ASSERT_TRUE(RunWarp(I, &app.kor, source.get(), out.get(), turn, &p, 0, bands, 2));

    WarpSourceSmall access(source.get(), 0, bands, 1);
    int mismatches = 0;
    for (int b = 0; b < bands; ++b) {
        const std::vector<uint8_t> got = ReadBand(out.get(), b);
        for (int j = 0; j < kOutH; ++j)
            for (int i = 0; i < kOutW; ++i) {
                double x = p.upperLeftX + i, y = p.upperLeftY - j;
                turn(1, &x, &y);
                T want;
                if constexpr (I == OV_INTERPOLATION_NEAREST) {
                    // The pixel whose square holds the position; the band's outside value beyond.
                    const double fx = std::floor(x - 0.5 + 0.5), fy = std::floor(-0.5 - y + 0.5);
                    want = fx >= 0 && fx < kW && fy >= 0 && fy < kH
                        ? access.GetPixel<T>(static_cast<int>(fx), static_cast<int>(fy), b, 0)
                        : ov::warp::OutsideValue<T>(source->GetImageInfo()->GetBand(b)->displayMinimum);
                } else {
                    want = ov::warp::WarpSampler<T, WarpSourceSmall, I>(access, x - 0.5, -0.5 - y, b, 0);
                }
                T have;
                std::memcpy(&have, got.data() + (static_cast<size_t>(j) * kOutW + i) * sizeof(T), sizeof(T));
                if (std::memcmp(&have, &want, sizeof(T)) != 0 && ++mismatches <= 5)
                    ADD_FAILURE() << "type " << type << " kind " << I << " band " << b << " at (" << i << ", " << j
                                  << "): " << +have << " instead of " << +want;
            }
    }
    EXPECT_EQ(mismatches, 0) << "type " << type << " kind " << I << " bands " << bands;
}

TEST(WarpWorker, WindowedSamplersOfABandRunAreTheSamplerBitForBit)
{
    ExpectWindowedRunIsTheSampler<uint8_t, OV_INTERPOLATION_BICUBIC>(OV_PIXEL_UCHAR);
    ExpectWindowedRunIsTheSampler<uint8_t, OV_INTERPOLATION_BIQUADRATIC>(OV_PIXEL_UCHAR);
    ExpectWindowedRunIsTheSampler<int8_t, OV_INTERPOLATION_BICUBIC>(OV_PIXEL_CHAR);
    ExpectWindowedRunIsTheSampler<uint16_t, OV_INTERPOLATION_BICUBIC>(OV_PIXEL_USHORT);
    ExpectWindowedRunIsTheSampler<int16_t, OV_INTERPOLATION_BIQUADRATIC>(OV_PIXEL_SHORT);
    ExpectWindowedRunIsTheSampler<float, OV_INTERPOLATION_BICUBIC>(OV_PIXEL_FLOAT);
    // Doubles keep every bit of the sum: a change in the order of its additions shows here.
    ExpectWindowedRunIsTheSampler<double, OV_INTERPOLATION_BICUBIC>(OV_PIXEL_DOUBLE);
    ExpectWindowedRunIsTheSampler<double, OV_INTERPOLATION_BIQUADRATIC>(OV_PIXEL_DOUBLE);
}

// The nearest lookup serves runs of one, three and four bands on their own paths and every
// other count on a common one.
TEST(WarpWorker, NearestOfABandRunIsTheSamplerBitForBit)
{
    for (int bands : {1, 2, 3, 4, 5})
        ExpectWindowedRunIsTheSampler<uint8_t, OV_INTERPOLATION_NEAREST>(OV_PIXEL_UCHAR, bands);
    ExpectWindowedRunIsTheSampler<uint16_t, OV_INTERPOLATION_NEAREST>(OV_PIXEL_USHORT);
    ExpectWindowedRunIsTheSampler<float, OV_INTERPOLATION_NEAREST>(OV_PIXEL_FLOAT, 1);
    ExpectWindowedRunIsTheSampler<double, OV_INTERPOLATION_NEAREST>(OV_PIXEL_DOUBLE, 5);
}

TEST(WarpWorker, ShowsItsTextAndProgressAndRefusesWithoutADescription)
{
    WarpApp app;
    RasterHolder source(MakeMemoryRaster(&app, 30, 30, {OV_PIXEL_FLOAT}));
    ASSERT_TRUE(source.get());
    tagOV_MAPINFO p = Placement(0.5, -0.5, 1, 30, 30);
    RasterHolder out(MakeWarpOutput(source.get(), p));
    ASSERT_TRUE(out.get());
    const WarpTransform identity = [](int, double*, double*) { return 1; };

    EXPECT_FALSE(RunWarp(OV_INTERPOLATION_BILINEAR, &app.kor, source.get(), out.get(), identity, nullptr, 0, 1, 2));
    EXPECT_EQ(app.warpFrame.starts, 0);
    EXPECT_TRUE(app.warpFrame.panes.empty());

    EXPECT_TRUE(RunWarp(OV_INTERPOLATION_BILINEAR, &app.kor, source.get(), out.get(), identity, &p, 0, 1, 2));
    EXPECT_EQ(app.warpFrame.panes[3], "Трансформация изображения");
    EXPECT_EQ(app.warpFrame.starts, 1);
    EXPECT_EQ(app.warpFrame.ends, 1);
}

}  // namespace
