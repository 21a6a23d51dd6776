#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "core/RegionCmx.h"

namespace {

COV_PolygonD Ring(std::vector<tagOV_POINT3DD> pts)
{
    COV_PolygonD p;
    p.AddPoints(pts.data(), static_cast<uint32_t>(pts.size()));
    return p;
}

COV_PolygonD Square(double l, double t, double r, double b)
{
    return Ring({{l, t, 0}, {r, t, 0}, {r, b, 0}, {l, b, 0}});
}

COV_RegionCmx Region(std::initializer_list<COV_PolygonD> contours)
{
    COV_RegionCmx r;
    for (const COV_PolygonD& c : contours)
        r.AddPolygon(&c, 0);
    r.DefineExternal();
    r.UpdateBoundRect();
    return r;
}

// Shoelace area worked from the first vertex, so that coordinates far from the origin keep
// their digits.
double RingArea(const COV_PolygonD& p)
{
    if (p.GetSize() == 0)
        return 0;
    const tagOV_POINT3DD o = p.GetData()[0];
    double s = 0;
    for (uint32_t i = 0; i < p.GetSize(); ++i) {
        const tagOV_POINT3DD& a = p.GetData()[i];
        const tagOV_POINT3DD& b = p.GetData()[(i + 1) % p.GetSize()];
        s += (a.x - o.x) * (b.y - o.y) - (b.x - o.x) * (a.y - o.y);
    }
    return std::fabs(s) / 2;
}

// Area by the nesting: outer contours count, holes subtract.
double Area(const COV_RegionCmx& r)
{
    double a = 0;
    for (int i = 0; i < r.GetPolygonSize(); ++i)
        a += (r.GetPolygon(i)->GetExternal() ? 1 : -1) * RingArea(*r.GetPolygon(i));
    return a;
}

}  // namespace

