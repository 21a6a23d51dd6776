// The raster pixel transform: typed per-band tables, selection weights, cancel, and the
// checks of what a caller by key hands it.

#include <gtest/gtest.h>

#include <complex>

#include "PixelTransform.h"
#include "ToneArguments.h"
#include "ToneTestSupport.h"
#include "core/PolygonD.h"
#include "document/Selection.h"
#include "raster/TransformPixel.h"

namespace {

// A selection over the left half of pixel (0, 0) of MakeDescription's placement.
struct HalfPixelSelection {
    explicit HalfPixelSelection(ToneWorld& world)
        : layer(&world.app)
    {
        layer.Init(&world.kor, nullptr, nullptr);
        COV_PolygonD p;
        // Pixel (0, 0) is 100 units wide, so the 50 units from its left edge give a weight of one
        // half.
        p.CreateRectPolygon(500000, 4600000, 500050, 4599900);
        layer.Add(&p, 0);
    }
    // Held by value and passed on by address, so the HalfPixelSelection has to outlive the run
    // that uses it.
    CSelectionLayer layer;
};

// The bands are filled in even when ok is false, which lets a test see how far a cancelled run
// got.
struct TransformRun {
    bool ok;
    std::vector<std::vector<double>> bands;
};

TransformRun RunTransform(ToneWorld& world, Ckor_Raster* source, COV_TransformPixel* transform,
                          Ckor_Selection* selection = nullptr)
{
    // A new target for every run; the source is read and not written, so one test can run several
    // transforms over the same raster.
    OwnedRaster target(tones::NewTransformTarget(source));
    TransformRun run{tones::RunPixelTransform(&world.kor, source, target.get(), selection, transform), {}};
    for (int b = 0; b < source->GetImageInfo()->GetBandCount(); ++b)
        run.bands.push_back(BandValues(target.get(), b));
    return run;
}

}  // namespace

TEST(PixelTransform, TablesMapEachTypedBand)
{
    ToneWorld world;
    const int index = world.AddRaster(2, 2, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY);
    Ckor_Raster* raster = world.Raster(index);
    SetBandValues(raster, 0, {0, 200, 100, 255});
    COV_TransformPixel transform;
    // A size of 0 leaves the table length to the pixel type, 256 entries for an unsigned byte. A
    // table fresh from Init maps each value to itself, as the first run shows.
    transform.Init(raster, 0);
    ASSERT_EQ(transform.GetVectorSize(0), 256);
    EXPECT_EQ(RunTransform(world, raster, &transform).bands[0], (std::vector<double>{0, 200, 100, 255}));
    for (int i = 0; i < 256; ++i)
        transform.GetVector(0)[i] = 255 - i;
    TransformRun inverted = RunTransform(world, raster, &transform);
    EXPECT_TRUE(inverted.ok);
    EXPECT_EQ(inverted.bands[0], (std::vector<double>{255, 55, 155, 0}));
    // Equal counts mean that every progress display that was opened was also closed.
    EXPECT_EQ(world.frame.starts, world.frame.ends);

    // Half of pixel (0, 0) inside the selection: 200 mapped to 55 moves half way.
    SetBandValues(raster, 0, {200, 200, 200, 200});
    HalfPixelSelection half(world);
    // The mean of 200 and its mapped value 55 is 127.5, stored as 127; the other three pixels have
    // no weight and stay at 200.
    EXPECT_EQ(RunTransform(world, raster, &transform, &half.layer).bands[0],
              (std::vector<double>{127, 200, 200, 200}));
}

