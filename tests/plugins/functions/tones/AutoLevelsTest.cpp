// The automatic corrections: the saved thresholds, the black/white-point routine on a known
// histogram, both variants against the linear stretch they amount to, and rasters whose
// histogram the kernel sized by another rule.

#include <gtest/gtest.h>

#include "LiveSample.h"
#include "AutoLevels.h"
#include "ToneArguments.h"
#include "ToneTestSupport.h"
#include "core/Attributes.h"
#include "raster/Histogram.h"

namespace {

// One pixel at 10, ten of each value 50..199, one at 250: 1502 pixels.
std::vector<double> LevelsFixture()
{
    // The two lone outliers at 10 and 250 are there to be clipped: each is 1 pixel of 1502, about
    // 0.07 percent, while the neighbouring values hold ten pixels each.
    std::vector<double> values{10};
    for (int v = 50; v <= 199; ++v)
        values.insert(values.end(), 10, v);
    values.push_back(250);
    return values;
}

// The linear stretch of 50..199 onto 0..255, rounded as ImageMagick's -level gives it.
double Stretch(double v)
{
    // The clamp sends the outliers to the ends: 10 gives 0 and 250 gives 255. Inside the range,
    // 100 becomes 50 * 255 / 149 = 85.57, rounded to 86.
    return std::round(std::clamp((v - 50.0) * 255.0 / 149.0, 0.0, 255.0));
}

// Reads the band through its view gradient, as it would be displayed, rather than the stored
// pixels. Only block row 0 and the first line of each block are used, so the result is the top
// line of the raster; that is the whole picture for the one-line fixtures here. The second loop
// condition drops the columns of the last block that lie beyond the raster's width.
std::vector<double> DisplayedRow(Ckor_Raster* raster, int band)
{
    std::vector<unsigned char> block(raster->GetBlockSize(static_cast<uint32_t>(band)));
    std::vector<double> out;
    const COV_Point64 n = raster->GetNumberBlocks(static_cast<uint32_t>(band), 0);
    const int64_t bw = raster->GetBlockWidth();
    for (int64_t col = 0; col < n.x; ++col) {
        raster->ReadBlockGrad(static_cast<uint32_t>(band), 0, col, 0, block.data());
        for (int64_t x = 0; x < bw && col * bw + x < raster->GetWidth(); ++x)
            out.push_back(block[static_cast<size_t>(x)]);
    }
    return out;
}

// A missing entry comes back as -99, a number none of the tests expect, so it fails the comparison
// instead of passing for a saved threshold.
double SavedThreshold(ToneWorld& world, const char* name)
{
    Ckor_AttributeValue* item = world.app.settings.Item("Изображение\\Автокоррекция", name);
    return item ? item->GetDouble() : -99;
}

}  // namespace

// Starts from settings without the two entries, then feeds saved values through the same reader. A
// corrected value must appear both in the arguments and in the settings.
TEST(AutoLevels, ThresholdsCreatedHeldAndWrittenBack)
{
    ToneWorld world;
    struct Case {
        double saved;
        double expect;
    };
    // Values above 20 are cut to 20, negative ones become 0, NaN falls back to 0.11, and 1.5 is
    // within range and stays.
    const Case cases[] = {{35, 20}, {-3, 0}, {NAN, 0.11}, {1.5, 1.5}};
    Carg_AUTOLEVELS_DATA fresh;
    fresh.SetLowThreshold(0.11);
    fresh.SetHighThreshold(0.11);
    tones::ReadThresholds(&world.app.settings, &fresh);
    EXPECT_EQ(SavedThreshold(world, "Порог минимальной яркости"), 0.11);
    EXPECT_EQ(SavedThreshold(world, "Порог максимальной яркости"), 0.11);
    for (const Case& c : cases) {
        // The entry is used without a null check because the first ReadThresholds call above has
        // already created it; this loop cannot be moved before that call.
        world.app.settings.Item("Изображение\\Автокоррекция", "Порог минимальной яркости")->SetDouble(c.saved, 0);
        Carg_AUTOLEVELS_DATA a;
        tones::ReadThresholds(&world.app.settings, &a);
        EXPECT_EQ(a.GetLowThreshold(), c.expect) << c.saved;
        EXPECT_EQ(SavedThreshold(world, "Порог минимальной яркости"), c.expect) << c.saved;
    }
}

