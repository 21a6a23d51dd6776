// Hue and saturation: the stored record and its bounded reader, the saturation factor, one
// colour's adjustment by colour mode, the command's replay, program call and enable check, the
// half-covered pixel, every colour mode through the raster transform, and the HLS preview raster.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "HueSaturation.h"
#include "ToneArguments.h"
#include "ToneTestSupport.h"
#include "core/PolygonD.h"
#include "document/Selection.h"
#include "platform/ByteIO.h"

namespace {

using tones::HueShift;

// The record goes in by address, so a test can read back what the command wrote into it, such as a
// hue of 120.7 that comes back as 120. The call mode matters: the macro default carries out the
// change, while OV_CALL_PROGRAM truncates the record but leaves the raster and the undo steps
// alone.
bool ReplayHueSaturation(ToneWorld& world, RE_HUE_SATURATION_DATA& arguments, int mode = OV_CALL_MACRO)
{
    OV_PARAM param{};
    param.message = FNMSG_EXECUTE;
    param.arguments = &arguments;
    param.callMode = mode;
    return world.Run("HueSaturation", &param);
}

// Writes the size word exactly as given, without deriving it from the content. The result is 4 + 3
// * 8 = 28 bytes whatever the word says, which lets a test pair a full-length record with a wrong
// word such as 20.
std::vector<uint8_t> HueRecord(int32_t size, double h, double s, double l)
{
    std::vector<uint8_t> bytes;
    ov::ByteWriter w(bytes);
    w.I32(size);
    w.F64(h);
    w.F64(s);
    w.F64(l);
    return bytes;
}

// The expected stored bytes of a pixel of 8-bit bands with range 0..255 after the transform.
std::vector<double> ModelPixel(int mode, std::vector<double> v, const HueShift& shift)
{
    // Four slots because CMYK pixels bring four values; for a three-band mode the last slot stays
    // 0. A longer v would run past the array.
    double u[4] = {0, 0, 0, 0};
    for (size_t k = 0; k < v.size(); ++k)
        u[k] = v[k] / 255.0;
    // The model calls the same TransformColor as the code under test, so a comparison with it
    // checks the scaling, band order and truncation around the formula. The formula itself is
    // pinned by the literal results in SaturationFactorAndOneColour.
    tones::TransformColor(mode, u, shift);
    // Held to the range first, then cut towards zero: 0.5 * 255 = 127.5 is stored as 127, not 128.
    for (size_t k = 0; k < v.size(); ++k)
        v[k] = std::trunc(std::clamp(u[k] * 255.0, 0.0, 255.0));
    return v;
}

}  // namespace

TEST(HueSaturationArguments, RecordWritesAndReadsBack)
{
    RE_HUE_SATURATION_DATA a;
    a.hue = 12.5;
    a.saturation = -40;
    a.lightness = 0;
    // With no buffer the call reports the size it needs, 4 + 3 * 8 = 28, so a caller can ask first
    // and allocate afterwards.
    EXPECT_EQ(a.Serialize(nullptr, 0), 28);
    uint8_t buffer[28];
    EXPECT_EQ(a.Serialize(buffer, 0), 28);
    int32_t size = 0;
    // Copied out with memcpy because a byte buffer has no promised alignment for an int32_t.
    std::memcpy(&size, buffer, 4);
    EXPECT_EQ(size, 28);
    EXPECT_EQ(a.GetSerializeSize(buffer, 1), 28);
    EXPECT_EQ(a.GetSerializeSize(nullptr, 0), 28);
    // The lightness is labelled B in the text, and whole numbers are printed without a decimal
    // point.
    EXPECT_EQ(a.ToString(), "H: 12.5, S: -40, B: 0");
    RE_HUE_SATURATION_DATA b;
    EXPECT_EQ(b.ReadRecord(buffer, sizeof buffer), 1);
    EXPECT_EQ(b.hue, 12.5);
    EXPECT_EQ(b.saturation, -40);
}

