// Polygon styles against their peers: solid and hatch fills and clipped outlines against a plain
// QPainter, gradients against ImageMagick's gradients, pattern fills against QPainter textures,
// the hatch table's shapes, and a review sheet of every hatch style and a table of styles.

#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "LineStyleSupport.h"
#include "styles/StylePolygon.h"

using namespace linetest;

namespace {

// The process id in the directory name keeps two test processes running at the same time from
// writing over each other's pictures. create_directories accepts a directory that is already
// there, so several tests of one run can call this and share the result.
std::string PolygonWorkDir()
{
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("ov_polygon_peers_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    return dir;
}

class PolygonPeers : public testing::Test {
protected:
    // Polygon styles need the other two makers as well: outlines and line fills take a CStyleLine,
    // marker fills a CStyleMarker.
    void SetUp() override
    {
        ov::SetStyleMaker(OV_STYLE_LINE, &ov::MakeLineStyle);
        ov::SetStyleMaker(OV_STYLE_MARKER, &ov::MakeMarkerStyle);
        ov::SetStyleMaker(OV_STYLE_POLYGON, &ov::MakePolygonStyle);
    }
    // The cast gives null when the set hands back some other type, and the tests use the result
    // unchecked, so the polygon maker from SetUp must be in place first.
    static CStylePolygon* NewPolygon(CStyleSet& set)
    {
        return dynamic_cast<CStylePolygon*>(set.CreateStyle(OV_STYLE_POLYGON));
    }
};

// A geometry: rings of points, or an ellipse box when `rings` is empty.
struct Geometry {
    const char* name;
    // The closing edge is implied: a ring does not repeat its first point at the end.
    std::vector<std::vector<ov::POINT>> rings;
    // Right and bottom are the last pixels inside, so {40, 30, 70, 46} is 31 pixels wide and 17
    // high.
    ov::RECT box;
};

std::vector<Geometry> Geometries()
{
    std::vector<ov::POINT> star;
    for (int i = 0; i < 12; ++i) {
        // Twelve points 30 degrees apart alternate between radius 40 and radius 18 around (60,
        // 55): i = 0 gives (100, 55), i = 1 gives (76, 64).
        const double a = i * M_PI / 6, r = i % 2 ? 18 : 40;
        star.push_back({static_cast<int>(std::lround(60 + r * std::cos(a))), static_cast<int>(std::lround(55 + r * std::sin(a)))});
    }
    // Outer rings and holes come out with the same direction of travel, so a hole stays open only
    // under the odd-even rule; a winding fill would close it.
    auto square = [](int x0, int y0, int x1, int y1) { return std::vector<ov::POINT>{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; };
    return {
        {"square", {square(20, 15, 90, 85)}, {}},
        {"concave 12-gon", {star}, {}},
        {"ring with a hole", {square(10, 10, 100, 95), square(35, 30, 75, 70)}, {}},
        {"two rings side by side", {square(5, 20, 50, 80), square(60, 10, 110, 60)}, {}},
        {"hole with an island", {square(5, 5, 110, 100), square(25, 25, 90, 80), square(45, 45, 70, 60)}, {}},
        {"ellipse 31 x 17", {}, {40, 30, 70, 46}},
    };
}

// Picks the entry point by the number of rings: none goes to DrawEllipse with the box, one to
// DrawPolygon, several to DrawPath. A null frame is passed on as it is.
void DrawKernel(CStylePolygon* style, Ckor_MemoryDC* dc, const Geometry& g, const VECTOR_DRAW_FRAME* frame = nullptr)
{
    if (g.rings.empty()) {
        style->DrawEllipse(dc, g.box, frame);
        return;
    }
    // The rings are laid end to end and `sizes` tells where each stops: the ring with a hole
    // becomes eight points with sizes {4, 4}.
    std::vector<ov::POINT> points;
    std::vector<int> sizes;
    for (const auto& ring : g.rings) {
        points.insert(points.end(), ring.begin(), ring.end());
        sizes.push_back(static_cast<int>(ring.size()));
    }
    // The same arrays serve as both point lists of the call, so the two agree in these tests.
    if (g.rings.size() == 1)
        style->DrawPolygon(dc, points.data(), sizes[0], points.data(), sizes[0], frame);
    else
        style->DrawPath(dc, points.data(), sizes.data(), static_cast<int>(sizes.size()), points.data(), sizes.data(),
                        frame);
}

// Builds the shape for Qt that DrawKernel draws from the same Geometry, so a pixel comparison of
// the two tests the style and not the shape.
QPainterPath PathOf(const Geometry& g)
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    if (g.rings.empty()) {
        // One is added because the box names its last pixels while QRectF takes a size: 70 - 40 +
        // 1 = 31.
        path.addEllipse(QRectF(g.box.left, g.box.top, g.box.right - g.box.left + 1, g.box.bottom - g.box.top + 1));
        return path;
    }
    for (const auto& ring : g.rings) {
        QPolygonF poly;
        for (const ov::POINT& p : ring)
            poly.append(QPointF(p.x, p.y));
        path.addPolygon(poly);
        // addPolygon leaves its subpath open and the rings do not repeat their first point, so the
        // last edge is added here.
        path.closeSubpath();
    }
    return path;
}

// Without antialiasing a pixel is either brush or ground, which is what makes a demand for zero
// differences possible. The ground is opaque white like a cleared Surface, since pixels outside
// the path are compared too.
QImage Reference(int w, int h, const QPainterPath& path, const QBrush& brush)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(0xFFFFFFFF);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillPath(path, brush);
    return image;
}

// The number of pixels in which the surface and the image differ.
int Differences(const Surface& s, const QImage& image)
{
    int differ = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            // The loop runs over the surface's size, so the image must be at least as large.
            // Surface bytes lie in the order blue, green, red; the fourth byte is not compared.
            const uint8_t* p = s.Px(x, y);
            const QRgb c = image.pixel(x, y);
            differ += p[0] != qBlue(c) || p[1] != qGreen(c) || p[2] != qRed(c);
        }
    return differ;
}

