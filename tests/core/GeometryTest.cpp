/*
 * Pins down the behaviour of the point, rectangle and complex classes, including results a caller
 * might not expect. Integer and floating-point rectangles are often run through the same
 * situations, because they differ in places, such as when two rectangles share a single corner.
 * Plain operations take y as growing downward, with top below bottom in value, while the Geo
 * variants take top as the larger value. Many operations write their result into the object they
 * are called on, so the tests check both the returned flag and the edges left behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "core/Complex.h"
#include "core/Point.h"
#include "core/Rect.h"

namespace {

// The overloads are chosen by coordinate type. A COV_Rect3DD goes to the double one, which looks
// at the four plan edges and not at the heights, so tests check zTop and zBottom separately.
void ExpectRect(const tagOV_RECT64& r, int64_t l, int64_t t, int64_t rt, int64_t b)
{
    EXPECT_EQ(r.left, l);
    EXPECT_EQ(r.top, t);
    EXPECT_EQ(r.right, rt);
    EXPECT_EQ(r.bottom, b);
}

void ExpectRect(const tagOV_RECTD& r, double l, double t, double rt, double b)
{
    EXPECT_EQ(r.left, l);
    EXPECT_EQ(r.top, t);
    EXPECT_EQ(r.right, rt);
    EXPECT_EQ(r.bottom, b);
}

}  // namespace

TEST(Geometry, ClassesKeepTheRecordLayout)
{
    // The second point's z becomes zTop and the first point's z becomes zBottom, which is why 6
    // comes before 3 in the raw values.
    COV_Rect3DD r(tagOV_POINT3DD{1, 2, 3}, tagOV_POINT3DD{4, 5, 6});
    double raw[6];
    std::memcpy(raw, &r, sizeof raw);
    // left, top, right, bottom, then zTop and zBottom in the class order.
    EXPECT_EQ(raw[0], 1);
    EXPECT_EQ(raw[1], 2);
    EXPECT_EQ(raw[2], 4);
    EXPECT_EQ(raw[3], 5);
    EXPECT_EQ(raw[4], 6);
    EXPECT_EQ(raw[5], 3);

    // The record holds zBottom before zTop, the reverse of the class, so the conversion must go by
    // member and not copy the bytes straight across.
    const tagOV_RECT3DD rec{1, 2, 3, 4, /*zBottom*/ 10, /*zTop*/ 20};
    const COV_Rect3DD fromRecord(rec);
    EXPECT_EQ(fromRecord.zTop, 20);
    EXPECT_EQ(fromRecord.zBottom, 10);
    EXPECT_EQ(fromRecord.Vertical(), 10);
}

TEST(Geometry, EmptyNullAndContainment)
{
    // A rectangle with no height but some width is not empty; both extents must vanish. Null is
    // stricter still: the point at 5, 5 is empty but not null.
    EXPECT_EQ(COV_Rect64(0, 0, 10, 0).IsRectEmpty(), 0);
    EXPECT_EQ(COV_Rect64(5, 5, 5, 5).IsRectEmpty(), 1);
    EXPECT_EQ(COV_Rect64(5, 5, 5, 5).IsRectNull(), 0);
    EXPECT_EQ(COV_Rect64().IsRectNull(), 1);
    EXPECT_EQ(COV_RectD(0, 0, 10, 0).IsRectEmpty(), 0);
    EXPECT_EQ(COV_RectD(5, 5, 5, 5).IsRectEmpty(), 1);

    const COV_Rect64 r(0, 0, 10, 10);
    EXPECT_EQ(r.PointInRect(10, 10), 1);  // both edges belong to the rectangle
    EXPECT_EQ(r.PointInRect(COV_Point64(10, 5)), 1);
    EXPECT_EQ(r.PointInRect(11, 5), 0);
    EXPECT_EQ(r.RectInRect(COV_Rect64(0, 0, 10, 10)), 1);
    EXPECT_EQ(r.RectInRect(COV_Rect64(2, 2, 11, 5)), 0);

    const COV_RectD geo(0, 10, 10, 0);  // y upward: top is the northern edge
    EXPECT_EQ(geo.PointInGeoRect(CPare(5, 5)), 1);
    EXPECT_EQ(geo.PointInGeoRect(CPare(5, 11)), 0);
    // With top 10 and bottom 0 the plain test finds no y between them, so the same point that lies
    // inside geographically is outside here. Height is negative for the same reason.
    EXPECT_EQ(geo.PointInRect(CPare(5, 5)), 0);
    EXPECT_EQ(geo.HeightGeo(), 10);
    EXPECT_EQ(geo.Height(), -10);

    const COV_Rect3DD g3(0, 10, 10, 0);
    // The z of 999 plays no part: containment is decided in the plan alone.
    EXPECT_EQ(g3.PointInGeoRect(tagOV_POINT3DD{5, 5, 999}), 1);
    EXPECT_EQ(g3.PointInGeoRect(CPare(5, 5)), 1);
}

