// The colour-mode commands: the target band layouts, the values of the block conversions
// (exact edge cases, the wrapping that integer stores no longer do, round trips of real-valued
// rasters), the user run with its undo step, cancelling and locking, the program call of the
// raster layer, and a CMYK document written through the TGA plug-in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "LiveSample.h"
#include "ColorModeData.h"
#include "FunctionPluginApp.h"
#include "context/History.h"
#include "context/ModuleIdentify.h"
#include "core/ColorSpace.h"
#include "raster/ColorProfile.h"
#include "raster/ViewBand.h"
#include "RequirePeers.h"

OV_PLUGIN_EXPORT int OV_IdentifyFunction(CKOR*, void* buffer);

namespace {

struct LayoutCase {
    const char* name;
    int bands;
    int sourceMode;
    int rows[5];
    int targetMode;
    std::vector<uint32_t> roles;  // of the target records
    int alpha;
};

// The layouts of the usual sources, the shared alpha band, the family whose alpha record
// falls behind the colour bands, and rows that name bands the raster lacks.
TEST(ColorModeLayout, TargetBandsFollowTheSourceRows)
{
    const LayoutCase cases[] = {
        {"RGB to grey", 3, OV_COLOR_RGB, {0, 1, 2, -1, -1}, OV_COLOR_GRAY, {1}, -1},
        {"RGBA to grey", 4, OV_COLOR_RGB, {0, 1, 2, -1, 3}, OV_COLOR_GRAY, {1, 2}, 1},
        {"grey to CMYK", 1, OV_COLOR_GRAY, {0, -1, -1, -1, -1}, OV_COLOR_CMYK, {32769, 65537, 131073, 262145}, -1},
        {"grey+A to RGB", 2, OV_COLOR_GRAY, {0, -1, -1, -1, 1}, OV_COLOR_RGB, {9, 17, 33, 2}, 3},
        {"ARGB to grey", 4, OV_COLOR_RGB, {1, 2, 3, -1, 0}, OV_COLOR_GRAY, {2, 1}, 0},
        {"RGBAX to CMYK", 5, OV_COLOR_RGB, {0, 1, 2, -1, 3}, OV_COLOR_CMYK, {32769, 65537, 131073, 262145, 2, 0}, 4},
        {"RGBAX to grey", 5, OV_COLOR_RGB, {0, 1, 2, -1, 3}, OV_COLOR_GRAY, {1, 2, 0}, 1},
        {"CMYK to RGB", 4, OV_COLOR_CMYK, {0, 1, 2, 3, -1}, OV_COLOR_RGB, {9, 17, 33}, -1},
        {"grey shown as alpha to RGB", 1, OV_COLOR_GRAY, {0, -1, -1, -1, 0}, OV_COLOR_RGB, {9, 17, 33, 2}, 3},
        {"two channels on one band", 3, OV_COLOR_RGB, {0, 0, 2, -1, -1}, OV_COLOR_LAB, {65, 0, 129, 257}, -1},
        {"rows past the bands", 3, OV_COLOR_RGB, {0, 1, 7, -1, 9}, OV_COLOR_GRAY, {1, 0}, -1},
    };
    FunctionTestApp app;
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        COV_ImageInfo source(&app);
        ASSERT_TRUE(source.Init(static_cast<unsigned long>(c.bands), OV_PIXEL_UCHAR, c.sourceMode, 0));
        for (int b = 0; b < c.bands; ++b)
            source.GetBand(b)->pixelType = b == 4 ? OV_PIXEL_USHORT : OV_PIXEL_UCHAR;
        COV_ImageInfo target(&app);
        target.SetColorMode(c.targetMode);
        std::vector<int> k;
        int alpha = -2;
        ASSERT_TRUE(colormode::LayOutTargetBands(source, c.rows, target, &k, &alpha));
        EXPECT_EQ(target.GetColorMode(), c.targetMode);
        ASSERT_EQ(target.GetBandCount(), static_cast<int>(c.roles.size()));
        for (int b = 0; b < target.GetBandCount(); ++b)
            EXPECT_EQ(target.GetBand(b)->role, c.roles[static_cast<size_t>(b)]) << "band " << b;
        EXPECT_EQ(alpha, c.alpha);
        if (c.bands == 5) {
            // The alpha record and X's record (USHORT) each stay with their own band.
            EXPECT_EQ(target.GetBand(target.GetBandCount() - 1)->pixelType, OV_PIXEL_USHORT);
            EXPECT_EQ(target.GetBand(alpha)->pixelType, OV_PIXEL_UCHAR);
        }
    }
    COV_ImageInfo source(&app), target(&app);
    source.Init(3, OV_PIXEL_UCHAR, OV_COLOR_RGB, 0);
    target.SetColorMode(7);
    const int rows[5] = {0, 1, 2, -1, -1};
    EXPECT_FALSE(colormode::LayOutTargetBands(source, rows, target, nullptr, nullptr));
}

class ColorModeCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(app.Register(&OV_IdentifyFunction), 6);
        document = app.NewDocument();
        ASSERT_NE(document, nullptr);
    }

    // The program call as the raster layer makes it; the result is owned here.
    Ckor_Raster* Convert(Ckor_Raster* raster, int mode)
    {
        Ckor_Raster* result = Ckor_Raster::SetColorMode(raster, mode, 1);
        if (result)
            made.push_back(result);
        return result;
    }
    void TearDown() override
    {
        for (Ckor_Raster* r : made)
            r->DeleteObject();
    }

    FunctionTestApp app;
    FunctionTestDoc* document = nullptr;
    std::vector<Ckor_Raster*> made;
};

// Exact values the edge cases name: white is grey 254 and HLS (0, 255, 0), red is grey 76, the
// identity palette takes grey 33 to 32; an out-of-gamut Lab pixel that used to wrap to 153
// stores 0; a value past the display range saturates instead of wrapping.
TEST_F(ColorModeCommands, ExactValuesOfTheEdgeCases)
{
    const uint8_t rgb[4][3] = {{255, 255, 255}, {255, 0, 0}, {0, 0, 0}, {10, 200, 30}};
    const int a = AddTestRaster(app, document, 4, 1, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB,
                                [&](int b, int64_t x, int64_t) { return rgb[x][b]; });
    ASSERT_GE(a, 0);
    Ckor_Raster* source = RasterAt(document, a);
    Ckor_Raster* grey = Convert(source, OV_COLOR_GRAY);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->GetColorMode(), OV_COLOR_GRAY);
    EXPECT_EQ(grey->GetImageInfo()->GetBandCount(), 1);
    for (int x = 0; x < 4; ++x) {
        const double want = std::trunc(255 * ((0.59 * rgb[x][1] / 255 + 0.3 * rgb[x][0] / 255) + 0.11 * rgb[x][2] / 255));
        EXPECT_EQ(PixelValue(grey, 0, x, 0), want) << x;
    }
    EXPECT_EQ(PixelValue(grey, 0, 0, 0), 254);
    EXPECT_EQ(PixelValue(grey, 0, 1, 0), 76);
    Ckor_Raster* hls = Convert(source, OV_COLOR_HLS);
    ASSERT_NE(hls, nullptr);
    EXPECT_EQ(PixelValue(hls, 0, 0, 0), 0);
    EXPECT_EQ(PixelValue(hls, 1, 0, 0), 255);
    EXPECT_EQ(PixelValue(hls, 2, 0, 0), 0);
    // Already in the mode: no result.
    EXPECT_EQ(Convert(source, OV_COLOR_RGB), nullptr);

    const int g = AddTestRaster(app, document, 3, 1, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY,
                                [](int, int64_t x, int64_t) { return x == 0 ? 0 : x == 1 ? 33 : 255; });
    Ckor_Raster* back = Convert(RasterAt(document, g), OV_COLOR_RGB);
    ASSERT_NE(back, nullptr);
    const double want[3] = {0, 32, 255};
    for (int x = 0; x < 3; ++x)
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(PixelValue(back, b, x, 0), want[x]) << x << "/" << b;

    const int l = AddTestRaster(app, document, 1, 1, 3, OV_PIXEL_UCHAR, OV_COLOR_LAB,
                                [](int b, int64_t, int64_t) { return b == 0 ? 26 : b == 1 ? 255 : 0; });
    Ckor_Raster* lab = Convert(RasterAt(document, l), OV_COLOR_GRAY);
    ASSERT_NE(lab, nullptr);
    EXPECT_EQ(PixelValue(lab, 0, 0, 0), 0);
}

