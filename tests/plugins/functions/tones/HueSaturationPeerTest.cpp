// Hue and saturation beside its peers: built-in gradient kinds beside ImageMagick's gradients,
// hue turns and a saturation cut beside -modulate on the rose fixtures, and saturation
// increases and lightness shifts (which ImageMagick does not clamp or does not have) beside a
// numpy model of the colour adjustment.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <filesystem>
#include <string>

#include "GradientSet.h"
#include "ToneArguments.h"
#include "ToneTestPeers.h"
#include "ToneTestSupport.h"
#include "RequirePeers.h"

namespace {

// The model of the colour adjustment in numpy, over the RGB bands of an 8-bit file.
const char* const kHueModel = R"PY(
import sys
import numpy as np
from osgeo import gdal
def model(ds, dst, H, S, L):
    rgb = [ds.GetRasterBand(i + 1).ReadAsArray().astype(np.float64) / 255.0 for i in range(3)]
    r, g, b = rgb
    mx = np.maximum(np.maximum(r, g), b); mn = np.minimum(np.minimum(r, g), b)
    l = (mx + mn) / 2; d = mx - mn
    with np.errstate(divide='ignore', invalid='ignore'):
        s = np.where(d == 0, 0.0, np.where(l <= 0.5, d / (mx + mn), d / (2 - mx - mn)))
        rc = (mx - r) / d; gc = (mx - g) / d; bc = (mx - b) / d
    h = np.zeros_like(r)
    h = np.where(r == mx, bc - gc, h); h = np.where(g == mx, 2 + rc - bc, h); h = np.where(b == mx, 4 + gc - rc, h)
    h = np.where(d == 0, 0.0, h * 60)
    h = np.where(h < 0, h + 360, np.where(h > 360, h - 360, h))
    a = 45 * S / 100 + 45
    F = 1.0 if S == 0 else np.tan((89.99 if a >= 90 else a) * np.pi / 180)
    X = h + H + 360; h = X - 360 * np.trunc(X / 360)
    l = np.clip(l + L / 100, 0, 1); s = np.clip(s * F, 0, 1)
    m2 = np.where(l <= 0.5, l * (1 + s), l + s - l * s); m1 = 2 * l - m2
    def V(x):
        x = np.where(x < 0, x + 360, np.where(x > 360, x - 360, x))
        return np.where(x < 60, m1 + (m2 - m1) * x / 60, np.where(x < 180, m2, np.where(x < 240, m1 + (m2 - m1) * (240 - x) / 60, m1)))
    out = [np.where(s == 0, l, V(h + 120)), np.where(s == 0, l, V(h)), np.where(s == 0, l, V(h - 120))]
    drv = gdal.GetDriverByName('GTiff')
    o = drv.Create(dst, ds.RasterXSize, ds.RasterYSize, 3, gdal.GDT_Float64)
    for i in range(3):
        o.GetRasterBand(i + 1).WriteArray(np.trunc(np.clip(out[i], 0, 1) * 255))
    o = None
ds = gdal.Open(sys.argv[1])
for n, case in enumerate(sys.argv[3:]):
    H, S, L = (float(v) for v in case.split(','))
    model(ds, '%s_%d.tif' % (sys.argv[2], n), H, S, L)
)PY";

