// Boolean combination and the overlap test of regions against GEOS, over the region sweep:
// seeded random pairs (stars, holes, shapes on a grid, shapes sharing edges in the same and in
// the opposite sense, multi-part shapes, grid rectangles that touch, stars of many narrow
// spikes), the hand-made degenerate pairs, and every pair a sweep has ever found wrong
// (tests/core/data/RegionPairs.txt).
//
// A wider sweep than CI runs: OV_REGION_PEER_SEEDS=1,2,3,4 OV_REGION_PEER_PAIRS=400, with
// larger spiky stars OV_REGION_PEER_SPIKES=6000 (1500 unless set). A pair that fails is printed
// in the file's form; add it there.

#include <gtest/gtest.h>

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "RegionPeerSupport.h"

using namespace regionpeer;

namespace {

std::vector<Pair> HandMadePairs()
{
    std::vector<Pair> pairs;
    auto square = [](double l, double t, double r, double b) { return std::vector<Shape>{Shape{{RectRing(l, t, r, b)}}}; };
    auto ring = [](Ring r) { return std::vector<Shape>{Shape{{std::move(r)}}}; };
    pairs.push_back({"equal squares", square(0, 0, 10, 10), square(0, 0, 10, 10)});
    pairs.push_back({"square inside square", square(0, 0, 10, 10), square(2, 2, 8, 8)});
    pairs.push_back({"half a shared edge", square(0, 0, 10, 10), square(10, 5, 20, 15)});
    pairs.push_back({"a whole shared edge", square(0, 0, 10, 10), square(10, 0, 20, 10)});
    pairs.push_back({"overlapping squares", square(0, 0, 10, 10), square(5, 5, 15, 15)});
    pairs.push_back({"apart", square(0, 0, 10, 10), square(20, 20, 30, 30)});
    pairs.push_back({"corner to corner", square(0, 0, 10, 10), square(10, 10, 20, 20)});
    pairs.push_back({"tiny contour in a large one", square(0, 0, 1000, 1000), square(500, 500, 500.05, 500.05)});
    pairs.push_back({"crossing at a vertex of both", square(0, 0, 10, 10), ring({{10, 10, 0}, {12, 20, 0}, {-5, 20, 0}, {-5, 5, 0}})});
    pairs.push_back({"plus sign", square(0, 4, 10, 6), square(4, 0, 6, 10)});
    pairs.push_back({"square with hole against a bar", {Shape{{RectRing(0, 0, 10, 10), RectRing(3, 3, 7, 7)}}}, square(-1, 4, 11, 6)});
    pairs.push_back({"hole edge shared", {Shape{{RectRing(0, 0, 10, 10), RectRing(3, 3, 7, 7)}}}, square(3, 3, 7, 7)});
    pairs.push_back({"diamond touching the four edges", square(0, 0, 10, 10), ring({{5, 0, 0}, {10, 5, 0}, {5, 10, 0}, {0, 5, 0}})});
    pairs.push_back({"corners on the lower and right edges", square(0, 0, 10, 10), ring({{2, 0, 0}, {10, 5, 0}, {20, 5, 0}, {20, 0, 0}})});
    // Several stretches of shared boundary after the first combination: the symmetric
    // difference came out empty.
    pairs.push_back({"ring against a square, several touching stretches",
                     ring({{26, 0, 0}, {28, 8, 0}, {20, 8, 0}, {12, 8, 0}, {12, 16, 0}, {8, 12, 0}, {4, 14, 0}, {4, 24, 0},
                           {-4, 26, 0}, {-6, 14, 0}, {-10, 12, 0}, {-10, 8, 0}, {-16, 6, 0}, {-18, 4, 0}, {-20, 0, 0},
                           {-28, -4, 0}, {-14, -6, 0}, {-20, -14, 0}, {-20, -20, 0}, {-14, -22, 0}, {-6, -24, 0},
                           {-2, -12, 0}, {2, -12, 0}, {4, -14, 0}, {10, -18, 0}, {6, -8, 0}, {22, -18, 0}, {22, -12, 0},
                           {18, -4, 0}}),
                     square(-14, 2, 16, 32)});
    // A narrow spike across a notch, its tip just past the notch's far edge, where the spike is
    // narrower than the tolerance: the two crossings there are one, through which both the
    // outline and the hole left of the spike pass. The union lost the hole (the first walk
    // through the point used up the edge that the hole's walk needed).
    const Ring notched{{0, 0, 0}, {100, 0, 0}, {100, 45, 0}, {60, 50, 0}, {100, 55, 0}, {100, 100, 0}, {0, 100, 0}};
    const Ring spike{{79.99, 40, 0}, {80.01, 40, 0}, {80, 52.5005, 0}};
    for (int form = 0; form < 8; ++form) {
        Ring a = spike;
        if (form & 1)
            std::reverse(a.begin(), a.end());
        if (form & 2)
            std::rotate(a.begin(), a.begin() + 1, a.end());
        Pair p{"narrow spike across a notch, form " + std::to_string(form), ring(a), ring(notched)};
        if (form & 4)
            std::swap(p.a, p.b);
        pairs.push_back(std::move(p));
    }
    return pairs;
}

std::vector<Pair> RecordedPairs()
{
    return ReadPairs(std::string(OV_TEST_SOURCE_DIR) + "/data/RegionPairs.txt");
}

const char* TypeName(int type)
{
    static const char* names[] = {"replace", "intersection", "difference", "union", "symmetric difference"};
    return names[type];
}

// The area of the symmetric difference of two geometries clipped to the rectangle, worked out
// on quarters of it where GEOS cannot overlay the whole: down to `depth` halvings.
double TiledDifferenceArea(Geos& g, const GEOSGeometry* a, const GEOSGeometry* b, double l, double t, double r,
                           double bt, int depth)
{
    GEOSGeometry* ca = GEOSClipByRect_r(g.h, a, l, t, r, bt);
    GEOSGeometry* cb = GEOSClipByRect_r(g.h, b, l, t, r, bt);
    GEOSGeometry* d = ca && cb ? GEOSSymDifference_r(g.h, ca, cb) : nullptr;
    double area = std::numeric_limits<double>::infinity();
    if (d) {
        area = g.Area(d);
        g.Destroy(d);
    }
    if (ca)
        g.Destroy(ca);
    if (cb)
        g.Destroy(cb);
    if (d || depth == 0)
        return area;
    const double mx = (l + r) / 2, my = (t + bt) / 2;
    return TiledDifferenceArea(g, a, b, l, t, mx, my, depth - 1) + TiledDifferenceArea(g, a, b, mx, t, r, my, depth - 1) +
           TiledDifferenceArea(g, a, b, l, my, mx, bt, depth - 1) + TiledDifferenceArea(g, a, b, mx, my, r, bt, depth - 1);
}

// The area of the symmetric difference of two geometries. GEOS's floating overlay can fail on
// outlines that agree to the last bit but one (it then reports a piece on both sides); the
// overlay on a fine grid is asked too, and the smaller answer counts. Where both throw (the
// even-odd form of a result of thousands of contours holds edges of 1e-17 where GEOS noded two
// contours that touch, and its noder stops on them), the overlay is worked out tile by tile:
// clipping both to the same rectangle keeps every piece of the difference in exactly one tile.
double DifferenceArea(Geos& g, GEOSGeometry* a, GEOSGeometry* b, double tolerance, double gridSize)
{
    const double failed = std::numeric_limits<double>::infinity();
    GEOSGeometry* d = GEOSSymDifference_r(g.h, a, b);
    const double plain = d ? g.Area(d) : failed;
    if (d)
        g.Destroy(d);
    if (plain <= tolerance)
        return plain;
    d = GEOSSymDifferencePrec_r(g.h, a, b, gridSize);
    const double snapped = d ? g.Area(d) : failed;
    if (d)
        g.Destroy(d);
    if (plain != failed || snapped != failed)
        return std::min(plain, snapped);
    double l = 0, t = 0, r = 0, bt = 0, l2 = 0, t2 = 0, r2 = 0, b2 = 0;
    if (!GEOSGeom_getXMin_r(g.h, a, &l) || !GEOSGeom_getYMin_r(g.h, a, &t) || !GEOSGeom_getXMax_r(g.h, a, &r) ||
        !GEOSGeom_getYMax_r(g.h, a, &bt) || !GEOSGeom_getXMin_r(g.h, b, &l2) || !GEOSGeom_getYMin_r(g.h, b, &t2) ||
        !GEOSGeom_getXMax_r(g.h, b, &r2) || !GEOSGeom_getYMax_r(g.h, b, &b2))
        return failed;
    // A margin keeps every outline off the outer tiles' borders.
    const double margin = 0.01 * std::max(std::max(r, r2) - std::min(l, l2), std::max(bt, b2) - std::min(t, t2)) + 1e-300;
    return TiledDifferenceArea(g, a, b, std::min(l, l2) - margin, std::min(t, t2) - margin, std::max(r, r2) + margin,
                               std::max(bt, b2) + margin, 6);
}

// One pair against GEOS: for every type the area by the even-odd rule, the area a reader of
// the outer and hole flags sees, the area of the difference from GEOS's result and the
// membership of sample points away from the boundary; and the overlap test both ways round
// against "intersects and does not only touch". `samples` points per result.
// False (and nothing checked) when GEOS calls an operand invalid: a star snapped to the grid can
// touch itself, and GEOS's overlays are not defined for such rings.
bool CheckPair(Geos& g, const Pair& pair, std::mt19937& rng, int samples)
{
    int failures = 0;
    auto expect = [&failures](bool ok, const std::string& what) {
        if (!ok) {
            ++failures;
            ADD_FAILURE() << what;
        }
    };
    GEOSGeometry* ga = g.Multi(pair.a);
    GEOSGeometry* gb = g.Multi(pair.b);
    if (GEOSisValid_r(g.h, ga) != 1 || GEOSisValid_r(g.h, gb) != 1) {
        g.Destroy(ga);
        g.Destroy(gb);
        return false;
    }
    const COV_RegionCmx a = ToRegion(pair.a);
    const COV_RegionCmx b = ToRegion(pair.b);
    COV_RectD bound;
    bound.UnionRect(*a.GetBoundRect(), *b.GetBoundRect());
    const double tolerance = 1e-6 * bound.Width() * bound.Height();
    const double gridSize = 1e-9 * std::sqrt(bound.Width() * bound.Height());
    // Sample points this near GEOS's boundary are not asked: a unit's ten-millionth, less for
    // operands of small extent.
    const double away = std::min(1e-7, 1e-9 * std::sqrt(bound.Width() * bound.Height()));
    SCOPED_TRACE(pair.name);

    // Overlap of positive area: the interiors meet.
    const bool overlap = GEOSIntersects_r(g.h, ga, gb) == 1 && GEOSTouches_r(g.h, ga, gb) != 1;
    const int ab = a.IsIntersect(&b), ba = b.IsIntersect(&a);
    const std::string geosSays = overlap ? " where GEOS finds an overlap" : " where GEOS finds none";
    expect((ab != 0) == overlap, "IsIntersect (a, b) = " + std::to_string(ab) + geosSays);
    expect((ba != 0) == overlap, "IsIntersect (b, a) = " + std::to_string(ba) + geosSays);
    if (ab == 2)
        expect(GEOSContains_r(g.h, ga, gb) == 1, "IsIntersect (a, b) = 2, but a does not contain b");
    if (ba == 2)
        expect(GEOSContains_r(g.h, gb, ga) == 1, "IsIntersect (b, a) = 2, but b does not contain a");

    for (int type = 1; type <= 4; ++type) {
        const std::string what = std::string(TypeName(type)) + ": ";
        COV_RegionCmx r(a);
        r.Add(&b, type);
        GEOSGeometry* expected = nullptr;
        switch (type) {
        case 1: expected = GEOSIntersection_r(g.h, ga, gb); break;
        case 2: expected = GEOSDifference_r(g.h, ga, gb); break;
        case 3: expected = GEOSUnion_r(g.h, ga, gb); break;
        default: expected = GEOSSymDifference_r(g.h, ga, gb); break;
        }
        GEOSGeometry* ours = g.EvenOdd(r);
        if (!expected || !ours) {
            expect(false, what + "GEOS could not work the result out");
            if (expected)
                g.Destroy(expected);
            if (ours)
                g.Destroy(ours);
            continue;
        }
        const double area = g.Area(expected);
        const double evenOdd = g.Area(ours), flags = FlagArea(r);
        expect(std::fabs(evenOdd - area) <= tolerance,
               what + "area " + std::to_string(evenOdd) + ", GEOS " + std::to_string(area));
        expect(std::fabs(flags - area) <= tolerance,
               what + "area by the outer and hole flags " + std::to_string(flags) + ", GEOS " + std::to_string(area));
        const double difference = DifferenceArea(g, ours, expected, tolerance, gridSize);
        expect(difference <= tolerance, what + "area of the difference from GEOS " + std::to_string(difference));

        // Membership of sample points away from the boundary.
        const GEOSPreparedGeometry* prepared = GEOSPrepare_r(g.h, expected);
        GEOSGeometry* boundary = GEOSBoundary_r(g.h, expected);
        const GEOSPreparedGeometry* preparedBoundary = boundary ? GEOSPrepare_r(g.h, boundary) : nullptr;
        std::uniform_real_distribution<double> ux(bound.left, bound.right), uy(bound.top, bound.bottom);
        int disagreements = 0;
        for (int k = 0; k < samples; ++k) {
            const double x = ux(rng), y = uy(rng);
            GEOSGeometry* pt = GEOSGeom_createPointFromXY_r(g.h, x, y);
            double distance = 1.0;
            if (preparedBoundary)
                GEOSPreparedDistance_r(g.h, preparedBoundary, pt, &distance);
            if (distance >= away) {
                const int inside = GEOSPreparedContains_r(g.h, prepared, pt) == 1 ? 1 : 0;
                if (r.PointBelongRegion(x, y) != inside)
                    ++disagreements;
            }
            g.Destroy(pt);
        }
        expect(disagreements == 0, what + std::to_string(disagreements) + " sample points on the wrong side");
        if (preparedBoundary)
            GEOSPreparedGeom_destroy_r(g.h, preparedBoundary);
        if (boundary)
            g.Destroy(boundary);
        GEOSPreparedGeom_destroy_r(g.h, prepared);
        g.Destroy(ours);
        g.Destroy(expected);
    }
    g.Destroy(ga);
    g.Destroy(gb);
    if (failures)
        ADD_FAILURE() << "Keep this pair as a fixed case in tests/core/data/RegionPairs.txt:\n" << PairText(pair);
    return true;
}

}  // namespace