// Real-valued rasters (display 0..1) go to HSB, HLS and Lab and back: HSB and HLS within 1e-6
// (measured 1.3e-7 and 1.5e-7, the float32 storage of the middle raster). Lab within 2.7e-4:
// its two sRGB matrices are given to four and six digits and are not each other's inverse, so
// the formulas themselves, computed in double without any storage, bring these 16 x 16 values
// back within 2.67e-4 (we measure 2.66e-4). The peers on the same values: lcms2 in double
// precision (its own sRGB and Lab v4 profiles) 1.13e-6, ImageMagick 6.9.11 Q16 3.3e-4.
// Complex targets get imaginary part 0 and complex sources convert by magnitude.
TEST_F(ColorModeCommands, RealRastersRoundTrip)
{
    const int n = 16;
    auto value = [](int b, int64_t x, int64_t y) { return std::fmod(0.137 * (b + 1) * (x + 1) + 0.071 * y, 1.0); };
    const int f = AddTestRaster(app, document, n, n, 3, OV_PIXEL_FLOAT, OV_COLOR_RGB, value);
    Ckor_Raster* source = RasterAt(document, f);
    for (int b = 0; b < 3; ++b) {
        source->GetImageInfo()->GetBand(b)->displayMinimum = 0.0;
        source->GetImageInfo()->GetBand(b)->displayMaximum = 1.0;
    }
    const struct {
        int mode;
        double tolerance;
    } cases[] = {{OV_COLOR_HSB, 1e-6}, {OV_COLOR_HLS, 1e-6}, {OV_COLOR_LAB, 2.7e-4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Ckor_Raster* there = Convert(source, c.mode);
        ASSERT_NE(there, nullptr);
        Ckor_Raster* back = Convert(there, OV_COLOR_RGB);
        ASSERT_NE(back, nullptr);
        double worst = 0;
        std::vector<double> sample;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                for (int b = 0; b < 3; ++b) {
                    sample.push_back(PixelValue(back, b, x, y));
                    worst = std::max(worst, std::fabs(sample.back() - static_cast<float>(value(b, x, y))));
                }
        ASSERT_TRUE(ov_test::LiveSample(sample));
        EXPECT_LT(worst, c.tolerance);
    }
}

// A user run replaces the active layer in place with an undo step that brings the old one
// back; a refused lock, a life-cycle message and a cancel change nothing.
TEST_F(ColorModeCommands, UserRunReplacesTheLayerWithUndo)
{
    ASSERT_EQ(AddTestRaster(app, document, 70, 70, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB,
                            [](int b, int64_t x, int64_t y) { return (b * 50 + x + y) & 255; }),
              0);
    const int items = document->GetHistory()->GetItemsCount();
    // A lock held elsewhere: false, no text, no progress.
    ASSERT_TRUE(document->LockDocument(4, nullptr, -1, 0));
    EXPECT_FALSE(app.Run("ConvertToGray"));
    document->UnlockDocument(4, nullptr, -1);
    EXPECT_EQ(app.docFrame.starts, 0);
    // A life-cycle message does nothing.
    OV_PARAM life{};
    life.message = FNMSG_LOAD_STATE;
    life.callMode = OV_CALL_USER;
    EXPECT_FALSE(app.Run("ConvertToGray", &life));
    // Esc after the first block: the document is as before.
    app.docFrame.cancelAt = app.docFrame.checks + 1;
    EXPECT_FALSE(app.Run("ConvertToGray"));
    app.docFrame.cancelAt = 0;
    EXPECT_EQ(RasterAt(document, 0)->GetColorMode(), OV_COLOR_RGB);
    EXPECT_EQ(document->GetHistory()->GetItemsCount(), items);
    EXPECT_EQ(app.docFrame.starts, app.docFrame.ends);
    EXPECT_EQ(app.docFrame.panes[3], "");

    ASSERT_TRUE(app.Run("ConvertToGray"));
    EXPECT_EQ(document->GetLayers()->GetNumberLayers(), 1);
    Ckor_Raster* grey = RasterAt(document, 0);
    EXPECT_EQ(grey->GetColorMode(), OV_COLOR_GRAY);
    EXPECT_EQ(PixelValue(grey, 0, 69, 0), std::trunc(255 * ((0.59 * 119 / 255 + 0.3 * 69 / 255) + 0.11 * 169 / 255)));
    EXPECT_EQ(document->GetHistory()->GetItemsCount(), items + 1);
    EXPECT_TRUE(document->IsModified());
    // Grey to grey: true, nothing changes.
    EXPECT_TRUE(app.Run("ConvertToGray"));
    EXPECT_EQ(document->GetHistory()->GetItemsCount(), items + 1);

    ASSERT_TRUE(document->GetHistory()->UndoItem(1));
    Ckor_Raster* again = RasterAt(document, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetColorMode(), OV_COLOR_RGB);
    EXPECT_EQ(PixelValue(again, 1, 5, 7), 62);
}

// The TGA writer converts a CMYK document through "ConvertToRGB": the file holds the plain
// formula's colours, and the document stays CMYK.
TEST_F(ColorModeCommands, CmykDocumentIsWrittenAsRgbTga)
{
    ASSERT_NE(app.LoadFormats(OV_PLUGIN_LIB_DIR "/fmt_targa.so"), nullptr);
    app.settings.Add("Общие", "Сохранение", OV_ATTR_INT, 0, 0)->SetInt(1, 0);
    auto cmyk = [](int b, int64_t x, int64_t y) { return static_cast<double>(b == 3 ? 20 : (b * 60 + x * 7 + y * 3) & 255); };
    ASSERT_EQ(AddTestRaster(app, document, 30, 20, 4, OV_PIXEL_UCHAR, OV_COLOR_CMYK, cmyk), 0);
    const std::string path = FunctionTestDir() + "/cmyk.tga";
    std::filesystem::remove(path);
    CFileInfo file(&app);
    document->GetLayers()->SetLayersFileInfo(&file);
    ASSERT_GE(app.files.Save(&file, document, path.c_str(), 0, 0), 1);
    EXPECT_EQ(RasterAt(document, 0)->GetColorMode(), OV_COLOR_CMYK);
    Ckor_Document* back = app.OpenFile(path.c_str(), 0);
    ASSERT_NE(back, nullptr);
    Ckor_Raster* rgb = RasterAt(back, 0);
    ASSERT_NE(rgb, nullptr);
    ASSERT_EQ(rgb->GetImageInfo()->GetBandCount(), 3);
    int bad = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            double r, g, b;
            fncMath::CMYKtoRGB(cmyk(0, x, y) / 255, cmyk(1, x, y) / 255, cmyk(2, x, y) / 255, cmyk(3, x, y) / 255, r, g, b);
            const double want[3] = {std::trunc(255 * r), std::trunc(255 * g), std::trunc(255 * b)};
            for (int c = 0; c < 3; ++c)
                bad += PixelValue(rgb, c, x, y) != want[c];
        }
    EXPECT_EQ(bad, 0);
}