// The fixtures and the model script are made once for the suite and shared through static members;
// the tests then compare the code under test with the peer's answer. The flag ready turns true
// only when every preparation step succeeded, and SetUp checks it before each test.
class HuePeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Leaving here keeps dir empty, so TearDownTestSuite has nothing to delete, and ready
        // stays false.
        if (!ToolRuns("convert -version") || !ToolRuns("gdal_translate --version"))
            return;
        dir = std::filesystem::temp_directory_path() / ("tones_hue_peer_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        // The chain stops at the first failure, since later commands read earlier outputs. The
        // 16-bit copy scales 255 to 65535, so its values are 257 times the 8-bit ones. PNG24 keeps
        // the plain red image in three channels rather than a palette.
        ready = ToolRuns("convert rose: -depth 8 " + At("rose.png"))
                && ToolRuns("gdal_translate -q " + At("rose.png") + " " + At("rgb8.tif"))
                && ToolRuns("gdal_translate -q -ot UInt16 -scale 0 255 0 65535 " + At("rgb8.tif") + " " + At("rgb16.tif"))
                && ToolRuns("convert -size 8x8 xc:red -depth 8 PNG24:" + At("red.png"))
                && ToolRuns("gdal_translate -q " + At("red.png") + " " + At("red.tif"));
        if (ready) {
            std::FILE* f = std::fopen(At("model.py").c_str(), "w");
            ready = f && std::fputs(kHueModel, f) >= 0;
            if (f)
                std::fclose(f);
        }
    }
    static void TearDownTestSuite()
    {
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
    void SetUp() override
    {
        if (!ready)
            OV_PEER_MISSING() << "convert or gdal_translate missing, or the fixtures could not be made";
    }
    static std::string At(const std::string& name) { return (dir / name).string(); }
    // Our answer: the file in a raster layer, the command replayed with the three values.
    static std::vector<std::vector<double>> Ours(const PeerImage& image, double h, double s, double l)
    {
        // A fresh world per call keeps one adjustment from building on another. An empty result
        // means that the command did not run.
        ToneWorld world;
        const int index = LoadPeerImage(world, image);
        RE_HUE_SATURATION_DATA a;
        a.hue = h;
        a.saturation = s;
        a.lightness = l;
        OV_PARAM param{};
        param.message = FNMSG_EXECUTE;
        param.arguments = &a;
        param.callMode = OV_CALL_MACRO;
        if (!world.Run("HueSaturation", &param))
            return {};
        std::vector<std::vector<double>> out;
        for (int b = 0; b < 3; ++b)
            out.push_back(BandValues(world.Raster(index), b));
        return out;
    }
    static PeerImage Modulate(const std::string& input, const std::string& arguments)
    {
        const std::string out = At("modulated.tif");
        // All calls share one output name. The old file goes first, so a run that writes nothing
        // cannot be answered with the previous result.
        std::filesystem::remove(out);
        if (!ToolRuns("convert -quiet " + At(input) + " -modulate " + arguments + " " + out))
            return {};
        return ReadPeerImage(out);
    }
    // Gives the largest absolute difference over the pixels of three bands, in the file's own
    // units. Both sides need three bands, and the reference at least as many values per band as
    // ours, since nothing is checked here.
    static double Worst(const std::vector<std::vector<double>>& ours, const PeerImage& reference)
    {
        double worst = 0;
        for (size_t b = 0; b < 3; ++b)
            for (size_t i = 0; i < ours[b].size(); ++i)
                worst = std::max(worst, std::abs(ours[b][i] - reference.bands[b][i]));
        return worst;
    }

    static inline std::filesystem::path dir;
    static inline bool ready = false;
};

}  // namespace

