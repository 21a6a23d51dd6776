/*
 * Holds a polygon as one owned array of 3-D points and creates, edits, thins, offsets, smooths,
 * tests and stores it. New arrays are mostly built aside and handed to TakePoints, which frees the
 * old one. Two values are cached beside the points: m_bound, from which DecreasePoints and
 * SmoothPolygon take their scale, and m_direction, where 0 means not known and makes ChangeVolume
 * call DirectionPolygon. Point and hit tests are passed on to the ov::ring functions with a Ring
 * made from the array and its count.
 */
#include "core/PolygonD.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "core/RingOps.h"
#include "platform/ByteIO.h"

namespace {

constexpr double kRingEps = ov::ring::kEpsilon;
constexpr double kPi = 3.141592653589793;

using Ring = ov::ring::ArrayRing;

double Length(double dx, double dy)
{
    return std::sqrt(dx * dx + dy * dy);
}

// Whether two segments cross: their lines are not parallel and the crossing point lies on both,
// measured along x and along y of each (the other axis standing in for a degenerate extent).
bool SegmentsCross(const tagOV_POINT3DD& p1, const tagOV_POINT3DD& p2, const tagOV_POINT3DD& q1,
                   const tagOV_POINT3DD& q2)
{
    const double ax = p2.x - p1.x, ay = p2.y - p1.y;
    const double bx = q2.x - q1.x, by = q2.y - q1.y;
    const double det = ax * by - ay * bx;
    // Also true for a NaN determinant, so unusable coordinates count as not crossing.
    if (!(std::fabs(det) > 1e-10))
        return false;
    // Worked from p1 so that large coordinates do not cancel.
    const double t = ((q1.x - p1.x) * by - (q1.y - p1.y) * bx) / det;
    const double X = p1.x + t * ax;
    const double Y = p1.y + t * ay;
    // Turns the crossing point into a fraction of the segment, once by x and once by y. On a
    // vertical segment the x fraction would divide by almost nothing, so it borrows the y one, and
    // the reverse on a horizontal segment.
    auto onSegment = [X, Y](const tagOV_POINT3DD& s, const tagOV_POINT3DD& e) {
        const double ex = e.x - s.x, ey = e.y - s.y;
        const bool degX = std::fabs(ex) <= 1e-10;
        const bool degY = std::fabs(ey) <= 1e-10;
        double px = degX ? 0.0 : (X - s.x) / ex;
        double py = degY ? 0.0 : (Y - s.y) / ey;
        if (degX)
            px = py;
        if (degY)
            py = px;
        // The start of a segment does not count as crossed, but its end does, with a slack of
        // 1e-10 so that rounding does not lose it.
        const double hi = 1.0000000001;
        return (px > 0.0 || py > 0.0) && (px <= hi || py <= hi);
    };
    return onSegment(p1, p2) && onSegment(q1, q2);
}

}  // namespace

// Direction 0 stands for not worked out, and a non-zero m_external keeps the point tests from
// being inverted.
COV_PolygonD::COV_PolygonD()
    : m_bound(), m_decrease(0.0), m_direction(0), m_external(1), m_count(0), m_points(nullptr)
{
}

COV_PolygonD::COV_PolygonD(const COV_PolygonD* other) : COV_PolygonD()
{
    if (other)
        *this = *other;
}

COV_PolygonD::COV_PolygonD(const COV_PolygonD& other) : COV_PolygonD()
{
    *this = other;
}

COV_PolygonD::~COV_PolygonD()
{
    delete[] m_points;
}

COV_PolygonD& COV_PolygonD::operator=(const COV_PolygonD& other)
{
    if (this == &other)
        return *this;
    // m_count does not exceed the array's length, so a count at least as large as the other's
    // proves there is room and the array is reused. Otherwise the new array is allocated before
    // the old one goes, so a failed allocation changes nothing.
    if (other.m_count == 0) {
        delete[] m_points;
        m_points = nullptr;
    } else if (m_points == nullptr || m_count < other.m_count) {
        auto* fresh = new tagOV_POINT3DD[other.m_count];
        delete[] m_points;
        m_points = fresh;
    }
    if (other.m_count != 0)
        std::copy(other.m_points, other.m_points + other.m_count, m_points);
    m_count = other.m_count;
    m_bound = other.m_bound;
    m_decrease = other.m_decrease;
    m_direction = other.m_direction;
    m_external = other.m_external;
    return *this;
}

// Takes ownership of points, which must come from new[] and must not be the present m_points, as
// that is deleted first. With n = 0 the array is freed at once and m_points is null. The bound and
// direction are left for the caller to set.
void COV_PolygonD::TakePoints(tagOV_POINT3DD* points, uint32_t n)
{
    delete[] m_points;
    m_points = n ? points : nullptr;
    if (!n)
        delete[] points;
    m_count = n;
}