// Style colours carry red in the lowest byte, the reverse of Qt's order: 0x0000FF is red and
// 0x800000 a dark blue.
QColor Colour(uint32_t c)
{
    return QColor(ov::GetRValue(c), ov::GetGValue(c), ov::GetBValue(c));
}

// --- Solid and hatched fills, outlines ---------------------------------------------------------------

TEST_F(PolygonPeers, SolidAndHatchFillsEqualAPlainQPainter)
{
    struct Fill {
        uint32_t fill, hatch;
        // -1 stands for a solid fill; 0 and up is a row of the hatch table.
        int style;
    };
    std::vector<Fill> fills = {{0x000000, 0, -1}, {0x0000FF, 0, -1}, {0xFFFFFF, 0, -1}};
    for (int h = 0; h <= 5; ++h)
        fills.push_back({0x00FF00, 0x800000, h});
    CStyleSet set;
    // One surface serves all the cases, hence the Clear before each drawing.
    Surface s(120, 110);
    for (const Geometry& g : Geometries())
        for (const Fill& f : fills) {
            SCOPED_TRACE(testing::Message() << g.name << ", hatch style " << f.style << ", fill " << f.fill);
            CStylePolygon* style = NewPolygon(set);
            // The outline style is null, so the fill alone reaches the surface and can be compared
            // with fillPath.
            style->AddSimple(f.fill, f.hatch, f.style, 0, 1.0, nullptr, 0);
            s.Clear();
            DrawKernel(style, s.dc, g);
            // Neither side is given a brush origin or a frame, so both tile from (0, 0). A hatch
            // that is right but shifted by one pixel would fail the comparison.
            const QBrush brush = f.style < 0 ? QBrush(Colour(f.fill)) : QBrush(ov::HatchTile(f.style, f.hatch, f.fill));
            EXPECT_EQ(Differences(s, Reference(s.width, s.height, PathOf(g), brush)), 0);
            style->Release();
        }
}

