// Boolean combination of regions against GEOS: seeded random pairs (stars, holes, shapes on a
// grid, shapes sharing edges in the same and in the opposite sense, multi-part shapes) and the
// hand-made degenerate pairs.

#include <gtest/gtest.h>

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "RegionPeerSupport.h"

using namespace regionpeer;

namespace {

struct Pair {
    std::string name;
    std::vector<Shape> a;
    std::vector<Shape> b;
};

Ring Perturbed(std::mt19937& rng, const Ring& r, double cx, double cy, double share)
{
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Ring out = r;
    for (tagOV_POINT3DD& p : out) {
        if (u(rng) < share)
            continue;
        const double f = 0.8 + 0.4 * u(rng);
        p.x = cx + (p.x - cx) * f;
        p.y = cy + (p.y - cy) * f;
    }
    return out;
}

std::vector<Pair> MakePairs()
{
    std::vector<Pair> pairs;
    auto square = [](double l, double t, double r, double b) { return std::vector<Shape>{Shape{{RectRing(l, t, r, b)}}}; };
    pairs.push_back({"equal squares", square(0, 0, 10, 10), square(0, 0, 10, 10)});
    pairs.push_back({"square inside square", square(0, 0, 10, 10), square(2, 2, 8, 8)});
    pairs.push_back({"half a shared edge", square(0, 0, 10, 10), square(10, 5, 20, 15)});
    pairs.push_back({"a whole shared edge", square(0, 0, 10, 10), square(10, 0, 20, 10)});
    pairs.push_back({"overlapping squares", square(0, 0, 10, 10), square(5, 5, 15, 15)});
    pairs.push_back({"apart", square(0, 0, 10, 10), square(20, 20, 30, 30)});
    pairs.push_back({"corner to corner", square(0, 0, 10, 10), square(10, 10, 20, 20)});
    pairs.push_back({"tiny contour in a large one", square(0, 0, 1000, 1000), square(500, 500, 500.05, 500.05)});
    pairs.push_back({"crossing at a vertex of both", square(0, 0, 10, 10),
                     {Shape{{Ring{{10, 10, 0}, {12, 20, 0}, {-5, 20, 0}, {-5, 5, 0}}}}}});
    pairs.push_back({"plus sign", square(0, 4, 10, 6), square(4, 0, 6, 10)});
    pairs.push_back({"square with hole against a bar",
                     {Shape{{RectRing(0, 0, 10, 10), RectRing(3, 3, 7, 7)}}}, square(-1, 4, 11, 6)});
    pairs.push_back({"hole edge shared", {Shape{{RectRing(0, 0, 10, 10), RectRing(3, 3, 7, 7)}}}, square(3, 3, 7, 7)});

    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> count(5, 200);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 200; ++i) {
        const int kind = i % 8;
        const int na = count(rng), nb = count(rng);
        const double ox = 30 * (u(rng) - 0.5), oy = 30 * (u(rng) - 0.5);
        Pair p;
        p.name = "random " + std::to_string(i) + " kind " + std::to_string(kind);
        switch (kind) {
        case 0:   // two stars
            p.a = {Shape{{StarRing(rng, na, 0, 0, 20, 50)}}};
            p.b = {Shape{{StarRing(rng, nb, ox, oy, 20, 50)}}};
            break;
        case 1: {   // a star with a hole against a star
            Shape a{{StarRing(rng, na, 0, 0, 30, 50), StarRing(rng, std::max(5, na / 3), 0, 0, 3, 8)}};
            p.a = {a};
            p.b = {Shape{{StarRing(rng, nb, ox, oy, 10, 30)}}};
            break;
        }
        case 2:   // stars on a grid: shared vertices and collinear edges
            p.a = {Shape{{StarRing(rng, std::min(na, 40), 0, 0, 10, 30, 2.0)}}};
            p.b = {Shape{{StarRing(rng, std::min(nb, 40), std::round(ox / 2) * 2, std::round(oy / 2) * 2, 10, 30, 2.0)}}};
            break;
        case 3: {   // the same outline with some vertices moved: edges shared in the same sense
            Ring a = StarRing(rng, na, 0, 0, 20, 50);
            p.a = {Shape{{a}}};
            p.b = {Shape{{Perturbed(rng, a, 0, 0, 0.6)}}};
            break;
        }
        case 4: {   // as 3, the second outline running the other way round
            Ring a = StarRing(rng, na, 0, 0, 20, 50);
            Ring b = Perturbed(rng, a, 0, 0, 0.6);
            std::reverse(b.begin(), b.end());
            p.a = {Shape{{a}}};
            p.b = {Shape{{b}}};
            break;
        }
        case 5: {   // two disjoint parts against one star across both
            p.a = {Shape{{StarRing(rng, na / 2 + 3, -30, 0, 10, 20)}}, Shape{{StarRing(rng, na / 2 + 3, 30, 0, 10, 20)}}};
            p.b = {Shape{{StarRing(rng, nb, oy, 0, 25, 40)}}};
            break;
        }
        case 6: {   // holes in both
            p.a = {Shape{{StarRing(rng, na, 0, 0, 30, 50), StarRing(rng, 7, 0, 0, 5, 8)}}};
            p.b = {Shape{{StarRing(rng, nb, ox, oy, 30, 50), StarRing(rng, 9, ox, oy, 4, 8)}}};
            break;
        }
        default: {   // a star and a grid rectangle whose edges touch the star's grid vertices
            p.a = {Shape{{StarRing(rng, std::min(na, 30), 0, 0, 10, 30, 2.0)}}};
            const double l = std::round(ox / 2) * 2, t = std::round(oy / 2) * 2;
            p.b = {Shape{{RectRing(l - 20, t - 10, l + 10, t + 20)}}};
            break;
        }
        }
        pairs.push_back(std::move(p));
    }
    return pairs;
}

