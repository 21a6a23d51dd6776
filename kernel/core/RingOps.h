#pragma once
// The read-only ring algorithms shared by the live polygon and the read-only view over a stored
// polygon record: inside tests, hit tests, the interior point and the vertex centre. `Pts` is
// any ring of points with `size()` and `operator[](i)` giving a tagOV_POINT3DD; the ring is
// closed implicitly (the last point connects to the first).

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/Point.h"

namespace ov::ring {

constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kNearEpsilon = 2.220446049250313e-10;

// Even-odd crossing count: 1 inside, 0 outside.
template <class Pts>
int PointBelong(const Pts& pts, double x, double y)
{
    // Each vertex's height is compared once: "a below y and b not, or the other way" is "a below
    // y differs from b below y" for any heights (with a NaN the quotient is NaN and nothing
    // toggles either way), and the quotient is worked out only for the edges that span y.
    const uint32_t n = pts.size();
    if (n == 0)
        return 0;
    int state = 0;
    tagOV_POINT3DD a = pts[n - 1];
    bool below = a.y < y;
    for (uint32_t i = 0; i < n; ++i) {
        const tagOV_POINT3DD b = pts[i];
        const bool next = b.y < y;
        if (below != next && (b.x - a.x) * (y - a.y) / (b.y - a.y) > x - a.x)
            state ^= 1;
        below = next;
        a = b;
    }
    return state;
}

// Whether (x, y) is the vertex `a` within `tol` in both coordinates. The half-open rules below
// leave out a vertex that is the lowest point of both its edges; this catches every vertex.
inline bool OnEdgeEnd(const tagOV_POINT3DD& a, double x, double y, double tol)
{
    return std::fabs(x - a.x) < tol && std::fabs(y - a.y) < tol;
}

// Whether (x, y) lies on a.b when that edge is flat (its rise below `tol`): between its ends in
// x (one end excluded) and within `tol` of its height.
inline bool OnFlatEdge(const tagOV_POINT3DD& a, const tagOV_POINT3DD& b, double x, double y, double tol)
{
    return std::fabs(b.y - a.y) < tol && std::fabs(y - a.y) < tol && (a.x < x) == (x <= b.x);
}

// Whether (x, y) lies on a.b by the outline test's measure: the cross product of the edge and
// the point (its distance from the line times the edge's length) below `tol`, and the point
// not beyond either end by that measure. Without the second test a point far out on the line
// of a nearly flat edge would count as on it.
inline bool OnEdgeLine(const tagOV_POINT3DD& a, const tagOV_POINT3DD& b, double x, double y, double tol)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    if (!(std::fabs((x - a.x) * dy - (y - a.y) * dx) < tol))
        return false;
    const double along = (x - a.x) * dx + (y - a.y) * dy;
    return along > -tol && along < dx * dx + dy * dy + tol;
}

// 2 on the outline within `tol`, else 1 inside or 0 outside. A flat edge that still spans the
// point's height takes part in the count like any other: leaving it out would count the
// outline's passage through that height once too often or too seldom.
template <class Pts>
int PointLaysOn(const Pts& pts, double x, double y, double tol)
{
    const uint32_t n = pts.size();
    int state = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const tagOV_POINT3DD a = pts[i];
        const tagOV_POINT3DD b = pts[i + 1 == n ? 0 : i + 1];
        if (OnEdgeEnd(a, x, y, tol) || OnFlatEdge(a, b, x, y, tol))
            return 2;
        if ((a.y < y) == (b.y >= y)) {
            if (OnEdgeLine(a, b, x, y, tol))
                return 2;
            if (x - a.x < (y - a.y) * (b.x - a.x) / (b.y - a.y))
                state ^= 1;
        }
    }
    return state;
}

