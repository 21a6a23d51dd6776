// Rectangle lists against GEOS (the area a list covers) and QRegion (the set operations on lists
// of integer rectangles, which QRegion keeps in the same y-then-x banded form).

#include <gtest/gtest.h>

#include <QRegion>

#include <algorithm>
#include <random>
#include <vector>

#include "RegionPeerSupport.h"

using namespace regionpeer;

namespace {

// Checks the kernel's rectangle lists on random shapes against two independent libraries. The
// first test turns outlines into lists and compares the covered area with GEOS; the second fills
// lists straight from QRegion, runs four set operations and compares area and point membership.
// Summed areas count an overlap twice, so the area checks on stars and set operations are paired
// with Disjoint. The generators have fixed seeds, so a failing case comes up again on the next
// run.
double ListArea(const COV_RgnD* rgn)
{
    double a = 0;
    for (uint32_t i = 0; i < rgn->GetSize(); ++i) {
        const tagOV_RECTD& r = rgn->GetData()[i];
        a += (r.right - r.left) * (r.bottom - r.top);
    }
    return a;
}

bool Disjoint(const COV_RgnD* rgn)
{
    std::vector<tagOV_RECTD> r(rgn->GetData(), rgn->GetData() + rgn->GetSize());
    // Ordered by top, the inner loop can stop at the first rectangle that starts at or below this
    // one's bottom. The strict comparisons let edges touch.
    std::sort(r.begin(), r.end(), [](const tagOV_RECTD& a, const tagOV_RECTD& b) { return a.top < b.top; });
    for (size_t i = 0; i < r.size(); ++i)
        for (size_t j = i + 1; j < r.size() && r[j].top < r[i].bottom; ++j)
            if (r[i].left < r[j].right && r[j].left < r[i].right)
                return false;
    return true;
}

// A rectilinear outline: a skyline over random steps.
Ring Skyline(std::mt19937& rng, double x0)
{
    // Widths are multiples of 0.5 and heights multiples of 0.25, which a double holds exactly, so
    // the area carries no rounding from the coordinates. Two equal heights in a row repeat a point
    // in the ring.
    std::uniform_int_distribution<int> step(1, 9), height(1, 40);
    Ring r{{x0, 0, 0}};
    double x = x0;
    double h = height(rng);
    r.push_back({x, h, 0});
    const int n = 3 + step(rng);
    for (int i = 0; i < n; ++i) {
        x += step(rng) * 0.5;
        r.push_back({x, h, 0});
        h = height(rng) * 0.75;
        r.push_back({x, h, 0});
    }
    x += step(rng);
    r.push_back({x, h, 0});
    r.push_back({x, 0, 0});
    return r;
}

// A region with the given list, and the bound of that list.
COV_RegionCmx FromList(const QRegion& q)
{
    COV_RegionCmx r;
    // Called on a region without contours to obtain an empty list that can be filled.
    r.CreateRegion();
    COV_RgnD* rgn = r.GetRgn();
    // QRegion's bands: rectangles that do not overlap.
    rgn->SetSize(static_cast<uint32_t>(q.rectCount()));
    uint32_t i = 0;
    // The far edges are computed from width and height because QRect::right() and bottom() name
    // the last cell inside: for left 2 and width 3, right() is 4 while the edge lies at 5.
    for (const QRect& k : q)
        rgn->GetData()[i++] = tagOV_RECTD{double(k.left()), double(k.top()), double(k.left() + k.width()),
                                          double(k.top() + k.height())};
    // The rectangles were written in place, so the bound is worked out after them and then handed
    // to the region.
    rgn->UpdateBoundRect();
    r.SetBoundRect(rgn->GetBoundRect());
    return r;
}

QRegion RandomQRegion(std::mt19937& rng)
{
    // The farthest edge is 90 + 40 = 130, which keeps each region inside the 132 by 132 cells that
    // the test probes.
    std::uniform_int_distribution<int> pos(0, 90), size(1, 40), count(1, 12);
    QRegion q;
    const int n = count(rng);
    for (int i = 0; i < n; ++i)
        q = q.united(QRect(pos(rng), pos(rng), size(rng), size(rng)));
    return q;
}

double QArea(const QRegion& q)
{
    double a = 0;
    for (const QRect& r : q)
        a += double(r.width()) * r.height();
    return a;
}

}  // namespace

