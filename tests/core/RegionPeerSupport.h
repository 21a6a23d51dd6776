#pragma once
// Shared by the region checks against GEOS: random test shapes and conversions between regions
// and GEOS geometries.

#include <geos_c.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/RegionCmx.h"

namespace regionpeer {

using Ring = std::vector<tagOV_POINT3DD>;

// One polygon with holes: the first ring is the shell.
struct Shape {
    std::vector<Ring> rings;
};

// A star-shaped ring around (cx, cy): simple by construction. With `grid` the points are
// rounded to that step, which makes shared vertices and collinear edges likely.
inline Ring StarRing(std::mt19937& rng, int n, double cx, double cy, double rMin, double rMax, double grid = 0.0)
{
    std::uniform_real_distribution<double> jitter(-0.4, 0.4);
    std::uniform_real_distribution<double> radius(rMin, rMax);
    Ring ring;
    const double step = 2.0 * 3.141592653589793 / n;
    for (int k = 0; k < n; ++k) {
        const double a = (k + jitter(rng)) * step;
        const double r = radius(rng);
        double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
        if (grid > 0) {
            x = std::round(x / grid) * grid;
            y = std::round(y / grid) * grid;
        }
        if (!ring.empty() && ring.back().x == x && ring.back().y == y)
            continue;
        ring.push_back({x, y, 0.0});
    }
    if (ring.size() > 1 && ring.front().x == ring.back().x && ring.front().y == ring.back().y)
        ring.pop_back();
    return ring;
}

inline Ring RectRing(double l, double t, double r, double b)
{
    return Ring{{l, t, 0}, {r, t, 0}, {r, b, 0}, {l, b, 0}};
}

inline COV_RegionCmx ToRegion(const std::vector<Shape>& shapes)
{
    COV_RegionCmx region;
    for (const Shape& s : shapes) {
        for (const Ring& r : s.rings) {
            COV_PolygonD p;
            p.AddPoints(r.data(), static_cast<uint32_t>(r.size()));
            region.AddPolygon(&p, 0);
        }
    }
    region.DefineExternal();
    region.UpdateBoundRect();
    return region;
}

class Geos {
public:
    Geos() : h(GEOS_init_r()) {}
    ~Geos() { GEOS_finish_r(h); }
    Geos(const Geos&) = delete;
    Geos& operator=(const Geos&) = delete;

    GEOSGeometry* LinearRing(const Ring& r)
    {
        GEOSCoordSequence* cs = GEOSCoordSeq_create_r(h, static_cast<unsigned>(r.size() + 1), 2);
        for (size_t i = 0; i <= r.size(); ++i) {
            const tagOV_POINT3DD& p = r[i % r.size()];
            GEOSCoordSeq_setXY_r(h, cs, static_cast<unsigned>(i), p.x, p.y);
        }
        return GEOSGeom_createLinearRing_r(h, cs);
    }

    GEOSGeometry* Polygon(const Shape& s)
    {
        std::vector<GEOSGeometry*> holes;
        for (size_t i = 1; i < s.rings.size(); ++i)
            holes.push_back(LinearRing(s.rings[i]));
        return GEOSGeom_createPolygon_r(h, LinearRing(s.rings[0]), holes.data(), static_cast<unsigned>(holes.size()));
    }

    GEOSGeometry* Multi(const std::vector<Shape>& shapes)
    {
        std::vector<GEOSGeometry*> parts;
        for (const Shape& s : shapes)
            parts.push_back(Polygon(s));
        return GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, parts.data(), static_cast<unsigned>(parts.size()));
    }

    // The region's area by the even-odd rule: the symmetric difference of all its contours,
    // taken pairwise so that no overlay works on more than half of them at once.
    GEOSGeometry* EvenOdd(const COV_RegionCmx& region)
    {
        std::vector<GEOSGeometry*> parts;
        for (int i = 0; i < region.GetPolygonSize(); ++i) {
            const COV_PolygonD* c = region.GetPolygon(i);
            if (c->GetSize() < 3)
                continue;
            Ring r(c->GetData(), c->GetData() + c->GetSize());
            GEOSGeometry* poly = GEOSGeom_createPolygon_r(h, LinearRing(r), nullptr, 0);
            if (GEOSisValid_r(h, poly) == 1) {
                parts.push_back(poly);
                continue;
            }
            parts.push_back(Polygonal(GEOSMakeValid_r(h, poly)));
            GEOSGeom_destroy_r(h, poly);
        }
        if (parts.empty())
            return GEOSGeom_createEmptyPolygon_r(h);
        while (parts.size() > 1) {
            std::vector<GEOSGeometry*> next;
            for (size_t i = 0; i + 1 < parts.size(); i += 2) {
                next.push_back(GEOSSymDifference_r(h, parts[i], parts[i + 1]));
                GEOSGeom_destroy_r(h, parts[i]);
                GEOSGeom_destroy_r(h, parts[i + 1]);
            }
            if (parts.size() % 2)
                next.push_back(parts.back());
            parts.swap(next);
        }
        return parts[0];
    }

    // The polygons of a geometry that may also hold the lines and points a degenerate ring
    // collapses to (overlays refuse such mixed input). Takes ownership of `g`.
    GEOSGeometry* Polygonal(GEOSGeometry* g)
    {
        if (GEOSGeomTypeId_r(h, g) != GEOS_GEOMETRYCOLLECTION)
            return g;
        std::vector<GEOSGeometry*> parts;
        for (int i = 0; i < GEOSGetNumGeometries_r(h, g); ++i) {
            const GEOSGeometry* part = GEOSGetGeometryN_r(h, g, i);
            const int t = GEOSGeomTypeId_r(h, part);
            if (t == GEOS_POLYGON || t == GEOS_MULTIPOLYGON)
                parts.push_back(GEOSGeom_clone_r(h, part));
        }
        GEOSGeom_destroy_r(h, g);
        GEOSGeometry* all = GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, parts.data(), static_cast<unsigned>(parts.size()));
        GEOSGeometry* merged = GEOSUnaryUnion_r(h, all);
        GEOSGeom_destroy_r(h, all);
        return merged;
    }

    double Area(const GEOSGeometry* g)
    {
        double a = 0;
        GEOSArea_r(h, g, &a);
        return a;
    }

    void Destroy(GEOSGeometry* g) { GEOSGeom_destroy_r(h, g); }

    GEOSContextHandle_t h;
};

}  // namespace regionpeer