// m_decrease and m_external are settings rather than geometry, so they survive.
void COV_PolygonD::RemoveAll()
{
    delete[] m_points;
    m_points = nullptr;
    m_count = 0;
    m_direction = 0;
    m_bound = COV_Rect3DD();
}

uint32_t COV_PolygonD::SetCount(uint32_t n)
{
    const uint32_t old = m_count;
    // Can only shorten the polygon; the array keeps its length, and a larger n has no effect.
    m_count = std::min(m_count, n);
    return old;
}

int COV_PolygonD::SetSize(uint32_t n)
{
    // An array of the right size is kept and just zeroed below; a different size drops it first.
    // The return value is the last valid index, -1 for an empty polygon.
    if (n != m_count)
        RemoveAll();
    if (n != 0 && m_points == nullptr)
        m_points = new tagOV_POINT3DD[n];
    m_count = n;
    if (n != 0)
        std::fill(m_points, m_points + n, tagOV_POINT3DD{0.0, 0.0, 0.0});
    m_direction = 0;
    m_bound = COV_Rect3DD();
    return static_cast<int>(n) - 1;
}

void COV_PolygonD::UpdateBoundRect()
{
    if (m_count == 0 || m_points == nullptr) {
        m_bound = COV_Rect3DD();
        return;
    }
    // Starting from the first point rather than from zero keeps the origin out of the box when the
    // polygon lies away from it.
    const tagOV_POINT3DD& f = m_points[0];
    double minX = f.x, maxX = f.x, minY = f.y, maxY = f.y, minZ = f.z, maxZ = f.z;
    for (uint32_t i = 1; i < m_count; ++i) {
        const tagOV_POINT3DD& p = m_points[i];
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
        minZ = std::min(minZ, p.z);
        maxZ = std::max(maxZ, p.z);
    }
    m_bound.SetRect(minX, minY, maxX, maxY);
    m_bound.zTop = maxZ;
    m_bound.zBottom = minZ;
}

uint32_t COV_PolygonD::SetExternal(uint32_t external)
{
    const uint32_t old = static_cast<uint32_t>(m_external);
    m_external = static_cast<int32_t>(external);
    return old;
}

int COV_PolygonD::AddPoints(const tagOV_POINT3DD* points, uint32_t n)
{
    return InsertPoints(points, n, m_count);
}

int COV_PolygonD::InsertPoints(const tagOV_POINT3DD* points, uint32_t n, uint32_t position)
{
    if (n != 0 && points != nullptr) {
        // A position past the end becomes an append, which is how AddPoints uses this method.
        position = std::min(position, m_count);
        auto* grown = new tagOV_POINT3DD[static_cast<size_t>(m_count) + n];
        if (m_count != 0) {
            std::copy(m_points, m_points + position, grown);
            // Inserting 2 points at position 1 of 4 leaves old point 0 in place, puts the new ones
            // at 1 and 2 and moves old points 1 to 3 to 3 to 5. The old array is still alive here,
            // so points may lie inside it.
            std::copy(m_points + position, m_points + m_count, grown + position + n);
        }
        std::copy(points, points + n, grown + position);
        TakePoints(grown, m_count + n);
        m_direction = 0;
    }
    UpdateBoundRect();
    return static_cast<int>(m_count) - 1;
}

int COV_PolygonD::DeleteAt(uint32_t position)
{
    // A position outside the polygon changes nothing and returns the present count, so the caller
    // sees the number of points in either case.
    if (m_count == 0 || position >= m_count)
        return static_cast<int>(m_count);
    if (m_count == 1) {
        RemoveAll();
        return 0;
    }
    // Moving towards the front over the same array is allowed for std::copy, because the
    // destination starts before the source.
    std::copy(m_points + position + 1, m_points + m_count, m_points + position);
    --m_count;
    m_direction = 0;
    UpdateBoundRect();
    return static_cast<int>(m_count);
}

void COV_PolygonD::RemovePoints(int n, const int* positions)
{
    if (n <= 0 || positions == nullptr)
        return;
    std::vector<int> sorted(positions, positions + n);
    std::sort(sorted.begin(), sorted.end());
    // A position given twice must delete one point; without this the second pass would delete the
    // neighbour that moved into its place.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Runs from the highest position down, so a deletion does not shift the points still to be
    // removed. For positions 3, 1, 3 it removes 3 and then 1, both in the caller's original
    // numbering.
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        const int p = *it;
        if (p < 0 || static_cast<uint32_t>(p) >= m_count)
            continue;
        std::copy(m_points + p + 1, m_points + m_count, m_points + p);
        --m_count;
    }
    if (m_count == 0) {
        delete[] m_points;
        m_points = nullptr;
    }
    // A cached direction may no longer hold once points are gone; 0 is recomputed on demand.
    m_direction = 0;
}

