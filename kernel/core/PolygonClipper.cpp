/*
 * Clips closed polygons to a rectangle in two independent ways. SimpleClip runs the whole polygon
 * through four half-plane passes, top, right, bottom and left, with the result of one pass feeding
 * the next. LiangBarskyClip instead takes the edges one by one in ring order and lets
 * LiangBarskyHandlePoint append what each contributes, window corners included. The multi-part
 * forms call these for one part at a time and gather the results.
 */
#include "core/PolygonClipper.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace {

// Truncation toward zero, kept inside the 32-bit range.
int32_t Trunc(double v)
{
    // Converting a double outside the int32_t range is undefined, so both ends are clamped first.
    // The negated test also sends NaN to INT32_MIN. Within range, -1.7 becomes -1.
    if (!(v > -2147483648.0))
        return INT32_MIN;
    if (!(v < 2147483647.0))
        return INT32_MAX;
    return static_cast<int32_t>(v);
}

ov::POINT Pt(double x, double y)
{
    return ov::POINT{Trunc(x), Trunc(y)};
}

}  // namespace

unsigned COV_Clipper::SimpleHandleClipEdge(const ov::POINT* input, int count, std::vector<ov::POINT>& output,
                                           const ov::POINT& p0, const COV_Point3DD& normal)
{
    if (input == nullptr || count < 3)
        return 0;
    // Dot product of the normal with the offset from p0: positive on the kept side, zero on the
    // line, negative outside. Doubles keep the coordinate differences from overflowing.
    auto value = [&](const ov::POINT& v) {
        return (double(v.y) - p0.y) * normal.y + (double(v.x) - p0.x) * normal.x;
    };
    auto cls = [](double d) { return d < 0.0 ? 0 : (d == 0.0 ? 1 : 2); };
    const size_t before = output.size();
    ov::POINT w = input[count - 1];
    double dw = value(w);
    int cw = cls(dw);
    // The first vertex is visited once more at the end so that the closing edge is seen too;
    // starting from the last vertex as the previous one gives the same pairs.
    for (int i = 0; i <= count; ++i) {
        const ov::POINT v = input[i == count ? 0 : i];
        const double dv = value(v);
        const int cv = cls(dv);
        if (i > 0) {
            // Only a change from strictly outside to strictly inside, or back, makes a new point.
            // A vertex lying on the line is emitted itself, so adding a crossing there would
            // double it.
            if ((cw == 0 && cv == 2) || (cw == 2 && cv == 0)) {
                // The signs are opposite, so the divisor is not zero. With dw = 4 and dv = -2, r
                // is 4 / 6, two thirds of the way from w to v.
                const double r = dw / (dw - dv);
                output.push_back(Pt(w.x + r * (double(v.x) - w.x), w.y + r * (double(v.y) - w.y)));
            }
            if (cv != 0)
                output.push_back(v);
        }
        w = v;
        dw = dv;
        cw = cv;
    }
    return static_cast<unsigned>(output.size() - before);
}

unsigned COV_Clipper::SimpleClip(const ov::POINT* input, int count, std::vector<ov::POINT>& output,
                                 const ov::RECT& window)
{
    // The output is emptied before input is read, so input must not point into it.
    output.clear();
    if (input == nullptr || count < 3)
        return 0;
    // The scratch array grows with the real counts of each pass.
    std::vector<ov::POINT> scratch;
    scratch.reserve(static_cast<size_t>(count) * 2);
    SimpleHandleClipEdge(input, count, output, ov::POINT{window.left, window.top}, COV_Point3DD(0, 1, 0));
    const struct {
        ov::POINT p0;
        COV_Point3DD n;
    } passes[3] = {
        {{window.right, window.top}, COV_Point3DD(-1, 0, 0)},
        {{window.right, window.bottom}, COV_Point3DD(0, -1, 0)},
        {{window.left, window.bottom}, COV_Point3DD(1, 0, 0)},
    };
    // The swap makes the last result the input, since a pass cannot append to the vector it reads
    // from. Once fewer than 3 points remain, the later passes append nothing and the result is
    // empty.
    for (const auto& pass : passes) {
        scratch.swap(output);
        output.clear();
        SimpleHandleClipEdge(scratch.data(), static_cast<int>(scratch.size()), output, pass.p0, pass.n);
    }
    return static_cast<unsigned>(output.size());
}

unsigned COV_Clipper::MultiSimpleClip(const ov::POINT* input, const int* counts, int parts,
                                      std::vector<ov::POINT>& output, std::vector<int>& outputCounts,
                                      const ov::RECT& window)
{
    output.clear();
    outputCounts.clear();
    if (input == nullptr || counts == nullptr || parts <= 0)
        return 0;
    std::vector<ov::POINT> part;
    for (int i = 0; i < parts; ++i) {
        // A negative count is taken as 0, so input does not move backwards. Counts of 4, 0, 3 put
        // the third part at input[4], and the empty part still gets its entry in outputCounts.
        const int n = counts[i] > 0 ? counts[i] : 0;
        const unsigned got = SimpleClip(input, n, part, window);
        output.insert(output.end(), part.begin(), part.end());
        outputCounts.push_back(static_cast<int>(got));
        input += n;
    }
    return static_cast<unsigned>(parts);
}

