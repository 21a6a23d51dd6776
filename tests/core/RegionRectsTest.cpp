#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "core/RegionCmx.h"
#include "RegionScanModel.h"

namespace {

COV_PolygonD RectsRing(std::vector<tagOV_POINT3DD> pts)
{
    COV_PolygonD p;
    p.AddPoints(pts.data(), static_cast<uint32_t>(pts.size()));
    return p;
}

COV_PolygonD RectsSquare(double l, double t, double r, double b)
{
    return RectsRing({{l, t, 0}, {r, t, 0}, {r, b, 0}, {l, b, 0}});
}

COV_RegionCmx RectsRegion(std::initializer_list<COV_PolygonD> contours)
{
    COV_RegionCmx r;
    for (const COV_PolygonD& c : contours)
        r.AddPolygon(&c, 0);
    r.DefineExternal();
    r.UpdateBoundRect();
    return r;
}

// A region carrying exactly the given rectangle list (and no contours).
COV_RegionCmx List(std::vector<tagOV_RECTD> rects)
{
    COV_RegionCmx r;
    r.CreateRegion();
    COV_RgnD* rgn = r.GetRgn();
    rgn->SetSize(static_cast<uint32_t>(rects.size()));
    std::copy(rects.begin(), rects.end(), rgn->GetData());
    rgn->UpdateBoundRect();
    r.SetBoundRect(rgn->GetBoundRect());
    return r;
}

double ListArea(const COV_RgnD* rgn)
{
    double a = 0;
    for (uint32_t i = 0; i < rgn->GetSize(); ++i) {
        const tagOV_RECTD& r = rgn->GetData()[i];
        a += (r.right - r.left) * (r.bottom - r.top);
    }
    return a;
}

// No two rectangles of the list overlap (edges may touch).
bool Disjoint(const COV_RgnD* rgn)
{
    for (uint32_t i = 0; i < rgn->GetSize(); ++i)
        for (uint32_t j = i + 1; j < rgn->GetSize(); ++j) {
            const tagOV_RECTD& a = rgn->GetData()[i];
            const tagOV_RECTD& b = rgn->GetData()[j];
            if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
                return false;
        }
    return true;
}

bool Covers(const COV_RgnD* rgn, double x, double y)
{
    return rgn->PtInRegion(x, y);
}

}  // namespace

TEST(RegionRects, ScanConversion)
{
    COV_RegionCmx sq = RectsRegion({RectsSquare(0, 0, 10, 10)});
    ASSERT_EQ(sq.CreateRegion(), 1);
    ASSERT_EQ(sq.GetRgn()->GetSize(), 1u);
    EXPECT_EQ(COV_RectD(sq.GetRgn()->GetData()[0]), COV_RectD(0, 0, 10, 10));
    EXPECT_EQ(sq.GetRgn()->GetBoundRect(), COV_RectD(0, 0, 10, 10));

    COV_RegionCmx holed = RectsRegion({RectsSquare(0, 0, 10, 10), RectsSquare(3, 3, 7, 7)});
    ASSERT_EQ(holed.CreateRegion(), 1);
    EXPECT_EQ(holed.GetRgn()->GetSize(), 4u);
    EXPECT_DOUBLE_EQ(ListArea(holed.GetRgn()), 84.0);
    EXPECT_FALSE(Covers(holed.GetRgn(), 5, 5));
    EXPECT_TRUE(Covers(holed.GetRgn(), 1, 5));
    EXPECT_TRUE(Covers(holed.GetRgn(), 9, 5));

    // A triangle: each band spans the triangle's width at the band's middle.
    COV_RegionCmx tri = RectsRegion({RectsRing({{5, 0, 0}, {10, 10, 0}, {0, 10, 0}})});
    ASSERT_EQ(tri.CreateRegion(), 1);
    const COV_RgnD* rgn = tri.GetRgn();
    ASSERT_GT(rgn->GetSize(), 10u);
    for (uint32_t i = 0; i < rgn->GetSize(); ++i) {
        const tagOV_RECTD& r = rgn->GetData()[i];
        const double ym = (r.top + r.bottom) / 2;
        EXPECT_NEAR(r.left, 5 - ym / 2, 1e-9);
        EXPECT_NEAR(r.right, 5 + ym / 2, 1e-9);
        if (i > 0) {
            EXPECT_GE(r.top, rgn->GetData()[i - 1].top);   // ordered by band
        }
    }
    EXPECT_NEAR(ListArea(rgn), 50.0, 50.0 * 1e-3);
    EXPECT_TRUE(Disjoint(rgn));

    COV_RegionCmx none;
    EXPECT_EQ(none.CreateRegion(), 0);
    ASSERT_NE(none.GetRgn(), nullptr);
    EXPECT_EQ(none.GetRgn()->GetSize(), 0u);
    EXPECT_EQ(none.UpdateRegion(), 0);

    // Far from the origin the bands stop once a step no longer moves the scan line.
    COV_RegionCmx far = RectsRegion({RectsRing({{0, 1e15, 0}, {1, 1e15 + 8, 0}, {-1, 1e15 + 8, 0}})});
    EXPECT_EQ(far.CreateRegion(), 1);
}