void COV_PolygonD::Offset(const COV_Point3DD& d)
{
    for (uint32_t i = 0; i < m_count; ++i) {
        m_points[i].x += d.x;
        m_points[i].y += d.y;
        m_points[i].z += d.z;
    }
    // The box moves with the points instead of being measured again. The direction stays valid,
    // since a shift changes no angle.
    m_bound += d;
}

int COV_PolygonD::CreatePolygon(int n, const tagOV_POINT3DD* points, int thin)
{
    if (n <= 0 || points == nullptr) {
        RemoveAll();
    } else {
        // Copied before the old array is freed, so points may come from this polygon. If memory
        // runs out, the polygon ends up empty and the result is 0.
        tagOV_POINT3DD* copy = new (std::nothrow) tagOV_POINT3DD[static_cast<size_t>(n)];
        if (copy == nullptr) {
            RemoveAll();
            return 0;
        }
        std::copy(points, points + n, copy);
        TakePoints(copy, static_cast<uint32_t>(n));
        m_direction = 0;
        UpdateBoundRect();
    }
    // With thin set the result is that of DecreasePoints, which is 0 when fewer than three points
    // were given.
    return thin ? DecreasePoints() : 1;
}

int COV_PolygonD::CreateRectPolygon(const tagOV_POINT3DD& p1, const tagOV_POINT3DD& p2)
{
    return CreateRectPolygon(p1.x, p1.y, p2.x, p2.y);
}

int COV_PolygonD::CreateRectPolygon(double left, double top, double right, double bottom)
{
    // Four corners in ring order at height 0, without repeating the first, as the ring closes by
    // itself. Since the sides arrive by value, they may have been read from this polygon before
    // RemoveAll.
    const tagOV_POINT3DD corners[4] = {
        {left, top, 0.0}, {right, top, 0.0}, {right, bottom, 0.0}, {left, bottom, 0.0}};
    RemoveAll();
    AddPoints(corners, 4);
    return 1;
}

int COV_PolygonD::CreateRectPolygon(const tagOV_RECTD* rect)
{
    // rect is read without a check, so it must not be null.
    return CreateRectPolygon(rect->left, rect->top, rect->right, rect->bottom);
}

int COV_PolygonD::CreateEllipticPolygon(const tagOV_RECTD* rect)
{
    return CreateEllipticPolygon(rect->left, rect->top, rect->right, rect->bottom);
}

int COV_PolygonD::CreateEllipticPolygon(double left, double top, double right, double bottom)
{
    COV_RectD r(left, top, right, bottom);
    r.NormalizeRect();
    // Halving each side first keeps the centre and the half-axes finite for any finite frame
    // (the sum or the difference of two large sides overflows); halving is exact, so the values
    // are those of the plain formulas wherever those do not overflow.
    const double cx = r.left * 0.5 + r.right * 0.5;
    const double cy = r.top * 0.5 + r.bottom * 0.5;
    const double a = r.right * 0.5 - r.left * 0.5;
    const double b = r.bottom * 0.5 - r.top * 0.5;
    // A frame without width or height, or with values that are not finite, gives no ellipse: the
    // polygon is emptied and 0 returned. It also guards std::ilogb below, which has no usable
    // exponent for zero or infinity.
    if (a == 0.0 || b == 0.0 || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(cx) ||
        !std::isfinite(cy)) {
        RemoveAll();
        return 0;
    }
    // The step depends only on the ratio of the axes, but its formula squares them: past about
    // 1e154 the squares overflow and the step becomes 0. The axes are brought near 1 by a power
    // of two, which changes no bit of the step.
    const int scale = std::ilogb(std::max(a, b));
    const double as = std::ldexp(a, -scale);
    const double bs = std::ldexp(b, -scale);
    // For a circle of radius 10 the scale is 3, so as is 1.25, sigma about 0.0785 and the step
    // about 0.0314, or some 200 points round the ring.
    const double sigma = std::max(as, bs) * 0.06283185307179587;
    std::vector<tagOV_POINT3DD> pts;
    double theta = 0.0;
    for (;;) {
        pts.push_back(tagOV_POINT3DD{cx + a * std::cos(theta), cy + b * std::sin(theta), 0.0});
        // When the axes are practically equal, both radii in the general formula are the same, so
        // the step is constant.
        if (std::fabs(a - b) < 1e-6) {
            theta += sigma / (2.0 * as);
        } else {
            // The step keeps the arc length per point about even: sigma / (r1 + r2), where
            // r1 - r2 over (a + b)(a - b)cos 2theta is the same value without its pole.
            const double c = std::cos(theta), s = std::sin(theta);
            const double r1 = std::sqrt(as * as * c * c + bs * bs * s * s);
            const double r2 = std::sqrt(as * as * s * s + bs * bs * c * c);
            theta += sigma / (r1 + r2);
        }
        // Stops before a full turn, so the first point is not repeated at the end.
        if (theta >= 6.283185307079586)
            break;
    }
    RemoveAll();
    AddPoints(pts.data(), static_cast<uint32_t>(pts.size()));
    return 1;
}