TEST(Geometry, EqualRectComparesSizesOnly)
{
    EXPECT_EQ(COV_Rect64(0, 0, 10, 10).EqualRect(COV_Rect64(5, 5, 15, 15)), 1);
    EXPECT_FALSE(COV_Rect64(0, 0, 10, 10) == COV_Rect64(5, 5, 15, 15));
    EXPECT_EQ(COV_RectD(0, 0, 10, 10).EqualRect(COV_RectD(5, 5, 15, 15)), 1);
    EXPECT_TRUE(COV_RectD(0, 0, 10, 10) != COV_RectD(5, 5, 15, 15));
}

TEST(Geometry, CenterPointIsAnOffset)
{
    // Half the width and height, without left and top added: (15 - 10) / 2 gives 2, not 12. A
    // caller who wants the centre's position has to add the corner.
    const COV_Point64 c = COV_Rect64(10, 10, 15, 17).CenterPoint();
    EXPECT_EQ(c.x, 2);  // 5 / 2 truncated
    EXPECT_EQ(c.y, 3);
    const COV_Point64 n = COV_Rect64(0, 0, -5, -7).CenterPoint();
    EXPECT_EQ(n.x, -2);  // truncation toward zero
    EXPECT_EQ(n.y, -3);
    const CPare d = COV_RectD(10, 10, 15, 17).CenterPoint();
    EXPECT_EQ(d.x, 2.5);
    EXPECT_EQ(d.y, 3.5);
}

TEST(Geometry, IntersectUnionSubtract)
{
    // Two result fields are needed because the integer and double versions disagree on a single
    // shared corner. The integer one returns 0 there yet still stores the point 10, 10, whereas
    // rectangles that lie apart leave zeros.
    struct Case {
        tagOV_RECT64 a, b;
        tagOV_RECT64 overlap;
        int result64;
        int resultD;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {10, 0, 10, 10}, 1, 1},  // shared edge
        {{0, 0, 10, 10}, {20, 20, 30, 30}, {0, 0, 0, 0}, 0, 0},    // apart
        {{0, 0, 10, 10}, {10, 10, 20, 20}, {10, 10, 10, 10}, 0, 1},  // single shared corner
        {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}, 1, 1},
    };
    for (const Case& c : cases) {
        COV_Rect64 r;
        EXPECT_EQ(r.IntersectRect(c.a, c.b), c.result64);
        ExpectRect(r, c.overlap.left, c.overlap.top, c.overlap.right, c.overlap.bottom);

        COV_RectD d;
        const tagOV_RECTD a{double(c.a.left), double(c.a.top), double(c.a.right), double(c.a.bottom)};
        const tagOV_RECTD b{double(c.b.left), double(c.b.top), double(c.b.right), double(c.b.bottom)};
        EXPECT_EQ(d.IntersectRect(a, b), c.resultD);
        ExpectRect(d, c.overlap.left, c.overlap.top, c.overlap.right, c.overlap.bottom);
    }

    COV_Rect64 s;
    // Subtraction takes the larger left and top and the smaller right and bottom, just as an
    // overlap would. Left is max(0, 20) = 20 and right is min(10, 30) = 10, so the result is
    // inverted and still counts as not empty.
    EXPECT_EQ(s.SubtractRect(COV_Rect64(0, 0, 10, 10), COV_Rect64(20, 20, 30, 30)), 1);
    ExpectRect(s, 20, 20, 10, 10);
    COV_RectD sd;
    EXPECT_EQ(sd.SubtractRect(COV_RectD(0, 0, 10, 10), COV_RectD(10, 10, 20, 20)), 0);  // one point: empty

    COV_Rect64 u;
    EXPECT_EQ(u.UnionRect(COV_Rect64(0, 0, 10, 10), COV_Rect64(20, 20, 30, 30)), 1);
    ExpectRect(u, 0, 0, 30, 30);
    EXPECT_EQ(u.UnionRect(COV_Rect64(3, 3, 3, 3), COV_Rect64(3, 3, 3, 3)), 0);
    // No special treatment of a null argument.
    COV_RectD ud;
    // The null rectangle counts as a point at the origin, which stretches the union from 5, 5 back
    // to 0, 0.
    EXPECT_EQ(ud.UnionRect(COV_RectD(), COV_RectD(5, 5, 6, 6)), 1);
    ExpectRect(ud, 0, 0, 6, 6);
}

