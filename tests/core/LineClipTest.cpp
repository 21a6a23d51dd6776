#include <gtest/gtest.h>

#include <geos_c.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "core/LineClip.h"

using fncMath::CV_FCclip;

namespace {

struct Segment {
    double x0, y0, x1, y1;
};

// Window: left -1.5, top 3, right 2.5, bottom -0.5 (y upward).
constexpr double kLeft = -1.5, kTop = 3, kRight = 2.5, kBottom = -0.5;

CV_FCclip MakeClip()
{
    CV_FCclip c;
    c.SetClipRect(kLeft, kTop, kRight, kBottom);
    return c;
}

int Clip(CV_FCclip& c, Segment& s)
{
    return c.V_FCclip(&s.x0, &s.y0, &s.x1, &s.y1);
}

// Which of the nine regions around the window a point lies in.
int Region(double x, double y)
{
    const int col = x < kLeft ? 0 : (x > kRight ? 2 : 1);
    const int row = y < kBottom ? 0 : (y > kTop ? 2 : 1);
    return row * 3 + col;
}

// The part of a segment inside the window, as GEOS computes it.
class GeosClipper {
public:
    GeosClipper() : m_h(GEOS_init_r())
    {
        m_window = GEOSGeom_createRectangle_r(m_h, kLeft, kBottom, kRight, kTop);
    }
    ~GeosClipper()
    {
        GEOSGeom_destroy_r(m_h, m_window);
        GEOS_finish_r(m_h);
    }

    // False when the intersection is empty; else the two extreme points along the segment.
    bool Intersect(const Segment& s, Segment& out)
    {
        GEOSCoordSequence* cs = GEOSCoordSeq_create_r(m_h, 2, 2);
        GEOSCoordSeq_setXY_r(m_h, cs, 0, s.x0, s.y0);
        GEOSCoordSeq_setXY_r(m_h, cs, 1, s.x1, s.y1);
        GEOSGeometry* line = GEOSGeom_createLineString_r(m_h, cs);
        GEOSGeometry* inter = GEOSIntersection_r(m_h, line, m_window);
        std::vector<std::pair<double, double>> pts;
        Collect(inter, pts);
        GEOSGeom_destroy_r(m_h, inter);
        GEOSGeom_destroy_r(m_h, line);
        if (pts.empty())
            return false;
        const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
        auto along = [&](const std::pair<double, double>& p) { return (p.first - s.x0) * dx + (p.second - s.y0) * dy; };
        auto lo = pts[0], hi = pts[0];
        for (const auto& p : pts) {
            if (along(p) < along(lo))
                lo = p;
            if (along(p) > along(hi))
                hi = p;
        }
        out = Segment{lo.first, lo.second, hi.first, hi.second};
        return true;
    }

private:
    void Collect(const GEOSGeometry* g, std::vector<std::pair<double, double>>& pts)
    {
        if (GEOSisEmpty_r(m_h, g))
            return;
        const int type = GEOSGeomTypeId_r(m_h, g);
        if (type == GEOS_POINT || type == GEOS_LINESTRING) {
            const GEOSCoordSequence* cs = GEOSGeom_getCoordSeq_r(m_h, g);
            unsigned n = 0;
            GEOSCoordSeq_getSize_r(m_h, cs, &n);
            for (unsigned i = 0; i < n; ++i) {
                double x, y;
                GEOSCoordSeq_getXY_r(m_h, cs, i, &x, &y);
                pts.emplace_back(x, y);
            }
            return;
        }
        for (int i = 0; i < GEOSGetNumGeometries_r(m_h, g); ++i)
            Collect(GEOSGetGeometryN_r(m_h, g, i), pts);
    }

    GEOSContextHandle_t m_h;
    GEOSGeometry* m_window;
};

}  // namespace

