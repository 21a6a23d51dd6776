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

TEST(RectTransform, SideDragsOnAFlatBoxStayFinite)
{
    // A box of zero height: P0 (0, 0), P1 (10, 0), P2 (10, 0), P3 (0, 0).
    auto flat = [](CRectTransform& t) {
        t.SetRect(COV_RectD(0, 0, 10, 0));
        t.SetOffsetPointToCenter();
    };

    // The right side is a single point; its line still stands across the box, so an anchored
    // drag grows the box about its centre.
    CRectTransform t;
    flat(t);
    t.InitTransform(5);
    t.Transform(5, CPare(2, 0), 1, 0);
    ExpectCorner(t, 0, -2, 0);
    ExpectCorner(t, 1, 12, 0);
    ExpectCorner(t, 2, 12, 0);
    ExpectCorner(t, 3, -2, 0);

    // The top side lies on the bottom one: it moves along its normal by the step's component
    // across it, for every flag combination; anchored on the centre line the far side stays.
    for (int anchored = 0; anchored < 2; ++anchored) {
        CRectTransform s;
        flat(s);
        s.InitTransform(4);
        s.Transform(4, CPare(3, -2), anchored, 0);
        ExpectCorner(s, 0, 0, -2);
        ExpectCorner(s, 1, 10, -2);
        ExpectCorner(s, 2, 10, 0);
        ExpectCorner(s, 3, 0, 0);
    }
    // Anchored off the box's line: the far side moves by the ratio of the anchor's distances
    // from the two sides' lines, here 1.
    CRectTransform o;
    flat(o);
    o.SetOffsetPoint(5, 4);
    o.InitTransform(6);  // bottom side P2-P3; the top side is as far from the anchor
    o.Transform(6, CPare(0, 1), 1, 0);
    ExpectCorner(o, 2, 10, 1);
    ExpectCorner(o, 3, 0, 1);
    ExpectCorner(o, 0, 0, -1);
    ExpectCorner(o, 1, 10, -1);

    // A box shrunk to a point has no direction to move in: nothing changes.
    for (int handle = 0; handle < 8; ++handle) {
        CRectTransform p;
        p.SetRect(COV_RectD(3, 3, 3, 3));
        p.SetOffsetPointToCenter();
        p.InitTransform(handle);
        p.Transform(handle, CPare(1, 2), 1, 0);
        p.Transform(handle, CPare(1, 2), 0, 0);
        for (int k = 0; k < 4; ++k)
            ExpectCorner(p, k, 3, 3);
    }
}