TEST(RegionRectsPeer, CoveredAreaAgreesWithGeos)
{
    Geos g;
    std::mt19937 rng(4242);
    std::uniform_int_distribution<int> count(5, 200);
    for (int i = 0; i < 60; ++i) {
        std::vector<Shape> shapes;
        // Three kinds in turn, 20 of each: a single ring, two rings in one shape, and two separate
        // shapes.
        const int kind = i % 3;
        if (kind == 0)
            shapes = {Shape{{StarRing(rng, count(rng), 0, 0, 20, 50)}}};
        else if (kind == 1)
            shapes = {Shape{{StarRing(rng, count(rng), 0, 0, 30, 50), StarRing(rng, 12, 0, 0, 5, 9)}}};
        else
            shapes = {Shape{{StarRing(rng, count(rng), -60, 0, 10, 40)}}, Shape{{StarRing(rng, count(rng), 60, 10, 10, 40)}}};
        COV_RegionCmx r = ToRegion(shapes);
        ASSERT_EQ(r.CreateRegion(), 1);
        GEOSGeometry* geom = g.Multi(shapes);
        const double expected = g.Area(geom);
        // Slanted edges are replaced by steps of rectangles, so the area agrees only to one part
        // in a thousand.
        EXPECT_NEAR(ListArea(r.GetRgn()), expected, 1e-3 * expected) << "shape " << i;
        EXPECT_TRUE(Disjoint(r.GetRgn()));
        // The checks above are EXPECTs, which carry on after a failure, so the geometry is
        // released in each round.
        g.Destroy(geom);
    }
    // Axis-parallel outlines are covered exactly.
    for (int i = 0; i < 60; ++i) {
        // A skyline is at most 12 * 4.5 + 9 = 63 wide, so the one that starts at 100 stays clear
        // of the first.
        std::vector<Shape> shapes{Shape{{Skyline(rng, 0)}}, Shape{{Skyline(rng, 100)}}};
        shapes[0].rings.push_back(RectRing(0.25, 0.25, 0.75, 0.5));   // a hole in the first column
        COV_RegionCmx r = ToRegion(shapes);
        ASSERT_EQ(r.CreateRegion(), 1);
        GEOSGeometry* geom = g.Multi(shapes);
        const double expected = g.Area(geom);
        EXPECT_NEAR(ListArea(r.GetRgn()), expected, 1e-12 * expected) << "skyline " << i;
        g.Destroy(geom);
    }
}

TEST(RegionRectsPeer, SetOperationsAgreeWithQRegion)
{
    std::mt19937 rng(99);
    for (int i = 0; i < 300; ++i) {
        const QRegion qa = RandomQRegion(rng);
        const QRegion qb = RandomQRegion(rng);
        for (int op = 0; op < 4; ++op) {
            // The operations change `a` in place, so both operands are built afresh for each one.
            COV_RegionCmx a = FromList(qa);
            COV_RegionCmx b = FromList(qb);
            QRegion expected;
            switch (op) {
            case 0:
                ASSERT_EQ(a.UnionRegion(1ul, &b), 1);
                expected = qa.united(qb);
                break;
            case 1:
                ASSERT_EQ(a.CrossingRegion(1ul, &b), 1);
                expected = qa.intersected(qb);
                break;
            case 2:
                ASSERT_EQ(a.DifferenceRegion(&b), 1);
                expected = qa.subtracted(qb);
                break;
            default:
                ASSERT_EQ(a.SimmetricDiffRegion(&b), 1);
                expected = qa.xored(qb);
                break;
            }
            SCOPED_TRACE("pair " + std::to_string(i) + " operation " + std::to_string(op));
            const COV_RgnD* rgn = a.GetRgn();
            ASSERT_NE(rgn, nullptr);
            EXPECT_TRUE(Disjoint(rgn));
            EXPECT_DOUBLE_EQ(ListArea(rgn), QArea(expected));
            int wrong = 0;
            for (int y = 0; y < 132; ++y)
                for (int x = 0; x < 132; ++x)
                    wrong += rgn->PtInRegion(x + 0.5, y + 0.5) != expected.contains(QPoint(x, y));
            EXPECT_EQ(wrong, 0);
        }
    }
}
