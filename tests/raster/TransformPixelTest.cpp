/*
 * Checks the per-band value tables that Init builds from a raster's display ranges, and the active
 * flags kept beside them. Before Init and after Clear there are no bands; queries for a band
 * outside the raster answer 0 or null.
 */
#include <gtest/gtest.h>

#include "AnalysisSupport.h"
#include "raster/TransformPixel.h"

namespace {

class TransformPixel : public AnalysisTest {};

TEST_F(TransformPixel, TablesSpanEachBandsDisplayRange)
{
    OwnedRaster r = MakeRaster(&app, 10, 10, 3, OV_PIXEL_UCHAR, 128, 128, OV_COLOR_RGB);
    SetDisplayRange(r.get(), 1, -10, 30, 256);
    COV_TransformPixel t;
    t.Init(r.get(), 256);
    ASSERT_EQ(t.GetCount(), 3);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(t.GetVector(0)[i], i);
    // Both ends of the range are included: 256 entries from -10 to 30 lie 40/255 apart.
    EXPECT_EQ(t.GetVector(1)[0], -10);
    EXPECT_DOUBLE_EQ(t.GetVector(1)[255], 30);
    EXPECT_EQ(t.GetVectorSize(2), 256);

    // Without a count, the largest level count of the display tables.
    t.Init(r.get(), 0);
    EXPECT_EQ(t.GetVectorSize(0), static_cast<int>(r->GetViewBand()->GetGradient()->GetGradientData(0)->levels));
    // One value stands for the minimum.
    t.Init(r.get(), 1);
    EXPECT_EQ(t.GetVectorSize(1), 1);
    EXPECT_EQ(t.GetVector(1)[0], -10);
}

TEST_F(TransformPixel, FlagsAndBandsOutsideTheRaster)
{
    OwnedRaster r = MakeRaster(&app, 10, 10, 3, OV_PIXEL_UCHAR, 128, 128, OV_COLOR_RGB);
    COV_TransformPixel t;
    EXPECT_EQ(t.GetActive(0), 0);
    EXPECT_EQ(t.GetVector(0), nullptr);
    t.Init(r.get(), 16);
    EXPECT_EQ(t.GetActive(2), 1);
    // Band -1 switches every band in SetActive, while GetActive(-1) below is just a band that does
    // not exist.
    t.SetActive(-1, 0);
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(t.GetActive(b), 0);
    t.SetActive(1, 1);
    // One past the last band: the call is ignored.
    t.SetActive(3, 1);
    EXPECT_EQ(t.GetActive(1), 1);
    EXPECT_EQ(t.GetActive(99), 0);
    EXPECT_EQ(t.GetActive(-1), 0);
    EXPECT_EQ(t.GetVectorSize(3), 0);
    EXPECT_EQ(t.GetVector(-1), nullptr);
    t.Clear();
    EXPECT_EQ(t.GetCount(), 0);
}

}  // namespace