TEST(LineClip, TableOfCases)
{
    struct Case {
        Segment in;
        int result;
        Segment out;
    };
    const Case cases[] = {
        {{0, 0, 1, 1}, 1, {0, 0, 1, 1}},                  // inside: unchanged
        {{-5, 0, -3, 2}, 0, {-5, 0, -3, 2}},              // wholly left: values kept
        {{-3, 1, 4, 1}, 1, {-1.5, 1, 2.5, 1}},            // crossing: cut at both sides
        {{4, 2, -3, 2}, 1, {2.5, 2, -1.5, 2}},            // the other way: ends keep their order
        {{-2.5, 2, -0.5, 4}, 1, {-1.5, 3, -1.5, 3}},      // through the top-left corner only
        {{-2.5, 2.1, -0.6, 4}, 0, {-2.5, 2.1, -0.6, 4}},  // beside the corner
        {{0, -1, 0, 5}, 1, {0, -0.5, 0, 3}},              // bottom to top
        {{-1.5, -5, -1.5, 5}, 1, {-1.5, -0.5, -1.5, 3}},  // along the left edge
        {{-3, -2, 4, 5}, 1, {-1.5, -0.5, 2, 3}},          // corner region to corner region
    };
    for (const Case& c : cases) {
        CV_FCclip clip = MakeClip();
        Segment s = c.in;
        EXPECT_EQ(Clip(clip, s), c.result) << c.in.x0 << "," << c.in.y0;
        EXPECT_NEAR(s.x0, c.out.x0, 1e-12);
        EXPECT_NEAR(s.y0, c.out.y0, 1e-12);
        EXPECT_NEAR(s.x1, c.out.x1, 1e-12);
        EXPECT_NEAR(s.y1, c.out.y1, 1e-12);
    }
}

TEST(LineClip, WindowPointTest)
{
    CV_FCclip clip = MakeClip();
    EXPECT_EQ(clip.PointInRect(COV_Point3DD(kLeft, kTop, 99)), 1);
    EXPECT_EQ(clip.PointInRect(COV_Point3DD(kRight, kBottom - 1e-9, 0)), 0);
    EXPECT_EQ(clip.PointInRect(ov::POINT{0, 0}), 1);

    // A y-down rectangle (top below bottom) is copied as it stands: nothing is inside.
    clip.SetClipRect(ov::RECT{0, 0, 10, 10});
    EXPECT_EQ(clip.PointInRect(ov::POINT{5, 5}), 0);
    EXPECT_EQ(clip.PointInRect(ov::POINT{0, 0}), 0);
    clip.SetClipRect(ov::RECT{0, 10, 10, 0});
    EXPECT_EQ(clip.PointInRect(ov::POINT{5, 5}), 1);
}

TEST(LineClip, MatchesGeos)
{
    GeosClipper geos;
    std::mt19937 rng(101);
    std::uniform_real_distribution<double> ux(-6, 7), uy(-5, 7.5);
    std::set<int> combinations;
    const double tol = 1e-9 * 4.0;
    int accepted = 0;
    // 25,000 segments reach all 81 region pairs many times over and keep the run short
    // under the sanitizers.
    for (int i = 0; i < 25000; ++i) {
        const Segment in{ux(rng), uy(rng), ux(rng), uy(rng)};
        combinations.insert(Region(in.x0, in.y0) * 9 + Region(in.x1, in.y1));
        CV_FCclip clip = MakeClip();
        Segment ours = in;
        const int r = Clip(clip, ours);
        Segment ref{};
        const bool hit = geos.Intersect(in, ref);
        ASSERT_EQ(r == 1, hit) << i;
        if (!hit) {
            ASSERT_EQ(ours.x0, in.x0);
            ASSERT_EQ(ours.y1, in.y1);
            continue;
        }
        ++accepted;
        const bool same = std::fabs(ours.x0 - ref.x0) <= tol && std::fabs(ours.y0 - ref.y0) <= tol &&
                          std::fabs(ours.x1 - ref.x1) <= tol && std::fabs(ours.y1 - ref.y1) <= tol;
        const bool swapped = std::fabs(ours.x0 - ref.x1) <= tol && std::fabs(ours.y0 - ref.y1) <= tol &&
                             std::fabs(ours.x1 - ref.x0) <= tol && std::fabs(ours.y1 - ref.y0) <= tol;
        ASSERT_TRUE(same || swapped) << i << ": " << ours.x0 << "," << ours.y0 << " " << ours.x1 << "," << ours.y1
                                     << " vs " << ref.x0 << "," << ref.y0 << " " << ref.x1 << "," << ref.y1;
    }
    EXPECT_EQ(combinations.size(), 81u);
    EXPECT_GT(accepted, 2500);

    // A corner touch is a GEOS point: an accepted segment of zero length.
    Segment touch{-2.5, 2, -0.5, 4}, ref{};
    ASSERT_TRUE(geos.Intersect(touch, ref));
    CV_FCclip clip = MakeClip();
    ASSERT_EQ(Clip(clip, touch), 1);
    EXPECT_NEAR(touch.x0, ref.x0, tol);
    EXPECT_NEAR(touch.y1, ref.y1, tol);
}

