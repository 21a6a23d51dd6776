// Conversions through a profile transform (RGB to CMYK, CMYK to RGB) hand the transform runs of
// colours, split over threads and, for large rasters, through its profile chain: every pixel
// holds what the colour-by-colour helpers (RGBtoCMYK_T, CMYKtoRGB_T) give it, at odd widths,
// over several blocks, for byte and word pixels, corners included.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "ColorModeData.h"
#include "FunctionPluginApp.h"
#include "context/FunctionRecords.h"
#include "context/ModuleIdentify.h"
#include "core/ColorSpace.h"
#include "raster/ColorProfile.h"

// Runs each conversion command on a generated raster and recomputes every result pixel one colour
// at a time. The raster's values come from a pure function of band and position, so the comparison
// regenerates the source colours instead of reading them back. Display ranges scale those values
// to the helpers' input and scale the helpers' output back to band units. The result must then
// match exactly, with no tolerance.
OV_PLUGIN_EXPORT int OV_IdentifyFunction(CKOR*, void* buffer);

namespace {

const std::string kIcc = "/usr/share/color/icc/ghostscript/";

// Alternates shifts with odd multipliers, each step reversible, so distinct inputs give distinct
// outputs. It keeps no state: the same pixel gives the same value when filling and when checking.
uint32_t Mix(uint32_t v)
{
    v ^= v >> 16;
    v *= 0x7feb352dU;
    v ^= v >> 15;
    v *= 0x846ca68bU;
    v ^= v >> 16;
    return v;
}

// The stored form of a target value: integers truncated and held to their type's range.
double Stored(double v, uint32_t type)
{
    // NaN is tested first because clamp would hand it back unchanged; it is stored as 0. For
    // bytes, 254.9 gives 254, -3 gives 0 and 300 gives 255.
    auto held = [v](double lo, double hi) { return std::isnan(v) ? 0.0 : std::trunc(std::clamp(v, lo, hi)); };
    switch (type) {
    case OV_PIXEL_UCHAR: return held(0, 255);
    case OV_PIXEL_USHORT: return held(0, 65535);
    default: return v;
    }
}

// A case uses its display range only when displayHigh exceeds displayLow, so the default zeros
// leave the raster's own range in place.
struct RunCase {
    const char* name;
    int64_t width;
    int64_t height;
    uint32_t type;
    int from;
    int to;
    double displayLow = 0.0;  // the source bands' display range, when not the type's own
    double displayHigh = 0.0;
};

TEST(ColorModeRuns, EqualTheColourByColourPath)
{
    if (!std::filesystem::exists(kIcc + "default_cmyk.icc") || !std::filesystem::exists(kIcc + "srgb.icc"))
        GTEST_FAIL() << "install libgs-common";
    // The sizes hold 185, 67,123 and 265,189 pixels. The names tell which path a size is meant to
    // reach, but no assertion checks it, so keep that in mind when changing them.
    const RunCase cases[] = {
        {"RGB bytes, one thread", 37, 5, OV_PIXEL_UCHAR, OV_COLOR_RGB, OV_COLOR_CMYK},
        {"RGB bytes, threads", 301, 223, OV_PIXEL_UCHAR, OV_COLOR_RGB, OV_COLOR_CMYK},
        // Bytes past the display range reach the transform held to it.
        {"RGB bytes of display 20..230, threads", 301, 223, OV_PIXEL_UCHAR, OV_COLOR_RGB, OV_COLOR_CMYK, 20.0, 230.0},
        {"RGB bytes, threads and chain", 521, 509, OV_PIXEL_UCHAR, OV_COLOR_RGB, OV_COLOR_CMYK},
        {"RGB words, threads and chain", 521, 509, OV_PIXEL_USHORT, OV_COLOR_RGB, OV_COLOR_CMYK},
        {"CMYK bytes, threads", 301, 223, OV_PIXEL_UCHAR, OV_COLOR_CMYK, OV_COLOR_RGB},
        {"CMYK bytes, threads and chain", 521, 509, OV_PIXEL_UCHAR, OV_COLOR_CMYK, OV_COLOR_RGB},
    };
    FunctionTestApp app;
    ASSERT_EQ(app.Register(&OV_IdentifyFunction), 6);
    FunctionTestDoc* document = app.NewDocument();
    ASSERT_NE(document, nullptr);
    HPROFILE rgb = cmsOpenProfileFromFile((kIcc + "srgb.icc").c_str(), "r");
    HPROFILE cmyk = cmsOpenProfileFromFile((kIcc + "default_cmyk.icc").c_str(), "r");
    ASSERT_TRUE(rgb && cmyk);
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int nIn = c.from == OV_COLOR_CMYK ? 4 : 3;
        const int nOut = c.to == OV_COLOR_CMYK ? 4 : 3;
        const double top = c.type == OV_PIXEL_UCHAR ? 255.0 : 65535.0;
        // The first pixels are the corners of the source cube, the rest pseudo-random.
        auto value = [&](int b, int64_t x, int64_t y) {
            // Bit b of the pixel index picks the corner: RGB pixel 5 (binary 101) has bands 0 and
            // 2 at top and band 1 at 0. Past the 8 or 16 corners, i * 4 + b gives each band its
            // own input, since b stays below 4.
            const int64_t i = y * c.width + x;
            if (i < (int64_t{1} << nIn))
                return (i >> b) & 1 ? top : 0.0;
            return static_cast<double>(Mix(static_cast<uint32_t>(i * 4 + b)) % static_cast<uint32_t>(top + 1));
        };
        const int index = AddTestRaster(app, document, c.width, c.height, nIn, c.type, c.from, value);
        ASSERT_GE(index, 0);
        Ckor_Raster* source = RasterAt(document, index);
        // The pixel values still span 0..255, so with 20..230 byte 0 scales to about -0.095 and
        // byte 255 to about 1.119.
        if (c.displayHigh > c.displayLow)
            for (int b = 0; b < nIn; ++b) {
                source->GetImageInfo()->GetBand(b)->displayMinimum = c.displayLow;
                source->GetImageInfo()->GetBand(b)->displayMaximum = c.displayHigh;
            }
        HPROFILE in = c.from == OV_COLOR_CMYK ? cmyk : rgb;
        HPROFILE out = c.from == OV_COLOR_CMYK ? rgb : cmyk;
        // Two transforms from the same arguments: the command gets one, and the helpers work
        // through the other.
        auto transform = COV_ColorTransform::Create(in, out, 0, 3);
        auto reference = COV_ColorTransform::Create(in, out, 0, 3);
        ASSERT_TRUE(transform && reference);

        Carg_CONVERT_DATA data(&app.kor);
        data.SetRaster(source);
        data.SetColorTransform(transform.get());
        OV_PARAM param{};
        param.message = FNMSG_EXECUTE;
        param.arguments = &data;
        param.callMode = OV_CALL_PROGRAM;
        const OV_FUNCTION_IDENTIFY record =
            app.Announced(&OV_IdentifyFunction, c.to == OV_COLOR_CMYK ? "ConvertToCMYK" : "ConvertToRGB");
        ASSERT_TRUE(record.execute && record.execute(&app.kor, &param));
        Ckor_Raster* result = data.GetResultRaster();
        ASSERT_NE(result, nullptr);
        ASSERT_GE(data.colorBands.size(), static_cast<size_t>(nOut));

        void* lcms = ov::SingleColorTransform(reference.get());
        ASSERT_NE(lcms, nullptr);
        COV_ImageInfo& si = *source->GetImageInfo();
        COV_ImageInfo& ti = *result->GetImageInfo();
        int64_t bad = 0;
        for (int64_t y = 0; y < c.height; ++y)
            for (int64_t x = 0; x < c.width; ++x) {
                double v[4] = {0, 0, 0, 0};
                for (int b = 0; b < nIn; ++b) {
                    const RE_BAND_IMAGE_INFO& rec = *si.GetBand(b);
                    v[b] = (value(b, x, y) - rec.displayMinimum) / (rec.displayMaximum - rec.displayMinimum);
                }
                double w[4] = {0, 0, 0, 0};
                if (c.to == OV_COLOR_CMYK)
                    fncMath::RGBtoCMYK_T(v[0], v[1], v[2], w[0], w[1], w[2], w[3], lcms);
                else
                    fncMath::CMYKtoRGB_T(v[0], v[1], v[2], v[3], w[0], w[1], w[2], lcms);
                for (int k = 0; k < nOut; ++k) {
                    // The command reports which result band holds channel k, so the check does not
                    // assume the colour bands come first or in order.
                    const int band = data.colorBands[static_cast<size_t>(k)];
                    const RE_BAND_IMAGE_INFO& rec = *ti.GetBand(band);
                    double t = rec.displayMinimum + w[k] * (rec.displayMaximum - rec.displayMinimum);
                    // The negated test also catches NaN, which for CMYK becomes the display
                    // maximum, while for RGB it reaches Stored and becomes 0.
                    if (c.to == OV_COLOR_CMYK && !(t < rec.displayMaximum))
                        t = rec.displayMaximum;
                    // Mismatches are counted and asserted once, as a large CMYK result compares
                    // over a million values.
                    bad += PixelValue(result, band, x, y) != Stored(t, rec.pixelType);
                }
            }
        EXPECT_EQ(bad, 0);
        // The result comes back through data rather than as a document layer, so it is deleted
        // here after its last read.
        result->DeleteObject();
    }
    // All cases share both profiles, so they are closed only after the loop.
    cmsCloseProfile(rgb);
    cmsCloseProfile(cmyk);
}

}  // namespace
