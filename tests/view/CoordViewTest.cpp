// The coordinate view and the scroll model on their own: conversions over a fake view, the
// limits that keep NaN, infinities and far points from reaching an integer, the handle hit
// codes, and the 64-bit scroll model behind 32000 bar steps.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "geo/GeoInfo.h"
#include "view/CoordView.h"

namespace {

class FakeSource : public ov::CoordSource {
public:
    FakeSource() : geo(nullptr) {}
    CGeoInfo* CoordGeoInfo() override { return &geo; }
    double CoordZoom() override { return zoom; }
    tagOV_POINT64 CoordOrigin() override { return origin; }
    void CoordClientSize(int* w, int* h) override
    {
        *w = width;
        *h = height;
    }
    // A w x h document of pixel size p whose upper-left pixel centre is (x0, y0).
    void Document(int64_t w, int64_t h, double p, double x0 = 0, double y0 = 0)
    {
        geo.pixelWidth = p;
        geo.pixelHeight = p;
        geo.upperLeftX = x0;
        geo.upperLeftY = y0;
        geo.lowerRightX = x0 + (w - 1) * p;
        geo.lowerRightY = y0 - (h - 1) * p;
    }

    CGeoInfo geo;
    double zoom = 1;
    tagOV_POINT64 origin{0, 0};
    int width = 400;
    int height = 200;
};

struct CoordFixture : ::testing::Test {
    CoordFixture() { coords.Bind(&source); }
    FakeSource source;
    CCoordView coords;
};

TEST(CoordLimits, NearestAndTruncationAreLimitedInDouble)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double v;
        int64_t nearest64;
        int32_t nearest32;
    };
    // Nearest adds 0.5 and truncates toward zero, also below zero.
    const Case cases[] = {
        {2.4, 2, 2},          {2.5, 3, 3},           {-2.4, -1, -1},        {-2.6, -2, -2},
        {nan, 0, 0},          {inf, kMax, 2147483647}, {-inf, kMin, -2147483647 - 1},
        {1e300, kMax, 2147483647}, {-1e300, kMin, -2147483647 - 1}, {3e9, 3000000000, 2147483647},
        {-3e9, -2999999999, -2147483647 - 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ov::NearestInt64(c.v), c.nearest64) << c.v;
        EXPECT_EQ(ov::NearestInt32(c.v), c.nearest32) << c.v;
    }
    EXPECT_EQ(ov::ScrollExtent(nan), 0);
    EXPECT_EQ(ov::ScrollExtent(-5), 0);
    EXPECT_EQ(ov::ScrollExtent(1e300), int64_t{1} << 62);
    EXPECT_EQ(ov::ScrollExtent(1234.9), 1234);
}

TEST_F(CoordFixture, SmallDocumentIsCentredWithItsOffset)
{
    source.Document(100, 100, 1);
    source.width = 500;
    source.height = 400;
    const ov::CoordFrame f = coords.Frame();
    EXPECT_DOUBLE_EQ(f.dx, -200.5);
    EXPECT_DOUBLE_EQ(f.dy, 150.5);
    // The document's upper-left pixel centre lands in the middle of the window.
    const CPare ul(0, 0);
    COV_Point64 c;
    coords.GeoPointToClient(&ul, &c);
    EXPECT_EQ(c.x, 201);  // 200.5 rounded up
    EXPECT_EQ(c.y, 151);
}

TEST_F(CoordFixture, ConversionsInvertEachOther)
{
    source.Document(5000, 3000, 2.5, 1000, 9000);
    source.zoom = 0.37;
    source.origin = {123, 77};
    std::mt19937 random(7);
    // Non-negative: rounding adds 0.5 and truncates toward zero, so below zero a value a hair
    // under an integer comes back one nearer to zero (kept as the system rounds).
    std::uniform_int_distribution<int> x(0, 450);
    std::uniform_int_distribution<int> y(0, 250);
    for (int i = 0; i < 200; ++i) {
        const COV_Point64 client(x(random), y(random));
        CPare geo;
        coords.ClientPointToGeo(&client, &geo);
        COV_Point64 back;
        coords.GeoPointToClient(&geo, &back);
        EXPECT_EQ(back, client);
        const COV_Point64 screen(client.x + 1000, client.y + 500);
        coords.ScreenPointToGeo(&screen, &geo);
        coords.GeoToScreenPoint(&geo, &back);
        EXPECT_EQ(back, screen);
    }
    // The double form is the exact affine map of the rounded one.
    const COV_Point3DD g(1234.5, 8000.25, 0);
    COV_Point3DD d;
    coords.GeoPointsToClient(&g, &d, 1);
    ov::POINT p{};
    coords.GeoPointsToClient(&g, &p, 1);
    EXPECT_EQ(p.x, ov::NearestInt32(d.x));
    EXPECT_EQ(p.y, ov::NearestInt32(d.y));
}