TEST_F(PolygonPeers, AClippedOutlineDrawsItsRunAsAPlainPolyline)
{
    CStyleSet set;
    CStylePolygon* style = NewPolygon(set);
    auto* line = dynamic_cast<CStyleLine*>(set.CreateStyle(OV_STYLE_LINE));
    line->AddSimple(0x000000, 1.0, 0, OV_DASH_SOLID);
    // An item of type 0 has no fill, which leaves only the outline to compare.
    style->CreateItem(nullptr, 0)->SetOutlineStyle(line);
    const ov::POINT square[4] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    // The clip begins at x = 50, so the edge along x = 0 misses it while the top, right and bottom
    // edges meet it. The second rectangle is the object's own.
    VECTOR_DRAW_FRAME frame{{50, -10, 200, 200}, {0, 0, 100, 100}, 0};
    Surface s(110, 110);
    style->DrawPolygon(s.dc, square, 4, square, 4, &frame);

    QImage ref(110, 110, QImage::Format_ARGB32);
    ref.fill(0xFFFFFFFF);
    QPainter p(&ref);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(*CStyleLineItemSimple::MakePen(0x000000, 1.0, OV_DASH_SOLID));
    // Three edges joined in one open polyline; a closed polygon would add the left edge that the
    // clip leaves out.
    const QPointF run[4] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    p.drawPolyline(run, 4);
    // The painter is ended before the image is read.
    p.end();
    EXPECT_EQ(Differences(s, ref), 0);
    // (25, 0) lies left of the clip and still has ink: the clip chooses which edges are drawn but
    // does not cut them.
    EXPECT_TRUE(s.Ink(25, 0));
    EXPECT_FALSE(s.Ink(0, 50));
    style->Release();
}

// --- Gradients -----------------------------------------------------------------------------------

TEST_F(PolygonPeers, GradientsFollowImageMagicksGradients)
{
    const std::string dir = PolygonWorkDir();
    // ImageMagick 6.9.11's direction=South steps by 1 / (width - 1) down the rows (a 4 x 6 box
    // gives 170 in its second row where 204 is due); its default gradient runs south as it should.
    struct Case {
        const char* name;
        // Mode -1 takes its direction from the angle. Modes 0 and 1 fix it themselves: with the
        // same angle 0.0, mode 0 runs across and mode 1 runs down.
        int mode;
        // Angles turn counterclockwise on the screen, so 90 starts at the bottom and matches
        // North.
        double angle;
        const char* direction;
    } cases[] = {
        {"mode 0", 0, 0.0, "-define gradient:direction=East"},
        {"mode 1", 1, 0.0, ""},
        {"angle 0", -1, 0.0, "-define gradient:direction=East"},
        {"angle 90", -1, 90.0, "-define gradient:direction=North"},
    };
    // The ring spans 200 x 100 pixels' corners, so the brush box is 200 x 100 and the fill
    // covers 199 x 99 pixels.
    const ov::POINT box[4] = {{0, 0}, {199, 0}, {199, 99}, {0, 99}};
    CStyleSet set;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Mode and angle are both in the name because the last two cases share mode -1; they
        // become gradient_-1_0.png and gradient_-1_90.png.
        const std::string png = dir + "/gradient_" + std::to_string(c.mode) + "_" + std::to_string(int(c.angle)) + ".png";
        const std::string command = std::string("convert -size 200x100 ") + c.direction +
                                    " gradient:'rgb(255,0,0)-rgb(0,0,255)' -depth 8 PNG24:" + png;
        // ImageMagick's convert has to be on the path. A non-zero status ends the test here,
        // before a picture that was not written is loaded.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        QImage magick(QString::fromStdString(png));
        ASSERT_EQ(magick.size(), QSize(200, 100));
        CStylePolygon* style = NewPolygon(set);
        // Red to blue, the same two ends as in the convert command, written with red in the low
        // byte.
        style->AddGradient(0x0000FF, 0xFF0000, c.angle, c.mode, 0, 1.0, nullptr, 0);
        Surface s(200, 100);
        style->DrawPolygon(s.dc, box, 4, box, 4, nullptr);
        int worst = 0;
        // The last row and column stay out of the loops: the fill does not reach them, and the
        // white there would count as a large error.
        for (int y = 0; y < 99; ++y)
            for (int x = 0; x < 199; ++x) {
                const uint8_t* p = s.Px(x, y);
                const QRgb m = magick.pixel(x, y);
                worst = std::max({worst, std::abs(p[2] - qRed(m)), std::abs(p[1] - qGreen(m)),
                                  std::abs(p[0] - qBlue(m))});
            }
        // The two renderers round and place their steps in their own ways, so a channel may be off
        // by 3 of 255 at the worst pixel.
        EXPECT_LE(worst, 3);
        style->Release();
    }
    // Mode 4 and above gives no brush.
    CStylePolygon* none = NewPolygon(set);
    none->AddGradient(0x0000FF, 0xFF0000, 0.0, 4, 0, 1.0, nullptr, 0);
    Surface s(200, 100);
    none->DrawPolygon(s.dc, box, 4, box, 4, nullptr);
    EXPECT_EQ(s.InkCount(), 0);
    none->Release();
}