TEST(Geometry, TwoArgumentOperationsAcceptTheObjectItself)
{
    // Here the object is both argument and destination, so no result may depend on an edge that
    // has already been overwritten. The cases below put it in either argument position.
    COV_Rect64 r(0, 0, 10, 10);
    EXPECT_EQ(r.IntersectRect(r, COV_Rect64(5, -5, 20, 5)), 1);
    ExpectRect(r, 5, 0, 10, 5);

    COV_Rect64 u(0, 0, 10, 10);
    u.UnionRect(COV_Rect64(-5, 2, 3, 20), u);
    ExpectRect(u, -5, 0, 10, 20);

    COV_RectD s(0, 0, 10, 10);
    s.SubtractRect(s, COV_RectD(20, 20, 30, 30));
    ExpectRect(s, 20, 20, 10, 10);

    // A running geographic bound united with itself and the next rectangle.
    COV_Rect3DD g(0, 10, 10, 0);
    g.zTop = 7;
    g.zBottom = 3;
    // Top grows to max(10, 20) and bottom falls to min(0, -5). The heights set above must survive,
    // since the union touches the plan edges alone.
    EXPECT_EQ(g.UnionGeoRect(g, COV_RectD(5, 20, 30, -5)), 1);
    ExpectRect(g, 0, 20, 30, -5);
    EXPECT_EQ(g.zTop, 7);
    EXPECT_EQ(g.zBottom, 3);

    COV_Rect3DD gi(0, 10, 10, 0);
    EXPECT_EQ(gi.IntersectGeoRect(COV_RectD(5, 20, 30, 5), gi), 1);
    ExpectRect(gi, 5, 10, 10, 5);
}

TEST(Geometry, GeographicOperations)
{
    COV_RectD r;
    EXPECT_EQ(r.IntersectGeoRect(COV_RectD(0, 10, 10, 0), COV_RectD(20, 30, 30, 20)), 0);
    ExpectRect(r, 0, 0, 0, 0);
    // Touching at one corner counts as an overlap here, as it does for the plain double version.
    EXPECT_EQ(r.IntersectGeoRect(COV_RectD(0, 10, 10, 0), COV_RectD(10, 20, 20, 10)), 1);
    ExpectRect(r, 10, 10, 10, 10);

    COV_Rect3DD z;
    EXPECT_EQ(z.UnionGeoRect(COV_RectD(), COV_RectD()), 0);

    // Normalizing swaps edges until left is not above right. The geographic form leaves the larger
    // y in top, while the plain form further down leaves it in bottom.
    COV_Rect3DD n(10, 0, 0, 10);
    n.NormalizeGeoRect();
    ExpectRect(n, 0, 10, 10, 0);

    COV_Rect64 m(10, 10, 0, 0);
    m.NormalizeRect();
    ExpectRect(m, 0, 0, 10, 10);
}