// The batch conversion to 32-bit points runs two coordinates at a time; it must round every
// point exactly as the single conversion does, halfway values included.
TEST_F(CoordFixture, BatchRoundingEqualsThePointByPointRounding)
{
    struct Frame {
        double pixel, x0, y0, zoom;
        int64_t ox, oy;
    };
    const Frame frames[] = {
        {1, 0, 0, 1, 0, 0}, {0.5, 500000.25, 6000000.75, 3, 123, 77}, {30, -1e5, 2e5, 1.0 / 3, -40, 9},
        {1e-6, 37.1, 55.7, 7.25, 1 << 20, -(1 << 20)}, {2.5, 0, 0, 0.125, 5, 5}};
    std::mt19937 random(11);
    for (const Frame& fr : frames) {
        SCOPED_TRACE(fr.pixel);
        source.Document(4000, 3000, fr.pixel, fr.x0, fr.y0);
        source.zoom = fr.zoom;
        source.origin = {fr.ox, fr.oy};
        std::vector<CPare> geo;
        // Client points on whole and half values, then anywhere near the view.
        for (int k = -20; k <= 20; ++k) {
            CPare g;
            const COV_Point64 c(k, -k);
            coords.ClientPointToGeo(&c, &g);
            geo.push_back(g);
            geo.push_back(CPare(g.x + 0.5 * fr.pixel / fr.zoom, g.y - 0.5 * fr.pixel / fr.zoom));
        }
        std::uniform_real_distribution<double> u(-1000, 1000);
        for (int i = 0; i < 500; ++i)
            geo.push_back(CPare(fr.x0 + u(random) * fr.pixel, fr.y0 + u(random) * fr.pixel));
        std::vector<ov::POINT> batch(geo.size());
        coords.GeoPointsToClient(geo.data(), batch.data(), static_cast<int>(geo.size()));
        std::vector<COV_Point3DD> geo3;
        for (const CPare& g : geo)
            geo3.push_back(COV_Point3DD(g.x, g.y, 0));
        std::vector<ov::POINT> batch3(geo.size());
        coords.GeoPointsToClient(geo3.data(), batch3.data(), static_cast<int>(geo.size()));
        for (size_t i = 0; i < geo.size(); ++i) {
            COV_Point64 one;
            coords.GeoPointToClient(&geo[i], &one);
            ASSERT_EQ(batch[i].x, one.x) << i;
            ASSERT_EQ(batch[i].y, one.y) << i;
            ASSERT_EQ(batch3[i].x, one.x) << i;
            ASSERT_EQ(batch3[i].y, one.y) << i;
        }
    }
}

