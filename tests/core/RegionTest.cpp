#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/RegionCmx.h"
#include "core/RegionRecord.h"

namespace {

COV_PolygonD RegionSquare(double l, double t, double r, double b)
{
    COV_PolygonD p;
    p.CreateRectPolygon(l, t, r, b);
    return p;
}

COV_PolygonD RingOf(const std::vector<tagOV_POINT3DD>& pts);

COV_PolygonD Ring(std::initializer_list<tagOV_POINT3DD> pts)
{
    return RingOf(std::vector<tagOV_POINT3DD>(pts));
}

COV_PolygonD RingOf(const std::vector<tagOV_POINT3DD>& pts)
{
    COV_PolygonD p;
    p.AddPoints(pts.data(), static_cast<uint32_t>(pts.size()));
    return p;
}

COV_RegionCmx RegionOf(std::initializer_list<COV_PolygonD> contours)
{
    COV_RegionCmx r;
    for (const COV_PolygonD& c : contours)
        r.AddPolygon(&c, 0);
    r.DefineExternal();
    r.UpdateBoundRect();
    return r;
}

int32_t I32At(const std::vector<uint8_t>& rec, size_t offset)
{
    int32_t v;
    std::memcpy(&v, rec.data() + offset, 4);
    return v;
}

void PutI32(std::vector<uint8_t>& rec, size_t offset, int32_t v)
{
    std::memcpy(rec.data() + offset, &v, 4);
}


// The nesting worked out the plain way, for comparison: the contours in a stable order by box
// area, then every contour asked of every other, every edge looked at. Returns the contours in
// their order with their external flags.
std::vector<std::pair<COV_PolygonD, int>> NestingPairByPair(std::vector<COV_PolygonD> rings)
{
    for (COV_PolygonD& c : rings)
        if (c.GetBoundRect().left == 0 && c.GetBoundRect().top == 0 && c.GetBoundRect().right == 0 &&
            c.GetBoundRect().bottom == 0)
            c.UpdateBoundRect();
    auto area = [](const COV_PolygonD& c) {
        const COV_Rect3DD b = c.GetBoundRect();
        return (b.right - b.left) * (b.bottom - b.top);
    };
    std::stable_sort(rings.begin(), rings.end(),
                     [&](const COV_PolygonD& a, const COV_PolygonD& b) { return area(a) > area(b); });
    const size_t n = rings.size();
    struct Box {
        double l, t, r, b, area, tol;
    };
    std::vector<Box> boxes(n);
    for (size_t i = 0; i < n; ++i) {
        const tagOV_POINT3DD* p = rings[i].GetData();
        double l = p[0].x, r = p[0].x, t = p[0].y, b = p[0].y;
        for (uint32_t k = 0; k < rings[i].GetSize(); ++k) {
            l = std::min(l, p[k].x);
            r = std::max(r, p[k].x);
            t = std::min(t, p[k].y);
            b = std::max(b, p[k].y);
        }
        const double m = std::max({std::fabs(l), std::fabs(r), std::fabs(t), std::fabs(b)});
        const double tol = std::max(2.220446049250313e-10, 1000.0 * 2.220446049250313e-16 * m);
        boxes[i] = {l - tol, t - tol, r + tol, b + tol, (r - l) * (b - t), tol};
    }
    // -1 on contour i's outline, else its even-odd membership.
    auto side = [&](size_t i, double x, double y) {
        const tagOV_POINT3DD* p = rings[i].GetData();
        const uint32_t m = rings[i].GetSize();
        for (uint32_t k = 0; k < m; ++k) {
            const tagOV_POINT3DD& a = p[k];
            const tagOV_POINT3DD& e = p[(k + 1) % m];
            const double dx = e.x - a.x, dy = e.y - a.y;
            const double len2 = dx * dx + dy * dy;
            const double t = std::clamp(len2 > 0.0 ? ((x - a.x) * dx + (y - a.y) * dy) / len2 : 0.0, 0.0, 1.0);
            const double ox = a.x + t * dx - x, oy = a.y + t * dy - y;
            if (ox * ox + oy * oy <= boxes[i].tol * boxes[i].tol)
                return -1;
        }
        return rings[i].PointBelongPolygon(x, y, 0);
    };
    std::vector<std::pair<COV_PolygonD, int>> out;
    for (size_t j = 0; j < n; ++j) {
        const tagOV_POINT3DD* q = rings[j].GetData();
        const uint32_t m = rings[j].GetSize();
        int external = 1;
        for (size_t i = 0; i < n && m >= 2; ++i) {
            const Box& b = boxes[i];
            if (i == j || rings[i].GetSize() < 3 || !(q[0].x >= b.l && q[0].x <= b.r && q[0].y >= b.t && q[0].y <= b.b) ||
                b.area < boxes[j].area * (1.0 - 1e-9))
                continue;
            int held = -1;
            for (uint32_t k = 0; k < m && held < 0; ++k)
                held = side(i, q[k].x, q[k].y);
            for (uint32_t k = 0; k < m && held < 0; ++k)
                held = side(i, q[k].x + (q[(k + 1) % m].x - q[k].x) / 2.0, q[k].y + (q[(k + 1) % m].y - q[k].y) / 2.0);
            if (held < 0)
                held = i < j ? 1 : 0;
            external ^= held;
        }
        out.emplace_back(rings[j], external);
    }
    return out;
}

// A long ring of narrow spikes with a second one inside, each touched by small triangles placed on their
// edges from inside and outside (some with two corners on the edge), an island or two, and a
// copy of the inner ring: the contours of a region as a combination leaves them, in a scattered
// order.
std::vector<COV_PolygonD> TouchingContours(unsigned seed, int triangles)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto wavy = [&](int n, double r0, double r1) {
        std::vector<tagOV_POINT3DD> pts;
        for (int k = 0; k < n; ++k) {
            const double a = k * 2 * 3.141592653589793 / n, d = r0 + (r1 - r0) * unit(rng);
            pts.push_back({d * std::cos(a), d * std::sin(a), 0});
        }
        return pts;
    };
    const std::vector<std::vector<tagOV_POINT3DD>> rings = {wavy(1200, 80, 100), wavy(600, 30, 40)};
    std::vector<COV_PolygonD> out = {RingOf(rings[0]), RingOf(rings[1]), RingOf(rings[1])};
    for (int t = 0; t < triangles; ++t) {
        const auto& r = rings[t % 2];
        const size_t e = static_cast<size_t>(unit(rng) * static_cast<double>(r.size())) % r.size();
        const tagOV_POINT3DD& a = r[e];
        const tagOV_POINT3DD& b = r[(e + 1) % r.size()];
        const double s = 0.2 + 0.6 * unit(rng);
        const tagOV_POINT3DD on{a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), 0};
        // Towards the centre or away from it, by a small step.
        const double len = std::hypot(on.x, on.y), dir = (t / 2) % 2 ? 1.0 : -1.0;
        const double ux = on.x / len * dir, uy = on.y / len * dir;
        const tagOV_POINT3DD in{on.x + 0.05 * ux + 0.02 * uy, on.y + 0.05 * uy - 0.02 * ux, 0};
        if (t % 5 == 0) {
            const tagOV_POINT3DD on2{a.x + 0.1 * (b.x - a.x), a.y + 0.1 * (b.y - a.y), 0};
            out.push_back(Ring({on, in, on2}));
        } else {
            out.push_back(Ring({on, in, {on.x + 0.03 * ux - 0.03 * uy, on.y + 0.03 * uy + 0.03 * ux, 0}}));
        }
    }
    out.push_back(Ring({{50, 0, 0}, {55, 2, 0}, {52, 5, 0}}));
    out.push_back(Ring({{0, 0, 0}, {3, 1, 0}, {1, 4, 0}}));
    std::shuffle(out.begin(), out.end(), rng);
    return out;
}

}  // namespace