int COV_PolygonD::CreateLineFromArc(const COV_RectD* frame, CPare p1, CPare p2)
{
    SetSize(256);
    if (frame == nullptr)
        return 1;
    const double cx = (frame->left + frame->right) * 0.5;
    const double cy = (frame->top + frame->bottom) * 0.5;
    const double a = std::fabs(frame->right - frame->left) * 0.5;
    const double b = std::fabs(frame->bottom - frame->top) * 0.5;
    // Gives an angle from 0 up to a full turn. atan covers only the right half, so the left half
    // gets half a turn added and the lower right a whole one: dx = -1, dy = 1 gives -pi/4 + pi =
    // 3pi/4.
    auto angleOf = [cx, cy](const CPare& p) {
        const double dx = p.x - cx, dy = p.y - cy;
        if (dx == 0.0 && dy == 0.0)
            return 0.0;   // the centre gives no direction; take the start of the ellipse
        double phi = std::atan(dy / dx);
        if (dx >= 0.0 && dy < 0.0)
            phi += 2.0 * kPi;
        if (dx < 0.0)
            phi += kPi;
        return phi;
    };
    const double phi1 = angleOf(p1);
    double phi2 = angleOf(p2);
    // The arc runs in growing angle from p1 to p2, so an end that lies before the start is taken
    // one turn later.
    if (phi2 < phi1)
        phi2 += 2.0 * kPi;
    for (int k = 0; k < 256; ++k) {
        double phi = std::min(phi1 + k * (phi2 - phi1) / 256.0, phi2);
        // Brings the angle back into one turn, because the sign tests below compare it with fixed
        // quadrant limits.
        while (phi > 2.0 * kPi)
            phi -= 2.0 * kPi;
        const double t = std::tan(phi);
        // Where the ray at angle phi meets the ellipse, as positive lengths. For a = 4, b = 2 and
        // phi = pi/4, x is 8 / sqrt(4 + 16), about 1.79, and y the same. The quadrant then decides
        // the signs.
        double x = a * b / std::sqrt(b * b + a * a * t * t);
        double y = x * std::fabs(t);
        if (phi > kPi / 2 && phi < 3 * kPi / 2)
            x = -x;
        if (phi > kPi && phi < 2 * kPi)
            y = -y;
        m_points[k].x = x + cx;
        m_points[k].y = y + cy;
        m_points[k].z = 0.0;
    }
    return 1;
}

int COV_PolygonD::DecreasePoints(double decrease)
{
    // The value is stored and serialized, so a later DecreasePoints without an argument uses it
    // again.
    m_decrease = decrease;
    return DecreasePoints();
}

int COV_PolygonD::DecreasePoints()
{
    if (m_points == nullptr || m_count < 3)
        return 0;
    double w = m_bound.right - m_bound.left;
    double h = m_bound.bottom - m_bound.top;
    // A flat or unset box would give thresholds of nearly zero, so it is measured from the points
    // once more before use.
    if (w <= kRingEps || h <= kRingEps) {
        UpdateBoundRect();
        w = m_bound.right - m_bound.left;
        h = m_bound.bottom - m_bound.top;
    }
    // The setting works in about thousandths of the polygon's size. With m_decrease = 10 and a box
    // of 100 x 400, and kRingEps left aside, r is about 0.01, the distance D about 2 and the area
    // limit S about 400.
    const double r = m_decrease * 0.000999999999999778 + kRingEps;
    const double D = r * std::sqrt(w * h);
    const double S = r * w * h;
    const uint32_t n = m_count;
    const tagOV_POINT3DD* P = m_points;
    auto differ = [D](const tagOV_POINT3DD& p, const tagOV_POINT3DD& q) {
        return std::fabs(p.x - q.x) > D || std::fabs(p.y - q.y) > D;
    };

    uint32_t i = 1;
    while (i < n && !differ(P[i], P[0]))
        ++i;
    // All points lie within D of the first, so nothing with an area is left; the polygon is
    // emptied and this counts as success.
    if (i == n) {
        RemoveAll();
        return 1;
    }
    std::vector<tagOV_POINT3DD> out;
    out.reserve(n);
    tagOV_POINT3DD A = P[0];
    tagOV_POINT3DD B = P[i];
    // Once round the ring, up to P[i] again: the last candidate is judged against the first kept
    // point. (Stopping at P[1] drops the first corner of a ring that starts with a repeated
    // point; running on past P[i] emits a point twice when the closing point repeats the first.)
    for (uint64_t j = i + 1; j <= uint64_t(n) + i; ++j) {
        const tagOV_POINT3DD C = P[j % n];
        if (!differ(B, C))
            continue;
        // A is the last kept point, B the candidate and C the one after it. The expression is
        // twice the area of triangle ABC, so B goes when it hardly leaves the line from A to C. If
        // A and C coincide, B is the tip of a spike with no area and must stay, which the first
        // test ensures.
        if (differ(A, C) && std::fabs((B.y - C.y) * (A.x - B.x) - (B.x - C.x) * (A.y - B.y)) <= S) {
            B = C;
            continue;
        }
        out.push_back(B);
        A = B;
        B = C;
    }
    auto* fresh = out.empty() ? nullptr : new tagOV_POINT3DD[out.size()];
    std::copy(out.begin(), out.end(), fresh);
    // P still points into the old array, so the swap has to wait until the walk is over.
    TakePoints(fresh, static_cast<uint32_t>(out.size()));
    m_direction = 0;
    UpdateBoundRect();
    return 1;
}