// The thresholds act as percentages of the pixel count. 0.11 percent of 1502 is about 1.65 pixels,
// so the single pixel at either end is passed over and the ten at 50 and at 199 stop the search.
TEST(AutoLevels, BlackWhiteAndMiddleOfAKnownHistogram)
{
    ToneWorld world;
    const std::vector<double> values = LevelsFixture();
    Ckor_Raster* raster = world.Raster(world.AddRaster(1502, 1, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY));
    SetBandValues(raster, 0, values);
    Ckor_Histogram* histogram = tones::MakeHistogramCurrent(&world.kor, raster);
    ASSERT_NE(histogram, nullptr);
    HISTOGRAM_POS median{};
    ASSERT_TRUE(tones::LevelsPosition(histogram, 0, 0.11, 0.11, false, &median));
    EXPECT_DOUBLE_EQ(median.black, 50);
    EXPECT_DOUBLE_EQ(median.white, 199);
    // The 751st pixel of 1502 is the last one of value 124 (1 + 75 * 10 = 751). That median is
    // scaled into the black-to-white span: 50 + 124 * 149 / 255, about 122.456.
    EXPECT_NEAR(median.grey, 50 + 124 * 149.0 / 255, 1e-9);
    EXPECT_EQ(median.outBlack, 0);
    EXPECT_EQ(median.outWhite, 255);
    HISTOGRAM_POS mean{};
    ASSERT_TRUE(tones::LevelsPosition(histogram, 0, 0.11, 0.11, true, &mean));
    // With the flag set the mean replaces the median: 187010 / 1502 is about 124.507, which scales
    // to 50 + 124.507 * 149 / 255, about 122.751.
    EXPECT_NEAR(mean.grey, 122.751, 1e-3);
    // No clipping: the first and last non-empty bins.
    HISTOGRAM_POS none{};
    ASSERT_TRUE(tones::LevelsPosition(histogram, 0, 0, 0, false, &none));
    EXPECT_DOUBLE_EQ(none.black, 10);
    EXPECT_DOUBLE_EQ(none.white, 250);
}

// The variant by key answers with a separate raster, the user command changes only how the same
// source is shown. Both start from the same pixels, so the source must still be untouched when the
// second one runs.
TEST(AutoLevels, BothVariantsStretchTheLevelsFixture)
{
    ToneWorld world;
    const std::vector<double> values = LevelsFixture();
    const int index = world.AddRaster(1502, 1, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY);
    Ckor_Raster* raster = world.Raster(index);
    SetBandValues(raster, 0, values);

    // The pixel variant by key, with every weight 1.
    Carg_AUTOLEVELS_DATA a;
    a.SetRaster(raster);
    const int bands[] = {0};
    a.SetBands(1, bands);
    OV_PARAM param{};
    param.message = FNMSG_EXECUTE;
    param.arguments = &a;
    ASSERT_TRUE(world.Run("AutoLevelsRE", &param));
    OwnedRaster made(a.GetResultRaster());
    ASSERT_NE(made.get(), nullptr);
    const auto pixels = BandValues(made.get(), 0);
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_NEAR(pixels[i], Stretch(values[i]), 1.0) << values[i];

    // The user entry without a selection: the view gradient only, one undo step.
    ASSERT_TRUE(world.Run("AutoLevels"));
    // Covers both runs: neither the pixel variant nor the user command may write to the source
    // raster.
    EXPECT_EQ(BandValues(raster, 0), values);
    EXPECT_TRUE(raster->GetViewBand()->GetGradient()->IsModify());
    EXPECT_EQ(world.Steps(), 1);
    EXPECT_EQ(world.LastStep(), "Автоматическая коррекция каналов");
    // The gradient entry of each value, stored into a byte (truncated), within 2 levels of the
    // rounded stretch.
    const auto shown = DisplayedRow(raster, 0);
    ASSERT_TRUE(ov_test::LiveSample(shown));
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_NEAR(shown[i], Stretch(values[i]), 2.0) << values[i];
    // Burning in must store exactly what was displayed, so this comparison has no tolerance. The
    // displayed row has to be read before this call, while the gradient is still pending.
    ASSERT_TRUE(world.Run("Flutter"));
    const auto burnt = BandValues(raster, 0);
    EXPECT_EQ(burnt, shown);
}