TEST(RegionRects, UnionAndIntersection)
{
    COV_RegionCmx a = RectsRegion({RectsSquare(0, 0, 10, 10)});
    COV_RegionCmx b = RectsRegion({RectsSquare(5, 5, 15, 15)});
    ASSERT_EQ(a.UnionRegion(1ul, &b), 1);
    EXPECT_DOUBLE_EQ(ListArea(a.GetRgn()), 175.0);
    EXPECT_TRUE(Disjoint(a.GetRgn()));
    EXPECT_EQ(*a.GetBoundRect(), COV_RectD(0, 0, 15, 15));
    EXPECT_TRUE(Covers(a.GetRgn(), 12, 12));
    EXPECT_FALSE(Covers(a.GetRgn(), 12, 2));
    EXPECT_EQ(a.GetPolygonSize(), 1);   // contours untouched

    COV_RegionCmx left = RectsRegion({RectsSquare(0, 0, 10, 10)});
    COV_RegionCmx right = RectsRegion({RectsSquare(10, 0, 20, 10)});
    COV_RegionCmx* others[] = {&right};
    ASSERT_EQ(left.UnionRegion(1ul, others), 1);
    ASSERT_EQ(left.GetRgn()->GetSize(), 1u);
    EXPECT_EQ(COV_RectD(left.GetRgn()->GetData()[0]), COV_RectD(0, 0, 20, 10));

    COV_RegionCmx stacked = List({{0, 0, 10, 5}, {0, 5, 10, 10}});
    stacked.UnionRect();
    ASSERT_EQ(stacked.GetRgn()->GetSize(), 1u);
    EXPECT_EQ(COV_RectD(stacked.GetRgn()->GetData()[0]), COV_RectD(0, 0, 10, 10));
    COV_RegionCmx empty;
    EXPECT_EQ(empty.UnionRegion(0ul, static_cast<COV_RegionCmx**>(nullptr)), 0);

    COV_RegionCmx c = RectsRegion({RectsSquare(0, 0, 10, 10)});
    COV_RegionCmx d = RectsRegion({RectsSquare(5, 5, 15, 15)});
    COV_RegionCmx e = RectsRegion({RectsSquare(0, 7, 20, 20)});
    ASSERT_EQ(c.CrossingRegion(2ul, &d, &e), 1);
    EXPECT_DOUBLE_EQ(ListArea(c.GetRgn()), 15.0);
    EXPECT_TRUE(Covers(c.GetRgn(), 6, 8));
    EXPECT_FALSE(Covers(c.GetRgn(), 6, 6));

    COV_RegionCmx f = RectsRegion({RectsSquare(0, 0, 10, 10)});
    COV_RegionCmx g = RectsRegion({RectsSquare(20, 20, 30, 30)});
    ASSERT_EQ(f.CrossingRegion(1ul, &g), 1);
    EXPECT_EQ(f.GetRgn()->GetSize(), 0u);
    EXPECT_EQ(*f.GetBoundRect(), COV_RectD());
    EXPECT_EQ(f.CrossingRegion(0ul, static_cast<COV_RegionCmx**>(nullptr)), 0);
}