// Sample points per result; the membership test is the slow part under the sanitizers.
constexpr int kSamples = 200;

const char* TypeName(int type)
{
    static const char* names[] = {"replace", "intersection", "difference", "union", "symmetric difference"};
    return names[type];
}

}  // namespace

TEST(RegionBooleanPeer, AgreesWithGeos)
{
    Geos g;
    std::mt19937 rng(77);
    const std::vector<Pair> pairs = MakePairs();
    for (const Pair& pair : pairs) {
        GEOSGeometry* ga = g.Multi(pair.a);
        GEOSGeometry* gb = g.Multi(pair.b);
        const COV_RegionCmx a = ToRegion(pair.a);
        const COV_RegionCmx b = ToRegion(pair.b);
        COV_RectD bound;
        bound.UnionRect(*a.GetBoundRect(), *b.GetBoundRect());
        const double boundArea = bound.Width() * bound.Height();
        for (int type = 1; type <= 4; ++type) {
            SCOPED_TRACE(pair.name + ", " + TypeName(type));
            COV_RegionCmx r(a);
            r.Add(&b, type);
            GEOSGeometry* expected = nullptr;
            switch (type) {
            case 1: expected = GEOSIntersection_r(g.h, ga, gb); break;
            case 2: expected = GEOSDifference_r(g.h, ga, gb); break;
            case 3: expected = GEOSUnion_r(g.h, ga, gb); break;
            default: expected = GEOSSymDifference_r(g.h, ga, gb); break;
            }
            ASSERT_NE(expected, nullptr);
            GEOSGeometry* ours = g.EvenOdd(r);
            ASSERT_NE(ours, nullptr);
            const double tolerance = 1e-6 * boundArea;
            EXPECT_NEAR(g.Area(ours), g.Area(expected), tolerance);
            GEOSGeometry* diff = GEOSSymDifference_r(g.h, ours, expected);
            ASSERT_NE(diff, nullptr);
            EXPECT_LE(g.Area(diff), tolerance);
            g.Destroy(diff);

            // Membership of sample points away from the boundary.
            const GEOSPreparedGeometry* prepared = GEOSPrepare_r(g.h, expected);
            GEOSGeometry* boundary = GEOSBoundary_r(g.h, expected);
            const GEOSPreparedGeometry* preparedBoundary = boundary ? GEOSPrepare_r(g.h, boundary) : nullptr;
            std::uniform_real_distribution<double> ux(bound.left, bound.right), uy(bound.top, bound.bottom);
            int disagreements = 0;
            for (int k = 0; k < kSamples; ++k) {
                const double x = ux(rng), y = uy(rng);
                GEOSGeometry* pt = GEOSGeom_createPointFromXY_r(g.h, x, y);
                double distance = 1.0;
                if (preparedBoundary)
                    GEOSPreparedDistance_r(g.h, preparedBoundary, pt, &distance);
                if (distance >= 1e-7) {
                    const int inside = GEOSPreparedContains_r(g.h, prepared, pt) == 1 ? 1 : 0;
                    if (r.PointBelongRegion(x, y) != inside)
                        ++disagreements;
                }
                g.Destroy(pt);
            }
            EXPECT_EQ(disagreements, 0);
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
    }
}
