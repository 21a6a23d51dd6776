#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/PolygonD.h"
#include "core/PolygonRecord.h"
#include "core/RgnD.h"
#include "core/VectorInt.h"

namespace {

tagOV_POINT3DD P(double x, double y, double z = 0.0)
{
    return tagOV_POINT3DD{x, y, z};
}

COV_PolygonD Make(std::initializer_list<tagOV_POINT3DD> pts)
{
    COV_PolygonD p;
    std::vector<tagOV_POINT3DD> v(pts);
    p.AddPoints(v.data(), static_cast<uint32_t>(v.size()));
    return p;
}

std::vector<tagOV_POINT3DD> Points(const COV_PolygonD& p)
{
    return std::vector<tagOV_POINT3DD>(p.GetData(), p.GetData() + p.GetSize());
}

void ExpectPoints(const COV_PolygonD& p, std::initializer_list<tagOV_POINT3DD> expected, double tol = 0.0)
{
    ASSERT_EQ(p.GetSize(), expected.size());
    size_t i = 0;
    for (const tagOV_POINT3DD& e : expected) {
        EXPECT_NEAR(p.GetData()[i].x, e.x, tol) << "point " << i;
        EXPECT_NEAR(p.GetData()[i].y, e.y, tol) << "point " << i;
        ++i;
    }
}

double ShoelaceArea(const COV_PolygonD& p)
{
    double s = 0;
    for (uint32_t i = 0; i < p.GetSize(); ++i) {
        const tagOV_POINT3DD& a = p.GetData()[i];
        const tagOV_POINT3DD& b = p.GetData()[(i + 1) % p.GetSize()];
        s += a.x * b.y - b.x * a.y;
    }
    return s / 2;
}

}  // namespace

TEST(Polygon, DirectionFollowsTheTurns)
{
    COV_PolygonD square = Make({P(0, 0), P(1, 0), P(1, 1), P(0, 1)});
    EXPECT_EQ(square.DirectionPolygon(), 1);
    EXPECT_EQ(square.GetDirection(), 1);
    COV_PolygonD reversed = Make({P(0, 1), P(1, 1), P(1, 0), P(0, 0)});
    EXPECT_EQ(reversed.DirectionPolygon(), -1);
    // Repeated points are passed over; a concave outline keeps its sense.
    COV_PolygonD repeated = Make({P(0, 0), P(0, 0), P(4, 0), P(4, 4), P(4, 4), P(2, 1), P(0, 4)});
    EXPECT_EQ(repeated.DirectionPolygon(), 1);
    // Two distinct points leave no corner to turn at.
    COV_PolygonD flat = Make({P(0, 0), P(0, 0), P(1, 1), P(1, 1)});
    EXPECT_EQ(flat.DirectionPolygon(), 0);
    COV_PolygonD two = Make({P(0, 0), P(1, 1)});
    EXPECT_EQ(two.DirectionPolygon(), 0);
}