TEST(RegionBooleanPeer, FixedPairsAgreeWithGeos)
{
    Geos g;
    std::mt19937 rng(77);
    for (const Pair& pair : HandMadePairs())
        EXPECT_TRUE(CheckPair(g, pair, rng, 200)) << pair.name << ": an operand GEOS calls invalid";
    const std::vector<Pair> recorded = RecordedPairs();
    EXPECT_FALSE(recorded.empty());
    for (const Pair& pair : recorded)
        EXPECT_TRUE(CheckPair(g, pair, rng, 200)) << pair.name << ": an operand GEOS calls invalid";
}

// A few seeds in CI, one test each so that they run side by side; every seed finds other
// corners of the shapes.
class RegionBooleanSweep : public testing::TestWithParam<uint32_t> {};

TEST_P(RegionBooleanSweep, RandomPairsAgreeWithGeos)
{
    Geos g;
    std::mt19937 rng(78);
    int checked = 0, skipped = 0;
    for (const Pair& pair : RandomPairs(GetParam(), SweepPairs(24), SweepSpikes(1500)))
        (CheckPair(g, pair, rng, 50) ? checked : skipped) += 1;
    // Rings that touch themselves are rare: the sweep still checks nearly every pair.
    EXPECT_LE(skipped * 20, checked + skipped) << skipped << " of " << checked + skipped << " pairs skipped";
}