TEST_F(HuePeer, BuiltInKindsBesideImageMagickGradients)
{
    tones::CGradientSet set;
    set.Init(nullptr, 256, 0, 255);
    auto rgbText = [](uint32_t c) {
        return "rgb(" + std::to_string(c >> 16) + "," + std::to_string((c >> 8) & 0xFF) + "," + std::to_string(c & 0xFF) + ")";
    };
    // Every kind but the spectrum (checked against its own table), one row each, in one run;
    // reversed kinds against the same rows flopped.
    std::vector<int> kinds;
    std::string rows;
    std::vector<uint32_t> table(256);
    for (int kind = 0; kind < 24; ++kind) {
        // The spectrum starts and ends on red, so its two end colours cannot describe it to
        // ImageMagick.
        if (kind == 13)
            continue;
        set.FillKind(kind, table.data(), 256, 0);
        kinds.push_back(kind);
        // Only the two end colours are handed over; ImageMagick works out the 254 entries between
        // them.
        rows += " gradient:'" + rgbText(table.front()) + "-" + rgbText(table.back()) + "'";
    }
    for (int reverse = 0; reverse < 2; ++reverse) {
        const std::string out = At("gradients.rgb");
        ASSERT_TRUE(ToolRuns("convert -size 256x1" + rows + " -append" + (reverse ? " -flop" : "") + " -depth 8 rgb:" + out));
        std::FILE* f = std::fopen(out.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        // The raw file has no header: 23 rows of 256 * 3 = 768 bytes, 17664 in all. Kind 13 has no
        // row, so row 13 is kind 14, and kinds maps each row back to its kind.
        std::vector<unsigned char> bytes(kinds.size() * 768);
        ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
        for (size_t row = 0; row < kinds.size(); ++row) {
            const int kind = kinds[row];
            SCOPED_TRACE("kind " + std::to_string(kind) + (reverse ? " reversed" : ""));
            set.FillKind(kind, table.data(), 256, reverse);
            // Up to kind 14 a channel is constant or moves by exactly 1 per entry, which leaves
            // nothing to round. Later kinds have fractional steps, such as 127 / 255 for red in
            // kind 15, where two ways of rounding may differ by 1.
            const int tolerance = kind <= 14 ? 0 : 1;
            for (int i = 0; i < 256; ++i)
                for (int c = 0; c < 3; ++c) {
                    const int mine = static_cast<int>((table[static_cast<size_t>(i)] >> (16 - 8 * c)) & 0xFF);
                    ASSERT_LE(std::abs(mine - bytes[row * 768 + 3 * i + c]), tolerance) << "entry " << i << " channel " << c;
                }
        }
    }
}

TEST_F(HuePeer, HueTurnsAndSaturationCutBesideModulate)
{
    for (const char* file : {"rgb8.tif", "rgb16.tif"}) {
        const PeerImage image = ReadPeerImage(At(file));
        ASSERT_EQ(image.bands.size(), 3u);
        // The tolerance is one 8-bit step, which is 65535 / 255 = 257 in 16-bit data.
        const double level = image.type == GDT_UInt16 ? 257.0 : 1.0;
        for (int hue : {120, 30, -60, 180}) {
            SCOPED_TRACE(std::string(file) + " hue " + std::to_string(hue));
            const auto ours = Ours(image, hue, 0, 0);
            ASSERT_EQ(ours.size(), 3u);
            char q[32];
            // The hue argument of -modulate is a percentage, 100 meaning no turn and 200 a half
            // turn, so 120 degrees becomes 166.666667 and -60 becomes 66.666667.
            std::snprintf(q, sizeof q, "100,100,%.6f", 100.0 + hue * 100.0 / 180.0);
            const PeerImage reference = Modulate(file, q);
            ASSERT_EQ(reference.bands.size(), 3u);
            EXPECT_LE(Worst(ours, reference), level);
        }
        SCOPED_TRACE(std::string(file) + " saturation -40");
        const auto ours = Ours(image, 0, -40, 0);
        // The model above multiplies saturation by the tangent of 45 + 45 * S / 100 degrees. For
        // -40 that is tan(27 degrees) = 0.509525, passed here as a percentage.
        const PeerImage reference = Modulate(file, "100,50.9525,100");
        ASSERT_EQ(reference.bands.size(), 3u);
        EXPECT_LE(Worst(ours, reference), level);
    }
    // Pure red turned by 120 degrees is pure green, so this case allows no tolerance.
    const auto red = Ours(ReadPeerImage(At("red.tif")), 120, 0, 0);
    ASSERT_EQ(red.size(), 3u);
    for (size_t i = 0; i < red[0].size(); ++i) {
        ASSERT_EQ(red[0][i], 0);
        ASSERT_EQ(red[1][i], 255);
        ASSERT_EQ(red[2][i], 0);
    }
}

TEST_F(HuePeer, SaturationIncreasesAndLightnessBesideTheNumpyModel)
{
    const PeerImage image = ReadPeerImage(At("rgb8.tif"));
    // At S = 100 the angle reaches 90 degrees, which the model replaces by 89.99; the factor of
    // about 5730 drives every colour that is not grey to the clamp at 1. At S = -70 the factor is
    // tan(13.5 degrees), about 0.24.
    const struct {
        int h, s, l;
    } cases[] = {{0, 40, 0}, {0, 100, 0}, {0, 0, 20}, {0, 0, -30}, {30, 25, 10}, {-90, -70, 40}};
    // One Python run makes all the references. The script takes the input, an output prefix and
    // one H,S,L argument per case, and numbers its files from 0 in that order, which the loop
    // below relies on.
    std::string command = "/usr/bin/python3 " + At("model.py") + " " + At("rgb8.tif") + " " + At("model");
    for (const auto& c : cases)
        command += " " + std::to_string(c.h) + "," + std::to_string(c.s) + "," + std::to_string(c.l);
    ASSERT_TRUE(ToolRuns(command));
    for (size_t n = 0; n < std::size(cases); ++n) {
        const auto& c = cases[n];
        SCOPED_TRACE(std::to_string(c.h) + "/" + std::to_string(c.s) + "/" + std::to_string(c.l));
        const PeerImage model = ReadPeerImage(At("model_" + std::to_string(n) + ".tif"));
        ASSERT_EQ(model.bands.size(), 3u);
        const auto ours = Ours(image, c.h, c.s, c.l);
        ASSERT_EQ(ours.size(), 3u);
        // The model cuts its results to whole levels with trunc, so a tiny floating-point
        // difference can show up as a full level.
        EXPECT_LE(Worst(ours, model), 1.0);
    }
}