TEST(Geometry, InflateOffsetAndOperators)
{
    COV_Rect64 r(10, 10, 20, 20);
    r.InflateRect(1, 2);
    ExpectRect(r, 9, 8, 21, 22);
    // Four amounts apply to left, top, right and bottom in turn: 9 + 1, 8 + 2, 21 - 3 and 22 - 4.
    r.DeflateRect(1, 2, 3, 4);
    ExpectRect(r, 10, 10, 18, 18);
    const tagOV_RECT64 by{1, 1, 1, 1};
    r.InflateRect(&by);
    ExpectRect(r, 9, 9, 19, 19);

    const COV_Rect64 moved = r + COV_Point64(5, -5);
    ExpectRect(moved, 14, 4, 24, 14);
    ExpectRect(r, 9, 9, 19, 19);  // the object stays where it was
    r -= COV_Point64(9, 9);
    ExpectRect(r, 0, 0, 10, 10);

    const tagOV_RECT64 other{5, 5, 30, 30};
    // With a rectangle pointer, + means union and - means intersection; with a point, the same
    // operators shift the rectangle.
    ExpectRect(r + &other, 0, 0, 30, 30);
    ExpectRect(r - &other, 5, 5, 10, 10);
    const tagOV_RECT64 apart{20, 20, 30, 30};
    ExpectRect(r - &apart, 20, 20, 10, 10);  // no check: inverted when apart

    COV_RectD d(0, 0, 1, 1);
    const COV_RectD dm = d + CPare(0.5, 0.25);
    ExpectRect(dm, 0.5, 0.25, 1.5, 1.25);
    ExpectRect(d, 0, 0, 1, 1);

    COV_Rect3DD g(tagOV_POINT3DD{0, 10, 1}, tagOV_POINT3DD{10, 0, 5});
    EXPECT_EQ(g.Vertical(), 4);
    // A 3D point moves the heights along with the plan: zTop goes from 5 to 4 and zBottom from 1
    // to 0.
    g -= COV_Point3DD(1, 1, 1);
    EXPECT_EQ(g.zTop, 4);
    EXPECT_EQ(g.zBottom, 0);
    ExpectRect(g, -1, 9, 9, -1);
    g += CPare(1, 1);  // the plain offset leaves the heights alone
    EXPECT_EQ(g.zTop, 4);
    ExpectRect(g, 0, 10, 10, 0);
}

TEST(Geometry, IntegerArithmeticWraps)
{
    // Signed overflow is undefined in C++, so the wrap from the largest to the smallest value has
    // to come from how the classes add, and a plain signed sum would not guarantee it.
    const int64_t big = std::numeric_limits<int64_t>::max();
    COV_Rect64 r(0, 0, big, 0);
    r.OffsetRect(1, 0);
    EXPECT_EQ(r.right, std::numeric_limits<int64_t>::min());
    const COV_Point64 p = COV_Point64(big, 0) + COV_Point64(1, 0);
    EXPECT_EQ(p.x, std::numeric_limits<int64_t>::min());
}

TEST(Geometry, Get2RectDif)
{
    // Both arguments are overwritten with the strips of the first rectangle that the second leaves
    // uncovered. The first strip takes the full width (100 by 20) and the second the remaining
    // height (10 by 80), so they do not overlap.
    COV_Rect64 a(0, 0, 100, 100);
    COV_Rect64 b(10, 20, 110, 120);
    EXPECT_EQ(a.Get2RectDif(b), 0);
    ExpectRect(a, 0, 0, 100, 20);
    ExpectRect(b, 0, 20, 10, 100);

    // Scrolled the other way: strips on the right and at the bottom.
    COV_RectD c(0, 0, 100, 100);
    COV_RectD d(-10, -20, 90, 80);
    EXPECT_EQ(c.Get2RectDif(d), 1);
    ExpectRect(c, 0, 80, 100, 100);
    ExpectRect(d, 90, 0, 100, 80);
}

