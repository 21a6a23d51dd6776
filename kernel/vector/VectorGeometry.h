#pragma once
// The measures, hit tests and bounds that a live object and a record in place share. The
// geometry comes in one of two forms: a live region (COV_RegionCmx) or a stored one read in
// place (ov::RegionRecordView); points come as bytes (24 per point), wherever they lie.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/GeometryRecords.h"
#include "core/Point.h"
#include "core/PolygonD.h"
#include "core/Rect.h"
#include "core/RegionCmx.h"
#include "core/RegionRecord.h"

namespace ov::vgeo {

// n points stored one after another, read by copy (the bytes need not be aligned).
struct PointRun {
    const uint8_t* bytes = nullptr;
    uint32_t count = 0;
    tagOV_POINT3DD operator[](uint32_t i) const
    {
        tagOV_POINT3DD p;
        std::memcpy(&p, bytes + size_t(i) * sizeof(tagOV_POINT3DD), sizeof p);
        return p;
    }
};

// Calls f(count, external, ring) for every ring; ring[k] gives vertex k.
template <class F>
void ForEachRing(const COV_RegionCmx& region, F&& f)
{
    for (int i = 0; i < region.GetPolygonSize(); ++i) {
        const COV_PolygonD* p = region.GetPolygon(i);
        if (!p)
            continue;
        PointRun run{reinterpret_cast<const uint8_t*>(p->GetData()), p->GetData() ? p->GetSize() : 0};
        f(run.count, p->GetExternal(), run);
    }
}

template <class F>
void ForEachRing(const RegionRecordView& region, F&& f)
{
    for (int i = 0; i < region.GetPolygonSize(); ++i) {
        const PolygonRecordView p = region.GetPolygon(i);
        f(p.GetSize(), p.GetExternal(), p);
    }
}

inline bool InBox(const tagOV_POINT3DD& p, const tagOV_POINT3DD& q, double t)
{
    return q.x - t <= p.x && p.x <= q.x + t && q.y - t <= p.y && p.y <= q.y + t;
}

// Polyline length: the sections' edges.
template <class R>
double LineLength(const R& region)
{
    double length = 0.0;
    ForEachRing(region, [&](uint32_t n, int, const auto& ring) {
        for (uint32_t k = 1; k < n; ++k) {
            const tagOV_POINT3DD a = ring[k - 1];
            const tagOV_POINT3DD b = ring[k];
            length += std::hypot(b.x - a.x, b.y - a.y);
        }
    });
    return length;
}

// One closed ring's signed shoelace area and perimeter.
template <class Ring>
void RingMeasures(uint32_t n, const Ring& ring, double* area, double* perimeter)
{
    double a = 0.0;
    double p = 0.0;
    if (n >= 1) {
        tagOV_POINT3DD prev = ring[n - 1];
        for (uint32_t k = 0; k < n; ++k) {
            const tagOV_POINT3DD cur = ring[k];
            a += (prev.x + cur.x) * (prev.y - cur.y);
            p += std::hypot(cur.x - prev.x, cur.y - prev.y);
            prev = cur;
        }
    }
    *area = 0.5 * a;
    *perimeter = p;
}

// Polygon measures: the rings' perimeters; the area of the outer rings less that of the
// holes, each taken whatever its winding, so that a hole wound against its outer ring (as
// shapefiles wind them) still counts as a hole.
template <class R>
void PolygonMeasures(const R& region, double* length, double* area)
{
    double l = 0.0;
    double s = 0.0;
    ForEachRing(region, [&](uint32_t n, int external, const auto& ring) {
        double a = 0.0;
        double p = 0.0;
        RingMeasures(n, ring, &a, &p);
        l += p;
        s += external ? std::fabs(a) : -std::fabs(a);
    });
    *length = l;
    *area = s;
}

// An ellipse measured as the polygon inscribed in its bound rectangle. The polygon's vertex
// spacing is the same at any scale, so a rectangle too large for the squares of its axes (a
// record may hold any doubles) is measured at unit scale and the measures scaled back; the
// polygon's own step would otherwise vanish and never reach the full turn.
inline void EllipseMeasures(const COV_Rect3DD& bound, double* length, double* area)
{
    COV_PolygonD ring;
    *length = 0.0;
    *area = 0.0;
    const double w = std::fabs(bound.right - bound.left);
    const double h = std::fabs(bound.top - bound.bottom);
    if (!std::isfinite(w) || !std::isfinite(h))
        return;
    const double s = std::fmax(w, h) > 1e100 || (std::fmin(w, h) > 0 && std::fmin(w, h) < 1e-100) ? std::fmax(w, h) : 1.0;
    if (!ring.CreateEllipticPolygon(-w / s / 2, h / s / 2, w / s / 2, -h / s / 2))
        return;
    PointRun run{reinterpret_cast<const uint8_t*>(ring.GetData()), ring.GetSize()};
    double a = 0.0;
    double l = 0.0;
    RingMeasures(run.count, run, &a, &l);
    *length = l * s;
    *area = std::fabs(a) * s * s;
}

// Polyline membership: a segment within the tolerance of the point.
template <class R>
int LineBelong(const R& region, const tagOV_POINT3DD& q, double t)
{
    int hit = 0;
    ForEachRing(region, [&](uint32_t n, int, const auto& ring) {
        for (uint32_t k = 1; k < n && !hit; ++k) {
            const tagOV_POINT3DD a = ring[k - 1];
            const tagOV_POINT3DD b = ring[k];
            const double cross = std::fabs((b.y - a.y) * q.x - (b.x - a.x) * q.y + b.x * a.y - a.x * b.y);
            const double len = std::hypot(b.x - a.x, b.y - a.y);
            if (cross <= t * len && std::fmin(a.x, b.x) - t <= q.x && q.x <= std::fmax(a.x, b.x) + t &&
                std::fmin(a.y, b.y) - t <= q.y && q.y <= std::fmax(a.y, b.y) + t)
                hit = 1;
        }
    });
    return hit;
}

inline int EllipseBelong(const tagOV_RECT3DD& r, const tagOV_POINT3DD& q, double t)
{
    const double cx = (r.left + r.right) / 2.0;
    const double cy = (r.top + r.bottom) / 2.0;
    const double a = (r.right - r.left) / 2.0 + t;
    const double b = (r.top - r.bottom) / 2.0 + t;
    if (a == 0.0 && b == 0.0)
        return 0;
    const double dx = q.x - cx;
    const double dy = q.y - cy;
    return dx * dx / (a * a) + dy * dy / (b * b) <= 1.0 ? 1 : 0;
}

// The bound of a region with y upward (left < right, top > bottom), z values kept.
template <class R>
void RegionBound(const R& region, COV_Rect3DD* bound)
{
    const COV_Rect3DD b = [&] {
        if constexpr (std::is_same_v<R, COV_RegionCmx>)
            return *region.GetBoundRect();
        else
            return region.GetBoundRect();
    }();
    bound->left = std::fmin(b.left, b.right);
    bound->right = std::fmax(b.left, b.right);
    bound->top = std::fmax(b.top, b.bottom);
    bound->bottom = std::fmin(b.top, b.bottom);
}

// The bound rectangle of a point run: min/max over the points, both z values the first z.
inline bool PointsBound(const PointRun& points, COV_Rect3DD* bound)
{
    if (!points.bytes || points.count == 0)
        return false;
    tagOV_POINT3DD p = points[0];
    double l = p.x, r = p.x, t = p.y, b = p.y;
    const double z = p.z;
    for (uint32_t i = 1; i < points.count; ++i) {
        p = points[i];
        l = std::fmin(l, p.x);
        r = std::fmax(r, p.x);
        t = std::fmax(t, p.y);
        b = std::fmin(b, p.y);
    }
    bound->left = l;
    bound->right = r;
    bound->top = t;
    bound->bottom = b;
    bound->zTop = z;
    bound->zBottom = z;
    return true;
}

inline double Diagonal(const COV_Rect3DD& r)
{
    return std::sqrt((r.right - r.left) * (r.right - r.left) + (r.top - r.bottom) * (r.top - r.bottom));
}

}  // namespace ov::vgeo