TEST_F(PolygonPeers, DiagonalGradientsAreConstantAlongTheOtherDiagonal)
{
    // Mode 2 runs from the upper left to the lower right corner, mode 3 from the upper right to
    // the lower left; the colours are at the two ends and constant across.
    for (int mode : {2, 3}) {
        SCOPED_TRACE(mode);
        // Black to white makes the red channel alone a measure of how far along the gradient a
        // pixel lies.
        auto brush = CStylePolygonItemGradient::MakeBrush(0, 0, 200, 100, 0x000000, 0xFFFFFF, 0.0, mode);
        ASSERT_NE(brush, nullptr);
        const QImage image = Reference(200, 100, [] {
            QPainterPath p;
            p.addRect(0, 0, 200, 100);
            return p;
        }(), *brush);
        // x0 is the column of the starting corner in the top row, x1 that of the end corner in the
        // bottom row.
        const int x0 = mode == 2 ? 0 : 199, x1 = mode == 2 ? 199 : 0;
        EXPECT_LE(qRed(image.pixel(x0, 0)), 3);
        EXPECT_GE(qRed(image.pixel(x1, 99)), 252);
        // Along the other diagonal's direction (2 right, 1 down, or 2 left, 1 down) nothing changes.
        const int step = mode == 2 ? 2 : -2;
        // Mode 2 compares (100, 40) with (120, 30), mode 3 compares it with (80, 30). In a 200 x
        // 100 box each pair lies on a line parallel to the diagonal that the gradient does not
        // follow, so the colour should match.
        EXPECT_LE(std::abs(qRed(image.pixel(100, 40)) - qRed(image.pixel(100 + step * 10, 30))), 2);
    }
    EXPECT_EQ(CStylePolygonItemGradient::MakeBrush(0, 0, 10, 10, 0, 0, 0.0, 4), nullptr);
}

// --- The hatch table -----------------------------------------------------------------------------

