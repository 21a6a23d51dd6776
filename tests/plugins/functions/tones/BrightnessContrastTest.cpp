// Brightness and contrast: the tone function, the band selection, both variants, the command's
// call modes, and burning in or removing a view gradient.

#include <gtest/gtest.h>

#include "BrightnessContrast.h"
#include "ToneArguments.h"
#include "ToneTestSupport.h"

TEST(BrightnessContrast, ToneFunctionTable)
{
    struct Case {
        double b, c, x, expect;
    };
    const Case cases[] = {
        {0, 0, 0, 0},         {0, 0, 137, 137},     {20, 0, 0, 51},   {20, 0, 210, 255},
        {0, 50, 128, 128.7071}, {0, 50, 64, 0},     {0, 50, 192, 255}, {0, -100, 3, 127.5},
        {80, -100, 250, 127.5}, {-30, 0, 100, 23.5},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(tones::ToneFunction(c.b, c.c)(c.x, 0, 255), c.expect, 1e-9) << c.b << " " << c.c << " " << c.x;
    EXPECT_EQ(tones::ToneFunction::Slope(-100), 0.0);
    EXPECT_EQ(tones::ToneFunction::Slope(0), 1.0);
    EXPECT_NEAR(tones::ToneFunction::Slope(50), 2.4142, 1e-12);
    // Full contrast stays finite: the line is so steep that it is practically a threshold at the
    // middle of the range.
    EXPECT_NEAR(tones::ToneFunction::Slope(100), 127324.5911, 1e-6);
}

// RGB and CMYK take every band, while HSB, HLS and LAB take only the one carrying lightness, so
// that colour is not shifted. The list and the five flags state the same choice twice and must
// agree; only CMYK sets the all-inks mark.
TEST(BrightnessContrast, BandSelectionByColourMode)
{
    struct Case {
        int mode;
        int bands;
        std::vector<int> list;
        std::vector<int> flags;
        int inks;
    };
    const Case cases[] = {
        {OV_COLOR_RGB, 3, {0, 1, 2}, {1, 1, 1, 0, 0}, 0},
        {OV_COLOR_HSB, 3, {2}, {0, 0, 1, 0, 0}, 0},
        {OV_COLOR_HLS, 3, {1}, {0, 1, 0, 0, 0}, 0},
        {OV_COLOR_LAB, 3, {0}, {1, 0, 0, 0, 0}, 0},
        {OV_COLOR_CMYK, 4, {0, 1, 2, 3}, {1, 1, 1, 1, 0}, 1},
    };
    for (const Case& c : cases) {
        ToneWorld world;
        Ckor_Raster* raster = world.Raster(world.AddRaster(2, 2, c.bands, OV_PIXEL_UCHAR, c.mode));
        Carg_CONTRAST_BRIGHTNESS_DATA a;
        tones::SelectBands(raster, &a);
        EXPECT_EQ(std::vector<int>(a.GetBandList(), a.GetBandList() + a.GetBandCount()), c.list) << c.mode;
        EXPECT_EQ(std::vector<int>(a.GetInlineData(), a.GetInlineData() + 5), c.flags) << c.mode;
        EXPECT_EQ(a.GetAllInks(), c.inks) << c.mode;
    }
}

TEST(BrightnessContrast, PixelVariantByKey)
{
    ToneWorld world;
    world.frame.bar = true;
    Ckor_Raster* raster = world.Raster(world.AddRaster(4, 1, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY));
    SetBandValues(raster, 0, {0, 100, 210, 255});
    // Returns an empty vector when the command refuses or makes no raster, so refusals and results
    // can be compared alike. The source is not changed, and each call starts from the same four
    // pixels.
    auto run = [&](double b, double c, const std::vector<int>& bands) {
        Carg_CONTRAST_BRIGHTNESS_DATA a;
        a.SetRaster(raster);
        a.SetBrightness(b);
        a.SetContrast(c);
        a.SetBands(static_cast<int>(bands.size()), bands.data());
        OV_PARAM param{};
        param.message = FNMSG_EXECUTE;
        param.arguments = &a;
        const bool ok = world.Run("ContrastBrightnessRE", &param);
        OwnedRaster made(a.GetResultRaster());
        return ok && made.get() ? BandValues(made.get(), 0) : std::vector<double>{};
    };
    EXPECT_EQ(run(20, 0, {0}), (std::vector<double>{51, 151, 255, 255}));
    // 100 becomes 127.5 - 27.5 * 2.4142 = 61.1, stored as 61; 0 and 210 run past the ends and are
    // clipped.
    EXPECT_EQ(run(0, 50, {0}), (std::vector<double>{0, 61, 255, 255}));
    // No edit band listed: refused, nothing made.
    EXPECT_EQ(run(20, 0, {}), (std::vector<double>{}));
    // The run shows the band in the status pane and clears it again.
    EXPECT_EQ(world.frame.panes[3], "");
    // The pane is already empty again by now, so the band's message is looked for among the texts
    // the frame recorded.
    bool shown = false;
    for (const auto& t : world.frame.texts)
        shown = shown || t.second == "Яркость/Контраст - 0";
    EXPECT_TRUE(shown);
}

// One gradient object is followed through the whole sequence, and the undo count carries over from
// stage to stage: 1 after the replay, 2 after burning in, 4 after a second replay and a reset.
// Reordering the stages changes the expected numbers.
TEST(BrightnessContrast, MacroReplayGoesThroughTheGradientWithOneUndoStep)
{
    ToneWorld world;
    const int index = world.AddRaster(4, 1, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY);
    Ckor_Raster* raster = world.Raster(index);
    SetBandValues(raster, 0, {0, 100, 210, 255});
    // No raster is set for the macro call; the command takes the document's own. The program call
    // further down is given one explicitly.
    Carg_CONTRAST_BRIGHTNESS_DATA a;
    a.SetBrightness(20);
    OV_PARAM param{};
    param.message = FNMSG_EXECUTE;
    param.arguments = &a;
    param.callMode = OV_CALL_MACRO;
    ASSERT_TRUE(world.Run("ContrastBrightness", &param));
    Ckor_Gradient* gradient = raster->GetViewBand()->GetGradient();
    EXPECT_TRUE(gradient->IsModify());
    EXPECT_DOUBLE_EQ(gradient->GetGradientData(0)->values[0], 51.0);
    EXPECT_EQ(world.Steps(), 1);
    EXPECT_EQ(world.LastStep(), "Яркость/Контраст");
    EXPECT_EQ(BandValues(raster, 0), (std::vector<double>{0, 100, 210, 255}));
    // The command must not leave the document locked behind it.
    EXPECT_EQ(world.doc->IsLockDocument(2 | 4), 0);

    // Burnt in: the pixels take the gradient, which is then no longer modified.
    ASSERT_TRUE(world.Run("Flutter"));
    EXPECT_FALSE(gradient->IsModify());
    EXPECT_EQ(BandValues(raster, 0), (std::vector<double>{51, 151, 255, 255}));
    EXPECT_EQ(world.Steps(), 2);
    // Nothing left to burn in: no success and no undo step.
    EXPECT_FALSE(world.Run("Flutter"));
    EXPECT_EQ(world.Steps(), 2);

    // Removing a gradient: one undo step, the identity again.
    param.callMode = OV_CALL_MACRO;
    ASSERT_TRUE(world.Run("ContrastBrightness", &param));
    ASSERT_TRUE(world.Run("ResetGradient"));
    EXPECT_FALSE(gradient->IsModify());
    EXPECT_DOUBLE_EQ(gradient->GetGradientData(0)->values[0], 0.0);
    EXPECT_EQ(world.Steps(), 4);

    // A program call changes the gradient without undo; another mode does nothing.
    param.callMode = OV_CALL_PROGRAM;
    a.SetRaster(raster);
    ASSERT_TRUE(world.Run("ContrastBrightness", &param));
    EXPECT_TRUE(gradient->IsModify());
    EXPECT_EQ(world.Steps(), 4);
    // An unfamiliar call mode still counts as success, whereas a message other than execute makes
    // the function return false.
    param.callMode = 8;
    EXPECT_TRUE(world.Run("ContrastBrightness", &param));
    param.message = FNMSG_TOOL_DEACTIVATE;
    EXPECT_FALSE(tones::ContrastBrightness(&world.kor, &param));
}

// More ink prints darker, so for CMYK the brightness shift is turned round: +20 takes 51 off each
// ink and 100 becomes 49.
TEST(BrightnessContrast, CmykWithAllInksDarkens)
{
    ToneWorld world;
    Ckor_Raster* raster = world.Raster(world.AddRaster(1, 1, 4, OV_PIXEL_UCHAR, OV_COLOR_CMYK));
    for (int b = 0; b < 4; ++b)
        SetBandValues(raster, b, {100});
    Carg_CONTRAST_BRIGHTNESS_DATA a;
    a.SetRaster(raster);
    a.SetBrightness(20);
    // Fills the band list as well as the all-inks mark; without a listed band the pixel variant
    // refuses to run.
    tones::SelectBands(raster, &a);
    ASSERT_EQ(a.GetAllInks(), 1);
    OV_PARAM param{};
    param.message = FNMSG_EXECUTE;
    param.arguments = &a;
    ASSERT_TRUE(tones::ContrastBrightnessRE(&world.kor, &param));
    OwnedRaster made(a.GetResultRaster());
    EXPECT_EQ(BandValues(made.get(), 3), (std::vector<double>{49}));
}