unsigned COV_Clipper::LiangBarskyHandlePoint(std::vector<ov::POINT>& output, const ov::POINT& p1,
                                             const ov::POINT& p2, const ov::RECT& window)
{
    const double left = window.left, right = window.right, top = window.top, bottom = window.bottom;
    const double x1 = p1.x, y1 = p1.y;
    const double dx = double(p2.x) - x1;
    const double dy = double(p2.y) - y1;
    double xIn, xOut, yIn, yOut;
    // Picks which side the edge enters by and which it leaves by. A vertical edge right of the
    // window counts as heading right, so its corner is taken on the right side.
    if (dx > 0 || (dx == 0 && x1 > right)) {
        xIn = left;
        xOut = right;
    } else {
        xIn = right;
        xOut = left;
    }
    if (dy > 0 || (dy == 0 && y1 > bottom)) {
        yIn = top;
        yOut = bottom;
    } else {
        yIn = bottom;
        yOut = top;
    }
    double tOutX, tOutY;
    // Positions along the edge are fractions, 0 at p1 and 1 at p2. An edge that does not move in x
    // has no crossing: strictly between the sides it leaves at plus infinity in effect, otherwise
    // it has already left.
    if (dx != 0)
        tOutX = (xOut - x1) / dx;
    else
        tOutX = left < x1 && x1 < right ? DBL_MAX : -DBL_MAX;
    if (dy != 0)
        tOutY = (yOut - y1) / dy;
    else
        tOutY = top < y1 && y1 < bottom ? DBL_MAX : -DBL_MAX;
    const double tOut1 = tOutX < tOutY ? tOutX : tOutY;
    const double tOut2 = tOutX < tOutY ? tOutY : tOutX;
    if (tOut2 <= 0)
        return 0;
    const double tInX = dx != 0 ? (xIn - x1) / dx : -DBL_MAX;
    const double tInY = dy != 0 ? (yIn - y1) / dy : -DBL_MAX;
    const double tIn2 = tInX > tInY ? tInX : tInY;
    const size_t before = output.size();
    // It leaves one pair of sides before entering the other, so it misses the window. The corner
    // it passes is added to keep the outline running round the window.
    if (tOut1 < tIn2) {
        if (0 < tOut1 && tOut1 <= 1) {
            if (tInX < tInY)
                output.push_back(Pt(xOut, yIn));
            else
                output.push_back(Pt(xIn, yOut));
        }
    } else if (0 < tOut1 && tIn2 <= 1) {
        // A negative entry fraction means p1 is already inside, and the previous edge has emitted
        // it as its own end. For a window of 0 to 10 and the edge (-5, 5) to (5, 5), entry is at
        // 0.5, which gives (0, 5), and then p2 is added.
        if (tIn2 >= 0) {
            if (tInX > tInY)
                output.push_back(Pt(xIn, y1 + tInX * dy));
            else
                output.push_back(Pt(x1 + tInY * dx, yIn));
        }
        if (tOut1 <= 1) {
            if (tOutY > tOutX)
                output.push_back(Pt(xOut, y1 + tOutX * dy));
            else
                output.push_back(Pt(x1 + tOutY * dx, yOut));
        } else {
            output.push_back(p2);
        }
    }
    // The edge ends beyond both exit sides, so the corner between them is added as a turning
    // vertex.
    if (tOut2 <= 1)
        output.push_back(Pt(xOut, yOut));
    return static_cast<unsigned>(output.size() - before);
}

unsigned COV_Clipper::LiangBarskyClip(const ov::POINT* input, int count, std::vector<ov::POINT>& output,
                                      const ov::RECT& window)
{
    output.clear();
    if (input == nullptr || count < 1)
        return 0;
    for (int i = 0; i + 1 < count; ++i)
        LiangBarskyHandlePoint(output, input[i], input[i + 1], window);
    // The closing edge comes last so that the points stand in ring order.
    LiangBarskyHandlePoint(output, input[count - 1], input[0], window);
    return static_cast<unsigned>(output.size());
}

unsigned COV_Clipper::MultiLiangBarskyClip(const ov::POINT* input, const int* counts, int parts,
                                           std::vector<ov::POINT>& output, std::vector<int>& outputCounts,
                                           const ov::RECT& window)
{
    output.clear();
    outputCounts.clear();
    if (input == nullptr || counts == nullptr || parts <= 0)
        return 0;
    std::vector<ov::POINT> part;
    for (int i = 0; i < parts; ++i) {
        const int n = counts[i] > 0 ? counts[i] : 0;
        const unsigned got = LiangBarskyClip(input, n, part, window);
        output.insert(output.end(), part.begin(), part.end());
        outputCounts.push_back(static_cast<int>(got));
        input += n;
    }
    return static_cast<unsigned>(parts);
}
