// Coverage of image blocks by a region's rectangles, against GEOS (the area inside each block)
// and against Qt's antialiased fill (the share of each pixel).

#include <gtest/gtest.h>

#include <geos_c.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "AnalysisSupport.h"
#include "core/PolygonD.h"
#include "core/RegionCmx.h"
#include "core/RgnD.h"

namespace {

// The image of every case: 300 x 200 pixels of 100 m from (500000, 4600000), blocks 128 x 128.
constexpr double kCoverageLeft = 500000;
// The upper edge of row 0. Map y falls as rows grow, so row 3 lies between 300 and 400 below this
// value.
constexpr double kCoverageTop = 4600000;
constexpr double kPixel = 100;

class RegionCoverage : public AnalysisTest {
protected:
    void SetUp() override
    {
        info = MakeDescription(&app, 300, 200, 1);
        // Neither side divides by 128, which leaves cut blocks: the columns hold 128, 128 and 44
        // pixels, the rows 128 and 72. Hence the tests loop over 3 by 2 blocks.
        info->SetBlockSize(128, 128);
    }
    std::unique_ptr<COV_ImageInfo> info;
};

// Makes one contour from the points in the order given, with the first point not repeated at the
// end.
COV_PolygonD Polygon(std::initializer_list<tagOV_POINT3DD> points)
{
    std::vector<tagOV_POINT3DD> v(points);
    COV_PolygonD p;
    p.AddPoints(v.data(), static_cast<uint32_t>(v.size()));
    return p;
}

// The corners may come in either order: the Qt test passes the upper y first, the others the lower
// one.
COV_PolygonD Box(double x0, double y0, double x1, double y1)
{
    return Polygon({{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}});
}

// Random rectangles and triangles over the image, united.
COV_RegionCmx RandomRegion(std::mt19937& rng)
{
    // The starting corners reach 20 pixels past each side of the image and the sizes run from 1.5
    // to 90 pixels, so figures may cross the image edge or miss it.
    std::uniform_real_distribution<double> x(kCoverageLeft - 2000, kCoverageLeft + 32000), y(kCoverageTop - 22000, kCoverageTop + 2000),
        size(150, 9000);
    std::uniform_int_distribution<int> count(1, 6);
    COV_RegionCmx region;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
        const double x0 = x(rng), y0 = y(rng), w = size(rng), h = size(rng);
        // Odd turns give a triangle, whose sloping sides the region has to turn into rectangles;
        // even turns give a box.
        COV_PolygonD p = i % 2 ? Polygon({{x0, y0, 0}, {x0 + w, y0 + h / 3, 0}, {x0 + w / 4, y0 + h, 0}})
                               : Box(x0, y0, x0 + w, y0 + h);
        region.Add(&p, i == 0 ? COV_RegionCmx::kReplace : COV_RegionCmx::kUnion);
    }
    region.UpdateBoundRect();
    return region;
}

