// Both polygon clippers against Clipper 1 (the intersection with the window rectangle) on random
// integer polygons that cross the window's sides many times.

#include <gtest/gtest.h>

#include <clipper.hpp>

#include <cmath>
#include <random>
#include <vector>

#include "core/PolygonClipper.h"

namespace {

using Pts = std::vector<ov::POINT>;

// Half the absolute sum of the cross products of neighbouring points; the modulo joins the last
// point to the first. Widening to double before multiplying avoids integer overflow, and taking
// the absolute value makes the direction of the outline irrelevant. An empty outline skips the
// loop and gives 0.
double ShoelaceArea(const Pts& p)
{
    double s = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const ov::POINT& a = p[i];
        const ov::POINT& b = p[(i + 1) % p.size()];
        s += double(a.x) * b.y - double(b.x) * a.y;
    }
    return std::fabs(s) / 2;
}

// Serves as the scale of the allowed error: moving an outline's edges by a small distance changes
// its area by about that distance times its length.
double Perimeter(const Pts& p)
{
    double s = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const ov::POINT& a = p[i];
        const ov::POINT& b = p[(i + 1) % p.size()];
        s += std::hypot(double(b.x) - a.x, double(b.y) - a.y);
    }
    return s;
}

double ClipperArea(const Pts& poly, const ov::RECT& w)
{
    ClipperLib::Path subject, window;
    for (const ov::POINT& p : poly)
        subject.push_back(ClipperLib::IntPoint(p.x, p.y));
    window << ClipperLib::IntPoint(w.left, w.top) << ClipperLib::IntPoint(w.right, w.top)
           << ClipperLib::IntPoint(w.right, w.bottom) << ClipperLib::IntPoint(w.left, w.bottom);
    ClipperLib::Clipper c;
    c.AddPath(subject, ClipperLib::ptSubject, true);
    c.AddPath(window, ClipperLib::ptClip, true);
    ClipperLib::Paths solution;
    c.Execute(ClipperLib::ctIntersection, solution, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    // Clipper's areas are signed and holes count against their outlines, so the parts are summed
    // first and the sign is dropped only at the end.
    double area = 0;
    for (const ClipperLib::Path& path : solution)
        area += ClipperLib::Area(path);
    return std::fabs(area);
}

// A star around a point near the window whose radii swing in and out of it, so that its outline
// crosses the window's sides up to about 50 times; simple by construction.
Pts Star(std::mt19937& rng, const ov::RECT& w)
{
    std::uniform_int_distribution<int> count(3, 100);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const int n = count(rng);
    // The factor runs from -0.2 to 1.2, so the centre may lie up to a fifth of the window's width
    // or height outside it.
    const double cx = w.left + (w.right - w.left) * (u(rng) * 1.4 - 0.2);
    const double cy = w.top + (w.bottom - w.top) * (u(rng) * 1.4 - 0.2);
    const double size = std::max(w.right - w.left, w.bottom - w.top);
    Pts p;
    for (int k = 0; k < n; ++k) {
        // Each angle strays at most 0.4 of a step from its place, which leaves at least 0.2 of a
        // step between neighbours and keeps the points in order around the centre.
        const double a = (k + 0.8 * (u(rng) - 0.5)) * 2 * 3.141592653589793 / n;
        // Radii run from a tenth of the window's longer side to all of it. In a window one unit
        // wide and high, rounding puts many points on the same spot, so repeated points are tested
        // too.
        const double r = size * (0.1 + 0.9 * u(rng));
        p.push_back({static_cast<int32_t>(std::lround(cx + r * std::cos(a))), static_cast<int32_t>(std::lround(cy + r * std::sin(a)))});
    }
    return p;
}

}  // namespace

TEST(ClipperPeer, AreasAgreeWithClipper)
{
    // The fixed seed repeats the same polygons on each run, so a failing index can be looked up
    // again. The clipper and out are reused, so each call has to replace the previous result.
    std::mt19937 rng(31337);
    std::uniform_int_distribution<int> corner(-1000, 1000);
    std::uniform_int_distribution<int> extent(1, 2000);
    COV_Clipper clipper;
    Pts out;
    for (int i = 0; i < 10000; ++i) {
        const int l = corner(rng), t = corner(rng);
        const ov::RECT w{l, t, l + extent(rng), t + extent(rng)};
        const Pts poly = Star(rng, w);
        const double expected = ClipperArea(poly, w);
        SCOPED_TRACE("polygon " + std::to_string(i));
        clipper.SimpleClip(poly.data(), static_cast<int>(poly.size()), out, w);
        // Results have whole-number corners, hence a tolerance of two units along the outline. For
        // an empty result the perimeter is 0 and only 1e-9 remains, so the expected area must be
        // zero as well.
        ASSERT_NEAR(ShoelaceArea(out), expected, 2 * Perimeter(out) + 1e-9);
        clipper.LiangBarskyClip(poly.data(), static_cast<int>(poly.size()), out, w);
        ASSERT_NEAR(ShoelaceArea(out), expected, 2 * Perimeter(out) + 1e-9);
    }
    // The triangle whose clipped outline has seven points.
    const Pts triangle{{-2, 13}, {5, -9}, {13, 6}};
    // The triangle crosses the left side near y 6.7, the top at x 2.1 and 9.8, the right side at y
    // 0.4 and 7.4 and the bottom near x 4.4. With the corner (0, 10), which lies inside it, that
    // makes seven points.
    const ov::RECT w{0, 0, 10, 10};
    ASSERT_EQ(clipper.SimpleClip(triangle.data(), 3, out, w), 7u);
    EXPECT_NEAR(ShoelaceArea(out), ClipperArea(triangle, w), 2 * Perimeter(out));
    clipper.LiangBarskyClip(triangle.data(), 3, out, w);
    EXPECT_NEAR(ShoelaceArea(out), ClipperArea(triangle, w), 2 * Perimeter(out));
}