// A region of one contour: the contour comes out outer, with its bound taken from its points
// when it had none, and the region's record says so, whatever the contour was marked before.
TEST(Region, LoneContourBecomesOuter)
{
    const tagOV_POINT3DD pts[] = {{1, 2, 0}, {5, 2, 0}, {5, 7, 0}, {1, 7, 0}};
    struct Case {
        const char* name;
        bool boundKnown;  // the contour's bound was worked out before
        uint32_t external;  // what the contour was marked before
    };
    const Case cases[] = {{"marked a hole", true, 0}, {"bound never worked out", false, 1}, {"both", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COV_RegionCmx r;
        r.SetPolygonSize(1, true);
        COV_PolygonD* ring = r.GetPolygon(0);
        ASSERT_NE(ring, nullptr);
        ring->SetSize(4);
        std::memcpy(ring->GetData(), pts, sizeof pts);
        if (c.boundKnown)
            ring->UpdateBoundRect();
        ring->SetExternal(c.external);
        r.DefineExternal();
        ASSERT_EQ(r.GetPolygonSize(), 1);
        EXPECT_EQ(r.GetPolygon(0), ring);
        EXPECT_EQ(ring->GetExternal(), 1);
        const COV_Rect3DD b = ring->GetBoundRect();
        EXPECT_EQ(std::min(b.left, b.right), 1.0);
        EXPECT_EQ(std::max(b.left, b.right), 5.0);
        EXPECT_EQ(std::min(b.top, b.bottom), 2.0);
        EXPECT_EQ(std::max(b.top, b.bottom), 7.0);
        // The region answers for its one contour as the same square built as a plain region does.
        r.UpdateBoundRect();
        const COV_RegionCmx plain = RegionOf({RegionSquare(1, 2, 5, 7)});
        for (const auto& q : {std::pair{3.0, 4.0}, std::pair{0.0, 4.0}, std::pair{6.0, 6.0}})
            EXPECT_EQ(r.PointBelongRegion(q.first, q.second), plain.PointBelongRegion(q.first, q.second));
    }
}

TEST(Region, NestedContoursAndMembership)
{
    // Added smallest first: DefineExternal orders them by area and finds the hole between.
    COV_RegionCmx r = RegionOf({RegionSquare(4, 4, 6, 6), RegionSquare(0, 0, 10, 10), RegionSquare(2, 2, 8, 8)});
    ASSERT_EQ(r.GetPolygonSize(), 3);
    EXPECT_EQ(r.GetPolygon(0)->GetBoundRect().right, 10.0);
    EXPECT_EQ(r.GetPolygon(0)->GetExternal(), 1);
    EXPECT_EQ(r.GetPolygon(1)->GetExternal(), 0);
    EXPECT_EQ(r.GetPolygon(2)->GetExternal(), 1);
    const struct {
        double x, y;
        int in;
    } points[] = {{5, 5, 1}, {3, 5, 0}, {1, 5, 1}, {11, 5, 0}, {-1, -1, 0}};
    for (const auto& p : points) {
        EXPECT_EQ(r.PointBelongRegion(p.x, p.y), p.in) << p.x << ", " << p.y;
        const tagOV_POINT3DD q{p.x, p.y, 0};
        EXPECT_EQ(r.PointBelongRegion(&q), p.in);
        const tagPARE q2{p.x, p.y};
        EXPECT_EQ(r.PointBelongRegion(&q2), p.in);
    }
    const tagOV_POINT3DD onEdge{2, 5, 0};
    EXPECT_EQ(r.PointLaysOnPolygon(&onEdge, 1e-9), 2);
    const tagOV_POINT3DD between{3, 5, 0};
    EXPECT_EQ(r.PointLaysOnPolygon(&between, 1e-9), 0);
    EXPECT_EQ(COV_RegionCmx().PointBelongRegion(5, 5), 0);

    // A ring whose first vertex lies on the larger one's edge is placed by its second vertex.
    COV_RegionCmx touching = RegionOf({RegionSquare(0, 0, 10, 10), Ring({{10, 5, 0}, {5, 3, 0}, {5, 7, 0}})});
    EXPECT_EQ(touching.GetPolygon(1)->GetExternal(), 0);
    // A contour of a single point is left an outer contour.
    COV_RegionCmx dot = RegionOf({RegionSquare(0, 0, 10, 10), Ring({{5, 5, 0}})});
    EXPECT_EQ(dot.GetPolygon(1)->GetExternal(), 1);
}

TEST(Region, MembershipMatchesTheEdgeByEdgeTest)
{
    // Rings of sizes around the 64-vertex blocks the test reads heights in, with repeated
    // heights, points at vertex heights, and a NaN vertex; each answer against the crossing
    // test worked edge by edge.
    auto plain = [](const COV_RegionCmx& r, double x, double y) {
        int in = 0;
        for (int c = 0; c < r.GetPolygonSize(); ++c) {
            const tagOV_POINT3DD* p = r.GetPolygon(c)->GetData();
            const uint32_t n = r.GetPolygon(c)->GetSize();
            for (uint32_t i = 0; i < n; ++i) {
                const tagOV_POINT3DD& a = p[(i + n - 1) % n];
                const tagOV_POINT3DD& b = p[i];
                if ((a.y < y) != (b.y < y) && (b.x - a.x) * (y - a.y) / (b.y - a.y) > x - a.x)
                    in ^= 1;
            }
        }
        return in;
    };
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> coord(-20, 20);
    for (uint32_t n : {1u, 3u, 4u, 5u, 63u, 64u, 65u, 67u, 128u, 131u, 300u}) {
        for (int nan = 0; nan < 2; ++nan) {
            std::vector<tagOV_POINT3DD> pts(n);
            for (tagOV_POINT3DD& q : pts)
                q = {static_cast<double>(coord(rng)), static_cast<double>(coord(rng)) / 2, 0};
            if (nan)
                pts[n / 2].y = std::numeric_limits<double>::quiet_NaN();
            COV_RegionCmx r;
            const COV_PolygonD ring = RingOf(pts);
            r.AddPolygon(&ring, 0);
            const COV_PolygonD square = RegionSquare(-5, -5, 5, 5);
            r.AddPolygon(&square, 0);
            for (int k = 0; k < 200; ++k) {
                const double x = coord(rng) + 0.25 * (k % 4), y = coord(rng) / 2.0 + (k % 3 == 0 ? 0.0 : 0.3);
                ASSERT_EQ(r.PointBelongRegion(x, y), plain(r, x, y)) << n << " " << nan << " " << x << ", " << y;
            }
        }
    }
}

TEST(Region, ManyNestedContours)
{
    // A field of squares, each with a lake and an island in it, added in a scattered order.
    std::vector<COV_PolygonD> rings;
    std::vector<int> role;   // 1 outer, 0 hole
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 12; ++j) {
            const double x = i * 10, y = j * 10;
            rings.push_back(RegionSquare(x, y, x + 8, y + 8));
            role.push_back(1);
            rings.push_back(RegionSquare(x + 1, y + 1, x + 7, y + 7));
            role.push_back(0);
            rings.push_back(Ring({{x + 3, y + 3, 0}, {x + 5, y + 3.5, 0}, {x + 4, y + 5, 0}}));
            role.push_back(1);
        }
    }
    COV_RegionCmx r;
    std::vector<size_t> order(rings.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = (k * 37) % order.size();
    for (size_t k : order)
        r.AddPolygon(&rings[k], 0);
    r.DefineExternal();
    ASSERT_EQ(r.GetPolygonSize(), static_cast<int>(rings.size()));
    for (int c = 0; c < r.GetPolygonSize(); ++c) {
        const COV_Rect3DD b = r.GetPolygon(c)->GetBoundRect();
        const double w = b.right - b.left;
        EXPECT_EQ(r.GetPolygon(c)->GetExternal(), w > 7 ? 1 : (w > 5 ? 0 : 1)) << c;
        if (c > 0) {
            const COV_Rect3DD p = r.GetPolygon(c - 1)->GetBoundRect();
            EXPECT_GE((p.right - p.left) * (p.bottom - p.top), w * (b.bottom - b.top));
        }
    }
    EXPECT_EQ(r.PointBelongRegion(10.5, 10.5), 1);   // land
    EXPECT_EQ(r.PointBelongRegion(12, 12), 0);       // lake
    EXPECT_EQ(r.PointBelongRegion(14, 14), 1);       // island
}