TEST(Geometry, HitTestGrips)
{
    // Codes 0 to 3 are the corners clockwise from top left, 4 to 7 the sides clockwise from the
    // top, 8 the inside and -1 a miss. The zones are uneven at their limits: 4 and 104 still hit a
    // grip, but -4 and 96 do not. At 103, 20 the point is just past the edge and away from the
    // grips, and still counts as inside.
    const COV_Rect64 r(0, 0, 100, 100);
    struct Case {
        int64_t x, y;
        int code;
    };
    const Case cases[] = {
        {50, 50, 8}, {-3, -3, 0}, {4, 4, 0}, {50, 0, 4}, {100, 0, 1}, {104, 50, 5}, {102, 102, 2},
        {50, 100, 6}, {-3, 104, 3}, {0, 50, 7}, {30, 30, 8}, {-4, 50, -1}, {103, 20, 8}, {200, 200, -1},
        {96, 50, 8},  // between the centre's zone and the right grip: inside
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.HitTest(COV_Point64(c.x, c.y)), c.code) << c.x << "," << c.y;
}

TEST(Geometry, RotatePare)
{
    // With y down, a positive angle turns counter-clockwise on screen, so a point on the right
    // moves to the top.
    const CPare q = CPare::RotatePare(CPare(1, 0), 90);
    EXPECT_NEAR(q.x, 0, 1e-15);
    EXPECT_NEAR(q.y, -1, 1e-15);
    const CPare z = CPare::RotatePare(CPare(0, 0), 37);
    EXPECT_EQ(z.x, 0);
    EXPECT_EQ(z.y, 0);
    // A point straight below the origin (y down) turned by 90 degrees goes to the right.
    const CPare below = CPare::RotatePare(CPare(0, 2), 90);
    EXPECT_NEAR(below.x, 2, 1e-15);
    EXPECT_NEAR(below.y, 0, 1e-15);
    // Large turns wrap round once and keep the radius.
    const CPare w = CPare::RotatePare(CPare(-1, -1), 350);
    EXPECT_NEAR(w.x * w.x + w.y * w.y, 2, 1e-12);
    const CPare back = CPare::RotatePare(CPare::RotatePare(CPare(3, 4), 123), -123);
    EXPECT_NEAR(back.x, 3, 1e-12);
    EXPECT_NEAR(back.y, 4, 1e-12);
}

TEST(Geometry, PointsAndComplexValues)
{
    COV_Point3DD a(1, 2, 3);
    EXPECT_TRUE(a.IsEqualXY(COV_Point3DD(1, 2, 99)));
    EXPECT_FALSE(a == COV_Point3DD(1, 2, 99));
    const COV_Point3DD s = a + COV_Point3DD(1, 1, 1);
    EXPECT_TRUE(s == COV_Point3DD(2, 3, 4));
    EXPECT_TRUE(-a == COV_Point3DD(-1, -2, -3));

    CPare p(1, 2);
    p += CPare(1, 1);
    EXPECT_TRUE(p == CPare(2, 3));
    EXPECT_TRUE(p - CPare(2, 3) == CPare());

    COV_ComplexDouble c1, c2;
    c1.re = 3;
    c1.im = 4;
    c2.re = 0;
    c2.im = 5;
    // Ordering goes by magnitude, and 3 + 4i and 5i both have 5, so neither is greater. Inequality
    // compares the parts, so two values can be unordered and still differ.
    EXPECT_FALSE(c1 > c2);
    EXPECT_FALSE(c1 < c2);
    EXPECT_TRUE(c1 != c2);
    EXPECT_EQ(c1.Abs(), 5.0);
    COV_ComplexFloat f1, f2;
    // One part of each value is set, so the checks below rely on the default constructor zeroing
    // the other.
    f1.re = 1;
    f2.im = -2;
    EXPECT_TRUE(f1 < f2);
    EXPECT_TRUE(f2 > f1);
    EXPECT_FLOAT_EQ(f2.Abs(), 2.0f);
}