TEST(LineClip, SegmentRectangleIntersection)
{
    const ov::RECT r{0, 0, 10, 10};  // y down, half-open for the point test
    struct Case {
        ov::POINT a, b;
        int result;
    };
    const Case cases[] = {
        {{5, 5}, {50, 50}, 1},     // an end inside
        {{-5, 5}, {15, 5}, 1},     // straight through
        {{10, 5}, {15, 5}, 1},     // an end on the right edge: decided by the line and the box
        {{11, 5}, {15, 5}, 0},     // beside the right edge
        {{10, 10}, {20, 20}, 1},   // touching the bottom-right corner
        {{-5, 12}, {12, -5}, 1},   // across a corner
        {{-5, 30}, {30, -5}, 0},   // the line misses every corner side
        {{20, -5}, {20, 30}, 0},   // a vertical line beside the rectangle
        {{-100000, -100000}, {100000, 100001}, 1},  // large values do not overflow
    };
    for (const Case& c : cases)
        EXPECT_EQ(fncMath::IsLineRectIntersection(c.a, c.b, r), c.result)
            << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;

    // Coordinates at the ends of the int range: the side products need more than 64 bits.
    constexpr int32_t lo = std::numeric_limits<int32_t>::min();
    constexpr int32_t hi = std::numeric_limits<int32_t>::max();
    const ov::RECT corner{lo + 1, lo + 1, lo + 3, lo + 3};
    const Case extremes[] = {
        {{lo, hi}, {hi, lo}, 0},          // the anti-diagonal passes far from the corner box
        {{lo, lo}, {hi, hi}, 1},          // the diagonal runs through it
        {{lo, lo + 2}, {hi, lo + 2}, 1},  // a horizontal line through it
        {{hi, hi}, {lo, hi - 1}, 0},      // far away along the other edge
    };
    for (const Case& c : extremes)
        EXPECT_EQ(fncMath::IsLineRectIntersection(c.a, c.b, corner), c.result)
            << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
}

TEST(LineClip, BandAndPerpendicular)
{
    CPare c1, c2, c3, c4;
    fncMath::InflateLine(CPare(0, 0), CPare(10, 0), 1, 2, &c1, &c2, &c3, &c4);
    EXPECT_TRUE(c1 == CPare(0, 1));
    EXPECT_TRUE(c2 == CPare(0, -2));
    EXPECT_TRUE(c3 == CPare(10, -1));
    EXPECT_TRUE(c4 == CPare(10, 2));
    fncMath::InflateLine(CPare(3, 3), CPare(3, 3), 1, 2, &c1, &c2, &c3, &c4);
    EXPECT_TRUE(c1 == CPare(3, 3));  // no direction: the corners collapse onto the point
    EXPECT_TRUE(c4 == CPare(3, 3));

    const CPare f = fncMath::LinePerpendicular(CPare(0, 0), CPare(10, 0), CPare(3, 5));
    EXPECT_DOUBLE_EQ(f.x, 3);
    EXPECT_DOUBLE_EQ(f.y, 0);
    const COV_Point3DD g =
        fncMath::LinePerpendicular(COV_Point3DD(0, 0, 4), COV_Point3DD(2, 2, 4), COV_Point3DD(2, 0, 7));
    EXPECT_DOUBLE_EQ(g.x, 1);
    EXPECT_DOUBLE_EQ(g.y, 1);
    EXPECT_EQ(g.z, 0);
}