TEST_F(PolygonPeers, HatchTableHasItsShapesAndShares)
{
    // A pattern is eight bytes, one to a row, so the sum of their set bits is the number of inked
    // pixels out of 64.
    auto bits = [](int style) {
        int n = 0;
        for (int y = 0; y < 8; ++y)
            n += std::popcount(ov::HatchPattern(style)[y]);
        return n;
    };
    // The highest bit is the leftmost pixel: x = 0 tests 0x80 and x = 7 tests 0x01.
    auto bit = [](int style, int x, int y) { return (ov::HatchPattern(style)[y] & (0x80 >> x)) != 0; };
    auto row = [&](int style, int y) {
        for (int x = 0; x < 8; ++x)
            if (!bit(style, x, y))
                return false;
        return true;
    };
    auto column = [&](int style, int x) {
        for (int y = 0; y < 8; ++y)
            if (!bit(style, x, y))
                return false;
        return true;
    };
    // 0 one row, 1 one column, 2 the diagonal from the upper left, 3 the other, 4 both lines, 5 both diagonals.
    EXPECT_EQ(bits(0), 8);
    EXPECT_TRUE(row(0, 0));
    EXPECT_EQ(bits(1), 8);
    EXPECT_TRUE(column(1, 0));
    EXPECT_EQ(bits(2), 8);
    EXPECT_EQ(bits(3), 8);
    // The two diagonals of an 8 x 8 square share no pixel, so their bits add up to 16.
    EXPECT_EQ(bits(5), 16);
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(bit(2, i, i));
        EXPECT_TRUE(bit(3, 7 - i, i));
        EXPECT_TRUE(bit(5, i, i) && bit(5, 7 - i, i));
    }
    // The full row and the full column cross at (0, 0), which counts once: 8 + 8 - 1 = 15.
    EXPECT_EQ(bits(4), 15);
    EXPECT_TRUE(row(4, 0) && column(4, 0));
    // Styles 6 to 17 are shades, given here as the inked share of the 64 pixels: style 6 is due
    // 3.2 pixels and style 17 is due 57.6, each within 4.
    const double shares[12] = {0.05, 0.10, 0.20, 0.25, 0.30, 0.40, 0.50, 0.60, 0.70, 0.75, 0.80, 0.90};
    int previous = 0;
    for (int k = 0; k < 12; ++k) {
        const int n = bits(6 + k);
        EXPECT_LE(std::abs(n - 64 * shares[k]), 4.0) << 6 + k;
        // The tolerance alone would let two neighbouring shades change places; this check keeps
        // them from getting lighter as the style number grows.
        EXPECT_GE(n, previous) << 6 + k;
        previous = n;
    }
    for (int style = 0; style < kHatchStyleCount; ++style)
        EXPECT_GT(bits(style), 0) << style;
    EXPECT_EQ(ov::HatchPattern(53), nullptr);
    EXPECT_EQ(ov::HatchPattern(-1), nullptr);
    EXPECT_TRUE(ov::HatchTile(53, 0, 0).isNull());

    // The review sheet: all 53 styles, black on white, 9 to a row.
    constexpr int kSide = 48, kGap = 6;
    // Nine columns of 54 pixels and a closing gap give a width of 492, six rows a height of 330.
    // The last of the 54 cells stays empty.
    QImage sheet(9 * (kSide + kGap) + kGap, 6 * (kSide + kGap) + kGap, QImage::Format_RGB32);
    sheet.fill(0xFFC0C0C0);
    QPainter p(&sheet);
    for (int style = 0; style < kHatchStyleCount; ++style) {
        const int x = kGap + (style % 9) * (kSide + kGap), y = kGap + (style / 9) * (kSide + kGap);
        // The 54-pixel pitch is no multiple of the 8-pixel pattern, so without a new origin each
        // swatch would start at a different place in its tile.
        p.setBrushOrigin(x, y);
        p.fillRect(x, y, kSide, kSide, QBrush(ov::HatchTile(style, 0x000000, 0xFFFFFF)));
    }
    p.end();
    EXPECT_TRUE(sheet.save(QStringLiteral(OV_TEST_BINARY_DIR "/polygon_hatch_sheet.png")));
}

// --- Pattern fills -------------------------------------------------------------------------------

// A concave ring whose object rectangle starts at (17, 9), moved by (dx, dy).
std::vector<ov::POINT> PatternRing(int dx, int dy)
{
    // The point (90, 60) makes the notch; the other four are the corners of the rectangle that
    // FrameOf repeats. The two functions must change together.
    std::vector<ov::POINT> ring = {{17, 9}, {150, 9}, {150, 100}, {90, 60}, {17, 100}};
    for (ov::POINT& p : ring) {
        p.x += dx;
        p.y += dy;
    }
    return ring;
}

// The clip is all zero, which holds back outlines but not fills; the pattern fills below are drawn
// without an outline style.
VECTOR_DRAW_FRAME FrameOf(int dx, int dy)
{
    return VECTOR_DRAW_FRAME{{0, 0, 0, 0}, {17 + dx, 9 + dy, 150 + dx, 100 + dy}, 0};
}

QPainterPath RingPathOf(const std::vector<ov::POINT>& ring)
{
    return PathOf(Geometry{"ring", {ring}, {}});
}

// Every pixel of `moved` equals the pixel (dx, dy) up-left of it in `still`, where that exists.
int ShiftDifferences(const Surface& still, const Surface& moved, int dx, int dy)
{
    // Starting at (dx, dy) skips the pixels that have no counterpart in `still`. Both surfaces
    // must have the same size.
    int differ = 0;
    for (int y = dy; y < moved.height; ++y)
        for (int x = dx; x < moved.width; ++x)
            differ += std::memcmp(moved.Px(x, y), still.Px(x - dx, y - dy), 3) != 0;
    return differ;
}

