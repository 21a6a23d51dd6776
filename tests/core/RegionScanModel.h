// A reference model of the scan that turns a region's contours into its rectangle list: the
// plain form, which gathers the active edges afresh and sorts them for every band, asks every
// neighbouring pair for the band's height and every span's contour by walking all its edges.
// The kernel's scan must give the same rectangles, bit for bit.

#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/RegionCmx.h"
#include "core/RingOps.h"

namespace scanmodel {

// A contour edge that is not horizontal, held with its smaller-y end in lo; contour is its index
// in the region.
struct ScanEdge {
    int contour;
    tagOV_POINT3DD lo, hi;
};

// An edge as one band sees it: x is taken at the band's starting y, not at its middle, and slope
// is the change of x per unit of y.
struct ActiveEdge {
    double x, slope;
    bool vertical;
    int contour;
};

struct Ring {
    const tagOV_POINT3DD* p;
    uint32_t n;
    uint32_t size() const { return n; }
    tagOV_POINT3DD operator[](uint32_t i) const { return p[i]; }
};

// Walks y from the bound's top to its bottom in bands. In each band the active edges are sorted by
// x, and each neighbouring pair is a candidate rectangle. The region is only read; one without
// contours gives an empty list.
inline std::vector<tagOV_RECTD> Scan(const COV_RegionCmx& region)
{
    std::vector<tagOV_RECTD> rects;
    const int count = region.GetPolygonSize();
    if (count == 0)
        return rects;
    // Joins the bounds the contours already store, without recomputing them from the points, so
    // they must be current and have top as the smaller y.
    COV_Rect3DD bound;
    bool seeded = false;
    for (int i = 0; i < count; ++i) {
        const COV_Rect3DD b = region.GetPolygon(i)->GetBoundRect();
        if (!seeded) {
            bound = b;
            seeded = true;
        } else {
            bound.left = std::min(bound.left, b.left);
            bound.top = std::min(bound.top, b.top);
            bound.right = std::max(bound.right, b.right);
            bound.bottom = std::max(bound.bottom, b.bottom);
        }
    }
    std::vector<ScanEdge> edges;
    for (int i = 0; i < count; ++i) {
        const COV_PolygonD* c = region.GetPolygon(i);
        const tagOV_POINT3DD* p = c->GetData();
        const uint32_t n = c->GetSize();
        for (uint32_t k = 0; k < n; ++k) {
            const tagOV_POINT3DD& v = p[k];
            const tagOV_POINT3DD& prev = p[k == 0 ? n - 1 : k - 1];
            const tagOV_POINT3DD& next = p[k + 1 == n ? 0 : k + 1];
            // Each edge is added once, from its lower-y end. Strict comparisons leave out
            // horizontal edges: a plain square yields just its two sides.
            if (prev.y > v.y)
                edges.push_back(ScanEdge{i, v, prev});
            if (next.y > v.y)
                edges.push_back(ScanEdge{i, v, next});
        }
    }
    std::stable_sort(edges.begin(), edges.end(), [](const ScanEdge& a, const ScanEdge& b) { return a.lo.y < b.lo.y; });
    const double W = std::fabs(bound.right - bound.left), H = std::fabs(bound.bottom - bound.top);
    const double minStep = std::sqrt(H * W) * 1e-06;
    const double e = 2.220446049250313e-10;
    std::vector<size_t> started;
    std::vector<ActiveEdge> active;
    size_t next = 0;
    double y = bound.top;
    while (y < bound.bottom) {
        // y only grows, so next never goes back, and an edge dropped from started below is never
        // needed again.
        while (next < edges.size() && edges[next].lo.y <= y)
            started.push_back(next++);
        started.erase(std::remove_if(started.begin(), started.end(),
                                     [&](size_t k) { return !(y < edges[k].hi.y) || !(edges[k].hi.y - edges[k].lo.y > e); }),
                      started.end());
        double nextY = next < edges.size() ? edges[next].lo.y : bound.bottom;
        active.clear();
        for (size_t k : started) {
            const ScanEdge& s = edges[k];
            const double slope = (s.hi.x - s.lo.x) / (s.hi.y - s.lo.y);
            active.push_back(ActiveEdge{s.lo.x + (y - s.lo.y) * slope, slope, std::fabs(s.hi.x - s.lo.x) < e, s.contour});
            nextY = std::min(nextY, s.hi.y);
        }
        // Edges leaving one vertex share x, so slope decides: from an apex, slope -1 comes before
        // slope 1.
        std::stable_sort(active.begin(), active.end(), [](const ActiveEdge& a, const ActiveEdge& b) {
            return a.x < b.x || (a.x == b.x && a.slope < b.slope);
        });
        if (active.empty()) {
            if (next >= edges.size())
                break;
            // Nothing is active here, so y jumps over the gap; the edge's start is above y, since
            // those at or below it were already taken.
            y = edges[next].lo.y;
            continue;
        }
        double S;
        if (active.size() == 1) {
            S = e;
        } else {
            S = std::numeric_limits<double>::infinity();
            for (size_t j = 1; j < active.size(); ++j) {
                const ActiveEdge& a = active[j - 1];
                const ActiveEdge& b = active[j];
                double candidate;
                if (a.vertical && b.vertical) {
                    candidate = nextY - y;
                } else {
                    // Steeper slopes give thinner bands: with H = 10 and slopes 1 and -1, the step
                    // is 20 * sqrt(5e-7), about 0.014.
                    const double step = 2.0 * H * std::sqrt(1e-06 / (std::fabs(b.slope) + std::fabs(a.slope)));
                    if (step > minStep)
                        candidate = step;
                    else
                        candidate = nextY - y >= minStep ? nextY - y : minStep;
                }
                S = std::min(S, std::max(candidate, minStep));
            }
            S = std::max(S, e);
        }
        double height = std::max(S, minStep);
        // Cuts the band at the nearest edge start or end, so the same edges hold throughout it.
        if (nextY > y && nextY - y < height) {
            S = nextY - y;
            height = S;
        }
        const double ym = y + S / 2.0;
        for (size_t j = 1; j < active.size(); ++j) {
            const ActiveEdge& a = active[j - 1];
            const ActiveEdge& b = active[j];
            // Keep this order of operations: regrouping may change the last bit, and the results
            // are compared bit for bit.
            const double xa = a.x + a.slope * S / 2.0;
            const double xb = b.x + b.slope * S / 2.0;
            // Only the left edge's contour is asked. With an outer square 0..10 and a hole 2..8,
            // span 8..10 starts at the hole's edge and is kept because its middle, 9, is outside
            // the hole.
            const COV_PolygonD* c = region.GetPolygon(a.contour);
            const int r = ov::ring::PointLaysOn(Ring{c->GetData(), c->GetSize()}, (xa + xb) / 2.0, ym, e);
            const bool filled = c->GetExternal() ? r == 1 : r == 0;
            if (!filled || xa == xb)
                continue;
            rects.push_back(tagOV_RECTD{std::min(xa, xb), y, std::max(xa, xb), y + height});
        }
        const double ny = y + height;
        // Stops when the height is too small to change y in floating point, which would otherwise
        // loop forever.
        if (!(ny > y))
            break;
        y = ny;
    }
    return rects;
}

}  // namespace scanmodel
