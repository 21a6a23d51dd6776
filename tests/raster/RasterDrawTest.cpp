// Drawing a raster layer into a view: the level a view shows, the visible blocks, the tiles of
// every colour mode, the edge-column cache shared by neighbouring draws of one paint.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "FakeRasterView.h"
#include "RasterLayerSupport.h"
#include "raster/PixelTypes.h"
#include "raster/RasterDraw.h"

namespace {

// Layers of MakeDescription: 100 m pixels whose upper-left corner is (500000, 4600000).
constexpr double kLeft = 500000;
// World y grows upwards while rows run down, so the layer spans y from kTop downwards, and a view
// built with kLeft and kTop as its corner shows layer pixel (0, 0) at client pixel (0, 0).
constexpr double kTop = 4600000;

// Builds the layer from a description. With a nonzero alpha the description is initialised a
// second time, now with one alpha band beside the colour bands, and image size and georeference
// are set again after that, before the raster is created from it.
OwnedRaster MakeLayer(LayerApp& app, int64_t w, int64_t h, int bands, uint32_t type, int mode, int alpha = 0)
{
    auto d = MakeDescription(&app, w, h, bands, type, mode);
    if (alpha) {
        d->Init(static_cast<unsigned long>(bands), static_cast<int>(type), mode, 1);
        d->SetImageSize(w, h);
        CGeoInfo* geo = d->InitGeoInfo();
        geo->pixelWidth = geo->pixelHeight = 100;
        // The georeference holds the centre of the first pixel, not its corner: half of a 100 m
        // pixel inwards gives x = 500050 and y = 4599950 for the corner (500000, 4600000).
        geo->upperLeftX = kLeft + 50;
        geo->upperLeftY = kTop - 50;
        geo->CheckLowerRight(w, h);
    }
    OwnedRaster r(Ckor_Raster::NewRaster(d.get(), nullptr));
    return r;
}

// Every pixel of level 0 of a band set to one value, pyramids rebuilt.
void FillBand(Ckor_Raster* raster, int band, double value)
{
    const COV_Point64 n = raster->GetNumberBlocks(static_cast<uint32_t>(band), 0);
    const int ps = raster->GetPixelSize(band);
    const auto type = static_cast<uint32_t>(raster->GetPixelType(band));
    // The count covers a whole block, so in edge blocks the padding beyond the image is filled as
    // well.
    const int64_t count = int64_t(raster->GetBlockWidth()) * raster->GetBlockHeight();
    for (int64_t r = 0; r < n.y; ++r)
        for (int64_t c = 0; c < n.x; ++c) {
            // A block that cannot be had comes back null; the fill loop then does nothing, and the
            // release below is still called.
            char* p = raster->Get_lpBlock(static_cast<uint32_t>(band), 0, c, r);
            for (int64_t i = 0; p && i < count; ++i)
                ov::DoubleToPixel(value, p + i * ps, type);
            raster->ReleaseLPBlock(static_cast<uint32_t>(band), 0, c, r);
        }
    // The tests may draw at a reduced level, which shows the new value only after the levels have
    // been recomputed from level 0.
    raster->UpdateImage(band, false);
}

// The layer drawn whole at zoom 1 into a surface of its size.
TestSurface DrawWhole(LayerApp& app, CRasterChif* layer, int bits = 24)
{
    // The view has the layer's own size and pixel size, so surface pixel (x, y) is layer pixel (x,
    // y) and level 0 is drawn.
    const int w = static_cast<int>(layer->GetWidth());
    const int h = static_cast<int>(layer->GetHeight());
    FakeRasterView view(&app, 100, kLeft, kTop, w, h);
    // Each call is a paint of its own.
    static uint32_t paint = 0;
    // The counter is static, so even two calls for the same layer get different generations and
    // the second cannot reuse an edge column that the first one cached.
    view.generation = ++paint;
    TestSurface surface(w, h, bits);
    layer->GetDrawRaster()->SetThreadCount(1);
    layer->DrawInto(&view, surface.Get());
    return surface;
}

// The level is the whole part of log2 of the smaller of the two ratios between view pixel and
// layer pixel, never below 0. Taking the smaller ratio keeps the finer axis from being shown too
// coarsely.
TEST(RasterDraw, ActivePyramidFollowsTheFinerAxis)
{
    struct Case {
        double zoom;
        double layerX;  // layer pixel in document pixels
        double layerY;
        int level;
    };
    // With layerX = 2 and zoom 0.25 a view pixel is 400 m, a layer pixel 200 m by 100 m: the
    // ratios are 2 and 4, and the smaller gives level 1. The two ratios just above 1 and 2 must
    // stay at levels 0 and 1. The last case expects level 10 although 64 pixels halve to one after
    // six levels, so the result is not limited by the layer's size.
    const Case cases[] = {
        {1.0, 1, 1, 0},
        {0.5, 1, 1, 1},
        {0.25, 1, 1, 2},
        {0.3, 1, 1, 1},   // log2 3.33 = 1.74
        {0.25, 2, 1, 1},  // rx = 2, ry = 4
        {4.0, 1, 1, 0},   // enlarged
        {1.0 / 1.00000000005, 1, 1, 0},
        {1.0 / 2.0000001, 1, 1, 1},
        {1.0 / 1024, 1, 1, 10},
    };
    LayerApp app;
    for (const Case& c : cases) {
        OwnedRaster layer = MakeLayer(app, 64, 64, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY);
        CGeoInfo* geo = layer->GetGeoInfoA();
        geo->pixelWidth = 100 * c.layerX;
        geo->pixelHeight = 100 * c.layerY;
        FakeRasterView view(&app, 100, kLeft, kTop, 64, 64);
        view.zoom = c.zoom;
        double pixel[2] = {0, 0};
        EXPECT_EQ(layer.chif()->GetDrawRaster()->GetActivePyramid(&view, pixel), c.level) << c.zoom;
        // The second result is the pixel size at the chosen level, doubled once per level on each
        // axis: at zoom 0.25 it is 100 * 2^2 = 400.
        EXPECT_DOUBLE_EQ(pixel[0], std::ldexp(100 * c.layerX, c.level)) << c.zoom;
        EXPECT_DOUBLE_EQ(pixel[1], std::ldexp(100 * c.layerY, c.level)) << c.zoom;
    }
}

// A georeference without a usable pixel size shows level 0 and draws nothing (no undefined
// conversion of an infinite logarithm on the way).
TEST(RasterDraw, LayerWithoutPixelSizeGivesLevelZeroAndDrawsNothing)
{
    const double bad[] = {0.0, -100.0, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity()};
    LayerApp app;
    for (const double size : bad) {
        OwnedRaster layer = MakeLayer(app, 64, 64, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY);
        // Only the width is spoilt, the height stays 100, so one unusable axis must be enough to
        // stop the drawing.
        layer->GetGeoInfoA()->pixelWidth = size;
        FakeRasterView view(&app, 100, kLeft, kTop, 64, 64);
        // At this zoom a valid 100 m pixel has the ratio 10, whose log2 is 3.32, and would give
        // level 3. A result of 0 therefore comes from the bad width and not from the view.
        view.zoom = 0.1;
        CDrawRaster* d = layer.chif()->GetDrawRaster();
        EXPECT_EQ(d->GetActivePyramid(&view, nullptr), 0) << size;
        TestSurface surface(64, 64);
        layer.chif()->DrawInto(&view, surface.Get());
        EXPECT_EQ(d->GetRenderCount(), 0) << size;
        // TestSurface starts out filled with 0xCD, so finding that value again means the draw left
        // this byte alone.
        EXPECT_EQ(surface.bytes[0], 0xCD) << size;
    }
}

// With blocks of 128 pixels, 301 columns split into 128 + 128 + 45 and 200 rows into 128 + 72. The
// last column and row of tiles must have these smaller sizes.
TEST(RasterDraw, EdgeTilesAreClippedToTheLevel)
{
    LayerApp app;
    OwnedRaster layer = MakeLayer(app, 301, 200, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB);
    FakeRasterView view(&app, 100, kLeft, kTop, 301, 200);
    CDrawRaster* d = layer.chif()->GetDrawRaster();
    d->SetThreadCount(1);
    layer.chif()->DrawInto(&view, nullptr);
    // Block rectangles include their right and bottom edges: (0, 0, 2, 1) means three columns by
    // two rows, hence six rendered tiles.
    EXPECT_EQ(d->GetBlockRect(), COV_Rect64(0, 0, 2, 1));
    EXPECT_EQ(d->GetRenderCount(), 6);
    COV_Rect64 pixels;
    d->GetDrawRect(&pixels);
    EXPECT_EQ(pixels.left, 0);
    EXPECT_EQ(pixels.top, 0);
    CDib* right = d->GetTile(2, 0, 0);
    EXPECT_EQ(right->Header()->biWidth, 45);
    EXPECT_EQ(right->Header()->biHeight, 128);
    // DIB rows are padded to a multiple of four bytes: 45 pixels of 3 bytes make 135, rounded up
    // to 136.
    EXPECT_EQ(right->Stride(), 136);
    EXPECT_EQ(right->Header()->biSizeImage, 136u * 128u);
    CDib* bottom = d->GetTile(1, 1, 0);
    EXPECT_EQ(bottom->Header()->biWidth, 128);
    EXPECT_EQ(bottom->Header()->biHeight, 72);
    // The buffer keeps the designed slack beyond the full tile.
    EXPECT_EQ(bottom->AllocatedSize(), 384u * 128u + 1068u);
}

// The first draw covers the layer and sets the rectangles. The second asks for an area the layer
// does not touch and must return before it changes them or renders a tile.
TEST(RasterDraw, DrawOutsideTheRepaintedAreaKeepsThePreviousRectangle)
{
    LayerApp app;
    OwnedRaster layer = MakeLayer(app, 200, 200, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY);
    FakeRasterView view(&app, 100, kLeft, kTop, 1000, 1000);
    CDrawRaster* d = layer.chif()->GetDrawRaster();
    d->SetThreadCount(1);
    // Without a surface the rectangles are computed and the tiles rendered.
    layer.chif()->DrawInto(&view, nullptr);
    COV_Rect64 first;
    d->GetDrawRect(&first);
    EXPECT_EQ(first, COV_Rect64(0, 0, 199, 199));
    EXPECT_EQ(d->GetRenderCount(), 4);
    // The layer ends at client pixel 199, so this area has no pixel in common with it.
    view.update = ov::RECT{600, 600, 700, 700};
    TestSurface surface(1000, 1000);
    layer.chif()->DrawInto(&view, surface.Get());
    COV_Rect64 second;
    d->GetDrawRect(&second);
    EXPECT_EQ(second, first);
    EXPECT_EQ(d->GetRenderCount(), 4);
}

// Requests outside the range are moved to the nearest limit, not rejected: 0 becomes 1 and 32
// becomes 16.
TEST(RasterDraw, ThreadCountIsHeldToOneToSixteen)
{
    EXPECT_EQ(ov::RenderThreadCount(0), 1);
    EXPECT_EQ(ov::RenderThreadCount(1), 1);
    EXPECT_EQ(ov::RenderThreadCount(8), 8);
    EXPECT_EQ(ov::RenderThreadCount(32), 16);
}

// Two draws of one paint that share a block column render it once; a new paint renders it again.
TEST(RasterDraw, NeighbouringDrawsOfOnePaintShareTheirEdgeColumn)
{
    LayerApp app;
    OwnedRaster layer = MakeLayer(app, 512, 256, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY);
    // The layer starts 64 client pixels right of the view's edge, so that the screen tiles'
    // border falls inside a block column.
    FakeRasterView view(&app, 100, kLeft - 6400, kTop, 640, 256);
    CDrawRaster* d = layer.chif()->GetDrawRaster();
    d->SetThreadCount(1);
    TestSurface surface(640, 256);
    // The first block column lies at client pixels 64 to 191 and the second at 192 to 319. This
    // area therefore needs columns 0 and 1, two rows each, which makes four tiles.
    view.update = ov::RECT{0, 0, 255, 255};
    layer.chif()->DrawInto(&view, surface.Get());
    EXPECT_EQ(d->GetCacheLength(), 5);
    EXPECT_EQ(d->GetBlockRect(), COV_Rect64(0, 0, 1, 1));
    EXPECT_EQ(d->GetRenderCount(), 4);
    // Client pixels 256 to 511 are layer pixels 192 to 447, that is block columns 1 to 3. Of these
    // six tiles the two of column 1 were rendered by the draw before, so the count grows by four,
    // from 4 to 8.
    view.update = ov::RECT{256, 0, 511, 255};
    layer.chif()->DrawInto(&view, surface.Get());
    EXPECT_EQ(d->GetBlockRect(), COV_Rect64(1, 0, 3, 1));
    EXPECT_EQ(d->GetRenderCount(), 8);  // column 1 came from the cache
    // A new generation ends the validity of the cached column: all six tiles are rendered again
    // and the count goes from 8 to 14.
    ++view.generation;
    layer.chif()->DrawInto(&view, surface.Get());
    EXPECT_EQ(d->GetRenderCount(), 14);

    // The composed surface is the same as one whole draw.
    OwnedRaster again = MakeLayer(app, 512, 256, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY);
    FillPattern(layer.get());
    FillPattern(again.get());
    layer->UpdateImage(-1, false);
    TestSurface pieces(640, 256), whole(640, 256);
    // The pixels have changed since the last draw, so a new generation is needed before drawing;
    // otherwise a column cached with the old pixels could be used.
    ++view.generation;
    view.update = ov::RECT{0, 0, 255, 255};
    layer.chif()->DrawInto(&view, pieces.Get());
    view.update = ov::RECT{256, 0, 511, 255};
    layer.chif()->DrawInto(&view, pieces.Get());
    view.update = ov::RECT{512, 0, 639, 255};
    layer.chif()->DrawInto(&view, pieces.Get());
    // An all-zero update rectangle stands for the whole view. The second layer has a drawer and
    // cache of its own, so it can be drawn under the same generation.
    view.update = ov::RECT{0, 0, 0, 0};
    again.chif()->GetDrawRaster()->SetThreadCount(1);
    again.chif()->DrawInto(&view, whole.Get());
    EXPECT_EQ(pieces.bytes, whole.bytes);
    // Client pixel 64 is the layer's first column, and pixel 63 lies just left of the layer, where
    // the surface must keep its fill.
    EXPECT_EQ(whole.At(64, 10)[0], PatternByte(0, 0, 10));
    EXPECT_EQ(whole.At(63, 10)[0], 0xCD);
}

// One pixel of each colour mode's tile, by which channels are shown.
TEST(RasterDraw, TilesOfEveryColourMode)
{
    LayerApp app;
    struct Case {
        const char* name;
        int mode;
        int bands;
        double values[4];
        bool shown[4];
        uint8_t bgr[3];
    };
    // Values are in band order, the expected bytes in blue, green, red order. A single visible
    // channel is shown as grey, as in green only: 20, 20, 20. When two of three RGB channels are
    // visible, the hidden one counts as 0. With nothing visible grey gives black, HSB middle grey
    // and CMYK white, the colour of no ink.
    const Case cases[] = {
        {"grey hidden", OV_COLOR_GRAY, 1, {200}, {false}, {0, 0, 0}},
        {"grey", OV_COLOR_GRAY, 1, {200}, {true}, {200, 200, 200}},
        {"rgb", OV_COLOR_RGB, 3, {10, 20, 30}, {true, true, true}, {30, 20, 10}},
        {"rgb green only", OV_COLOR_RGB, 3, {10, 20, 30}, {false, true, false}, {20, 20, 20}},
        {"rgb blue hidden", OV_COLOR_RGB, 3, {10, 20, 30}, {true, true, false}, {0, 20, 10}},
        {"hsb hidden", OV_COLOR_HSB, 3, {0, 0, 0}, {false, false, false}, {128, 128, 128}},
        {"hsb red", OV_COLOR_HSB, 3, {0, 255, 255}, {true, true, true}, {0, 0, 255}},
        {"hls brightness only", OV_COLOR_HLS, 3, {0, 51, 0}, {false, true, false}, {51, 51, 51}},
        {"lab a only", OV_COLOR_LAB, 3, {0, 128, 0}, {false, true, false}, {128, 128, 128}},
        {"cmyk hidden", OV_COLOR_CMYK, 4, {255, 255, 255, 255}, {false, false, false, false}, {255, 255, 255}},
        {"cmyk cyan", OV_COLOR_CMYK, 4, {255, 0, 0, 0}, {true, true, true, true}, {255, 255, 0}},
        {"cmyk black only", OV_COLOR_CMYK, 4, {0, 0, 0, 255}, {false, false, false, true}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        OwnedRaster layer = MakeLayer(app, 40, 30, c.bands, OV_PIXEL_UCHAR, c.mode);
        for (int b = 0; b < c.bands; ++b) {
            FillBand(layer.get(), b, c.values[b]);
            layer->GetViewBand()->ShowBand(b, c.shown[b] ? 1 : 0);
        }
        TestSurface s = DrawWhole(app, layer.chif());
        for (int i = 0; i < 3; ++i) {
            // The first and the last pixel of the 40 x 30 layer are both checked, so a tile filled
            // only in part is noticed.
            EXPECT_EQ(s.At(0, 0)[i], c.bgr[i]) << c.name << " byte " << i;
            EXPECT_EQ(s.At(39, 29)[i], c.bgr[i]) << c.name << " byte " << i;
        }
    }
}

// Each draw looks its channels' tables up afresh: a table changed between two paints shows in
// the second, in every mode whose byte bands are mapped through one look-up a draw, and a tile
// rendered outside any draw maps its pixels the same way.
TEST(RasterDraw, ATableChangedBetweenPaintsShowsInTheNextOne)
{
    LayerApp app;
    for (const int mode : {OV_COLOR_RGB, OV_COLOR_GRAY}) {
        const int bands = mode == OV_COLOR_RGB ? 3 : 1;
        OwnedRaster layer = MakeLayer(app, 100, 70, bands, OV_PIXEL_UCHAR, mode);
        FillPattern(layer.get());
        FakeRasterView view(&app, 100, kLeft, kTop, 100, 70);
        view.generation = 1;
        TestSurface before(100, 70);
        layer.chif()->DrawInto(&view, before.Get());
        // Only channel 0 gets a new curve, so in RGB the other channels must come out unchanged.
        layer->GetViewBand()->GetGradient()->PowX(0, 2.0);
        // The second draw has to count as another paint, or a column rendered with the old table
        // could be taken from the cache.
        ++view.generation;
        TestSurface after(100, 70);
        layer.chif()->DrawInto(&view, after.Get());
        // Channel 0 is red, the third byte of a pixel in blue, green, red order. In a grey tile
        // the three bytes are equal, so the first one serves.
        const int byte = mode == OV_COLOR_RGB ? 2 : 0;
        for (const auto& [x, y] : {std::pair{3, 5}, std::pair{60, 41}, std::pair{99, 69}}) {
            const int v = PatternByte(0, x, y);
            EXPECT_EQ(before.At(x, y)[byte], v) << mode;
            const double curved = layer->GetViewBand()->GetGradient()->GetScreenValue(v / 255.0, 0);
            // The table's value is cut to a whole number, not rounded: 64.9 would have to show as
            // 64.
            EXPECT_EQ(after.At(x, y)[byte], static_cast<int>(curved)) << mode << " at " << x << ", " << y;
            if (mode == OV_COLOR_RGB) {
                EXPECT_EQ(after.At(x, y)[0], PatternByte(2, x, y)) << "blue keeps its table";
            }
        }
        CDib* tile = layer.chif()->GetDrawRaster()->GetTile(0, 0, 0);
        ASSERT_NE(tile, nullptr);
        // Tile rows are stored bottom-up, so the image's top row comes last in memory: for this
        // 70-row tile it begins at 69 * stride.
        const unsigned char* first = tile->Bits() + static_cast<size_t>(tile->Header()->biHeight - 1) * tile->Stride();
        EXPECT_EQ(first[byte], after.At(0, 0)[byte]) << mode;
        EXPECT_EQ(first[0], after.At(0, 0)[0]) << mode;
    }
}

TEST(RasterDraw, GreyPseudoColourTableGivesItsColours)
{
    LayerApp app;
    OwnedRaster layer = MakeLayer(app, 20, 20, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY);
    FillPattern(layer.get());
    std::vector<uint32_t> colours(256);
    // Each colour part follows a different rule, so swapped parts would show. For i = 200 the
    // entry holds red 200, green 55 and blue 100, and the surface stores them as 100, 55, 200.
    for (uint32_t i = 0; i < 256; ++i)
        colours[i] = (i << 16) | ((255 - i) << 8) | (i / 2);
    ASSERT_EQ(layer->GetViewBand()->GetGradient()->SetColorGradient(0, colours.data(), 256), 1);
    TestSurface s = DrawWhole(app, layer.chif());
    for (int y : {0, 7, 19})
        for (int x : {0, 11, 19}) {
            const uint32_t v = PatternByte(0, x, y);
            EXPECT_EQ(s.At(x, y)[0], v / 2);
            EXPECT_EQ(s.At(x, y)[1], 255 - v);
            EXPECT_EQ(s.At(x, y)[2], v);
        }
}

// Complex pixels are shown by their modulus: 3 + 4i in a range of 0..10 looks like 5.
TEST(RasterDraw, ComplexPixelsAreShownByTheirModulus)
{
    LayerApp app;
    // Returns the grey shown for pixel (0, 0) of a fresh layer of the given type. The imaginary
    // part is used only for the complex type.
    auto grey = [&](uint32_t type, double re, double im) {
        OwnedRaster layer = MakeLayer(app, 8, 8, 1, type, OV_COLOR_GRAY);
        RE_BAND_IMAGE_INFO* band = layer->GetImageInfo()->GetBand(0);
        // The range is fixed so that all three layers map values alike; 5 lies in its middle and
        // gives 127.5, hence the tolerance of one around 128.
        band->displayMinimum = 0;
        band->displayMaximum = 10;
        char* p = layer->Get_lpBlock(0, 0, 0, 0);
        if (type == OV_PIXEL_CFLOAT) {
            // A complex pixel is two consecutive floats, the real part first.
            const float v[2] = {static_cast<float>(re), static_cast<float>(im)};
            std::memcpy(p, v, sizeof v);
        } else {
            ov::DoubleToPixel(re, p, type);
        }
        layer->ReleaseLPBlock(0, 0, 0, 0);
        TestSurface s = DrawWhole(app, layer.chif());
        return s.At(0, 0)[0];
    };
    const uint8_t complex = grey(OV_PIXEL_CFLOAT, 3, 4);
    EXPECT_EQ(complex, grey(OV_PIXEL_FLOAT, 5, 0));
    // Rules out that only the real part is shown, which would give the grey of 3.
    EXPECT_NE(complex, grey(OV_PIXEL_FLOAT, 3, 0));
    EXPECT_NEAR(complex, 128, 1);
}

TEST(RasterDraw, AlphaBandGivesTheFourthByte)
{
    LayerApp app;
    OwnedRaster layer = MakeLayer(app, 30, 20, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB, 1);
    ASSERT_EQ(layer.chif()->GetBandCount(), 4);
    ASSERT_GE(layer->GetViewBand()->alphaGetBand(), 0);
    FillPattern(layer.get());
    const int alpha = layer->GetViewBand()->alphaGetBand();
    {
        // The fourth byte exists only on a 32-bit surface; the default of DrawWhole is 24 bits.
        TestSurface s = DrawWhole(app, layer.chif(), 32);
        EXPECT_EQ(s.At(5, 7)[3], PatternByte(alpha, 5, 7));
        EXPECT_EQ(s.At(29, 19)[3], PatternByte(alpha, 29, 19));
    }
    layer->GetViewBand()->alphaShow(0);
    TestSurface s = DrawWhole(app, layer.chif(), 32);
    // With the alpha band hidden each pixel is opaque, while the colours still come from their
    // bands.
    EXPECT_EQ(s.At(5, 7)[3], 255);
    EXPECT_EQ(s.At(5, 7)[2], PatternByte(0, 5, 7));
}

}  // namespace
