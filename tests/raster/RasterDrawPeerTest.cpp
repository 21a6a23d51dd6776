// Raster drawing against real peers: a GeoTIFF drawn at several zooms against GDAL's own pixels
// at the level the view shows, and CMYK tiles translated by the layer's profile against lcms2's
// tificc on the same file.
#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <QVariant>

#include <cmath>
#include <filesystem>

#include "FakeRasterView.h"
#include "RasterLayerSupport.h"
#include "core/ColorSpace.h"
#include "raster/ColorProfile.h"
#include "raster/PixelTypes.h"
#include "raster/RasterDraw.h"
#include "services/AppVariables.h"
#include "RequirePeers.h"

namespace {

// These two files serve both sides of the comparison, tificc and the layer's own profile, since a
// difference between profiles would look like a drawing error.
constexpr const char* kPeerSrgb = "/usr/share/color/icc/sRGB.icc";
constexpr const char* kPeerCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// The layer apps with application variables holding a main colour profile.
class ColourLayerApp : public LayerApp {
public:
    // Runs after both members are built, so the address handed over is that of a finished profile
    // even though it is declared last.
    ColourLayerApp() { vars.SetColorProfile(&profile); }
    Ckor_AppVariables* GetAppVariables() override { return &vars; }

    Ckor_AppVariables vars;
    Ckor_MainColorProfile profile;
};

// The level is the one the layer picks for the same view just before drawing, so a test can tell a
// wrong level from wrong pixels.
struct Drawn {
    TestSurface surface;
    int level;
};

// The layer drawn whole into a surface of `w` x `h` at a zoom, on `threads` workers.
Drawn DrawAt(LayerApp& app, CRasterChif* layer, double zoom, int w, int h, int threads)
{
    const CGeoInfo* geo = layer->GetGeoInfoA();
    const double px = geo->pixelWidth;
    // The georeference gives the centre of the first pixel. Half a pixel left and up is the
    // layer's outer corner, which puts the first layer pixel exactly at the surface's edge.
    FakeRasterView view(&app, px, geo->upperLeftX - px / 2, geo->upperLeftY + geo->pixelHeight / 2, w, h);
    view.zoom = zoom;
    static uint32_t paint = 0;
    // The counter is static, so each view gets a number no earlier draw used, across tests as
    // well.
    view.generation = ++paint;
    Drawn d{TestSurface(w, h), layer->GetDrawRaster()->GetActivePyramid(&view, nullptr)};
    // Set before every draw, as one layer is drawn in turn with different worker counts.
    layer->GetDrawRaster()->SetThreadCount(threads);
    layer->DrawInto(&view, d.surface.Get());
    return d;
}

class RasterDrawPeer : public testing::Test {
protected:
    void SetUp() override
    {
        // The skip macro returns from here, so the reset below runs only with a loaded module, and
        // the test body does not run at all.
        if (!FmtTestModule::Get().handle)
            GTEST_SKIP() << "fmt_test.so not loaded";
        FmtTestModule::Get().reset();
    }
};

// t.tif at zoom 1, 0.5 and 0.25 shows GDAL's a[::2^L, ::2^L] pixel for pixel; at 0.3 it shows
// level 1 shrunk by 0.6 tile by tile, each pixel one of the level's within two of its place.
TEST_F(RasterDrawPeer, GeoTiffMatchesGdalAtEveryZoom)
{
    const TestRaster* peer = GeoRaster();
    if (!peer)
        OV_PEER_MISSING() << "GDAL tools missing";
    LayerApp app;
    FileLayer file(app, peer->path, 1);
    ASSERT_TRUE(file.loaded);
    std::vector<BandPixels> gdal;
    // Full-resolution bands are read once and serve every zoom, by stepping over the pixels a
    // level leaves out.
    for (int b = 0; b < 3; ++b)
        gdal.push_back(ReadBandWithGdal(peer->path, b));

    struct Case {
        double zoom;
        int level;
    };
    // At these zooms one level pixel covers exactly one surface pixel, so the comparison can be
    // exact. At 0.25, surface column 5 must equal GDAL's column 5 << 2 = 20.
    for (const Case c : {Case{1.0, 0}, Case{0.5, 1}, Case{0.25, 2}}) {
        const int w = peer->width >> c.level;
        const int h = peer->height >> c.level;
        // One worker and sixteen must give the same picture, so tiles drawn in parallel may not
        // disturb each other.
        for (int threads : {1, 16}) {
            Drawn d = DrawAt(app, file.raster, c.zoom, w, h, threads);
            ASSERT_EQ(d.level, c.level);
            // Surface pixels hold blue first, so band b is found at byte 2 - b: band 0, red, at
            // byte 2.
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int b = 0; b < 3; ++b)
                        wrong += d.surface.At(x, y)[2 - b] != *gdal[b].At(int64_t(x) << c.level, int64_t(y) << c.level);
            EXPECT_EQ(wrong, 0) << "zoom " << c.zoom << ", " << threads << " threads";
        }
    }

