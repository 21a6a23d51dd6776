/*
 * Pins the exact output of an integer generator and the behaviour of sequence objects that a build
 * call fills and that are then read through a moving position. Reads, shifts and rebuilds act on
 * one shared object per test, so an expectation holds only after the calls made before it. Where
 * values are random, a draw is compared with a saved copy of an earlier one or with its range;
 * ranges with equal ends make the outcome certain.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/RandomSeq.h"

using namespace fncMath;

TEST(RandomSeq, GeneratorIsTheClassicLcg)
{
    ov::Lcg15 g(1);
    // The first values of the classic generator seeded with 1.
    EXPECT_EQ(g.Next(), 41);
    EXPECT_EQ(g.Next(), 18467);
    EXPECT_EQ(g.Next(), 6334);
    EXPECT_EQ(g.Next(), 26500);
    ov::Lcg15 h(12345);
    for (int i = 0; i < 100000; ++i) {
        const int v = h.Next();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, ov::Lcg15::kMax);
    }
}

TEST(RandomSeq, DoublesRangesAndPositions)
{
    Cfnc_RandomSeqD s;
    EXPECT_EQ(s.GetNext(), 0);  // nothing built yet
    s.BuildRandomArray(10, 5, 5);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(s.GetNext(), 5);

    s.BuildRandomArray(1000);
    double values[1000];
    bool spread = false;
    for (double& v : values) {
        v = s.GetNext();
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 1);
        // v refers to the array element itself, so the first pass compares values[0] with itself
        // and leaves spread false.
        spread = spread || v != values[0];
    }
    EXPECT_TRUE(spread);
    EXPECT_EQ(s.GetNext(), values[0]);  // wraps to the first value

    s.BuildRandomArray(10, -1, 1);
    double ten[10];
    for (double& v : ten)
        v = s.GetNext();
    s.SetShift(23);
    // The shift is taken modulo the count: 23 mod 10 is 3. This read leaves the position at 4, so
    // getting ten[9] for -1 below shows that a shift counts from the start, not from the current
    // position.
    EXPECT_EQ(s.GetNext(), ten[3]);
    s.SetShift(-1);
    EXPECT_EQ(s.GetNext(), ten[9]);

    s.BuildRandomArray(100);
    // With 0 the step is fixed and builds on the previous position. The values fit one and a half
    // times the old position plus 2, rounded up: 5 gives 9.5, so 10.
    const int64_t expected[] = {2, 5, 10, 17, 28, 44, 68};
    for (int64_t e : expected) {
        s.Randomize(0);
        EXPECT_EQ(s.GetPosition(), e);
    }
    for (int i = 0; i < 50; ++i) {
        s.Randomize(1);
        EXPECT_GE(s.GetPosition(), 0);
        EXPECT_LT(s.GetPosition(), 100);
    }
}

TEST(RandomSeq, MeanOfDrawsNarrowsTheSpread)
{
    Cfnc_RandomSeqD u, n;
    u.BuildNormalRandomArray(4000, 0);  // k below 1 counts as 1: uniform
    n.BuildNormalRandomArray(4000, 5000);  // k above 1000 counts as 1000
    double uMin = 1, uMax = 0, nMin = 1, nMax = 0;
    for (int i = 0; i < 4000; ++i) {
        const double a = u.GetNext(), b = n.GetNext();
        uMin = std::min(uMin, a);
        uMax = std::max(uMax, a);
        nMin = std::min(nMin, b);
        nMax = std::max(nMax, b);
    }
    // Among 4000 independent uniform draws, the chance that none falls below 0.01 is 0.99 to the
    // power 4000, which is negligible.
    EXPECT_LT(uMin, 0.01);
    EXPECT_GT(uMax, 0.99);
    // A mean of 1000 uniform draws has a standard deviation near 0.009.
    EXPECT_GT(nMin, 0.45);
    EXPECT_LT(nMax, 0.55);
}

TEST(RandomSeq, Points3D)
{
    Cfnc_RandomSeq3D s;
    EXPECT_EQ(s.GetNext(), nullptr);
    // The three ranges do not overlap, so a coordinate stored in the wrong place falls outside its
    // limits.
    s.BuildRandomArray(2, 0, 1, 10, 11, 20, 21);
    const COV_Point3DD a = *s.GetNext();
    const COV_Point3DD b = *s.GetNext();
    EXPECT_GE(a.x, 0);
    EXPECT_LE(a.x, 1);
    EXPECT_GE(a.y, 10);
    EXPECT_LE(a.y, 11);
    EXPECT_GE(b.z, 20);
    EXPECT_LE(b.z, 21);
    s.SetShift(0);
    // Single reads go through x, y and z of a point before the next point; the seventh read wraps
    // to the first x.
    const double expected[] = {a.x, a.y, a.z, b.x, b.y, b.z, a.x};
    for (double e : expected)
        EXPECT_EQ(s.GetSingleNext(), e);

    s.BuildNormalRandomArray(50, -1, 1, 0, 0, 5, 5, 3);
    for (int i = 0; i < 50; ++i) {
        const COV_Point3DD* p = s.GetNext();
        EXPECT_GE(p->x, -1);
        EXPECT_LE(p->x, 1);
        EXPECT_EQ(p->y, 0);
        EXPECT_EQ(p->z, 5);
    }
}

TEST(RandomSeq, IntegerPointsAndSmoothing)
{
    Cfnc_RandomSeqPoint s;
    EXPECT_EQ(s.GetNext(), nullptr);
    EXPECT_EQ(s.GetValue(3), nullptr);
    s.Smooth(3, 3, 1);  // nothing to smooth

    s.BuildRandomArray(12);
    std::set<std::pair<int, int>> seen;
    ov::POINT built[12];
    for (int i = 0; i < 12; ++i) {
        built[i] = *s.GetValue(i);
        EXPECT_GE(built[i].x, 0);
        EXPECT_LE(built[i].x, 100);
        seen.insert({built[i].x, built[i].y});
    }
    EXPECT_GT(seen.size(), 1u);
    EXPECT_EQ(s.GetValue(14)->x, built[2].x);  // position unchanged, index mod count
    EXPECT_EQ(s.GetNext()->x, built[0].x);

    // Radius 0 copies the built points back cell by cell.
    s.GetValue(5)->x = -999;
    // Point 5 must lose its -999, which shows that GetValue points into the smoothed output and
    // not into the points that Smooth reads.
    s.Smooth(4, 3, 0);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(s.GetValue(i)->x, built[i].x);
        EXPECT_EQ(s.GetValue(i)->y, built[i].y);
    }

    // Radius 1 on a 4 x 3 grid: the mean of the 9 neighbours, wrapping at the edges.
    s.Smooth(4, 3, 1);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            int64_t sx = 0, sy = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int row = (y + dy + 3) % 3;
                    // Only the left edge wraps within its row. Past the right edge the index runs
                    // on into the next row: x 3, dx 1, row 0 gives cell 4, and row 2 gives 12,
                    // which the modulo turns into 0.
                    const int col = x + dx < 0 ? x + dx + 4 : x + dx;
                    sx += built[(col + 4 * row) % 12].x;
                    sy += built[(col + 4 * row) % 12].y;
                }
            }
            EXPECT_EQ(s.GetValue(x + 4 * y)->x, sx / 9);
            EXPECT_EQ(s.GetValue(x + 4 * y)->y, sy / 9);
        }
    }
    // Smoothing reads the built points, so doing it twice gives the same.
    ov::POINT once = *s.GetValue(5);
    s.Smooth(4, 3, 1);
    EXPECT_EQ(s.GetValue(5)->x, once.x);

    s.BuildRandomArray(20, 5, 5, -3, -3);
    EXPECT_EQ(s.GetNext()->x, 5);
    EXPECT_EQ(s.GetValue(0)->y, -2);  // trunc(-3 + 0.5)
}