TEST_F(CoordFixture, FarAndUndefinedPointsGiveLimitedValues)
{
    source.Document(1000, 500, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const CPare points[] = {{1e300, nan}, {-1e300, 1e300}, {3e9, -3e9}};
    ov::POINT out[3];
    coords.GeoPointsToClient(points, out, 3);
    EXPECT_EQ(out[0].x, 2147483647);
    EXPECT_EQ(out[0].y, 0);
    EXPECT_EQ(out[1].x, -2147483647 - 1);
    EXPECT_EQ(out[1].y, -2147483647 - 1);
    EXPECT_EQ(out[2].x, 2147483647);
    EXPECT_EQ(out[2].y, 2147483647);
    COV_Point64 c;
    coords.GeoPointToClient(&points[0], &c);
    EXPECT_EQ(c.x, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(c.y, 0);

    // An empty document has pixel size 0: every conversion still gives a value.
    source.geo.pixelWidth = 0;
    source.geo.pixelHeight = 0;
    const CPare q(5, 5);
    coords.GeoPointToClient(&q, &c);
    COV_Rect64 r;
    const COV_RectD geoRect(0, 0, 10, -10);
    coords.GeoRectToClient(&geoRect, &r);
    coords.GeoRectToClientSq(&geoRect, nullptr, &r, nullptr);
    COV_Point64 s;
    coords.ClientPointToScale(&c, &s);
    SUCCEED();
}

TEST_F(CoordFixture, PixelAlignedRectangleCoversWholePixels)
{
    source.Document(100, 100, 1);
    source.width = 50;
    source.height = 50;
    source.zoom = 4;
    // One area pixel at zoom 4 covers exactly 4 x 4 client pixels.
    const COV_RectD pixel(10, -10, 10, -10);
    COV_Rect64 r;
    coords.GeoRectToClientSq(&pixel, nullptr, &r, nullptr);
    EXPECT_EQ(r.right - r.left + 1, 4);
    EXPECT_EQ(r.bottom - r.top + 1, 4);
    EXPECT_EQ(r.left, 38);
    EXPECT_EQ(r.top, 38);
    // A point pixel is widened to the right and down from its corner.
    CGeoInfo pointKind(nullptr);
    pointKind.pixelKind = OV_PIXEL_POINT;
    coords.GeoRectToClientSq(&pixel, nullptr, &r, &pointKind);
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.right, 43);
}

// The rectangles of a row and a column of raster tiles, with the tile corners the tile renderer
// gives them (first and last pixel centre of each block at the level): neighbours must meet
// without a gap or a shared pixel, wherever the view is scrolled, also left of and above the
// client area, where a shared pixel is one that two drawing workers write at once.
TEST_F(CoordFixture, NeighbouringTilesMeetWithoutOverlap)
{
    constexpr int64_t kBlock = 64;
    constexpr double kPixel = 0.026458333333333334;  // one pixel at 96 dpi, in centimetres
    const double ulx = 12.345;
    const double uly = -6.789;
    source.Document(4096, 4096, kPixel, ulx, uly);
    source.width = 787;
    source.height = 587;
    struct Case {
        double zoom;
        int level;
        tagOV_POINT64 origin;
    };
    const Case cases[] = {
        {1, 0, {1600, 1024}},  // a block edge on client column and row 0
        {1, 0, {1630, 1003}},  {2, 0, {3200, 2048}}, {2, 0, {3201, 2047}}, {0.75, 0, {1200, 768}},
        {0.75, 0, {1201, 769}}, {0.5, 1, {800, 512}},  {1.0 / 3, 1, {533, 341}}, {1.7, 0, {2720, 1741}},
        {256, 0, {409600, 262144}}, {1.0 / 64, 6, {25, 16}}, {0.3, 1, {0, 0}},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // And zooms and scroll positions of no particular kind.
    std::mt19937 random(20261216);
    std::uniform_real_distribution<double> zoomLog(-6, 8);
    std::uniform_int_distribution<int64_t> scroll(-5000, 500000);
    for (int i = 0; i < 2000; ++i) {
        const double z = std::exp2(zoomLog(random));
        const int level = z < 1 ? std::min(6, static_cast<int>(std::trunc(std::log2(1 / z)))) : 0;
        // Within the layer's width at the zoom, or up to 5000 pixels before it.
        const int64_t extent = static_cast<int64_t>(4096 * z) + 1;
        const int64_t x = scroll(random) % extent;
        const int64_t y = scroll(random) % extent;
        all.push_back(Case{z, level, {x, y}});
    }
    for (const bool pointKind : {false, true}) {
        CGeoInfo layerGeo(nullptr);
        layerGeo.pixelKind = pointKind ? OV_PIXEL_POINT : OV_PIXEL_AREA;
        for (const Case& c : all) {
            source.zoom = c.zoom;
            source.origin = c.origin;
            const double level = std::ldexp(kPixel, c.level);
            const CPare levelPixel(level, level);
            // The first pixel centre of a level, as the tile renderer places it.
            const double x0 = ulx + (level - kPixel) / 2;
            const double y0 = uly - (level - kPixel) / 2;
            const int64_t blocks = (4096 >> c.level) / kBlock;
            std::vector<COV_Rect64> tiles;
            for (int64_t k = 0; k < blocks; ++k) {
                const COV_RectD g(x0 + static_cast<double>(k * kBlock) * level,
                                  y0 - static_cast<double>(k * kBlock) * level,
                                  x0 + static_cast<double>(k * kBlock + kBlock - 1) * level,
                                  y0 - static_cast<double>(k * kBlock + kBlock - 1) * level);
                COV_Rect64 r;
                coords.GeoRectToClientSq(&g, &levelPixel, &r, &layerGeo);
                tiles.push_back(r);
            }
            for (size_t k = 0; k + 1 < tiles.size(); ++k) {
                EXPECT_EQ(tiles[k].right + 1, tiles[k + 1].left)
                    << "zoom " << c.zoom << " origin " << c.origin.x << " point " << pointKind << " tile " << k;
                EXPECT_EQ(tiles[k].bottom + 1, tiles[k + 1].top)
                    << "zoom " << c.zoom << " origin " << c.origin.y << " point " << pointKind << " tile " << k;
            }
            // Together they span the whole layer at the zoom, to the pixel.
            const double span = static_cast<double>(blocks * kBlock) * level / kPixel * c.zoom;
            EXPECT_NEAR(static_cast<double>(tiles.back().right - tiles.front().left + 1), span, 1.0)
                << "zoom " << c.zoom;
        }
    }
}

// A pin holds the frame of its own view on its own thread until it goes: other views, other
// threads and the conversions after it read the frame as it stands.
TEST_F(CoordFixture, PinnedFrameHoldsOnlyForItsViewThreadAndLife)
{
    source.Document(1000, 1000, 1);
    FakeSource otherSource;
    otherSource.Document(1000, 1000, 1);
    CCoordView other;
    other.Bind(&otherSource);
    const CPare g(100, -50);
    COV_Point64 before, c;
    coords.GeoPointToClient(&g, &before);
    {
        ov::CoordFramePin pin(&coords);
        source.zoom = 2;
        otherSource.zoom = 2;
        coords.GeoPointToClient(&g, &c);
        EXPECT_EQ(c.x, before.x);
        EXPECT_EQ(c.y, before.y);
        EXPECT_EQ(coords.Frame().z, 1);
        EXPECT_EQ(other.Frame().z, 2);
        double elsewhere = 0;
        std::thread([&] { elsewhere = coords.Frame().z; }).join();
        EXPECT_EQ(elsewhere, 2);
        {
            // A nested pin of the same view keeps the frame the outer one holds.
            ov::CoordFramePin inner(&coords);
            EXPECT_EQ(coords.Frame().z, 1);
        }
        EXPECT_EQ(coords.Frame().z, 1);
    }
    EXPECT_EQ(coords.Frame().z, 2);
    coords.GeoPointToClient(&g, &c);
    EXPECT_NE(c.x, before.x);
}

TEST_F(CoordFixture, ScaleConversions)
{
    source.Document(1000, 500, 2, 100, 900);
    source.zoom = 0.5;
    source.origin = {4, 2};
    const COV_Point64 scale(38, 12);
    CPare geo;
    coords.ScalePointToGeo(&scale, &geo);
    EXPECT_DOUBLE_EQ(geo.x, 100 + 38 * 2);
    EXPECT_DOUBLE_EQ(geo.y, 900 - 12 * 2);
    COV_Point64 client;
    coords.ScalePointToClient(&scale, &client);
    COV_Point64 back;
    coords.ClientPointToScale(&client, &back);
    EXPECT_EQ(back, scale);
    // Rectangle corners round to the nearest pixel, a single point truncates.
    const COV_Rect64 c(client.x, client.y, client.x + 10, client.y + 10);
    COV_Rect64 s;
    coords.ClientRectToScale(&c, &s);
    // Ten client pixels at zoom 0.5 are twenty document pixels.
    EXPECT_EQ(s.left, 38);
    EXPECT_EQ(s.top, 12);
    EXPECT_EQ(s.right, 38 + 20);
    EXPECT_EQ(s.bottom, 12 + 20);
}

TEST_F(CoordFixture, HandleHitCodes)
{
    source.Document(1000, 1000, 1);
    source.width = 1000;
    source.height = 1000;
    // Client rectangle (100, 100) .. (300, 200) in geo terms.
    const COV_Rect3DD rect(100, -100, 300, -200);
    struct Case {
        double x, y;
        int code;
    };
    const Case cases[] = {
        {100, 100, ov::OV_HIT_TOP_LEFT}, {102, 98, ov::OV_HIT_TOP_LEFT}, {200, 100, ov::OV_HIT_TOP},
        {300, 100, ov::OV_HIT_TOP_RIGHT}, {300, 150, ov::OV_HIT_RIGHT}, {300, 200, ov::OV_HIT_BOTTOM_RIGHT},
        {200, 200, ov::OV_HIT_BOTTOM}, {100, 200, ov::OV_HIT_BOTTOM_LEFT}, {100, 150, ov::OV_HIT_LEFT},
        {200, 150, ov::OV_HIT_MIDDLE}, {150, 120, ov::OV_HIT_MIDDLE}, {98, 130, ov::OV_HIT_MIDDLE},
        {90, 130, ov::OV_HIT_NOTHING}, {500, 500, ov::OV_HIT_NOTHING},
    };
    for (const Case& c : cases) {
        const CPare p(c.x, -c.y);
        EXPECT_EQ(coords.HitTestBoundRect(&p, &rect), c.code) << c.x << "," << c.y;
    }
    // A tiny rectangle: the centre's square overlaps the corners' and wins.
    const COV_Rect3DD tiny(10, -10, 14, -14);
    const CPare centre(12, -12);
    EXPECT_EQ(coords.HitTestBoundRect(&centre, &tiny), ov::OV_HIT_MIDDLE);
}

// A window's two bars as the scroll model sees them.
class FakeBars : public ov::ScrollBarHost {
public:
    void ScrollClientSize(int* w, int* h) override
    {
        *w = width;
        *h = height;
    }
    int ScrollBarThickness(int) override { return 15; }
    void SetScrollBarRange(int bar, int steps) override { range[bar] = steps; }
    void SetScrollBarPos(int bar, int p) override { pos[bar] = p; }
    void ShowScrollBarOf(int bar, bool show) override { shown[bar] = show; }
    int width = 1000;
    int height = 800;
    int range[2] = {-1, -1};
    int pos[2] = {-1, -1};
    bool shown[2] = {false, false};
};

TEST(ScrollModel, LargeSurfaceMapsOntoBarSteps)
{
    FakeBars bars;
    CScroll scroll;
    scroll.Bind(&bars, nullptr);
    scroll.SetLineSize(16, 16);
    scroll.SetTotalSize(100000, 500);
    EXPECT_EQ(scroll.GetMaxX(), 99000);
    EXPECT_EQ(scroll.GetBarSteps(0), 32000);
    EXPECT_DOUBLE_EQ(scroll.GetRatio(0), 3.09375);
    EXPECT_TRUE(bars.shown[0]);
    EXPECT_FALSE(bars.shown[1]);
    EXPECT_EQ(scroll.GetMaxY(), 0);
    scroll.OnScroll(0, ov::SB_THUMBTRACK, 16000);
    EXPECT_EQ(scroll.GetScrollPos().x, 49500);
    EXPECT_EQ(bars.pos[0], 16000);

    struct Step {
        int code;
        int64_t from, to;
    };
    const Step steps[] = {
        {ov::SB_LINELEFT, 0, 0},          {ov::SB_LINELEFT, 10, 0},        {ov::SB_LINERIGHT, 99000, 99000},
        {ov::SB_LINERIGHT, 98990, 99000}, {ov::SB_LINERIGHT, 100, 116},    {ov::SB_PAGERIGHT, 100, 1100},
        {ov::SB_PAGELEFT, 500, 0},        {ov::SB_LEFT, 700, 0},           {ov::SB_RIGHT, 700, 99000},
        {ov::SB_ENDSCROLL, 700, 700},
    };
    for (const Step& s : steps) {
        scroll.SetPos(s.from, 0);
        scroll.OnScroll(0, s.code, 0);
        EXPECT_EQ(scroll.GetScrollPos().x, s.to) << s.code << " from " << s.from;
        EXPECT_EQ(scroll.GetPreviousPos().x, s.from);
    }
    // Positions are clamped; a surface that fits hides its bar and resets its position.
    scroll.SetPos(-5, 40);
    EXPECT_EQ(scroll.GetScrollPos().x, 0);
    EXPECT_EQ(scroll.GetScrollPos().y, 0);
    scroll.SetTotalSize(900, 500);
    EXPECT_EQ(scroll.GetMaxX(), 0);
    EXPECT_FALSE(bars.shown[0]);
}

TEST(ScrollModel, BarsOffOnlyEmptiesTheRanges)
{
    FakeBars bars;
    CScroll scroll;
    scroll.Bind(&bars, nullptr);
    scroll.SetTotalSize(5000, 5000);
    scroll.SetPos(300, 400);
    scroll.SetBarsOff(1);
    scroll.UpdateBars();
    EXPECT_EQ(bars.range[0], 0);
    EXPECT_EQ(bars.range[1], 0);
    EXPECT_EQ(scroll.GetScrollPos().x, 300);
    EXPECT_EQ(scroll.GetMaxY(), 4200);
}

TEST(ScrollModel, BarlessClientWhenBothDirectionsFit)
{
    FakeBars bars;
    bars.width = 985;  // a vertical bar is shown
    bars.height = 785;
    CScroll scroll;
    scroll.Bind(&bars, nullptr);
    scroll.SetTotalSize(2000, 2000);
    // Now the surface shrinks to fit the window without bars, but not with them.
    scroll.SetTotalSize(990, 790);
    EXPECT_EQ(scroll.GetMaxX(), 0);
    EXPECT_EQ(scroll.GetMaxY(), 0);
}

}  // namespace
