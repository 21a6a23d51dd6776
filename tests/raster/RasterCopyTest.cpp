/*
 * Copies pattern-filled rasters, whole or by region, and compares each result with its source
 * pixel by pixel or setting by setting. The fixture makes the sources, and since the pattern
 * depends on band and position, a pixel taken from the wrong place can be told apart. The flags
 * passed to the copy call decide whether pixels, levels, an alpha band or the gradient's effect go
 * into the result. The application's fake frame counts progress starts, ends and cancel checks,
 * which lets the tests stop a copy midway and see that its progress display was closed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RasterLayerSupport.h"
#include "TestApp.h"
#include "platform/Cp1251.h"

namespace {

class RasterCopy : public testing::Test {
protected:
    // The description is released on return while the raster lives on, so tests work with the
    // raster's own image information from then on.
    OwnedRaster Make(int64_t w, int64_t h, int bands, int mode = -1)
    {
        auto d = MakeDescription(&app, w, h, bands, OV_PIXEL_UCHAR, mode);
        OwnedRaster r(Ckor_Raster::NewRaster(d.get(), nullptr));
        FillPattern(r.get());
        return r;
    }
    // Counts differing pixels instead of asserting on each, so a broken copy gives one failure
    // with a total rather than thousands of messages.
    static int Mismatches(Ckor_Raster* a, Ckor_Raster* b, int bands, int64_t w, int64_t h)
    {
        int wrong = 0;
        for (int band = 0; band < bands; ++band)
            for (int64_t y = 0; y < h; ++y)
                for (int64_t x = 0; x < w; ++x) {
                    // The two start values differ on purpose: if neither GetPixel call writes
                    // anything, the pixel still counts as wrong.
                    uint8_t va = 1, vb = 2;
                    a->GetPixel(static_cast<uint32_t>(band), 0, x, y, &va, nullptr);
                    b->GetPixel(static_cast<uint32_t>(band), 0, x, y, &vb, nullptr);
                    wrong += va != vb;
                }
        return wrong;
    }
    // The program's texts (the alpha band's name) come with the application's module.
    ov::ResourceModuleScope scope{&TestProgramTexts()};
    // Declared after the text scope, so it is built once the texts are available and destroyed
    // before they go.
    LayerApp app;
};

TEST_F(RasterCopy, WithoutPixelsTheSettingsAreCopied)
{
    OwnedRaster r = Make(200, 150, 3, OV_COLOR_RGB);
    // Channel 0 of an RGB layer starts on band 0, so finding band 2 in the copy proves the setting
    // was carried over and not set up afresh.
    r->GetViewBand()->SetBand(0, 2);
    r->GetViewBand()->GetGradient()->PowX(0, 2.0);
    r->GetViewBand()->GetGradient()->SetModify(1);
    r->SetEditBand(1, 0);
    OwnedRaster copy(r->NewRasterCopy(false, false, false, false, false));
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_EQ(copy->IsModeEdit(), 1);
    EXPECT_EQ(copy->GetWidth(), 200);
    EXPECT_EQ(copy->GetViewBand()->GetBand(0), 2);
    EXPECT_EQ(copy->GetViewBand()->GetGradient()->IsModify(), 1);
    EXPECT_EQ(copy->GetViewBand()->GetGradient()->GetScreenValue(0.5, 0),
              r->GetViewBand()->GetGradient()->GetScreenValue(0.5, 0));
    EXPECT_EQ(copy->IsEditBand(1), 0);
    EXPECT_EQ(copy->IsEditBand(0), 1);
    // Starts at 9, so the 0 expected below has to be written by GetPixel.
    uint8_t v = 9;
    copy->GetPixel(0, 0, 50, 50, &v, nullptr);
    EXPECT_EQ(v, 0);
}

TEST_F(RasterCopy, WholeCopiesWithAndWithoutAlpha)
{
    OwnedRaster r = Make(300, 140, 3, OV_COLOR_RGB);
    OwnedRaster plain(r->NewRasterCopy(true, true, true, false, false));
    ASSERT_NE(plain.get(), nullptr);
    EXPECT_EQ(Mismatches(r.get(), plain.get(), 3, 300, 140), 0);
    EXPECT_EQ(app.frame.starts, app.frame.ends);
    // One step for each block at least: blocks are 128 pixels wide and high, so 300 x 140 needs 3
    // columns and 2 rows, 18 blocks over 3 bands.
    EXPECT_GE(app.frame.increases, 3 * 3 * 2);
    // The levels are rebuilt.
    uint8_t v = 0;
    // The position is in full-resolution pixels even for level 1, which at half size is only 150
    // columns wide. Both coordinates are even, so this pixel is one that halving keeps.
    plain->GetPixel(1, 1, 200, 100, &v, nullptr);
    EXPECT_EQ(v, PatternByte(1, 200, 100));

    // The copy asks for an alpha band the source lacks, so it must be added behind the three
    // colour bands, at index 3, and be filled with 255.
    OwnedRaster alpha(r->NewRasterCopy(true, false, false, true, false));
    ASSERT_NE(alpha.get(), nullptr);
    COV_ImageInfo* info = alpha->GetImageInfo();
    ASSERT_EQ(info->GetBandCount(), 4);
    EXPECT_EQ(ov::Cp1251FieldToUtf8(info->GetBand(3)->name, sizeof(info->GetBand(3)->name)), "Альфа канал");
    EXPECT_TRUE(info->GetBand(3)->role & OV_BAND_ALPHA);
    EXPECT_EQ(alpha->GetViewBand()->alphaGetBand(), 3);
    EXPECT_EQ(Mismatches(r.get(), alpha.get(), 3, 300, 140), 0);
    alpha->GetPixel(3, 0, 123, 45, &v, nullptr);
    EXPECT_EQ(v, 255);
    // A raster that has an alpha band gets no second one.
    OwnedRaster again(alpha->NewRasterCopy(false, false, false, true, false));
    EXPECT_EQ(again->GetImageInfo()->GetBandCount(), 4);
}

TEST_F(RasterCopy, ThroughTheGradientBurnsTheCurveIn)
{
    OwnedRaster r = Make(100, 60, 1, OV_COLOR_GRAY);
    Ckor_Gradient* g = r->GetViewBand()->GetGradient();
    g->Equalize(0, 0.2, 0.6);
    g->SetModify(1);
    OwnedRaster burnt(r->NewRasterCopy(true, false, false, false, true));
    ASSERT_NE(burnt.get(), nullptr);
    EXPECT_EQ(burnt->GetViewBand()->GetGradient()->IsModify(), 0);
    // The copy's own curve must be the plain one again, or the change would apply twice on screen:
    // 0.3 * 255 is 76.5, cut to 76.
    EXPECT_EQ(burnt->GetViewBand()->GetGradient()->GetScreenValue(0.3, 0), 76.0);
    std::vector<uint8_t> expected(r->GetBlockSize(0)), got(expected.size());
    // The source block read through its gradient must equal the copy's block read raw.
    r->ReadBlockGrad(0, 0, 0, 0, expected.data());
    burnt->ReadBlock(0, 0, 0, 0, got.data());
    EXPECT_EQ(expected, got);
    // Pixel (30, 20) of the first block. Without this check a curve that changed nothing would
    // pass the comparison above.
    EXPECT_NE(expected[20 * 128 + 30], PatternByte(0, 30, 20));
}

TEST_F(RasterCopy, ACancelDestroysTheNewRaster)
{
    OwnedRaster r = Make(300, 300, 2);
    // Stops at the second check, when the work is already under way, and not before it starts.
    app.frame.cancelAt = 2;
    EXPECT_EQ(r->NewRasterCopy(true, true, true, false, false), nullptr);
    EXPECT_EQ(app.frame.starts, app.frame.ends);
    // The check counter runs on between operations, so it goes back to 0 before each run for
    // cancelAt to hit the same point.
    app.frame.checks = 0;
    COV_ImageInfo part(&app);
    r->GetRasterInfo(&part);
    EXPECT_EQ(r->NewRasterCopy(&part, COV_Point64(0, 0), true, true, true, true), nullptr);
    EXPECT_EQ(app.frame.starts, app.frame.ends);
    // The layer keeps its store when its conversion is cancelled.
    app.frame.checks = 0;
    app.frame.bar = true;
    EXPECT_EQ(r->RasterToEditMode(false, true), 0);
    EXPECT_EQ(app.frame.panes[3], "Действие прервано...");
    uint8_t v = 0;
    r->GetPixel(1, 0, 299, 299, &v, nullptr);
    EXPECT_EQ(v, PatternByte(1, 299, 299));
}

TEST_F(RasterCopy, RegionMovesTheDescriptionAndCopiesWhatRemains)
{
    OwnedRaster r = Make(300, 200, 2);
    auto part = MakeDescription(&app, 250, 180, 2);
    CGeoInfo* geo = part->geoInfo;
    // Saved beforehand, because the copy call moves the georeference of the description it is
    // given.
    const double x0 = geo->upperLeftX, y0 = geo->upperLeftY;
    OwnedRaster region(r->NewRasterCopy(part.get(), COV_Point64(100, 50), true, true, false, false));
    ASSERT_NE(region.get(), nullptr);
    EXPECT_DOUBLE_EQ(part->geoInfo->upperLeftX, x0 + 100 * 100.0);
    EXPECT_DOUBLE_EQ(part->geoInfo->upperLeftY, y0 - 50 * 100.0);
    // Corner coordinates lie on pixel centres, so 180 rows span 179 steps of 100 units.
    EXPECT_DOUBLE_EQ(part->geoInfo->lowerRightY, part->geoInfo->upperLeftY - 179 * 100.0);
    int wrong = 0;
    for (int b = 0; b < 2; ++b)
        for (int64_t y = 0; y < 180; ++y)
            for (int64_t x = 0; x < 250; ++x) {
                uint8_t v = 7;
                region->GetPixel(static_cast<uint32_t>(b), 0, x, y, &v, nullptr);
                // The region starts at (100, 50) in a 300 x 200 source, which leaves 200 x 150
                // pixels to copy. The rest of the 250 x 180 result lies past the source's edge and
                // stays 0.
                const bool inside = x < 200 && y < 150;
                wrong += v != (inside ? PatternByte(b, x + 100, y + 50) : 0);
            }
    EXPECT_EQ(wrong, 0);
    // Without keeping the gradient the pixels pass through it.
    Ckor_Gradient* g = r->GetViewBand()->GetGradient();
    g->SetRange(0, 0, 10, 1);
    g->PowX(0, 2.0);
    g->SetModify(1);
    auto small = MakeDescription(&app, 10, 10, 1);
    OwnedRaster through(r->NewRasterCopy(small.get(), COV_Point64(5, 5), true, false, false, false));
    ASSERT_NE(through.get(), nullptr);
    uint8_t v = 0;
    through->GetPixel(0, 0, 0, 0, &v, nullptr);
    const double y = g->GetScreenValue(PatternByte(0, 5, 5) / 255.0, 0);
    // The gradient's range ends at 10, so its output is stretched to a byte by 255 / 10 and cut,
    // not rounded: an output of 3 gives 76.5, stored as 76.
    EXPECT_EQ(v, static_cast<uint8_t>(255.0 / 10.0 * y));
    EXPECT_NE(v, PatternByte(0, 5, 5));
}

}  // namespace