// Runs a command line and gives its standard output, split into lines.
std::vector<std::string> OutputLines(const std::string& command)
{
    std::vector<std::string> lines;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return lines;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        lines.emplace_back(buffer);
    ::pclose(pipe);
    return lines;
}

// The 4096 colours of a 16-level RGB lattice in a 64 x 64 raster.
double Lattice(int band, int64_t x, int64_t y)
{
    const int64_t i = y * 64 + x;
    const int64_t level = band == 0 ? i % 16 : band == 1 ? (i / 16) % 16 : i / 256;
    return static_cast<double>(level * 17);
}

// HSB and HLS of UCHAR bands equal Python's colorsys scaled into 0..255, within one level.
TEST_F(ColorModeCommands, HsbAndHlsAgainstColorsys)
{
    const std::vector<std::string> lines = OutputLines(
        "/usr/bin/python3 -c \"import colorsys\n"
        "for i in range(4096):\n"
        "  r,g,b=(i%16)*17/255,((i//16)%16)*17/255,(i//256)*17/255\n"
        "  v=colorsys.rgb_to_hsv(r,g,b)+colorsys.rgb_to_hls(r,g,b)\n"
        "  print(*[int(c*255) for c in v])\"");
    if (lines.size() != 4096u)
        OV_PEER_MISSING() << "python3 colorsys unavailable";
    const int a = AddTestRaster(app, document, 64, 64, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB, &Lattice);
    Ckor_Raster* hsb = Convert(RasterAt(document, a), OV_COLOR_HSB);
    Ckor_Raster* hls = Convert(RasterAt(document, a), OV_COLOR_HLS);
    ASSERT_TRUE(hsb && hls);
    int bad = 0;
    for (int i = 0; i < 4096; ++i) {
        int want[6];
        ASSERT_EQ(std::sscanf(lines[static_cast<size_t>(i)].c_str(), "%d %d %d %d %d %d", &want[0], &want[1], &want[2],
                              &want[3], &want[4], &want[5]),
                  6);
        for (int c = 0; c < 3; ++c) {
            bad += std::fabs(PixelValue(hsb, c, i % 64, i / 64) - want[c]) > 1;
            bad += std::fabs(PixelValue(hls, c, i % 64, i / 64) - want[3 + c]) > 1;
        }
    }
    EXPECT_EQ(bad, 0);
}