TEST(Region, NestingMatchesPairByPairAnswers)
{
    // Touching and nested contours, few and many (the many are found through the boxes' grid,
    // the long rings asked through their edges' grid), and the contours of combinations of
    // jagged rings taken apart and put back in a scattered order.
    // A ring broken by a vertex that is not a number counts the crossings of the edges it has.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::vector<COV_PolygonD>> cases = {
        {Ring({{0, 0, 0}, {10, 0, 0}, {nan, nan, 0}, {10, 10, 0}, {0, 10, 0}}), Ring({{0, 5, 0}, {-5, 5, 0}, {-2, 7, 0}})},
        TouchingContours(1, 30), TouchingContours(2, 200), TouchingContours(3, 400)};
    for (unsigned seed : {4u, 5u}) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> jitter(-0.4, 0.4), radius(60, 100);
        COV_RegionCmx star[2];
        for (int s = 0; s < 2; ++s) {
            std::vector<tagOV_POINT3DD> pts;
            for (int k = 0; k < 400; ++k) {
                const double a = (k + jitter(rng)) * 2 * 3.141592653589793 / 400, d = radius(rng);
                pts.push_back({s * 40 + d * std::cos(a), s * 20 + d * std::sin(a), 0});
            }
            const COV_PolygonD p = RingOf(pts);
            star[s].AddPolygon(&p, 1);
        }
        for (int type : {COV_RegionCmx::kUnion, COV_RegionCmx::kSymmetricDifference}) {
            COV_RegionCmx r(star[0]);
            r.Add(&star[1], type);
            std::vector<COV_PolygonD> rings;
            for (int c = 0; c < r.GetPolygonSize(); ++c)
                rings.push_back(*r.GetPolygon(c));
            std::shuffle(rings.begin(), rings.end(), rng);
            cases.push_back(rings);
        }
    }
    for (size_t c = 0; c < cases.size(); ++c) {
        const auto expected = NestingPairByPair(cases[c]);
        COV_RegionCmx r;
        for (const COV_PolygonD& ring : cases[c])
            r.AddPolygon(&ring, 0);
        r.DefineExternal();
        ASSERT_EQ(r.GetPolygonSize(), static_cast<int>(expected.size())) << c;
        int holes = 0;
        for (int k = 0; k < r.GetPolygonSize(); ++k) {
            const COV_PolygonD& got = *r.GetPolygon(k);
            const COV_PolygonD& want = expected[static_cast<size_t>(k)].first;
            ASSERT_EQ(got.GetSize(), want.GetSize()) << c << " " << k;
            EXPECT_EQ(std::memcmp(got.GetData(), want.GetData(), got.GetSize() * sizeof(tagOV_POINT3DD)), 0) << c << " " << k;
            EXPECT_EQ(got.GetExternal(), expected[static_cast<size_t>(k)].second) << c << " " << k;
            holes += got.GetExternal() == 0;
        }
        EXPECT_GT(holes, 0) << c;
    }
}