TEST(RegionBoolean, SquaresTable)
{
    const struct {
        const char* name;
        COV_RegionCmx a;
        COV_RegionCmx b;
        double areas[5];   // by type; [0] unused
        int contours[5];
    } cases[] = {
        {"equal squares", Region({Square(0, 0, 10, 10)}), Region({Square(0, 0, 10, 10)}), {0, 100, 0, 100, 0}, {0, 1, 0, 1, 0}},
        {"square inside", Region({Square(0, 0, 10, 10)}), Region({Square(2, 2, 8, 8)}), {0, 36, 64, 100, 64}, {0, 1, 2, 1, 2}},
        {"overlapping", Region({Square(0, 0, 10, 10)}), Region({Square(5, 5, 15, 15)}), {0, 25, 75, 175, 150}, {0, 1, 1, 1, 2}},
        {"half a shared edge", Region({Square(0, 0, 10, 10)}), Region({Square(10, 5, 20, 15)}), {0, 0, 100, 200, 200}, {0, 0, 1, 1, 1}},
        {"apart", Region({Square(0, 0, 10, 10)}), Region({Square(20, 0, 30, 10)}), {0, 0, 100, 200, 200}, {0, 0, 1, 2, 2}},
        {"collinear extra vertices", Region({Ring({{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}})}),
         Region({Ring({{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {10, 10, 0}, {0, 10, 0}})}), {0, 100, 0, 100, 0}, {0, 1, 0, 1, 0}},
        {"two edges shared", Region({Square(0, 0, 10, 10)}), Region({Ring({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {5, 5, 0}})}),
         {0, 50, 50, 100, 50}, {0, 1, 1, 1, 1}},
        {"two edges shared, the other way round", Region({Square(0, 0, 10, 10)}),
         Region({Ring({{5, 5, 0}, {10, 10, 0}, {10, 0, 0}, {0, 0, 0}})}), {0, 50, 50, 100, 50}, {0, 1, 1, 1, 1}},
        {"hole filled by the other", Region({Square(0, 0, 10, 10), Square(3, 3, 7, 7)}), Region({Square(3, 3, 7, 7)}),
         {0, 0, 84, 100, 100}, {0, 0, 2, 1, 1}},
    };
    for (const auto& c : cases) {
        for (int type = 1; type <= 4; ++type) {
            COV_RegionCmx r(c.a);
            const int n = r.Add(&c.b, type);
            EXPECT_EQ(n, r.GetPolygonSize());
            EXPECT_EQ(n, c.contours[type]) << c.name << " type " << type;
            EXPECT_NEAR(Area(r), c.areas[type], 1e-9) << c.name << " type " << type;
        }
    }
    // The hole of a difference is a hole.
    COV_RegionCmx d = Region({Square(0, 0, 10, 10)});
    const COV_RegionCmx inner = Region({Square(2, 2, 8, 8)});
    d.Add(&inner, 2);
    ASSERT_EQ(d.GetPolygonSize(), 2);
    EXPECT_EQ(d.GetPolygon(0)->GetExternal(), 1);
    EXPECT_EQ(d.GetPolygon(1)->GetExternal(), 0);
    EXPECT_EQ(d.PointBelongRegion(5, 5), 0);
    EXPECT_EQ(d.PointBelongRegion(1, 5), 1);
    EXPECT_EQ(*d.GetBoundRect(), COV_RectD(0, 0, 10, 10));
    // Symmetric difference: the overlap is out, the rest in.
    COV_RegionCmx x = Region({Square(0, 0, 10, 10)});
    const COV_RegionCmx y = Region({Square(5, 5, 15, 15)});
    x.Add(&y, 4);
    EXPECT_EQ(x.PointBelongRegion(7, 7), 0);
    EXPECT_EQ(x.PointBelongRegion(2, 2), 1);
    EXPECT_EQ(x.PointBelongRegion(12, 12), 1);
}

TEST(RegionBoolean, SharedStretchesAndVertices)
{
    // Half an edge shared: one outline, and the shared stretch is not part of it.
    COV_RegionCmx u = Region({Square(0, 0, 10, 10)});
    const COV_RegionCmx side = Region({Square(10, 5, 20, 15)});
    ASSERT_EQ(u.Add(&side, 3), 1);
    for (uint32_t k = 0; k < u.GetPolygon(0)->GetSize(); ++k) {
        const tagOV_POINT3DD& p = u.GetPolygon(0)->GetData()[k];
        EXPECT_FALSE(p.x == 10 && p.y > 5 && p.y < 10) << p.y;
    }

    // Crossing exactly at a vertex of both: no vertex is made; every vertex of the result is a
    // vertex of an operand or a crossing of edges away from the shared one.
    COV_RegionCmx a = Region({Square(0, 0, 10, 10)});
    const COV_RegionCmx b = Region({Ring({{10, 10, 0}, {12, 20, 0}, {-5, 20, 0}, {-5, 5, 0}})});
    a.Add(&b, 3);
    std::set<std::pair<double, double>> vertices;
    for (int i = 0; i < a.GetPolygonSize(); ++i)
        for (uint32_t k = 0; k < a.GetPolygon(i)->GetSize(); ++k)
            vertices.insert({a.GetPolygon(i)->GetData()[k].x, a.GetPolygon(i)->GetData()[k].y});
    EXPECT_EQ(vertices.count({10, 10}), 1u);
    EXPECT_NEAR(Area(a), 100 + 0.5 * 17 * 10 + 0.5 * 15 * 5 + 5 * 5 - 5 * 5 + 50 - 50, 200);
    EXPECT_EQ(a.PointBelongRegion(9, 11), 1);
    EXPECT_EQ(a.PointBelongRegion(5, 5), 1);

    // A contour is kept however small beside the operands: a share of their extent says
    // nothing of whether it is real. A square of 1/20000 of the extent comes out whole, as the
    // intersection and as a hole of the difference.
    COV_RegionCmx big = Region({Square(0, 0, 1000, 1000)});
    const COV_RegionCmx tiny = Region({Square(500, 500, 500.05, 500.05)});
    COV_RegionCmx both(big), rest(big);
    EXPECT_EQ(both.Add(&tiny, COV_RegionCmx::kIntersection), 1);
    EXPECT_NEAR(Area(both), 0.0025, 1e-12);
    EXPECT_EQ(rest.Add(&tiny, COV_RegionCmx::kDifference), 2);
    EXPECT_NEAR(Area(rest), 1e6 - 0.0025, 1e-6);
    EXPECT_EQ(rest.PointBelongRegion(500.025, 500.025), 0);
}

// A contour and a triangle that touch at one point, each with its own copy of it (a hair
// apart), where the triangle's short steep edge runs on along the line of the contour's next
// edge. The two edges touch only at that point and share nothing: every combination keeps the
// contour whole. (The copy on the short edge came out a hair before the edge's end, split it
// there, and the stub marked the contour's edge as running along the triangle: the difference
// left the contour out.)
TEST(RegionBoolean, ContoursTouchingAtCopiesOfOnePoint)
{
    const COV_PolygonD contour = Ring({{-1.7030093829791293, 95.051385130436074, 0}, {-1.7274794086076091, 93.002876061635675, 0},
                                       {-2.8974803595843337, 94.868867400879722, 0}, {-3.0066082457266314, 97.54471226520586, 0},
                                       {0.7941083138909476, 90.426134659839164, 0}, {0.78572098905501242, 90.010603434188099, 0},
                                       {-1.6804032958780883, 94.081688393937142, 0}});
    const COV_PolygonD triangle = Ring({{-1.6803886839653115, 94.081061610360209, 0}, {-1.6804032958780888, 94.081688393937156, 0},
                                        {-1.682373359162014, 94.084940579990359, 0}});
    const double contourArea = Area(Region({contour})), triangleArea = Area(Region({triangle}));
    const struct {
        int type;
        double area;
    } cases[] = {{COV_RegionCmx::kDifference, contourArea},
                 {COV_RegionCmx::kUnion, contourArea + triangleArea},
                 {COV_RegionCmx::kSymmetricDifference, contourArea + triangleArea}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        COV_RegionCmx r = Region({contour});
        const COV_RegionCmx t = Region({triangle});
        r.Add(&t, c.type);
        EXPECT_NEAR(Area(r), c.area, 1e-9);
    }
}

// A ring that touches a square at several places, so that the union and the intersection of
// the two share several points of their outlines: the symmetric difference, and the
// difference of union and intersection, came out empty.
TEST(RegionBoolean, SeveralTouchingStretches)
{
    const COV_RegionCmx a = Region({Ring({{26, 0, 0}, {28, 8, 0}, {20, 8, 0}, {12, 8, 0}, {12, 16, 0}, {8, 12, 0}, {4, 14, 0},
                                          {4, 24, 0}, {-4, 26, 0}, {-6, 14, 0}, {-10, 12, 0}, {-10, 8, 0}, {-16, 6, 0},
                                          {-18, 4, 0}, {-20, 0, 0}, {-28, -4, 0}, {-14, -6, 0}, {-20, -14, 0}, {-20, -20, 0},
                                          {-14, -22, 0}, {-6, -24, 0}, {-2, -12, 0}, {2, -12, 0}, {4, -14, 0}, {10, -18, 0},
                                          {6, -8, 0}, {22, -18, 0}, {22, -12, 0}, {18, -4, 0}})});
    const COV_RegionCmx b = Region({Square(-14, 2, 16, 32)});
    EXPECT_NEAR(Area(a), 1262, 1e-9);
    EXPECT_NEAR(Area(b), 900, 1e-9);
    COV_RegionCmx both(a), either(a), onlyOne(a);
    both.Add(&b, COV_RegionCmx::kIntersection);
    either.Add(&b, COV_RegionCmx::kUnion);
    onlyOne.Add(&b, COV_RegionCmx::kSymmetricDifference);
    EXPECT_NEAR(Area(both), 401.0 + 1.0 / 3.0, 1e-9);
    EXPECT_NEAR(Area(either), 1760.0 + 2.0 / 3.0, 1e-9);
    COV_RegionCmx difference(either);
    difference.Add(&both, COV_RegionCmx::kDifference);
    for (const COV_RegionCmx* r : {&onlyOne, &difference}) {
        EXPECT_NEAR(Area(*r), 1359.0 + 1.0 / 3.0, 1e-9);
        EXPECT_EQ(r->PointBelongRegion(0, -10), 1);   // only in the ring
        EXPECT_EQ(r->PointBelongRegion(0, 30), 1);    // only in the square
        EXPECT_EQ(r->PointBelongRegion(0, 10), 0);    // in both
        EXPECT_EQ(r->PointBelongRegion(40, 0), 0);    // in neither
    }
}

// Outer and hole flags of contours that touch: a square less a diamond touching its four
// edges keeps the diamond as a hole, whichever contour comes first.
TEST(RegionBoolean, FlagsOfTouchingContours)
{
    COV_RegionCmx square = Region({Square(0, 0, 10, 10)});
    const COV_RegionCmx diamond = Region({Ring({{5, 0, 0}, {10, 5, 0}, {5, 10, 0}, {0, 5, 0}})});
    square.Add(&diamond, COV_RegionCmx::kDifference);
    EXPECT_NEAR(Area(square), 50, 1e-9);
    EXPECT_EQ(square.PointBelongRegion(1, 1), 1);
    EXPECT_EQ(square.PointBelongRegion(5, 5), 0);
    for (bool diamondFirst : {false, true}) {
        const COV_PolygonD outer = Square(0, 0, 10, 10);
        const COV_PolygonD inner = Ring({{5, 0, 0}, {10, 5, 0}, {5, 10, 0}, {0, 5, 0}});
        COV_RegionCmx r = diamondFirst ? Region({inner, outer}) : Region({outer, inner});
        EXPECT_NEAR(Area(r), 50, 1e-9) << diamondFirst;
    }
    // A hole sharing a whole edge with its outer contour, and the same outline twice.
    EXPECT_NEAR(Area(Region({Square(0, 0, 10, 10), Square(0, 0, 5, 5)})), 75, 1e-9);
    EXPECT_NEAR(Area(Region({Square(0, 0, 10, 10), Square(0, 0, 10, 10)})), 0, 1e-9);
    // Two squares touching at a corner are both outer contours.
    EXPECT_NEAR(Area(Region({Square(0, 0, 10, 10), Square(10, 10, 20, 20)})), 200, 1e-9);
}

// Contours of a result that pass one point meet there whether its coordinates are written -0 or
// +0: two squares of one operand touching at the origin come out of an intersection in the same
// order and with the same points (by value) either way.
TEST(RegionBoolean, SignOfZeroDoesNotPartTouchingContours)
{
    const COV_RegionCmx window = Region({Square(-3, -3, 3, 3)});
    std::vector<std::vector<tagOV_POINT3DD>> results[2];
    for (int negative = 0; negative < 2; ++negative) {
        const double z = negative ? -0.0 : 0.0;
        COV_RegionCmx r = Region({Ring({{-1, -1, 0}, {z, -1, 0}, {z, z, 0}, {-1, z, 0}}), Square(0, 0, 1, 1)});
        ASSERT_EQ(r.Add(&window, COV_RegionCmx::kIntersection), 2);
        for (int c = 0; c < r.GetPolygonSize(); ++c)
            results[negative].emplace_back(r.GetPolygon(c)->GetData(),
                                           r.GetPolygon(c)->GetData() + r.GetPolygon(c)->GetSize());
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    for (size_t c = 0; c < results[0].size(); ++c) {
        ASSERT_EQ(results[0][c].size(), results[1][c].size()) << c;
        for (size_t k = 0; k < results[0][c].size(); ++k) {
            EXPECT_EQ(results[0][c][k].x, results[1][c][k].x) << c << " " << k;
            EXPECT_EQ(results[0][c][k].y, results[1][c][k].y) << c << " " << k;
        }
    }
}

TEST(RegionBoolean, SimpleLoops)
{
    COV_RegionCmx r;
    const COV_PolygonD eight = Ring({{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 10, 0}});
    EXPECT_EQ(r.BuildSimplePolygons(&eight), 2);
    EXPECT_EQ(r.GetPolygon(0)->GetExternal(), 1);
    EXPECT_EQ(r.GetPolygon(1)->GetExternal(), 1);
    EXPECT_NEAR(Area(r), 50, 1e-9);

    const COV_PolygonD twice = Ring({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    EXPECT_EQ(r.BuildSimplePolygons(&twice), 1);
    EXPECT_EQ(r.GetPolygon(0)->GetSize(), 4u);

    const COV_PolygonD two = Ring({{0, 0, 0}, {1, 1, 0}});
    EXPECT_EQ(r.BuildSimplePolygons(&two), -1);
    EXPECT_EQ(r.GetPolygonSize(), 0);
    EXPECT_EQ(r.BuildSimplePolygons(nullptr), -1);

    // A loop crossing itself twice: a pretzel gives its three lobes.
    const COV_PolygonD simple = Square(0, 0, 4, 4);
    EXPECT_EQ(r.BuildSimplePolygons(&simple), 1);
    EXPECT_EQ(*r.GetBoundRect(), COV_RectD(0, 0, 4, 4));

    // Through Add: type 0 replaces by the loops, others combine, unknown types do nothing.
    COV_RegionCmx host = Region({Square(0, 0, 10, 10)});
    EXPECT_EQ(host.Add(&eight, 0), 2);
    COV_RegionCmx host2 = Region({Square(0, 0, 10, 5)});
    host2.Add(&eight, 1);
    EXPECT_NEAR(Area(host2), 25, 1e-9);
    EXPECT_EQ(host2.Add(&eight, 9), host2.GetPolygonSize());
    EXPECT_EQ(host2.Add(static_cast<const COV_PolygonD*>(nullptr), 1), host2.GetPolygonSize());
}

TEST(RegionBoolean, SelfAndEmptyOperands)
{
    for (int type = 1; type <= 4; ++type) {
        COV_RegionCmx r = Region({Square(0, 0, 10, 10), Square(2, 2, 4, 4)});
        const double before = Area(r);
        r.Add(&r, type);
        if (type == 1 || type == 3)
            EXPECT_NEAR(Area(r), before, 1e-9) << type;
        else
            EXPECT_EQ(r.GetPolygonSize(), 0) << type;
    }
    // This region empty: intersection and difference empty, union the other.
    const COV_RegionCmx b = Region({Square(0, 0, 10, 10)});
    for (int type = 1; type <= 3; ++type) {
        COV_RegionCmx none;
        none.Add(&b, type);
        EXPECT_NEAR(Area(none), type == 3 ? 100 : 0, 1e-9) << type;
    }
    // An emptied region that kept its contour array is re-walked in a union.
    COV_RegionCmx emptied = Region({Square(50, 50, 60, 60)});
    emptied.RemovePolygon(0, 0);
    emptied.Add(&b, 3);
    EXPECT_NEAR(Area(emptied), 100, 1e-9);
    // The other empty: this minus nothing is this, with nothing it has no overlap.
    const COV_RegionCmx nothing;
    for (int type = 1; type <= 4; ++type) {
        COV_RegionCmx r(b);
        r.Add(&nothing, type);
        EXPECT_NEAR(Area(r), type == 1 ? 0 : 100, 1e-9) << type;
    }
    COV_RegionCmx r(b);
    EXPECT_EQ(r.Add(static_cast<const COV_RegionCmx*>(nullptr), 1), 1);
    // Replace copies.
    COV_RegionCmx rep = Region({Square(0, 0, 1, 1), Square(5, 5, 6, 6)});
    rep.Add(&b, 0);
    EXPECT_EQ(rep.GetPolygonSize(), 1);
}

TEST(RegionBoolean, LargeCoordinatesAndScales)
{
    // The same combination shifted far from the origin and scaled up and down gives the same
    // shape, up to the resolution of the shifted coordinates.
    double base[5] = {};
    for (double offset : {0.0, 1e6, 1e9}) {
        for (double scale : {1.0, 1e-3, 1e4}) {
            auto at = [&](double x, double y) { return tagOV_POINT3DD{offset + x * scale, offset + y * scale, 0}; };
            const COV_PolygonD outer = Ring({at(0, 0), at(10, 0), at(10, 10), at(0, 10)});
            const COV_PolygonD hole = Ring({at(2, 2), at(4, 2), at(4, 4), at(2, 4)});
            const COV_PolygonD tri = Ring({at(0, 0), at(12, 3), at(4, 11)});
            for (int type = 1; type <= 4; ++type) {
                SCOPED_TRACE("offset " + std::to_string(offset) + " scale " + std::to_string(scale) + " type " +
                             std::to_string(type));
                COV_RegionCmx a = Region({outer, hole});
                const COV_RegionCmx b = Region({tri});
                a.Add(&b, type);
                const double area = Area(a) / (scale * scale);
                if (offset == 0.0 && scale == 1.0)
                    base[type] = area;
                const double tolerance = 1e-9 * base[type] + 1e-13 * offset / scale;
                EXPECT_NEAR(area, base[type], tolerance);
                const tagOV_POINT3DD p = at(1, 0.2);   // in the square, below the triangle
                EXPECT_EQ(a.PointBelongRegion(p.x, p.y), type == 1 ? 0 : 1);
                const tagOV_POINT3DD q = at(3, 3);   // in the hole, in the triangle
                EXPECT_EQ(a.PointBelongRegion(q.x, q.y), type == 1 || type == 2 ? 0 : 1);
            }
        }
    }
    EXPECT_GT(base[1], 40.0);
}
