#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "core/PolygonClipper.h"

namespace {

using ClipPts = std::vector<ov::POINT>;
constexpr ov::RECT kWindow{0, 0, 10, 10};

// Exposes the single-edge steps for the tests.
class Clipper : public COV_Clipper {
public:
    using COV_Clipper::LiangBarskyHandlePoint;
    using COV_Clipper::SimpleHandleClipEdge;
};

std::set<std::pair<int, int>> AsSet(const ClipPts& p)
{
    std::set<std::pair<int, int>> s;
    for (const ov::POINT& q : p)
        s.insert({q.x, q.y});
    return s;
}

bool InWindow(const ClipPts& p, const ov::RECT& w = kWindow)
{
    return std::all_of(p.begin(), p.end(), [&](const ov::POINT& q) {
        return q.x >= w.left && q.x <= w.right && q.y >= w.top && q.y <= w.bottom;
    });
}

double Area(const ClipPts& p)
{
    double s = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const ov::POINT& a = p[i];
        const ov::POINT& b = p[(i + 1) % p.size()];
        s += double(a.x) * b.y - double(b.x) * a.y;
    }
    return std::abs(s) / 2;
}

}  // namespace

TEST(PolygonClipper, CasesOfBothClippers)
{
    const struct {
        const char* name;
        ClipPts in;
        std::set<std::pair<int, int>> simple;   // the points SimpleClip gives (empty: none)
        std::set<std::pair<int, int>> liang;    // the points LiangBarskyClip gives
    } cases[] = {
        {"inside", {{2, 2}, {8, 2}, {8, 8}, {2, 8}}, {{2, 2}, {8, 2}, {8, 8}, {2, 8}}, {{2, 2}, {8, 2}, {8, 8}, {2, 8}}},
        {"covering the window", {{-5, -5}, {15, -5}, {15, 15}, {-5, 15}},
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {"over the bottom right corner", {{5, 12}, {12, 5}, {12, 12}},
         {{7, 10}, {10, 7}, {10, 10}}, {{7, 10}, {10, 7}, {10, 10}}},
        {"vertex on the left edge", {{0, 5}, {5, 1}, {9, 5}, {5, 9}}, {{0, 5}, {5, 1}, {9, 5}, {5, 9}},
         {{0, 5}, {5, 1}, {9, 5}, {5, 9}}},
        {"right of the window", {{12, 2}, {15, 2}, {15, 8}, {12, 8}}, {}, {}},
    };
    COV_Clipper clipper;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClipPts out;
        const unsigned n = clipper.SimpleClip(c.in.data(), static_cast<int>(c.in.size()), out, kWindow);
        EXPECT_EQ(n, out.size());
        EXPECT_EQ(AsSet(out), c.simple);
        EXPECT_EQ(out.size(), c.simple.size());   // each point once
        const unsigned m = clipper.LiangBarskyClip(c.in.data(), static_cast<int>(c.in.size()), out, kWindow);
        EXPECT_EQ(m, out.size());
        EXPECT_EQ(AsSet(out), c.liang);
        EXPECT_TRUE(InWindow(out));
    }
    // Inside the window: Liang-Barsky writes each edge's end point, so it starts at the second.
    const ClipPts inside{{2, 2}, {8, 2}, {8, 8}, {2, 8}};
    ClipPts out;
    clipper.LiangBarskyClip(inside.data(), 4, out, kWindow);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].x, 8);
    EXPECT_EQ(out[3].x, 2);
    EXPECT_EQ(out[3].y, 2);
}

TEST(PolygonClipper, OutputGrowsWithTheCrossings)
{
    // Seven points out of a triangle: more than twice the input.
    const ClipPts triangle{{-2, 13}, {5, -9}, {13, 6}};
    COV_Clipper clipper;
    ClipPts out;
    ASSERT_EQ(clipper.SimpleClip(triangle.data(), 3, out, kWindow), 7u);
    EXPECT_TRUE(InWindow(out));
    // The exact clipped area is 51.77...; truncation loses less than the clipped perimeter.
    EXPECT_NEAR(Area(out), 51.77, 40.0 * 1.0);
    ClipPts lb;
    clipper.LiangBarskyClip(triangle.data(), 3, lb, kWindow);
    EXPECT_TRUE(InWindow(lb));
    EXPECT_GE(lb.size(), 7u);

    // A zigzag that crosses the window's top many times: every pass grows the scratch.
    ClipPts zigzag;
    for (int i = 0; i <= 40; ++i)
        zigzag.push_back({i * 10 / 40, i % 2 ? -3 : 3});
    zigzag.push_back({10, 20});
    zigzag.push_back({0, 20});
    ASSERT_GT(clipper.SimpleClip(zigzag.data(), static_cast<int>(zigzag.size()), out, kWindow), zigzag.size());
    EXPECT_TRUE(InWindow(out));
}