TEST(Region, IsIntersect)
{
    const COV_RegionCmx big = RegionOf({RegionSquare(0, 0, 10, 10)});
    const struct {
        const char* name;
        COV_RegionCmx other;
        int expected;
    } cases[] = {
        {"inside", RegionOf({RegionSquare(2, 2, 8, 8)}), 2},
        {"overlapping", RegionOf({RegionSquare(5, 5, 15, 15)}), 1},
        {"around", RegionOf({RegionSquare(-5, -5, 15, 15)}), 1},
        {"apart", RegionOf({RegionSquare(20, 20, 30, 30)}), 0},
        {"bounds overlap, shapes apart", RegionOf({Ring({{11, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 20, 0}, {0, 11, 0}, {11, 11, 0}})}), 0},
        // Two bars as a plus sign: no vertex of either inside the other, yet they overlap.
        {"plus sign", RegionOf({RegionSquare(4, -5, 6, 15)}), 1},
        // Regions that touch, as regions on a pixel grid do: corners on the other's outline
        // and shared edges decide nothing by themselves.
        {"corners on the lower and right edges", RegionOf({Ring({{2, 0, 0}, {10, 5, 0}, {20, 5, 0}, {20, 0, 0}})}), 1},
        {"diamond touching the four edges", RegionOf({Ring({{5, 0, 0}, {10, 5, 0}, {5, 10, 0}, {0, 5, 0}})}), 2},
        {"the same square", RegionOf({RegionSquare(0, 0, 10, 10)}), 1},
        {"sharing the right edge", RegionOf({RegionSquare(10, 0, 20, 10)}), 0},
        {"sharing part of the bottom edge", RegionOf({RegionSquare(2, -5, 6, 0)}), 0},
        {"corner to corner", RegionOf({RegionSquare(10, 10, 20, 20)}), 0},
        {"inside, along the top edge", RegionOf({RegionSquare(2, 0, 6, 4)}), 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(big.IsIntersect(&c.other), c.expected) << c.name;
    const COV_RegionCmx h = RegionOf({RegionSquare(0, 4, 10, 6)});
    const COV_RegionCmx v = RegionOf({RegionSquare(4, 0, 6, 10)});
    EXPECT_EQ(h.IsIntersect(&v), 1);
    EXPECT_EQ(v.IsIntersect(&h), 1);
    EXPECT_EQ(big.IsIntersect(nullptr), 0);
    // The other way round the diamond and the corners overlap the square without holding it.
    const COV_RegionCmx corners = RegionOf({Ring({{2, 0, 0}, {10, 5, 0}, {20, 5, 0}, {20, 0, 0}})});
    const COV_RegionCmx diamond = RegionOf({Ring({{5, 0, 0}, {10, 5, 0}, {5, 10, 0}, {0, 5, 0}})});
    EXPECT_EQ(corners.IsIntersect(&big), 1);
    EXPECT_EQ(diamond.IsIntersect(&big), 1);
}

TEST(Region, ContoursBoundsAndMoves)
{
    COV_RegionCmx r;
    EXPECT_EQ(r.AddPolygon(nullptr, 0), -1);
    COV_PolygonD stale;
    const tagOV_POINT3DD pts[3] = {{1, 1, 2}, {5, 1, 4}, {5, 3, 3}};
    stale.AddPoints(pts, 3);
    stale.SetSize(3);   // the bound is now zero
    std::copy(pts, pts + 3, stale.GetData());
    EXPECT_EQ(r.AddPolygon(&stale, 0), 0);
    EXPECT_EQ(r.GetPolygon(0)->GetBoundRect().right, 5.0);   // updated on the copy
    EXPECT_EQ(stale.GetBoundRect().right, 0.0);              // not on the caller's polygon
    const COV_PolygonD sq = RegionSquare(-2, -2, 0, 0);
    EXPECT_EQ(r.AddPolygon(&sq, 1), 1);
    EXPECT_EQ(r.GetPolygon(5), nullptr);
    EXPECT_EQ(r.GetPolygon(-1), nullptr);
    EXPECT_TRUE(r.IsMem());

    r.UpdateBoundRect();
    EXPECT_EQ(*r.GetBoundRect(), COV_RectD(-2, -2, 5, 3));
    const COV_Rect3DD geo = r.GetGeoBoundRect();
    EXPECT_EQ(geo, COV_RectD(-2, 3, 5, -2));
    r.GetBoundRect()->zTop = 9;
    r.SetBoundRect(COV_RectD(0, 0, 1, 1));
    EXPECT_EQ(r.GetBoundRect()->zTop, 9.0);

    r.Offset(COV_Point3DD(1, 2, 3));
    EXPECT_EQ(r.GetBoundRect()->zTop, 12.0);
    EXPECT_EQ(r.GetBoundRect()->left, 1.0);
    EXPECT_EQ(r.GetPolygon(1)->GetData()[0].z, 3.0);
    r.Offset(-1.0, -2.0);
    r.Offset(tagPARE{0, 0});
    EXPECT_EQ(r.GetPolygon(1)->GetData()[0].x, -2.0);

    // A quarter turn about the origin: (x, y) -> (-y, x); bounds are the caller's to update.
    r.TurningRegion(tagPARE{0, 0}, 3.141592653589793 / 2);
    EXPECT_NEAR(r.GetPolygon(0)->GetData()[1].x, -1, 1e-12);
    EXPECT_NEAR(r.GetPolygon(0)->GetData()[1].y, 5, 1e-12);
    EXPECT_EQ(r.GetPolygon(0)->GetData()[1].z, 7.0);
    EXPECT_EQ(r.GetPolygon(0)->GetBoundRect().right, 5.0);

    r.SetDecrease(2.0);
    EXPECT_EQ(r.GetDecrease(), 2.0);
    EXPECT_EQ(r.GetPolygon(0)->GetDecrease(), 2.0);
    EXPECT_EQ(r.DecreasePoints(1.0), 1);
    EXPECT_EQ(r.GetPolygon(1)->GetDecrease(), 1.0);
    EXPECT_EQ(r.ChangeVolume(0.5, 1.0), 1);

    r.RemovePolygon(7, 0);   // outside: nothing
    EXPECT_EQ(r.GetPolygonSize(), 2);
    r.RemovePolygon(0, 1);
    EXPECT_EQ(r.GetPolygonSize(), 1);
    r.SetPolygonSize(3, true);
    EXPECT_EQ(r.GetPolygonSize(), 3);
    EXPECT_EQ(r.GetPolygon(2)->GetSize(), 0u);
    r.Clear();
    EXPECT_EQ(r.GetPolygonSize(), 0);
    EXPECT_EQ(r.GetRgn(), nullptr);

    COV_RegionCmx a = RegionOf({RegionSquare(0, 0, 4, 4), RegionSquare(1, 1, 2, 2)});
    a.CreateRegion();
    COV_RegionCmx b;
    b = a;
    EXPECT_EQ(b.GetPolygonSize(), 2);
    EXPECT_EQ(*b.GetBoundRect(), *a.GetBoundRect());
    EXPECT_EQ(b.GetRgn(), nullptr);   // the rectangle list is not copied
    EXPECT_NE(b.GetPolygon(0), a.GetPolygon(0));
    const COV_RegionCmx c(&a);
    EXPECT_EQ(c.GetPolygonSize(), 2);
    const COV_PolygonD tri = Ring({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}});
    const COV_RegionCmx d(&tri);
    EXPECT_EQ(d.GetPolygonSize(), 1);
}

TEST(Region, HitTests)
{
    const COV_RegionCmx r = RegionOf({RegionSquare(0, 0, 10, 10), RegionSquare(20, 0, 30, 10)});
    int contour = 0, vertex = 0;
    COV_Point3DD found;
    const COV_Point3DD corner(20.01, 10, 0);
    EXPECT_EQ(r.HitTestPoint(&corner, 0.05, &contour, &vertex, &found), 1);
    EXPECT_EQ(contour, 1);
    EXPECT_EQ(vertex, 3);
    EXPECT_EQ(found.x, 20.0);
    contour = 5;
    EXPECT_EQ(r.HitTestPoint(&corner, 0.05, &contour, &vertex, &found), 0);
    EXPECT_EQ(contour, 5);

    int edge = -1;
    const CPare onRight(30.02, 4);
    EXPECT_EQ(r.HitTestLine(&onRight, 0.05, &contour, &edge, &found), 1);
    EXPECT_EQ(contour, 1);
    EXPECT_EQ(edge, 1);
    EXPECT_NEAR(found.x, 30, 1e-12);
    const CPare far(15, 5);
    EXPECT_EQ(r.HitTestLine(&far, 0.05, &contour, &edge, &found), 0);
    EXPECT_EQ(contour, 0);
    EXPECT_EQ(edge, 0);
}

TEST(Region, RecordRoundTripViewAndRefusal)
{
    COV_RegionCmx r = RegionOf({RegionSquare(0, 0, 10, 10), RegionSquare(2, 2, 8, 8), Ring({{20, 0, 1}, {30, 0, 2}, {25, 8, 3}})});
    r.SetDecrease(0.5);
    const int64_t size = r.GetSerializeSize();
    EXPECT_EQ(size, 88 + 3 * 4 + 2 * (72 + 4 * 24) + (72 + 3 * 24));
    EXPECT_EQ(r.Serialize(nullptr, 0, 0), size);
    std::vector<uint8_t> rec(static_cast<size_t>(size), 0xAB);
    ASSERT_EQ(r.Serialize(rec.data(), 0, rec.size()), size);
    EXPECT_EQ(I32At(rec, 0), size);
    EXPECT_EQ(I32At(rec, 4), 0);
    EXPECT_EQ(I32At(rec, 20), 0);
    EXPECT_EQ(I32At(rec, 72), 3);
    EXPECT_EQ(I32At(rec, 76), 3);
    EXPECT_EQ(I32At(rec, 80), 88);
    EXPECT_EQ(I32At(rec, 84), 0);
    EXPECT_EQ(I32At(rec, 88), 100);
    EXPECT_EQ(r.GetSerializeSize(rec.data(), 1, rec.size()), size);
    std::vector<uint8_t> again(rec.size());
    r.Serialize(again.data(), 0, again.size());
    EXPECT_EQ(again, rec);   // nothing taken from memory: the same region writes the same bytes
    EXPECT_EQ(r.Serialize(rec.data(), 0, rec.size() - 1), 0);

    COV_RegionCmx back;
    ASSERT_EQ(back.Serialize(rec.data(), 1, rec.size()), size);
    ASSERT_EQ(back.GetPolygonSize(), 3);
    EXPECT_EQ(back.GetDecrease(), 0.5);
    EXPECT_EQ(*back.GetBoundRect(), *r.GetBoundRect());
    // Ordered by bounding-box area: the square, the triangle, the hole.
    EXPECT_EQ(back.GetPolygon(2)->GetExternal(), 0);
    EXPECT_EQ(back.GetPolygon(1)->GetData()[2].z, 3.0);
    EXPECT_TRUE(back.IsMem());

    ov::RegionRecordView view;
    ASSERT_EQ(view.Open(rec.data(), rec.size()), size);
    EXPECT_FALSE(view.IsMem());
    EXPECT_EQ(view.GetPolygonSize(), 3);
    EXPECT_EQ(view.GetBoundRect(), *r.GetBoundRect());
    EXPECT_EQ(view.GetPolygon(1).GetSize(), 3u);
    EXPECT_FALSE(view.GetPolygon(3).IsValid());
    for (double x = -1; x <= 31; x += 0.5) {
        for (double y = -1; y <= 11; y += 0.5) {
            EXPECT_EQ(view.PointBelongRegion(x, y), r.PointBelongRegion(x, y)) << x << ", " << y;
            const tagOV_POINT3DD q{x, y, 0};
            EXPECT_EQ(view.PointLaysOnPolygon(&q, 1e-9), r.PointLaysOnPolygon(&q, 1e-9));
        }
    }
    int c1 = 0, v1 = 0, c2 = 0, v2 = 0, e1 = 0, e2 = 0;
    COV_Point3DD f1, f2;
    const COV_Point3DD q(25.01, 7.99, 0);
    EXPECT_EQ(view.HitTestPoint(&q, 0.05, &c1, &v1, &f1), r.HitTestPoint(&q, 0.05, &c2, &v2, &f2));
    EXPECT_EQ(c1, c2);
    EXPECT_EQ(v1, v2);
    EXPECT_EQ(view.HitTestLine(&q, 0.5, &c1, &e1, &f1), r.HitTestLine(&q, 0.5, &c2, &e2, &f2));
    EXPECT_EQ(e1, e2);
    COV_RegionCmx copied;
    EXPECT_EQ(view.CopyTo(copied), size);
    EXPECT_EQ(copied.GetPolygonSize(), 3);

    // Cut at every byte: refused by the reader and by the view; the region stays as it was.
    for (size_t cut = 0; cut < rec.size(); ++cut) {
        COV_RegionCmx keep = RegionOf({RegionSquare(0, 0, 1, 1)});
        EXPECT_EQ(keep.Serialize(rec.data(), 1, cut), 0) << cut;
        EXPECT_EQ(keep.GetPolygonSize(), 1);
        ov::RegionRecordView cutView;
        EXPECT_EQ(cutView.Open(rec.data(), cut), 0);
    }
}

TEST(Region, InconsistentRecordsAreRefused)
{
    COV_RegionCmx r = RegionOf({RegionSquare(0, 0, 10, 10), RegionSquare(2, 2, 8, 8)});
    std::vector<uint8_t> good(static_cast<size_t>(r.GetSerializeSize()));
    ASSERT_GT(r.Serialize(good.data(), 0, good.size()), 0);
    const struct {
        const char* name;
        size_t offset;
        int32_t value;
    } damage[] = {
        {"total beyond the bytes", 0, int32_t(good.size()) + 1},
        {"total below the head", 0, 87},
        {"negative count", 76, -1},
        {"count above the table", 76, 3},
        {"huge table", 72, 0x7FFFFFFF},
        {"offset into the head", 88, 40},
        {"offset into the table", 88, 90},
        {"offset past the end", 92, int32_t(good.size())},
        {"contour past the end", 92, int32_t(good.size()) - 100},
        {"point count past the end", 96 + 64, 1000},
    };
    for (const auto& d : damage) {
        std::vector<uint8_t> bad = good;
        PutI32(bad, d.offset, d.value);
        COV_RegionCmx keep = RegionOf({RegionSquare(0, 0, 1, 1)});
        EXPECT_EQ(keep.Serialize(bad.data(), 1, bad.size()), 0) << d.name;
        EXPECT_EQ(keep.GetPolygonSize(), 1) << d.name;
        ov::RegionRecordView view;
        EXPECT_EQ(view.Open(bad.data(), bad.size()), 0) << d.name;
    }
}

namespace {

// Membership worked edge by edge over every contour, through the contours' own test.
int EdgeByEdge(const COV_RegionCmx& r, double x, double y)
{
    int in = 0;
    for (int c = 0; c < r.GetPolygonSize(); ++c)
        in ^= r.GetPolygon(c)->PointBelongPolygon(x, y, 0);
    return in;
}

// A star of n spikes with radii drawn from [rMin, rMax] about (cx, cy).
COV_PolygonD Spiky(std::mt19937& rng, int n, double cx, double cy, double rMin, double rMax)
{
    std::uniform_real_distribution<double> radius(rMin, rMax);
    std::vector<tagOV_POINT3DD> pts;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n, k = radius(rng);
        pts.push_back({cx + k * std::cos(a), cy + k * std::sin(a), 0});
    }
    return RingOf(pts);
}

// Points a membership test finds hard, about the region's contours: the vertices themselves,
// the midpoints of edges, points at a vertex's height beside it, and points at random.
std::vector<tagPARE> HardPoints(const COV_RegionCmx& r, std::mt19937& rng, int random)
{
    std::vector<tagPARE> out;
    const COV_Rect3DD b = r.GetGeoBoundRect();
    std::uniform_real_distribution<double> ux(b.left - 1, b.right + 1), uy(b.bottom - 1, b.top + 1);
    for (int c = 0; c < r.GetPolygonSize(); ++c) {
        const COV_PolygonD* p = r.GetPolygon(c);
        const uint32_t n = p->GetSize();
        for (uint32_t k = 0; k < n; k += 3) {
            const tagOV_POINT3DD& a = p->GetData()[k];
            const tagOV_POINT3DD& e = p->GetData()[(k + 1) % n];
            out.push_back({a.x, a.y});
            out.push_back({(a.x + e.x) / 2, (a.y + e.y) / 2});
            out.push_back({std::nextafter(a.x, -1e300), a.y});
            out.push_back({ux(rng), a.y});
        }
    }
    for (int k = 0; k < random; ++k)
        out.push_back({ux(rng), uy(rng)});
    return out;
}

}  // namespace