    // Level 1 has half the pixels, so drawing at 0.3 shrinks it by 0.3 / 0.5 = 0.6 and surface and
    // level pixels no longer pair up one to one.
    const int w = static_cast<int>(peer->width * 0.3);
    const int h = static_cast<int>(peer->height * 0.3);
    Drawn d = DrawAt(app, file.raster, 0.3, w, h, 16);
    ASSERT_EQ(d.level, 1);
    int wrong = 0;
    for (int y = 0; y < h - 1; ++y)
        for (int x = 0; x < w - 1; ++x) {
            bool found = false;
            // Maps back to the level: surface column 30 belongs near level column 50. The search
            // then covers the 5 x 5 pixels around that place.
            const int sx = static_cast<int>(x / 0.6), sy = static_cast<int>(y / 0.6);
            for (int dy = -2; dy <= 2 && !found; ++dy)
                for (int dx = -2; dx <= 2 && !found; ++dx) {
                    // Near the borders the window would reach outside the level, for example to
                    // column -2, so it is held to the valid range before GDAL's pixels are read.
                    const int64_t lx = std::clamp(sx + dx, 0, (peer->width >> 1) - 1);
                    const int64_t ly = std::clamp(sy + dy, 0, (peer->height >> 1) - 1);
                    // Starts anew for each candidate, so all three bands must match at the same
                    // level pixel. Bands matching at different places, or a blended colour, do not
                    // count.
                    found = true;
                    for (int b = 0; b < 3; ++b)
                        found = found && d.surface.At(x, y)[2 - b] == *gdal[b].At(lx << 1, ly << 1);
                }
            wrong += found ? 0 : 1;
        }
    EXPECT_EQ(wrong, 0);
}

// Makes a CMYK picture, has tificc translate it to sRGB as the reference, and sets up the
// application with the same two profiles. The layers are filled by hand from raw bands, so any
// colour conversion seen in a drawing comes from the drawing itself.
class CmykPeer : public testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveTool("convert") || !HaveTool("tificc") || !std::filesystem::exists(kPeerSrgb)
            || !std::filesystem::exists(kPeerCmyk))
            OV_PEER_MISSING() << "ImageMagick, tificc or the free profiles missing";
        cmyk = dir.File("cmyk.tif");
        ref = dir.File("ref.tif");
        bool ok = false;
        RunCommand("convert -size 300x200 gradient:cyan-yellow -colorspace CMYK -depth 8 '" + cmyk + "'", &ok);
        ASSERT_TRUE(ok);
        RunCommand(std::string("tificc -n -c2 -t0 -i") + kPeerCmyk + " -o" + kPeerSrgb + " '" + cmyk + "' '" + ref + "'", &ok);
        ASSERT_TRUE(ok);
        // Set before the frame is handed to the profile, so the display profile can be found
        // whenever the frame is asked for it.
        frame.setProperty("displayProfile", QString(kPeerSrgb));
        app.profile.SetMainFrame(&frame);
        app.profile.SetProfile(6, kPeerCmyk);
        app.profile.SetProfile(2, kPeerSrgb);
    }

    // A layer of the mode whose bands are the given file's (read raw, without colour
    // conversion).
    OwnedRaster Layer(const std::string& file, int bands, int mode)
    {
        // The temporary description lasts until the end of this statement, which covers the
        // NewRaster call but nothing after it.
        OwnedRaster layer(Ckor_Raster::NewRaster(MakeDescription(&app, 300, 200, bands, OV_PIXEL_UCHAR, mode).get(), nullptr));
        for (int b = 0; b < bands; ++b) {
            const BandPixels pixels = ReadBandWithGdal(file, b);
            EXPECT_EQ(pixels.width, 300);
            // Blocks of 128 pixels: 300 x 200 takes 3 columns and 2 rows. The last column starts
            // at pixel 256, so only its first 44 pixels get data, and the lower row only its first
            // 72 lines.
            for (int64_t r = 0; r < 2; ++r)
                for (int64_t c = 0; c < 3; ++c) {
                    // Each block obtained is released before the next is taken. A null block is
                    // not written to, and the missing pixels then show up in the comparisons.
                    char* p = layer->Get_lpBlock(static_cast<uint32_t>(b), 0, c, r);
                    for (int y = 0; p && y < 128; ++y)
                        for (int x = 0; x < 128; ++x)
                            if (c * 128 + x < 300 && r * 128 + y < 200)
                                p[y * 128 + x] = static_cast<char>(*pixels.At(c * 128 + x, r * 128 + y));
                    layer->ReleaseLPBlock(static_cast<uint32_t>(b), 0, c, r);
                }
        }
        return layer;
    }

    TempFolder dir;
    std::string cmyk, ref;
    // Declared before the application, whose profile is given its address, so the frame is
    // destroyed after it.
    QObject frame;
    ColourLayerApp app;
};