TEST_F(PolygonPeers, PatternFillsEqualQPainterTextures)
{
    const std::string dir = PolygonWorkDir();
    CStyleSet set;
    auto* dashed = dynamic_cast<CStyleLine*>(set.CreateStyle(OV_STYLE_LINE));
    dashed->AddNormal(0x000000, 1.0, 0, OV_CAP_FLAT, OV_JOIN_MITER, 0.0)->GetTemplate()->SetPattern1(4, 2);
    auto* marker = dynamic_cast<CStyleMarker*>(set.CreateStyle(OV_STYLE_MARKER));
    marker->AddSimple(0x000000, 5.0, 0.0, 0, 1, 0.0, 0.0);
    // Plasma differs from run to run, but the file is read once and the same image goes into the
    // style and into the reference, so the result does not depend on its content.
    const std::string png = dir + "/plasma.png";
    ASSERT_EQ(std::system(("convert -size 13x9 plasma: -depth 8 PNG24:" + png).c_str()), 0);
    const QImage plasma(QString::fromStdString(png));
    ASSERT_EQ(plasma.size(), QSize(13, 9));

    constexpr int kW = 180, kH = 130;
    const std::vector<ov::POINT> ring = PatternRing(0, 0), moved = PatternRing(5, 7);
    const VECTOR_DRAW_FRAME frame = FrameOf(0, 0), movedFrame = FrameOf(5, 7);

    // Line fill: angle 30, offset 3, spacing 7.
    {
        SCOPED_TRACE("line fill");
        CStylePolygon* style = NewPolygon(set);
        auto* item = dynamic_cast<CStylePolygonItemLine*>(
            style->AddLine(0x0000FF, 1.0, 30.0, 3.0, 7.0, dashed, 0, 1.0, nullptr, 0));
        ASSERT_NE(item, nullptr);
        Surface s(kW, kH), m(kW, kH);
        style->DrawPolygon(s.dc, ring.data(), 5, ring.data(), 5, &frame);
        // The tile comes from the item itself, so the comparison below tests where it is placed
        // and turned; its content is checked here first.
        QImage tile;
        ASSERT_TRUE(item->MakeTile(s.dc, dashed, &tile));
        EXPECT_EQ(tile.height(), 7);
        int opaque = 0;
        for (int x = 0; x < tile.width(); ++x) {
            EXPECT_EQ(tile.pixel(x, 0) >> 24, 0u);   // transparent between the lines
            opaque += (tile.pixel(x, 3) >> 24) == 255;
        }
        EXPECT_GT(opaque, 0);                        // the dashes through the middle row
        EXPECT_LT(opaque, tile.width());
        QBrush brush(tile);
        QTransform t;
        // The offset 3 applies to both axes and is added to the object's corner (17, 9).
        // Translating before rotating in Qt means that points are turned first and moved
        // afterwards, so the offset itself is not turned.
        t.translate(3 + 17, 3 + 9);
        // Qt turns clockwise for positive angles on a downward y axis; the minus sign makes the
        // item's angle counterclockwise.
        t.rotate(-30);
        brush.setTransform(t);
        EXPECT_EQ(Differences(s, Reference(kW, kH, RingPathOf(ring), brush)), 0);
        style->DrawPolygon(m.dc, moved.data(), 5, moved.data(), 5, &movedFrame);
        EXPECT_EQ(ShiftDifferences(s, m, 5, 7), 0);
        // Two blank surfaces would also pass the shift comparison, so ink is demanded as well.
        EXPECT_GT(s.InkCount(), 500);
        style->Release();
    }
    // Marker fill: gaps 2 and 5, angle 15, offsets 1 and 2.
    {
        SCOPED_TRACE("marker fill");
        CStylePolygon* style = NewPolygon(set);
        auto* item = dynamic_cast<CStylePolygonItemMarker*>(
            style->AddMarker(0xFF0000, 5.0, 15.0, 1.0, 2.0, 2, 5, marker, 0, 1.0, nullptr, 0));
        ASSERT_NE(item, nullptr);
        Surface s(kW, kH), m(kW, kH);
        style->DrawPolygon(s.dc, ring.data(), 5, ring.data(), 5, &frame);
        QImage tile;
        ASSERT_TRUE(item->MakeTile(s.dc, marker, false, &tile));
        ov::RECT box{};
        const ov::POINT origin{0, 0};
        marker->GetBoundRect(&box, s.dc, &origin, 1, 5.0, true, false);
        // The tile is the marker's bounding box plus the gaps, 2 across and 5 down.
        EXPECT_EQ(tile.size(), QSize(box.right - box.left + 2, box.bottom - box.top + 5));
        QBrush brush(tile);
        QTransform t;
        t.translate(1 + 17, 2 + 9);
        t.rotate(-15);
        brush.setTransform(t);
        EXPECT_EQ(Differences(s, Reference(kW, kH, RingPathOf(ring), brush)), 0);
        style->DrawPolygon(m.dc, moved.data(), 5, moved.data(), 5, &movedFrame);
        EXPECT_EQ(ShiftDifferences(s, m, 5, 7), 0);
        EXPECT_GT(s.InkCount(), 200);
        style->Release();
    }
    // Picture fill: angle 20, scales 1.5 and 0.75, drawn three times.
    {
        SCOPED_TRACE("picture fill");
        CStylePolygon* style = NewPolygon(set);
        style->AddPicture(nullptr, &plasma, 20.0, 1.5, 0.75, 0, 1.0, nullptr, 0);
        // `again` is drawn after the moved copy, so a picture brush that kept the moved origin
        // would show up in the byte comparison with `s`.
        Surface s(kW, kH), again(kW, kH), m(kW, kH);
        style->DrawPolygon(s.dc, ring.data(), 5, ring.data(), 5, &frame);
        style->DrawPolygon(m.dc, moved.data(), 5, moved.data(), 5, &movedFrame);
        style->DrawPolygon(again.dc, ring.data(), 5, ring.data(), 5, &frame);
        QBrush brush(CStylePolygonItemPicture::DeviceForm(plasma));
        QTransform t;
        t.rotate(-20);
        // Points are scaled first, then turned; the move to (17, 9) is multiplied on the right so
        // that it comes last and is neither scaled nor turned.
        t.scale(1.5, 0.75);
        brush.setTransform(t * QTransform::fromTranslate(17, 9));
        EXPECT_EQ(Differences(s, Reference(kW, kH, RingPathOf(ring), brush)), 0);
        EXPECT_EQ(std::memcmp(s.dc->GetBits(), again.dc->GetBits(), size_t{kW} * kH * 4), 0);
        EXPECT_EQ(ShiftDifferences(s, m, 5, 7), 0);
        style->Release();
    }
    // Without a frame the patterns sit at their own offsets.
    {
        SCOPED_TRACE("no frame");
        CStylePolygon* style = NewPolygon(set);
        style->AddLine(0x0000FF, 1.0, 0.0, 0.0, 6.0, dashed, 0, 1.0, nullptr, 0);
        Surface s(kW, kH);
        style->DrawPolygon(s.dc, ring.data(), 5, ring.data(), 5, nullptr);
        // Rows 3, 9, 15 ... hold the dashes (the tile's middle row, anchored at 0).
        int onRow = 0, offRow = 0;
        // The columns 20 to 139 lie inside the ring on both rows. Row 18 is the first row of a
        // tile 6 high, where nothing is drawn.
        for (int x = 20; x < 140; ++x) {
            onRow += s.Ink(x, 15);
            offRow += s.Ink(x, 18);
        }
        EXPECT_GT(onRow, 40);
        EXPECT_EQ(offRow, 0);
        style->Release();
    }
}