int COV_PolygonD::DirectionPolygon()
{
    const uint32_t n = m_count;
    if (m_points == nullptr || n < 3)
        return 0;
    const tagOV_POINT3DD* P = m_points;
    tagOV_POINT3DD A = P[0];
    tagOV_POINT3DD B = P[1];
    // Number of corners that count. It starts at n and drops for repeated points, so that the
    // comparison at the end uses the right total.
    int64_t v = n;
    double sum = 0.0;
    uint64_t e = 0;
    for (uint64_t j = 2; j < uint64_t(n) + 2 + e; ++j) {
        const tagOV_POINT3DD C = P[j % n];
        const double abx = B.x - A.x, aby = B.y - A.y;
        const double bcx = C.x - B.x, bcy = C.y - B.y;
        const double lab = Length(abx, aby);
        const double lbc = Length(bcx, bcy);
        // Happens when the ring starts with repeated points; the pair moves on until A and B form
        // a real edge.
        if (lab < kRingEps) {
            A = B;
            B = C;
            continue;
        }
        // C repeats B, so B stays and waits for the next point. If that happens at the last step
        // of the walk, e lengthens it by one so that the corner at B is still measured.
        if (lbc < kRingEps || lbc * lab < kRingEps) {
            --v;
            if (v < 3) {
                m_direction = 0;
                return 0;
            }
            if (j == uint64_t(n) + 1 + e)
                ++e;
            continue;
        }
        // Rounding can push the quotient just past 1, where acos returns NaN and would spoil the
        // whole sum.
        const double cosine = std::clamp((abx * bcx + aby * bcy) / (lab * lbc), -1.0, 1.0);
        const double theta = std::acos(cosine);
        const double cross = bcy * abx - bcx * aby;
        // Adds the angle on one fixed side of the path, less than pi for one turning sense and
        // more for the other.
        sum += cross > 0.0 ? kPi - theta : kPi + theta;
        A = B;
        B = C;
    }
    // The square (0, 0), (1, 0), (1, 1), (0, 1) gives four angles of pi/2, a sum of 2pi below 4pi,
    // so the direction is 1. Walked the other way it gives four of 3pi/2, 6pi in all, and -1.
    // Equal sums mean no direction.
    const double full = static_cast<double>(v) * kPi;
    m_direction = sum < full ? 1 : (sum > full ? -1 : 0);
    return m_direction;
}

