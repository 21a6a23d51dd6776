#pragma once
// Shared by the region checks against GEOS: random test shapes and conversions between regions
// and GEOS geometries.

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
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

    // A contour that passes through one point more than once, split there into loops that
    // each pass through it once: the same edges, so the same area by the even-odd rule, but
    // rings GEOS takes as they are.
    static std::vector<Ring> SimpleLoops(const Ring& ring)
    {
        std::vector<Ring> loops;
        Ring path;
        for (const tagOV_POINT3DD& p : ring) {
            auto same = [&p](const tagOV_POINT3DD& q) { return q.x == p.x && q.y == p.y; };
            auto at = std::find_if(path.begin(), path.end(), same);
            if (at != path.end()) {
                loops.emplace_back(at, path.end());
                path.erase(at + 1, path.end());
                continue;
            }
            path.push_back(p);
        }
        loops.push_back(path);
        std::erase_if(loops, [](const Ring& r) { return r.size() < 3; });
        return loops;
    }

    // The region's area by the even-odd rule: the symmetric difference of all its contours,
    // taken pairwise so that no overlay works on more than half of them at once.
    GEOSGeometry* EvenOdd(const COV_RegionCmx& region)
    {
        std::vector<Ring> rings;
        for (int i = 0; i < region.GetPolygonSize(); ++i) {
            const COV_PolygonD* c = region.GetPolygon(i);
            if (c->GetSize() < 3)
                continue;
            for (Ring& loop : SimpleLoops(Ring(c->GetData(), c->GetData() + c->GetSize())))
                rings.push_back(std::move(loop));
        }
        std::vector<GEOSGeometry*> parts;
        for (const Ring& r : rings) {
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

// --- The region sweep: seeded random pairs of regions, and the pairs kept as fixed cases ---

// Two operands of a combination: each a list of polygons with holes.
struct Pair {
    std::string name;
    std::vector<Shape> a;
    std::vector<Shape> b;
};

inline Ring Perturbed(std::mt19937& rng, const Ring& r, double cx, double cy, double share)
{
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Ring out = r;
    for (tagOV_POINT3DD& p : out) {
        if (u(rng) < share)
            continue;
        const double f = 0.8 + 0.4 * u(rng);
        p.x = cx + (p.x - cx) * f;
        p.y = cy + (p.y - cy) * f;
    }
    return out;
}

// `count` pairs from `seed`: stars, holes, shapes on a grid, shapes sharing edges in the same
// and in the opposite sense, multi-part shapes, grid rectangles that touch or overlap, and
// stars of up to `maxSpikes` long narrow spikes.
inline std::vector<Pair> RandomPairs(uint32_t seed, int count, int maxSpikes = 1500)
{
    std::vector<Pair> pairs;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> points(5, 200);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < count; ++i) {
        const int kind = i % 10;
        const int na = points(rng), nb = points(rng);
        const double ox = 30 * (u(rng) - 0.5), oy = 30 * (u(rng) - 0.5);
        Pair p;
        p.name = "seed " + std::to_string(seed) + " pair " + std::to_string(i) + " kind " + std::to_string(kind);
        switch (kind) {
        case 0:   // two stars
            p.a = {Shape{{StarRing(rng, na, 0, 0, 20, 50)}}};
            p.b = {Shape{{StarRing(rng, nb, ox, oy, 20, 50)}}};
            break;
        case 1: {   // a star with a hole against a star
            Shape a{{StarRing(rng, na, 0, 0, 30, 50), StarRing(rng, std::max(5, na / 3), 0, 0, 3, 8)}};
            p.a = {a};
            p.b = {Shape{{StarRing(rng, nb, ox, oy, 10, 30)}}};
            break;
        }
        case 2:   // stars on a grid: shared vertices and collinear edges
            p.a = {Shape{{StarRing(rng, std::min(na, 40), 0, 0, 10, 30, 2.0)}}};
            p.b = {Shape{{StarRing(rng, std::min(nb, 40), std::round(ox / 2) * 2, std::round(oy / 2) * 2, 10, 30, 2.0)}}};
            break;
        case 3: {   // the same outline with some vertices moved: edges shared in the same sense
            Ring a = StarRing(rng, na, 0, 0, 20, 50);
            p.a = {Shape{{a}}};
            p.b = {Shape{{Perturbed(rng, a, 0, 0, 0.6)}}};
            break;
        }
        case 4: {   // as 3, the second outline running the other way round
            Ring a = StarRing(rng, na, 0, 0, 20, 50);
            Ring b = Perturbed(rng, a, 0, 0, 0.6);
            std::reverse(b.begin(), b.end());
            p.a = {Shape{{a}}};
            p.b = {Shape{{b}}};
            break;
        }
        case 5:   // two disjoint parts against one star across both
            p.a = {Shape{{StarRing(rng, na / 2 + 3, -30, 0, 10, 20)}}, Shape{{StarRing(rng, na / 2 + 3, 30, 0, 10, 20)}}};
            p.b = {Shape{{StarRing(rng, nb, oy, 0, 25, 40)}}};
            break;
        case 6:   // holes in both
            p.a = {Shape{{StarRing(rng, na, 0, 0, 30, 50), StarRing(rng, 7, 0, 0, 5, 8)}}};
            p.b = {Shape{{StarRing(rng, nb, ox, oy, 30, 50), StarRing(rng, 9, ox, oy, 4, 8)}}};
            break;
        case 7: {   // a star and a grid rectangle whose edges touch the star's grid vertices
            p.a = {Shape{{StarRing(rng, std::min(na, 30), 0, 0, 10, 30, 2.0)}}};
            const double l = std::round(ox / 2) * 2, t = std::round(oy / 2) * 2;
            p.b = {Shape{{RectRing(l - 20, t - 10, l + 10, t + 20)}}};
            break;
        }
        case 9: {   // stars of many long, narrow spikes (radii 60 to 100), offset so that nearly
                    // every spike crosses spikes of the other: crossings at small angles and
                    // through each other's tips, and pieces far smaller than any fixed share of
                    // the extent; the number of spikes spread evenly by its logarithm
            std::uniform_real_distribution<double> spikes(std::log(100.0), std::log(std::max(100.0, double(maxSpikes))));
            const int n = static_cast<int>(std::exp(spikes(rng)));
            p.a = {Shape{{StarRing(rng, n, 0, 0, 60, 100)}}};
            p.b = {Shape{{StarRing(rng, n, 40 + ox, 20 + oy, 60, 100)}}};
            break;
        }
        default: {   // grid rectangles that share edges or corners, or overlap by whole steps
            std::uniform_int_distribution<int> cell(-3, 3), size(1, 4);
            const double l = cell(rng), t = cell(rng);
            const double w = size(rng), h = size(rng);
            p.a = {Shape{{RectRing(l, t, l + w, t + h)}}};
            const double l2 = l + std::round((w + 1) * (u(rng) * 2 - 1)), t2 = t + std::round((h + 1) * (u(rng) * 2 - 1));
            // Drawn one after the other: the order of a call's arguments is the compiler's.
            const double w2 = size(rng), h2 = size(rng);
            p.b = {Shape{{RectRing(l2, t2, l2 + w2, t2 + h2)}}};
            break;
        }
        }
        pairs.push_back(std::move(p));
    }
    return pairs;
}

// The seeds and the number of random pairs per seed of a sweep: the environment's
// OV_REGION_PEER_SEEDS (a comma-separated list) and OV_REGION_PEER_PAIRS, else the defaults.
inline std::vector<uint32_t> SweepSeeds(std::vector<uint32_t> defaults)
{
    const char* text = std::getenv("OV_REGION_PEER_SEEDS");
    if (!text || !*text)
        return defaults;
    std::vector<uint32_t> seeds;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty())
            seeds.push_back(static_cast<uint32_t>(std::strtoul(item.c_str(), nullptr, 10)));
    return seeds;
}