TEST(PixelTransform, WideTypesQuantiseAndComplexTurnsReal)
{
    ToneWorld world;
    Ckor_Raster* words = world.Raster(world.AddRaster(2, 1, 1, OV_PIXEL_USHORT, OV_COLOR_GRAY));
    SetDisplayRange(words, 0, 0, 65535);
    SetBandValues(words, 0, {1000, 65535});
    COV_TransformPixel coarse;
    // Spread over 0 to 65535, 256 entries lie 257 apart. The value 1000 falls at 3.89 and takes
    // entry 3, so it comes out as 3 * 257 = 771; rounding to the nearest entry would give 1028.
    // The top value meets the last entry exactly.
    coarse.Init(words, 256);
    EXPECT_EQ(RunTransform(world, words, &coarse).bands[0], (std::vector<double>{771, 65535}));

    Ckor_Raster* complex = world.Raster(world.AddRaster(1, 1, 1, OV_PIXEL_CFLOAT, OV_COLOR_GRAY));
    SetDisplayRange(complex, 0, 0, 10);
    char* block = complex->Get_lpBlock(0, 0, 0, 0);
    ASSERT_NE(block, nullptr);
    const std::complex<float> z(3, 4);
    std::memcpy(block, &z, sizeof(z));
    complex->ReleaseLPBlock(0, 0, 0, 0);
    COV_TransformPixel identity;
    // Eleven entries over 0 to 10 lie exactly 1 apart, so the magnitude 5 meets an entry and no
    // quantising blurs the result.
    identity.Init(complex, 11);
    OwnedRaster target(tones::NewTransformTarget(complex));
    ASSERT_TRUE(tones::RunPixelTransform(&world.kor, complex, target.get(), nullptr, &identity));
    std::complex<float> out;
    std::memcpy(&out, target->Get_lpBlock(0, 0, 0, 0), sizeof(out));
    target->ReleaseLPBlock(0, 0, 0, 0);
    // The table works on the magnitude of 3 + 4i, and the result is written back with an imaginary
    // part of 0, so even an identity table changes a complex pixel.
    EXPECT_EQ(out, std::complex<float>(5, 0));

    // Not-a-number pixels stay; values beyond the range end on its bounds.
    Ckor_Raster* floats = world.Raster(world.AddRaster(3, 1, 1, OV_PIXEL_FLOAT, OV_COLOR_GRAY));
    SetDisplayRange(floats, 0, 0, 1);
    // The NaN has no place in a table and must be passed over before an index is worked out; 7 and
    // -3 are held to the first and last entries.
    SetBandValues(floats, 0, {NAN, 7.0, -3.0});
    COV_TransformPixel floatTable;
    floatTable.Init(floats, 256);
    const auto values = RunTransform(world, floats, &floatTable).bands[0];
    EXPECT_TRUE(std::isnan(values[0]));
    EXPECT_EQ(values[1], 1.0);
    EXPECT_EQ(values[2], 0.0);
}

TEST(PixelTransform, CancelStopsBeforeTheNextBand)
{
    ToneWorld world;
    Ckor_Raster* raster = world.Raster(world.AddRaster(2, 1, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB));
    for (int b = 0; b < 3; ++b)
        SetBandValues(raster, b, {10, 20});
    COV_TransformPixel transform;
    transform.Init(raster, 0);
    world.frame.cancelAt = 2;  // during band 2 of 3
    TransformRun run = RunTransform(world, raster, &transform);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.bands[0], (std::vector<double>{10, 20}));
    // Band 0 was finished before the cancel and band 2 still holds the zeros of a new target. Band
    // 1, where the cancel arrives, is left unchecked.
    EXPECT_EQ(run.bands[2], (std::vector<double>{0, 0}));
    EXPECT_EQ(world.frame.starts, 1);
    // A cancelled run has to close its progress display too.
    EXPECT_EQ(world.frame.ends, 1);
}

TEST(PixelTransform, RefusesWhatACallerByKeyGetsWrong)
{
    ToneWorld world;
    Ckor_Raster* raster = world.Raster(world.AddRaster(2, 1, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB));
    OwnedRaster target(tones::NewTransformTarget(raster));
    COV_TransformPixel full;
    full.Init(raster, 0);
    COV_TransformPixel tiny;
    // One entry cannot span a range from low to high, so a table this short has to be refused.
    tiny.Init(raster, 1);
    Ckor_Raster* oneBand = world.Raster(world.AddRaster(2, 1, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY));
    COV_TransformPixel fewBands;
    // Built from a one-band raster, this transform has no tables for bands 1 and 2 of the
    // three-band source.
    fewBands.Init(oneBand, 0);

    struct Case {
        const char* what;
        Ckor_Raster* source;
        Ckor_Raster* target;
        COV_TransformPixel* transform;
    };
    // Each row has a single thing wrong and the rest valid, so a refusal points to that one check.
    const Case cases[] = {
        {"no target", raster, nullptr, &full},
        {"no source", nullptr, target.get(), &full},
        {"no transform", raster, target.get(), nullptr},
        {"one entry", raster, target.get(), &tiny},
        {"fewer bands than the source", raster, target.get(), &fewBands},
    };
    for (const Case& c : cases) {
        Carg_PIXEL_TRANSFORM argument;
        argument.SetSourceRaster(c.source);
        argument.SetTargetRaster(c.target);
        argument.SetTransform(c.transform);
        OV_PARAM param{};
        param.message = FNMSG_EXECUTE;
        param.arguments = &argument;
        EXPECT_FALSE(world.Run("TransformRasterPixels", &param)) << c.what;
    }
    // Another argument class, or none.
    Carg_CONTRAST_BRIGHTNESS_DATA other;
    OV_PARAM param{};
    param.message = FNMSG_EXECUTE;
    param.arguments = &other;
    EXPECT_FALSE(world.Run("TransformRasterPixels", &param));
    EXPECT_FALSE(tones::TransformRasterPixels(&world.kor, nullptr));
    // No progress was opened and no cancel was polled, so the refusals come before the pixel work
    // begins.
    EXPECT_EQ(world.frame.starts, 0);
    EXPECT_EQ(world.frame.checks, 0);
}