// Lab of a TGA gradient read through the TGA plug-in equals ImageMagick's cielab values (read
// with the file's orientation applied):
// L x 2.55, a + 128 and b + 128, within one level.
TEST_F(ColorModeCommands, LabAgainstImageMagick)
{
    if (!HaveTool("convert"))
        OV_PEER_MISSING() << "ImageMagick missing";
    ASSERT_NE(app.LoadFormats(OV_PLUGIN_LIB_DIR "/fmt_targa.so"), nullptr);
    const std::string path = FunctionTestDir() + "/gradient.tga";
    ASSERT_TRUE(RunCommand("convert -size 64x256 gradient:red-blue -depth 8 " + path));
    const std::vector<std::string> lines = OutputLines("convert " + path + " -auto-orient -colorspace Lab -depth 16 txt:-");
    Ckor_Document* opened = app.OpenFile(path.c_str(), 0);
    ASSERT_NE(opened, nullptr);
    Ckor_Raster* lab = Convert(RasterAt(opened, 0), OV_COLOR_LAB);
    ASSERT_NE(lab, nullptr);
    int checked = 0, bad = 0;
    for (const std::string& line : lines) {
        int x = 0, y = 0;
        double L = 0, A = 0, B = 0;
        const size_t at = line.find("cielab(");
        if (line[0] == '#' || at == std::string::npos || std::sscanf(line.c_str(), "%d,%d:", &x, &y) != 2
            || std::sscanf(line.c_str() + at, "cielab(%lf,%lf,%lf)", &L, &A, &B) != 3)
            continue;
        const double want[3] = {std::trunc(L * 2.55), std::trunc(A + 128), std::trunc(B + 128)};
        for (int c = 0; c < 3; ++c)
            bad += std::fabs(PixelValue(lab, c, x, y) - want[c]) > 1;
        ++checked;
    }
    EXPECT_EQ(checked, 64 * 256);
    EXPECT_EQ(bad, 0);
}