// --- A table of styles, drawn end to end ---------------------------------------------------------

TEST_F(PolygonPeers, EveryItemTypeDrawsOverRingsPathsAndEllipses)
{
    CStyleSet set;
    auto* outline = dynamic_cast<CStyleLine*>(set.CreateStyle(OV_STYLE_LINE));
    outline->AddSimple(0x000000, 1.0, 0, OV_DASH_SOLID);
    auto* dashed = dynamic_cast<CStyleLine*>(set.CreateStyle(OV_STYLE_LINE));
    dashed->AddNormal(0x000000, 1.0, 0, OV_CAP_FLAT, OV_JOIN_MITER, 0.0)->GetTemplate()->SetPattern1(5, 3);
    auto* marker = dynamic_cast<CStyleMarker*>(set.CreateStyle(OV_STYLE_MARKER));
    marker->AddSimple(0x000000, 5.0, 0.0, 0, 1, 0.0, 0.0);
    QImage picture(12, 12, QImage::Format_ARGB32);
    // Squares of six pixels in two colours, a quarter of the picture each.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            picture.setPixel(x, y, (x / 6 + y / 6) % 2 ? qRgb(230, 120, 20) : qRgb(20, 90, 200));

    struct Entry {
        const char* name;
        std::function<void(CStylePolygon*)> build;
    };
    const std::vector<Entry> entries = {
        {"outline only", [&](CStylePolygon* s) { s->CreateItem(nullptr, 0)->SetOutlineStyle(outline); }},
        {"solid", [&](CStylePolygon* s) { s->AddSimple(0x40C040, 0, -1, 0x000000, 2.0, outline, 0); }},
        {"hatch 41", [&](CStylePolygon* s) { s->AddSimple(0xFFFFFF, 0x800000, 41, 0, 1.0, outline, 0); }},
        {"gradient", [&](CStylePolygon* s) { s->AddGradient(0x0000FF, 0xFFFF00, 35.0, -1, 0, 1.0, outline, 0); }},
        {"line fill", [&](CStylePolygon* s) { s->AddLine(0x800080, 1.0, 45.0, 0.0, 6.0, dashed, 0, 1.0, outline, 0); }},
        {"marker fill", [&](CStylePolygon* s) { s->AddMarker(0x008000, 5.0, 0.0, 0.0, 0.0, 3, 3, marker, 0, 1.0, outline, 0); }},
        {"picture", [&](CStylePolygon* s) { s->AddPicture(nullptr, &picture, 30.0, 1.0, 1.0, 0, 1.0, outline, 0); }},
        {"stack", [&](CStylePolygon* s) {
             // Items draw from last to first, so the solid fill goes down first and the line fill
             // stays visible on top of it.
             s->AddLine(0x000000, 1.0, -30.0, 0.0, 8.0, dashed, 0, 3.0, outline, 0);
             s->AddSimple(0xC0FFFF, 0, -1, 0x0000C0, 5.0, outline, 0);
         }},
    };
    const std::vector<Geometry> geometries = Geometries();
    constexpr int kCell = 120;
    // One column for each geometry and one row for each entry: 6 x 120 by 8 x 110 pixels.
    QImage sheet(static_cast<int>(geometries.size()) * kCell, static_cast<int>(entries.size()) * 110,
                 QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (size_t e = 0; e < entries.size(); ++e) {
        CStylePolygon* style = NewPolygon(set);
        entries[e].build(style);
        for (size_t g = 0; g < geometries.size(); ++g) {
            SCOPED_TRACE(testing::Message() << entries[e].name << " over " << geometries[g].name);
            Surface s(kCell, 110);
            // The clip covers the whole cell, since an empty one would suppress the outlines. The
            // object rectangle is the same for all geometries and only anchors the patterns.
            VECTOR_DRAW_FRAME frame{{0, 0, kCell, 110}, {5, 5, 110, 100}, 0};
            DrawKernel(style, s.dc, geometries[g], &frame);
            // A low bound that catches an item drawing nothing; how the result looks is left to
            // the sheet.
            EXPECT_GT(s.InkCount(), 40);
            painter.drawImage(static_cast<int>(g) * kCell, static_cast<int>(e) * 110, s.Upright());
        }
        style->Release();
    }
    painter.end();
    EXPECT_TRUE(sheet.save(QStringLiteral(OV_TEST_BINARY_DIR "/polygon_styles_sheet.png")));
}

}  // namespace