TEST(RegionRects, DifferenceSymmetricAndReformation)
{
    COV_RegionCmx a = RectsRegion({RectsSquare(0, 0, 10, 10)});
    COV_RegionCmx b = RectsRegion({RectsSquare(5, 5, 15, 15)});
    ASSERT_EQ(a.DifferenceRegion(&b), 1);
    EXPECT_DOUBLE_EQ(ListArea(a.GetRgn()), 75.0);
    EXPECT_TRUE(Disjoint(a.GetRgn()));
    EXPECT_FALSE(Covers(a.GetRgn(), 7, 7));
    EXPECT_TRUE(Covers(a.GetRgn(), 7, 2));
    EXPECT_EQ(a.DifferenceRegion(nullptr), 1);

    COV_RegionCmx c = RectsRegion({RectsSquare(0, 0, 10, 10)});
    COV_RegionCmx d = RectsRegion({RectsSquare(5, 5, 15, 15)});
    ASSERT_EQ(c.SimmetricDiffRegion(&d), 1);
    EXPECT_DOUBLE_EQ(ListArea(c.GetRgn()), 150.0);
    EXPECT_TRUE(Disjoint(c.GetRgn()));
    EXPECT_FALSE(Covers(c.GetRgn(), 7, 7));
    EXPECT_TRUE(Covers(c.GetRgn(), 12, 12));
    EXPECT_TRUE(Covers(c.GetRgn(), 2, 2));

    COV_RegionCmx e, f;
    EXPECT_EQ(e.DifferenceRegion(&f), 0);
    EXPECT_EQ(e.SimmetricDiffRegion(&f), 0);

    COV_RegionCmx blocks = List({{5, 5, 10, 10}, {0, 0, 5, 5}, {0, 5, 5, 10}, {5, 0, 10, 5}});
    ASSERT_EQ(blocks.ReformationRegion(1), 1);
    ASSERT_EQ(blocks.GetRgn()->GetSize(), 1u);
    EXPECT_EQ(COV_RectD(blocks.GetRgn()->GetData()[0]), COV_RectD(0, 0, 10, 10));
    COV_RegionCmx degenerate = List({{0, 0, 0, 5}});
    EXPECT_EQ(degenerate.ReformationRegion(1), 0);
    EXPECT_EQ(COV_RegionCmx().ReformationRegion(1), 0);
}

TEST(RegionRects, OutlineOfAList)
{
    COV_RegionCmx l = List({{0, 0, 10, 5}, {0, 5, 5, 10}});
    ASSERT_EQ(l.CreatePolygon(1), 1);
    EXPECT_EQ(l.GetRgn(), nullptr);   // the list is used up
    ASSERT_EQ(l.GetPolygonSize(), 1);
    EXPECT_EQ(l.GetPolygon(0)->GetSize(), 6u);   // the L's corners, in-between points thinned
    EXPECT_EQ(l.PointBelongRegion(2, 7), 1);
    EXPECT_EQ(l.PointBelongRegion(7, 7), 0);
    EXPECT_EQ(l.PointBelongRegion(7, 2), 1);

    COV_RegionCmx holed = RectsRegion({RectsSquare(0, 0, 10, 10), RectsSquare(3, 3, 7, 7)});
    holed.CreateRegion();
    ASSERT_EQ(holed.CreatePolygon(1), 1);
    ASSERT_EQ(holed.GetPolygonSize(), 2);
    EXPECT_EQ(holed.GetPolygon(0)->GetExternal(), 1);
    EXPECT_EQ(holed.GetPolygon(1)->GetExternal(), 0);
    EXPECT_EQ(holed.PointBelongRegion(5, 5), 0);
    EXPECT_EQ(holed.PointBelongRegion(1, 5), 1);

    // Rectangles touching only at a corner make two outlines.
    COV_RegionCmx corner = List({{0, 0, 5, 5}, {5, 5, 10, 10}});
    ASSERT_EQ(corner.CreatePolygon(0), 1);
    EXPECT_EQ(corner.GetPolygonSize(), 2);

    COV_RegionCmx empty = RectsRegion({RectsSquare(0, 0, 1, 1)});
    empty.CreateRegion();
    empty.GetRgn()->SetSize(0);
    EXPECT_EQ(empty.CreatePolygon(1), 1);
    EXPECT_EQ(empty.GetPolygonSize(), 0);

    // Made from the contours when there is no list yet.
    COV_RegionCmx fresh = RectsRegion({RectsSquare(0, 0, 4, 4)});
    ASSERT_EQ(fresh.CreatePolygon(1), 1);
    EXPECT_EQ(fresh.GetPolygonSize(), 1);
}

TEST(RegionRects, OutlineCanBeCancelled)
{
    // Many separate rectangles: long enough to be stopped from another thread.
    std::vector<tagOV_RECTD> rects;
    for (int i = 0; i < 300; ++i)
        for (int j = 0; j < 300; ++j)
            rects.push_back({i * 3.0, j * 3.0, i * 3.0 + 2, j * 3.0 + 2});
    COV_RegionCmx r = List(rects);
    std::atomic<bool> done{false};
    std::atomic<bool> running{false};
    std::thread stopper([&] {
        running = true;
        while (!done)
            r.BreakEvaluate();
    });
    while (!running)
        std::this_thread::yield();
    const int result = r.CreatePolygon(1);
    done = true;
    stopper.join();
    EXPECT_EQ(result, 0);
    ASSERT_NE(r.GetRgn(), nullptr);   // the list is kept
    EXPECT_EQ(r.GetRgn()->GetSize(), rects.size());
    EXPECT_LT(r.GetPolygonSize(), static_cast<int>(rects.size()));
}