TEST(HueSaturationArguments, BoundedReaderRefusesAndHoldsValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The reader tells three situations apart. A value that is not finite becomes 0, a finite one
    // beyond the int range is held to its limit (5e9 becomes INT_MAX), and anything else passes as
    // it is, fraction included, even 720.5 for the hue. A wrong size word refuses the record as a
    // whole.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int accepted;
        double h, s, l;
    } cases[] = {
        {"plain", HueRecord(28, 120, -100, 50), 1, 120, -100, 50},
        {"size_word", HueRecord(20, 1, 2, 3), 0, 7, 7, 7},
        {"not_finite", HueRecord(28, nan, inf, -inf), 1, 0, 0, 0},
        {"beyond_int", HueRecord(28, 1e300, -1e300, 5e9), 1, INT_MAX, INT_MIN, INT_MAX},
        {"unclamped", HueRecord(28, 720.5, 300, -250), 1, 720.5, 300, -250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RE_HUE_SATURATION_DATA a;
        // Seven is a marker that a refused record must leave in place: the size_word case expects
        // 7 in the three fields, not 1, 2 and 3.
        a.hue = a.saturation = a.lightness = 7;
        EXPECT_EQ(a.ReadRecord(c.bytes.data(), c.bytes.size()), c.accepted);
        EXPECT_EQ(a.hue, c.h);
        EXPECT_EQ(a.saturation, c.s);
        EXPECT_EQ(a.lightness, c.l);
    }
    // The bytes given must be the record's own 28.
    const auto plain = HueRecord(28, 1, 2, 3);
    RE_HUE_SATURATION_DATA a;
    // The size word says 28 here, but one byte is missing, so the length passed in has to be
    // checked as well as the word.
    EXPECT_EQ(a.ReadRecord(plain.data(), 27), 0);
    std::vector<uint8_t> longer = plain;
    // An extra byte refuses the record even though its first 28 bytes would be accepted alone.
    longer.push_back(0);
    EXPECT_EQ(a.ReadRecord(longer.data(), longer.size()), 0);
    // The length is right here, so this refusal can come from nothing but the null pointer.
    EXPECT_EQ(a.ReadRecord(nullptr, 28), 0);
}