TEST(Region, ManyQuestionsAnswerAsEdgeByEdge)
{
    // Regions asked far more often than it takes to make their index: long jagged rings with
    // holes, many short rings, rings far from the origin and rings on a grid of integers, where
    // points fall on edges and at vertex heights exactly.
    std::mt19937 rng(29);
    std::vector<std::pair<const char*, COV_RegionCmx>> regions;
    {
        COV_RegionCmx r;
        const COV_PolygonD outer = Spiky(rng, 1000, 0, 0, 60, 100), hole = Spiky(rng, 300, 5, -3, 10, 40);
        r.AddPolygon(&outer, 0);
        r.AddPolygon(&hole, 0);
        regions.emplace_back("jagged ring with a hole", r);
    }
    {
        COV_RegionCmx r;
        for (int i = 0; i < 40; ++i) {
            const COV_PolygonD small = Spiky(rng, 5 + i, (i % 8) * 30.0, (i / 8) * 30.0, 5, 20);
            r.AddPolygon(&small, 0);
        }
        regions.emplace_back("forty overlapping short rings", r);
    }
    {
        COV_RegionCmx r;
        const COV_PolygonD far = Spiky(rng, 500, 4.5e6, -7.25e6, 0.5, 1.0);
        r.AddPolygon(&far, 0);
        regions.emplace_back("a ring far from the origin", r);
    }
    {
        COV_RegionCmx r;
        std::uniform_int_distribution<int> coord(-20, 20);
        std::vector<tagOV_POINT3DD> pts(400);
        for (tagOV_POINT3DD& q : pts)
            q = {static_cast<double>(coord(rng)), static_cast<double>(coord(rng)), 0};
        const COV_PolygonD grid = RingOf(pts);
        r.AddPolygon(&grid, 0);
        regions.emplace_back("a self-crossing ring on integers", r);
    }
    for (auto& [name, r] : regions) {
        const COV_RegionCmx& asked = r;
        const std::vector<tagPARE> points = HardPoints(asked, rng, 3000);
        for (int pass = 0; pass < 2; ++pass)
            for (const tagPARE& p : points)
                ASSERT_EQ(asked.PointBelongRegion(p.x, p.y), EdgeByEdge(asked, p.x, p.y))
                    << name << ", pass " << pass << ": " << p.x << ", " << p.y;
        const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
        for (const tagPARE& p : std::vector<tagPARE>{{inf, 0}, {-inf, 0}, {0, inf}, {nan, 0}, {0, nan}})
            EXPECT_EQ(asked.PointBelongRegion(p.x, p.y), EdgeByEdge(asked, p.x, p.y)) << name;
    }
}