int COV_PolygonD::ChangeVolume(double distance, double factor)
{
    if (m_points == nullptr || m_count < 3)
        return 0;
    // The direction tells which side is outward, so without one the polygon is left alone and 0
    // returned.
    if (m_direction == 0 && DirectionPolygon() == 0)
        return 0;
    const uint32_t n = m_count;
    const tagOV_POINT3DD* P = m_points;
    const double d = std::fabs(distance);
    uint32_t i = 1;
    // Finds the first edge longer than the offset. Its length is therefore above zero, which makes
    // the divisions below possible.
    while (i <= n - 2 && !(Length(P[i].x - P[0].x, P[i].y - P[0].y) > d))
        ++i;
    if (i > n - 2)
        return 0;

    tagOV_POINT3DD A = P[0];
    tagOV_POINT3DD B = P[i];
    double len = Length(B.x - A.x, B.y - A.y);
    double ux = (B.x - A.x) / len, uy = (B.y - A.y) / len;
    bool merged = false;
    bool havePrev = false;
    tagOV_POINT3DD prevKept{}, prevNew{};
    std::vector<tagOV_POINT3DD> out;
    out.reserve(n);
    // The walk runs on through P[i] once more so that the corner at the first point is moved
    // too; stopping at the first point would leave that corner out of the outline.
    for (uint64_t j = uint64_t(i) + 1; j <= uint64_t(n) + i; ++j) {
        const tagOV_POINT3DD C = P[j % n];
        // After points were skipped, B is no longer the end of the edge that ux and uy describe,
        // so the direction is taken again from A. While B is still within d of A, it moves on.
        if (merged) {
            const double lab = Length(B.x - A.x, B.y - A.y);
            if (lab > d) {
                ux = (B.x - A.x) / lab;
                uy = (B.y - A.y) / lab;
            } else {
                B = C;
                continue;
            }
        }
        const double lbc = Length(C.x - B.x, C.y - B.y);
        if (lbc <= d) {
            B = C;
            merged = true;
            continue;
        }
        const double vx = (C.x - B.x) / lbc, vy = (C.y - B.y) / lbc;
        const double dot = ux * vx + uy * vy;
        // The turn is under about 2.6 degrees, or almost straight back. Neither gives a usable
        // corner, as c or wl below would come near zero, so B is passed over.
        if (std::fabs(dot) >= 0.999) {
            B = C;
            merged = true;
            continue;
        }
        // c is the cosine of half the turning angle, and distance / c is how far a corner must
        // move for both edges to shift by distance: about 1.41 times it for a right angle.
        const double c = std::sqrt((dot + 1.0) / 2.0);
        // Tells left turns from right ones, so that dents move to the same side of the outline as
        // bulges.
        const double s = ux * vy - uy * vx >= 0.0 ? 1.0 : -1.0;
        const double wx = ux - vx, wy = uy - vy;
        const double wl = Length(wx, wy);
        // At corner (1, 0) of the unit square, u = (1, 0), v = (0, 1) and w = (1, -1). With
        // direction 1, factor 1 and distance 0.1, k is 0.1 and the corner moves out to (1.1,
        // -0.1).
        const double k = m_direction * s * factor * (distance / c) / wl;
        const tagOV_POINT3DD np{B.x + k * wx, B.y + k * wy, B.z};
        // If the paths of two neighbouring corners cross, the new outline would fold over itself
        // there, so this corner is left out.
        if (havePrev && SegmentsCross(B, np, prevKept, prevNew)) {
            B = C;
            merged = true;
            continue;
        }
        out.push_back(np);
        prevKept = B;
        prevNew = np;
        havePrev = true;
        A = B;
        B = C;
        ux = vx;
        uy = vy;
        merged = false;
    }
    // The walk takes n steps and adds at most one point per step, so the result fits the existing
    // array. It is written back only now because the walk reads that array through P.
    std::copy(out.begin(), out.end(), m_points);
    m_count = static_cast<uint32_t>(out.size());
    if (m_count == 0) {
        delete[] m_points;
        m_points = nullptr;
    }
    m_direction = 0;
    return 1;
}