// The union of a region's rectangles in GEOS, and the area it has inside a box.
class GeosUnion {
public:
    // Reads the rectangles the region made, not its polygons, so the steps that replace a
    // triangle's slopes do not count as an error of the coverage. The region is needed only during
    // construction.
    explicit GeosUnion(const COV_RgnD* rgn)
        : h(GEOS_init_r())
    {
        std::vector<GEOSGeometry*> boxes;
        for (uint32_t i = 0; i < rgn->GetSize(); ++i) {
            const tagOV_RECTD& r = rgn->GetData()[i];
            // GEOS wants the minimum corner before the maximum one, while a rectangle's top may be
            // the larger or the smaller y.
            boxes.push_back(GEOSGeom_createRectangle_r(h, std::min(r.left, r.right), std::min(r.top, r.bottom),
                                                       std::max(r.left, r.right), std::max(r.top, r.bottom)));
        }
        // The collection takes over the boxes, so destroying it below frees them too; the vector
        // only lends its array of pointers.
        GEOSGeometry* all = GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, boxes.data(),
                                                        static_cast<unsigned>(boxes.size()));
        // Dissolves overlaps and shared edges, so ground under two rectangles is counted once. The
        // result is a new geometry and outlives the collection.
        united = GEOSUnaryUnion_r(h, all);
        GEOSGeom_destroy_r(h, all);
    }
    ~GeosUnion()
    {
        // The geometry goes first, because freeing it still needs the context.
        GEOSGeom_destroy_r(h, united);
        GEOS_finish_r(h);
    }
    // A copy would destroy the same geometry and context a second time.
    GeosUnion(const GeosUnion&) = delete;
    GeosUnion& operator=(const GeosUnion&) = delete;

    // Takes the lower y before the upper one. An empty intersection has area 0 exactly, which lets
    // the caller test for a hit with a plain comparison.
    double AreaIn(double x0, double y0, double x1, double y1) const
    {
        GEOSGeometry* block = GEOSGeom_createRectangle_r(h, x0, y0, x1, y1);
        GEOSGeometry* inside = GEOSIntersection_r(h, united, block);
        double area = 0;
        GEOSArea_r(h, inside, &area);
        GEOSGeom_destroy_r(h, block);
        GEOSGeom_destroy_r(h, inside);
        return area;
    }

private:
    GEOSContextHandle_t h;
    GEOSGeometry* united;
};

TEST_F(RegionCoverage, SumPerBlockEqualsGeosArea)
{
    std::mt19937 rng(2024);
    int blocksWithArea = 0;
    for (int i = 0; i < 8; ++i) {
        COV_RegionCmx region = RandomRegion(rng);
        // Makes the rectangles that GetRgn hands to GeosUnion on the next line.
        ASSERT_EQ(region.CreateRegion(), 1);
        const GeosUnion geos(region.GetRgn());
        for (int64_t row = 0; row < 2; ++row)
            for (int64_t col = 0; col < 3; ++col) {
                SCOPED_TRACE(testing::Message() << "region " << i << " block " << col << "," << row);
                // GetMaskBlockEx adds to what the array holds, so each block starts from a fresh
                // array of zeros.
                std::vector<double> coverage(128 * 128, 0.0);
                tagOV_POINT64 block{col, row};
                const int hit = info->GetMaskBlockEx(coverage.data(), block, &region, nullptr);
                const double x0 = kCoverageLeft + col * 128 * kPixel;
                const double y0 = kCoverageTop - row * 128 * kPixel;
                // Cuts the block at the image edge. For column 2, x0 is 525600 and the full block
                // would end at 538400, but the image ends at 530000; in row 1 the lower edge stops
                // at 4580000 instead of 4574400.
                const double x1 = std::min(kCoverageLeft + 300 * kPixel, x0 + 128 * kPixel);
                const double y1 = std::max(kCoverageTop - 200 * kPixel, y0 - 128 * kPixel);
                const double expected = geos.AreaIn(x0, y1, x1, y0);
                double sum = 0;
                for (double c : coverage)
                    sum += c;
                // The floor of one full block, 163840000 square units, keeps the tolerance near
                // 0.16 even where the expected area is tiny or zero.
                EXPECT_NEAR(sum, expected, 1e-9 * std::max(expected, 128 * 128 * kPixel * kPixel));
                EXPECT_EQ(hit, expected > 0 ? 1 : 0);
                blocksWithArea += hit;
                double most = 0;
                for (double c : coverage)
                    most = std::max(most, c);
                // Rectangles that overlapped would be added twice and push a pixel above its own
                // area of 10000.
                EXPECT_LE(most, kPixel * kPixel * (1 + 1e-12));

            }
    }
    // Keeps the test from passing on empty blocks alone: at least 7 of the 48 must hold some area.
    EXPECT_GT(blocksWithArea, 6);
}

