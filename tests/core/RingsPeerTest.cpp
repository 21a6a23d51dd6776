// Rings against GEOS (orientation, inside test) and GDAL (the split of nested rings into outer
// contours and holes).

#include <gtest/gtest.h>

#include <geos_c.h>
#include <ogr_geometry.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "RegionPeerSupport.h"

using namespace regionpeer;

namespace {

// The ring goes in open: its first point is not repeated at the end, while the coordinate sequence
// and the GDAL ring below are closed explicitly.
COV_PolygonD ToPolygon(const Ring& r)
{
    COV_PolygonD p;
    p.AddPoints(r.data(), static_cast<uint32_t>(r.size()));
    return p;
}

// Points run counter-clockwise from angle 0 and the ring is left open: n = 4 gives roughly (cx +
// radius, cy), (cx, cy + radius), (cx - radius, cy), (cx, cy - radius).
Ring Circle(double cx, double cy, double radius, int n)
{
    Ring r;
    for (int k = 0; k < n; ++k) {
        const double a = k * 2 * 3.141592653589793 / n;
        r.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a), 0});
    }
    return r;
}

}  // namespace

TEST(RingsPeer, OrientationAndInsideAgreeWithGeos)
{
    Geos g;
    std::mt19937 rng(2718);
    std::uniform_int_distribution<int> count(3, 120);
    std::uniform_real_distribution<double> u(-60, 60);
    for (int i = 0; i < 300; ++i) {
        Ring r = StarRing(rng, count(rng), 0, 0, 5, 50, i % 3 == 0 ? 1.0 : 0.0);
        if (r.size() < 3)
            continue;
        // Odd rings are turned round so that the direction check meets both windings.
        if (i % 2)
            std::reverse(r.begin(), r.end());
        if (i % 5 == 0) {   // a repeated point and a point halfway along an edge
            // The repeat must go in first. (0,0), (4,0), (4,4) gains a second (4,0), then (2,0)
            // before it, giving (0,0), (2,0), (4,0), (4,0), (4,4). In the opposite order r[1]
            // would be the midpoint, and that would be repeated instead of the corner.
            r.insert(r.begin() + 1, r[1]);
            r.insert(r.begin() + 1, {(r[0].x + r[1].x) / 2, (r[0].y + r[1].y) / 2, 0});
        }
        GEOSGeometry* poly = GEOSGeom_createPolygon_r(g.h, g.LinearRing(r), nullptr, 0);
        // Anything but 1 means invalid or a failed call, and either way there is no reference
        // answer. Destroying the polygon also frees the shell ring it took over.
        if (GEOSisValid_r(g.h, poly) != 1) {   // rounding to the grid can make a dense star cross itself
            g.Destroy(poly);
            continue;
        }
        COV_PolygonD p = ToPolygon(r);
        // The GEOS direction test wants a closed ring, hence one extra coordinate; with three
        // points, k = 3 wraps to r[0].
        GEOSCoordSequence* cs = GEOSCoordSeq_create_r(g.h, static_cast<unsigned>(r.size() + 1), 2);
        for (size_t k = 0; k <= r.size(); ++k)
            GEOSCoordSeq_setXY_r(g.h, cs, static_cast<unsigned>(k), r[k % r.size()].x, r[k % r.size()].y);
        char ccw = 0;
        ASSERT_EQ(GEOSCoordSeq_isCCW_r(g.h, cs, &ccw), 1);
        EXPECT_EQ(p.DirectionPolygon() == 1, ccw == 1) << "ring " << i;
        GEOSCoordSeq_destroy_r(g.h, cs);

        // The prepared geometry refers to poly without owning it, so it has to be destroyed before
        // poly is.
        const GEOSPreparedGeometry* prepared = GEOSPrepare_r(g.h, poly);
        GEOSGeometry* boundary = GEOSBoundary_r(g.h, poly);
        int wrong = 0;
        for (int k = 0; k < 200; ++k) {
            const double x = u(rng), y = u(rng);
            GEOSGeometry* pt = GEOSGeom_createPointFromXY_r(g.h, x, y);
            double distance = 0;
            GEOSDistance_r(g.h, boundary, pt, &distance);
            // Points practically on the boundary are left out, since rounding may put them on
            // either side and GEOS does not count boundary points as contained.
            if (distance > 1e-9)
                wrong += p.PointBelongPolygon(x, y, 0) != (GEOSPreparedContains_r(g.h, prepared, pt) == 1);
            g.Destroy(pt);
        }
        EXPECT_EQ(wrong, 0) << "ring " << i;
        g.Destroy(boundary);
        GEOSPreparedGeom_destroy_r(g.h, prepared);
        g.Destroy(poly);
    }
}