INSTANTIATE_TEST_SUITE_P(Seeds, RegionBooleanSweep, testing::ValuesIn(SweepSeeds({20240611, 1, 2})),
                         [](const testing::TestParamInfo<uint32_t>& info) { return "seed" + std::to_string(info.param); });

namespace {

// Two stars of n spiky vertices each (radii 60 to 100), the second around (40, 20): their outlines
// cross thousands of times, many of them at nearly parallel edges.
Pair SpikyStars(int n, uint32_t seedA, uint32_t seedB, double scale)
{
    std::mt19937 ra(seedA), rb(seedB);
    Pair p{"stars of " + std::to_string(n) + ", seeds " + std::to_string(seedA) + " and " + std::to_string(seedB) +
               ", scale " + std::to_string(scale),
           {Shape{{StarRing(ra, n, 0, 0, 60, 100)}}}, {Shape{{StarRing(rb, n, 40, 20, 60, 100)}}}};
    for (std::vector<Shape>* side : {&p.a, &p.b})
        for (tagOV_POINT3DD& q : side->front().rings.front()) {
            q.x *= scale;
            q.y *= scale;
        }
    return p;
}

}  // namespace

// Stars of thousands of spikes: the pieces where spikes cross are far smaller than any fixed
// share of the extent, and spikes run through each other's tips. The combinations must
// account for every piece: the intersection and the difference make up the first operand and
// the union is both less the intersection, to a part in 10^9 of the extent's area; and the
// union's area is GEOS's. (The peer's full check of a result of this size is slow without
// optimisation; the sweep checks such stars in full.)
TEST(RegionBooleanPeer, ThousandsOfSpikesAccountForEveryPiece)
{
    const Pair pair = SpikyStars(5000, 38, 39, 1.0);
    const COV_RegionCmx a = ToRegion(pair.a), b = ToRegion(pair.b);
    COV_RegionCmx both(a), onlyA(a), either(a);
    both.Add(&b, COV_RegionCmx::kIntersection);
    onlyA.Add(&b, COV_RegionCmx::kDifference);
    either.Add(&b, COV_RegionCmx::kUnion);
    COV_RectD bound;
    bound.UnionRect(*a.GetBoundRect(), *b.GetBoundRect());
    const double tolerance = 1e-9 * bound.Width() * bound.Height();
    EXPECT_NEAR(FlagArea(both) + FlagArea(onlyA), FlagArea(a), tolerance);
    EXPECT_NEAR(FlagArea(either), FlagArea(a) + FlagArea(b) - FlagArea(both), tolerance);

    Geos g;
    GEOSGeometry* ga = g.Multi(pair.a);
    GEOSGeometry* gb = g.Multi(pair.b);
    GEOSGeometry* united = GEOSUnion_r(g.h, ga, gb);
    ASSERT_NE(united, nullptr);
    EXPECT_NEAR(FlagArea(either), g.Area(united), 1e-6 * bound.Width() * bound.Height());
    g.Destroy(united);
    g.Destroy(ga);
    g.Destroy(gb);
}

// The same pair of stars scaled by powers of two: every coordinate scales exactly, so the
// results must be GEOS's at every scale.
TEST(RegionBooleanPeer, ScaledStarsAgreeWithGeos)
{
    Geos g;
    std::mt19937 rng(80);
    for (int e = -20; e <= 20; e += 4) {
        SCOPED_TRACE("scale 2^" + std::to_string(e));
        EXPECT_TRUE(CheckPair(g, SpikyStars(1000, 1, 2, std::ldexp(1.0, e)), rng, 200));
    }
}

// Stars of 2000 spikes: a small hole of the union touches a contour of the intersection at a
// point of which each holds its own copy, the contour's short edge there running on along the
// line of the hole's next edge. The symmetric difference lost the hole.
TEST(RegionBooleanPeer, SpikyStarsKeepTheHoleOfTheSymmetricDifference)
{
    Geos g;
    std::mt19937 rng(81);
    EXPECT_TRUE(CheckPair(g, SpikyStars(2000, 27, 28, 1.0), rng, 50));
}