int COV_PolygonD::SmoothPolygon(double strength)
{
    if (strength == 0.0)
        return 1;
    if (m_points == nullptr || m_count < 3)
        return 0;
    const double w = m_bound.right - m_bound.left;
    const double h = m_bound.bottom - m_bound.top;
    // Points within this distance of a group's anchor are smoothed together; it grows with
    // strength and the size of the box, so m_bound must be up to date.
    const double L = strength * std::sqrt(w * h);
    const double k = std::clamp(strength, 0.0, 1.0) * 0.5;
    // Stronger smoothing is sampled more finely: the step is 0.02 at k = 0, 0.0155 at k = 0.25 and
    // 0.002 at k = 0.5.
    const double step = 0.02 - 4.0 * k * k * 0.018000000000000002;
    if (!(std::fabs(L) > kRingEps) || !(w > kRingEps) || !(h > kRingEps))
        return 0;

    const uint32_t n = m_count;
    const tagOV_POINT3DD* P = m_points;
    auto within = [&](uint32_t a, uint32_t b) { return Length(P[a].x - P[b].x, P[a].y - P[b].y) <= L; };
    constexpr size_t kMaxGroup = 1022;

    // The first group reaches backwards over the end of the ring.
    std::vector<std::vector<uint32_t>> groups;
    uint32_t back = 0;
    // Collects points at the end of the array that lie close to point 0, so that a cluster across
    // the seam is not cut in two. They are then excluded from the later groups by limit.
    while (back < n - 1 && back + 1 < kMaxGroup && within(n - 1 - back, 0))
        ++back;
    const uint32_t limit = n - back;
    std::vector<uint32_t> first;
    for (uint32_t b = limit; b < n; ++b)
        first.push_back(b);
    first.push_back(0);
    uint32_t j = 1;
    while (j < limit && first.size() < kMaxGroup && within(j, 0))
        first.push_back(j++);
    groups.push_back(std::move(first));
    bool reanchored = false;
    while (j < limit) {
        const uint32_t start = j;
        std::vector<uint32_t> g{start};
        uint32_t anchor = start;
        ++j;
        while (j < limit && g.size() < kMaxGroup) {
            if (within(j, anchor)) {
                g.push_back(j++);
                continue;
            }
            // Distance is measured from the group's first point. Once for the whole ring, a group
            // of more than one point may go on measuring from its last member instead.
            if (!reanchored && j != start + 1) {
                reanchored = true;
                anchor = g.back();
                if (within(j, anchor)) {
                    g.push_back(j++);
                    continue;
                }
            }
            break;
        }
        groups.push_back(std::move(g));
    }

    auto differs = [&](uint32_t a, uint32_t b) {
        return std::fabs(P[a].x - P[b].x) > kRingEps || std::fabs(P[a].y - P[b].y) > kRingEps;
    };
    const double minGap = 0.01 * std::min(w, h);
    std::vector<tagOV_POINT3DD> out;
    std::vector<tagOV_POINT3DD> ctrl;
    std::vector<double> logBinom;
    for (const std::vector<uint32_t>& g : groups) {
        const uint32_t G = g.front();
        const uint32_t H = g.back();
        uint32_t Q = G;
        // Searches backwards for the nearest point that differs from G, since a repeated point
        // would give no direction to lean towards. N is found the same way going forwards from H.
        for (uint32_t s = 1; s < n; ++s) {
            const uint32_t c = (G + n - s) % n;
            if (differs(c, G)) {
                Q = c;
                break;
            }
        }
        uint32_t N = H;
        for (uint32_t s = 1; s < n; ++s) {
            const uint32_t c = (H + s) % n;
            if (differs(c, H)) {
                N = c;
                break;
            }
        }
        ctrl.clear();
        // The curve starts part of the way from G towards Q and ends part of the way from H
        // towards N. At k = 0.5 both are midpoints, so the end of one group's curve falls on the
        // start of the next.
        ctrl.push_back({(1 - k) * P[G].x + k * P[Q].x, (1 - k) * P[G].y + k * P[Q].y, 0.0});
        for (uint32_t idx : g)
            ctrl.push_back(P[idx]);
        ctrl.push_back({(1 - k) * P[H].x + k * P[N].x, (1 - k) * P[H].y + k * P[N].y, 0.0});
        const size_t m = ctrl.size();
        const double deg = static_cast<double>(m - 1);
        // Bernstein weights in logarithms: the binomials of a long run overflow doubles.
        logBinom.resize(m);
        // Natural logarithm of the binomial coefficient of deg over i, through lgamma(x + 1) =
        // ln(x!). For three control points the weights at tau = 0.5 come out as 0.25, 0.5 and
        // 0.25.
        for (size_t i = 0; i < m; ++i)
            logBinom[i] = std::lgamma(deg + 1) - std::lgamma(double(i) + 1) - std::lgamma(deg - double(i) + 1);
        bool firstValue = true;
        for (double tau = 0.0; tau <= 1.0; tau += step) {
            double x = 0.0, y = 0.0;
            // The ends are taken directly, because the logarithm of zero is infinite and times
            // zero would give NaN.
            if (tau <= 0.0) {
                x = ctrl.front().x;
                y = ctrl.front().y;
            } else if (tau >= 1.0) {
                x = ctrl.back().x;
                y = ctrl.back().y;
            } else {
                const double lt = std::log(tau), l1 = std::log1p(-tau);
                for (size_t i = 0; i < m; ++i) {
                    const double wgt = std::exp(logBinom[i] + double(i) * lt + (deg - double(i)) * l1);
                    x += wgt * ctrl[i].x;
                    y += wgt * ctrl[i].y;
                }
            }
            // The first point of a curve is kept without a distance test, which also means
            // out.back() is not read while out is empty. Later points closer than minGap to the
            // last kept one are dropped.
            if (firstValue || Length(x - out.back().x, y - out.back().y) > minGap)
                out.push_back({x, y, 0.0});
            firstValue = false;
        }
    }
    tagOV_POINT3DD* fresh = new (std::nothrow) tagOV_POINT3DD[out.size()];
    if (fresh == nullptr) {
        RemoveAll();
        return 0;
    }
    std::copy(out.begin(), out.end(), fresh);
    TakePoints(fresh, static_cast<uint32_t>(out.size()));
    m_direction = 0;
    UpdateBoundRect();
    return 1;
}

int COV_PolygonD::PointBelongPolygon(const tagPARE* point, int honour) const
{
    return PointBelongPolygon(point->x, point->y, honour);
}

int COV_PolygonD::PointBelongPolygon(double x, double y, int honour) const
{
    const int r = ov::ring::PointBelong(Ring{m_points, m_count}, x, y);
    // For a polygon marked with m_external 0, honour swaps the answers 0 and 1, as inside a hole
    // means outside the shape.
    return m_external == 0 && honour ? 1 - r : r;
}

int COV_PolygonD::Point3DBelongPolygon(const tagOV_POINT3DD* point, int honour) const
{
    return PointBelongPolygon(point->x, point->y, honour);
}

int COV_PolygonD::PointLaysOnPolygon(const tagOV_POINT3DD* point, int honour, double tolerance) const
{
    return PointLaysOnPolygon(point->x, point->y, honour, tolerance);
}

