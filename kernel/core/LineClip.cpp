/*
 * Clips a segment to an axis-parallel window, and separately tests a segment against a rectangle,
 * builds the corners of a band and finds feet of perpendiculars. The clipper packs the regions of
 * both end points into one code, refuses pairs beyond a shared edge, and lets a switch run just
 * the edge moves that code can need. The end points live in members during a call, so each move
 * starts from the result of the one before.
 */
#include "core/LineClip.h"

#include <algorithm>
#include <cmath>

namespace fncMath {

// Works on member copies and writes back only on success, which is what leaves the caller's values
// alone on a miss. Two calls on one object must not overlap, since they would share those copies.
int CV_FCclip::V_FCclip(double* x0, double* y0, double* x1, double* y1)
{
    m_x0 = *x0;
    m_y0 = *y0;
    m_x1 = *x1;
    m_y1 = *y1;

    // With a window of 0..10 both ways, first point (-5, 8) and second (5, -2) give 16 + 4 = 20.
    // The comparisons are strict, so a point on an edge counts as inside.
    int code = 0;
    // Second point: 8 above, 4 below, 2 right, 1 left.
    if (m_y1 > m_top)
        code += 8;
    else if (m_y1 < m_bottom)
        code += 4;
    if (m_x1 > m_right)
        code += 2;
    else if (m_x1 < m_left)
        code += 1;
    // First point: the same regions four bits higher.
    if (m_y0 > m_top)
        code += 128;
    else if (m_y0 < m_bottom)
        code += 64;
    if (m_x0 > m_right)
        code += 32;
    else if (m_x0 < m_left)
        code += 16;

    // Both points beyond one common edge.
    if (((code >> 4) & code & 0xF) != 0)
        return 0;
    // Code 0 means both points are inside; it must bypass the switch, whose default would reject
    // it.
    if (code != 0 && !ClipByCode(code))
        return 0;

    *x0 = m_x0;
    *y0 = m_y0;
    *x1 = m_x1;
    *y1 = m_y1;
    return 1;
}

// Each move divides by the difference of the points' x or y. The cases run a move only while its
// edge separates the two points, which keeps the divisor from being zero; keep that when
// reordering steps.
bool CV_FCclip::ClipByCode(int code)
{
    switch (code) {
    // Only the second point is outside.
    case 1: Clip1_Left(); return true;
    case 2: Clip1_Right(); return true;
    case 4: Clip1_Bottom(); return true;
    case 8: Clip1_Top(); return true;
    // A corner region may need two moves. In a 0..10 window with the first point at (5, 5), (-5,
    // -15) moves to (0, -5), still too low, then to (2.5, 0); (-10, -1) is done after one move, at
    // (0, 3).
    case 5:
        Clip1_Left();
        if (m_y1 < m_bottom)
            Clip1_Bottom();
        return true;
    case 6:
        Clip1_Right();
        if (m_y1 < m_bottom)
            Clip1_Bottom();
        return true;
    case 9:
        Clip1_Left();
        if (m_y1 > m_top)
            Clip1_Top();
        return true;
    case 10:
        Clip1_Right();
        if (m_y1 > m_top)
            Clip1_Top();
        return true;

    // Only the first point is outside.
    case 16: Clip0_Left(); return true;
    case 32: Clip0_Right(); return true;
    case 64: Clip0_Bottom(); return true;
    case 128: Clip0_Top(); return true;
    case 80:
        Clip0_Left();
        if (m_y0 < m_bottom)
            Clip0_Bottom();
        return true;
    case 96:
        Clip0_Right();
        if (m_y0 < m_bottom)
            Clip0_Bottom();
        return true;
    case 144:
        Clip0_Left();
        if (m_y0 > m_top)
            Clip0_Top();
        return true;
    case 160:
        Clip0_Right();
        if (m_y0 > m_top)
            Clip0_Top();
        return true;

    // Opposite sides.
    case 18: Clip0_Left(); Clip1_Right(); return true;
    // Opposite sides need no rejection: the other coordinate of both points, and so of everything
    // between them, is within the window.
    case 33: Clip0_Right(); Clip1_Left(); return true;
    case 72: Clip0_Bottom(); Clip1_Top(); return true;
    case 132: Clip0_Top(); Clip1_Bottom(); return true;

    // First point left or right, second below or above.
    case 20:
    case 36:
        code == 20 ? Clip0_Left() : Clip0_Right();
        // Once on the side edge, a first point below the window has the whole remaining segment
        // below it. The strict test keeps a corner touch: in a 0..10 window, (-5, 5) to (5, -5)
        // becomes (0, 0) twice.
        if (m_y0 < m_bottom)
            return false;
        Clip1_Bottom();
        return true;
    case 22:
        Clip0_Left();
        if (m_y0 < m_bottom)
            return false;
        Clip1_Bottom();
        if (m_x1 > m_right)
            Clip1_Right();
        return true;
    case 37:
        Clip0_Right();
        if (m_y0 < m_bottom)
            return false;
        Clip1_Bottom();
        if (m_x1 < m_left)
            Clip1_Left();
        return true;
    case 24:
    case 40:
        code == 24 ? Clip0_Left() : Clip0_Right();
        if (m_y0 > m_top)
            return false;
        Clip1_Top();
        return true;
    case 26:
        Clip0_Left();
        if (m_y0 > m_top)
            return false;
        Clip1_Top();
        if (m_x1 > m_right)
            Clip1_Right();
        return true;
    case 41:
        Clip0_Right();
        if (m_y0 > m_top)
            return false;
        Clip1_Top();
        if (m_x1 < m_left)
            Clip1_Left();
        return true;

    // First point below or above, second left or right.
    case 65:
    case 129:
        code == 65 ? Clip0_Bottom() : Clip0_Top();
        // Both points are now left of the window, so nothing between them can reach it.
        if (m_x0 < m_left)
            return false;
        Clip1_Left();
        if (code == 65 && m_y1 < m_bottom)
            Clip1_Bottom();
        return true;
    case 66:
    case 130:
        code == 66 ? Clip0_Bottom() : Clip0_Top();
        if (m_x0 > m_right)
            return false;
        Clip1_Right();
        return true;
    case 73:
        Clip0_Bottom();
        if (m_x0 < m_left)
            return false;
        Clip1_Left();
        if (m_y1 > m_top)
            Clip1_Top();
        return true;
    case 74:
        Clip0_Bottom();
        if (m_x0 > m_right)
            return false;
        Clip1_Right();
        if (m_y1 > m_top)
            Clip1_Top();
        return true;
    case 133:
        Clip0_Top();
        if (m_x0 < m_left)
            return false;
        Clip1_Left();
        if (m_y1 < m_bottom)
            Clip1_Bottom();
        return true;
    case 134:
        Clip0_Top();
        if (m_x0 > m_right)
            return false;
        Clip1_Right();
        if (m_y1 < m_bottom)
            Clip1_Bottom();
        return true;

    // First point in a corner region, second beside one of its edges.
    case 82:
        // The second point goes first because one edge settles it, while the corner point may need
        // two. In a 0..10 window, (-6, -2) to (14, 8) gives (10, 6) for the second point; the
        // first moves to (-2, 0), then to (0, 1).
        Clip1_Right();
        if (m_y1 < m_bottom)
            return false;
        Clip0_Bottom();
        if (m_x0 < m_left)
            Clip0_Left();
        return true;
    case 88:
        Clip1_Top();
        if (m_x1 < m_left)
            return false;
        Clip0_Bottom();
        if (m_x0 < m_left)
            Clip0_Left();
        return true;
    case 97:
        Clip1_Left();
        if (m_y1 < m_bottom)
            return false;
        Clip0_Bottom();
        if (m_x0 > m_right)
            Clip0_Right();
        return true;
    case 104:
        Clip1_Top();
        if (m_x1 > m_right)
            return false;
        Clip0_Right();
        if (m_y0 < m_bottom)
            Clip0_Bottom();
        return true;
    case 146:
        Clip1_Right();
        if (m_y1 > m_top)
            return false;
        Clip0_Top();
        if (m_x0 < m_left)
            Clip0_Left();
        return true;
    case 148:
        Clip1_Bottom();
        if (m_x1 < m_left)
            return false;
        Clip0_Left();
        if (m_y0 > m_top)
            Clip0_Top();
        return true;
    case 161:
        Clip1_Left();
        if (m_y1 > m_top)
            return false;
        Clip0_Top();
        if (m_x0 > m_right)
            Clip0_Right();
        return true;
    case 164:
        Clip1_Bottom();
        if (m_x1 > m_right)
            return false;
        Clip0_Right();
        if (m_y0 > m_top)
            Clip0_Top();
        return true;

    // Both points in opposite corner regions.
    case 90:
        // Both points are brought to the side edges before any top or bottom move, as the heights
        // there decide whether the diagonal misses. In a 0..10 window, (-10, -5) to (20, 25) has
        // heights 5 and 15, so only the second point moves again, to (5, 10).
        Clip0_Left();
        if (m_y0 > m_top)
            return false;
        Clip1_Right();
        if (m_y1 < m_bottom)
            return false;
        if (m_y0 < m_bottom)
            Clip0_Bottom();
        if (m_y1 > m_top)
            Clip1_Top();
        return true;
    case 105:
        Clip1_Left();
        if (m_y1 < m_bottom)
            return false;
        Clip0_Right();
        if (m_y0 > m_top)
            return false;
        if (m_y1 > m_top)
            Clip1_Top();
        if (m_y0 < m_bottom)
            Clip0_Bottom();
        return true;
    case 150:
        Clip0_Left();
        if (m_y0 < m_bottom)
            return false;
        Clip1_Right();
        if (m_y1 > m_top)
            return false;
        if (m_y0 > m_top)
            Clip0_Top();
        if (m_y1 < m_bottom)
            Clip1_Bottom();
        return true;
    case 165:
        Clip1_Left();
        if (m_y1 > m_top)
            return false;
        Clip0_Right();
        if (m_y0 < m_bottom)
            return false;
        if (m_y1 < m_bottom)
            Clip1_Bottom();
        if (m_y0 > m_top)
            Clip0_Top();
        return true;

    // Reached by no code that V_FCclip passes on: the cases above cover every pair of regions
    // without a common edge.
    default:
        return false;
    }
}

int IsLineRectIntersection(const ov::POINT& a, const ov::POINT& b, const ov::RECT& r)
{
    auto inRect = [&r](const ov::POINT& p) {
        return r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom;
    };
    if (inRect(a) || inRect(b))
        return 1;

    // Which side of the line each corner lies on. A difference of two ints needs 33 bits and
    // its product with a coordinate 64, so the sums are taken in 128-bit integers, exactly.
    using Wide = __int128;
    // The line is dx * y + dy * x + c = 0, and the sign of the left side tells the sides apart.
    // For (0, 0) to (10, 10), the corner (4, 2) gives -20 and (4, 6) gives 20, so the line passes
    // between them.
    const Wide dx = static_cast<Wide>(b.x) - a.x;
    const Wide dy = static_cast<Wide>(a.y) - b.y;
    const Wide c = static_cast<Wide>(b.y) * a.x - static_cast<Wide>(b.x) * a.y;
    auto value = [&](Wide x, Wide y) { return dx * y + dy * x + c; };
    const Wide v[4] = {value(r.left, r.top), value(r.left, r.bottom), value(r.right, r.bottom),
                       value(r.right, r.top)};
    // Two equal points outside the rectangle make all four values zero, and so end here with 0.
    const bool allAtMostZero = v[0] <= 0 && v[1] <= 0 && v[2] <= 0 && v[3] <= 0;
    const bool allAboveZero = v[0] > 0 && v[1] > 0 && v[2] > 0 && v[3] > 0;
    if (allAtMostZero || allAboveZero)
        return 0;

    // The corner signs speak for the endless line only. The segment (0, 0) to (1, 1) lies on a
    // line through the rectangle 4..8 by 2..6 but ends before it, which the extents show.
    const int32_t minX = std::min(a.x, b.x), maxX = std::max(a.x, b.x);
    const int32_t minY = std::min(a.y, b.y), maxY = std::max(a.y, b.y);
    return !(r.right < minX || maxX < r.left || r.bottom < minY || maxY < r.top) ? 1 : 0;
}

void InflateLine(const CPare& p1, const CPare& p2, double w1, double w2, CPare* c1, CPare* c2, CPare* c3, CPare* c4)
{
    const double len = std::sqrt((p2.x - p1.x) * (p2.x - p1.x) + (p2.y - p1.y) * (p2.y - p1.y));
    // The direction turned a quarter to the left (y up). With zero length it stays (0, 0), and all
    // four corners fall on the point.
    CPare n(p1.y - p2.y, p2.x - p1.x);
    if (len != 0.0)
        n = CPare(n.x / len, n.y / len);
    *c1 = CPare(p1.x + w1 * n.x, p1.y + w1 * n.y);
    *c2 = CPare(p1.x - w2 * n.x, p1.y - w2 * n.y);
    *c3 = CPare(p2.x - w1 * n.x, p2.y - w1 * n.y);
    *c4 = CPare(p2.x + w2 * n.x, p2.y + w2 * n.y);
}

CPare LinePerpendicular(const CPare& a, const CPare& b, const CPare& p)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    // t is the signed distance from the line divided by the length of ab, not a position along it,
    // so the foot may lie beyond a or b. For a = (0, 0), b = (10, 0), p = (3, 4), t is -0.4 and
    // the foot (3, 0).
    const double t = (dy * (p.x - a.x) - dx * (p.y - a.y)) / (dx * dx + dy * dy);
    return CPare(p.x - dy * t, p.y + dx * t);
}

COV_Point3DD LinePerpendicular(const COV_Point3DD& a, const COV_Point3DD& b, const COV_Point3DD& p)
{
    // Worked in the xy plane alone: the z of all three points is ignored and the result's z is 0.
    const CPare f = LinePerpendicular(CPare(a.x, a.y), CPare(b.x, b.y), CPare(p.x, p.y));
    return COV_Point3DD(f.x, f.y, 0.0);
}

}  // namespace fncMath