// Each case gives the histogram a record count that differs from what the corrections need, in
// both directions: too few for RGB and grey, one too many for HSB. All three command keys must
// bring it to the expected count.
TEST(AutoLevels, KernelSizedHistogramsAreRecountedNotOverrun)
{
    struct Case {
        int bands;
        int mode;
        uint32_t kernelRecords;
        uint32_t expect;
    };
    // RGBA as four records where the composite needs a fifth; grey with two bands as two.
    const Case cases[] = {{4, OV_COLOR_RGB, 4, 5}, {2, OV_COLOR_GRAY, 2, 3}, {3, OV_COLOR_HSB, 4, 3}};
    for (const Case& c : cases) {
        for (const char* key : {"AutoLevelsCom", "AutoContrastCom", "AutoColorCom"}) {
            SCOPED_TRACE(std::string(key) + " " + std::to_string(c.bands));
            ToneWorld world;
            Ckor_Raster* raster = world.Raster(world.AddRaster(8, 8, c.bands, OV_PIXEL_UCHAR, c.mode));
            // Every band gets 64 distinct values two apart, shifted by its number: band 0 spans
            // 40..166 and band 3 spans 43..169. They fit a byte and leave room to stretch at both
            // ends.
            for (int b = 0; b < c.bands; ++b) {
                std::vector<double> v(64);
                for (int i = 0; i < 64; ++i)
                    v[static_cast<size_t>(i)] = 40 + i * 2 + b;
                SetBandValues(raster, b, v);
            }
            // The histogram is tied to the raster and really counted, and the raster is then
            // marked unmodified. It therefore looks up to date, and its record count is what gives
            // it away.
            Ckor_Histogram* histogram = raster->GetHistogram();
            histogram->SetUniqueID(raster);
            ASSERT_EQ(histogram->Init(c.kernelRecords), 1);
            ASSERT_EQ(histogram->CalcHistogram(&world.kor, 0), 1);
            raster->SetModified(0);
            // As the kernel runs it after a read.
            OV_FUNCTION_IDENTIFY record;
            const int index = world.app.Functions().GetFuncIndexByName(key);
            ASSERT_EQ(world.app.Functions().GetFunctionInfo(index, &record), 1);
            std::unique_ptr<Ckor_Arguments> arguments(record.createArguments(&world.kor, 0));
            // The three commands have their arguments made by their own registered factories, yet
            // all must offer this one interface for the settings below to reach them.
            auto* levels = dynamic_cast<ICarg_AUTOLEVELS_DATA*>(arguments.get());
            ASSERT_NE(levels, nullptr);
            levels->SetDocument(world.doc.get());
            levels->SetRaster(raster);
            levels->SetSelection(nullptr);
            levels->SetLowThreshold(-1.0);
            levels->SetHighThreshold(-1.0);
            OV_PARAM param{};
            param.message = FNMSG_EXECUTE;
            param.arguments = arguments.get();
            EXPECT_TRUE(world.app.Functions().DoFunction(index, &param, 0));
            // The pointer was fetched before the run, so the correction has to resize this same
            // histogram object rather than replace it.
            EXPECT_EQ(histogram->GetCount(), c.expect);
        }
    }
}

// All eight pixels are 10 while the display range is 100..200, so there is no black or white point
// to find. The command must still succeed and return a gradient, with the row as it was.
TEST(AutoLevels, BandWithNothingInItsDisplayRangeKeepsItsRow)
{
    ToneWorld world;
    Ckor_Raster* raster = world.Raster(world.AddRaster(8, 1, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY));
    SetBandValues(raster, 0, std::vector<double>(8, 10));
    SetDisplayRange(raster, 0, 100, 200);
    Ckor_Gradient* gradient = raster->GetViewBand()->GetGradient();
    const tagGRADIENT_DATA* row = gradient->GetGradientData(0);
    const std::vector<double> before(row->values, row->values + row->levels);
    Carg_AUTOLEVELS_DATA a;
    a.SetRaster(raster);
    a.GetInlineData()[0] = 1;
    OV_PARAM param{};
    param.message = FNMSG_EXECUTE;
    param.arguments = &a;
    ASSERT_TRUE(world.Run("AutoLevelsGR", &param));
    ASSERT_NE(a.GetResultGradient(), nullptr);
    const tagGRADIENT_DATA* after = a.GetResultGradient()->GetGradientData(0);
    EXPECT_EQ(std::vector<double>(after->values, after->values + after->levels), before);
    // The gradient variant hands its result to the caller, who has to destroy it.
    a.GetResultGradient()->DestroyObject();
}

// All three bands hold the same values, 60..123, with room to stretch. An unchanged hue or
// saturation row therefore shows that the band was left out, not that there was nothing to
// correct.
TEST(AutoLevels, ContrastOnHsbChangesOnlyTheBrightnessRow)
{
    ToneWorld world;
    Ckor_Raster* raster = world.Raster(world.AddRaster(8, 8, 3, OV_PIXEL_UCHAR, OV_COLOR_HSB));
    for (int b = 0; b < 3; ++b) {
        std::vector<double> v(64);
        for (int i = 0; i < 64; ++i)
            v[static_cast<size_t>(i)] = 60 + i;
        SetBandValues(raster, b, v);
    }
    Ckor_Gradient* gradient = raster->GetViewBand()->GetGradient();
    std::vector<std::vector<double>> before;
    // The rows are copied because the command edits this gradient in place; kept pointers would
    // compare the new values with themselves.
    for (int v = 0; v < 3; ++v)
        before.emplace_back(gradient->GetGradientData(v)->values,
                            gradient->GetGradientData(v)->values + gradient->GetGradientData(v)->levels);
    ASSERT_TRUE(world.Run("AutoContrast"));
    // The brightness row is looked up through the view band instead of being assumed to be the
    // third.
    const int bright = raster->GetViewBand()->GetIndex(raster->GetViewBand()->hsbGetB());
    for (int v = 0; v < 3; ++v) {
        const tagGRADIENT_DATA* row = gradient->GetGradientData(v);
        const std::vector<double> now(row->values, row->values + row->levels);
        if (v == bright)
            EXPECT_NE(now, before[static_cast<size_t>(v)]);
        else
            EXPECT_EQ(now, before[static_cast<size_t>(v)]) << v;
    }
}