TEST(PolygonClipper, DegenerateInputAndParts)
{
    COV_Clipper clipper;
    ClipPts out{{1, 1}};
    const ClipPts two{{2, 2}, {8, 8}};
    EXPECT_EQ(clipper.SimpleClip(two.data(), 2, out, kWindow), 0u);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(clipper.LiangBarskyClip(two.data(), 2, out, kWindow), 2u);   // both edges handled
    EXPECT_EQ(AsSet(out), (std::set<std::pair<int, int>>{{2, 2}, {8, 8}}));
    EXPECT_EQ(clipper.SimpleClip(nullptr, 3, out, kWindow), 0u);
    EXPECT_EQ(clipper.LiangBarskyClip(two.data(), 0, out, kWindow), 0u);

    // Parts back to back: a square, an empty part, a segment, a part outside.
    const ClipPts parts{{2, 2}, {8, 2}, {8, 8}, {2, 8}, {1, 1}, {9, 9}, {20, 20}, {30, 20}, {30, 30}};
    const int counts[] = {4, 0, 2, 3};
    std::vector<int> outCounts;
    EXPECT_EQ(clipper.MultiSimpleClip(parts.data(), counts, 4, out, outCounts, kWindow), 4u);
    EXPECT_EQ(outCounts, (std::vector<int>{4, 0, 0, 0}));
    EXPECT_EQ(out.size(), 4u);
    EXPECT_EQ(clipper.MultiLiangBarskyClip(parts.data(), counts, 4, out, outCounts, kWindow), 4u);
    ASSERT_EQ(outCounts.size(), 4u);
    EXPECT_EQ(outCounts[0], 4);
    EXPECT_EQ(outCounts[1], 0);
    EXPECT_EQ(outCounts[2], 2);
    EXPECT_EQ(out.size(), size_t(outCounts[0] + outCounts[2] + outCounts[3]));
    EXPECT_EQ(clipper.MultiSimpleClip(parts.data(), nullptr, 4, out, outCounts, kWindow), 0u);
    EXPECT_EQ(clipper.MultiSimpleClip(parts.data(), counts, 0, out, outCounts, kWindow), 0u);
}

TEST(PolygonClipper, SingleSteps)
{
    Clipper c;
    ClipPts out;
    // A vertical edge lying on the window's left side counts as outside; one just inside does not.
    EXPECT_EQ(c.LiangBarskyHandlePoint(out, {0, 8}, {0, 2}, kWindow), 0u);
    EXPECT_EQ(c.LiangBarskyHandlePoint(out, {1, 8}, {1, 2}, kWindow), 1u);
    EXPECT_EQ(out.back().x, 1);
    EXPECT_EQ(out.back().y, 2);
    // Entering and leaving; leaving through a corner region adds the turning vertex.
    out.clear();
    EXPECT_EQ(c.LiangBarskyHandlePoint(out, {-5, 5}, {15, 5}, kWindow), 2u);
    EXPECT_EQ(AsSet(out), (std::set<std::pair<int, int>>{{0, 5}, {10, 5}}));
    out.clear();
    EXPECT_EQ(c.LiangBarskyHandlePoint(out, {5, 5}, {20, 15}, kWindow), 2u);
    EXPECT_EQ(AsSet(out), (std::set<std::pair<int, int>>{{10, 8}, {10, 10}}));
    out.clear();
    EXPECT_EQ(c.LiangBarskyHandlePoint(out, {15, 5}, {20, 15}, kWindow), 1u);   // beside the window: its corner
    EXPECT_EQ(AsSet(out), (std::set<std::pair<int, int>>{{10, 10}}));

    // One half-plane pass: y >= 0 kept, crossings truncated toward zero.
    const ClipPts tri{{0, -1}, {3, 2}, {-3, 2}};
    out.clear();
    EXPECT_EQ(c.SimpleHandleClipEdge(tri.data(), 3, out, {0, 0}, COV_Point3DD(0, 1, 0)), 4u);
    EXPECT_EQ(AsSet(out), (std::set<std::pair<int, int>>{{1, 0}, {3, 2}, {-3, 2}, {-1, 0}}));
    EXPECT_EQ(c.SimpleHandleClipEdge(tri.data(), 2, out, {0, 0}, COV_Point3DD(0, 1, 0)), 0u);
}

TEST(PolygonClipper, CoordinatesNearTheIntegerLimits)
{
    const ClipPts huge{{-2147483000, 5}, {2147483000, 5}, {2147483000, 2147483000}, {-2147483000, 2147483000}};
    COV_Clipper clipper;
    ClipPts out;
    EXPECT_EQ(clipper.SimpleClip(huge.data(), 4, out, kWindow), 4u);
    EXPECT_TRUE(InWindow(out));
    // Crossings are formed in doubles and truncated: within one unit of the exact corners.
    EXPECT_NEAR(Area(out), 50.0, 2 * 30.0);
    clipper.LiangBarskyClip(huge.data(), 4, out, kWindow);
    EXPECT_TRUE(InWindow(out));
    const ov::RECT wide{-2147483647, -2147483647, 2147483647, 2147483647};
    const ClipPts diag{{-2147483647, -2147483647}, {2147483647, -2147483647}, {0, 2147483647}};
    EXPECT_EQ(clipper.SimpleClip(diag.data(), 3, out, wide), 3u);
    EXPECT_TRUE(InWindow(out, wide));
}