TEST(Polygon, InsideAndOnTheOutline)
{
    COV_PolygonD square = Make({P(0, 0), P(1, 0), P(1, 1), P(0, 1)});
    EXPECT_EQ(square.PointBelongPolygon(0.5, 0.5, 1), 1);
    EXPECT_EQ(square.PointBelongPolygon(1.5, 0.5, 1), 0);
    const tagPARE in{0.5, 0.5};
    EXPECT_EQ(square.PointBelongPolygon(&in, 0), 1);
    square.SetExternal(0);
    EXPECT_EQ(square.PointBelongPolygon(0.5, 0.5, 1), 0);   // a hole honoured
    EXPECT_EQ(square.PointBelongPolygon(0.5, 0.5, 0), 1);
    EXPECT_EQ(square.PointBelongPolygon(1.5, 0.5, 1), 1);
    square.SetExternal(1);

    const struct {
        double x, y;
        int expected;
    } cases[] = {
        {0.5, 0.0, 2}, {1.0, 0.5, 2}, {0.5, 1.0, 2}, {0.0, 0.5, 2},   // each side
        {0.5, 0.005, 2},                                              // within the tolerance
        {0.5, 0.5, 1}, {0.5, -0.5, 0}, {2.0, 0.5, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(square.PointLaysOnPolygon(c.x, c.y, 1, 0.01), c.expected) << c.x << ", " << c.y;
    const tagOV_POINT3DD onEdge = P(0.5, 0);
    EXPECT_EQ(square.PointLaysOnPolygon(&onEdge, 1, 0.01), 2);

    // Every corner is on the outline, the lowest one of a diamond too.
    COV_PolygonD diamond = Make({P(5, 0), P(10, 5), P(5, 10), P(0, 5)});
    for (const tagOV_POINT3DD& corner : {P(5, 0), P(10, 5), P(5, 10), P(0, 5)})
        EXPECT_EQ(diamond.PointLaysOnPolygon(&corner, 0, 1e-10), 2) << corner.x << ", " << corner.y;

    // An edge too flat for the tolerance that still passes the point's height counts like any
    // other (the outline comes down from (6, 5) just below 5 and goes up at x = 4); a point
    // far out on that edge's line is not on it.
    const double e = 1e-12;
    COV_PolygonD step = Make({P(0, 0), P(10, 0), P(10, 5), P(6, 5), P(4, 5 - e), P(4, 10), P(0, 10)});
    const struct {
        double x, y;
        int expected;
    } flat[] = {{2, 5, 1}, {8, 5, 2}, {5, 5, 2}, {-3, 5, 0}, {12, 5, 0}};
    for (const auto& c : flat) {
        EXPECT_EQ(step.PointLaysOnPolygon(c.x, c.y, 0, 1e-10), c.expected) << c.x << ", " << c.y;
        if (c.expected != 2) {
            EXPECT_EQ(step.PointBelongPolygon(c.x, c.y, 0), c.expected) << c.x << ", " << c.y;
        }
    }
}

TEST(Polygon, RectangleEllipseAndArc)
{
    COV_PolygonD r;
    EXPECT_EQ(r.CreateRectPolygon(P(0, 0, 5), P(2, 1, 7)), 1);
    ExpectPoints(r, {P(0, 0), P(2, 0), P(2, 1), P(0, 1)});
    for (const tagOV_POINT3DD& p : Points(r))
        EXPECT_EQ(p.z, 0.0);
    const COV_Rect3DD b = r.GetBoundRect();
    EXPECT_EQ(b, COV_RectD(0, 0, 2, 1));

    COV_PolygonD circle;
    EXPECT_EQ(circle.CreateEllipticPolygon(0, 0, 2, 2), 1);
    EXPECT_EQ(circle.GetSize(), 200u);
    EXPECT_DOUBLE_EQ(circle.GetData()[0].x, 2.0);
    EXPECT_DOUBLE_EQ(circle.GetData()[0].y, 1.0);
    COV_PolygonD ellipse;
    const tagOV_RECTD frame{8, 4, 0, 0};   // normalised first
    EXPECT_EQ(ellipse.CreateEllipticPolygon(&frame), 1);
    EXPECT_EQ(ellipse.GetSize(), 155u);
    for (const tagOV_POINT3DD& p : Points(ellipse))
        EXPECT_NEAR((p.x - 4) * (p.x - 4) / 16 + (p.y - 2) * (p.y - 2) / 4, 1.0, 1e-12);
    EXPECT_NEAR(ellipse.GetBoundRect().left, 0.0, 1e-3);

    COV_PolygonD flat = Make({P(0, 0), P(1, 0), P(1, 1)});
    EXPECT_EQ(flat.CreateEllipticPolygon(0, 0, 2, 0), 0);
    EXPECT_EQ(flat.GetSize(), 0u);

    COV_PolygonD arc;
    const COV_RectD box(0, 0, 4, 2);
    EXPECT_EQ(arc.CreateLineFromArc(&box, CPare(4, 1), CPare(2, 2)), 1);
    ASSERT_EQ(arc.GetSize(), 256u);
    for (const tagOV_POINT3DD& p : Points(arc)) {
        EXPECT_NEAR((p.x - 2) * (p.x - 2) / 4 + (p.y - 1) * (p.y - 1), 1.0, 1e-9);
        EXPECT_GE(p.x, 2.0 - 1e-9);   // a quarter arc from angle 0 to 90 degrees
        EXPECT_GE(p.y, 1.0 - 1e-9);
    }
    EXPECT_NEAR(arc.GetData()[0].x, 4.0, 1e-12);
    EXPECT_GT(arc.GetData()[255].x, 2.0);   // one step short of the end direction
    // A start point at the centre has no direction; the arc still has its 256 points.
    EXPECT_EQ(arc.CreateLineFromArc(&box, CPare(2, 1), CPare(2, 2)), 1);
    EXPECT_EQ(arc.GetSize(), 256u);
    for (const tagOV_POINT3DD& p : Points(arc))
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST(Polygon, EllipseOfAnyFiniteSize)
{
    // The walk along the outline must not depend on the magnitude: scaled by a power of two,
    // the ellipse of axes 4 and 2 keeps its 155 points, each scaled exactly, also where the
    // squares of the axes overflow (above about 1e154).
    COV_PolygonD unit;
    ASSERT_EQ(unit.CreateEllipticPolygon(0, 0, 8, 4), 1);
    for (int e : {3, 520, 1000}) {
        SCOPED_TRACE(e);
        COV_PolygonD big;
        ASSERT_EQ(big.CreateEllipticPolygon(0, 0, std::ldexp(8.0, e), std::ldexp(4.0, e)), 1);
        ASSERT_EQ(big.GetSize(), unit.GetSize());
        for (uint32_t i = 0; i < unit.GetSize(); ++i) {
            EXPECT_EQ(big.GetData()[i].x, std::ldexp(unit.GetData()[i].x, e));
            EXPECT_EQ(big.GetData()[i].y, std::ldexp(unit.GetData()[i].y, e));
        }
    }

    // A frame as wide as the doubles reach: its width overflows, its half does not.
    const double m = std::numeric_limits<double>::max();
    COV_PolygonD wide;
    ASSERT_EQ(wide.CreateEllipticPolygon(-m, -m / 4, m, m / 2), 1);
    EXPECT_GT(wide.GetSize(), 100u);
    for (const tagOV_POINT3DD& p : Points(wide))
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    EXPECT_EQ(wide.GetData()[0].x, m);

    // Frames that are not numbers or not finite are refused like an empty one, at once.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const tagOV_RECTD refused[] = {{nan, 0, 4, 2}, {0, nan, 4, 2}, {0, 0, nan, 2}, {0, 0, 4, nan},
                                   {-inf, 0, 4, 2}, {0, 0, inf, 2}, {0, -inf, 4, inf}, {inf, 0, inf, 2}};
    for (const tagOV_RECTD& frame : refused) {
        COV_PolygonD p = Make({P(0, 0), P(1, 0), P(1, 1)});
        EXPECT_EQ(p.CreateEllipticPolygon(&frame), 0);
        EXPECT_EQ(p.GetSize(), 0u);
    }
}

TEST(Polygon, Thinning)
{
    COV_PolygonD p = Make({P(0, 0), P(1, 0), P(2, 0), P(2, 2), P(0, 2)});
    EXPECT_EQ(p.DecreasePoints(1.0), 1);
    ExpectPoints(p, {P(2, 0), P(2, 2), P(0, 2), P(0, 0)});
    EXPECT_EQ(p.GetDirection(), 0);

    // Everything within the tolerance of the first point: nothing is left.
    COV_PolygonD same = Make({P(3, 3), P(3, 3), P(3, 3), P(3, 3)});
    EXPECT_EQ(same.DecreasePoints(1.0), 1);
    EXPECT_EQ(same.GetSize(), 0u);
    EXPECT_EQ(same.GetBoundRect(), COV_RectD());

    // Repeated points collapse, the first and the closing one included; every corner stays once.
    const struct {
        std::vector<tagOV_POINT3DD> in;
    } rings[] = {
        {{P(0, 0), P(0, 0), P(4, 0), P(4, 0), P(4, 4), P(0, 4), P(0, 4)}},
        {{P(0, 0), P(4, 0), P(4, 4), P(0, 4), P(0, 0)}},
        {{P(0, 0), P(4, 0), P(4, 4), P(0, 4), P(0, 0), P(0, 0)}},
    };
    for (const auto& r : rings) {
        COV_PolygonD dup;
        dup.AddPoints(r.in.data(), static_cast<uint32_t>(r.in.size()));
        EXPECT_EQ(dup.DecreasePoints(1.0), 1);
        EXPECT_EQ(dup.GetSize(), 4u);
        EXPECT_DOUBLE_EQ(std::fabs(ShoelaceArea(dup)), 16.0);
    }

    COV_PolygonD two = Make({P(0, 0), P(1, 1)});
    EXPECT_EQ(two.DecreasePoints(), 0);
}

TEST(Polygon, OffsetOutline)
{
    // Counter-clockwise and clockwise squares grow outward by the distance, every corner
    // included; a negative distance shrinks them.
    for (bool ccw : {true, false}) {
        COV_PolygonD sq = ccw ? Make({P(0, 0), P(4, 0), P(4, 4), P(0, 4)}) : Make({P(0, 4), P(4, 4), P(4, 0), P(0, 0)});
        ASSERT_EQ(sq.ChangeVolume(1.0, 1.0), 1);
        ASSERT_EQ(sq.GetSize(), 4u) << ccw;
        sq.UpdateBoundRect();
        EXPECT_NEAR(sq.GetBoundRect().left, -1, 1e-12);
        EXPECT_NEAR(sq.GetBoundRect().top, -1, 1e-12);
        EXPECT_NEAR(sq.GetBoundRect().right, 5, 1e-12);
        EXPECT_NEAR(sq.GetBoundRect().bottom, 5, 1e-12);
        EXPECT_NEAR(std::fabs(ShoelaceArea(sq)), 36.0, 1e-9);

        COV_PolygonD in = ccw ? Make({P(0, 0), P(4, 0), P(4, 4), P(0, 4)}) : Make({P(0, 4), P(4, 4), P(4, 0), P(0, 0)});
        ASSERT_EQ(in.ChangeVolume(-1.0, 1.0), 1);
        EXPECT_NEAR(std::fabs(ShoelaceArea(in)), 4.0, 1e-9);
    }
    // A collinear point is merged; a ring without a sense is left alone.
    COV_PolygonD withMid = Make({P(0, 0), P(2, 0), P(4, 0), P(4, 4), P(0, 4)});
    ASSERT_EQ(withMid.ChangeVolume(0.5, 2.0), 1);
    EXPECT_EQ(withMid.GetSize(), 4u);
    EXPECT_NEAR(std::fabs(ShoelaceArea(withMid)), 36.0, 1e-9);
    COV_PolygonD line = Make({P(0, 0), P(0, 0), P(0, 0)});
    EXPECT_EQ(line.ChangeVolume(1.0, 1.0), 0);
}

TEST(Polygon, Smoothing)
{
    COV_PolygonD sq = Make({P(0, 0), P(10, 0), P(10, 10), P(0, 10)});
    const std::vector<tagOV_POINT3DD> before = Points(sq);
    EXPECT_EQ(sq.SmoothPolygon(0.0), 1);
    EXPECT_EQ(Points(sq).size(), before.size());

    ASSERT_EQ(sq.SmoothPolygon(0.5), 1);
    EXPECT_GT(sq.GetSize(), 4u);
    EXPECT_EQ(sq.GetDirection(), 0);
    // The corners are rounded off inside the old outline, which keeps its extent roughly.
    COV_PolygonD ref = Make({P(0, 0), P(10, 0), P(10, 10), P(0, 10)});
    for (const tagOV_POINT3DD& p : Points(sq)) {
        EXPECT_NE(ref.PointLaysOnPolygon(p.x, p.y, 0, 1e-9), 0);
        EXPECT_EQ(p.z, 0.0);
    }
    const double area = std::fabs(ShoelaceArea(sq));
    EXPECT_LT(area, 100.0);
    EXPECT_GT(area, 60.0);

    COV_PolygonD few = Make({P(0, 0), P(1, 1)});
    EXPECT_EQ(few.SmoothPolygon(0.5), 0);
    COV_PolygonD line = Make({P(0, 0), P(1, 0), P(2, 0)});   // no height to scale by
    EXPECT_EQ(line.SmoothPolygon(0.5), 0);
    EXPECT_EQ(line.GetSize(), 3u);

    // A long run of close points (more than one group can hold) is evaluated without overflow.
    COV_PolygonD dense;
    dense.CreateEllipticPolygon(0, 0, 1000, 1000);
    ASSERT_EQ(dense.SmoothPolygon(3.0), 1);
    for (const tagOV_POINT3DD& p : Points(dense))
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST(Polygon, HitTests)
{
    const COV_PolygonD sq = Make({P(0, 0), P(10, 0), P(10, 10), P(0, 10)});
    COV_Point3DD found;
    int start = 0;
    const COV_Point3DD near(10.05, 9.95, 0);
    EXPECT_EQ(sq.HitTestPoint(&near, 0.1, &start, &found), 1);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(found.x, 10.0);
    start = 3;   // the search starts at the given position
    EXPECT_EQ(sq.HitTestPoint(&near, 0.1, &start, &found), 0);
    EXPECT_EQ(start, 3);
    const CPare exact(0, 10);
    start = -5;
    EXPECT_EQ(sq.HitTestPoint(&exact, 0.0, &start, nullptr), 1);
    EXPECT_EQ(start, 3);

    // Edges in the order closing edge first; the result is the edge's first point.
    const struct {
        double x, y;
        int edge;
        double fx, fy;
    } lines[] = {
        {5, 0.05, 0, 5, 0}, {9.95, 5, 1, 10, 5}, {5, 10.02, 2, 5, 10}, {-0.05, 3, 3, 0, 3},
        {5, 5, -1, 0, 0}, {10.05, 10.05, -1, 0, 0},   // a corner is no edge's inside
    };
    for (const auto& c : lines) {
        COV_Point3DD foot(0, 0, 7);
        const COV_Point3DD q(c.x, c.y, 0);
        EXPECT_EQ(sq.HitTestLine(&q, 0.1, &foot), c.edge) << c.x << ", " << c.y;
        if (c.edge >= 0) {
            EXPECT_NEAR(foot.x, c.fx, 1e-12);
            EXPECT_NEAR(foot.y, c.fy, 1e-12);
            EXPECT_EQ(foot.z, 7.0);
        }
    }
    const COV_PolygonD pair = Make({P(0, 0), P(10, 0)});
    const CPare mid(5, 0.01);
    EXPECT_EQ(pair.HitTestLine(&mid, 0.1, nullptr), 0);
}

TEST(Polygon, InteriorPointAndCentre)
{
    const COV_PolygonD shapes[] = {
        Make({P(0, 0), P(1, 0), P(1, 1), P(0, 1)}),
        Make({P(0, 0), P(10, 1), P(10, -1)}),
        Make({P(0, 0), P(10, 0), P(10, 10), P(5, 2), P(0, 10)}),
        Make({P(3, 3), P(3, 5), P(6, 9), P(12, 1)}),
    };
    for (const COV_PolygonD& s : shapes) {
        const COV_Point3DD p = s.GetRandomPoint();
        EXPECT_EQ(s.PointBelongPolygon(p.x, p.y, 0), 1) << p.x << ", " << p.y;
        EXPECT_EQ(p.z, 0.0);
    }
    const COV_Point3DD c = shapes[0].GetCenterPolygon();
    EXPECT_DOUBLE_EQ(c.x, 0.5);
    EXPECT_DOUBLE_EQ(c.y, 0.5);
    EXPECT_EQ(COV_PolygonD().GetRandomPoint(), COV_Point3DD());
    // A ring standing on one x has no inside; its vertex is the answer.
    const COV_Point3DD v = Make({P(1, 0), P(1, 5), P(1, 2)}).GetRandomPoint();
    EXPECT_EQ(v.x, 1.0);
}

TEST(Polygon, EditingPoints)
{
    COV_PolygonD p = Make({P(0, 0), P(1, 0), P(2, 0), P(3, 0), P(4, 0)});
    p.DirectionPolygon();
    const tagOV_POINT3DD ins[2] = {P(9, 9), P(8, 8)};
    EXPECT_EQ(p.InsertPoints(ins, 2, 1), 6);
    ExpectPoints(p, {P(0, 0), P(9, 9), P(8, 8), P(1, 0), P(2, 0), P(3, 0), P(4, 0)});
    EXPECT_EQ(p.GetBoundRect().bottom, 9.0);
    EXPECT_EQ(p.DeleteAt(1), 6);
    EXPECT_EQ(p.GetBoundRect().bottom, 8.0);
    EXPECT_EQ(p.DeleteAt(99), 6);   // past the end: nothing

    p.DirectionPolygon();
    const int positions[] = {5, 0, 2, 5, 77};   // any order; repeats and strays ignored
    p.RemovePoints(5, positions);
    ExpectPoints(p, {P(8, 8), P(2, 0), P(3, 0)});
    EXPECT_EQ(p.GetDirection(), 0);
    EXPECT_EQ(p.GetBoundRect().bottom, 8.0);   // the bound is the caller's to update

    EXPECT_EQ(p.SetCount(2), 3u);
    EXPECT_EQ(p.GetSize(), 2u);
    EXPECT_EQ(p.SetCount(10), 2u);
    EXPECT_EQ(p.GetSize(), 2u);

    p.Offset(COV_Point3DD(1, 2, 3));
    EXPECT_EQ(p.GetData()[0].x, 9.0);
    EXPECT_EQ(p.GetData()[0].z, 3.0);
    EXPECT_EQ(p.GetBoundRect().top, 2.0);

    EXPECT_EQ(p.SetSize(3), 2);
    ExpectPoints(p, {P(0, 0), P(0, 0), P(0, 0)});
    EXPECT_EQ(p.GetBoundRect(), COV_RectD());

    COV_PolygonD single = Make({P(1, 1)});
    EXPECT_EQ(single.DeleteAt(0), 0);
    EXPECT_EQ(single.GetData(), nullptr);
    EXPECT_EQ(COV_PolygonD().DeleteAt(0), 0);

    COV_PolygonD copy;
    copy.SetDecrease(3.0);
    const COV_PolygonD source = Make({P(1, 2, 3), P(4, 5, 6)});
    copy = source;
    EXPECT_EQ(copy.GetDecrease(), 0.0);
    ExpectPoints(copy, {P(1, 2), P(4, 5)});
    EXPECT_NE(copy.GetData(), source.GetData());
    EXPECT_TRUE(copy.IsMem());

    const tagOV_POINT3DD src[3] = {P(0, 0), P(1, 0), P(2, 0)};
    COV_PolygonD created;
    EXPECT_EQ(created.CreatePolygon(3, src, 0), 1);
    EXPECT_EQ(created.GetSize(), 3u);
    EXPECT_EQ(created.GetBoundRect().right, 2.0);
}

TEST(Polygon, RecordRoundTripAndRefusal)
{
    COV_PolygonD p = Make({P(1, 2, 3), P(4, 5, 6), P(7, 8, 9)});
    p.SetDecrease(0.25);
    p.SetExternal(0);
    p.DirectionPolygon();
    EXPECT_EQ(p.Serialize(nullptr, 0, 0), 144);
    std::vector<uint8_t> rec(144);
    ASSERT_EQ(p.Serialize(rec.data(), 0, rec.size()), 144);
    uint32_t marker;
    std::memcpy(&marker, rec.data() + 68, 4);
    EXPECT_EQ(marker, 72u);
    EXPECT_EQ(p.GetSerializeSize(rec.data(), 1, rec.size()), 144);
    EXPECT_EQ(p.Serialize(rec.data(), 0, rec.size() - 1), 0);   // does not fit

    COV_PolygonD back;
    ASSERT_EQ(back.Serialize(rec.data(), 1, rec.size()), 144);
    EXPECT_EQ(Points(back).size(), 3u);
    EXPECT_EQ(back.GetData()[2].z, 9.0);
    EXPECT_EQ(back.GetDecrease(), 0.25);
    EXPECT_EQ(back.GetExternal(), 0);
    EXPECT_EQ(back.GetDirection(), p.GetDirection());
    EXPECT_EQ(back.GetBoundRect(), p.GetBoundRect());
    EXPECT_TRUE(back.IsMem());

    // Cut at every byte: refused, and the polygon is as it was.
    for (size_t cut = 0; cut < rec.size(); ++cut) {
        COV_PolygonD keep = Make({P(-1, -1)});
        EXPECT_EQ(keep.Serialize(rec.data(), 1, cut), 0) << cut;
        ASSERT_EQ(keep.GetSize(), 1u);
        EXPECT_EQ(keep.GetData()[0].x, -1.0);
        ov::PolygonRecordView view;
        EXPECT_EQ(view.Open(rec.data(), cut), 0);
        EXPECT_FALSE(view.IsValid());
    }
    // A count that the bytes cannot hold is refused before anything is allocated for it.
    uint32_t huge = 0xFFFFFFFFu;
    std::memcpy(rec.data() + 64, &huge, 4);
    COV_PolygonD keep;
    EXPECT_EQ(keep.Serialize(rec.data(), 1, rec.size()), 0);
    EXPECT_EQ(keep.GetSerializeSize(rec.data(), 1, rec.size()), 72 + 24 * int64_t(0xFFFFFFFFu));
}

TEST(Polygon, RecordViewAnswersLikeThePolygon)
{
    COV_PolygonD p = Make({P(0, 0), P(10, 0), P(10, 10), P(5, 3), P(0, 10)});
    p.SetExternal(0);
    // An odd offset: the view reads field by field, whatever the alignment.
    std::vector<uint8_t> buffer(3 + p.GetSerializeSize());
    ASSERT_GT(p.Serialize(buffer.data() + 3, 0, buffer.size() - 3), 0);
    ov::PolygonRecordView view;
    ASSERT_EQ(view.Open(buffer.data() + 3, buffer.size() - 3), p.GetSerializeSize());
    EXPECT_FALSE(view.IsMem());
    EXPECT_EQ(view.GetSize(), p.GetSize());
    EXPECT_EQ(view.GetExternal(), 0);
    EXPECT_EQ(view.GetBoundRect(), p.GetBoundRect());
    for (double x = -1; x <= 11; x += 0.5) {
        for (double y = -1; y <= 11; y += 0.5) {
            EXPECT_EQ(view.PointBelongPolygon(x, y, 1), p.PointBelongPolygon(x, y, 1));
            const tagOV_POINT3DD q = P(x, y);
            EXPECT_EQ(view.PointLaysOnPolygon(&q, 1, 1e-9), p.PointLaysOnPolygon(&q, 1, 1e-9));
        }
    }
    const COV_Point3DD q(5.02, 3.01, 0);
    int a = 0, b = 0;
    COV_Point3DD fa, fb;
    EXPECT_EQ(view.HitTestPoint(&q, 0.05, &a, &fa), p.HitTestPoint(&q, 0.05, &b, &fb));
    EXPECT_EQ(a, b);
    EXPECT_EQ(view.HitTestLine(&q, 0.5, &fa), p.HitTestLine(&q, 0.5, &fb));
    EXPECT_EQ(view.GetRandomPoint(), p.GetRandomPoint());
    EXPECT_EQ(view.GetCenterPolygon(), p.GetCenterPolygon());
    EXPECT_EQ(COV_Point3DD(view.GetPoint(99)), COV_Point3DD());
    COV_PolygonD copy;
    EXPECT_EQ(view.CopyTo(copy), 1);
    EXPECT_EQ(copy.GetSize(), 5u);
    EXPECT_EQ(ov::PolygonRecordView().CopyTo(copy), 0);
}

TEST(VectorInt, GrowsInsertsAndDrops)
{
    COV_VectorInt v;
    EXPECT_EQ(v.IsEmpty(), 1);
    v.Add(7);
    v.Add(8);
    ASSERT_EQ(v.GetSize(), 2);
    EXPECT_EQ(v.GetItem(0), 7);
    EXPECT_EQ(v.GetItem(1), 8);
    EXPECT_EQ(v.GetMaxSize(), 6);   // grown to size + 1 + growth 5

    COV_VectorInt full;
    full.SetSize(3, 0);
    for (int i = 0; i < 3; ++i)
        full.SetItem(i, i + 1);
    full.InsertDelEnd(0, 9);
    ASSERT_EQ(full.GetSize(), 3);
    EXPECT_EQ(full.GetItem(0), 9);
    EXPECT_EQ(full.GetItem(1), 1);
    EXPECT_EQ(full.GetItem(2), 2);
    full.InsertDelEnd(3, 5);   // at the end of a full array: the value would fall off at once
    EXPECT_EQ(full.GetItem(2), 2);
    COV_VectorInt none;
    none.InsertDelEnd(0, 1);   // no capacity
    EXPECT_EQ(none.GetSize(), 0);
    none.RemoveItem(0);
    EXPECT_EQ(none.GetSize(), 0);

    COV_VectorInt part;
    part.SetSize(1, 3);
    part.SetItem(0, 4);
    part.InsertDelEnd(5, 6);   // clamped to the end; room left, nothing falls off
    ASSERT_EQ(part.GetSize(), 2);
    EXPECT_EQ(part.GetItem(1), 6);

    v.Insert(-3, 1);   // clamped to the front
    v.Insert(99, 2);   // clamped to the end
    ASSERT_EQ(v.GetSize(), 4);
    EXPECT_EQ(v.GetItem(0), 1);
    EXPECT_EQ(v.GetItem(3), 2);
    v.RemoveItem(99);
    EXPECT_EQ(v.GetSize(), 3);
    EXPECT_EQ(v.GetItem(2), 8);

    COV_VectorInt copy(v);
    copy.SetItem(0, 100);
    EXPECT_EQ(v.GetItem(0), 1);
    EXPECT_NE(copy.GetData(), v.GetData());

    v.SetMaxSize(2);
    EXPECT_EQ(v.GetSize(), 2);
    EXPECT_EQ(v.GetMaxSize(), 2);
    v.SetSize(4, -1);
    EXPECT_EQ(v.GetSize(), 4);
    EXPECT_EQ(v.GetMaxSize(), 4);
    EXPECT_EQ(v.GetItem(1), 7);
    v.RemoveAll();
    EXPECT_EQ(v.IsEmpty(), 1);
    EXPECT_EQ(v.GetMaxSize(), 4);
    v.SetGrow(-2);
    v.Clear();
    v.Add(1);
    EXPECT_EQ(v.GetMaxSize(), 1);   // growth 0 when set negative
}

TEST(RgnD, RectanglesRecordAndMembership)
{
    COV_RgnD r;
    ASSERT_EQ(r.SetSize(2), 1);
    r.GetData()[0] = tagOV_RECTD{0, 0, 10, 5};
    r.GetData()[1] = tagOV_RECTD{2, 5, 8, 9};
    r.UpdateBoundRect();
    EXPECT_EQ(r.GetBoundRect(), COV_RectD(0, 0, 10, 9));
    EXPECT_TRUE(r.PtInRegion(10, 5));   // edges included
    EXPECT_TRUE(r.PtInRegion(tagPARE{8, 9}));
    EXPECT_FALSE(r.PtInRegion(1, 7));
    EXPECT_EQ(r.AddPoints(nullptr, 4), 1);
    EXPECT_EQ(r.InsertPoints(nullptr, 4, 0), 1);

    EXPECT_EQ(r.CreateEllipticRgn(0, 0, 4, 4), 0);   // rectangles cannot make one
    EXPECT_EQ(r.GetSize(), 2u);

    EXPECT_EQ(r.Serialize(nullptr, 0, 0), 104);
    std::vector<uint8_t> rec(104);
    ASSERT_EQ(r.Serialize(rec.data(), 0, rec.size()), 104);
    int32_t total;
    std::memcpy(&total, rec.data(), 4);
    EXPECT_EQ(total, 104);
    EXPECT_EQ(r.GetSerializeSize(rec.data(), 1, rec.size()), 104);
    EXPECT_EQ(r.Serialize(rec.data(), 0, 103), 0);
    COV_RgnD back;
    ASSERT_EQ(back.Serialize(rec.data(), 1, rec.size()), 104);
    ASSERT_EQ(back.GetSize(), 2u);
    EXPECT_EQ(back.GetData()[1].bottom, 9.0);
    EXPECT_EQ(back.GetBoundRect(), r.GetBoundRect());
    for (size_t cut = 0; cut < rec.size(); ++cut) {
        COV_RgnD keep;
        keep.CreateRectRgn(1, 2, 3, 4);
        EXPECT_EQ(keep.Serialize(rec.data(), 1, cut), 0) << cut;
        EXPECT_EQ(keep.GetSize(), 1u);
    }
    // A count larger than the stored total is refused.
    uint32_t many = 3;
    std::memcpy(rec.data() + 36, &many, 4);
    EXPECT_EQ(back.Serialize(rec.data(), 1, rec.size()), 0);
    EXPECT_EQ(back.GetSize(), 2u);

    COV_RgnD copy;
    copy = r;
    EXPECT_EQ(copy.GetSize(), 2u);
    EXPECT_NE(copy.GetData(), r.GetData());
    const tagOV_RECTD one{5, 5, 1, 1};
    EXPECT_EQ(copy.CreateRectRgn(&one), 1);
    EXPECT_EQ(copy.GetBoundRect(), COV_RectD(1, 1, 5, 5));   // the first rectangle normalised
    ASSERT_EQ(copy.SetSize(0), 1);
    copy.UpdateBoundRect();
    EXPECT_EQ(copy.GetBoundRect(), COV_RectD());
}