TEST(HueSaturation, SaturationFactorAndOneColour)
{
    // The expected factors follow the tangent of 45 + 0.45 * s degrees: 45 degrees gives 1 for s =
    // 0, and 67.5 degrees belongs to s = 50. At s = 100 the angle would be 90 degrees, where the
    // tangent has no finite value; 5729.578 is the tangent of 89.99 degrees, so the factor stays
    // large but finite.
    EXPECT_EQ(tones::SaturationFactor(0), 1.0);
    EXPECT_NEAR(tones::SaturationFactor(-100), 0.0, 1e-12);
    EXPECT_NEAR(tones::SaturationFactor(100), 5729.578, 0.01);
    EXPECT_NEAR(tones::SaturationFactor(50), std::tan(67.5 * M_PI / 180), 1e-12);

    struct Case {
        const char* name;
        int mode;
        int h, s, l;
        std::vector<double> in, out;
    };
    // In full_saturation the lightness of (0.6, 0.5, 0.5) is 0.55 and its saturation about 0.11.
    // The large factor drives the saturation to its limit of 1, which at that lightness gives 1
    // and 0.1. HLS values are ordered hue, lightness, saturation: 90 degrees adds 0.25 to the
    // first and 10 adds 0.1 to the second. In hls_wraps, 0.5 + 0.75 = 1.25 comes round to 0.25.
    const Case cases[] = {
        {"red_turns_green", OV_COLOR_RGB, 120, 0, 0, {1, 0, 0}, {0, 1, 0}},
        {"half_turn_either_way", OV_COLOR_RGB, -180, 0, 0, {1, 0, 0}, {0, 1, 1}},
        {"no_saturation_is_grey", OV_COLOR_RGB, 0, -100, 0, {1, 0.5, 0}, {0.5, 0.5, 0.5}},
        {"full_saturation", OV_COLOR_RGB, 0, 100, 0, {0.6, 0.5, 0.5}, {1, 0.1, 0.1}},
        {"grey_stays_grey", OV_COLOR_RGB, 0, 100, 0, {0.3, 0.3, 0.3}, {0.3, 0.3, 0.3}},
        {"lightness_up_is_white", OV_COLOR_RGB, 40, 0, 100, {0.2, 0.7, 0.1}, {1, 1, 1}},
        {"lightness_down_is_black", OV_COLOR_RGB, 40, 0, -100, {0.2, 0.7, 0.1}, {0, 0, 0}},
        {"hls_directly", OV_COLOR_HLS, 90, 0, 10, {0.5, 0.5, 0.5}, {0.75, 0.6, 0.5}},
        {"hls_wraps", OV_COLOR_HLS, 270, 0, 0, {0.5, 0.5, 0.5}, {0.25, 0.5, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double u[4] = {c.in[0], c.in[1], c.in[2], 0};
        // The colour is changed in place, so u is filled afresh for each case.
        tones::TransformColor(c.mode, u, HueShift(c.h, c.s, c.l));
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(u[k], c.out[static_cast<size_t>(k)], 1e-6) << k;
    }
}

TEST(HueSaturation, ReplayAppliesTruncatedValuesWithOneUndoStep)
{
    ToneWorld world;
    const int index = world.AddRaster(2, 1, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB);
    Ckor_Raster* raster = world.Raster(index);
    // Pixel 0 is pure red and shows the hue turn. Pixel 1 is grey, has no hue to turn, and must
    // come through with its 10 intact.
    SetBandValues(raster, 0, {255, 10});
    SetBandValues(raster, 1, {0, 10});
    SetBandValues(raster, 2, {0, 10});
    RE_HUE_SATURATION_DATA a;
    a.hue = 120.7;
    const int steps = world.Steps();
    ASSERT_TRUE(ReplayHueSaturation(world, a));
    // The fraction is cut off in the caller's own record too, so the record and the picture agree
    // on the hue that was applied.
    EXPECT_EQ(a.hue, 120.0);
    EXPECT_EQ(world.Steps(), steps + 1);
    EXPECT_EQ(world.LastStep(), "Оттенок/Насыщение");
    // Fetched again by index, so the checks look at the raster the layer holds after the run.
    raster = world.Raster(index);
    EXPECT_EQ(BandValues(raster, 0), (std::vector<double>{0, 10}));
    EXPECT_EQ(BandValues(raster, 1), (std::vector<double>{255, 10}));
    EXPECT_EQ(BandValues(raster, 2), (std::vector<double>{0, 10}));
    // No lock of kind 2 or 4 may outlast the command, or later edits would be refused.
    EXPECT_EQ(world.doc->IsLockDocument(2 | 4), 0);

    // Hue 180 and -180 give the same picture.
    RE_HUE_SATURATION_DATA plus;
    plus.hue = 180;
    ASSERT_TRUE(ReplayHueSaturation(world, plus));
    const auto after180 = BandValues(world.Raster(index), 1);
    RE_HUE_SATURATION_DATA minus;
    minus.hue = -180;
    ASSERT_TRUE(ReplayHueSaturation(world, minus));
    // The run is repeated on purpose. Pixel 0 starts green, +180 makes it magenta, the first -180
    // brings it back to green, and the second makes it magenta again, which can then be compared
    // with the result of +180.
    ASSERT_TRUE(ReplayHueSaturation(world, minus));
    EXPECT_EQ(BandValues(world.Raster(index), 1), after180);

    // A program call changes nothing and answers true.
    const auto before = BandValues(world.Raster(index), 0);
    RE_HUE_SATURATION_DATA program;
    program.hue = 33.9;
    const int stepsBefore = world.Steps();
    EXPECT_TRUE(ReplayHueSaturation(world, program, OV_CALL_PROGRAM));
    EXPECT_EQ(program.hue, 33.0);
    EXPECT_EQ(world.Steps(), stepsBefore);
    EXPECT_EQ(BandValues(world.Raster(index), 0), before);
}

TEST(HueSaturation, EnabledForColourRastersNotHeldExclusively)
{
    ToneWorld world;
    // With no menu item to update, the check still gives its answer through the return value.
    CCmdUI* none = nullptr;
    EXPECT_FALSE(tones::HueSaturationCheck(&world.kor, none));
    world.AddRaster(2, 2, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY);
    EXPECT_FALSE(tones::HueSaturationCheck(&world.kor, none));
    world.AddRaster(2, 2, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB);
    EXPECT_TRUE(tones::HueSaturationCheck(&world.kor, none));
    // The test takes lock 4 under its own key, &world. While it is held, both the enable check and
    // the replay must refuse, although the colour raster itself would qualify.
    ASSERT_EQ(world.doc->LockDocument(4, &world, 0, 0), 1);
    EXPECT_FALSE(tones::HueSaturationCheck(&world.kor, none));
    RE_HUE_SATURATION_DATA a;
    EXPECT_FALSE(ReplayHueSaturation(world, a));
    world.doc->UnlockDocument(4, &world, 0);
    // Zero after the test's own unlock shows that the refused replay left no lock of its own
    // behind.
    EXPECT_EQ(world.doc->IsLockDocument(2 | 4), 0);
}

TEST(HueSaturation, HalfCoveredPixelMovesHalfWay)
{
    ToneWorld world;
    const int index = world.AddRaster(2, 1, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB);
    Ckor_Raster* raster = world.Raster(index);
    SetBandValues(raster, 0, {255, 255});
    SetBandValues(raster, 1, {0, 0});
    SetBandValues(raster, 2, {0, 0});
    // Created with new and not deleted here, because SetLayerObject below hands it to the layer.
    auto* selection = new CSelectionLayer(&world.app);
    selection->Init(&world.kor, nullptr, nullptr);
    COV_PolygonD p;
    // Spans 50 of the 100 units of pixel 0's width and its full height, giving that pixel a weight
    // of one half and leaving pixel 1 outside.
    p.CreateRectPolygon(500000, 4600000, 500050, 4599900);
    selection->Add(&p, 0);
    COV_ObjectInfo info(&world.app, "PLAIN", -1);
    Ckor_Layers* layers = world.doc->GetLayers();
    const int selectionIndex = layers->AddLayer(&info, 0);
    ASSERT_EQ(layers->GetLayer(selectionIndex)->SetLayerObject(selection), 1);
    layers->SetLayerActive(selectionIndex, 0);
    // Activated after the selection layer, so that the raster is the layer to edit while the
    // selection still supplies the weights.
    layers->SetLayerActive(index, 0);
    RE_HUE_SATURATION_DATA a;
    a.hue = 120;
    ASSERT_TRUE(ReplayHueSaturation(world, a));
    raster = world.Raster(index);
    // Fully turned, red would go from 255 to 0 and green from 0 to 255. Half of either way is
    // 127.5, cut to 127 in both bands. Blue is 0 before and after, and the uncovered pixel 1 keeps
    // its red.
    EXPECT_EQ(BandValues(raster, 0), (std::vector<double>{127, 255}));
    EXPECT_EQ(BandValues(raster, 1), (std::vector<double>{127, 0}));
    EXPECT_EQ(BandValues(raster, 2), (std::vector<double>{0, 0}));
}

TEST(HueSaturation, EveryColourModeThroughTheRaster)
{
    const struct {
        int mode;
        int bands;
    } modes[] = {{OV_COLOR_RGB, 3}, {OV_COLOR_HSB, 3}, {OV_COLOR_HLS, 3}, {OV_COLOR_LAB, 3}, {OV_COLOR_CMYK, 4}};
    // Every pixel carries four values; a three-band mode reads the first three and ignores the
    // last.
    const std::vector<std::vector<double>> pixels = {
        {200, 40, 90, 10}, {13, 180, 250, 0}, {128, 128, 128, 60}, {255, 0, 255, 255}};
    const HueShift shifts[] = {{75, 30, -10}, {-150, -60, 25}};
    for (const auto& m : modes) {
        for (const HueShift& shift : shifts) {
            SCOPED_TRACE(std::to_string(m.mode) + " " + std::to_string(shift.hue));
            // A fresh world per combination keeps one transform's output from becoming the next
            // one's input.
            ToneWorld world;
            const int index = world.AddRaster(4, 1, m.bands, OV_PIXEL_UCHAR, m.mode);
            Ckor_Raster* raster = world.Raster(index);
            for (int b = 0; b < m.bands; ++b) {
                std::vector<double> band;
                for (const auto& px : pixels)
                    band.push_back(px[static_cast<size_t>(b)]);
                SetBandValues(raster, b, band);
            }
            // Called directly, without the command, so no truncation of the shift or undo step
            // comes into play. The raster is changed in place, which is why the expected values
            // are worked out from pixels and not read from it.
            tones::TransformHueSaturation(&world.kor, raster, nullptr, nullptr, shift);
            for (size_t i = 0; i < pixels.size(); ++i) {
                std::vector<double> in(pixels[i].begin(), pixels[i].begin() + m.bands);
                const auto expected = ModelPixel(m.mode, in, shift);
                // Compared exactly, so a path that rounds where ModelPixel truncates fails by a
                // single unit.
                for (int b = 0; b < m.bands; ++b)
                    EXPECT_EQ(BandValues(raster, b)[i], expected[static_cast<size_t>(b)]) << "pixel " << i << " band " << b;
            }
        }
    }
}

TEST(HueSaturation, PreviewRasterHoldsHlsBytes)
{
    ToneWorld world;
    for (int bands : {3, 4}) {
        SCOPED_TRACE(bands);
        const int index = world.AddRaster(3, 1, bands, OV_PIXEL_UCHAR, OV_COLOR_RGB);
        Ckor_Raster* raster = world.Raster(index);
        SetBandValues(raster, 0, {255, 0, 90});
        SetBandValues(raster, 1, {0, 0, 90});
        SetBandValues(raster, 2, {0, 255, 90});
        if (bands == 4) {
            // Without this the fourth band would not be marked as alpha in the view.
            raster->GetViewBand()->alphaSetBand(3);
            SetBandValues(raster, 3, {0, 128, 255});
        }
        // The caller owns the preview raster that is returned, hence the owning wrapper.
        OwnedRaster hls(tones::BuildHlsPreview(raster));
        ASSERT_NE(hls.get(), nullptr);
        EXPECT_EQ(hls->GetColorMode(), OV_COLOR_HLS);
        EXPECT_EQ(hls->GetViewBand()->hlsGetH(), 0);
        // Blue has a hue of 240 degrees, stored as 240 / 360 * 255 = 170. Red and grey both give
        // 0. A lightness of one half becomes 127, while grey 90 keeps 90 as its lightness and has
        // saturation 0.
        EXPECT_EQ(BandValues(hls.get(), 0), (std::vector<double>{0, 170, 0}));
        EXPECT_EQ(BandValues(hls.get(), 1), (std::vector<double>{127, 127, 90}));
        EXPECT_EQ(BandValues(hls.get(), 2), (std::vector<double>{255, 255, 0}));
        if (bands == 4) {
            // Alpha is carried over unchanged and does not weigh on the colours: pixel 0 has alpha
            // 0 and still gets its full HLS values.
            EXPECT_EQ(BandValues(hls.get(), 3), (std::vector<double>{0, 128, 255}));
        }
    }
}