TEST(Region, EveryChangeReachesTheAnswers)
{
    // A region asked often enough to answer through its index, then changed by one of its
    // members (or through a contour it hands out): the answers follow the change.
    auto square = [](double l, double b, double r, double t) {
        // 100 vertices, enough for the index of a long ring.
        std::vector<tagOV_POINT3DD> pts;
        for (int side = 0; side < 4; ++side)
            for (int k = 0; k < 25; ++k) {
                const double f = k / 25.0;
                const double corners[5][2] = {{l, b}, {r, b}, {r, t}, {l, t}, {l, b}};
                pts.push_back({corners[side][0] + f * (corners[side + 1][0] - corners[side][0]),
                               corners[side][1] + f * (corners[side + 1][1] - corners[side][1]), 0});
            }
        return RingOf(pts);
    };
    const COV_PolygonD base = square(0, 0, 10, 10), other = square(20, 0, 30, 10);
    const struct {
        const char* name;
        void (*change)(COV_RegionCmx& r, const COV_PolygonD& other);
    } changes[] = {
        {"Offset", [](COV_RegionCmx& r, const COV_PolygonD&) { r.Offset(20.0, 0.0); }},
        {"TurningRegion", [](COV_RegionCmx& r, const COV_PolygonD&) { r.TurningRegion(tagPARE{15, 5}, M_PI); }},
        {"a contour's Offset", [](COV_RegionCmx& r, const COV_PolygonD&) { r.GetPolygon(0)->Offset(COV_Point3DD(20, 0, 0)); }},
        {"a contour's points",
         [](COV_RegionCmx& r, const COV_PolygonD&) {
             COV_PolygonD* c = r.GetPolygon(0);
             for (uint32_t k = 0; k < c->GetSize(); ++k)
                 c->GetData()[k].x += 20;
         }},
        {"operator=", [](COV_RegionCmx& r, const COV_PolygonD& o) { r = COV_RegionCmx(&o); }},
        {"AddPolygon", [](COV_RegionCmx& r, const COV_PolygonD& o) { r.AddPolygon(&o, 0); }},
        {"RemovePolygon then AddPolygon",
         [](COV_RegionCmx& r, const COV_PolygonD& o) {
             r.RemovePolygon(0, 0);
             r.AddPolygon(&o, 1);
         }},
        {"Add, union", [](COV_RegionCmx& r, const COV_PolygonD& o) { r.Add(&o, COV_RegionCmx::kUnion); }},
        {"Add, replace", [](COV_RegionCmx& r, const COV_PolygonD& o) { r.Add(&o, COV_RegionCmx::kReplace); }},
        {"Clear", [](COV_RegionCmx& r, const COV_PolygonD&) { r.Clear(); }},
        {"SetPolygonSize", [](COV_RegionCmx& r, const COV_PolygonD&) { r.SetPolygonSize(1, true); }},
        {"ChangeVolume", [](COV_RegionCmx& r, const COV_PolygonD&) { r.ChangeVolume(2.0, 1.0); }},
        {"Serialize, reading",
         [](COV_RegionCmx& r, const COV_PolygonD& o) {
             COV_RegionCmx from(&o);
             std::vector<uint8_t> record(static_cast<size_t>(from.GetSerializeSize()));
             from.Serialize(record.data(), 0, record.size());
             r.Serialize(record.data(), 1, record.size());
         }},
    };
    for (const auto& change : changes) {
        COV_RegionCmx r(&base);
        const COV_RegionCmx& asked = r;
        for (int k = 0; k < 100; ++k)
            ASSERT_EQ(asked.PointBelongRegion(5 + k * 0.01, 5), 1) << change.name;
        change.change(r, other);
        for (double x = -5; x < 35; x += 0.75)
            for (double y = -5; y < 15; y += 0.75)
                ASSERT_EQ(asked.PointBelongRegion(x, y), EdgeByEdge(asked, x, y)) << change.name << ": " << x << ", " << y;
    }

    // A contour taken before the questions and then given new points: the index does not read
    // the points it was made from.
    COV_RegionCmx r(&base);
    COV_PolygonD* held = r.GetPolygon(0);
    const COV_RegionCmx& asked = r;
    for (int k = 0; k < 100; ++k)
        ASSERT_EQ(asked.PointBelongRegion(5 + k * 0.01, 5), 1);
    *held = other;
    const tagOV_POINT3DD extra{25, 12, 0};
    held->AddPoints(&extra, 1);
    for (double x = -5; x < 35; x += 0.75)
        for (double y = -5; y < 15; y += 0.75)
            ASSERT_EQ(asked.PointBelongRegion(x, y), EdgeByEdge(asked, x, y)) << "held contour: " << x << ", " << y;
}