TEST(RingsPeer, OuterContoursAndHolesAgreeWithGdal)
{
    std::mt19937 rng(161803);
    for (int trial = 0; trial < 40; ++trial) {
        // Squares in squares, annuli, and islands in lakes in islands, placed apart.
        std::vector<Ring> rings;
        std::uniform_real_distribution<double> jitter(-0.3, 0.3);
        const double j = jitter(rng);
        // All four squares share one j, so the jitter moves them together and leaves the steps of
        // 2 between them intact.
        for (int k = 0; k < 4; ++k)
            rings.push_back(RectRing(k * 2 + j, k * 2, 40 - k * 2, 40 - k * 2 + j));
        rings.push_back(Circle(80, 20, 18, 40 + trial));
        rings.push_back(Circle(80, 20, 9, 30));
        // Four levels around (140, 20): the circle of 19 is outer, the star a hole, the circle of
        // 6 an outer island and the circle of 2 a hole in that.
        rings.push_back(Circle(140, 20, 19, 64));
        rings.push_back(StarRing(rng, 12, 140, 20, 10, 14));
        rings.push_back(Circle(140, 20, 6, 24));
        rings.push_back(Circle(140, 20, 2, 12));
        rings.push_back(Circle(200, 20, 5, 16));
        // Shuffling and random reversal make sure that neither the order of arrival nor the
        // winding tells outer rings from holes.
        std::shuffle(rings.begin(), rings.end(), rng);
        for (Ring& r : rings)
            if (rng() % 2)
                std::reverse(r.begin(), r.end());

        COV_RegionCmx region;
        std::vector<OGRGeometry*> polygons;
        for (const Ring& r : rings) {
            const COV_PolygonD p = ToPolygon(r);
            region.AddPolygon(&p, 0);
            auto* lr = new OGRLinearRing();
            for (const tagOV_POINT3DD& q : r)
                lr->addPoint(q.x, q.y);
            lr->closeRings();
            auto* poly = new OGRPolygon();
            // The polygon takes ownership of the ring here, and organizePolygons later takes over
            // the polygons, so deleting the organized result is the only cleanup needed.
            poly->addRingDirectly(lr);
            polygons.push_back(poly);
        }
        // Whether a contour is a hole depends on the contours around it, so this comes after the
        // last AddPolygon and before GetExternal is read.
        region.DefineExternal();
        int valid = 0;
        OGRGeometry* organized = OGRGeometryFactory::organizePolygons(polygons.data(), static_cast<int>(polygons.size()), &valid, nullptr);
        ASSERT_NE(organized, nullptr);

        // Rings are known by their first point.
        std::map<std::pair<double, double>, int> gdalOuter;
        // Stores 1 for an outer ring and 0 for a hole, the values GetExternal is compared with.
        // Keys are exact doubles, so both sides must keep each ring's first vertex unchanged.
        auto visit = [&](const OGRPolygon* poly) {
            const OGRLinearRing* ext = poly->getExteriorRing();
            gdalOuter[{ext->getX(0), ext->getY(0)}] = 1;
            for (int h = 0; h < poly->getNumInteriorRings(); ++h)
                gdalOuter[{poly->getInteriorRing(h)->getX(0), poly->getInteriorRing(h)->getY(0)}] = 0;
        };
        if (wkbFlatten(organized->getGeometryType()) == wkbPolygon) {
            visit(organized->toPolygon());
        } else {
            for (const OGRGeometry* part : *organized->toGeometryCollection())
                visit(part->toPolygon());
        }
        // A lost ring, or two rings with the same first point, would leave fewer than the 11
        // entries expected.
        ASSERT_EQ(gdalOuter.size(), rings.size());
        for (int c = 0; c < region.GetPolygonSize(); ++c) {
            const tagOV_POINT3DD& first = region.GetPolygon(c)->GetData()[0];
            const auto it = gdalOuter.find({first.x, first.y});
            ASSERT_NE(it, gdalOuter.end());
            EXPECT_EQ(region.GetPolygon(c)->GetExternal(), it->second) << "trial " << trial << " contour " << c;
        }
        delete organized;
    }
}