// With the source profile sRGB and the work CMYK profile Ghostscript's default, the user run
// equals transicc (intent 0) within one level; the program call without a transform gives the
// plain formula exactly.
TEST_F(ColorModeCommands, CmykThroughProfilesAgainstTransicc)
{
    const std::string icc = "/usr/share/color/icc/ghostscript/";
    if (!HaveTool("transicc") || !std::filesystem::exists(icc + "default_cmyk.icc"))
        OV_PEER_MISSING() << "transicc or the Ghostscript profiles missing";
    app.profile.SetIntent(0);
    app.profile.SetProfile(OV_COLOR_RGB, icc + "srgb.icc");
    app.profile.SetProfile(OV_COLOR_CMYK, icc + "default_cmyk.icc");
    app.profile.SetColorManegment(1);
    const int a = AddTestRaster(app, document, 64, 64, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB, &Lattice);
    Ckor_Raster* rgb = RasterAt(document, a);
    ASSERT_TRUE(rgb->GetColorProfile() && rgb->GetColorProfile()->IsColorManagment());
    ASSERT_EQ(rgb->GetColorProfile()->SetProfile(icc + "srgb.icc"), 1);

    // The program call first: no transform, the plain formula.
    Ckor_Raster* plain = Convert(rgb, OV_COLOR_CMYK);
    ASSERT_NE(plain, nullptr);
    int badPlain = 0;
    for (int i = 0; i < 4096; i += 7) {
        double k[4];
        fncMath::RGBtoCMYK(Lattice(0, i % 64, i / 64) / 255, Lattice(1, i % 64, i / 64) / 255, Lattice(2, i % 64, i / 64) / 255,
                           k[0], k[1], k[2], k[3]);
        for (int c = 0; c < 4; ++c)
            badPlain += PixelValue(plain, c, i % 64, i / 64) != std::min(255.0, std::trunc(k[c] * 255));
    }
    EXPECT_EQ(badPlain, 0);

    const std::string in = FunctionTestDir() + "/lattice.txt";
    std::string text;
    for (int i = 0; i < 4096; ++i)
        text += std::to_string(static_cast<int>(Lattice(0, i % 64, i / 64))) + " " +
                std::to_string(static_cast<int>(Lattice(1, i % 64, i / 64))) + " " +
                std::to_string(static_cast<int>(Lattice(2, i % 64, i / 64))) + "\n";
    WriteBytes(in, std::vector<uint8_t>(text.begin(), text.end()));
    const std::vector<std::string> lines =
        OutputLines("transicc -n -t0 -i " + icc + "srgb.icc -o " + icc + "default_cmyk.icc < " + in + " 2>/dev/null");
    ASSERT_EQ(lines.size(), 4096u);
    ASSERT_TRUE(app.Run("ConvertToCMYK"));
    Ckor_Raster* cmyk = RasterAt(document, a);
    ASSERT_EQ(cmyk->GetColorMode(), OV_COLOR_CMYK);
    int bad = 0;
    for (int i = 0; i < 4096; ++i) {
        double want[4];
        ASSERT_EQ(std::sscanf(lines[static_cast<size_t>(i)].c_str(), "%lf %lf %lf %lf", &want[0], &want[1], &want[2], &want[3]), 4);
        for (int c = 0; c < 4; ++c)
            bad += std::fabs(PixelValue(cmyk, c, i % 64, i / 64) - want[c] * 2.55) > 1;
    }
    EXPECT_EQ(bad, 0);
}

// Bands that are not colour channels arrive byte for byte with their own names and types:
// [R, G, B, A, X] with X a USHORT band becomes [grey, A, X].
TEST_F(ColorModeCommands, CarriedBandsKeepTheirRecordsAndValues)
{
    COV_ImageInfo info(&app);
    info.Init(5, OV_PIXEL_UCHAR, OV_COLOR_RGB, 0);
    info.GetBand(3)->role = OV_BAND_ALPHA;
    info.GetBand(4)->role = 0;
    info.GetBand(4)->pixelType = OV_PIXEL_USHORT;
    info.GetBand(4)->displayMinimum = 0;
    info.GetBand(4)->displayMaximum = 65535;
    std::strcpy(info.GetBand(3)->name, "alpha");
    std::strcpy(info.GetBand(4)->name, "extra");
    info.SetImageSize(70, 40);
    const int index = document->GetLayers()->AddLayer(&info, 0);
    ASSERT_GE(index, 0);
    Ckor_Raster* source = RasterAt(document, index);
    auto value = [](int b, int64_t x, int64_t y) { return static_cast<double>(b == 4 ? x * 900 + y : (b * 31 + x * 3 + y * 5) & 255); };
    FillRaster(source, value);
    source->GetViewBand()->SetBand(ov::kAlphaChannel, 3);
    Ckor_Raster* grey = Convert(source, OV_COLOR_GRAY);
    ASSERT_NE(grey, nullptr);
    ASSERT_EQ(grey->GetImageInfo()->GetBandCount(), 3);
    EXPECT_STREQ(grey->GetImageInfo()->GetBand(1)->name, "alpha");
    EXPECT_STREQ(grey->GetImageInfo()->GetBand(2)->name, "extra");
    EXPECT_EQ(grey->GetImageInfo()->GetBand(1)->pixelType, OV_PIXEL_UCHAR);
    EXPECT_EQ(grey->GetImageInfo()->GetBand(2)->pixelType, OV_PIXEL_USHORT);
    EXPECT_EQ(grey->GetViewBand()->GetBand(ov::kAlphaChannel), 1);
    int bad = 0;
    for (int64_t y = 0; y < 40; ++y)
        for (int64_t x = 0; x < 70; ++x) {
            bad += PixelValue(grey, 1, x, y) != value(3, x, y);
            bad += PixelValue(grey, 2, x, y) != value(4, x, y);
        }
    EXPECT_EQ(bad, 0);
}

}  // namespace