// Qt's rasteriser places edges on a grid of 1/64 pixel, so the rectangles here lie on that grid:
// its antialiased fill is then exact up to its 8-bit rounding.
TEST_F(RegionCoverage, PixelSharesEqualQtsAntialiasedFill)
{
    std::mt19937 rng(77);
    // Counted in 1/64 pixel: corners start up to 100 pixels before the image and 20 past it, and
    // sides measure from 10/64 to 90 pixels.
    std::uniform_int_distribution<int> x(-100 * 64, 320 * 64), y(-100 * 64, 220 * 64), size(10, 90 * 64);
    // 1.5625 has an exact binary form, so the corners built from its multiples carry no rounding
    // error.
    const double unit = kPixel / 64;
    for (int i = 0; i < 10; ++i) {
        COV_RegionCmx region;
        for (int k = 0; k < 5; ++k) {
            const double x0 = kCoverageLeft + x(rng) * unit, y0 = kCoverageTop - y(rng) * unit;
            COV_PolygonD p = Box(x0, y0, x0 + size(rng) * unit, y0 - size(rng) * unit);
            region.Add(&p, k == 0 ? COV_RegionCmx::kReplace : COV_RegionCmx::kUnion);
        }
        region.UpdateBoundRect();
        ASSERT_EQ(region.CreateRegion(), 1);
        const COV_RgnD* rgn = region.GetRgn();
        for (int64_t row = 0; row < 2; ++row)
            for (int64_t col = 0; col < 3; ++col) {
                SCOPED_TRACE(testing::Message() << "region " << i << " block " << col << "," << row);
                std::vector<double> coverage(128 * 128, 0.0);
                tagOV_POINT64 block{col, row};
                info->GetMaskBlockEx(coverage.data(), block, &region, nullptr);
                const double x0 = kCoverageLeft + col * 128 * kPixel;
                const double y0 = kCoverageTop - row * 128 * kPixel;
                QImage alpha(128, 128, QImage::Format_Alpha8);
                alpha.fill(0);
                QPainterPath path;
                // Winding fill paints ground under several rectangles once; the default odd-even
                // rule would leave holes where two overlap.
                path.setFillRule(Qt::WindingFill);
                for (uint32_t k = 0; k < rgn->GetSize(); ++k) {
                    const tagOV_RECTD& r = rgn->GetData()[k];
                    // From map units to pixels of this block. The y axis turns over, so the larger
                    // map y becomes the top: a left edge at 500050 gives 0.5 in column 0.
                    const double l = (std::min(r.left, r.right) - x0) / kPixel;
                    const double rr = (std::max(r.left, r.right) - x0) / kPixel;
                    const double t = (y0 - std::max(r.top, r.bottom)) / kPixel;
                    const double b = (y0 - std::min(r.top, r.bottom)) / kPixel;
                    path.addRect(QRectF(QPointF(l, t), QPointF(rr, b)));
                }
                QPainter painter(&alpha);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.fillPath(path, QColor(0, 0, 0, 255));
                // Painting must be finished before the scan lines are read.
                painter.end();
                // Qt paints the whole 128 x 128 square, but the image fills only 44 columns of the
                // last block column and 72 rows of the last block row, so only those pixels are
                // compared.
                const int validW = col == 2 ? 300 - 256 : 128;
                const int validH = row == 1 ? 200 - 128 : 128;
                for (int py = 0; py < validH; ++py)
                    for (int px = 0; px < validW; ++px)
                        ASSERT_NEAR(coverage[static_cast<size_t>(py) * 128 + px] / (kPixel * kPixel),
                                    alpha.constScanLine(py)[px] / 255.0, 2.0 / 255)
                            << "pixel " << px << "," << py;
            }
    }
}

