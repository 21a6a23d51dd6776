// The negative by menu and by key: every pixel type within its display range, one band of a
// NEGATIVE_TARGET, a half-covered pixel, and the bands it leaves as they were shown.

#include <gtest/gtest.h>

#include <complex>

#include "Negative.h"
#include "ToneTestSupport.h"
#include "core/PolygonD.h"
#include "document/Selection.h"

namespace {

// Passes the target through wParam as a pointer to a local, so it is valid just for the length of
// the call. Band -1 stands for the raster's edit bands, a number from 0 up for that one band.
bool RunNegativeTarget(ToneWorld& world, int layer, int band)
{
    NEGATIVE_TARGET target{world.doc.get(), layer, band};
    OV_PARAM param{};
    param.message = FNMSG_EXECUTE;
    param.wParam = reinterpret_cast<intptr_t>(&target);
    param.callMode = OV_CALL_PROGRAM;
    // The С in this command name is a Cyrillic letter; typed with a Latin C it would be a
    // different key.
    return world.Run("NegativeСom", &param);
}

}  // namespace

TEST(Negative, InvertsWithinTheDisplayRangeByType)
{
    struct Case {
        uint32_t type;
        double lo, hi;
        std::vector<double> in, out;
    };
    // A value v is first held to the display range and then becomes lo + hi - v. With the range 20
    // to 200, 50 gives 170, and 250 is held to 200 and gives 20. The 32-bit limits are exact in a
    // double, so they can be compared without a tolerance, and a NaN pixel stays NaN.
    const Case cases[] = {
        {OV_PIXEL_UCHAR, 0, 255, {0, 255, 100}, {255, 0, 155}},
        {OV_PIXEL_UCHAR, 20, 200, {20, 50, 250}, {200, 170, 20}},
        {OV_PIXEL_CHAR, -127, 127, {-127, 0, 127}, {127, 0, -127}},
        {OV_PIXEL_USHORT, 0, 65535, {0, 1000, 65535}, {65535, 64535, 0}},
        {OV_PIXEL_ULONG, 0, 4294967295.0, {0, 1, 4294967295.0}, {4294967295.0, 4294967294.0, 0}},
        {OV_PIXEL_FLOAT, 0, 1, {0.25, NAN, 1}, {0.75, NAN, 0}},
        {OV_PIXEL_DOUBLE, -1, 1, {0.5, -1, 1}, {-0.5, 1, -1}},
        {OV_PIXEL_CDOUBLE, 0, 10, {5, 0, 10}, {5, 10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ToneWorld world;
        const int index = world.AddRaster(3, 1, 1, c.type, OV_COLOR_GRAY);
        Ckor_Raster* raster = world.Raster(index);
        SetDisplayRange(raster, 0, c.lo, c.hi);
        SetBandValues(raster, 0, c.in);
        // Run without a parameter block, as the menu does, so no target names a band.
        ASSERT_TRUE(world.Run("Negative"));
        const auto values = BandValues(raster, 0);
        for (size_t i = 0; i < c.out.size(); ++i) {
            // NaN is not equal to itself, so EXPECT_EQ could not confirm it.
            if (std::isnan(c.out[i]))
                EXPECT_TRUE(std::isnan(values[i]));
            else
                EXPECT_EQ(values[i], c.out[i]) << i;
        }
        EXPECT_EQ(world.Steps(), 1);
        EXPECT_EQ(world.LastStep(), "Инверсия");
        EXPECT_EQ(world.doc->IsModified(), 1);
        EXPECT_EQ(world.doc->IsLockDocument(2 | 4), 0);
    }
}

TEST(Negative, ComplexPixelCountsByMagnitude)
{
    ToneWorld world;
    Ckor_Raster* raster = world.Raster(world.AddRaster(1, 1, 1, OV_PIXEL_CFLOAT, OV_COLOR_GRAY));
    SetDisplayRange(raster, 0, 0, 10);
    const std::complex<float> z(3, 4);
    std::memcpy(raster->Get_lpBlock(0, 0, 0, 0), &z, sizeof(z));
    // Each block fetched is released once its bytes are copied; the pointer is not used after
    // that.
    raster->ReleaseLPBlock(0, 0, 0, 0);
    ASSERT_TRUE(world.Run("Negative"));
    std::complex<float> out;
    std::memcpy(&out, raster->Get_lpBlock(0, 0, 0, 0), sizeof(out));
    raster->ReleaseLPBlock(0, 0, 0, 0);
    // The magnitude of 3 + 4i is 5, and 0 + 10 - 5 is 5 again. What shows that the pixel was
    // rewritten is the imaginary part, which drops from 4 to 0.
    EXPECT_EQ(out, std::complex<float>(5, 0));
}

TEST(Negative, TargetNamesOneBandOrIsRefused)
{
    ToneWorld world;
    const int index = world.AddRaster(2, 1, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB);
    Ckor_Raster* raster = world.Raster(index);
    for (int b = 0; b < 3; ++b)
        SetBandValues(raster, b, {10, 200});
    ASSERT_TRUE(RunNegativeTarget(world, index, 2));
    EXPECT_EQ(BandValues(raster, 0), (std::vector<double>{10, 200}));
    EXPECT_EQ(BandValues(raster, 1), (std::vector<double>{10, 200}));
    // Within 0 to 255, 10 becomes 245 and 200 becomes 55, while the two bands not named keep their
    // values.
    EXPECT_EQ(BandValues(raster, 2), (std::vector<double>{245, 55}));
    EXPECT_EQ(world.Steps(), 1);

    // Twice gives the values back.
    ASSERT_TRUE(RunNegativeTarget(world, index, 2));
    EXPECT_EQ(BandValues(raster, 2), (std::vector<double>{10, 200}));

    // Cleared so that the check after the loop can show that refused calls do not mark the
    // document as modified.
    world.doc->SetModifiedFlag(0);
    // Three is one past the last band and -2 is one below the special value -1, so both edges of
    // the accepted range are tried, along with a number far outside.
    for (int band : {3, -2, 99}) {
        EXPECT_FALSE(RunNegativeTarget(world, index, band)) << band;
        // The band is acceptable here, so the refusal is due to the layer number.
        EXPECT_FALSE(RunNegativeTarget(world, 5, -1));
    }
    // The two steps come from the two accepted runs above; the refusals added none.
    EXPECT_EQ(world.Steps(), 2);
    EXPECT_EQ(world.doc->IsModified(), 0);
    EXPECT_EQ(world.doc->IsLockDocument(2 | 4), 0);

    // A band that is not an edit band stays as it is.
    raster->SetEditBand(0, 0);
    // With band 0 taken out of the edit bands, -1 reaches bands 1 and 2. Naming no band is
    // therefore not the same as inverting the whole raster.
    ASSERT_TRUE(RunNegativeTarget(world, index, -1));
    EXPECT_EQ(BandValues(raster, 0), (std::vector<double>{10, 200}));
    EXPECT_EQ(BandValues(raster, 1), (std::vector<double>{245, 55}));
}

TEST(Negative, HalfCoveredPixelMovesHalfWay)
{
    ToneWorld world;
    const int index = world.AddRaster(2, 1, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY);
    Ckor_Raster* raster = world.Raster(index);
    SetBandValues(raster, 0, {100, 100});
    auto* selection = new CSelectionLayer(&world.app);
    selection->Init(&world.kor, nullptr, nullptr);
    COV_PolygonD p;
    // Covers the left half of pixel 0, as 50 of its 100 units of width, and none of pixel 1.
    p.CreateRectPolygon(500000, 4600000, 500050, 4599900);
    selection->Add(&p, 0);
    COV_ObjectInfo info(&world.app, "PLAIN", -1);
    Ckor_Layers* layers = world.doc->GetLayers();
    const int selectionIndex = layers->AddLayer(&info, 0);
    ASSERT_EQ(layers->GetLayer(selectionIndex)->SetLayerObject(selection), 1);
    layers->SetLayerActive(selectionIndex, 0);
    layers->SetLayerActive(index, 0);
    // Making the raster active must not have switched the selection off; otherwise the run below
    // would invert both pixels fully and say nothing about weights.
    ASSERT_GE(layers->GetLayerActive("SELECT"), 0);
    ASSERT_TRUE(world.Run("Negative"));
    // The full negative of 100 is 155, and half way there is 127.5, stored as 127. Pixel 1 has no
    // cover and stays at 100.
    EXPECT_EQ(BandValues(raster, 0), (std::vector<double>{127, 100}));

    // A hidden selection layer is not honoured: the whole band inverts.
    layers->SetLayerVisible(selectionIndex, 0, 0);
    ASSERT_TRUE(world.Run("Negative"));
    // The run starts from the 127 and 100 left by the one before: 255 - 127 = 128 and 255 - 100 =
    // 155.
    EXPECT_EQ(BandValues(raster, 0), (std::vector<double>{128, 155}));
}

TEST(Negative, BandsItDoesNotInvertKeepTheirDisplayedLook)
{
    ToneWorld world;
    const int index = world.AddRaster(16, 16, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB);
    Ckor_Raster* raster = world.Raster(index);
    for (int b = 0; b < 3; ++b) {
        std::vector<double> values(256);
        // Gives the bands different patterns between 60 and 179, well inside 0 to 255, so that
        // auto levels has something to stretch.
        for (int i = 0; i < 256; ++i)
            values[static_cast<size_t>(i)] = 60 + (i * (b + 1)) % 120;
        SetBandValues(raster, b, values);
    }
    // Puts a correction into the view gradient, which the next check confirms; without it the test
    // would compare plain bytes and prove nothing.
    ASSERT_TRUE(world.Run("AutoLevels"));
    Ckor_Gradient* gradient = raster->GetViewBand()->GetGradient();
    ASSERT_TRUE(gradient->IsModify());
    // Reads a block through the gradient, as it is shown, where BandValues would give the stored
    // values.
    auto displayed = [&](int band) {
        std::vector<unsigned char> block(raster->GetBlockSize(static_cast<uint32_t>(band)));
        raster->ReadBlockGrad(static_cast<uint32_t>(band), 0, 0, 0, block.data());
        return block;
    };
    // Both snapshots have to be taken before the run, since the run resets the gradient they are
    // read through.
    const auto before0 = displayed(0);
    const auto before2 = displayed(2);
    ASSERT_TRUE(RunNegativeTarget(world, index, 1));
    // The gradient no longer carries a correction, yet bands 0 and 2 must read the same through
    // it. Dropping the correction alone would make them fall back to their unstretched look, so it
    // has to end up in their stored values.
    EXPECT_FALSE(gradient->IsModify());
    EXPECT_EQ(displayed(0), before0);
    EXPECT_EQ(displayed(2), before2);
}