inline int SweepPairs(int fallback)
{
    const char* text = std::getenv("OV_REGION_PEER_PAIRS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : fallback;
}

// The most spikes of a star of the spiky kind in a sweep: OV_REGION_PEER_SPIKES, else the
// default (a wider sweep can afford larger stars).
inline int SweepSpikes(int fallback)
{
    const char* text = std::getenv("OV_REGION_PEER_SPIKES");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : fallback;
}

// A pair in the form of the fixed-case file:
//   pair <name>
//   a                      a new polygon of the first operand (b: of the second)
//   ring x y x y ...       a ring of that polygon: the shell first, then its holes
inline std::string PairText(const Pair& p)
{
    std::string s = "pair " + p.name + "\n";
    char number[32];
    auto operand = [&](const char* tag, const std::vector<Shape>& shapes) {
        for (const Shape& shape : shapes) {
            s += std::string(tag) + "\n";
            for (const Ring& r : shape.rings) {
                s += "ring";
                for (const tagOV_POINT3DD& q : r) {
                    std::snprintf(number, sizeof(number), " %.17g", q.x);
                    s += number;
                    std::snprintf(number, sizeof(number), " %.17g", q.y);
                    s += number;
                }
                s += "\n";
            }
        }
    };
    operand("a", p.a);
    operand("b", p.b);
    return s;
}

// The pairs of a fixed-case file; lines starting with '#' are comments.
inline std::vector<Pair> ReadPairs(const std::string& path)
{
    std::vector<Pair> pairs;
    std::ifstream in(path);
    std::string line;
    std::vector<Shape>* operand = nullptr;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "pair") {
            pairs.emplace_back();
            std::getline(words >> std::ws, pairs.back().name);
            operand = nullptr;
        } else if ((tag == "a" || tag == "b") && !pairs.empty()) {
            operand = tag == "a" ? &pairs.back().a : &pairs.back().b;
            operand->emplace_back();
        } else if (tag == "ring" && operand) {
            Ring r;
            double x, y;
            while (words >> x >> y)
                r.push_back({x, y, 0.0});
            operand->back().rings.push_back(std::move(r));
        }
    }
    return pairs;
}

// Shoelace area of a ring, worked from its first vertex.
inline double RingArea(const COV_PolygonD& p)
{
    if (p.GetSize() == 0)
        return 0;
    const tagOV_POINT3DD o = p.GetData()[0];
    double s = 0;
    for (uint32_t i = 0; i < p.GetSize(); ++i) {
        const tagOV_POINT3DD& a = p.GetData()[i];
        const tagOV_POINT3DD& b = p.GetData()[(i + 1) % p.GetSize()];
        s += (a.x - o.x) * (b.y - o.y) - (b.x - o.x) * (a.y - o.y);
    }
    return std::fabs(s) / 2;
}

// The area a reader of the outer and hole flags sees: outer contours add, holes subtract.
inline double FlagArea(const COV_RegionCmx& r)
{
    double a = 0;
    for (int i = 0; i < r.GetPolygonSize(); ++i)
        a += (r.GetPolygon(i)->GetExternal() ? 1 : -1) * RingArea(*r.GetPolygon(i));
    return a;
}

}  // namespace regionpeer