int COV_PolygonD::PointLaysOnPolygon(double x, double y, int honour, double tolerance) const
{
    const int r = ov::ring::PointLaysOn(Ring{m_points, m_count}, x, y, tolerance);
    // Returned before the swap below, which suits only 0 and 1 and would turn 2 into -1.
    if (r == 2)
        return 2;
    return m_external == 0 && honour ? 1 - r : r;
}

int COV_PolygonD::HitTestPoint(const COV_Point3DD* point, double tolerance, int* start, COV_Point3DD* out) const
{
    return ov::ring::HitTestPoint(Ring{m_points, m_count}, point->x, point->y, tolerance, start, out);
}

int COV_PolygonD::HitTestPoint(const CPare* point, double tolerance, int* start, COV_Point3DD* out) const
{
    return ov::ring::HitTestPoint(Ring{m_points, m_count}, point->x, point->y, tolerance, start, out);
}

int COV_PolygonD::HitTestLine(const COV_Point3DD* point, double tolerance, COV_Point3DD* out) const
{
    return ov::ring::HitTestLine(Ring{m_points, m_count}, point->x, point->y, tolerance, out);
}

int COV_PolygonD::HitTestLine(const CPare* point, double tolerance, COV_Point3DD* out) const
{
    return ov::ring::HitTestLine(Ring{m_points, m_count}, point->x, point->y, tolerance, out);
}

COV_Point3DD COV_PolygonD::GetRandomPoint() const
{
    return ov::ring::RandomPoint(Ring{m_points, m_count});
}

COV_Point3DD COV_PolygonD::GetCenterPolygon() const
{
    return ov::ring::CenterPoint(Ring{m_points, m_count});
}

int64_t COV_PolygonD::GetSerializeSize(const void* buffer, int read, size_t length) const
{
    if (buffer && read) {
        ov::ByteReader in(buffer, length);
        // Skips seven doubles and two 32-bit integers, 7 * 8 + 2 * 4 = 64 bytes, to reach the
        // point count. This must match the field order in Serialize.
        in.Skip(64);
        const uint32_t n = in.U32();
        if (!in.Ok())
            return 0;
        return int64_t(kRecordHead) + int64_t(kPointBytes) * n;
    }
    // Widened to 64 bits before multiplying, so a large count does not overflow.
    return int64_t(kRecordHead) + int64_t(kPointBytes) * m_count;
}

static_assert(sizeof(tagOV_POINT3DD) == COV_PolygonD::kPointBytes, "a stored point is the point in memory");

int64_t COV_PolygonD::Serialize(void* buffer, int read, size_t length)
{
    // A null buffer asks for the size needed, so a caller can allocate first and then write.
    if (buffer == nullptr)
        return GetSerializeSize();
    if (!read) {
        const int64_t size = GetSerializeSize();
        // Checked before the first byte is written, so a buffer that is too short stays untouched.
        if (static_cast<uint64_t>(size) > length)
            return 0;
        ov::ByteWriter out(buffer, length);
        out.F64(m_bound.left);
        out.F64(m_bound.top);
        out.F64(m_bound.right);
        out.F64(m_bound.bottom);
        out.F64(m_bound.zTop);
        out.F64(m_bound.zBottom);
        out.F64(m_decrease);
        out.I32(m_direction);
        out.I32(m_external);
        out.U32(m_count);
        out.U32(kRecordHead);
        // The points are stored as they lie in memory: three little-endian doubles each.
        if (m_count)
            out.WriteBytes(m_points, size_t(kPointBytes) * m_count);
        return out.Ok() ? size : 0;
    }

    // Everything is read into locals first, and the polygon changes only after the head and the
    // length have passed, so a cut-off record leaves it as it was.
    ov::ByteReader in(buffer, length);
    COV_Rect3DD bound;
    bound.left = in.F64();
    bound.top = in.F64();
    bound.right = in.F64();
    bound.bottom = in.F64();
    bound.zTop = in.F64();
    bound.zBottom = in.F64();
    const double decrease = in.F64();
    const int32_t direction = in.I32();
    const int32_t external = in.I32();
    const uint32_t n = in.U32();
    in.U32();   // the in-place marker; the points always follow the head
    // The count comes from the data, so it is compared with the bytes that remain before it sizes
    // an allocation.
    if (!in.Ok() || uint64_t(kPointBytes) * n > in.Remaining())
        return 0;
    tagOV_POINT3DD* pts = n ? new tagOV_POINT3DD[n] : nullptr;
    if (n)
        in.ReadBytes(pts, size_t(kPointBytes) * n);
    TakePoints(pts, n);
    // The stored box and direction are taken over as they are, not worked out again from the
    // points.
    m_bound = bound;
    m_decrease = decrease;
    m_direction = direction;
    m_external = external;
    return int64_t(kRecordHead) + int64_t(kPointBytes) * n;
}