TEST_F(CmykPeer, ManagedTilesMatchTificcAndUnmanagedOnesThePlainFormula)
{
    // The prefix makes GDAL return the four stored ink bands. Opened normally, a CMYK TIFF comes
    // back already converted to RGBA.
    const std::string raw = "GTIFF_RAW:" + cmyk;
    std::vector<BandPixels> c;
    for (int b = 0; b < 4; ++b)
        c.push_back(ReadBandWithGdal(raw, b));
    std::vector<BandPixels> want;
    for (int b = 0; b < 3; ++b)
        want.push_back(ReadBandWithGdal(ref, b));

    // Switched on before the layer is made, so the layer has its profile and transform by the time
    // they are checked.
    app.profile.SetColorManegment(1);
    OwnedRaster layer = Layer(raw, 4, OV_COLOR_CMYK);
    ASSERT_NE(layer->GetColorProfile(), nullptr);
    // Without a transform the drawing would fall back on unmanaged colour, so this separates a
    // missing transform from an inaccurate one.
    ASSERT_NE(layer->GetColorProfile()->GetTransform(), nullptr);
    Drawn managed = DrawAt(app, layer.chif(), 1.0, 300, 200, 16);
    // Keeps the largest difference instead of a count: two conversion paths may round differently,
    // so one step of 255 is allowed.
    int worst = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            for (int b = 0; b < 3; ++b)
                worst = std::max(worst, std::abs(managed.surface.At(x, y)[2 - b] - *want[b].At(x, y)));
    EXPECT_LE(worst, 1);

    // The layer is not rebuilt, so the same pixels must now be drawn without the transform it was
    // given earlier.
    app.profile.SetColorManegment(-1);
    Drawn plain = DrawAt(app, layer.chif(), 1.0, 300, 200, 16);
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            // The formula works on shares from 0 to 1, hence the division by 255. Results are
            // rounded by adding 0.5 before the cut, so 0.5 becomes 127.5 and is stored as 128;
            // this drawing has to match exactly.
            double r, g, b;
            fncMath::CMYKtoRGB(*c[0].At(x, y) / 255.0, *c[1].At(x, y) / 255.0, *c[2].At(x, y) / 255.0,
                               *c[3].At(x, y) / 255.0, r, g, b);
            const uint8_t* p = plain.surface.At(x, y);
            wrong += p[2] != static_cast<int>(r * 255 + 0.5) || p[1] != static_cast<int>(g * 255 + 0.5)
                     || p[0] != static_cast<int>(b * 255 + 0.5);
        }
    EXPECT_EQ(wrong, 0);
}

// An RGB layer whose work and display profiles are both sRGB barely moves.
TEST_F(CmykPeer, RgbThroughIdenticalProfilesMovesAtMostOne)
{
    const std::string rgb = dir.File("rgb.tif");
    bool ok = false;
    // The type is forced to TrueColor so that the file has the three separate bands the layer is
    // filled from, and no palette.
    RunCommand("convert -size 300x200 gradient:red-blue -depth 8 -type TrueColor '" + rgb + "'", &ok);
    ASSERT_TRUE(ok);
    app.profile.SetColorManegment(1);
    OwnedRaster layer = Layer(rgb, 3, OV_COLOR_RGB);
    // The transform must exist even between identical profiles. Otherwise the pixels would pass
    // unchanged and the limit below would prove nothing.
    ASSERT_NE(layer->GetColorProfile()->GetTransform(), nullptr);
    std::vector<BandPixels> source;
    for (int b = 0; b < 3; ++b)
        source.push_back(ReadBandWithGdal(rgb, b));
    Drawn d = DrawAt(app, layer.chif(), 1.0, 300, 200, 4);
    // The layer's own source pixels are the reference here, and a difference of 1 is left for
    // rounding on the way through the transform.
    int worst = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            for (int b = 0; b < 3; ++b)
                worst = std::max(worst, std::abs(d.surface.At(x, y)[2 - b] - *source[b].At(x, y)));
    EXPECT_LE(worst, 1);
}

}  // namespace