TEST_F(RegionCoverage, CallsAddAndMissesLeaveTheArrayAlone)
{
    // Pixels 10..12 of row 3, and half of pixel 13.
    COV_PolygonD p = Box(kCoverageLeft + 1000, kCoverageTop - 400, kCoverageLeft + 1350, kCoverageTop - 300);
    // No CreateRegion call here: GetMaskBlockEx is given the region straight from its polygon.
    COV_RegionCmx region(&p);
    std::vector<double> coverage(128 * 128, 0.0);
    tagOV_POINT64 block{0, 0};
    ASSERT_EQ(info->GetMaskBlockEx(coverage.data(), block, &region, nullptr), 1);
    // The index is row times block width plus column. The value is an area, 100 x 100 for a full
    // pixel and 50 x 100 for pixel 13.
    EXPECT_DOUBLE_EQ(coverage[3 * 128 + 10], 10000);
    EXPECT_DOUBLE_EQ(coverage[3 * 128 + 13], 5000);
    EXPECT_EQ(coverage[3 * 128 + 14], 0);
    EXPECT_EQ(coverage[2 * 128 + 10], 0);
    // A second call on the same array doubles the value, so a caller who wants one region's
    // coverage must clear it first.
    ASSERT_EQ(info->GetMaskBlockEx(coverage.data(), block, &region, nullptr), 1);
    EXPECT_DOUBLE_EQ(coverage[3 * 128 + 10], 20000);

    // A clip rectangle keeps only its part.
    std::fill(coverage.begin(), coverage.end(), 0.0);
    // The x edges come larger first and are still taken as the strip from 1050 to 1100. That is
    // the right half of pixel 10, hence 5000, and nothing of pixel 11.
    COV_Rect3DD clip(kCoverageLeft + 1100, kCoverageTop - 450, kCoverageLeft + 1050, kCoverageTop);
    ASSERT_EQ(info->GetMaskBlockEx(coverage.data(), block, &region, &clip), 1);
    EXPECT_DOUBLE_EQ(coverage[3 * 128 + 10], 5000);
    EXPECT_EQ(coverage[3 * 128 + 11], 0);

    // A filler other than zero shows both a stray addition and a clearing of the array when the
    // block is missed.
    std::fill(coverage.begin(), coverage.end(), 7.0);
    tagOV_POINT64 other{2, 1};
    EXPECT_EQ(info->GetMaskBlockEx(coverage.data(), other, &region, nullptr), 0);
    EXPECT_TRUE(std::all_of(coverage.begin(), coverage.end(), [](double c) { return c == 7.0; }));

    // A region without contours has no rectangles to make.
    COV_RegionCmx empty;
    EXPECT_EQ(info->GetMaskBlockEx(coverage.data(), block, &empty, nullptr), 0);
}

TEST_F(RegionCoverage, PixelsWithoutSizeAreRefused)
{
    // Covers 50 x 50 pixels of block 0,0, so a result of 0 below comes from the pixel size and not
    // from a miss.
    COV_PolygonD p = Box(kCoverageLeft, kCoverageTop - 5000, kCoverageLeft + 5000, kCoverageTop);
    COV_RegionCmx region(&p);
    std::vector<double> coverage(128 * 128, 0.0);
    tagOV_POINT64 block{0, 0};
    // NaN is neither above nor below zero, so a check that only looks for sizes of zero or less
    // would let it through.
    for (double size : {0.0, -100.0, std::nan("")}) {
        info->GetGeoInfoA()->pixelWidth = size;
        EXPECT_EQ(info->GetMaskBlockEx(coverage.data(), block, &region, nullptr), 0) << size;
        // The width is restored before the height is spoiled, so each refusal has a single cause.
        info->GetGeoInfoA()->pixelWidth = kPixel;
        info->GetGeoInfoA()->pixelHeight = size;
        EXPECT_EQ(info->GetMaskBlockEx(coverage.data(), block, &region, nullptr), 0) << size;
        info->GetGeoInfoA()->pixelHeight = kPixel;
    }
    EXPECT_TRUE(std::all_of(coverage.begin(), coverage.end(), [](double c) { return c == 0.0; }));
}

}  // namespace