// The first point from max(*start, 0) whose x and y both lie within `tol` of (x, y).
template <class Pts>
int HitTestPoint(const Pts& pts, double x, double y, double tol, int* start, COV_Point3DD* out)
{
    const uint32_t n = pts.size();
    const int from = start && *start > 0 ? *start : 0;
    for (uint32_t i = static_cast<uint32_t>(from); i < n; ++i) {
        const tagOV_POINT3DD p = pts[i];
        if (std::fabs(p.x - x) <= tol && std::fabs(p.y - y) <= tol) {
            if (start)
                *start = static_cast<int>(i);
            if (out)
                *out = p;
            return 1;
        }
    }
    return 0;
}

// The first edge, starting with the closing one, whose line passes within `tol` of (x, y) with
// the foot of the perpendicular strictly between its ends: the position of the edge's first
// point (0 for the closing edge of a ring of fewer than three points), or -1.
template <class Pts>
int HitTestLine(const Pts& pts, double x, double y, double tol, COV_Point3DD* out)
{
    const uint32_t n = pts.size();
    if (n == 0)
        return -1;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t i = k == 0 ? n - 1 : k - 1;
        const tagOV_POINT3DD a = pts[i];
        const tagOV_POINT3DD b = pts[k];
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double len2 = dx * dx + dy * dy;
        if (!(len2 > 0.0))
            continue;
        const double t = ((x - a.x) * dx + (y - a.y) * dy) / len2;
        if (!(t > 0.0 && t < 1.0))
            continue;
        const double dist = std::fabs((x - a.x) * dy - (y - a.y) * dx) / std::sqrt(len2);
        if (dist < tol) {
            if (out) {
                out->x = a.x + t * dx;
                out->y = a.y + t * dy;
            }
            if (k == 0)
                return n < 3 ? 0 : static_cast<int>(n - 1);
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A point inside the ring near its leftmost vertex (deterministic); zeros for an empty ring.
template <class Pts>
COV_Point3DD RandomPoint(const Pts& pts)
{
    const uint32_t n = pts.size();
    if (n == 0)
        return COV_Point3DD();
    const double inf = std::numeric_limits<double>::infinity();
    double m = inf;
    double m2 = inf;
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const tagOV_POINT3DD p = pts[i];
        if (std::fabs(p.x - m) <= kNearEpsilon) {
            if (p.y < pts[v].y)
                v = i;
        } else if (p.x < m) {
            m2 = m;
            m = p.x;
            v = i;
        } else if (p.x < m2) {
            m2 = p.x;
        }
    }
    const tagOV_POINT3DD V = pts[v];
    const tagOV_POINT3DD S = pts[v == 0 ? n - 1 : v - 1];
    const tagOV_POINT3DD N = pts[v + 1 == n ? 0 : v + 1];
    const double e = (N.x - V.x) + (S.x - V.x);
    // A ring standing on one x has no second abscissa to aim at: its vertex is the answer.
    if (e < kNearEpsilon || !std::isfinite(m2))
        return COV_Point3DD(V.x, V.y, 0.0);
    const double q = (m2 - V.x) / e * 0.5;
    return COV_Point3DD(q * (S.x + N.x) + (1.0 - 2.0 * q) * V.x, q * (S.y + N.y) + (1.0 - 2.0 * q) * V.y, 0.0);
}

// The mean of the points' x and y (z 0); zeros for an empty ring.
template <class Pts>
COV_Point3DD CenterPoint(const Pts& pts)
{
    const uint32_t n = pts.size();
    if (n == 0)
        return COV_Point3DD();
    const tagOV_POINT3DD f = pts[0];
    double sx = 0.0, sy = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        const tagOV_POINT3DD p = pts[i];
        sx += f.x - p.x;
        sy += f.y - p.y;
    }
    return COV_Point3DD(f.x - sx / n, f.y - sy / n, 0.0);
}

// A plain array of points seen as a ring.
struct ArrayRing {
    const tagOV_POINT3DD* data;
    uint32_t count;
    uint32_t size() const { return count; }
    const tagOV_POINT3DD& operator[](uint32_t i) const { return data[i]; }
};

}  // namespace ov::ring