// The scan keeps its active edges in order from band to band and takes the band's height from
// the steepest pair; the rectangles must be those of the plain scan, which sorts and asks every
// pair afresh, bit for bit. The regions: unions on a coarse grid (shared edges, touching
// vertices, upright edges side by side, holes), the same shapes laid over each other unmerged
// (edges on one line from different contours), wobbling stars merged (many small holes), also
// far from the origin, and unmerged (edges that cross change places in the scan line), and flat
// slivers in a wide low region, whose steepest pairs ask less than the least step.
TEST(RegionRects, ScanMatchesThePlainScan)
{
    std::mt19937 random(17);
    auto ring = [](const std::vector<tagOV_POINT3DD>& pts) {
        COV_PolygonD p;
        p.AddPoints(pts.data(), static_cast<uint32_t>(pts.size()));
        p.UpdateData();
        return p;
    };
    std::uniform_int_distribution<int> grid(0, 12), pick(0, 3);
    std::uniform_real_distribution<double> unit(0, 1);
    auto gridShape = [&] {
        const double l = grid(random), t = grid(random);
        const double r = l + 1 + grid(random) % 5, b = t + 1 + grid(random) % 5;
        if (pick(random) == 0)
            return ring({{l, t, 0}, {r, t, 0}, {l, b, 0}});
        return ring({{l, t, 0}, {r, t, 0}, {r, b, 0}, {l, b, 0}});
    };
    auto star = [&](double offset) {
        const double cx = offset + 100 * unit(random), cy = offset + 100 * unit(random), r = 10 + 30 * unit(random);
        const int n = 12 + 12 * pick(random);
        std::vector<tagOV_POINT3DD> pts;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / n, k = r * (0.6 + 0.4 * unit(random));
            pts.push_back({cx + k * std::cos(a), cy + k * std::sin(a), 0});
        }
        return ring(pts);
    };
    auto sliver = [&] {
        const double x = 200 * unit(random), y = 10 * unit(random), w = 400 + 400 * unit(random);
        const double h = 0.01 + 0.04 * unit(random);
        return ring({{x, y, 0}, {x + w, y + h, 0}, {x + w / 2, y + 2 * h, 0}, {x - w / 3, y + 1.5 * h, 0}});
    };
    // A contour crossing itself: its flat edge passes two upright ones of its own within one
    // band, so that the scan line's order no longer tells which of its edges lie right of a span.
    const COV_PolygonD crossing = ring({{0, 0, 0},
                                        {100, 1, 0},
                                        {0.011, 5, 0},
                                        {0.011, -5, 0},
                                        {0.01, -5, 0},
                                        {0.01, 5, 0},
                                        {-1, 5, 0},
                                        {-1, -1, 0}});
    enum Kind { kGridMerged, kGridLaid, kStarsMerged, kStarsLaid, kStarsFar, kSlivers, kKinds };
    for (int round = -1; round < 20 * kKinds; ++round) {
        const int kind = round % kKinds;
        const int parts = round < 0 ? 0 : 2 + round % 7;
        COV_RegionCmx region;
        if (round < 0)
            region.AddPolygon(&crossing, 1);
        for (int i = 0; i < parts; ++i) {
            const COV_PolygonD p = kind == kGridMerged || kind == kGridLaid ? gridShape()
                                   : kind == kSlivers                      ? sliver()
                                   : kind == kStarsFar                     ? star(5e6)
                                                                           : star(0);
            if (kind == kGridLaid && i % 3 == 1)
                region.AddPolygon(region.GetPolygon(i - 1), 1);   // the same contour once more
            else if (kind == kGridLaid || kind == kStarsLaid || kind == kSlivers)
                region.AddPolygon(&p, 1);
            else
                region.Add(&p, i == 0 ? COV_RegionCmx::kReplace : COV_RegionCmx::kUnion);
        }
        region.UpdateBoundRect();
        const std::vector<tagOV_RECTD> expected = scanmodel::Scan(region);
        ASSERT_EQ(region.CreateRegion(), 1) << "round " << round;
        const COV_RgnD* rgn = region.GetRgn();
        ASSERT_EQ(rgn->GetSize(), expected.size()) << "round " << round;
        if (!expected.empty()) {
            EXPECT_EQ(std::memcmp(rgn->GetData(), expected.data(), expected.size() * sizeof(tagOV_RECTD)), 0) << "round " << round;
        }
    }
}
