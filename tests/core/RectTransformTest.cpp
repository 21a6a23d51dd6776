#include <gtest/gtest.h>

#include "core/RectTransform.h"

using fncMath::CRectTransform;

namespace {

void ExpectCorner(const CRectTransform& t, int k, double x, double y)
{
    const tagOV_POINT3DD& p = t.GetData()[k];
    EXPECT_NEAR(p.x, x, 1e-9) << "corner " << k;
    EXPECT_NEAR(p.y, y, 1e-9) << "corner " << k;
}

// left 0, top 10, right 20, bottom 0: P0 (0, 10), P1 (20, 10), P2 (20, 0), P3 (0, 0).
void SetBox(CRectTransform& t)
{
    t.SetRect(COV_RectD(0, 10, 20, 0));
}

}  // namespace

TEST(RectTransform, RectangleCornersAndRotation)
{
    CRectTransform t;
    SetBox(t);
    ASSERT_EQ(t.GetSize(), 4u);
    ExpectCorner(t, 0, 0, 10);
    ExpectCorner(t, 2, 20, 0);

    t.SetOffsetPoint(10, 5);
    t.Rotate(90);
    // A quarter turn about the centre, counter-clockwise on a y-down screen.
    ExpectCorner(t, 0, 15, 15);
    ExpectCorner(t, 1, 15, -5);
    ExpectCorner(t, 2, 5, -5);
    ExpectCorner(t, 3, 5, 15);
    EXPECT_EQ(t.GetPolygon(), static_cast<COV_PolygonD*>(&t));
}

TEST(RectTransform, CornerDrags)
{
    struct Case {
        int anchored, free;
        double p0x, p0y, p1x, p1y, p3x, p3y;
    };
    // Corner 2 dragged by (5, -5).
    const Case cases[] = {
        {0, 0, 0, 10, 25, 10, 0, -5},    // opposite corner fixed, stays a rectangle
        {1, 1, 0, 10, 25, 10, 0, -5},    // both flags: as none
        {1, 0, -5, 15, 25, 15, -5, -5},  // symmetric about the centre
        {0, 1, 0, 10, 20, 10, 0, 0},     // the corner alone
    };
    for (const Case& c : cases) {
        CRectTransform t;
        SetBox(t);
        t.SetOffsetPointToCenter();
        EXPECT_EQ(t.GetOffsetPoint()->x, 10);
        EXPECT_EQ(t.GetOffsetPoint()->y, 5);
        t.InitTransform(2);
        t.Transform(2, CPare(5, -5), c.anchored, c.free);
        ExpectCorner(t, 2, 25, -5);
        ExpectCorner(t, 0, c.p0x, c.p0y);
        ExpectCorner(t, 1, c.p1x, c.p1y);
        ExpectCorner(t, 3, c.p3x, c.p3y);
    }

    // Anchored on the opposite corner: the ratios are 0 and the opposite corner stays.
    CRectTransform t;
    SetBox(t);
    t.SetOffsetPoint(CPare(0, 10));
    t.InitTransform(2);
    t.Transform(2, CPare(5, -5), 1, 0);
    ExpectCorner(t, 0, 0, 10);
    ExpectCorner(t, 1, 25, 10);
}

TEST(RectTransform, SideDrags)
{
    CRectTransform t;
    SetBox(t);
    t.InitTransform(4);
    t.Transform(4, CPare(3, -2), 0, 0);  // the top side moves 2 towards the bottom
    ExpectCorner(t, 0, 0, 8);
    ExpectCorner(t, 1, 20, 8);
    ExpectCorner(t, 2, 20, 0);
    ExpectCorner(t, 3, 0, 0);

    // Anchored about the centre line: the opposite side moves the other way.
    CRectTransform a;
    SetBox(a);
    a.SetOffsetPointToCenter();
    a.InitTransform(5);  // right side P1-P2
    a.Transform(5, CPare(4, 1), 1, 0);
    ExpectCorner(a, 1, 24, 10);
    ExpectCorner(a, 2, 24, 0);
    ExpectCorner(a, 0, -4, 10);
    ExpectCorner(a, 3, -4, 0);
}

TEST(RectTransform, DegenerateInputsChangeNothing)
{
    CRectTransform t;
    SetBox(t);
    COV_PolygonD triangle;
    const tagOV_POINT3DD tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    triangle.AddPoints(tri, 3);
    t.SetPolygon(triangle);
    ASSERT_EQ(t.GetSize(), 4u);
    ExpectCorner(t, 1, 20, 10);

    // The corners beside the opposite corner coincide with it.
    COV_PolygonD pinched;
    const tagOV_POINT3DD q[4] = {{0, 0, 0}, {5, 5, 0}, {5, 5, 0}, {5, 5, 0}};
    pinched.AddPoints(q, 4);
    t.SetPolygon(pinched);
    t.InitTransform(0);
    t.Transform(0, CPare(1, 1), 0, 0);
    ExpectCorner(t, 0, 0, 0);
    t.Transform(9, CPare(1, 1), 0, 0);
    ExpectCorner(t, 0, 0, 0);

    // An empty object has nothing to drag.
    CRectTransform empty;
    empty.InitTransform(1);
    empty.Transform(1, CPare(1, 1), 0, 0);
    empty.Rotate(30);
    EXPECT_EQ(empty.GetSize(), 0u);
}
